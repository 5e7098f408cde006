/*
 * Queries and extends the platform firewall's list of authorised applications. Initialize goes
 * from the manager to the local policy to the current profile; the other calls work on the profile
 * alone and report false while it is null. Shutdown returns to that state, after which Initialize
 * may be called again.
 */
#include "vesk/base/winfirewall.h"

namespace vesk_base {

using platform::FwResult;
using platform::FwSucceeded;

WinFirewall::WinFirewall() = default;

WinFirewall::~WinFirewall() { Shutdown(); }

bool WinFirewall::Initialize(FwResult* result) {
  if (mgr_) {
    if (result) *result = platform::kFwOk;
    return true;
  }
  FwResult hr = platform::CreateFirewallManager(&mgr_);
  // Each step needs the previous one's object, so |hr| ends up holding the first failure.
  if (FwSucceeded(hr) && mgr_) {
    hr = mgr_->GetLocalPolicy(&policy_);
  }
  if (FwSucceeded(hr) && policy_) {
    hr = policy_->GetCurrentProfile(&profile_);
  }
  if (result) *result = hr;
  if (!FwSucceeded(hr) || !profile_) {
    // Keep nothing half-made: a later call must try again rather than take
    // a manager without a profile for success.
    Shutdown();
    return false;
  }
  return true;
}

void WinFirewall::Shutdown() {
  profile_.reset();
  policy_.reset();
  mgr_.reset();
}

bool WinFirewall::Enabled() const {
  if (!profile_) {
    return false;
  }
  bool enabled = false;
  // A failed query also gives false.
  return FwSucceeded(profile_->GetFirewallEnabled(&enabled)) && enabled;
}

// The return value says whether there is an answer, |authorized| what it is: an application listed
// but disabled gives true with |authorized| false.
bool WinFirewall::QueryAuthorized(const std::string& filename,
                                  bool* authorized) const {
  *authorized = false;
  if (!profile_) {
    return false;
  }
  platform::FirewallApplication app;
  FwResult hr = profile_->GetAuthorizedApplication(filename, &app);
  if (FwSucceeded(hr)) {
    *authorized = app.enabled;
    return true;
  }
  // Not listed: the answer is "not authorised".
  return hr == platform::kFwFileNotFound;
}

bool WinFirewall::AddApplication(const std::string& filename,
                                 const std::string& friendly_name,
                                 bool authorized, FwResult* result) {
  // What the caller gets when there is no profile.
  FwResult hr = platform::kFwUnexpected;
  if (profile_) {
    platform::FirewallApplication app;
    app.image_path = filename;
    app.name = friendly_name;
    app.enabled = authorized;
    hr = profile_->AddAuthorizedApplication(app);
  }
  if (result) *result = hr;
  return FwSucceeded(hr);
}

}  // namespace vesk_base
