// The session a channel gets when it shares an allocation: it works on the
// shared real session and reports the real ports through proxy ports of its
// own, their candidates under its own component.

#ifndef VESK_P2P_BASE_PROXYPORTALLOCATORSESSION_H_
#define VESK_P2P_BASE_PROXYPORTALLOCATORSESSION_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "vesk/p2p/base/portallocator.h"
#include "vesk/p2p/base/proxyport.h"

namespace p2p {

class ProxyPortAllocatorSession : public PortAllocatorSession {
 public:
  ProxyPortAllocatorSession(const std::string& content_name, int component,
                            uint32_t flags);
  ~ProxyPortAllocatorSession() override;

  PortAllocatorSession* impl() const { return impl_; }
  void set_impl(PortAllocatorSession* session);

  void GetInitialPorts() override;
  void StartGettingPorts() override;
  void StopGettingPorts() override;
  bool IsGettingPorts() override;
  uint32_t generation() override;
  void set_generation(uint32_t generation) override;

  // What the real session reports, seen through this session.
  void OnPortReady(PortAllocatorSession* session, Port* port);
  void OnCandidatesReady(PortAllocatorSession* session,
                         const std::vector<Candidate>& candidates);
  void OnCandidatesAllocationDone(PortAllocatorSession* session);

  const std::map<Port*, ProxyPort*>& proxy_ports() const {
    return proxy_ports_;
  }

 private:
  PortAllocatorSession* impl_ = nullptr;
  std::map<Port*, ProxyPort*> proxy_ports_;
};

}  // namespace p2p

#endif  // VESK_P2P_BASE_PROXYPORTALLOCATORSESSION_H_
