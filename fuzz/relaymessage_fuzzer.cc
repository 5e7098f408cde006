// Relay server packets: the cookie test and the relay message reader, then
// the attributes a relay port reads from what parsed.
#include <cstddef>
#include <cstdint>

#include "vesk/base/bytebuffer.h"
#include "vesk/p2p/base/relaymessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  if (!p2p::HasRelayMagicCookie(bytes, size)) return 0;
  vesk_base::ByteBuffer buf(bytes, size);
  p2p::RelayMessage msg;
  if (!msg.Read(&buf)) return 0;
  msg.GetAddress(p2p::RELAY_ATTR_SOURCE_ADDRESS2);
  msg.GetAddress(p2p::STUN_ATTR_MAPPED_ADDRESS);
  msg.GetByteString(p2p::RELAY_ATTR_DATA);
  msg.GetUInt32(p2p::RELAY_ATTR_OPTIONS);
  msg.GetErrorCode();
  return 0;
}
