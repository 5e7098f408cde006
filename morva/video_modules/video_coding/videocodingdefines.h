// Result codes, frame types and the stored-frame record of the video coding
// module.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_VIDEOCODINGDEFINES_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_VIDEOCODINGDEFINES_H_

#include <cstdint>
#include <vector>

#include "morva/rtp_rtcp/rtpsendertypes.h"
#include "morva/rtp_rtcp/videocodec.h"

namespace morva {

// Results of the module's operations; negative values are errors.
enum : int32_t {
  kVcmOk = 0,
  kVcmMissingCallback = 1,  // also: the dual decoder caught up
  kVcmFrameNotReady = 3,
  kVcmFlushIndicator = 4,  // flushed: a key frame is needed
  kVcmMemory = -3,
  kVcmParameterError = -4,
  kVcmCodecError = -6,
  kVcmUninitialized = -7,
  kVcmNoCodecRegistered = -8,
  kVcmJitterBufferError = -9,
  kVcmOldPacketError = -10,
  kVcmNoFrameDecoded = -11,
  kVcmErrorRequestSli = -12,
  kVcmNotImplemented = -20,
};

// Frame types as the coders name them.
enum VideoFrameType : int {
  kKeyFrame = 0,
  kDeltaFrame = 1,
  kGoldenFrame = 2,
  kAltRefFrame = 3,
  kSkipFrame = 4,
};

// When the receive side asks for retransmissions.
enum VCMNackMode : int {
  kNackInfinite = 0,  // always
  kNackHybrid = 1,    // by the round-trip time thresholds, beside FEC
  kNoNack = 2,
};

// One received frame as the storage callback keeps it.
struct EncodedVideoData {
  uint8_t payloadType = 0;
  uint32_t timeStamp = 0;
  int64_t renderTimeMs = -1;
  uint32_t encodedWidth = 0;
  uint32_t encodedHeight = 0;
  bool completeFrame = false;
  bool missingFrame = false;
  std::vector<uint8_t> payloadData;  // all of it is the payload
  FrameType frameType = kVideoFrameDelta;
  VideoCodecType codec = kVideoCodecUnknown;
};

class VCMFrameStorageCallback {
 public:
  virtual int32_t StoreReceivedFrame(const EncodedVideoData& frameToStore) = 0;

 protected:
  virtual ~VCMFrameStorageCallback() {}
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_VIDEOCODINGDEFINES_H_
