// Reads and writes of single RTP and RTCP header fields in a packet buffer,
// without parsing the whole packet. Nothing here allocates or keeps the buffer.
//
// Readers return false and leave the output untouched when the buffer or the
// output is missing or the buffer is too short for the field. Writers return
// false when the buffer is missing or cannot hold the field: they check the
// length as well, which a writer that trusted it would let write past the
// end of a short buffer.

#ifndef VESK_SESSION_PHONE_RTPUTILS_H_
#define VESK_SESSION_PHONE_RTPUTILS_H_

#include <cstddef>
#include <cstdint>

namespace phone {

// The fixed RTP header, and the RTCP bytes up to the sender SSRC.
inline constexpr size_t kMinRtpPacketLen = 12;
inline constexpr size_t kMinRtcpPacketLen = 4;
// RTCP source description packets carry chunks where others carry an SSRC.
inline constexpr int kRtcpTypeSdes = 202;

struct RtpHeaderFields {
  int payload_type = 0;
  int seq_num = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
};

bool ReadRtpSequenceNumber(const void* data, size_t len, int* value);
bool ReadRtpTimestamp(const void* data, size_t len, uint32_t* value);
bool ReadRtpSsrc(const void* data, size_t len, uint32_t* value);
// 12 + 4 per CSRC, plus the extension's 4-byte head and its words when the
// extension bit is set; false when the packet is shorter than that header.
bool ReadRtpHeaderLength(const void* data, size_t len, size_t* value);
bool ReadRtpHeader(const void* data, size_t len, RtpHeaderFields* header);
bool ReadRtcpType(const void* data, size_t len, int* value);
// False for a source description packet, whose bytes 4-7 belong to a chunk.
bool ReadRtcpSsrc(const void* data, size_t len, uint32_t* value);

bool WriteRtpTimestamp(void* data, size_t len, uint32_t value);
bool WriteRtpSsrc(void* data, size_t len, uint32_t value);
// Version 2, no padding, no extension, no CSRCs, marker clear; false for a
// payload type of 127 or more, and for a negative one, which would be
// written as its low byte, a type and a marker bit never asked for.
bool WriteRtpHeader(void* data, size_t len, const RtpHeaderFields& header);

}  // namespace phone

#endif  // VESK_SESSION_PHONE_RTPUTILS_H_
