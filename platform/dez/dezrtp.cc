/*
 * Keeps an RTP header as a struct and converts it to and from wire bytes, with a static payload
 * type lookup and an RTCP NACK builder beside it. A packet must be constructed first, since
 * parsing allocates through its allocator, and destructed last to give up its extension bytes.
 * Those bytes sit in a shared buffer, and code that replaces them releases the old one. A refused
 * extension or a failed parse leaves the packet as it was.
 */
#include "platform/dez/dezrtp.h"

#include <strings.h>

#include <cstring>

namespace platform {

namespace {

constexpr int64_t kDezRtpUnknownTime = INT64_MAX;
// The extension length field counts 32-bit words in 16 bits.
constexpr size_t kDezRtpMaxExtensionBytes = 0xFFFFu * 4;


}  // namespace

DezRtpPacket* DezRtpPacketConstruct(DezRtpPacket* packet, const DezAllocator* allocator) {
  // Clears the memory without releasing anything, so a packet that already holds extension data
  // must be destructed first.
  std::memset(static_cast<void*>(packet), 0, sizeof(*packet));
  packet->allocator = allocator;
  DezDataBufferInit(&packet->extension_data);
  packet->time = kDezRtpUnknownTime;
  return packet;
}

void DezRtpPacketDestruct(DezRtpPacket* packet) { DezDataBufferRelease(&packet->extension_data); }

bool DezRtpPacketAssign(DezRtpPacket* to, const DezRtpPacket* from) {
  if (to == from) return true;
  DezDataBuffer area;
  // The share is taken before the release, so the bytes survive when both packets hold the same
  // buffer.
  DezDataBufferShare(&area, &from->extension_data);
  DezDataBufferRelease(&to->extension_data);
  const DezAllocator* allocator = to->allocator;
  *to = *from;
  // The struct copy has just overwritten the allocator and the buffer with the source's, so both
  // are set again: the packet keeps its own allocator and gets its own share.
  to->allocator = allocator;
  to->extension_data = area;
  return true;
}

bool DezRtpPacketSetExtensionHeader(DezRtpPacket* packet, const DezDataBuffer* area,
                                    uint16_t profile) {
  if (area == nullptr || area->length == 0) {
    DezDataBufferRelease(&packet->extension_data);
    packet->extension = false;
    packet->profile = 0;
    return true;
  }
  if (area->length % 4 != 0 || area->length > kDezRtpMaxExtensionBytes) return false;
  DezDataBuffer shared;
  // |area| may be the packet's own extension data, so it is shared before that is released.
  DezDataBufferShare(&shared, area);
  DezDataBufferRelease(&packet->extension_data);
  packet->extension_data = shared;
  packet->extension = true;
  packet->profile = profile;
  return true;
}

size_t DezRtpPacketGetHeaderLength(const DezRtpPacket* packet) {
  // With 2 CSRCs and 8 extension bytes the length is 12 + 8 + 4 + 8 = 32.
  size_t n = kDezRtpFixedHeaderLength + 4u * packet->csrc_count;
  if (packet->extension) n += 4 + packet->extension_data.length;
  return n;
}

size_t DezRtpPacketWriteHeader(const DezRtpPacket* packet, uint8_t* out, size_t room) {
  if (packet->csrc_count > kDezRtpMaxCsrcs) return 0;
  const size_t n = DezRtpPacketGetHeaderLength(packet);
  if (n > room) return 0;
  out[0] = static_cast<uint8_t>(0x80 | (packet->extension ? 0x10 : 0) | packet->csrc_count);
  out[1] = static_cast<uint8_t>((packet->marker ? 0x80 : 0) | (packet->payload_type & 0x7F));
  DezRtpPut16(out + 2, packet->sequence);
  DezRtpPut32(out + 4, packet->timestamp);
  DezRtpPut32(out + 8, packet->ssrc);
  size_t at = kDezRtpFixedHeaderLength;
  for (int i = 0; i < packet->csrc_count; ++i, at += 4) DezRtpPut32(out + at, packet->csrcs[i]);
  if (packet->extension) {
    DezRtpPut16(out + at, packet->profile);
    DezRtpPut16(out + at + 2, static_cast<uint32_t>(packet->extension_data.length / 4));
    // A parsed packet can have an extension of zero words, for which no buffer was allocated, so
    // there is nothing to copy.
    if (packet->extension_data.length > 0) {
      std::memcpy(out + at + 4, packet->extension_data.data, packet->extension_data.length);
    }
  }
  return n;
}

// The checks and the allocation come before the first change to |packet|, so false leaves the
// packet and both outputs untouched. |time| is not set here.
bool DezRtpPacketParse(DezRtpPacket* packet, const uint8_t* data, size_t length,
                       size_t* payload_offset, size_t* payload_length) {
  if (data == nullptr || length < kDezRtpFixedHeaderLength || (data[0] >> 6) != 2) return false;
  const uint8_t csrcs = data[0] & 0x0F;
  size_t at = kDezRtpFixedHeaderLength + 4u * csrcs;
  if (at > length) return false;
  DezDataBuffer area;
  DezDataBufferInit(&area);
  const bool extension = (data[0] & 0x10) != 0;
  uint16_t profile = 0;
  if (extension) {
    if (length - at < 4) return false;
    profile = DezRtpGet16(data + at);
    const size_t bytes = 4u * DezRtpGet16(data + at + 2);
    at += 4;
    if (bytes > length - at) return false;
    if (bytes > 0) {
      if (DezDataBufferConstruct(&area, bytes, packet->allocator) == nullptr) return false;
      std::memcpy(area.data, data + at, bytes);
    }
    at += bytes;
  }
  size_t end = length;
  if (data[0] & 0x20) {
    // The last byte counts the padding, itself included. In a 40-byte packet with a 12-byte
    // header, a value of 4 leaves 24 payload bytes, while 0 or more than 28 is refused.
    const uint8_t padding = data[length - 1];
    if (padding == 0 || padding > length - at) {
      // The packet does not own |area| yet, so this exit must release it.
      DezDataBufferRelease(&area);
      return false;
    }
    end -= padding;
  }
  DezDataBufferRelease(&packet->extension_data);
  packet->marker = (data[1] & 0x80) != 0;
  packet->payload_type = data[1] & 0x7F;
  packet->sequence = DezRtpGet16(data + 2);
  packet->timestamp = DezRtpGet32(data + 4);
  packet->ssrc = DezRtpGet32(data + 8);
  packet->csrc_count = csrcs;
  for (int i = 0; i < csrcs; ++i) packet->csrcs[i] = DezRtpGet32(data + 12 + 4 * i);
  packet->extension = extension;
  packet->profile = profile;
  packet->extension_data = area;
  *payload_offset = at;
  *payload_length = end - at;
  return true;
}

// Returns -1 when nothing matches, since 0 is a real result: PCMU at 8000 with one channel. Name
// case is ignored, but rate and channels must agree: L16 at 44100 gives 10 with two channels and
// 11 with one.
int DezRtpGetStaticPayloadType(const char* name, uint32_t clock_rate, uint32_t channels) {
  static const struct {
    const char* name;
    uint32_t clock_rate;
    uint32_t channels;
    int payload_type;
  } kTable[] = {
      {"PCMU", 8000, 1, 0},    {"GSM", 8000, 1, 3},     {"G723", 8000, 1, 4},
      {"DVI4", 8000, 1, 5},    {"DVI4", 16000, 1, 6},   {"LPC", 8000, 1, 7},
      {"PCMA", 8000, 1, 8},    {"G722", 8000, 1, 9},    {"L16", 44100, 2, 10},
      {"L16", 44100, 1, 11},   {"QCELP", 8000, 1, 12},  {"CN", 8000, 1, 13},
      {"MPA", 90000, 1, 14},   {"G728", 8000, 1, 15},   {"DVI4", 11025, 1, 16},
      {"DVI4", 22050, 1, 17},  {"G729", 8000, 1, 18},   {"CelB", 90000, 1, 25},
      {"JPEG", 90000, 1, 26},  {"nv", 90000, 1, 28},    {"H261", 90000, 1, 31},
      {"MPV", 90000, 1, 32},   {"MP2T", 90000, 1, 33},  {"H263", 90000, 1, 34},
  };
  if (name == nullptr) return -1;
  for (const auto& entry : kTable) {
    if (strcasecmp(entry.name, name) == 0 && entry.clock_rate == clock_rate &&
        entry.channels == channels) {
      return entry.payload_type;
    }
  }
  return -1;
}

DezRtcpPacket* DezRtcpNackConstruct(DezRtcpPacket* nack, uint32_t sender_ssrc,
                                    uint32_t media_ssrc) {
  *nack = DezRtcpPacket{};
  nack->type = kDezRtcpTypeRtpFeedback;
  nack->format = kDezRtcpFormatGenericNack;
  nack->sender_ssrc = sender_ssrc;
  nack->media_ssrc = media_ssrc;
  // Both stay 0 until the setters run. In a generic NACK pid names a lost packet and each blp bit
  // one of the 16 after it, so pid 5 with blp 3 asks for 5, 6 and 7.
  nack->pid = 0;
  nack->blp = 0;
  return nack;
}

void DezRtcpNackSetPid(DezRtcpPacket* nack, uint16_t pid) { nack->pid = pid; }
void DezRtcpNackSetBlp(DezRtcpPacket* nack, uint16_t blp) { nack->blp = blp; }

DezRtcpPacketVector* DezRtcpPacketVectorConstruct(DezRtcpPacketVector* vector,
                                                  const DezAllocator* allocator) {
  return DezVectorConstruct(vector, allocator);
}

void DezRtcpPacketVectorDestruct(DezRtcpPacketVector* vector) { DezVectorDestruct(vector); }

bool DezRtcpPacketVectorPushBack(DezRtcpPacketVector* vector, const DezRtcpPacket* packet) {
  // A false result is passed up unchanged, and the session's send entries return it to their
  // callers.
  return DezVectorPushBack(vector, packet);
}

}  // namespace platform
