/*
 * Reads and writes single fields of RTP and RTCP packets in place, at fixed offsets and in
 * big-endian order. The functions keep no state and allocate nothing. They check pointers and
 * length before touching the buffer and return false on failure, leaving the output or the packet
 * unchanged.
 */
#include "vesk/session/phone/rtputils.h"

#include "vesk/base/byteorder.h"

namespace phone {
namespace {

constexpr size_t kRtpSeqNumOffset = 2;
constexpr size_t kRtpTimestampOffset = 4;
constexpr size_t kRtpSsrcOffset = 8;
constexpr size_t kRtcpSsrcOffset = 4;
constexpr uint8_t kRtpExtensionBit = 0x10;
constexpr uint8_t kRtpCsrcCountMask = 0x0F;
constexpr int kMaxRtpPayloadType = 127;

const uint8_t* RtpBytes(const void* data) {
  return static_cast<const uint8_t*>(data);
}

uint16_t RtpGetBE16(const uint8_t* p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

}  // namespace

// The length test asks for a whole minimal header, although the field itself ends at byte 4.
bool ReadRtpSequenceNumber(const void* data, size_t len, int* value) {
  if (!data || !value || len < kMinRtpPacketLen) return false;
  *value = RtpGetBE16(RtpBytes(data) + kRtpSeqNumOffset);
  return true;
}

bool ReadRtpTimestamp(const void* data, size_t len, uint32_t* value) {
  if (!data || !value || len < kMinRtpPacketLen) return false;
  *value = vesk_base::GetBE32(RtpBytes(data) + kRtpTimestampOffset);
  return true;
}

bool ReadRtpSsrc(const void* data, size_t len, uint32_t* value) {
  if (!data || !value || len < kMinRtpPacketLen) return false;
  *value = vesk_base::GetBE32(RtpBytes(data) + kRtpSsrcOffset);
  return true;
}

bool ReadRtpHeaderLength(const void* data, size_t len, size_t* value) {
  if (!data || !value || len < kMinRtpPacketLen) return false;
  const uint8_t* p = RtpBytes(data);
  // The low four bits of the first byte count the CSRC entries, 4 bytes each. With two entries and
  // an extension of 3 words the header is 12 + 8 + 4 + 12 = 36 bytes.
  size_t header = kMinRtpPacketLen + 4 * (p[0] & kRtpCsrcCountMask);
  // Must come before the extension is looked at, since its length is read from just behind the
  // CSRC list.
  if (len < header) return false;
  if (p[0] & kRtpExtensionBit) {
    // The extension starts with a profile word and its length in words.
    if (len < header + 4) return false;
    // The length word does not count the extension's own 4 bytes. It comes from the packet and can
    // claim up to 65535 words, hence the second comparison with |len|.
    header += 4 + 4 * static_cast<size_t>(RtpGetBE16(p + header + 2));
    if (len < header) return false;
  }
  *value = header;
  return true;
}

bool ReadRtpHeader(const void* data, size_t len, RtpHeaderFields* header) {
  if (!data || !header || len < kMinRtpPacketLen) return false;
  const uint8_t* p = RtpBytes(data);
  // The top bit of this byte is the RTP marker and is not part of the payload type.
  header->payload_type = p[1] & 0x7F;
  header->seq_num = RtpGetBE16(p + kRtpSeqNumOffset);
  header->timestamp = vesk_base::GetBE32(p + kRtpTimestampOffset);
  header->ssrc = vesk_base::GetBE32(p + kRtpSsrcOffset);
  return true;
}

bool ReadRtcpType(const void* data, size_t len, int* value) {
  if (!data || !value || len < kMinRtcpPacketLen) return false;
  *value = RtpBytes(data)[1];
  return true;
}

bool ReadRtcpSsrc(const void* data, size_t len, uint32_t* value) {
  if (!data || !value || len < kRtcpSsrcOffset + 4) return false;
  const uint8_t* p = RtpBytes(data);
  // An SDES packet has no sender SSRC in its header; its chunks start at that offset, and there
  // may be none.
  if (p[1] == kRtcpTypeSdes) return false;
  *value = vesk_base::GetBE32(p + kRtcpSsrcOffset);
  return true;
}

bool WriteRtpTimestamp(void* data, size_t len, uint32_t value) {
  // Needs only the bytes up to the end of the field, 8 here, not a full header as the readers do.
  if (!data || len < kRtpTimestampOffset + 4) return false;
  vesk_base::SetBE32(static_cast<uint8_t*>(data) + kRtpTimestampOffset,
                     value);
  return true;
}

bool WriteRtpSsrc(void* data, size_t len, uint32_t value) {
  if (!data || len < kRtpSsrcOffset + 4) return false;
  vesk_base::SetBE32(static_cast<uint8_t*>(data) + kRtpSsrcOffset, value);
  return true;
}

bool WriteRtpHeader(void* data, size_t len, const RtpHeaderFields& header) {
  if (!data || len < kMinRtpPacketLen) return false;
  if (header.payload_type < 0 || header.payload_type >= kMaxRtpPayloadType) {
    return false;
  }
  uint8_t* p = static_cast<uint8_t*>(data);
  // Version 2 with padding, extension and CSRC count all zero; the marker bit in the next byte is
  // left clear as well.
  p[0] = 0x80;
  p[1] = static_cast<uint8_t>(header.payload_type);
  // |seq_num| is stored modulo 65536, so a caller's 65536 goes out as 0.
  p[2] = static_cast<uint8_t>(header.seq_num >> 8);
  p[3] = static_cast<uint8_t>(header.seq_num);
  vesk_base::SetBE32(p + kRtpTimestampOffset, header.timestamp);
  vesk_base::SetBE32(p + kRtpSsrcOffset, header.ssrc);
  return true;
}

}  // namespace phone
