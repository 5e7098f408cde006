/*
 * Forwards calls to one encoder, turning RTP frame types into the codec's own and keeping the
 * rates last set. The codec type reaches the encode callback whichever comes first, InitEncode or
 * RegisterEncodeCallback, as each passes on what is known by then.
 */
#include "morva/video_modules/video_coding/vcmgenericencoder.h"

#include "morva/video_modules/video_coding/vcmencodedframe.h"

namespace morva {

VCMGenericEncoder::VCMGenericEncoder(VideoEncoder& encoder, bool internalSource)
    : encoder_(encoder),
      codecType_(kVideoCodecUnknown),
      callback_(nullptr),
      bitRate_(0),
      frameRate_(0),
      internalSource_(internalSource) {}

VCMGenericEncoder::~VCMGenericEncoder() = default;

int32_t VCMGenericEncoder::Release() {
  bitRate_ = 0;
  frameRate_ = 0;
  // The callback has to be registered again after a release; until then InitEncode has no one to
  // tell the codec type.
  callback_ = nullptr;
  return encoder_.Release();
}

int32_t VCMGenericEncoder::InitEncode(const VideoCodec* settings,
                                      int32_t numberOfCores,
                                      uint32_t maxPayloadSize) {
  bitRate_ = settings->startBitrate;
  frameRate_ = settings->maxFramerate;
  codecType_ = settings->codecType;
  if (callback_ != nullptr) callback_->SetCodecType(codecType_);
  return encoder_.InitEncode(settings, numberOfCores, maxPayloadSize);
}

int32_t VCMGenericEncoder::Encode(const VideoFrame& inputFrame,
                                  const CodecSpecificInfo* codecSpecificInfo,
                                  FrameType frameType) {
  RawImage rawImage;
  rawImage.width = inputFrame.Width();
  rawImage.height = inputFrame.Height();
  rawImage.timeStamp = inputFrame.TimeStamp();
  // The image points at the input frame's bytes; no copy is made here.
  rawImage.buffer = inputFrame.Buffer();
  rawImage.length = inputFrame.Length();
  rawImage.size = inputFrame.Size();
  return encoder_.Encode(rawImage, codecSpecificInfo,
                         VCMEncodedFrame::ConvertToVideoFrameType(frameType));
}

int32_t VCMGenericEncoder::RequestFrame(FrameType frameType) {
  // An image without a picture: only the frame type matters to an encoder that has its own source.
  RawImage image;
  return encoder_.Encode(image, nullptr,
                         VCMEncodedFrame::ConvertToVideoFrameType(frameType));
}

int32_t VCMGenericEncoder::SetChannelParameters(int32_t packetLoss, int rttMs) {
  return encoder_.SetChannelParameters(static_cast<uint32_t>(packetLoss),
                                       rttMs);
}

int32_t VCMGenericEncoder::SetRates(uint32_t newBitRate, uint32_t frameRate) {
  const int32_t ret = encoder_.SetRates(newBitRate, frameRate);
  // A refused change leaves the stored rates as they were, so BitRate and FrameRate keep their
  // earlier values. Other results all become kVideoCodecOk.
  if (ret < 0) return ret;
  bitRate_ = newBitRate;
  frameRate_ = frameRate;
  return kVideoCodecOk;
}

int32_t VCMGenericEncoder::SetPeriodicKeyFrames(bool enable) {
  return encoder_.SetPeriodicKeyFrames(enable);
}

int32_t VCMGenericEncoder::CodecConfigParameters(uint8_t* buffer,
                                                 int32_t size) {
  return encoder_.CodecConfigParameters(buffer, size);
}

int32_t VCMGenericEncoder::RegisterEncodeCallback(
    VCMEncodedFrameCallback* callback) {
  callback_ = callback;
  // A null callback is passed on to the encoder too, but has nothing to set up.
  if (callback_ != nullptr) {
    callback_->SetCodecType(codecType_);
    callback_->SetInternalSource(internalSource_);
  }
  return encoder_.RegisterEncodeCompleteCallback(callback);
}

}  // namespace morva
