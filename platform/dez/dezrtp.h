// The video-conferencing kit's RTP and RTCP packet records. An RTP packet
// record holds the fixed header, the CSRCs and the header extension (its
// profile word and a shared view of its element area); copies share the
// extension's block. The RTCP records are plain values that the kit's RTCP
// session turns into wire messages; a packet vector collects them.
#ifndef PLATFORM_DEZ_DEZRTP_H_
#define PLATFORM_DEZ_DEZRTP_H_

#include <cstddef>
#include <cstdint>

#include "platform/dez/dezbuffer.h"
#include "platform/dez/dezcontainers.h"
#include "platform/dez/dezkit.h"

namespace platform {

constexpr int kDezRtpMaxCsrcs = 15;
constexpr uint16_t kDezRtpOneByteProfile = 0xBEDE;
constexpr size_t kDezRtpFixedHeaderLength = 12;

// Big-endian fields of RTP and RTCP packets.
inline void DezRtpPut16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void DezRtpPut32(uint8_t* p, uint32_t v) {
  DezRtpPut16(p, v >> 16);
  DezRtpPut16(p + 2, v);
}
inline uint16_t DezRtpGet16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t DezRtpGet32(const uint8_t* p) {
  return static_cast<uint32_t>(DezRtpGet16(p)) << 16 | DezRtpGet16(p + 2);
}

struct DezRtpPacket {
  const DezAllocator* allocator;
  bool marker;
  uint8_t payload_type;  // 7 bits
  uint16_t sequence;
  uint32_t timestamp;
  uint32_t ssrc;
  uint8_t csrc_count;
  uint32_t csrcs[kDezRtpMaxCsrcs];
  bool extension;           // the X bit
  uint16_t profile;         // the extension's profile word
  DezDataBuffer extension_data;  // its element area, a multiple of 4 bytes
  int64_t time;             // ns; 0x7FFFFFFFFFFFFFFF when unknown
};

DezRtpPacket* DezRtpPacketConstruct(DezRtpPacket* packet, const DezAllocator* allocator);
void DezRtpPacketDestruct(DezRtpPacket* packet);
// |to| (constructed) takes |from|'s fields and shares its extension block.
bool DezRtpPacketAssign(DezRtpPacket* to, const DezRtpPacket* from);
// Attaches a finished element area (shared) under |profile|; an empty area
// removes the extension (X clear). False when the area is not a whole
// number of 32-bit words or longer than the header can announce.
bool DezRtpPacketSetExtensionHeader(DezRtpPacket* packet, const DezDataBuffer* area,
                                    uint16_t profile);
// 12 + 4 x CSRCs, + 4 + the area's length with an extension.
size_t DezRtpPacketGetHeaderLength(const DezRtpPacket* packet);

// The wire form of the header into |out| (|room| bytes); the header length,
// or 0 when it does not fit.
size_t DezRtpPacketWriteHeader(const DezRtpPacket* packet, uint8_t* out, size_t room);
// Reads a received datagram's header into |packet| (constructed; the
// extension area is copied into a block of the packet's allocator) and sets
// |*payload_offset| and |*payload_length| (padding removed). False for
// anything that is not a whole RTP version 2 header, or without memory.
bool DezRtpPacketParse(DezRtpPacket* packet, const uint8_t* data, size_t length,
                       size_t* payload_offset, size_t* payload_length);

// The static payload type (RFC 3551) of an encoding name (any letter case),
// clock rate and channel count; -1 when it has none.
int DezRtpGetStaticPayloadType(const char* name, uint32_t clock_rate, uint32_t channels);

// RTCP records.
constexpr uint8_t kDezRtcpTypeRtpFeedback = 205;
constexpr uint8_t kDezRtcpFormatGenericNack = 1;

struct DezRtcpPacket {
  uint8_t type;
  uint8_t format;
  uint32_t sender_ssrc;
  uint32_t media_ssrc;
  uint16_t pid;  // generic NACK: the first lost packet
  uint16_t blp;  // and the bitmask of the 16 after it
  uint8_t fir_sequence;  // FIR: the request's sequence number
  // Bandwidth feedback (platform/dez/dezrtcpfeedback.h).
  uint16_t sub_type;
  uint32_t ts;     // us
  uint32_t delay;  // us, when not stamped
  int64_t time_stamp;  // ns, when stamped
  uint32_t rate;
  uint32_t loss;  // units of 2^-32
  uint32_t aba_rate;
  int32_t avg_delay_diff;     // us
  uint8_t stamped;
  uint32_t avg_arrival_diff;  // us
  uint32_t bandwidth;         // old feedback: bandwidth; ALBR: bit rate
};

// A generic NACK record (RFC 4585) for the two sources.
DezRtcpPacket* DezRtcpNackConstruct(DezRtcpPacket* nack, uint32_t sender_ssrc,
                                    uint32_t media_ssrc);
void DezRtcpNackSetPid(DezRtcpPacket* nack, uint16_t pid);
void DezRtcpNackSetBlp(DezRtcpPacket* nack, uint16_t blp);

typedef DezVector<DezRtcpPacket> DezRtcpPacketVector;
DezRtcpPacketVector* DezRtcpPacketVectorConstruct(DezRtcpPacketVector* vector,
                                                  const DezAllocator* allocator);
void DezRtcpPacketVectorDestruct(DezRtcpPacketVector* vector);
// Appends a copy; false (unchanged) without memory.
bool DezRtcpPacketVectorPushBack(DezRtcpPacketVector* vector, const DezRtcpPacket* packet);

}  // namespace platform

#endif  // PLATFORM_DEZ_DEZRTP_H_
