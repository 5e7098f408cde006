// Takes every encoded frame: hands it with its RTP video header to the
// packetiser and tells the media optimisation its size.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_VCMENCODEDFRAMECALLBACK_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_VCMENCODEDFRAMECALLBACK_H_

#include <cstdint>

#include "morva/video_modules/video_coding/videocodecinterface.h"
#include "morva/video_modules/video_coding/videocodingdefines.h"

namespace morva {

class VCMMediaOptimization;

class VCMEncodedFrameCallback : public EncodedImageCallback {
 public:
  VCMEncodedFrameCallback();
  ~VCMEncodedFrameCallback() override;

  // kVcmUninitialized without transport; the transport's error; for an
  // encoder with its own source, 1 when its next frame is to be dropped.
  int32_t Encoded(EncodedImage& encodedImage,
                  const CodecSpecificInfo* codecSpecificInfo,
                  const RTPFragmentationHeader* fragmentation) override;

  int32_t SetTransportCallback(VCMPacketizationCallback* transport);
  void SetMediaOpt(VCMMediaOptimization* mediaOpt) { mediaOpt_ = mediaOpt; }
  void SetPayloadType(uint8_t payloadType) { payloadType_ = payloadType; }
  void SetCodecType(VideoCodecType codecType) { codecType_ = codecType; }
  void SetInternalSource(bool internalSource) {
    internalSource_ = internalSource;
  }
  uint32_t EncodedBytes() const { return encodedBytes_; }

 private:
  VCMPacketizationCallback* sendCallback_;
  VCMMediaOptimization* mediaOpt_;
  uint32_t encodedBytes_;
  uint8_t payloadType_;
  VideoCodecType codecType_;
  bool internalSource_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_VCMENCODEDFRAMECALLBACK_H_
