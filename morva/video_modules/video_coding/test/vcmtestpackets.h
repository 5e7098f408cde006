// For tests: packets of synthetic frames, with payloads whose bytes tell
// which packet they came from.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_TEST_VCMTESTPACKETS_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_TEST_VCMTESTPACKETS_H_

#include <cstdint>
#include <vector>

#include "morva/rtp_rtcp/rtpheaderparser.h"
#include "morva/video_modules/video_coding/vcmpacket.h"

namespace morva {
namespace vcmtest {

// The byte at |offset| of packet |seqNum|'s payload.
inline uint8_t PayloadByte(uint16_t seqNum, uint32_t offset) {
  return static_cast<uint8_t>(seqNum * 31 + offset * 7 + 1);
}

struct PacketSpec {
  uint16_t seqNum = 0;
  uint32_t timestamp = 0;
  bool first = false;
  bool marker = false;
  FrameType frameType = kVideoFrameDelta;
  int codec = kRtpCodecVp8;
  uint32_t size = 100;
  int pictureId = -1;
  int tl0PicIdx = -1;
  int temporalIdx = -1;  // -1: none
  bool layerSync = false;
  bool nonReference = false;
};

// A frame of |packets| packets from |firstSeq|, all with the same fields.
struct FrameSpec {
  uint16_t firstSeq = 0;
  uint32_t timestamp = 0;
  int packets = 1;
  FrameType type = kVideoFrameDelta;
  uint32_t size = 100;
  int pictureId = -1;
  int temporalIdx = -1;
  int tl0PicIdx = -1;
  bool layerSync = false;

  PacketSpec Packet(int index) const {
    PacketSpec spec;
    spec.seqNum = static_cast<uint16_t>(firstSeq + index);
    spec.timestamp = timestamp;
    spec.first = index == 0;
    spec.marker = index == packets - 1;
    spec.frameType = type;
    spec.size = size;
    spec.pictureId = pictureId;
    spec.temporalIdx = temporalIdx;
    spec.tl0PicIdx = tl0PicIdx;
    spec.layerSync = layerSync;
    return spec;
  }
};

// Owns the payloads of the packets it makes, so that they stay valid.
class PacketMaker {
 public:
  VCMPacket Make(const PacketSpec& spec) {
    RtpHeaderInfo header;
    header.payloadType = 100;
    header.sequenceNumber = spec.seqNum;
    header.timestamp = spec.timestamp;
    header.marker = spec.marker;
    header.frameType = spec.frameType;
    header.codec = spec.codec;
    header.isFirstPacket = spec.first;
    header.vp8.pictureId = static_cast<int16_t>(spec.pictureId);
    header.vp8.tl0PicIdx = static_cast<int16_t>(spec.tl0PicIdx);
    header.vp8.temporalIdx =
        spec.temporalIdx < 0 ? 255 : static_cast<uint8_t>(spec.temporalIdx);
    header.vp8.layerSync = spec.layerSync;
    header.vp8.nonReference = spec.nonReference;
    const uint8_t* data = nullptr;
    if (spec.size > 0 && spec.frameType != kFrameEmpty) {
      payloads_.emplace_back(spec.size);
      for (uint32_t i = 0; i < spec.size; ++i) {
        payloads_.back()[i] = PayloadByte(spec.seqNum, i);
      }
      data = payloads_.back().data();
    }
    return VCMPacket(data, spec.frameType == kFrameEmpty ? 0 : spec.size,
                     header);
  }

  // One packet of a frame of |count| packets from |firstSeq|.
  VCMPacket FramePacket(uint16_t firstSeq, int index, int count,
                        uint32_t timestamp, FrameType type = kVideoFrameDelta,
                        uint32_t size = 100) {
    PacketSpec spec;
    spec.seqNum = static_cast<uint16_t>(firstSeq + index);
    spec.timestamp = timestamp;
    spec.first = index == 0;
    spec.marker = index == count - 1;
    spec.frameType = type;
    spec.size = size;
    return Make(spec);
  }

 private:
  std::vector<std::vector<uint8_t>> payloads_;
};

}  // namespace vcmtest
}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_TEST_VCMTESTPACKETS_H_
