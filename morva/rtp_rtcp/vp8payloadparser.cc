/*
 * Walks the VP8 payload descriptor byte by byte, checking the end before each read, and records
 * the fields that are present. What follows the descriptor is the payload, whose first bytes tell
 * a key frame and its size. The result points into the caller's buffer, so it is valid only as
 * long as that buffer.
 */
#include "morva/rtp_rtcp/vp8payloadparser.h"

#include "morva/system/trace.h"

namespace morva {

bool Vp8PayloadParser::Parse(Vp8PayloadInfo& info) const {
  // Another video type leaves |info| as it was; later failures leave it reset and perhaps partly
  // filled.
  if (type_ != kRtpVideoVp8) return false;
  info = Vp8PayloadInfo();
  info.videoType = kRtpVideoVp8;
  if (data_ == nullptr || length_ < 1) return false;
  const uint8_t* ptr = data_;
  const uint8_t* end = data_ + length_;
  const uint8_t first = *ptr++;
  const bool extended = (first & 0x80) != 0;
  info.nonReference = (first & 0x20) != 0;
  info.beginningOfPartition = (first & 0x10) != 0;
  info.partitionId = first & 0x0F;
  if (info.partitionId > 8) return false;
  if (extended) {
    if (ptr >= end) return false;
    const uint8_t ext = *ptr++;
    info.hasPictureId = (ext & 0x80) != 0;
    info.hasTl0PicIdx = (ext & 0x40) != 0;
    info.hasTid = (ext & 0x20) != 0;
    info.hasKeyIdx = (ext & 0x10) != 0;
    if (info.hasPictureId) {
      if (ptr >= end) return false;
      const uint8_t id = *ptr++;
      // The top bit selects the 15-bit form: 0x81 0x23 gives 0x0123.
      if (id & 0x80) {
        if (ptr >= end) return false;
        info.pictureId = ((id & 0x7F) << 8) | *ptr++;
      } else {
        info.pictureId = id;
      }
    }
    if (info.hasTl0PicIdx) {
      if (ptr >= end) return false;
      info.tl0PicIdx = *ptr++;
    }
    // Both fields share one byte, which is present if either flag is set.
    if (info.hasTid || info.hasKeyIdx) {
      if (ptr >= end) return false;
      const uint8_t byte = *ptr++;
      if (info.hasTid) {
        info.tid = byte >> 6;
        info.layerSync = (byte >> 5) & 1;
      }
      if (info.hasKeyIdx) info.keyIdx = byte & 0x1F;
    }
  }
  if (ptr >= end) {
    Trace::Add(kTraceError, kTraceRtpRtcp, traceId_,
               "Error parsing VP8 payload descriptor; payload too short");
    return false;
  }
  const size_t left = static_cast<size_t>(end - ptr);
  // Only the start of partition 0 holds the frame header, so elsewhere the payload's first bit
  // says nothing about the frame kind.
  if (!info.beginningOfPartition || info.partitionId != 0) {
    info.frameKind = kVp8DeltaFrame;
  } else {
    info.frameKind = (ptr[0] & 1) ? kVp8DeltaFrame : kVp8KeyFrame;
  }
  if (info.frameKind == kVp8KeyFrame) {
    // The size fields reach up to ptr[9].
    if (left < 10) return false;
    // The low 14 bits are the size, the upper two a scale: 0x80 0x02 gives 0x0280 = 640.
    info.frameWidth = (ptr[6] | (ptr[7] << 8)) & 0x3FFF;
    info.frameHeight = (ptr[8] | (ptr[9] << 8)) & 0x3FFF;
  }
  info.data = ptr;
  info.dataLength = left;
  return true;
}

}  // namespace morva
