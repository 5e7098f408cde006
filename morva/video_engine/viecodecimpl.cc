/*
 * Carries out codec requests for one engine instance, each addressed by channel number. A call is
 * traced, a scoped accessor on the shared channel manager is opened, and the channel or its
 * encoder found there does the work. Encoding settings, key frames and encoder observers go to the
 * encoder, while receive settings, decoder observers and packet loss handling go to the channel.
 * Setting a send codec is the involved path: the encoder is paused, reconfigured together with the
 * channels that use it, then restarted. A failed lookup gives -1 and leaves an error code in the
 * shared data, where the caller can read it as the last error.
 */
#include "morva/video_engine/viecodecimpl.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <list>

#include "morva/system/trace.h"
#include "morva/video_engine/viecapturer.h"
#include "morva/video_engine/viechannel.h"
#include "morva/video_engine/viechannelmanager.h"
#include "morva/video_engine/viedefines.h"
#include "morva/video_engine/vieencoder.h"
#include "morva/video_engine/vieinputmanager.h"
#include "morva/video_engine/viesharedata.h"
#include "morva/video_modules/video_coding/videocodingmodule.h"

namespace morva {

namespace {
// Both size limits are inclusive: a width of 4048 passes CodecValid() and 4049 fails.
constexpr uint16_t kViECodecMaxWidth = 4048;
constexpr uint16_t kViECodecMaxHeight = 3040;
// One floor serves both the start and the minimum bitrate; 30 passes and 29 is refused.
constexpr uint32_t kViECodecMinBitrate = 30;
// These two payload types exist only for the list entries that GetCodec() builds itself; the
// coding module supplies its own for the rest.
constexpr uint8_t kViECodecRedPayloadType = 96;
constexpr uint8_t kViECodecUlpfecPayloadType = 97;
}  // namespace

// The pointer is stored and used at once for the trace, so it must not be null. It also has to
// outlive this object, because the destructor reads it again.
ViECodecImpl::ViECodecImpl(ViESharedData* sharedData)
    : sharedData_(sharedData) {
  Trace::Add(kTraceMemory, kTraceVideo, sharedData_->instance_id(),
             "ViECodecImpl::ViECodecImpl() Ctor");
}

ViECodecImpl::~ViECodecImpl() {
  Trace::Add(kTraceMemory, kTraceVideo, sharedData_->instance_id(),
             "ViECodecImpl::~ViECodecImpl() Dtor");
}

// The count lives in this object, but the shared data does the counting down and the error
// reporting, using the texts and the code passed here. One Release() is due for each interface
// obtained, and a surplus call returns -1.
int ViECodecImpl::Release() {
  return sharedData_->ReleaseInterface(
      refCount_, "ViECodecImpl::Release()",
      "ViECodec released too many times", "ViECodec", 12004);
}

// The 2 must stay in step with the two extra indices that GetCodec() answers. With VP8 and I420 in
// the coding module the result is 4.
int ViECodecImpl::NumberOfCodecs() const {
  Trace::Add(kTraceApiCall, kTraceVideo, ViETraceId(sharedData_->instance_id()),
             "%s", "morva::ViECodecImpl::NumberOfCodecs");
  // RED and ULPFEC follow the coding module's codecs.
  return VideoCodingModule::NumberOfCodecs() + 2;
}

// Valid list numbers run from 0 to NumberOfCodecs() - 1. With two codecs in the coding module, 0
// and 1 are looked up there, 2 is RED and 3 is ULPFEC. Number 4 goes to the module as well, is
// refused there and gives -1 with kViECodecInvalidArgument.
int ViECodecImpl::GetCodec(const unsigned char listNumber,
                           VideoCodec& videoCodec) const {
  const char* fn = "morva::ViECodecImpl::GetCodec";
  // The codec type logged here is what the caller's record held on entry, not the one about to be
  // looked up.
  Trace::Add(kTraceApiCall, kTraceVideo, ViETraceId(sharedData_->instance_id()),
             "%s(list_number: %d, codec_type: %d)", fn, listNumber,
             videoCodec.codecType);
  const int n = VideoCodingModule::NumberOfCodecs();
  if (listNumber == n || listNumber == n + 1) {
    // Resetting the whole record first keeps sizes and bitrates from the caller's earlier use out
    // of the result, since only type, name and payload type are filled in below.
    videoCodec = VideoCodec();
    const bool red = listNumber == n;
    videoCodec.codecType = red ? kVideoCodecRED : kVideoCodecULPFEC;
    std::snprintf(videoCodec.plName, sizeof(videoCodec.plName), "%s",
                  red ? "red" : "ulpfec");
    videoCodec.plType =
        red ? kViECodecRedPayloadType : kViECodecUlpfecPayloadType;
    return 0;
  }
  if (VideoCodingModule::Codec(listNumber, &videoCodec) != 0) {
    Trace::Add(kTraceError, kTraceVideo, ViETraceId(sharedData_->instance_id()),
               "%s: Could not get codec for list_number: %u", fn, listNumber);
    sharedData_->SetLastError(kViECodecInvalidArgument);
    return -1;
  }
  return 0;
}

// Checks run in the order name, size, start bitrate, minimum bitrate, and the first failure is the
// only one traced. Being static, the check has no instance, so it traces with id -1 and leaves
// setting the last error to its callers. The maximum bitrate is not examined, because 0 is a legal
// request there: SetSendCodec() then derives one.
bool ViECodecImpl::CodecValid(const VideoCodec& videoCodec) {
  if (videoCodec.codecType == kVideoCodecRED) {
    // Only three characters are compared and case is ignored, so "red" and "RED" both pass. RED
    // returns here, before the size and bitrate checks, so an entry of 0 x 0 is accepted.
    if (strncasecmp(videoCodec.plName, "red", 3) == 0)
      return true;
    Trace::Add(kTraceError, kTraceVideo, -1,
               "Codec type doesn't match pl_name");
    return false;
  }
  if (videoCodec.codecType == kVideoCodecULPFEC) {
    // As for RED, case is ignored and the size and bitrate checks are skipped; "Ulpfec" at 0 x 0
    // passes.
    if (strncasecmp(videoCodec.plName, "ULPFEC", 6) == 0)
      return true;
    Trace::Add(kTraceError, kTraceVideo, -1,
               "Codec type doesn't match pl_name");
    return false;
  }
  // The fourth character compared is the terminating null, so the name must be exactly "VP8";
  // "vp8" and longer names fail.
  const bool vp8 = videoCodec.codecType == kVideoCodecVP8 &&
                   std::strncmp(videoCodec.plName, "VP8", 4) == 0;
  // Here four characters cover just the letters and not the terminator, so a longer name such as
  // "I420x" is accepted too.
  const bool i420 = videoCodec.codecType == kVideoCodecI420 &&
                    std::strncmp(videoCodec.plName, "I420", 4) == 0;
  // Codec types other than the four named in this function also end here, whatever their name is.
  if (!vp8 && !i420) {
    Trace::Add(kTraceError, kTraceVideo, -1,
               "Codec type doesn't match pl_name");
    return false;
  }
  if (videoCodec.width > kViECodecMaxWidth ||
      videoCodec.height > kViECodecMaxHeight) {
    Trace::Add(kTraceError, kTraceVideo, -1, "Invalid codec size: %u x %u",
               videoCodec.width, videoCodec.height);
    return false;
  }
  if (videoCodec.startBitrate < kViECodecMinBitrate) {
    Trace::Add(kTraceError, kTraceVideo, -1, "Invalid start_bitrate: %u",
               videoCodec.startBitrate);
    return false;
  }
  if (videoCodec.minBitrate < kViECodecMinBitrate) {
    Trace::Add(kTraceError, kTraceVideo, -1, "Invalid min_bitrate: %u",
               videoCodec.minBitrate);
    return false;
  }
  return true;
}

// Turns a failed channel lookup into a trace line and a last error, so that callers only have to
// test for null and return. The caller owns the scoped accessor and keeps it alive for as long as
// it uses the returned pointer.
ViEChannel* ViECodecImpl::ChannelOrError(const ViEChannelManagerScoped& scoped,
                                         int videoChannel,
                                         const char* function) const {
  ViEChannel* channel = scoped.Channel(videoChannel);
  if (!channel) {
    Trace::Add(kTraceError, kTraceVideo,
               ViETraceId(sharedData_->instance_id(), videoChannel),
               "%s: No channel %d", function, videoChannel);
    sharedData_->SetLastError(kViECodecInvalidChannelId);
  }
  return channel;
}

// The encoder counterpart of ChannelOrError(). The caller's missingText goes in front of the
// channel number, so "No channel" and 9 are traced as "No channel 9". Unlike SetSendCodec(), it
// does not compare the encoder's ChannelId() with the channel asked for.
ViEEncoder* ViECodecImpl::EncoderOrError(const ViEChannelManagerScoped& scoped,
                                         int videoChannel, const char* function,
                                         const char* missingText) const {
  ViEEncoder* encoder = scoped.Encoder(videoChannel);
  if (!encoder) {
    Trace::Add(kTraceError, kTraceVideo,
               ViETraceId(sharedData_->instance_id(), videoChannel),
               "%s: %s %d", function, missingText, videoChannel);
    // A missing encoder is reported with the same code as a missing channel; only the trace text
    // tells them apart.
    sharedData_->SetLastError(kViECodecInvalidChannelId);
  }
  return encoder;
}

// Validates the settings, fills in a missing maximum bitrate on a private copy, then applies that
// copy to the encoder or the capturer and to each channel using the encoder. Once the encoder is
// paused, every way out has to restart it, so a new early return after that point needs its own
// Restart().
int ViECodecImpl::SetSendCodec(const int videoChannel,
                               const VideoCodec& videoCodec) {
  const char* fn = "morva::ViECodecImpl::SetSendCodec";
  const int instance = sharedData_->instance_id();
  Trace::Add(kTraceApiCall, kTraceVideo, ViETraceId(instance, videoChannel),
             "%s(video_channel: %d, codec_type: %d)", fn, videoChannel,
             videoCodec.codecType);
  // These are the caller's own values, logged before validation and before the maximum is derived,
  // so a maxBr of 0 means that one will be computed below.
  Trace::Add(kTraceDebugInfo, kTraceVideo, ViETraceId(instance, videoChannel),
             "%s: codec: %d, pl_type: %d, width: %d, height: %d, bitrate: %d"
             "maxBr: %d, min_br: %d, frame_rate: %d, qpMax: %u,"
             "numberOfSimulcastStreams: %u )",
             fn, videoCodec.codecType, videoCodec.plType, videoCodec.width,
             videoCodec.height, videoCodec.startBitrate, videoCodec.maxBitrate,
             videoCodec.minBitrate, videoCodec.maxFramerate, videoCodec.qpMax,
             videoCodec.numberOfSimulcastStreams);
  if (videoCodec.codecType == kVideoCodecVP8) {
    const VideoCodecVP8& vp8 = videoCodec.codecSpecific.VP8;
    Trace::Add(kTraceDebugInfo, kTraceVideo, ViETraceId(instance, videoChannel),
               "pictureLossIndicationOn: %d, feedbackModeOn: %d, complexity: "
               "%d, resilience: %d, numberOfTemporalLayers: %u",
               vp8.pictureLossIndicationOn, vp8.feedbackModeOn, vp8.complexity,
               vp8.resilience, vp8.numberOfTemporalLayers);
  }
  // This comes before the channel lookup, so bad settings for an unknown channel are reported as
  // kViECodecInvalidCodec.
  if (!CodecValid(videoCodec)) {
    sharedData_->SetLastError(kViECodecInvalidCodec);
    return -1;
  }
  ViEScopedChannelAccess scoped(*sharedData_->channel_manager());
  // Testing the channel first separates an unknown number, kViECodecInvalidChannelId, from a known
  // channel that cannot send, which is caught next.
  if (!ChannelOrError(scoped, videoChannel, fn))
    return -1;
  ViEEncoder* encoder = scoped.Encoder(videoChannel);
  // A lookup can return an encoder that belongs to another channel. Comparing ids refuses such a
  // channel, which would otherwise change the settings of the encoder's owner.
  if (!encoder || encoder->ChannelId() != videoChannel) {
    Trace::Add(kTraceError, kTraceVideo, ViETraceId(instance, videoChannel),
               "%s: Receive only channel %d", fn, videoChannel);
    sharedData_->SetLastError(kViECodecReceiveOnlyChannel);
    return -1;
  }
  // The derived maximum goes into this copy; the caller's record is const and keeps its 0.
  VideoCodec codec = videoCodec;
  // Zero asks for a derived maximum, and any other value is taken as given. 640 x 480 at 30 frames
  // gives 9216000 / 1000 = 9216. 176 x 144 at 5 frames gives 126, which is below a start bitrate
  // of 300 and is therefore raised to 300.
  if (codec.maxBitrate == 0) {
    // 64 bits: 4048 x 3040 x 255 does not fit a signed 32-bit product.
    const uint64_t derived = static_cast<uint64_t>(codec.maxFramerate) *
                             codec.height * codec.width / 1000;
    // The narrowing loses nothing: the largest product, 3138009600, is 3138009 after the division.
    codec.maxBitrate = static_cast<uint32_t>(derived);
    if (codec.startBitrate > codec.maxBitrate)
      codec.maxBitrate = codec.startBitrate;
    Trace::Add(kTraceDebugInfo, kTraceVideo, ViETraceId(instance, videoChannel),
               "%s: New max bitrate set to %d kbps", fn, codec.maxBitrate);
  }
  // The old settings must be read before the encoder is changed, or the comparison below would
  // find no difference.
  VideoCodec current;
  encoder->GetEncoder(current);
  // Only codec type, width and height start a new stream. A change of bitrate or frame rate alone
  // keeps the current one and requests no key frame.
  const bool newRtpStream = current.codecType != codec.codecType ||
                            current.width != codec.width ||
                            current.height != codec.height;
  // This accessor lives until the function returns, because the provider found through it is used
  // again after the channels are updated.
  ViEInputManagerScoped inputScoped(*sharedData_->input_manager());
  // The encoder stays paused while it, its channels and the protection method are changed, so that
  // they are switched over together.
  encoder->Pause();
  ViEFrameProviderBase* provider = inputScoped.FrameProvider(encoder);
  // The id range marks the provider as a capture device, and the cast to ViECapturer relies on it,
  // so the range tests must stay in front of the cast. A result of 0 means that the capturer
  // accepted the codec. With no provider, another kind of provider or a refusal, the encoder is
  // set directly instead.
  const bool capturerEncodes =
      provider && provider->Id() >= kViECaptureIdBase &&
      provider->Id() <= kViECaptureIdMax &&
      static_cast<ViECapturer*>(provider)->PreEncodeToViEEncoder(
          codec, *encoder, videoChannel) == 0;
  // SetEncoder() is not even called when the capturer has accepted the codec, because && stops at
  // the first operand.
  if (!capturerEncodes && encoder->SetEncoder(codec) != 0) {
    Trace::Add(kTraceError, kTraceVideo, ViETraceId(instance, videoChannel),
               "%s: Could not change encoder for channel %d", fn,
               videoChannel);
    sharedData_->SetLastError(kViECodecUnknownError);
    encoder->Restart();
    return -1;
  }
  // Several channels can share one encoder, and each of them must learn the new codec, not just
  // the one named in the call.
  std::list<ViEChannel*> channels;
  scoped.ChannelsUsingViEEncoder(videoChannel, &channels);
  for (ViEChannel* channel : channels) {
    // The encoder or capturer already has the new codec at this point. A failing channel ends the
    // loop at once, and channels earlier in the list keep what they were given.
    if (channel->SetSendCodec(codec, newRtpStream) != 0) {
      Trace::Add(kTraceError, kTraceVideo, ViETraceId(instance, videoChannel),
                 "%s: Could not set send codec for channel %d", fn,
                 videoChannel);
      sharedData_->SetLastError(kViECodecUnknownError);
      encoder->Restart();
      return -1;
    }
  }
  // Done after the loop, when the encoder and all its channels have the new codec.
  encoder->UpdateProtectionMethod();
  if (provider)
    provider->FrameCallbackChanged();
  // A decoder cannot continue from frames of another codec or size, so a new stream has to begin
  // with a key frame. It is requested while the encoder is still paused.
  if (newRtpStream)
    encoder->SendKeyFrame();
  encoder->Restart();
  return 0;
}

int ViECodecImpl::GetSendCodec(const int videoChannel,
                               VideoCodec& videoCodec) const {
  const char* fn = "morva::ViECodecImpl::GetSendCodec";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel),
             "%s(video_channel: %d)", fn, videoChannel);
  ViEScopedChannelAccess scoped(*sharedData_->channel_manager());
  ViEEncoder* encoder =
      EncoderOrError(scoped, videoChannel, fn, "No encoder for channel");
  if (!encoder)
    return -1;
  // The record comes from the encoder, so it shows the maximum that SetSendCodec() derived and not
  // the caller's 0. The encoder's result is returned as it is, without setting a last error here.
  return encoder->GetEncoder(videoCodec);
}

// Needs a channel but no encoder, so it also works on receive-only channels. The check is the one
// used for sending, so VP8 and I420 settings need start and minimum bitrates of at least 30 here
// too. No maximum bitrate is derived.
int ViECodecImpl::SetReceiveCodec(const int videoChannel,
                                  const VideoCodec& videoCodec) {
  const char* fn = "morva::ViECodecImpl::SetReceiveCodec";
  const int instance = sharedData_->instance_id();
  Trace::Add(kTraceApiCall, kTraceVideo, ViETraceId(instance, videoChannel),
             "%s(video_channel: %d, codec_type: %d)", fn, videoChannel,
             videoCodec.codecType);
  if (!CodecValid(videoCodec)) {
    sharedData_->SetLastError(kViECodecInvalidCodec);
    return -1;
  }
  ViEScopedChannelAccess scoped(*sharedData_->channel_manager());
  ViEChannel* channel = ChannelOrError(scoped, videoChannel, fn);
  if (!channel)
    return -1;
  if (channel->SetReceiveCodec(videoCodec) != 0) {
    Trace::Add(kTraceError, kTraceVideo, ViETraceId(instance, videoChannel),
               "%s: Could not set receive codec for channel %d", fn,
               videoChannel);
    sharedData_->SetLastError(kViECodecUnknownError);
    return -1;
  }
  return 0;
}

int ViECodecImpl::GetReceiveCodec(const int videoChannel,
                                  VideoCodec& videoCodec) const {
  const char* fn = "morva::ViECodecImpl::GetReceiveCodec";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel),
             "%s(video_channel: %d, codec_type: %d)", fn, videoChannel,
             videoCodec.codecType);
  ViEScopedChannelAccess scoped(*sharedData_->channel_manager());
  ViEChannel* channel = ChannelOrError(scoped, videoChannel, fn);
  if (!channel)
    return -1;
  // Result() takes the outcome of the call together with the error code that is to be reported if
  // it failed.
  return sharedData_->Result(channel->GetReceiveCodec(videoCodec), kViECodecUnknownError);
}

// The 128 in the parameter does not bind the compiler, since an array parameter is only a pointer;
// the caller must really provide that much room.
int ViECodecImpl::GetCodecConfigParameters(
    const int videoChannel, unsigned char configParameters[128],
    unsigned char& configParametersSize) const {
  const char* fn = "morva::ViECodecImpl::GetCodecConfigParameters";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel),
             "%s(video_channel: %d)", fn, videoChannel);
  ViEScopedChannelAccess scoped(*sharedData_->channel_manager());
  ViEEncoder* encoder =
      EncoderOrError(scoped, videoChannel, fn, "No encoder for channel");
  if (!encoder)
    return -1;
  return sharedData_->Result(
      encoder->GetCodecConfigParameters(configParameters, configParametersSize),
      kViECodecUnknownError);
}

// Scaling is a setting of the encoder, so the channel number only serves to find that encoder.
int ViECodecImpl::SetImageScaleStatus(const int videoChannel,
                                      const bool enable) {
  const char* fn = "morva::ViECodecImpl::SetImageScaleStatus";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel),
             "%s(video_channel: %d, enable: %d)", fn, videoChannel, enable);
  ViEScopedChannelAccess scoped(*sharedData_->channel_manager());
  ViEEncoder* encoder = EncoderOrError(scoped, videoChannel, fn, "No channel");
  if (!encoder)
    return -1;
  return sharedData_->Result(encoder->ScaleInputImage(enable), kViECodecUnknownError);
}

// Counts the frames on the sending side, as kept by the encoder. If no encoder is found, both
// outputs are left as they were.
int ViECodecImpl::GetSendCodecStastistics(const int videoChannel,
                                          unsigned int& keyFrames,
                                          unsigned int& deltaFrames) const {
  const char* fn = "morva::ViECodecImpl::GetSendCodecStastistics";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel),
             "%s(video_channel: %d)", fn, videoChannel);
  ViEScopedChannelAccess scoped(*sharedData_->channel_manager());
  ViEEncoder* encoder =
      EncoderOrError(scoped, videoChannel, fn, "No send codec for channel");
  if (!encoder)
    return -1;
  // The encoder wants uint32_t references, which bind to unsigned int only where the two are the
  // same type, hence the locals. They start at 0 and are copied out even when the call fails, so
  // the caller gets defined values.
  uint32_t key = 0, delta = 0;
  const int result = encoder->SendCodecStatistics(key, delta);
  keyFrames = key;
  deltaFrames = delta;
  return sharedData_->Result(result, kViECodecUnknownError);
}

// The receiving counterpart of GetSendCodecStastistics(), with the counts taken from the channel
// instead of the encoder.
int ViECodecImpl::GetReceiveCodecStastistics(const int videoChannel,
                                             unsigned int& keyFrames,
                                             unsigned int& deltaFrames) const {
  const char* fn = "morva::ViECodecImpl::GetReceiveCodecStastistics";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel),
             "%s(video_channel: %d)", fn, videoChannel);
  ViEScopedChannelAccess scoped(*sharedData_->channel_manager());
  ViEChannel* channel = ChannelOrError(scoped, videoChannel, fn);
  if (!channel)
    return -1;
  // Zeroed locals again, copied out whatever the result is.
  uint32_t key = 0, delta = 0;
  const int result = channel->ReceiveCodecStatistics(key, delta);
  keyFrames = key;
  deltaFrames = delta;
  return sharedData_->Result(result, kViECodecUnknownError);
}

// The pointer may be null, in which case the caller learns only whether the query succeeded. A
// failing query returns its own result and sets no last error here; a missing encoder does set
// one.
int ViECodecImpl::GetCodecTargetBitrate(const int videoChannel,
                                        unsigned int* bitrate) const {
  const char* fn = "morva::ViECodecImpl::GetCodecTargetBitrate";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel),
             "%s(video_channel: %d)", fn, videoChannel);
  ViEScopedChannelAccess scoped(*sharedData_->channel_manager());
  ViEEncoder* encoder =
      EncoderOrError(scoped, videoChannel, fn, "No send codec for channel");
  if (!encoder)
    return -1;
  uint32_t rate = 0;
  const int result = encoder->CodecTargetBitrate(&rate);
  if (bitrate)
    *bitrate = rate;
  return result;
}

// The count is unsigned, so a failed lookup returns -1 converted to the largest unsigned value,
// 4294967295 with 32 bits. Callers have to test for that before using the number as a count.
unsigned int ViECodecImpl::GetDiscardedPackets(const int videoChannel) const {
  const char* fn = "morva::ViECodecImpl::GetDiscardedPackets";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel),
             "%s(video_channel: %d)", fn, videoChannel);
  ViEScopedChannelAccess scoped(*sharedData_->channel_manager());
  ViEChannel* channel = ChannelOrError(scoped, videoChannel, fn);
  if (!channel)
    return static_cast<unsigned int>(-1);
  return channel->DiscardedPackets();
}

// The setting depends on a registered decoder observer, as the unit test shows: enabling works
// while one is registered and fails with kViECodecUnknownError after it is removed.
int ViECodecImpl::SetKeyFrameRequestCallbackStatus(const int videoChannel,
                                                   const bool enable) {
  const char* fn = "morva::ViECodecImpl::SetKeyFrameRequestCallbackStatus";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel),
             "%s(video_channel: %d, enable: %d)", fn, videoChannel, enable);
  ViEScopedChannelAccess scoped(*sharedData_->channel_manager());
  ViEChannel* channel = ChannelOrError(scoped, videoChannel, fn);
  if (!channel)
    return -1;
  return sharedData_->Result(channel->EnableKeyFrameRequestCallback(enable),
                kViECodecUnknownError);
}

int ViECodecImpl::SetSignalKeyPacketLossStatus(const int videoChannel,
                                               const bool enable,
                                               const bool onlyKeyFrames) {
  const char* fn = "morva::ViECodecImpl::SetSignalKeyPacketLossStatus";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel),
             "%s(video_channel: %d, enable: %d, only_key_frames: %d)", fn,
             videoChannel, enable, onlyKeyFrames);
  ViEScopedChannelAccess scoped(*sharedData_->channel_manager());
  ViEChannel* channel = ChannelOrError(scoped, videoChannel, fn);
  if (!channel)
    return -1;
  return sharedData_->Result(channel->SetSignalPacketLossStatus(enable, onlyKeyFrames),
                kViECodecUnknownError);
}

// There is one observer place per encoder. Registering again, even with the same object, fails
// until DeregisterEncoderObserver() has been called.
int ViECodecImpl::RegisterEncoderObserver(const int videoChannel,
                                          ViEEncoderObserver& observer) {
  const char* fn = "morva::ViECodecImpl::RegisterEncoderObserver";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel), "%s", fn);
  ViEScopedChannelAccess scoped(*sharedData_->channel_manager());
  ViEEncoder* encoder = EncoderOrError(scoped, videoChannel, fn, "No channel");
  if (!encoder)
    return -1;
  // The encoder receives the address and not a copy, so the caller must keep the observer alive
  // until it is deregistered.
  if (encoder->RegisterCodecObserver(&observer) != 0) {
    Trace::Add(kTraceError, kTraceVideo,
               ViETraceId(sharedData_->instance_id(), videoChannel),
               "%s: Could not register codec observer at channel", fn);
    sharedData_->SetLastError(kViECodecObserverAlreadyRegistered);
    return -1;
  }
  return 0;
}

int ViECodecImpl::DeregisterEncoderObserver(const int videoChannel) {
  const char* fn = "morva::ViECodecImpl::DeregisterEncoderObserver";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel), "%s", fn);
  ViEScopedChannelAccess scoped(*sharedData_->channel_manager());
  ViEEncoder* encoder = EncoderOrError(scoped, videoChannel, fn, "No channel");
  if (!encoder)
    return -1;
  // A null observer means removal. With nothing registered this fails and reports
  // kViECodecObserverNotRegistered.
  return sharedData_->Result(encoder->RegisterCodecObserver(nullptr),
                kViECodecObserverNotRegistered);
}

// Decoder observers are held by the channel, independently of the encoder's observer, so a channel
// can have one of each.
int ViECodecImpl::RegisterDecoderObserver(const int videoChannel,
                                          ViEDecoderObserver& observer) {
  const char* fn = "morva::ViECodecImpl::RegisterDecoderObserver";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel), "%s", fn);
  ViEScopedChannelAccess scoped(*sharedData_->channel_manager());
  ViEChannel* channel = ChannelOrError(scoped, videoChannel, fn);
  if (!channel)
    return -1;
  // As with the encoder, only the address is handed over, and a second registration is refused
  // while one is in place.
  if (channel->RegisterCodecObserver(&observer) != 0) {
    Trace::Add(kTraceError, kTraceVideo,
               ViETraceId(sharedData_->instance_id(), videoChannel),
               "%s: Could not register codec observer at channel", fn);
    sharedData_->SetLastError(kViECodecObserverAlreadyRegistered);
    return -1;
  }
  return 0;
}

int ViECodecImpl::DeregisterDecoderObserver(const int videoChannel) {
  const char* fn = "morva::ViECodecImpl::DeregisterDecoderObserver";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel), "%s", fn);
  ViEScopedChannelAccess scoped(*sharedData_->channel_manager());
  ViEChannel* channel = ChannelOrError(scoped, videoChannel, fn);
  if (!channel)
    return -1;
  // Removal works by registering null, and it fails if no decoder observer is registered.
  return sharedData_->Result(channel->RegisterCodecObserver(nullptr),
                kViECodecObserverNotRegistered);
}

// Asks the encoder for a key frame on demand. SetSendCodec() makes the same request itself when
// codec type or size changes, so callers need not add one after such a change.
int ViECodecImpl::SendKeyFrame(const int videoChannel) {
  const char* fn = "morva::ViECodecImpl::SendKeyFrame";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel),
             "%s(video_channel: %d)", fn, videoChannel);
  ViEScopedChannelAccess scoped(*sharedData_->channel_manager());
  ViEEncoder* encoder = EncoderOrError(scoped, videoChannel, fn, "No channel");
  if (!encoder)
    return -1;
  return sharedData_->Result(encoder->SendKeyFrame(), kViECodecUnknownError);
}

// Passes the flag to the receiving channel; sending is not affected.
int ViECodecImpl::WaitForFirstKeyFrame(const int videoChannel, bool wait) {
  const char* fn = "morva::ViECodecImpl::WaitForFirstKeyFrame";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), videoChannel),
             "%s(video_channel: %d, wait: %d)", fn, videoChannel, wait);
  ViEScopedChannelAccess scoped(*sharedData_->channel_manager());
  ViEChannel* channel = ChannelOrError(scoped, videoChannel, fn);
  if (!channel)
    return -1;
  return sharedData_->Result(channel->WaitForKeyFrame(wait), kViECodecUnknownError);
}

}  // namespace morva
