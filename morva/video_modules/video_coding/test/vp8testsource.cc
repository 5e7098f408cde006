/*
 * Feeds coders with synthetic I420 pictures and keeps what they hand back, so that tests and tools
 * can compare the two. A picture from Frame goes to an encoder, Encoded stores the result with its
 * own copy of the bytes, Image turns that back into a decoder's input, and Decoded keeps the
 * latest picture for LumaPsnr to measure against the source planes.
 */
#include "morva/video_modules/video_coding/test/vp8testsource.h"

#include <cmath>

#include "vpk/testing/vp8_stream_builder.h"

namespace morva {
namespace vcmtest {

Vp8PatternSource::Vp8PatternSource(uint32_t width, uint32_t height)
    : width_(width), height_(height) {}

const RawImage& Vp8PatternSource::Frame(int index) {
  vp8_test_pattern_frame(static_cast<int>(width_), static_cast<int>(height_),
                         index, &planes_);
  image_.width = width_;
  image_.height = height_;
  // Ticks of the 90 kHz video clock: 90000 / 30 = 3000 per frame, so index 2 gives 6000.
  image_.timeStamp = 3000u * static_cast<uint32_t>(index);
  // The image only points into planes_, and the next call overwrites both, so a caller that needs
  // two pictures must copy the first.
  image_.buffer = planes_.data();
  image_.length = static_cast<uint32_t>(planes_.size());
  image_.size = image_.length;
  return image_;
}

int32_t Vp8FrameSink::Encoded(EncodedImage& encodedImage,
                              const CodecSpecificInfo* codecSpecificInfo,
                              const RTPFragmentationHeader* fragmentation) {
  Vp8SentFrame frame;
  frame.image = encodedImage;
  // The copied pointer refers to the encoder's buffer; Image() sets one into the frame's own data
  // instead.
  frame.image.buffer = nullptr;
  if (encodedImage.length > 0) {
    frame.data.assign(encodedImage.buffer,
                      encodedImage.buffer + encodedImage.length);
  }
  if (codecSpecificInfo != nullptr) {
    frame.hasInfo = true;
    frame.info = *codecSpecificInfo;
  }
  if (fragmentation != nullptr) frame.partitionLengths = fragmentation->length;
  frames_.push_back(std::move(frame));
  return 0;
}

EncodedImage Vp8SentFrame::Image() const {
  EncodedImage copy = image;
  copy.buffer = data.empty() ? nullptr : const_cast<uint8_t*>(data.data());
  copy.size = static_cast<uint32_t>(data.size());
  return copy;
}

int32_t Vp8PictureSink::Decoded(RawImage& decodedImage) {
  picture.assign(decodedImage.buffer,
                 decodedImage.buffer + decodedImage.length);
  width = decodedImage.width;
  height = decodedImage.height;
  timeStamp = decodedImage.timeStamp;
  decoded++;
  return 0;
}

int32_t Vp8PictureSink::ReceivedDecodedReferenceFrame(uint64_t pictureId) {
  referenceIds.push_back(pictureId);
  return 0;
}

int32_t Vp8PictureSink::ReceivedDecodedFrame(uint64_t pictureId) {
  frameIds.push_back(pictureId);
  return 0;
}

double LumaPsnr(const uint8_t* a, const uint8_t* b, uint32_t width,
                uint32_t height) {
  const uint64_t n = uint64_t{width} * height;
  uint64_t sse = 0;
  for (uint64_t i = 0; i < n; ++i) {
    const int d = int{a[i]} - int{b[i]};
    sse += static_cast<uint64_t>(d * d);
  }
  // Equal planes would divide by zero below. For comparison, planes that differ by 1 in every byte
  // have sse == n and give about 48.1 dB.
  if (sse == 0 || n == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(n) /
                           static_cast<double>(sse));
}

}  // namespace vcmtest
}  // namespace morva
