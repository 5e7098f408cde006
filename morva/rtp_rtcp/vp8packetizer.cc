/*
 * Cuts one VP8 frame into packets of nearly equal size and puts a payload descriptor in front of
 * each. The first request for a packet plans all the cuts into a queue, and each request then
 * takes one entry from its front. The descriptor length is worked out once for planning and again
 * for writing, and both must agree for a packet to fit the maximum. The frame bytes are not
 * copied, so they must outlive the packetizer.
 */
#include "morva/rtp_rtcp/vp8packetizer.h"

#include <cstring>

namespace morva {

Vp8Packetizer::Vp8Packetizer(const uint8_t* payload, uint32_t size,
                             const RtpVideoHeaderVp8& header,
                             int maxPayloadLength)
    : payload_(payload),
      size_(size),
      header_(header),
      maxPayloadLength_(maxPayloadLength) {}

// A negative field is absent. Picture id 300, a TL0 index and a temporal index give 1 + 2 + 1 + 1
// = 5; a key index would add nothing, as it shares the temporal index's byte.
int Vp8Packetizer::ExtensionLength() const {
  const bool any = header_.pictureId >= 0 || header_.tl0PicIdx >= 0 ||
                   header_.temporalIdx >= 0 || header_.keyIdx >= 0;
  if (!any) return 0;
  int length = 1;
  if (header_.pictureId >= 0) length += header_.pictureId <= 127 ? 1 : 2;
  if (header_.tl0PicIdx >= 0) ++length;
  if (header_.temporalIdx >= 0 || header_.keyIdx >= 0) ++length;
  return length;
}

bool Vp8Packetizer::Plan() {
  planned_ = true;
  const int extra = ExtensionLength();
  // At least one payload byte must fit behind the descriptor, which also keeps |room| above 0 for
  // the division below.
  if (maxPayloadLength_ < 1 + extra + 1) return false;
  const uint32_t room = static_cast<uint32_t>(maxPayloadLength_ - 1 - extra);
  uint32_t start = 0;
  bool first = true;
  while (start < size_) {
    const uint32_t remaining = size_ - start;
    // Recomputing the split for what remains evens out the sizes: 2500 bytes with room for 1000
    // become 833, 834 and 833. An exact multiple takes one packet more, so 1000 bytes become 501
    // and 499.
    const uint32_t parts = remaining / room + 1;
    uint32_t size = (remaining + parts / 2) / parts;
    if (size == 0) size = 1;
    if (size > room) size = room;
    packets_.push_back({start, size, first, 0});
    first = false;
    start += size;
  }
  // An empty frame plans nothing and counts as a failure.
  return !packets_.empty();
}

int Vp8Packetizer::WriteDescriptor(uint8_t* buffer,
                                   const PlannedPacket& packet) const {
  const int extra = ExtensionLength();
  buffer[0] = static_cast<uint8_t>(packet.partitionIndex & 0x0F);
  if (extra > 0) buffer[0] |= 0x80;
  if (header_.nonReference) buffer[0] |= 0x20;
  if (packet.firstFragment) buffer[0] |= 0x10;
  if (extra == 0) return 1;
  int pos = 2;
  uint8_t& ext = buffer[1];
  ext = 0;
  if (header_.pictureId >= 0) {
    ext |= 0x80;
    // The 127 limit must match ExtensionLength(), from which the room was reserved. Id 300 (0x12C)
    // is written as 0x81 0x2C, the top bit marking the two-byte form.
    if (header_.pictureId <= 127) {
      buffer[pos++] = static_cast<uint8_t>(header_.pictureId);
    } else {
      buffer[pos++] =
          static_cast<uint8_t>(0x80 | ((header_.pictureId >> 8) & 0x7F));
      buffer[pos++] = static_cast<uint8_t>(header_.pictureId & 0xFF);
    }
  }
  if (header_.tl0PicIdx >= 0) {
    ext |= 0x40;
    buffer[pos++] = static_cast<uint8_t>(header_.tl0PicIdx);
  }
  if (header_.temporalIdx >= 0 || header_.keyIdx >= 0) {
    // Temporal index 2 with layer sync and key index 3 gives 0x80 | 0x20 | 0x03 = 0xA3. Layer sync
    // is written only along with a temporal index.
    uint8_t tk = 0;
    if (header_.temporalIdx >= 0) {
      ext |= 0x20;
      tk = static_cast<uint8_t>((header_.temporalIdx & 0x03) << 6);
      if (header_.layerSync) tk |= 0x20;
    }
    if (header_.keyIdx >= 0) {
      ext |= 0x10;
      tk |= static_cast<uint8_t>(header_.keyIdx & 0x1F);
    }
    buffer[pos++] = tk;
  }
  return pos;
}

// A failed plan is remembered and not tried again. On -1 neither |buffer| nor |last| is touched.
int Vp8Packetizer::NextPacket(uint8_t* buffer, bool* last) {
  if (!planned_ && !Plan()) planFailed_ = true;
  if (planFailed_ || packets_.empty()) return -1;
  const PlannedPacket packet = packets_.front();
  packets_.pop_front();
  const int descriptor = WriteDescriptor(buffer, packet);
  std::memcpy(buffer + descriptor, payload_ + packet.start, packet.size);
  *last = packets_.empty();
  return descriptor + static_cast<int>(packet.size);
}

}  // namespace morva
