// Test support: an allocator whose sessions make one UDP port on 127.0.0.1
// and one on ::1, on the thread that starts them.

#ifndef VESK_P2P_BASE_TESTPORTALLOCATOR_TESTUTIL_H_
#define VESK_P2P_BASE_TESTPORTALLOCATOR_TESTUTIL_H_

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "vesk/base/basicpacketsocketfactory.h"
#include "vesk/base/ipaddress.h"
#include "vesk/base/network.h"
#include "vesk/base/thread.h"
#include "vesk/p2p/base/portallocator.h"
#include "vesk/p2p/base/udpport.h"

namespace p2p {

// Hands out port allocation sessions that stay on the loopback interface, so tests need no real
// network. The allocator builds one session per request and passes on its own flags and port
// range. A session describes its networks when constructed and opens ports only in
// StartGettingPorts. From there a port reports back through OnReady, which passes the port and its
// candidates to the session's listeners. The session owns its ports: it deletes those still listed
// when it goes, and OnDestroyed takes out a port that goes earlier.
class LoopbackPortAllocatorSession : public PortAllocatorSession {
 public:
  LoopbackPortAllocatorSession(const std::string& content_name, int component,
                               const std::string& ufrag, const std::string& pwd,
                               uint32_t flags, int min_port, int max_port,
                               bool ipv6)
      : PortAllocatorSession(content_name, component, ufrag, pwd, flags),
        thread_(vesk_base::Thread::Current()),
        factory_(thread_),
        min_port_(min_port),
        max_port_(max_port) {
    in6_addr loopback6 = IN6ADDR_LOOPBACK_INIT;
    networks_.push_back(std::make_unique<vesk_base::Network>(
        "lo", "lo", vesk_base::IPAddress(0x7F000000), 8));
    networks_.back()->AddIP(vesk_base::IPAddress(0x7F000001));
    if (ipv6) {
      networks_.push_back(std::make_unique<vesk_base::Network>(
          "lo6", "lo6", vesk_base::IPAddress(loopback6), 128));
      networks_.back()->AddIP(vesk_base::IPAddress(loopback6));
    }
  }
  ~LoopbackPortAllocatorSession() override {
    std::vector<Port*> ports = ports_;
    // Emptied first, so that a port which signals its destruction while being deleted finds
    // nothing to erase. The deletes belong in the destructor body because the ports were given
    // pointers to factory_ and the networks, which are members and go after it.
    ports_.clear();
    for (Port* port : ports) delete port;
  }

  void GetInitialPorts() override {}
  void StartGettingPorts() override {
    running_ = true;
    for (const auto& network : networks_) {
      UDPPort* port = UDPPort::Create(thread_, &factory_, network.get(),
                                      network->GetIPs()[0], min_port_,
                                      max_port_, username(), password());
      // A network without a port is skipped; the rest still get theirs, and allocation is still
      // reported done.
      if (!port) continue;
      port->set_content_name(content_name());
      port->set_component(component());
      port->set_generation(generation());
      port->set_preference(kUdpPortPreference);
      port->SignalAddressReady.connect(this,
                                       &LoopbackPortAllocatorSession::OnReady);
      port->SignalDestroyed.connect(this,
                                    &LoopbackPortAllocatorSession::OnDestroyed);
      // Listed and connected before PrepareAddress, so a port that is ready at once is already in
      // ports() when OnReady runs.
      ports_.push_back(port);
      port->PrepareAddress();
    }
    SignalCandidatesAllocationDone(this);
  }
  void StopGettingPorts() override { running_ = false; }
  bool IsGettingPorts() override { return running_; }

  const std::vector<Port*>& ports() const { return ports_; }

 private:
  void OnReady(Port* port) {
    SignalPortReady(this, port);
    SignalCandidatesReady(this, port->candidates());
    port->Start();
  }
  void OnDestroyed(Port* port) {
    // Without this the destructor would delete the port a second time.
    ports_.erase(std::remove(ports_.begin(), ports_.end(), port), ports_.end());
  }

  vesk_base::Thread* thread_;
  vesk_base::BasicPacketSocketFactory factory_;
  std::vector<std::unique_ptr<vesk_base::Network>> networks_;
  std::vector<Port*> ports_;
  int min_port_;
  int max_port_;
  bool running_ = false;
};

class LoopbackPortAllocator : public PortAllocator {
 public:
  explicit LoopbackPortAllocator(bool ipv6 = true) : ipv6_(ipv6) {}

 protected:
  PortAllocatorSession* CreateSessionInternal(const std::string& content_name,
                                              int component,
                                              const std::string& ufrag,
                                              const std::string& pwd) override {
    return new LoopbackPortAllocatorSession(content_name, component, ufrag, pwd,
                                            flags(), min_port(), max_port(),
                                            ipv6_);
  }

 private:
  bool ipv6_;
};

}  // namespace p2p

#endif  // VESK_P2P_BASE_TESTPORTALLOCATOR_TESTUTIL_H_
