// Packets from the peer through the DTLS wrapper's packet classes and record
// walk.

#include <cstddef>
#include <cstdint>

#include "vesk/p2p/base/dtlstransportchannel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  if (p2p::IsDtlsPacket(bytes, size)) p2p::IsWholeDtlsRecords(bytes, size);
  p2p::IsRtpPacket(bytes, size);
  return 0;
}
