// One real allocation shared by the channels that asked for it with the
// same key: it keeps the real session and its ready ports, and lets proxy
// sessions that join late catch up through posted messages.

#ifndef VESK_P2P_BASE_SHAREDPORTALLOCATORSESSION_H_
#define VESK_P2P_BASE_SHAREDPORTALLOCATORSESSION_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "vesk/base/messagehandler.h"
#include "vesk/base/signals.h"
#include "vesk/base/thread.h"
#include "vesk/p2p/base/portallocator.h"

namespace p2p {

class ProxyPortAllocatorSession;

class SharedPortAllocatorSession : public vesk_base::MessageHandler,
                                   public sig::has_slots<> {
 public:
  enum {
    MSG_SEND_ALLOCATION_DONE = 1,
    MSG_SEND_ALLOCATED_PORTS = 2,
  };

  // Takes |session|.
  explicit SharedPortAllocatorSession(PortAllocatorSession* session);
  ~SharedPortAllocatorSession() override;

  PortAllocatorSession* session() const { return session_.get(); }
  const std::vector<Port*>& ports() const { return ports_; }
  bool allocation_done() const { return allocation_done_; }

  void RegisterProxySession(ProxyPortAllocatorSession* proxy);

  // (shared session)
  sig::signal1<SharedPortAllocatorSession*> SignalDestroyed;

 private:
  void OnMessage(vesk_base::Message* msg) override;
  void OnPortReady(PortAllocatorSession* session, Port* port);
  void OnCandidatesAllocationDone(PortAllocatorSession* session);
  void OnPortDestroyed(Port* port);
  void OnProxySessionDestroyed(PortAllocatorSession* proxy);
  bool Registered(ProxyPortAllocatorSession* proxy) const;

  std::unique_ptr<PortAllocatorSession> session_;
  vesk_base::Thread* thread_;
  std::vector<Port*> ports_;
  std::vector<ProxyPortAllocatorSession*> proxies_;
  bool allocation_done_ = false;
};

}  // namespace p2p

#endif  // VESK_P2P_BASE_SHAREDPORTALLOCATORSESSION_H_
