/*
 * Keeps hold of at most one HTTP request for a resource and tells an old request from the current
 * one by a millisecond stamp. Start stores what to fetch, and StartRequest builds a request from
 * those stored values, so a later call can repeat the fetch. The request gets the manager as its
 * recipient, so results do not pass through here. request_ and request_valid_ change together: the
 * pointer is set just while the flag is true.
 */
#include "vesk/effects/resourceloader.h"

#include "vesk/base/logging.h"
#include "vesk/base/memorystream.h"
#include "vesk/base/timeutils.h"
#include "vesk/effects/resourceasynchttprequest.h"
#include "vesk/effects/resourcemanager.h"

namespace vesk_effects {

ResourceLoader::ResourceLoader(ResourceManager* recipient) : recipient_(recipient) {}

ResourceLoader::~ResourceLoader() {
  LOG(LS_VERBOSE) << " Request thread validity = " << request_valid_
                  << " Resouce loader timestamp = " << timestamp_;
  AbandonRequest();
}

void ResourceLoader::Start(const std::string& key, const std::string& host,
                           const std::string& path, uint16_t port, bool secure, int kind,
                           int refresh_interval) {
  key_ = key;
  host_ = host;
  path_ = path;
  port_ = port;
  secure_ = secure;
  kind_ = kind;
  refresh_interval_ = refresh_interval;
  StartRequest(0);
}

void ResourceLoader::StartRequest(int delay_ms) {
  if (recipient_ == nullptr) {
    LOG(LS_ERROR) << "Resource recipient must be specified";
    return;
  }
  LOG(LS_VERBOSE) << "Start Request";
  LOG(LS_VERBOSE) << " Request thread validity = " << request_valid_
                  << " Resource loader timestamp = " << timestamp_;
  // Comes before the new request is made, because request_ is overwritten below and the old
  // request could then no longer be cancelled.
  AbandonRequest();
  timestamp_ = vesk_base::Time();
  LOG(LS_VERBOSE) << "New request timestamp = " << timestamp_;
  request_ = new ResourceAsyncHttpRequest(std::string(), key_, this, recipient_, timestamp_, kind_);
  request_valid_ = true;
  request_->set_proxy(vesk_base::ProxyInfo());
  request_->set_host(host_);
  request_->set_port(port_);
  request_->set_secure(secure_);
  request_->set_timeout(recipient_->request_timeout());
  request_->request().verb = vesk_base::HTTP_GET;
  request_->request().path = path_;
  request_->request().changeHeader("Content-Length", "0", vesk_base::COMBINE_REPLACE);
  request_->set_start_delay(delay_ms);
  // The request deletes itself once done; the loader only abandons it.
  request_->Start();
  request_->Release();
}

void ResourceLoader::OnRequestGone(uint32_t timestamp) {
  // A late report from a request given up earlier must not clear its successor: with timestamp_ at
  // 5000, a report stamped 4200 changes nothing.
  if (timestamp != timestamp_) {
    LOG(LS_VERBOSE) << "Time stamp mismatch: Resource loader = " << timestamp_
                    << " Request thread = " << timestamp;
    return;
  }
  request_valid_ = false;
  request_ = nullptr;
}

void ResourceLoader::AbandonRequest() {
  if (!request_valid_ || request_ == nullptr) return;
  ResourceAsyncHttpRequest* request = request_;
  request_ = nullptr;
  request_valid_ = false;
  // Unlinked before Destroy, so that the request does not call back into a loader that may be in
  // its destructor.
  request->clear_loader();
  request->Destroy(false);
}

}  // namespace vesk_effects
