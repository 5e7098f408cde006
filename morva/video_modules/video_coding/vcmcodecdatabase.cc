/*
 * Keeps the registered send and receive codecs and builds the one encoder and one decoder in use
 * from them. Registering mostly just stores settings: SetEncoder and SetDecoder later create the
 * coder, preferring an external one registered for the payload type over a built-in one, then
 * initialise it and attach the callback. On the send side RegisterSendCodec comes before
 * SetEncoder, which uses the core count and payload size it stored. On the receive side SetDecoder
 * looks the payload type up in decoderMap_, so an external decoder needs a receive codec
 * registered for its type too.
 */
#include "morva/video_modules/video_coding/vcmcodecdatabase.h"

#include <cstring>
#include <new>

#include "morva/rtp_rtcp/rtpsendertypes.h"
#include "morva/system/trace.h"
#include "morva/video_modules/video_coding/i420decoder.h"
#include "morva/video_modules/video_coding/i420encoder.h"
#include "morva/video_modules/video_coding/vp8decoder.h"
#include "morva/video_modules/video_coding/vp8encoder.h"

namespace morva {

namespace {

constexpr uint32_t kCodecDbMaxCores = 32;
constexpr uint32_t kCodecDbMaxStartBitrate = 1000000;

// A record with every field 0.
VideoCodec CodecDbZeroed() {
  VideoCodec codec;
  codec.codecSpecific.VP8 = VideoCodecVP8();
  codec.codecSpecific.VP8.numberOfTemporalLayers = 0;
  for (SimulcastStream& stream : codec.simulcastStream) {
    stream = SimulcastStream();
    stream.numberOfTemporalLayers = 0;
  }
  return codec;
}

}  // namespace

VCMCodecDatabase::VCMCodecDatabase(int32_t id)
    : id_(id),
      numberOfCores_(0),
      maxPayloadSize_(kDefaultPayloadSize),
      periodicKeyFrames_(false),
      currentEncIsExternal_(false),
      sendCodec_(CodecDbZeroed()),
      receiveCodec_(CodecDbZeroed()),
      externalPayloadType_(0),
      externalEncoder_(nullptr),
      internalSource_(false),
      decoder_(nullptr),
      currentDecIsExternal_(false) {}

VCMCodecDatabase::~VCMCodecDatabase() {
  ResetSender();
  ResetReceiver();
}

int32_t VCMCodecDatabase::Codec(uint8_t listId, VideoCodec* settings) {
  if (settings == nullptr || listId > 1) return kVcmParameterError;
  *settings = CodecDbZeroed();
  settings->width = 352;
  settings->height = 288;
  settings->minBitrate = 30;
  settings->maxFramerate = 30;
  settings->numberOfSimulcastStreams = 0;
  if (listId == 0) {
    CopyPayloadName(settings->plName, "VP8");
    settings->codecType = kVideoCodecVP8;
    settings->plType = 120;
    settings->startBitrate = 100;
    // 0 leaves the maximum to RegisterSendCodec, which for this size and rate derives 352 * 288 *
    // 30 / 1000 = 3041.
    settings->maxBitrate = 0;
    settings->codecSpecific.VP8.resilience = 1;
    settings->codecSpecific.VP8.numberOfTemporalLayers = 1;
  } else {
    CopyPayloadName(settings->plName, "I420");
    settings->codecType = kVideoCodecI420;
    settings->plType = 124;
    // Raw pictures: 352 x 288 x 1.5 bytes x 8 bits x 30 per second.
    settings->startBitrate = 36495;
    settings->maxBitrate = 36495;
  }
  return kVcmOk;
}

// Searches the two list entries by type. A type that is not in the list gives a parameter error
// and leaves the settings untouched.
int32_t VCMCodecDatabase::Codec(VideoCodecType codecType,
                                VideoCodec* settings) {
  for (uint8_t i = 0; i < 2; ++i) {
    VideoCodec codec;
    if (Codec(i, &codec) == kVcmOk && codec.codecType == codecType) {
      if (settings == nullptr) return kVcmParameterError;
      *settings = codec;
      return kVcmOk;
    }
  }
  return kVcmParameterError;
}

// The wrapper goes first because it refers to the codec object that ownEncoder_ holds. With an
// external encoder ownEncoder_ is empty, so just the wrapper is deleted and the external object
// stays with its owner.
void VCMCodecDatabase::DeleteEncoder() {
  if (encoder_ != nullptr) {
    encoder_->Release();
    encoder_.reset();
  }
  ownEncoder_.reset();
  currentEncIsExternal_ = false;
}

// The external encoder registration and sendCodec_ survive this; the encoder in use and the key
// frame setting do not.
int32_t VCMCodecDatabase::ResetSender() {
  DeleteEncoder();
  periodicKeyFrames_ = false;
  return kVcmOk;
}

// Stores the settings without touching a running encoder; SetEncoder has to be called for a new
// one. All checks come before the first assignment, so a refused codec leaves the earlier settings
// in place.
int32_t VCMCodecDatabase::RegisterSendCodec(const VideoCodec* sendCodec,
                                            uint32_t numberOfCores,
                                            uint32_t maxPayloadSize) {
  if (sendCodec == nullptr) return kVcmUninitialized;
  if (numberOfCores > kCodecDbMaxCores || sendCodec->plType == 0 ||
      sendCodec->startBitrate > kCodecDbMaxStartBitrate ||
      sendCodec->codecType == kVideoCodecUnknown) {
    return kVcmParameterError;
  }
  numberOfCores_ = numberOfCores;
  maxPayloadSize_ = maxPayloadSize == 0 ? kDefaultPayloadSize : maxPayloadSize;
  sendCodec_ = *sendCodec;
  if (sendCodec_.maxBitrate == 0) {
    // As many kbit/s as pixels per millisecond, taken in 64 bits: a large
    // picture at a high frame rate overflows 32 bits and would give a
    // plainly wrong maximum.
    const uint64_t rate = uint64_t{sendCodec_.width} * sendCodec_.height *
                          sendCodec_.maxFramerate / 1000;
    sendCodec_.maxBitrate = static_cast<uint32_t>(rate);
    // A derived maximum is never below the start rate: 176 x 144 at 15 fps gives 380, so a start
    // rate of 500 raises it to 500. A maximum given by the caller is not adjusted.
    if (sendCodec_.startBitrate > sendCodec_.maxBitrate) {
      sendCodec_.maxBitrate = sendCodec_.startBitrate;
    }
  }
  return kVcmOk;
}

int32_t VCMCodecDatabase::SendCodec(VideoCodec* currentSendCodec) const {
  Trace::Add(kTraceApiCall, kTraceVideoCoding, id_ << 16, "SendCodec");
  // Settings count as the send codec once an encoder exists; after RegisterSendCodec alone the
  // answer is still uninitialized.
  if (encoder_ == nullptr || currentSendCodec == nullptr) {
    return kVcmUninitialized;
  }
  *currentSendCodec = sendCodec_;
  return kVcmOk;
}

VideoCodecType VCMCodecDatabase::SendCodec() const {
  Trace::Add(kTraceApiCall, kTraceVideoCoding, id_ << 16, "SendCodec type");
  if (encoder_ == nullptr) return kVideoCodecUnknown;
  return sendCodec_.codecType;
}

// There is one slot, so a second registration replaces the first. Nothing is created here: the
// encoder is used from the next SetEncoder whose settings carry this payload type, and it must
// outlive that use.
int32_t VCMCodecDatabase::RegisterExternalEncoder(VideoEncoder* externalEncoder,
                                                  uint8_t payloadType,
                                                  bool internalSource) {
  externalEncoder_ = externalEncoder;
  externalPayloadType_ = payloadType;
  internalSource_ = internalSource;
  return kVcmOk;
}

int32_t VCMCodecDatabase::DeRegisterExternalEncoder(uint8_t payloadType,
                                                    bool& wasSendCodec) {
  wasSendCodec = false;
  if (externalEncoder_ == nullptr || externalPayloadType_ != payloadType) {
    return kVcmParameterError;
  }
  // The payload type alone is not enough, as a built-in encoder may be running under the same
  // number. When the external one is in use, its wrapper must go before the caller can destroy it,
  // and wasSendCodec reports that sending has lost its encoder.
  if (currentEncIsExternal_ && sendCodec_.plType == payloadType) {
    DeleteEncoder();
    sendCodec_ = CodecDbZeroed();
    wasSendCodec = true;
  }
  externalPayloadType_ = 0;
  externalEncoder_ = nullptr;
  internalSource_ = false;
  return kVcmOk;
}

// Returns an encoder that the database still owns; it is valid until the next SetEncoder, reset or
// deregistration deletes it. The old encoder is deleted first, so after a failure there is none
// and SendCodec reports that.
VCMGenericEncoder* VCMCodecDatabase::SetEncoder(
    const VideoCodec* settings, VCMEncodedFrameCallback* encodedFrameCallback) {
  DeleteEncoder();
  // An external encoder is chosen by payload type, whatever codec type the settings name.
  if (externalEncoder_ != nullptr && settings->plType == externalPayloadType_) {
    encoder_ =
        std::make_unique<VCMGenericEncoder>(*externalEncoder_, internalSource_);
    currentEncIsExternal_ = true;
  } else {
    switch (settings->codecType) {
      case kVideoCodecVP8:
        ownEncoder_.reset(VP8Encoder::Create());
        break;
      case kVideoCodecI420:
        ownEncoder_.reset(new (std::nothrow) I420Encoder);
        break;
      default:
        break;
    }
    if (ownEncoder_ != nullptr) {
      encoder_ = std::make_unique<VCMGenericEncoder>(*ownEncoder_);
    }
  }
  encodedFrameCallback->SetPayloadType(settings->plType);
  if (encoder_ == nullptr) {
    Trace::Add(kTraceError, kTraceVideoCoding, id_ << 16,
               "Failed to create encoder: %s.", settings->plName);
    return nullptr;
  }
  if (encoder_->InitEncode(settings, static_cast<int32_t>(numberOfCores_),
                           maxPayloadSize_) < 0) {
    Trace::Add(kTraceError, kTraceVideoCoding, id_ << 16,
               "Failed to initialize encoder: %s.", settings->plName);
    DeleteEncoder();
    return nullptr;
  }
  if (encoder_->RegisterEncodeCallback(encodedFrameCallback) < 0) {
    DeleteEncoder();
    return nullptr;
  }
  // A new encoder does not know the setting made through SetPeriodicKeyFrames, so it is passed on
  // each time.
  encoder_->SetPeriodicKeyFrames(periodicKeyFrames_);
  return encoder_.get();
}

// The value is kept even without an encoder, for SetEncoder to apply later.
int32_t VCMCodecDatabase::SetPeriodicKeyFrames(bool enable) {
  periodicKeyFrames_ = enable;
  if (encoder_ != nullptr) return encoder_->SetPeriodicKeyFrames(enable);
  return kVcmOk;
}

int32_t VCMCodecDatabase::ResetReceiver() {
  ReleaseCurrentDecoder();
  decoderMap_.clear();
  decExternalMap_.clear();
  return kVcmOk;
}

// Zeroing receiveCodec_ sets its payload type to 0, so that no later comparison takes the released
// decoder's type for the current one.
void VCMCodecDatabase::ReleaseCurrentDecoder() {
  ReleaseDecoder(decoder_);
  decoder_ = nullptr;
  currentDecIsExternal_ = false;
  receiveCodec_ = CodecDbZeroed();
}

// The codec must not be null, as it is read at once. A decoder already running for this payload
// type keeps its old settings, because SetDecoder returns it unchanged while the type stays the
// same.
int32_t VCMCodecDatabase::RegisterReceiveCodec(const VideoCodec* receiveCodec,
                                               uint32_t numberOfCores,
                                               bool requireKeyFrame) {
  Trace::Add(kTraceStateInfo, kTraceVideoCoding, id_ << 16,
             "Codec: %s, Payload type %d, Height %d, Width %d, Bitrate %d, "
             "Framerate %d.",
             receiveCodec->plName, receiveCodec->plType, receiveCodec->height,
             receiveCodec->width, receiveCodec->startBitrate,
             receiveCodec->maxFramerate);
  // A new registration replaces the old one.
  decoderMap_.erase(receiveCodec->plType);
  // The erase has already happened here, so an unknown codec type removes the earlier registration
  // as well as giving an error.
  if (receiveCodec->codecType == kVideoCodecUnknown) return kVcmParameterError;
  DecoderMapItem item;
  item.settings = *receiveCodec;
  item.numberOfCores = numberOfCores;
  item.requireKeyFrame = requireKeyFrame;
  decoderMap_[receiveCodec->plType] = item;
  return kVcmOk;
}

int32_t VCMCodecDatabase::DeRegisterReceiveCodec(uint8_t payloadType) {
  auto it = decoderMap_.find(payloadType);
  if (it == decoderMap_.end()) return kVcmParameterError;
  decoderMap_.erase(it);
  // The decoder object itself stays until the next switch or reset. With its payload type now 0 it
  // matches no other type, so the next SetDecoder with a nonzero type releases it and looks that
  // type up afresh.
  if (decoder_ != nullptr && receiveCodec_.plType == payloadType) {
    receiveCodec_ = CodecDbZeroed();
    currentDecIsExternal_ = false;
  }
  return kVcmOk;
}

int32_t VCMCodecDatabase::RegisterExternalDecoder(VideoDecoder* externalDecoder,
                                                  uint8_t payloadType,
                                                  bool internalRenderTiming) {
  auto it = decExternalMap_.find(payloadType);
  // Released while the old external decoder is still registered, since the wrapper refers to it.
  // The receive codec stays in decoderMap_, so the next SetDecoder for this type builds a wrapper
  // around the new one.
  if (it != decExternalMap_.end() && decoder_ != nullptr &&
      currentDecIsExternal_ && receiveCodec_.plType == payloadType) {
    // The decoder being replaced is in use.
    ReleaseCurrentDecoder();
  }
  ExtDecoderMapItem item;
  item.payloadType = payloadType;
  item.decoder = externalDecoder;
  item.internalRenderTiming = internalRenderTiming;
  decExternalMap_[payloadType] = item;
  return kVcmOk;
}

int32_t VCMCodecDatabase::DeRegisterExternalDecoder(uint8_t payloadType) {
  auto it = decExternalMap_.find(payloadType);
  if (it == decExternalMap_.end()) return kVcmParameterError;
  if (decoder_ != nullptr && receiveCodec_.plType == payloadType) {
    ReleaseCurrentDecoder();
  }
  decExternalMap_.erase(it);
  // The receive codec goes too, so the type has to be registered again before SetDecoder accepts
  // it, even for a built-in decoder.
  decoderMap_.erase(payloadType);
  return kVcmOk;
}

int32_t VCMCodecDatabase::ReceiveCodec(VideoCodec* currentReceiveCodec) const {
  if (decoder_ == nullptr || currentReceiveCodec == nullptr) {
    return kVcmNoFrameDecoded;
  }
  *currentReceiveCodec = receiveCodec_;
  return kVcmOk;
}

VideoCodecType VCMCodecDatabase::ReceiveCodec() const {
  if (decoder_ == nullptr) return kVideoCodecUnknown;
  return receiveCodec_.codecType;
}

VCMGenericDecoder* VCMCodecDatabase::CreateDecoder(VideoCodecType type) const {
  VideoDecoder* decoder = nullptr;
  switch (type) {
    case kVideoCodecVP8:
      decoder = VP8Decoder::Create();
      break;
    case kVideoCodecI420:
      decoder = new (std::nothrow) I420Decoder;
      break;
    default:
      break;
  }
  if (decoder == nullptr) return nullptr;
  // The flags say that the decoder is not external and that the wrapper owns it; SetDecoder passes
  // the opposite pair for an external one.
  return new (std::nothrow) VCMGenericDecoder(decoder, id_ << 16, false, true);
}

// Gives the decoder for a payload type, switching only when the type changes. Type 0 stands for
// whatever is current, which may be null.
VCMGenericDecoder* VCMCodecDatabase::SetDecoder(
    uint8_t payloadType, VCMDecodedFrameCallback& decodedFrameCallback) {
  if (payloadType == 0 ||
      (decoder_ != nullptr && payloadType == receiveCodec_.plType)) {
    return decoder_;
  }
  // The old decoder is dropped before the lookup, so an unknown type or a failed start leaves no
  // current decoder.
  ReleaseCurrentDecoder();
  auto codec = decoderMap_.find(payloadType);
  if (codec == decoderMap_.end()) {
    Trace::Add(kTraceError, kTraceVideoCoding, id_ << 16,
               "Unknown payload type: %u", static_cast<unsigned>(payloadType));
    return nullptr;
  }
  auto external = decExternalMap_.find(payloadType);
  VCMGenericDecoder* decoder = nullptr;
  if (external != decExternalMap_.end()) {
    decoder = new (std::nothrow)
        VCMGenericDecoder(external->second.decoder, id_ << 16, true, false);
  } else {
    decoder = CreateDecoder(codec->second.settings.codecType);
  }
  if (decoder == nullptr) return nullptr;
  if (decoder->InitDecode(&codec->second.settings,
                          static_cast<int32_t>(codec->second.numberOfCores),
                          codec->second.requireKeyFrame) < 0) {
    ReleaseDecoder(decoder);
    return nullptr;
  }
  if (decoder->RegisterDecodeCompleteCallback(&decodedFrameCallback) < 0) {
    ReleaseDecoder(decoder);
    return nullptr;
  }
  // Made current only after both steps above succeeded; until then the new decoder is held by the
  // local pointer and each failure path has to release it.
  decoder_ = decoder;
  currentDecIsExternal_ = decoder->External();
  receiveCodec_ = codec->second.settings;
  return decoder_;
}

// True unless the running decoder is external and was registered with internalRenderTiming false.
bool VCMCodecDatabase::RenderTiming() const {
  if (decoder_ == nullptr || !currentDecIsExternal_) return true;
  auto it = decExternalMap_.find(receiveCodec_.plType);
  return it == decExternalMap_.end() || it->second.internalRenderTiming;
}

// The current decoder stays as it is. The caller gets the copy and must free it, for which
// ReleaseDecoder serves; no callback is attached to it here.
VCMGenericDecoder* VCMCodecDatabase::CreateDecoderCopy() const {
  if (decoder_ == nullptr) return nullptr;
  VideoDecoder* copy = decoder_->Decoder()->Copy();
  if (copy == nullptr) return nullptr;
  // A copy is ours whoever owns the original.
  VCMGenericDecoder* decoder = new (std::nothrow)
      VCMGenericDecoder(copy, id_ << 16, decoder_->External(), true);
  // No wrapper took the copy over, so it is deleted directly.
  if (decoder == nullptr) delete copy;
  return decoder;
}

// Replaces the current decoder with a copy of the given one. The copy is complete before anything
// is released, so a failure keeps the current decoder, and the argument may even be that decoder.
// receiveCodec_ is left alone, so the copy runs under the payload type already current.
VCMGenericDecoder* VCMCodecDatabase::CopyDecoder(
    const VCMGenericDecoder& decoder) {
  VideoDecoder* copy = decoder.Decoder()->Copy();
  if (copy == nullptr) return nullptr;
  VCMGenericDecoder* replacement = new (std::nothrow)
      VCMGenericDecoder(copy, id_ << 16, decoder.External(), true);
  if (replacement == nullptr) {
    delete copy;
    return nullptr;
  }
  // Read before ReleaseDecoder deletes the old wrapper. The current decoder's callback has
  // priority, so pictures keep going to the same receiver; the source's callback serves if there
  // is none.
  VCMDecodedFrameCallback* callback =
      decoder_ != nullptr ? decoder_->DecodeCompleteCallback() : nullptr;
  if (callback == nullptr) callback = decoder.DecodeCompleteCallback();
  ReleaseDecoder(decoder_);
  decoder_ = replacement;
  currentDecIsExternal_ = replacement->External();
  if (callback != nullptr) decoder_->RegisterDecodeCompleteCallback(callback);
  return decoder_;
}

// Accepts null, so callers can pass decoder_ without a check. Release comes before the delete,
// while the wrapper can still reach its decoder.
void VCMCodecDatabase::ReleaseDecoder(VCMGenericDecoder* decoder) const {
  if (decoder == nullptr) return;
  decoder->Release();
  delete decoder;
}

}  // namespace morva
