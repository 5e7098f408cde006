/*
 * Passes frames to one decoder and lets the decode callback find each frame's times again when its
 * picture comes out. Decode first checks the key frame rule and that a callback is registered,
 * then maps the time stamp to a slot of frameInfos_ and calls the decoder. A callback must be
 * registered before the first Decode.
 */
#include "morva/video_modules/video_coding/vcmgenericdecoder.h"

#include "morva/system/trace.h"

namespace morva {

VCMGenericDecoder::VCMGenericDecoder(VideoDecoder* decoder, int32_t id,
                                     bool isExternal, bool owned)
    : id_(id),
      callback_(nullptr),
      nextFrameInfoIdx_(0),
      decoder_(decoder),
      isExternal_(isExternal),
      owned_(owned),
      requireKeyFrame_(false),
      keyFrameDecoded_(false) {}

VCMGenericDecoder::~VCMGenericDecoder() {
  if (owned_) delete decoder_;
}

int32_t VCMGenericDecoder::InitDecode(const VideoCodec* settings,
                                      int32_t numberOfCores,
                                      bool requireKeyFrame) {
  requireKeyFrame_ = requireKeyFrame;
  keyFrameDecoded_ = false;
  return decoder_->InitDecode(settings, numberOfCores);
}

int32_t VCMGenericDecoder::Decode(const VCMEncodedFrame& frame, int64_t nowMs) {
  const bool keyFrame =
      frame.FrameType() == kKeyFrame || frame.FrameType() == kGoldenFrame;
  if (requireKeyFrame_ && !keyFrameDecoded_ && !keyFrame) {
    // Nothing to predict from yet.
    return kVcmCodecError;
  }
  if (callback_ == nullptr) return kVideoCodecUninitialized;
  // Slots are used in turn and the callback gets the slot's address. With 10 slots the eleventh
  // frame overwrites the first one's times.
  VCMFrameInformation& info = frameInfos_[nextFrameInfoIdx_];
  info.renderTimeMs = frame.RenderTimeMs();
  info.decodeStartTimeMs = nowMs;
  // Mapped before the decoder is called, since a decoder may deliver the picture from within
  // Decode.
  callback_->Map(frame.TimeStamp(), &info);
  Trace::Add(kTraceDebug, kTraceVideoCoding, id_, "Decoding timestamp %u",
             frame.TimeStamp());
  nextFrameInfoIdx_ = (nextFrameInfoIdx_ + 1) % kFrameInfos;

  EncodedImage image;
  image.encodedWidth = frame.EncodedWidth();
  image.encodedHeight = frame.EncodedHeight();
  image.timeStamp = frame.TimeStamp();
  image.frameType = frame.FrameType();
  image.buffer = const_cast<uint8_t*>(frame.Buffer());  // read only
  image.length = frame.Length();
  image.size = frame.Size();
  image.completeFrame = frame.Complete();
  const int32_t ret =
      decoder_->Decode(image, frame.MissingFrame(), frame.FragmentationHeader(),
                       frame.CodecSpecific(), frame.RenderTimeMs());
  if (ret < kVideoCodecOk) {
    Trace::Add(kTraceError, kTraceVideoCoding, id_, "Decoder error: %d\n", ret);
    callback_->Pop(frame.TimeStamp());
    return ret;
  }
  // Not errors, yet the entry is taken out as for a failure, so it does not stay mapped.
  if (ret == kVideoCodecNoOutput || ret == kVideoCodecRequestSli) {
    callback_->Pop(frame.TimeStamp());
  }
  // Once a key frame decoded, the frames predicted from it may follow;
  // only a new start clears this.
  if (keyFrame) keyFrameDecoded_ = true;
  return ret;
}

// requireKeyFrame_ stays as InitDecode set it, so if it is true the next frame decoded must be a
// key or golden one.
int32_t VCMGenericDecoder::Release() {
  keyFrameDecoded_ = false;
  return decoder_->Release();
}

int32_t VCMGenericDecoder::Reset() {
  keyFrameDecoded_ = false;
  return decoder_->Reset();
}

int32_t VCMGenericDecoder::SetCodecConfigParameters(const uint8_t* buffer,
                                                    int32_t size) {
  return decoder_->SetCodecConfigParameters(buffer, size);
}

int32_t VCMGenericDecoder::RegisterDecodeCompleteCallback(
    VCMDecodedFrameCallback* callback) {
  // Kept here as well because Decode maps and pops entries through it.
  callback_ = callback;
  return decoder_->RegisterDecodeCompleteCallback(callback);
}

}  // namespace morva
