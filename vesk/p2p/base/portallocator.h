// The allocator interface: allocators make one session per component and
// generation of a channel; a session gathers the channel's local ports and
// reports them and their candidates.

#ifndef VESK_P2P_BASE_PORTALLOCATOR_H_
#define VESK_P2P_BASE_PORTALLOCATOR_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "vesk/base/messagehandler.h"
#include "vesk/base/proxyinfo.h"
#include "vesk/base/signals.h"
#include "vesk/base/socketaddress.h"
#include "vesk/p2p/base/candidate.h"
#include "vesk/p2p/base/port.h"

namespace p2p {

// Allocation flags.
enum {
  PORTALLOCATOR_DISABLE_UDP = 0x01,
  PORTALLOCATOR_DISABLE_STUN = 0x02,
  PORTALLOCATOR_DISABLE_RELAY = 0x04,
  PORTALLOCATOR_DISABLE_TCP = 0x08,
  PORTALLOCATOR_ENABLE_SHAKER = 0x10,
  // Sessions made with the same key share one allocation.
  PORTALLOCATOR_ENABLE_SHARED_SESSION = 0x20,
  PORTALLOCATOR_ENABLE_IPV6 = 0x40,
  // Sessions keep the credentials they were made with and give them to
  // their ports.
  PORTALLOCATOR_ENABLE_SHARED_UFRAG = 0x80,
};

// Preference words of the port kinds; the top byte is the ICE type
// preference of their candidates.
constexpr uint32_t kUdpPortPreference = 0x7F000000;
constexpr uint32_t kStunPortPreference = 0x72000000;
constexpr uint32_t kTcpPortPreference = 0x65000000;
constexpr uint32_t kRelayPortPreference = 0x3F000000;

struct ProtocolAddress {
  vesk_base::SocketAddress address;
  ProtocolType proto = PROTO_UDP;

  ProtocolAddress() = default;
  ProtocolAddress(const vesk_base::SocketAddress& a, ProtocolType p)
      : address(a), proto(p) {}
};

// Where a session finds its servers; travels as a message payload.
struct PortConfiguration : public vesk_base::MessageData {
  typedef std::vector<ProtocolAddress> PortList;
  struct RelayServer {
    PortList ports;         // one relay's addresses, in order of preference
    int pref_modifier = 0;  // added to the relay preference word
  };

  PortConfiguration(const vesk_base::SocketAddress& stun_address,
                    const std::string& username, const std::string& password)
      : stun_address(stun_address), username(username), password(password) {}

  void AddRelay(const PortList& ports, int pref_modifier) {
    relays.push_back(RelayServer{ports, pref_modifier});
  }

  vesk_base::SocketAddress stun_address;
  std::string username;
  std::string password;
  std::vector<RelayServer> relays;
};

class PortAllocatorSession : public sig::has_slots<> {
 public:
  // The credentials are kept only with PORTALLOCATOR_ENABLE_SHARED_UFRAG.
  PortAllocatorSession(const std::string& content_name, int component,
                       const std::string& username, const std::string& password,
                       uint32_t flags);
  ~PortAllocatorSession() override = default;

  virtual void GetInitialPorts() = 0;
  virtual void StartGettingPorts() = 0;
  virtual void StopGettingPorts() = 0;
  virtual bool IsGettingPorts() = 0;
  virtual uint32_t generation() { return generation_; }
  virtual void set_generation(uint32_t generation) { generation_ = generation; }

  const std::string& content_name() const { return content_name_; }
  int component() const { return component_; }
  uint32_t flags() const { return flags_; }
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }

  // (session, port)
  sig::signal2<PortAllocatorSession*, Port*> SignalPortReady;
  // (session, candidates)
  sig::signal2<PortAllocatorSession*, const std::vector<Candidate>&>
      SignalCandidatesReady;
  sig::signal1<PortAllocatorSession*> SignalCandidatesAllocationDone;
  sig::signal1<PortAllocatorSession*> SignalDestroyed;

 private:
  std::string content_name_;
  int component_;
  uint32_t flags_;
  uint32_t generation_ = 0;
  std::string username_;
  std::string password_;
};

class SharedPortAllocatorSession;

class PortAllocator : public sig::has_slots<> {
 public:
  PortAllocator() = default;
  // Deletes the shared sessions that are left.
  ~PortAllocator() override;
  PortAllocator(const PortAllocator&) = delete;
  PortAllocator& operator=(const PortAllocator&) = delete;

  // The session the channels of one key use; the caller owns it. With
  // PORTALLOCATOR_ENABLE_SHARED_SESSION every caller of one key gets a proxy
  // session of its own over one shared real session.
  PortAllocatorSession* CreateSession(const std::string& key,
                                      const std::string& content_name,
                                      int component,
                                      const std::string& ice_ufrag,
                                      const std::string& ice_pwd);

  uint32_t flags() const { return flags_; }
  void set_flags(uint32_t flags) { flags_ = flags; }
  const std::string& user_agent() const { return user_agent_; }
  const vesk_base::ProxyInfo& proxy() const { return proxy_; }
  void set_proxy(const std::string& user_agent,
                 const vesk_base::ProxyInfo& proxy) {
    user_agent_ = user_agent;
    proxy_ = proxy;
  }
  int min_port() const { return min_port_; }
  int max_port() const { return max_port_; }
  // False, range unchanged, when |min_port| is above |max_port|.
  bool SetPortRange(int min_port, int max_port);

 protected:
  // Deletes the shared sessions left; a derived allocator calls it from its
  // destructor, while the sessions may still use it.
  void DeleteSharedSessions();

  virtual PortAllocatorSession* CreateSessionInternal(
      const std::string& content_name, int component,
      const std::string& ice_ufrag, const std::string& ice_pwd) = 0;

 private:
  void OnSharedSessionDestroyed(SharedPortAllocatorSession* session);

  std::map<std::string, SharedPortAllocatorSession*> shared_sessions_;
  uint32_t flags_ = 0;
  std::string user_agent_;
  vesk_base::ProxyInfo proxy_;
  int min_port_ = 0;
  int max_port_ = 0;
};

}  // namespace p2p

#endif  // VESK_P2P_BASE_PORTALLOCATOR_H_
