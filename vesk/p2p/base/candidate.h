// A transport candidate: one address at which a peer may be reached for one
// component of one content, with the ICE credentials that go with it.

#ifndef VESK_P2P_BASE_CANDIDATE_H_
#define VESK_P2P_BASE_CANDIDATE_H_

#include <cstdint>
#include <string>

#include "vesk/base/socketaddress.h"

namespace p2p {

// Components of a media content.
enum {
  ICE_CANDIDATE_COMPONENT_RTP = 1,
  ICE_CANDIDATE_COMPONENT_RTCP = 2,
};

// Protocol names.
extern const char kUdpProtocolName[];     // "udp"
extern const char kTcpProtocolName[];     // "tcp"
extern const char kSslTcpProtocolName[];  // "ssltcp"

// Candidate types.
extern const char kLocalPortType[];  // "local"
extern const char kStunPortType[];   // "stun"
extern const char kRelayPortType[];  // "relay"
extern const char kPrflxPortType[];  // "prflx" (learned from a peer's check)

// A plain value: new candidates hold empty strings, zero numbers and empty
// addresses.
class Candidate {
 public:
  Candidate() = default;

  const std::string& id() const { return id_; }
  void set_id(const std::string& id) { id_ = id; }

  int component() const { return component_; }
  void set_component(int component) { component_ = component; }

  const std::string& protocol() const { return protocol_; }
  void set_protocol(const std::string& protocol) { protocol_ = protocol; }

  const vesk_base::SocketAddress& address() const { return address_; }
  void set_address(const vesk_base::SocketAddress& address) {
    address_ = address;
  }

  // The top byte is the type preference.
  uint32_t priority() const { return priority_; }
  void set_priority(uint32_t priority) { priority_ = priority; }

  // The ICE user fragment and password.
  const std::string& username() const { return username_; }
  void set_username(const std::string& username) { username_ = username; }
  const std::string& password() const { return password_; }
  void set_password(const std::string& password) { password_ = password; }

  const std::string& type() const { return type_; }
  void set_type(const std::string& type) { type_ = type; }

  const std::string& network_name() const { return network_name_; }
  void set_network_name(const std::string& name) { network_name_ = name; }

  uint32_t generation() const { return generation_; }
  void set_generation(uint32_t generation) { generation_ = generation; }

  uint32_t foundation() const { return foundation_; }
  void set_foundation(uint32_t foundation) { foundation_ = foundation; }

  const vesk_base::SocketAddress& related_address() const {
    return related_address_;
  }
  void set_related_address(const vesk_base::SocketAddress& address) {
    related_address_ = address;
  }

  // The same candidate, whatever its priority and network name.
  bool IsEquivalent(const Candidate& c) const {
    return id_ == c.id_ && component_ == c.component_ &&
           protocol_ == c.protocol_ && address_ == c.address_ &&
           username_ == c.username_ && password_ == c.password_ &&
           type_ == c.type_ && generation_ == c.generation_ &&
           foundation_ == c.foundation_ &&
           related_address_ == c.related_address_;
  }

 private:
  std::string id_;
  int component_ = 0;
  std::string protocol_;
  vesk_base::SocketAddress address_;
  uint32_t priority_ = 0;
  std::string username_;
  std::string password_;
  std::string type_;
  std::string network_name_;
  uint32_t generation_ = 0;
  uint32_t foundation_ = 0;
  vesk_base::SocketAddress related_address_;
};

}  // namespace p2p

#endif  // VESK_P2P_BASE_CANDIDATE_H_
