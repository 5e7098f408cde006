// Packets of any shape through the media layer's dump writer: the first
// byte picks the filter and the RTCP flag, the rest is the packet.
#include <cstddef>
#include <cstdint>

#include "vesk/base/memorystream.h"
#include "vesk/session/phone/rtpdumpwriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  vesk_base::MemoryStream stream;
  phone::RtpDumpWriter writer(&stream);
  writer.set_packet_filter(data[0] & 0xF);
  writer.WritePacket(data + 1, size - 1, 0, (data[0] & 0x10) != 0);
  return 0;
}
