// Packet bytes through every RTP and RTCP header reader.
#include <cstddef>
#include <cstdint>

#include "vesk/session/phone/rtputils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int seq = 0, type = 0;
  uint32_t value = 0;
  size_t length = 0;
  phone::RtpHeaderFields header;
  // The readers run independently: each gets the whole input even when the one before it refused
  // it.
  phone::ReadRtpSequenceNumber(data, size, &seq);
  phone::ReadRtpTimestamp(data, size, &value);
  phone::ReadRtpSsrc(data, size, &value);
  // The length counts only when the reader succeeds. A header longer than its packet would put the
  // payload outside the buffer.
  if (phone::ReadRtpHeaderLength(data, size, &length) && length > size) {
    __builtin_trap();
  }
  phone::ReadRtpHeader(data, size, &header);
  phone::ReadRtcpType(data, size, &type);
  phone::ReadRtcpSsrc(data, size, &value);
  return 0;
}
