// Makes sure the host firewall lets this program receive connections: asks
// whether an executable is an authorised application of the current profile
// and adds it when it is not. Results are the booleans and status codes;
// nothing is logged here.

#ifndef VESK_BASE_WINFIREWALL_H_
#define VESK_BASE_WINFIREWALL_H_

#include <memory>
#include <string>

#include "platform/firewall.h"

namespace vesk_base {

class WinFirewall {
 public:
  WinFirewall();
  ~WinFirewall();

  WinFirewall(const WinFirewall&) = delete;
  WinFirewall& operator=(const WinFirewall&) = delete;

  // Opens the manager, its local policy and the current profile, stopping
  // at the first failure; |result| (may be null) receives the last status.
  // True at once when already initialised.
  bool Initialize(platform::FwResult* result = nullptr);
  // Releases the profile, the policy and the manager, in that order.
  void Shutdown();

  // Whether the current profile has the firewall on; false without one.
  bool Enabled() const;
  // True when the question could be answered; |authorized| is then whether
  // |filename| is listed and enabled.
  bool QueryAuthorized(const std::string& filename, bool* authorized) const;
  // Adds |filename| under |friendly_name|, enabled as |authorized|. Without
  // a successful Initialize it fails with kFwUnexpected.
  bool AddApplication(const std::string& filename,
                      const std::string& friendly_name, bool authorized,
                      platform::FwResult* result = nullptr);

 private:
  std::unique_ptr<platform::FirewallManager> mgr_;
  std::unique_ptr<platform::FirewallPolicy> policy_;
  std::unique_ptr<platform::FirewallProfile> profile_;
};

}  // namespace vesk_base

#endif  // VESK_BASE_WINFIREWALL_H_
