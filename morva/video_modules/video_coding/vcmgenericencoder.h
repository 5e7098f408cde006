// Drives one encoder for the coding module: its rates, settings and the
// frames it is given.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_VCMGENERICENCODER_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_VCMGENERICENCODER_H_

#include <cstdint>

#include "morva/rtp_rtcp/rtpsendertypes.h"
#include "morva/video_modules/video_coding/vcmencodedframecallback.h"
#include "morva/video_modules/video_coding/videocodecinterface.h"
#include "morva/video_modules/video_coding/videoframe.h"

namespace morva {

class VCMGenericEncoder {
 public:
  // |encoder| is not owned.
  VCMGenericEncoder(VideoEncoder& encoder, bool internalSource = false);
  ~VCMGenericEncoder();

  VCMGenericEncoder(const VCMGenericEncoder&) = delete;
  VCMGenericEncoder& operator=(const VCMGenericEncoder&) = delete;

  int32_t Release();
  int32_t InitEncode(const VideoCodec* settings, int32_t numberOfCores,
                     uint32_t maxPayloadSize);
  // |frameType| is an RTP frame type.
  int32_t Encode(const VideoFrame& inputFrame,
                 const CodecSpecificInfo* codecSpecificInfo,
                 FrameType frameType);
  // Asks an encoder with its own source for a frame of |frameType|.
  int32_t RequestFrame(FrameType frameType);
  int32_t SetChannelParameters(int32_t packetLoss, int rttMs);
  int32_t SetRates(uint32_t newBitRate, uint32_t frameRate);
  int32_t SetPeriodicKeyFrames(bool enable);
  int32_t CodecConfigParameters(uint8_t* buffer, int32_t size);
  int32_t RegisterEncodeCallback(VCMEncodedFrameCallback* callback);

  uint32_t BitRate() const { return bitRate_; }
  uint32_t FrameRate() const { return frameRate_; }
  bool InternalSource() const { return internalSource_; }

 private:
  VideoEncoder& encoder_;
  VideoCodecType codecType_;
  VCMEncodedFrameCallback* callback_;
  uint32_t bitRate_;
  uint32_t frameRate_;
  bool internalSource_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_VCMGENERICENCODER_H_
