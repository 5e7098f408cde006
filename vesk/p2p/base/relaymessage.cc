/*
 * Maps relay attribute types to their value types, leaving the rest to the STUN base class, and
 * recognises relay messages by their cookie.
 */
#include "vesk/p2p/base/relaymessage.h"

#include <cstring>

namespace p2p {

const char kRelayMagicCookie[] = {'\x72', '\xC6', '\x4B', '\xC6'};

StunAttributeValueType RelayMessage::GetAttributeValueType(int type) const {
  switch (type) {
    case RELAY_ATTR_LIFETIME:
    case RELAY_ATTR_BANDWIDTH:
    case RELAY_ATTR_OPTIONS:
      return STUN_VALUE_UINT32;
    case RELAY_ATTR_MAGIC_COOKIE:
    case RELAY_ATTR_DATA:
      return STUN_VALUE_BYTE_STRING;
    case RELAY_ATTR_DESTINATION_ADDRESS:
    case RELAY_ATTR_SOURCE_ADDRESS2:
      return STUN_VALUE_ADDRESS;
    default:
      return StunMessage::GetAttributeValueType(type);
  }
}

bool HasRelayMagicCookie(const char* data, size_t size) {
  // The size test must come first: 28 is offset 24 plus the 4 cookie bytes, so memcmp stays inside
  // the buffer.
  return size >= kRelayMinMessageSize &&
         std::memcmp(data + 24, kRelayMagicCookie, kRelayMagicCookieLength) ==
             0;
}

}  // namespace p2p
