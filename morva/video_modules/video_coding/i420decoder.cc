/*
 * Copies each raw payload into a buffer of the decoder's own and hands it to the registered
 * callback before Decode returns. Decode needs both InitDecode, which fixes the picture size, and
 * a callback, in either order. Release gives up the buffer and makes InitDecode necessary again,
 * but the callback stays registered.
 */
#include "morva/video_modules/video_coding/i420decoder.h"

#include <cstring>

#include "morva/video_modules/video_coding/videoframe.h"

namespace morva {

I420Decoder::I420Decoder()
    : width_(0), height_(0), inited_(false), decodeCompleteCallback_(nullptr) {}

I420Decoder::~I420Decoder() { Release(); }

int32_t I420Decoder::InitDecode(const VideoCodec* codecSettings,
                                int32_t /*numberOfCores*/) {
  if (codecSettings == nullptr || codecSettings->width == 0 ||
      codecSettings->height == 0) {
    return kVideoCodecErrParameter;
  }
  width_ = codecSettings->width;
  height_ = codecSettings->height;
  inited_ = true;
  return kVideoCodecOk;
}

int32_t I420Decoder::Decode(const EncodedImage& inputImage,
                            bool /*missingFrames*/,
                            const RTPFragmentationHeader* /*fragmentation*/,
                            const CodecSpecificInfo* /*codecSpecificInfo*/,
                            int64_t /*renderTimeMs*/) {
  // Checked before the state, so an empty payload is a parameter error even on a decoder that is
  // not set up.
  if (inputImage.buffer == nullptr || inputImage.length == 0) {
    return kVideoCodecErrParameter;
  }
  if (decodeCompleteCallback_ == nullptr || !inited_) {
    return kVideoCodecUninitialized;
  }
  // The payload comes from the network: later stages read a whole picture.
  if (inputImage.length < I420FrameLength(width_, height_)) {
    return kVideoCodecErrParameter;
  }
  // Sized by the payload, not the picture: bytes beyond a whole picture are copied and counted in
  // the length too.
  if (!ReplaceImageBuffer(decodedImage_.buffer, decodedImage_.size,
                          decodedImage_.length, inputImage.length)) {
    return kVideoCodecMemory;
  }
  decodedImage_.width = width_;
  decodedImage_.height = height_;
  decodedImage_.timeStamp = inputImage.timeStamp;
  std::memcpy(decodedImage_.buffer, inputImage.buffer, inputImage.length);
  decodedImage_.length = inputImage.length;
  // The callback sees the decoder's own buffer, which the next Decode or Release replaces, so it
  // must copy what it wants to keep. Its result is not passed on.
  decodeCompleteCallback_->Decoded(decodedImage_);
  return kVideoCodecOk;
}

int32_t I420Decoder::RegisterDecodeCompleteCallback(
    DecodedImageCallback* callback) {
  decodeCompleteCallback_ = callback;
  return kVideoCodecOk;
}

int32_t I420Decoder::Release() {
  ReplaceImageBuffer(decodedImage_.buffer, decodedImage_.size,
                     decodedImage_.length, 0);
  inited_ = false;
  return kVideoCodecOk;
}

}  // namespace morva
