// Messages of the relay protocol: STUN messages whose attribute table knows
// the relay's own attributes (lifetime, magic cookie, bandwidth, destination
// and source address, data, options).

#ifndef VESK_P2P_BASE_RELAYMESSAGE_H_
#define VESK_P2P_BASE_RELAYMESSAGE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "vesk/p2p/base/stun.h"

namespace p2p {

enum RelayMessageType {
  RELAY_ALLOCATE_REQUEST = 0x0003,
  RELAY_ALLOCATE_RESPONSE = 0x0103,
  RELAY_ALLOCATE_ERROR_RESPONSE = 0x0113,
  RELAY_SEND_REQUEST = 0x0004,
  RELAY_SEND_RESPONSE = 0x0104,
  RELAY_DATA_INDICATION = 0x0115,
};

enum RelayAttributeType {
  RELAY_ATTR_LIFETIME = 0x000D,
  RELAY_ATTR_MAGIC_COOKIE = 0x000F,
  RELAY_ATTR_BANDWIDTH = 0x0010,
  RELAY_ATTR_DESTINATION_ADDRESS = 0x0011,
  RELAY_ATTR_SOURCE_ADDRESS2 = 0x0012,
  RELAY_ATTR_DATA = 0x0013,
  RELAY_ATTR_OPTIONS = 0x8001,
};

// The options bit that locks an entry to its peer.
constexpr uint32_t kRelayOptionLock = 0x1;

// 0x72 0xC6 0x4B 0xC6.
extern const char kRelayMagicCookie[];
constexpr size_t kRelayMagicCookieLength = 4;
// The smallest buffer that can carry the cookie as its first attribute
// (a 20-byte header with a 16-byte transaction id, then 4 + 4 bytes).
constexpr size_t kRelayMinMessageSize = 28;

class RelayMessage : public StunMessage {
 public:
  StunAttributeValueType GetAttributeValueType(int type) const override;
};

// True when |data| is a relay message: long enough and with the cookie in
// bytes 24 to 27; anything else is a peer's packet passed through unwrapped.
bool HasRelayMagicCookie(const char* data, size_t size);

}  // namespace p2p

#endif  // VESK_P2P_BASE_RELAYMESSAGE_H_
