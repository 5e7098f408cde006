// STUN messages from a peer or a server: parsing, writing back and the raw
// integrity and fingerprint checks.

#include <cstddef>
#include <cstdint>
#include <string>

#include "vesk/base/bytebuffer.h"
#include "vesk/p2p/base/stun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  p2p::StunMessage::CheckFingerprint(bytes, size);
  p2p::StunMessage::CheckMessageIntegrity(bytes, size, "password");
  vesk_base::ByteBuffer buf(bytes, size);
  p2p::IceMessage msg;
  if (!msg.Read(&buf)) return 0;
  vesk_base::ByteBuffer out;
  if (msg.Write(&out)) {
    vesk_base::ByteBuffer again_buf(out.Data(), out.Length());
    p2p::IceMessage again;
    again.Read(&again_buf);
  }
  msg.GetAddress(p2p::STUN_ATTR_MAPPED_ADDRESS);
  msg.GetErrorCode();
  msg.GetUnknownAttributes();
  return 0;
}
