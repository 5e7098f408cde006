// For tests and tools of the VP8 coders: the synthetic moving pattern as
// I420 pictures, a sink keeping every encoded frame with its codec
// information, and the luma PSNR of two pictures.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_TEST_VP8TESTSOURCE_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_TEST_VP8TESTSOURCE_H_

#include <cstdint>
#include <vector>

#include "morva/video_modules/video_coding/videocodecinterface.h"

namespace morva {
namespace vcmtest {

// Frame |index| of the pattern at |width| x |height|, stamped
// 3000 * |index| (30 fps).
class Vp8PatternSource {
 public:
  Vp8PatternSource(uint32_t width, uint32_t height);
  const RawImage& Frame(int index);
  const std::vector<uint8_t>& Planes() const { return planes_; }

 private:
  uint32_t width_;
  uint32_t height_;
  std::vector<uint8_t> planes_;
  RawImage image_;
};

struct Vp8SentFrame {
  // The frame as sent, its buffer pointing into |data|.
  EncodedImage Image() const;

  std::vector<uint8_t> data;
  EncodedImage image;  // the fields as sent, its buffer not kept
  bool hasInfo = false;
  CodecSpecificInfo info;
  std::vector<uint32_t> partitionLengths;
};

class Vp8FrameSink : public EncodedImageCallback {
 public:
  int32_t Encoded(EncodedImage& encodedImage,
                  const CodecSpecificInfo* codecSpecificInfo,
                  const RTPFragmentationHeader* fragmentation) override;
  std::vector<Vp8SentFrame>& Frames() { return frames_; }

 private:
  std::vector<Vp8SentFrame> frames_;
};

// Keeps the last decoded picture and the pictures ids reported.
class Vp8PictureSink : public DecodedImageCallback {
 public:
  int32_t Decoded(RawImage& decodedImage) override;
  int32_t ReceivedDecodedReferenceFrame(uint64_t pictureId) override;
  int32_t ReceivedDecodedFrame(uint64_t pictureId) override;

  std::vector<uint8_t> picture;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t timeStamp = 0;
  int decoded = 0;
  std::vector<uint64_t> referenceIds;
  std::vector<uint64_t> frameIds;
};

// The PSNR of the luma planes (the first |width| * |height| bytes) in dB;
// 99 for equal planes.
double LumaPsnr(const uint8_t* a, const uint8_t* b, uint32_t width,
                uint32_t height);

}  // namespace vcmtest
}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_TEST_VP8TESTSOURCE_H_
