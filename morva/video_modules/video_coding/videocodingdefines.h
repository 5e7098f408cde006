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

class VideoFrame;
struct RtpModuleVideoHeader;

// The protection a module is asked for (SetVideoProtection).
enum VCMVideoProtection : int {
  kProtectionNack = 0,  // both sides
  kProtectionNackSender = 1,
  kProtectionNackReceiver = 2,
  kProtectionDualDecoder = 3,
  kProtectionFEC = 4,
  kProtectionNackFEC = 5,
  kProtectionKeyOnLoss = 6,
  kProtectionKeyOnKeyLoss = 7,
  kProtectionPeriodicKeyFrames = 8,
};

// How the receive side copes with losses (SetReceiverRobustnessMode).
enum VCMReceiverRobustness : int {
  kRobustnessNone = 0,
  kRobustnessHardNack = 1,
  kRobustnessSoftNack = 2,
  kRobustnessDualDecoder = 3,
  kRobustnessReferenceSelection = 4,
};

enum VCMDecodeErrors : int {
  kNoDecodeErrors = 0,
  kAllowDecodeErrors = 1,
};

// When a key frame is asked for after a decode.
enum VCMKeyRequestMode : int {
  kKeyOnError = 0,    // only when decoding failed
  kKeyOnKeyLoss = 1,  // also after a key frame decoded incomplete
  kKeyOnLoss = 2,     // also after any frame decoded incomplete
};

struct VCMFrameCount {
  uint32_t numKeyFrames = 0;
  uint32_t numDeltaFrames = 0;
};

// The callbacks a module calls; they return 0 or a negative error.

// Where encoded frames go to be packetised. |videoHeader| is null but for
// VP8.
class VCMPacketizationCallback {
 public:
  virtual int32_t SendData(FrameType frameType, uint8_t payloadType,
                           uint32_t timeStamp, const uint8_t* payloadData,
                           uint32_t payloadSize,
                           const RTPFragmentationHeader* fragmentation,
                           const RtpModuleVideoHeader* videoHeader) = 0;

 protected:
  virtual ~VCMPacketizationCallback() {}
};

class VCMReceiveCallback {
 public:
  virtual int32_t FrameToRender(VideoFrame& videoFrame) = 0;
  virtual int32_t ReceivedDecodedReferenceFrame(uint64_t /*pictureId*/) {
    return -1;
  }

 protected:
  virtual ~VCMReceiveCallback() {}
};

class VCMSendStatisticsCallback {
 public:
  // kbit/s and frames per second.
  virtual int32_t SendStatistics(uint32_t bitRate, uint32_t frameRate) = 0;

 protected:
  virtual ~VCMSendStatisticsCallback() {}
};

class VCMReceiveStatisticsCallback {
 public:
  // kbit/s and frames per second.
  virtual int32_t ReceiveStatistics(uint32_t bitRate, uint32_t frameRate) = 0;

 protected:
  virtual ~VCMReceiveStatisticsCallback() {}
};

// Asked for the FEC of delta and key frames; answers with the rates it sent
// (bit/s).
class VCMProtectionCallback {
 public:
  virtual int32_t ProtectionRequest(const FecProtectionParams* deltaParams,
                                    const FecProtectionParams* keyParams,
                                    uint32_t* sentVideoRateBps,
                                    uint32_t* sentNackRateBps,
                                    uint32_t* sentFecRateBps) = 0;

 protected:
  virtual ~VCMProtectionCallback() {}
};

// Told the frame rate and size the quality mode chose.
class VCMQMSettingsCallback {
 public:
  virtual int32_t SetVideoQMSettings(uint32_t frameRate, uint32_t width,
                                     uint32_t height) = 0;

 protected:
  virtual ~VCMQMSettingsCallback() {}
};

class VCMFrameTypeCallback {
 public:
  virtual int32_t RequestKeyFrame() = 0;
  virtual int32_t SliceLossIndicationRequest(uint64_t pictureId) = 0;

 protected:
  virtual ~VCMFrameTypeCallback() {}
};

class VCMPacketRequestCallback {
 public:
  virtual int32_t ResendPackets(const uint16_t* sequenceNumbers,
                                uint16_t length) = 0;

 protected:
  virtual ~VCMPacketRequestCallback() {}
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_VIDEOCODINGDEFINES_H_
