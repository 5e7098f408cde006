// Feeds frames from the network to the coding module's VP8 decoder: a byte
// of modes (bit 0 feedback mode), then up to 16 frames, each a byte of
// flags (bit 0 key frame, bit 1 complete, bit 2 frames missing before it,
// bit 3 copy the decoder after it), a 16-bit little-endian size and its
// bytes. Pictures of any size the stream announces must land inside the
// delivered buffer, and copies must decode on.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "morva/video_modules/common_video/conversions.h"
#include "morva/video_modules/video_coding/vp8decoder.h"

namespace {

class FuzzPictureSink : public morva::DecodedImageCallback {
 public:
  int32_t Decoded(morva::RawImage& image) override {
    if (image.length != morva::I420FrameLength(image.width, image.height) ||
        image.length > image.size) {
      __builtin_trap();
    }
    // Every byte delivered is readable.
    uint32_t sum = 0;
    for (uint32_t i = 0; i < image.length; ++i) sum += image.buffer[i];
    checksum_ += sum;
    return 0;
  }

 private:
  uint32_t checksum_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  morva::VideoCodec codec;
  codec.codecType = morva::kVideoCodecVP8;
  codec.width = 176;
  codec.height = 144;
  codec.codecSpecific.VP8.feedbackModeOn = (data[0] & 1) != 0;
  std::unique_ptr<morva::VideoDecoder> decoder(morva::VP8Decoder::Create());
  FuzzPictureSink sink;
  if (decoder->InitDecode(&codec, 1) != 0) __builtin_trap();
  decoder->RegisterDecodeCompleteCallback(&sink);
  std::unique_ptr<morva::VideoDecoder> copy;
  size_t at = 1;
  morva::CodecSpecificInfo info;
  info.codecType = morva::kVideoCodecVP8;
  for (int frames = 0; at + 3 <= size && frames < 16; ++frames) {
    const uint8_t flags = data[at];
    size_t n = data[at + 1] | (data[at + 2] << 8);
    at += 3;
    if (n > size - at) n = size - at;
    std::vector<uint8_t> bytes(data + at, data + at + n);
    at += n;
    morva::EncodedImage image;
    image.buffer = bytes.empty() ? nullptr : bytes.data();
    image.length = static_cast<uint32_t>(bytes.size());
    image.size = image.length;
    image.frameType = (flags & 1) ? morva::kKeyFrame : morva::kDeltaFrame;
    image.completeFrame = (flags & 2) != 0;
    image.timeStamp = 3000u * static_cast<uint32_t>(frames);
    info.codecSpecific.VP8.pictureId = static_cast<int16_t>(frames);
    const bool missing = (flags & 4) != 0;
    decoder->Decode(image, missing, nullptr, &info, 0);
    if (copy != nullptr) copy->Decode(image, missing, nullptr, &info, 0);
    if (flags & 8) {
      copy.reset(decoder->Copy());
      if (copy != nullptr) copy->RegisterDecodeCompleteCallback(&sink);
    }
  }
  return 0;
}
