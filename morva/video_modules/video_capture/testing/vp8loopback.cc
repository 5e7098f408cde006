/*
 * Sends frames through VP8 and back by a chain of callbacks: Process encodes, Encoded passes the
 * result to the decoder, and Decoded hands the picture to out_. renderTimes_ carries each render
 * time around the codec, keyed by time stamp. Init comes first, as it sets the bit rate that
 * Process uses again when the frame size changes.
 */
#include "morva/video_modules/video_capture/testing/vp8loopback.h"

#include <cstring>

namespace morva {
namespace capturetest {

Vp8Loopback::Vp8Loopback(VideoRenderCallback* out, uint32_t streamId)
    : out_(out), streamId_(streamId), encoder_(VP8Encoder::Create()),
      decoder_(VP8Decoder::Create()) {}

int32_t Vp8Loopback::Init(uint16_t width, uint16_t height, uint32_t kbps,
                          uint8_t fps) {
  if (!encoder_ || !decoder_)
    return -1;
  width_ = width;
  height_ = height;
  kbps_ = kbps;
  fps_ = fps;
  // Init runs again at a size change, so earlier coder state is dropped before the new setup.
  encoder_->Release();
  decoder_->Release();
  VideoCodec codec;
  codec.codecType = kVideoCodecVP8;
  codec.width = width;
  codec.height = height;
  codec.startBitrate = kbps;
  codec.maxBitrate = kbps;
  codec.maxFramerate = fps;
  codec.codecSpecific.VP8.numberOfTemporalLayers = 1;
  codec.codecSpecific.VP8.resilience = 1;
  int32_t result = encoder_->InitEncode(&codec, 1, 1200);
  if (result != 0)
    return result;
  encoder_->RegisterEncodeCompleteCallback(this);
  result = decoder_->InitDecode(&codec, 1);
  if (result != 0)
    return result;
  return decoder_->RegisterDecodeCompleteCallback(this);
}

int32_t Vp8Loopback::Process(const VideoFrame& frame) {
  if (frame.Width() != width_ || frame.Height() != height_) {
    const int32_t result = Init(static_cast<uint16_t>(frame.Width()),
                                static_cast<uint16_t>(frame.Height()), kbps_,
                                fps_);
    if (result != 0)
      return result;
  }
  RawImage image;
  image.width = frame.Width();
  image.height = frame.Height();
  // At the 90 kHz RTP video clock 3000 ticks are 1/30 s. The step is the same whatever fps_ is and
  // gives successive frames their own keys: 3000, 6000, 9000.
  timeStamp_ += 3000;
  image.timeStamp = timeStamp_;
  image.buffer = frame.Buffer();
  image.length = frame.Length();
  image.size = frame.Size();
  // Stored before Encode, because the callbacks look the time up by this key.
  renderTimes_[timeStamp_] = frame.RenderTimeMs();
  // A lookup leaves its entry in place, so the map is bounded here: a 65th entry drops the lowest
  // time stamp.
  while (renderTimes_.size() > 64)
    renderTimes_.erase(renderTimes_.begin());
  return encoder_->Encode(image, nullptr, kDeltaFrame);
}

int32_t Vp8Loopback::Encoded(EncodedImage& encodedImage,
                             const CodecSpecificInfo*,
                             const RTPFragmentationHeader*) {
  encodedBytes_ += encodedImage.length;
  auto it = renderTimes_.find(encodedImage.timeStamp);
  // A time stamp that is not in the map gets render time 0.
  const int64_t renderTime = it == renderTimes_.end() ? 0 : it->second;
  return decoder_->Decode(encodedImage, false, nullptr, nullptr, renderTime);
}

int32_t Vp8Loopback::Decoded(RawImage& decodedImage) {
  if (picture_.VerifyAndAllocate(decodedImage.length) != 0)
    return -1;
  // RenderFrame takes a VideoFrame, so the decoder's bytes are copied into picture_, which is
  // reused from picture to picture.
  std::memcpy(picture_.Buffer(), decodedImage.buffer, decodedImage.length);
  picture_.SetLength(decodedImage.length);
  picture_.SetWidth(decodedImage.width);
  picture_.SetHeight(decodedImage.height);
  picture_.SetTimeStamp(decodedImage.timeStamp);
  auto it = renderTimes_.find(decodedImage.timeStamp);
  picture_.SetRenderTime(it == renderTimes_.end() ? 0 : it->second);
  return out_->RenderFrame(streamId_, picture_);
}

}  // namespace capturetest
}  // namespace morva
