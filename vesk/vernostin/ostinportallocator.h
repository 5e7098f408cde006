// The port allocator of a page connection whose browser carries HTTP: like
// the HTTP port allocator, except that its sessions ask the relay hosts for
// relay sessions through the page's browser (OstinHttpClient) instead of
// over a connection of their own.
//
// The allocator is made, used and destroyed on the HTTP client's thread,
// which carries every relay session request; its sessions run on their own
// network thread and get the answers there.

#ifndef VESK_VERNOSTIN_OSTINPORTALLOCATOR_H_
#define VESK_VERNOSTIN_OSTINPORTALLOCATOR_H_

#include <memory>
#include <mutex>
#include <map>
#include <string>

#include "vesk/base/messagehandler.h"
#include "vesk/p2p/client/httpportallocator.h"

namespace vesk_base {
class NetworkManager;
class Thread;
}  // namespace vesk_base

namespace ostin {

class OstinHttpClient;
class OstinPortAllocatorSession;

class OstinPortAllocator : public p2p::HttpPortAllocatorBase,
                           public vesk_base::MessageHandler {
 public:
  enum { MSG_SEND_REQUEST = 1 };

  // What the allocator's sessions hold to reach it from their thread: the
  // allocator while it lives, and its thread.
  struct Gate {
    std::mutex mutex;
    OstinPortAllocator* allocator = nullptr;
    vesk_base::Thread* thread = nullptr;
  };

  // |client| (not owned) outlives the allocator; |connection_name| is the
  // browser connection that carries the requests.
  OstinPortAllocator(vesk_base::NetworkManager* network_manager,
                     const std::string& user_agent, OstinHttpClient* client,
                     const std::string& connection_name);
  ~OstinPortAllocator() override;

  OstinHttpClient* http_client() const { return client_; }
  const std::string& connection_name() const { return connection_name_; }
  const std::shared_ptr<Gate>& gate() const { return gate_; }

  // A relay session request on its way to the allocator's thread.
  void OnMessage(vesk_base::Message* msg) override;

 protected:
  p2p::PortAllocatorSession* CreateSessionInternal(
      const std::string& content_name, int component,
      const std::string& ice_ufrag, const std::string& ice_pwd) override;

 private:
  class Forwarder;

  void SendRequest(vesk_base::MessageData* data);
  void Forget(Forwarder* forwarder);

  OstinHttpClient* client_;
  std::string connection_name_;
  std::shared_ptr<Gate> gate_;
  // One per request in flight: takes the request's answer to its session.
  std::map<Forwarder*, std::unique_ptr<Forwarder>> forwarders_;
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_OSTINPORTALLOCATOR_H_
