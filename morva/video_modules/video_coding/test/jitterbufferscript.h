// For the fuzz targets and the simulator: operations on a jitter buffer as
// bytes. The fuzz targets read them; vcmjbsim writes what it did as seeds.
//
// Each step is one operation byte and its arguments:
//   packet (op % 6 == 0), 18 bytes: flags (1 marker, 2 first packet, 4 layer
//     sync, 8 start code, 16 a size without data), frame type selector,
//     codec selector, sequence number (2), time stamp (4), payload size (2,
//     taken modulo 4001), picture id (2, 0xFFFF none), TL0 index (0xFF
//     none), temporal index (255 none), payload type, milliseconds the clock
//     moves first, payload fill;
//   NACK list (1), take a complete frame (2), take any frame (3): nothing;
//   release (4): which held frame;
//   control (5): what, argument (2).
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_TEST_JITTERBUFFERSCRIPT_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_TEST_JITTERBUFFERSCRIPT_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "morva/rtp_rtcp/rtpheaderparser.h"
#include "morva/video_modules/video_coding/vcmpacket.h"

namespace morva {
namespace vcmtest {

enum JbScriptOp : uint8_t {
  kJbOpPacket = 0,
  kJbOpNackList = 1,
  kJbOpTakeComplete = 2,
  kJbOpTakeAny = 3,
  kJbOpRelease = 4,
  kJbOpControl = 5,
};

enum JbScriptControl : uint8_t {
  kJbCtlFlush = 0,
  kJbCtlNackMode = 1,  // argument: mode in the low byte, low threshold high
  kJbCtlRtt = 2,
  kJbCtlAdvanceClock = 3,
  kJbCtlNextTimestamp = 4,
  kJbCtlRates = 5,
  kJbCtlJitter = 6,
  kJbCtlCopyToDual = 7,
  kJbCtlRestart = 8,
  kJbCtlQueries = 9,
  kJbCtlCount = 10,
};

constexpr uint32_t kJbScriptMaxPayload = 4000;
constexpr size_t kJbScriptPacketBytes = 18;

struct JbScriptStep {
  JbScriptOp op = kJbOpNackList;
  // Packets.
  RtpHeaderInfo header;
  uint32_t payloadSize = 0;
  bool withoutData = false;
  bool insertStartCode = false;
  uint8_t advanceMs = 0;
  uint8_t fill = 0;
  // Release and control.
  uint8_t which = 0;
  uint16_t argument = 0;
};

inline void JbScriptAppend16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

inline void JbScriptAppendPacket(std::vector<uint8_t>& out,
                                 const RtpHeaderInfo& h, uint32_t payloadSize,
                                 uint8_t advanceMs, uint8_t fill) {
  out.push_back(kJbOpPacket);
  out.push_back(static_cast<uint8_t>((h.marker ? 1 : 0) |
                                     (h.isFirstPacket ? 2 : 0) |
                                     (h.vp8.layerSync ? 4 : 0)));
  uint8_t type = 2;
  switch (h.frameType) {
    case kFrameEmpty:
      type = 0;
      break;
    case kVideoFrameKey:
      type = 1;
      break;
    case kVideoFrameGolden:
      type = 3;
      break;
    case kVideoFrameAltRef:
      type = 4;
      break;
    default:
      break;
  }
  out.push_back(type);
  uint8_t codec = 0;
  switch (h.codec) {
    case kRtpCodecGeneric:
      codec = 1;
      break;
    case kRtpCodecI420:
      codec = 2;
      break;
    case kRtpCodecFec:
      codec = 3;
      break;
    default:
      break;
  }
  out.push_back(codec);
  JbScriptAppend16(out, h.sequenceNumber);
  JbScriptAppend16(out, static_cast<uint16_t>(h.timestamp >> 16));
  JbScriptAppend16(out, static_cast<uint16_t>(h.timestamp));
  JbScriptAppend16(out, static_cast<uint16_t>(payloadSize));
  JbScriptAppend16(out, static_cast<uint16_t>(h.vp8.pictureId));
  out.push_back(h.vp8.tl0PicIdx < 0 ? 0xFF
                                    : static_cast<uint8_t>(h.vp8.tl0PicIdx));
  out.push_back(h.vp8.temporalIdx);
  out.push_back(h.payloadType);
  out.push_back(advanceMs);
  out.push_back(fill);
}

inline void JbScriptAppendOp(std::vector<uint8_t>& out, JbScriptOp op) {
  out.push_back(op);
}

inline void JbScriptAppendRelease(std::vector<uint8_t>& out, uint8_t which) {
  out.push_back(kJbOpRelease);
  out.push_back(which);
}

inline void JbScriptAppendControl(std::vector<uint8_t>& out,
                                  JbScriptControl what, uint16_t argument) {
  out.push_back(kJbOpControl);
  out.push_back(what);
  JbScriptAppend16(out, argument);
}

// The payload of a packet step in |buffer| (room for kJbScriptMaxPayload
// bytes); null for a size without data.
inline const uint8_t* JbScriptPayload(const JbScriptStep& step,
                                      std::vector<uint8_t>& buffer) {
  for (uint32_t i = 0; i < step.payloadSize; ++i) {
    buffer[i] = static_cast<uint8_t>(step.fill + i);
  }
  return step.withoutData ? nullptr : buffer.data();
}

// Reads the steps of a script; stops at the first step that runs out of
// bytes.
class JbScriptReader {
 public:
  JbScriptReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool Next(JbScriptStep& step) {
    if (pos_ >= size_) return false;
    step = JbScriptStep();
    step.op = static_cast<JbScriptOp>(data_[pos_++] % 6);
    switch (step.op) {
      case kJbOpPacket:
        return ReadPacket(step);
      case kJbOpRelease:
        if (pos_ + 1 > size_) return false;
        step.which = data_[pos_++];
        return true;
      case kJbOpControl:
        if (pos_ + 3 > size_) return false;
        step.which = data_[pos_];
        step.argument =
            static_cast<uint16_t>((data_[pos_ + 1] << 8) | data_[pos_ + 2]);
        pos_ += 3;
        return true;
      default:
        return true;
    }
  }

 private:
  bool ReadPacket(JbScriptStep& step) {
    if (pos_ + kJbScriptPacketBytes > size_) return false;
    const uint8_t* p = data_ + pos_;
    pos_ += kJbScriptPacketBytes;
    auto read16 = [p](size_t at) {
      return static_cast<uint16_t>((p[at] << 8) | p[at + 1]);
    };
    RtpHeaderInfo& h = step.header;
    h.marker = (p[0] & 1) != 0;
    h.isFirstPacket = (p[0] & 2) != 0;
    h.vp8.layerSync = (p[0] & 4) != 0;
    step.insertStartCode = (p[0] & 8) != 0;
    step.withoutData = (p[0] & 16) != 0;
    static constexpr int kTypes[] = {kFrameEmpty,       kVideoFrameKey,
                                     kVideoFrameDelta,  kVideoFrameGolden,
                                     kVideoFrameAltRef, kVideoFrameDelta};
    h.frameType = p[1] % 7 < 6 ? kTypes[p[1] % 7] : p[1] >> 3;
    static constexpr int kCodecs[] = {kRtpCodecVp8, kRtpCodecGeneric,
                                      kRtpCodecI420, kRtpCodecFec};
    h.codec = p[2] % 5 < 4 ? kCodecs[p[2] % 5] : p[2];
    h.sequenceNumber = read16(3);
    h.timestamp = (uint32_t{read16(5)} << 16) | read16(7);
    step.payloadSize = read16(9) % (kJbScriptMaxPayload + 1);
    h.vp8.pictureId = static_cast<int16_t>(read16(11));
    h.vp8.tl0PicIdx = p[13] == 0xFF ? -1 : p[13];
    h.vp8.temporalIdx = p[14];
    h.payloadType = p[15];
    step.advanceMs = p[16];
    step.fill = p[17];
    return true;
  }

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace vcmtest
}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_TEST_JITTERBUFFERSCRIPT_H_
