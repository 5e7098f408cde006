// The sessions of the HTTP port allocator. The base holds the request form,
// the response parsing and the retry rule; HttpPortAllocatorSession carries
// the request with the base library's asynchronous HTTP client, and a
// derived session may carry it by other means.

#ifndef VESK_P2P_CLIENT_HTTPPORTALLOCATORSESSION_H_
#define VESK_P2P_CLIENT_HTTPPORTALLOCATORSESSION_H_

#include <list>
#include <map>
#include <string>
#include <vector>

#include "vesk/base/asynchttprequest.h"
#include "vesk/base/socketaddress.h"
#include "vesk/p2p/client/basicportallocatorsession.h"
#include "vesk/p2p/client/httpportallocator.h"

namespace p2p {

// Header names of the relay session request.
extern const char kRelayAuthHeader[];   // "X-Vesk-Orvane-Relay-Auth"
extern const char kStreamTypeHeader[];  // "X-Stream-Type"
extern const char kStreamTypeValue[];   // "video_rtp"

// Parses a relay session answer: lines of key "=" value split by CR, LF or
// both; a pair whose key or value is only blanks, tabs, CR and LF is dropped;
// later pairs replace earlier ones.
std::map<std::string, std::string> ParseSessionResponse(
    const std::string& response);

class HttpPortAllocatorSessionBase : public BasicPortAllocatorSession {
 public:
  static constexpr int kNumRetries = 5;
  static constexpr int kRelayHostPort = 443;
  // Answers longer than this are refused.
  static constexpr size_t kMaxResponseBytes = 64 * 1024;

  HttpPortAllocatorSessionBase(HttpPortAllocatorBase* allocator,
                               const std::string& content_name, int component,
                               const std::string& ice_ufrag,
                               const std::string& ice_pwd,
                               const std::vector<vesk_base::SocketAddress>&
                                   stun_hosts,
                               const std::vector<std::string>& relay_hosts,
                               const std::string& relay_token,
                               const std::string& user_agent);
  ~HttpPortAllocatorSessionBase() override;

  HttpPortAllocatorBase* http_allocator() const { return http_allocator_; }
  const std::string& relay_token() const { return relay_token_; }
  const std::string& user_agent() const { return agent_; }
  int attempts() const { return attempts_; }

  void TryCreateRelaySession();
  std::string GetSessionRequestPath() const;

  virtual void SendSessionRequest(const std::string& host, int port) = 0;
  virtual void ReceiveSessionResponse(const std::string& response);

 protected:
  void GetPortConfigurations() override;
  // The first STUN host as a configuration address; nil for an empty host.
  vesk_base::SocketAddress StunAddress() const;

 private:
  HttpPortAllocatorBase* http_allocator_;
  std::vector<std::string> relay_hosts_;
  std::vector<vesk_base::SocketAddress> stun_hosts_;
  std::string relay_token_;
  std::string agent_;
  int attempts_ = 0;
};

class HttpPortAllocatorSession : public HttpPortAllocatorSessionBase {
 public:
  using HttpPortAllocatorSessionBase::HttpPortAllocatorSessionBase;
  ~HttpPortAllocatorSession() override;

  void SendSessionRequest(const std::string& host, int port) override;
  size_t requests_in_flight() const { return requests_.size(); }

 protected:
  // A finished request, on the network thread.
  virtual void OnRequestDone(vesk_base::SignalThread* request);
  // Builds (without starting) the request for |host| and |port|.
  vesk_base::AsyncHttpRequest* MakeSessionRequest(const std::string& host,
                                                  int port,
                                                  bool with_token) const;
  void StartRequest(vesk_base::AsyncHttpRequest* request);

 private:
  std::list<vesk_base::AsyncHttpRequest*> requests_;
};

}  // namespace p2p

#endif  // VESK_P2P_CLIENT_HTTPPORTALLOCATORSESSION_H_
