// For tools and benchmarks: captured I420 frames through the VP8 encoder
// and decoder wrappers to a render stream, each with its render time.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CAPTURE_TESTING_VP8LOOPBACK_H_
#define MORVA_VIDEO_MODULES_VIDEO_CAPTURE_TESTING_VP8LOOPBACK_H_

#include <cstdint>
#include <map>
#include <memory>

#include "morva/video_modules/video_coding/vp8decoder.h"
#include "morva/video_modules/video_coding/vp8encoder.h"
#include "morva/video_modules/video_render/videorender.h"

namespace morva {
namespace capturetest {

class Vp8Loopback : public EncodedImageCallback, public DecodedImageCallback {
 public:
  // |out| and |streamId| name the render stream the pictures go to.
  Vp8Loopback(VideoRenderCallback* out, uint32_t streamId);
  // 0, or the codec's error.
  int32_t Init(uint16_t width, uint16_t height, uint32_t kbps, uint8_t fps);
  // Encodes |frame| (I420 of its width and height; the coders start again
  // at another size); its picture reaches the render stream with |frame|'s
  // render time once decoded.
  int32_t Process(const VideoFrame& frame);
  uint32_t EncodedBytes() const { return encodedBytes_; }

  int32_t Encoded(EncodedImage& encodedImage,
                  const CodecSpecificInfo* codecSpecificInfo,
                  const RTPFragmentationHeader* fragmentation) override;
  int32_t Decoded(RawImage& decodedImage) override;
  int32_t ReceivedDecodedReferenceFrame(uint64_t) override { return 0; }
  int32_t ReceivedDecodedFrame(uint64_t) override { return 0; }

 private:
  VideoRenderCallback* out_;
  uint32_t streamId_;
  std::unique_ptr<VP8Encoder> encoder_;
  std::unique_ptr<VP8Decoder> decoder_;
  std::map<uint32_t, int64_t> renderTimes_;  // RTP time -> render time
  uint32_t timeStamp_ = 0;
  uint16_t width_ = 0;
  uint16_t height_ = 0;
  uint32_t kbps_ = 0;
  uint8_t fps_ = 30;
  uint32_t encodedBytes_ = 0;
  VideoFrame picture_;
};

}  // namespace capturetest
}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CAPTURE_TESTING_VP8LOOPBACK_H_
