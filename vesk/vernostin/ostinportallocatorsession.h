// A session of OstinPortAllocator: the HTTP allocator session whose relay
// session request travels through the page's browser. It runs on its
// network thread; the request is made on the allocator's thread and the
// answer comes back to the session's thread. An answer for a session that
// is gone is dropped.

#ifndef VESK_VERNOSTIN_OSTINPORTALLOCATORSESSION_H_
#define VESK_VERNOSTIN_OSTINPORTALLOCATORSESSION_H_

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vesk/base/messagehandler.h"
#include "vesk/base/socketaddress.h"
#include "vesk/p2p/client/httpportallocatorsession.h"
#include "vesk/vernostin/ostinportallocator.h"

namespace vesk_base {
class Thread;
}

namespace ostin {

class OstinHttpClient;

class OstinPortAllocatorSession : public p2p::HttpPortAllocatorSessionBase {
 public:
  // Past the ids of the base session.
  enum { MSG_REQUEST_DONE = 100, MSG_REQUEST_FAILED = 101 };

  // What the session shares with the forwarders of its requests on the
  // allocator's thread: the session while it lives, and its thread.
  struct Link {
    std::mutex mutex;
    OstinPortAllocatorSession* session = nullptr;
    vesk_base::Thread* thread = nullptr;
  };

  // A relay session request, from the session's thread to the allocator's.
  struct Request : public vesk_base::MessageData {
    std::shared_ptr<Link> link;
    std::string host;
    int port = 0;
    std::string path;
    std::string token;
  };

  // An answer, from the allocator's thread to the session's.
  struct Answer : public vesk_base::MessageData {
    std::string headers;
    std::string body;
    int error = 0;
  };

  OstinPortAllocatorSession(
      OstinPortAllocator* allocator, const std::string& content_name,
      int component, const std::string& ice_ufrag, const std::string& ice_pwd,
      const std::vector<vesk_base::SocketAddress>& stun_hosts,
      const std::vector<std::string>& relay_hosts,
      const std::string& relay_token, const std::string& user_agent,
      OstinHttpClient* client, const std::string& connection_name);
  ~OstinPortAllocatorSession() override;

  OstinHttpClient* http_client() const { return client_; }
  const std::string& connection_name() const { return connection_name_; }

  // Asks |host| for a relay session through the browser.
  void SendSessionRequest(const std::string& host, int port) override;

  // The answers, on the session's thread.
  void OnRequestDone(const std::string& headers, const std::string& body);
  void OnRequestFailed(int error);

  // Posts |answer| (taken) as |id| to the session of |link| when it still
  // lives, else deletes it. Any thread.
  static void Deliver(const std::shared_ptr<Link>& link, uint32_t id,
                      Answer* answer);

 protected:
  void OnMessage(vesk_base::Message* msg) override;

 private:
  OstinHttpClient* client_;
  std::string connection_name_;
  std::shared_ptr<Link> link_;
  std::shared_ptr<OstinPortAllocator::Gate> allocator_gate_;
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_OSTINPORTALLOCATORSESSION_H_
