// The raw decoder: a payload of one whole I420 picture of the registered
// size is handed on unchanged.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_I420DECODER_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_I420DECODER_H_

#include <cstdint>

#include "morva/video_modules/video_coding/videocodecinterface.h"

namespace morva {

class I420Decoder : public VideoDecoder {
 public:
  I420Decoder();
  ~I420Decoder() override;

  I420Decoder(const I420Decoder&) = delete;
  I420Decoder& operator=(const I420Decoder&) = delete;

  int32_t InitDecode(const VideoCodec* codecSettings,
                     int32_t numberOfCores) override;
  // A payload shorter than a picture of the registered size is refused
  // with kVideoCodecErrParameter.
  int32_t Decode(const EncodedImage& inputImage, bool missingFrames,
                 const RTPFragmentationHeader* fragmentation,
                 const CodecSpecificInfo* codecSpecificInfo,
                 int64_t renderTimeMs) override;
  int32_t RegisterDecodeCompleteCallback(
      DecodedImageCallback* callback) override;
  int32_t Release() override;
  int32_t Reset() override { return kVideoCodecOk; }
  int32_t SetCodecConfigParameters(const uint8_t*, int32_t) override {
    return kVideoCodecOk;
  }
  VideoDecoder* Copy() override { return nullptr; }

 private:
  RawImage decodedImage_;
  uint32_t width_;
  uint32_t height_;
  bool inited_;
  DecodedImageCallback* decodeCompleteCallback_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_I420DECODER_H_
