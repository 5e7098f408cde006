/*
 * Copies each raw picture into a buffer of the encoder's own and hands it to the registered
 * callback before Encode returns. InitEncode and a registered callback are both needed first, in
 * either order. Release gives up the buffer and makes InitEncode necessary again.
 */
#include "morva/video_modules/video_coding/i420encoder.h"

#include <cstring>

#include "morva/video_modules/video_coding/videoframe.h"

namespace morva {

I420Encoder::I420Encoder()
    : inited_(false), encodedCompleteCallback_(nullptr) {}

I420Encoder::~I420Encoder() { Release(); }

bool I420Encoder::Reallocate(uint32_t size) {
  return ReplaceImageBuffer(encodedImage_.buffer, encodedImage_.size,
                            encodedImage_.length, size);
}

int32_t I420Encoder::InitEncode(const VideoCodec* codecSettings,
                                int32_t /*numberOfCores*/,
                                uint32_t /*maxPayloadSize*/) {
  if (codecSettings == nullptr || codecSettings->width == 0 ||
      codecSettings->height == 0) {
    return kVideoCodecErrParameter;
  }
  const uint64_t size =
      I420FrameLength(codecSettings->width, codecSettings->height);
  // Sized for a whole picture up front, so Encode has to allocate only for a longer input.
  if (!Reallocate(static_cast<uint32_t>(size))) return kVideoCodecMemory;
  inited_ = true;
  return kVideoCodecOk;
}

int32_t I420Encoder::Encode(const RawImage& inputImage,
                            const CodecSpecificInfo* /*codecSpecificInfo*/,
                            VideoFrameType /*frameType*/) {
  if (!inited_ || encodedCompleteCallback_ == nullptr) {
    return kVideoCodecUninitialized;
  }
  // A null buffer is an error only with a length above zero; an empty picture still goes out, as a
  // frame of length 0.
  if (inputImage.buffer == nullptr && inputImage.length > 0) {
    return kVideoCodecErrParameter;
  }
  encodedImage_.frameType = kKeyFrame;
  encodedImage_.timeStamp = inputImage.timeStamp;
  // The size comes from the picture itself and is not compared with the one given to InitEncode.
  encodedImage_.encodedWidth = inputImage.width;
  encodedImage_.encodedHeight = inputImage.height;
  encodedImage_.completeFrame = true;
  if (inputImage.length > encodedImage_.size &&
      !Reallocate(inputImage.length)) {
    return kVideoCodecMemory;
  }
  if (inputImage.length > 0) {
    std::memcpy(encodedImage_.buffer, inputImage.buffer, inputImage.length);
  }
  // Set only after a possible Reallocate, which is handed this field as well.
  encodedImage_.length = inputImage.length;
  encodedCompleteCallback_->Encoded(encodedImage_, nullptr, nullptr);
  return kVideoCodecOk;
}

int32_t I420Encoder::RegisterEncodeCompleteCallback(
    EncodedImageCallback* callback) {
  encodedCompleteCallback_ = callback;
  return kVideoCodecOk;
}

int32_t I420Encoder::Release() {
  Reallocate(0);
  inited_ = false;
  return kVideoCodecOk;
}

}  // namespace morva
