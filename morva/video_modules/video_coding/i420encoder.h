// The raw coder: every picture goes out unchanged as a key frame.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_I420ENCODER_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_I420ENCODER_H_

#include <cstdint>

#include "morva/video_modules/video_coding/videocodecinterface.h"

namespace morva {

class I420Encoder : public VideoEncoder {
 public:
  I420Encoder();
  ~I420Encoder() override;

  I420Encoder(const I420Encoder&) = delete;
  I420Encoder& operator=(const I420Encoder&) = delete;

  int32_t InitEncode(const VideoCodec* codecSettings, int32_t numberOfCores,
                     uint32_t maxPayloadSize) override;
  int32_t Encode(const RawImage& inputImage,
                 const CodecSpecificInfo* codecSpecificInfo,
                 VideoFrameType frameType) override;
  int32_t RegisterEncodeCompleteCallback(
      EncodedImageCallback* callback) override;
  int32_t Release() override;
  int32_t SetChannelParameters(uint32_t, int) override { return 0; }
  int32_t SetRates(uint32_t, uint32_t) override { return 0; }
  int32_t SetPeriodicKeyFrames(bool) override { return -1; }
  int32_t CodecConfigParameters(uint8_t*, int32_t) override { return 0; }

 private:
  // Replaces the buffer by one of |size| bytes; false when memory runs out.
  bool Reallocate(uint32_t size);

  bool inited_;
  EncodedImage encodedImage_;
  EncodedImageCallback* encodedCompleteCallback_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_I420ENCODER_H_
