// The VP8 decoder of the coding module: post-processed pictures, the
// error-propagation count that asks for a key frame on a damaged stream,
// reference reports in feedback mode and copies of its whole state.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_VP8DECODER_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_VP8DECODER_H_

#include <cstdint>
#include <memory>

#include "morva/video_modules/video_coding/videocodecinterface.h"
#include "vpk/vpk_codec.h"

namespace morva {

class VP8Decoder : public VideoDecoder {
 public:
  // A new decoder owned by the caller, or null when none can be made.
  static VP8Decoder* Create();

  ~VP8Decoder() override;

  VP8Decoder(const VP8Decoder&) = delete;
  VP8Decoder& operator=(const VP8Decoder&) = delete;

  int32_t InitDecode(const VideoCodec* inst, int32_t numberOfCores) override;
  int32_t Decode(const EncodedImage& inputImage, bool missingFrames,
                 const RTPFragmentationHeader* fragmentation,
                 const CodecSpecificInfo* codecSpecificInfo,
                 int64_t renderTimeMs) override;
  int32_t RegisterDecodeCompleteCallback(
      DecodedImageCallback* callback) override;
  int32_t Release() override;
  int32_t Reset() override;
  int32_t SetCodecConfigParameters(const uint8_t*, int32_t) override {
    return kVideoCodecError;
  }
  // The copy starts from the last key frame with this decoder's three
  // references: it decodes the next frames as this one does where the
  // stream carries no entropy state from frame to frame (error resilience).
  VideoDecoder* Copy() override;

  // Frames decoded since the stream may have been damaged; -1 while not
  // counting (for tools and tests).
  int PropagationCount() const { return propagationCnt_; }

 private:
  VP8Decoder();

  // Hands |img| over to the callback as one I420 picture.
  int32_t ReturnFrame(const vpk_img* img, uint32_t timeStamp);
  // Copies reference |type| of this decoder into |copy|'s.
  bool CopyReference(VP8Decoder* copy, int type);
  // Stops a count that ran: the caller is told of the error instead.
  int32_t ErrorReturn(int32_t result);

  RawImage decodedImage_;
  DecodedImageCallback* decodeCompleteCallback_;
  bool inited_;
  bool feedbackMode_;
  std::unique_ptr<vpk_codec_context> decoder_;
  VideoCodec codec_;
  EncodedImage lastKeyFrame_;
  int imageFormat_;
  std::unique_ptr<vpk_ref_frame> refFrame_;
  int propagationCnt_;
  bool latestKeyFrameComplete_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_VP8DECODER_H_
