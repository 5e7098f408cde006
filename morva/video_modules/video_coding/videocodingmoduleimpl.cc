/*
 * Joins the sending and receiving halves of a video codec module behind one object. On the way
 * out, AddVideoFrame passes raw frames through rate control to the current encoder; on the way in,
 * IncomingPacket fills one or two jitter-buffering receivers, and Decode takes a frame from the
 * primary one and runs the decoder the database picks for its payload type. Losses and decode
 * errors turn into resend, slice-loss or key-frame requests through registered callbacks. A caller
 * drives the periodic work by calling Process after the time TimeUntilNextProcess gives. The send
 * and receive halves have separate locks, and InitializeReceiver must run before Decode.
 */
#include "morva/video_modules/video_coding/videocodingmoduleimpl.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "morva/system/trace.h"
#include "morva/video_modules/video_coding/jitterbuffercommon.h"
#include "morva/video_modules/video_coding/vcmnumeric.h"
#include "morva/video_modules/video_coding/vcmtickclock.h"

namespace morva {

namespace {
constexpr uint32_t kVcmReceiveStatsPeriodMs = 1000;
constexpr uint32_t kVcmSendStatsPeriodMs = 1000;
constexpr uint32_t kVcmRetransmissionPeriodMs = 10;
constexpr uint32_t kVcmKeyRequestPeriodMs = 500;
// The frame interval taken while the incoming frame rate is not known.
constexpr int64_t kVcmUnknownFrameIntervalMs = 100;
}  // namespace

// The new module is told to own the clock. If its allocation fails, no constructor has run to take
// the clock over, so it is deleted here. Null is returned when either allocation fails.
VideoCodingModule* VideoCodingModule::Create(int32_t id) {
  VCMClock* clock = new (std::nothrow) VCMTickClock;
  if (clock == nullptr) return nullptr;
  VideoCodingModule* module =
      new (std::nothrow) VideoCodingModuleImpl(id, clock, true);
  if (module == nullptr) delete clock;
  return module;
}

uint8_t VideoCodingModule::NumberOfCodecs() { return 2; }

int32_t VideoCodingModule::Codec(uint8_t listId, VideoCodec* codec) {
  return VCMCodecDatabase::Codec(listId, codec);
}

int32_t VideoCodingModule::CodecByType(VideoCodecType codecType,
                                       VideoCodec* codec) {
  return VCMCodecDatabase::Codec(codecType, codec);
}

// The timings, receivers, decoded-frame callbacks, rate control and timers share the one clock, so
// their times can be compared. With ownsClock false the caller keeps ownership and must keep the
// clock alive as long as the module.
VideoCodingModuleImpl::VideoCodingModuleImpl(int32_t id, VCMClock* clock,
                                             bool ownsClock)
    : id_(id),
      ownedClock_(ownsClock ? clock : nullptr),
      clock_(clock),
      receiveCritSect_(CriticalSectionWrapper::CreateCriticalSection()),
      receiverInited_(false),
      timing_(clock, id, 1),
      dualTiming_(clock, id, 2, &timing_),
      receiver_(timing_, clock, id, 1, true),
      dualReceiver_(dualTiming_, clock, id, 2, false),
      decodedFrameCallback_(timing_, clock),
      dualDecodedFrameCallback_(dualTiming_, clock),
      frameTypeCallback_(nullptr),
      frameStorageCallback_(nullptr),
      receiveStatsCallback_(nullptr),
      packetRequestCallback_(nullptr),
      decoder_(nullptr),
      dualDecoder_(nullptr),
      keyRequestMode_(kKeyOnError),
      scheduleKeyRequest_(false),
      keyRequestCritSect_(CriticalSectionWrapper::CreateCriticalSection()),
      sendCritSect_(CriticalSectionWrapper::CreateCriticalSection()),
      encoder_(nullptr),
      nextFrameType_(kVideoFrameDelta),
      mediaOpt_(id, clock),
      sendStatsCallback_(nullptr),
      codecDataBase_(id),
      receiveStatsTimer_(kVcmReceiveStatsPeriodMs, clock),
      sendStatsTimer_(kVcmSendStatsPeriodMs, clock),
      retransmissionTimer_(kVcmRetransmissionPeriodMs, clock),
      keyRequestTimer_(kVcmKeyRequestPeriodMs, clock) {}

VideoCodingModuleImpl::~VideoCodingModuleImpl() {
  // The dual decoder is a copy made by codecDataBase_.CreateDecoderCopy and goes back through the
  // same database. This has to happen in the destructor body, while the database member still
  // exists.
  if (dualDecoder_ != nullptr) {
    codecDataBase_.ReleaseDecoder(dualDecoder_);
    dualDecoder_ = nullptr;
  }
}

int32_t VideoCodingModuleImpl::ChangeUniqueId(const int32_t id) {
  // The one place here that holds both locks at once. Code that needs both must also take the
  // receive lock first and the send lock second, or two threads can deadlock.
  CriticalSectionScoped receiveLock(receiveCritSect_.get());
  CriticalSectionScoped sendLock(sendCritSect_.get());
  id_ = id;
  return kVcmOk;
}

int32_t VideoCodingModuleImpl::TimeUntilNextProcess() {
  uint32_t timeUntil = std::min(receiveStatsTimer_.TimeUntilProcess(),
                                sendStatsTimer_.TimeUntilProcess());
  // The 10 ms retransmission timer counts only while some receiver may have a NACK list to send,
  // so an idle module is not woken a hundred times a second. With 400 ms and 700 ms left on the
  // statistics timers, 120 on the key request timer and 6 on this one, the result is 6 with NACK
  // on and 120 without.
  if (receiver_.NackMode() != kNoNack || dualReceiver_.State() != kPassive) {
    timeUntil = std::min(timeUntil, retransmissionTimer_.TimeUntilProcess());
  }
  timeUntil = std::min(timeUntil, keyRequestTimer_.TimeUntilProcess());
  return static_cast<int32_t>(timeUntil);
}

// Runs whichever of the four timers are due, each independently of the others. A failure does not
// stop the later steps; the first error met is the one returned. Each timer is restarted before
// its work, so failed work waits for the next period and is not retried at once.
int32_t VideoCodingModuleImpl::Process() {
  int32_t returnValue = kVcmOk;
  if (receiveStatsTimer_.TimeUntilProcess() == 0) {
    receiveStatsTimer_.Processed();
    // The pointer is loaded once, so the null test and the call below see the same callback even
    // if another thread registers a different one in between.
    if (VCMReceiveStatisticsCallback* callback = receiveStatsCallback_.load()) {
      uint32_t bitRate = 0;
      uint32_t frameRate = 0;
      const int32_t ret = receiver_.ReceiveStatistics(bitRate, frameRate);
      if (ret == 0) {
        // Also kept for KeyRequestSpacingMs, which takes the length of a frame from it. It is
        // refreshed only while a statistics callback is registered and the receiver could give its
        // numbers.
        receiveFrameRate_ = frameRate;
        callback->ReceiveStatistics(bitRate, frameRate);
      } else if (returnValue == kVcmOk) {
        returnValue = ret;
      }
    }
  }
  if (sendStatsTimer_.TimeUntilProcess() == 0) {
    sendStatsTimer_.Processed();
    if (VCMSendStatisticsCallback* callback = sendStatsCallback_.load()) {
      uint32_t bitRate = 0;
      uint32_t frameRate = 0;
      {
        // The lock covers the reading of the rates only. The callback is called after it is
        // released, so it may call send-side methods without waiting on a lock its own thread
        // holds. Adding 0.5 before the cut rounds to the nearest whole number: 29.6 becomes 30.1
        // and then 30.
        CriticalSectionScoped lock(sendCritSect_.get());
        bitRate = VcmTruncate<uint32_t>(mediaOpt_.SentBitRate() + 0.5f);
        frameRate = VcmTruncate<uint32_t>(mediaOpt_.SentFrameRate() + 0.5f);
      }
      callback->SendStatistics(bitRate, frameRate);
    }
  }
  if (retransmissionTimer_.TimeUntilProcess() == 0) {
    retransmissionTimer_.Processed();
    if (VCMPacketRequestCallback* callback = packetRequestCallback_.load()) {
      uint16_t nackList[kNackHistoryLength];
      // Goes in as the capacity of nackList and comes back as the number of entries filled in.
      uint16_t length = kNackHistoryLength;
      const int32_t ret = NackList(nackList, length);
      if (ret != kVcmOk && returnValue == kVcmOk) returnValue = ret;
      if (length > 0) callback->ResendPackets(nackList, length);
    }
  }
  if (keyRequestTimer_.TimeUntilProcess() == 0) {
    keyRequestTimer_.Processed();
    // Decode sets the flag when a damaged frame calls for a key frame under the current mode.
    // RequestKeyFrame clears it only on success, so a refused request is tried again at the next
    // 500 ms tick. This path does not go through KeyRequestDue.
    if (scheduleKeyRequest_ && frameTypeCallback_.load() != nullptr) {
      const int32_t ret = RequestKeyFrame();
      if (ret != kVcmOk && returnValue == kVcmOk) returnValue = ret;
    }
  }
  return returnValue;
}

// The primary receiver's list wins whenever its NACK is on. The dual receiver is asked only when
// the primary has NACK off and the dual one is not passive, which is how the dual-decoder setting
// works. With neither, the list is empty and the status stays kNackOk.
int32_t VideoCodingModuleImpl::NackList(uint16_t* nackList, uint16_t& size) {
  VCMNackStatus nackStatus = kNackOk;
  uint16_t nackListSize = size;
  if (receiver_.NackMode() != kNoNack) {
    nackStatus = receiver_.NackList(nackList, nackListSize);
  } else if (dualReceiver_.State() != kPassive) {
    nackStatus = dualReceiver_.NackList(nackList, nackListSize);
  } else {
    nackListSize = 0;
  }
  size = nackListSize;
  switch (nackStatus) {
    case kNackNeedMoreMemory:
      Trace::Add(kTraceError, kTraceVideoCoding, TraceId(), "Out of memory");
      // The list is unusable, so its size is zeroed to keep Process from sending any of it.
      size = 0;
      return kVcmMemory;
    case kNackKeyFrameRequest: {
      // Held for RequestKeyFrame, which changes scheduleKeyRequest_. KeyRequestDue takes its own
      // lock inside this one, so keyRequestCritSect_ must not be held while waiting for the
      // receive lock.
      CriticalSectionScoped lock(receiveCritSect_.get());
      TraceLevel trace = kTraceStream;
      // A request held back because one is already on its way counts as success, so Process does
      // not report an error every 10 ms.
      if (!KeyRequestDue(kTraceWarning, &trace)) return kVcmOk;
      Trace::Add(trace, kTraceVideoCoding, TraceId(),
                 "Failed to get NACK list, requesting key frame");
      return RequestKeyFrame();
    }
    default:
      break;
  }
  return kVcmOk;
}

// Sends the request at once, with no spacing of its own; callers that can fire often ask
// KeyRequestDue first. Decode and NackList call it with the receive lock held, so the callback
// runs under that lock. A negative result is passed on and leaves a scheduled request pending.
int32_t VideoCodingModuleImpl::RequestKeyFrame() {
  VCMFrameTypeCallback* callback = frameTypeCallback_.load();
  if (callback == nullptr) {
    Trace::Add(kTraceWarning, kTraceVideoCoding, TraceId(),
               "No frame type request callback registered");
    return kVcmMissingCallback;
  }
  const int32_t ret = callback->RequestKeyFrame();
  if (ret < 0) {
    Trace::Add(kTraceError, kTraceVideoCoding, TraceId(),
               "Failed to request key frame");
    return ret;
  }
  scheduleKeyRequest_ = false;
  return kVcmOk;
}

// While no frame can be decoded, the NACK list is looked at every 10 ms and
// every frame that fails to decode asks again; a request for each would ask
// the sender a hundred times a second, and log as often, until the key
// frame arrives. It cannot arrive sooner than a round trip and a frame
// after the request: until then a request is not sent again. The spell is
// traced once as it starts and once, with its count, when a frame decodes.
int64_t VideoCodingModuleImpl::KeyRequestSpacingMs() const {
  const uint32_t rate = receiveFrameRate_.load();
  // At 25 frames a second a frame takes 40 ms, so a round trip of 80 ms gives a spacing of 120 ms.
  // Rates above 1000 would divide to 0 and are raised to 1 ms; a rate of 0 is never divided by and
  // uses the fixed interval.
  const int64_t frame =
      rate > 0 ? std::max<int64_t>(1, 1000 / rate) : kVcmUnknownFrameIntervalMs;
  return static_cast<int64_t>(rttMs_.load()) + frame;
}

// Decides whether a key-frame request may go out now, and if so records it as sent, so a caller
// that gets true must make the request. The first request of a spell is due at once and traced at
// the given level; later ones are traced at stream level. A false return leaves trace unset.
bool VideoCodingModuleImpl::KeyRequestDue(TraceLevel level,
                                          TraceLevel* trace) {
  const int64_t now = clock_->MillisecondTimestamp();
  CriticalSectionScoped lock(keyRequestCritSect_.get());
  // With a spacing of 120 ms and a request at time 0, calls at 10 to 119 ms are refused and the
  // one at 120 is let through. The count is tested first because the stored time means nothing
  // while it is 0.
  if (keyRequestsAsked_ > 0 && now - lastKeyRequestMs_ < KeyRequestSpacingMs()) {
    return false;
  }
  *trace = keyRequestsAsked_ == 0 ? level : kTraceStream;
  ++keyRequestsAsked_;
  lastKeyRequestMs_ = now;
  return true;
}

// Called by IncomingPacket when a receiver reports a flush. When both receivers flush on the same
// packet, the second call normally falls within the spacing and sends nothing.
void VideoCodingModuleImpl::AskForFlushedKeyFrame() {
  TraceLevel trace = kTraceStream;
  if (!KeyRequestDue(kTraceWarning, &trace)) return;
  Trace::Add(trace, kTraceVideoCoding, TraceId(),
             "The jitter buffer was flushed, requesting key frame");
  RequestKeyFrame();
}

// Ends the spell of requests. With the count back at 0, the next failure is due immediately
// whatever the time of the last request. The count is copied out so that the trace is written
// after the lock is released.
void VideoCodingModuleImpl::NoteDecoded() {
  int asked = 0;
  {
    CriticalSectionScoped lock(keyRequestCritSect_.get());
    asked = keyRequestsAsked_;
    keyRequestsAsked_ = 0;
  }
  if (asked > 0) {
    Trace::Add(kTraceWarning, kTraceVideoCoding, TraceId(),
               "Decoding resumed after %d key-frame requests", asked);
  }
}

// Decode passes the id after the last picture received, so with picture 41 received last the
// sender is told of a loss at 42. These requests are not spaced by KeyRequestDue.
int32_t VideoCodingModuleImpl::RequestSliceLossIndication(
    uint64_t pictureId) const {
  VCMFrameTypeCallback* callback = frameTypeCallback_.load();
  if (callback == nullptr) {
    Trace::Add(kTraceWarning, kTraceVideoCoding, TraceId(),
               "No frame type request callback registered");
    return kVcmMissingCallback;
  }
  const int32_t ret = callback->SliceLossIndicationRequest(pictureId);
  if (ret < 0) {
    Trace::Add(kTraceError, kTraceVideoCoding, TraceId(),
               "Failed to request key frame");
    return ret;
  }
  return kVcmOk;
}

// Send side.

int32_t VideoCodingModuleImpl::InitializeSender() {
  CriticalSectionScoped lock(sendCritSect_.get());
  // encoder_ points to an encoder obtained from the database, so the pointer is dropped together
  // with the database's sender state. AddVideoFrame and the rate getters then return
  // kVcmUninitialized until RegisterSendCodec sets an encoder again.
  codecDataBase_.ResetSender();
  encoder_ = nullptr;
  encodedFrameCallback_.SetTransportCallback(nullptr);
  mediaOpt_.SetEncodingData(kVideoCodecUnknown, 0, 0, 0, 0, 0, 0);
  mediaOpt_.Reset();
  return kVcmOk;
}

namespace {

// Whether two send codec records differ in their bit rates only, so that the
// running encoder can stay. Simulcast settings always make a new encoder.
bool VcmModuleOnlyRatesDiffer(const VideoCodec& a, const VideoCodec& b) {
  // The start and maximum bit rates are left out of the comparison on purpose. A new setting that
  // a running encoder cannot take over must be added here, or changing it would leave the old
  // encoder going with the old value. The name comparison is bounded by the array size, so a name
  // that fills the array is handled too.
  if (a.codecType != b.codecType || a.plType != b.plType ||
      std::strncmp(a.plName, b.plName, sizeof(a.plName)) != 0 ||
      a.width != b.width || a.height != b.height ||
      a.maxFramerate != b.maxFramerate || a.qpMax != b.qpMax ||
      a.numberOfSimulcastStreams != 0 || b.numberOfSimulcastStreams != 0)
    return false;
  // The codec-specific part is compared for VP8 only; for other types the common fields decide.
  if (a.codecType != kVideoCodecVP8) return true;
  const VideoCodecVP8& x = a.codecSpecific.VP8;
  const VideoCodecVP8& y = b.codecSpecific.VP8;
  return x.pictureLossIndicationOn == y.pictureLossIndicationOn &&
         x.feedbackModeOn == y.feedbackModeOn && x.complexity == y.complexity &&
         x.resilience == y.resilience &&
         x.numberOfTemporalLayers == y.numberOfTemporalLayers &&
         x.denoisingOn == y.denoisingOn;
}

}  // namespace

// Records the codec in the database, then either updates the running encoder or gets a new one,
// and finally passes the settings to rate control. If the database refuses the codec, the current
// encoder stays in use.
int32_t VideoCodingModuleImpl::RegisterSendCodec(const VideoCodec* sendCodec,
                                                 uint32_t numberOfCores,
                                                 uint32_t maxPayloadSize) {
  CriticalSectionScoped lock(sendCritSect_.get());
  if (sendCodec == nullptr) return kVcmParameterError;
  VideoCodec previous;
  // The old settings and payload size must be read before the registration below replaces them;
  // afterwards there would be nothing left to compare with.
  const bool hadEncoder =
      encoder_ != nullptr && codecDataBase_.SendCodec(&previous) == kVcmOk;
  const uint32_t previousPayloadSize = codecDataBase_.MaxPayloadSize();
  const int32_t ret = codecDataBase_.RegisterSendCodec(sendCodec, numberOfCores,
                                                       maxPayloadSize);
  if (ret < 0) return ret;
  // The payload size is compared as the database holds it after registration, not as passed in. A
  // changed size needs a new encoder even if the codec record is the same.
  if (hadEncoder && previousPayloadSize == codecDataBase_.MaxPayloadSize() &&
      VcmModuleOnlyRatesDiffer(previous, *sendCodec)) {
    // The stream goes on: the running encoder takes the new rates and sends
    // no key frame of its own, where the database would make a new encoder
    // for every registration. The bandwidth estimate changes the rates every
    // second, and each new encoder would restart the stream with a key frame.
    if (encoder_->SetRates(sendCodec->startBitrate, sendCodec->maxFramerate) <
        0)
      return kVcmCodecError;
  } else {
    encoder_ = codecDataBase_.SetEncoder(sendCodec, &encodedFrameCallback_);
  }
  if (encoder_ == nullptr) {
    Trace::Add(kTraceError, kTraceVideoCoding, TraceId(),
               "Failed to initialize encoder");
    return kVcmCodecError;
  }
  // Only VP8 settings carry a count of temporal layers here; other codecs are treated as a single
  // layer.
  const int numLayers =
      sendCodec->codecType == kVideoCodecVP8
          ? sendCodec->codecSpecific.VP8.numberOfTemporalLayers
          : 1;
  // Done on both paths above, so rate control follows the new rates even when the encoder was
  // kept.
  mediaOpt_.SetEncodingData(sendCodec->codecType,
                            static_cast<int32_t>(sendCodec->maxBitrate),
                            sendCodec->maxFramerate, sendCodec->startBitrate,
                            sendCodec->width, sendCodec->height, numLayers);
  mediaOpt_.SetMaxPayloadSize(
      static_cast<int32_t>(codecDataBase_.MaxPayloadSize()));
  return kVcmOk;
}

VideoCodecType VideoCodingModuleImpl::SendCodec() const {
  CriticalSectionScoped lock(sendCritSect_.get());
  return codecDataBase_.SendCodec();
}

int32_t VideoCodingModuleImpl::SendCodec(VideoCodec* currentSendCodec) const {
  CriticalSectionScoped lock(sendCritSect_.get());
  if (currentSendCodec == nullptr) return kVcmParameterError;
  return codecDataBase_.SendCodec(currentSendCodec);
}

int32_t VideoCodingModuleImpl::RegisterExternalEncoder(
    VideoEncoder* externalEncoder, uint8_t payloadType, bool internalSource) {
  CriticalSectionScoped lock(sendCritSect_.get());
  // A null encoder means the one registered for payloadType is to be removed. If it was the one
  // sending, encoder_ is cleared so that no later call uses it. Registering an external encoder
  // does not put it to use; that takes a call to RegisterSendCodec.
  if (externalEncoder == nullptr) {
    bool wasSendCodec = false;
    const int32_t ret =
        codecDataBase_.DeRegisterExternalEncoder(payloadType, wasSendCodec);
    if (wasSendCodec) encoder_ = nullptr;
    return ret;
  }
  return codecDataBase_.RegisterExternalEncoder(externalEncoder, payloadType,
                                                internalSource);
}

int32_t VideoCodingModuleImpl::CodecConfigParameters(uint8_t* buffer,
                                                     int32_t size) {
  CriticalSectionScoped lock(sendCritSect_.get());
  if (encoder_ == nullptr) return kVcmUninitialized;
  return encoder_->CodecConfigParameters(buffer, size);
}

int32_t VideoCodingModuleImpl::Bitrate(uint32_t& bitrate) const {
  CriticalSectionScoped lock(sendCritSect_.get());
  // Without an encoder the output argument is left as it was, so callers must check the result
  // before using it.
  if (encoder_ == nullptr) return kVcmUninitialized;
  bitrate = encoder_->BitRate();
  return kVcmOk;
}

int32_t VideoCodingModuleImpl::FrameRate(uint32_t& frameRate) const {
  CriticalSectionScoped lock(sendCritSect_.get());
  if (encoder_ == nullptr) return kVcmUninitialized;
  frameRate = encoder_->FrameRate();
  return kVcmOk;
}

int32_t VideoCodingModuleImpl::SetChannelParameters(uint32_t availableBandWidth,
                                                    uint8_t lossRate,
                                                    uint32_t rtt) {
  CriticalSectionScoped lock(sendCritSect_.get());
  // Rate control gets the new network state even when there is no encoder, so a return of
  // kVcmUninitialized does not mean the values were ignored. The encoder is given the target rate
  // worked out here, not the available bandwidth itself.
  const uint32_t targetRate =
      mediaOpt_.SetTargetRates(availableBandWidth, lossRate, rtt);
  if (encoder_ == nullptr) return kVcmUninitialized;
  int32_t ret = encoder_->SetChannelParameters(lossRate, static_cast<int>(rtt));
  if (ret < 0) return ret;
  ret = encoder_->SetRates(targetRate, mediaOpt_.InputFrameRate());
  if (ret < 0) return ret;
  return kVcmOk;
}

int32_t VideoCodingModuleImpl::SetReceiveChannelParameters(uint32_t rtt) {
  CriticalSectionScoped lock(receiveCritSect_.get());
  receiver_.UpdateRtt(rtt);
  // Kept for KeyRequestSpacingMs, so a longer round trip also spreads the key-frame requests
  // further apart.
  rttMs_ = rtt;
  return kVcmOk;
}

int32_t VideoCodingModuleImpl::RegisterTransportCallback(
    VCMPacketizationCallback* transport) {
  // AddVideoFrame holds the same lock across the Encode call, so the transport is not swapped
  // while that call is running.
  CriticalSectionScoped lock(sendCritSect_.get());
  encodedFrameCallback_.SetMediaOpt(&mediaOpt_);
  encodedFrameCallback_.SetTransportCallback(transport);
  return kVcmOk;
}

int32_t VideoCodingModuleImpl::RegisterSendStatisticsCallback(
    VCMSendStatisticsCallback* sendStats) {
  sendStatsCallback_ = sendStats;
  return kVcmOk;
}

int32_t VideoCodingModuleImpl::RegisterQMCallback(
    VCMQMSettingsCallback* videoQMSettings) {
  CriticalSectionScoped lock(sendCritSect_.get());
  return mediaOpt_.RegisterVideoQMCallback(videoQMSettings);
}

int32_t VideoCodingModuleImpl::RegisterProtectionCallback(
    VCMProtectionCallback* protection) {
  CriticalSectionScoped lock(sendCritSect_.get());
  mediaOpt_.RegisterProtectionCallback(protection);
  return kVcmOk;
}

// Turns one protection method on or off, taking the send lock, the receive lock or each in turn,
// depending on which half it touches. Methods not listed in the switch are accepted and change
// nothing.
int32_t VideoCodingModuleImpl::SetVideoProtection(
    VCMVideoProtection videoProtection, bool enable) {
  switch (videoProtection) {
    case kProtectionNack:
      // The two halves are set by calling this method again, before any lock is taken here, so
      // each call takes just the lock it needs.
      SetVideoProtection(kProtectionNackSender, enable);
      SetVideoProtection(kProtectionNackReceiver, enable);
      break;
    case kProtectionNackSender: {
      CriticalSectionScoped lock(sendCritSect_.get());
      mediaOpt_.EnableProtectionMethod(enable, kNack);
      break;
    }
    case kProtectionNackReceiver: {
      CriticalSectionScoped lock(receiveCritSect_.get());
      receiver_.SetNackMode(enable ? kNackInfinite : kNoNack);
      break;
    }
    case kProtectionDualDecoder: {
      CriticalSectionScoped lock(receiveCritSect_.get());
      // The primary goes on without NACK while the dual receiver waits for resent packets. Decode
      // starts the dual receiver only if its mode is kNackInfinite, and NackList turns to it only
      // if the primary's is kNoNack. Switching this off does not turn NACK back on for the
      // primary.
      if (enable) {
        receiver_.SetNackMode(kNoNack);
        dualReceiver_.SetNackMode(kNackInfinite);
      } else {
        dualReceiver_.SetNackMode(kNoNack);
      }
      break;
    }
    case kProtectionFEC: {
      CriticalSectionScoped lock(sendCritSect_.get());
      mediaOpt_.EnableProtectionMethod(enable, kFec);
      break;
    }
    case kProtectionNackFEC: {
      {
        // The inner scope releases the receive lock before the send lock is taken, so the two are
        // not held in the opposite order to ChangeUniqueId.
        CriticalSectionScoped lock(receiveCritSect_.get());
        receiver_.SetNackMode(enable ? kNackHybrid : kNoNack);
      }
      CriticalSectionScoped lock(sendCritSect_.get());
      mediaOpt_.EnableProtectionMethod(enable, kNackFec);
      break;
    }
    case kProtectionKeyOnLoss:
    case kProtectionKeyOnKeyLoss: {
      const VCMKeyRequestMode mode =
          videoProtection == kProtectionKeyOnLoss ? kKeyOnLoss : kKeyOnKeyLoss;
      CriticalSectionScoped lock(receiveCritSect_.get());
      // Enabling replaces whatever mode is set; disabling works only for the mode that is on. With
      // kKeyOnLoss set, switching off kProtectionKeyOnKeyLoss returns kVcmParameterError and
      // leaves kKeyOnLoss in place. The same error comes back when neither mode is on.
      if (enable) {
        keyRequestMode_ = mode;
      } else if (keyRequestMode_ == mode) {
        keyRequestMode_ = kKeyOnError;
      } else {
        return kVcmParameterError;  // another mode is on
      }
      break;
    }
    case kProtectionPeriodicKeyFrames: {
      CriticalSectionScoped lock(sendCritSect_.get());
      return codecDataBase_.SetPeriodicKeyFrames(enable);
    }
    default:
      break;
  }
  return kVcmOk;
}

int32_t VideoCodingModuleImpl::AddVideoFrame(
    const VideoFrame& videoFrame, const VideoContentMetrics* contentMetrics,
    const CodecSpecificInfo* codecSpecificInfo) {
  CriticalSectionScoped lock(sendCritSect_.get());
  if (encoder_ == nullptr) return kVcmUninitialized;
  if (nextFrameType_ == kFrameEmpty) return kVcmOk;
  // Counted before the drop test, so the incoming rate includes the frames that are then dropped.
  mediaOpt_.UpdateIncomingFrameRate();
  // A dropped frame is reported as success. nextFrameType_ is not touched, so a pending key-frame
  // request is carried over to the next frame that is encoded.
  if (mediaOpt_.DropFrame()) {
    Trace::Add(kTraceStream, kTraceVideoCoding, TraceId(),
               "Drop frame due to bitrate");
    return kVcmOk;
  }
  mediaOpt_.UpdateContentData(contentMetrics);
  const int32_t ret =
      encoder_->Encode(videoFrame, codecSpecificInfo, nextFrameType_);
  // A failed encode also keeps nextFrameType_, so the key frame asked for is tried again with the
  // next frame.
  if (ret < 0) {
    Trace::Add(kTraceError, kTraceVideoCoding, TraceId(), "Encode error: %d",
               ret);
    return ret;
  }
  nextFrameType_ = kVideoFrameDelta;
  return kVcmOk;
}

int32_t VideoCodingModuleImpl::IntraFrameRequest() {
  CriticalSectionScoped lock(sendCritSect_.get());
  // Set first as the fallback: AddVideoFrame uses it for the next frame it encodes. It is taken
  // back only if an encoder with its own source accepts the request; otherwise a second key frame
  // would follow.
  nextFrameType_ = kVideoFrameKey;
  if (encoder_ != nullptr && encoder_->InternalSource() &&
      encoder_->RequestFrame(nextFrameType_) == kVcmOk) {
    // The encoder makes the key frame by itself.
    nextFrameType_ = kVideoFrameDelta;
  }
  return kVcmOk;
}

int32_t VideoCodingModuleImpl::EnableFrameDropper(bool enable) {
  CriticalSectionScoped lock(sendCritSect_.get());
  mediaOpt_.EnableFrameDropper(enable);
  return kVcmOk;
}

int32_t VideoCodingModuleImpl::SentFrameCount(VCMFrameCount& frameCount) const {
  CriticalSectionScoped lock(sendCritSect_.get());
  return mediaOpt_.SentFrameCount(frameCount);
}

// Receive side.

int32_t VideoCodingModuleImpl::InitializeReceiver() {
  // Puts the receive half into its starting state. Both receivers are initialized first, and a
  // failure there returns before codecs and callbacks are touched. The receive-side callbacks are
  // cleared, so they must be registered after this call, and the key-request mode returns to
  // kKeyOnError.
  CriticalSectionScoped lock(receiveCritSect_.get());
  int32_t ret = receiver_.Initialize();
  if (ret < 0) return ret;
  ret = dualReceiver_.Initialize();
  if (ret < 0) return ret;
  codecDataBase_.ResetReceiver();
  timing_.Reset();
  decoder_ = nullptr;
  decodedFrameCallback_.SetUserReceiveCallback(nullptr);
  receiverInited_ = true;
  frameTypeCallback_ = nullptr;
  frameStorageCallback_ = nullptr;
  receiveStatsCallback_ = nullptr;
  packetRequestCallback_ = nullptr;
  keyRequestMode_ = kKeyOnError;
  scheduleKeyRequest_ = false;
  return kVcmOk;
}

int32_t VideoCodingModuleImpl::RegisterReceiveCodec(
    const VideoCodec* receiveCodec, int32_t numberOfCores,
    bool requireKeyFrame) {
  CriticalSectionScoped lock(receiveCritSect_.get());
  if (receiveCodec == nullptr) return kVcmParameterError;
  // A negative core count is raised to 0 before the cast; -1 would otherwise become 4294967295.
  return codecDataBase_.RegisterReceiveCodec(
      receiveCodec, static_cast<uint32_t>(std::max(numberOfCores, 0)),
      requireKeyFrame);
}

int32_t VideoCodingModuleImpl::RegisterExternalDecoder(
    VideoDecoder* externalDecoder, uint8_t payloadType,
    bool internalRenderTiming) {
  CriticalSectionScoped lock(receiveCritSect_.get());
  // A null decoder means removal. decoder_ is cleared whichever payload type is removed, which
  // costs nothing lasting, since Decode asks the database for the decoder again with each frame.
  if (externalDecoder == nullptr) {
    decoder_ = nullptr;
    return codecDataBase_.DeRegisterExternalDecoder(payloadType);
  }
  return codecDataBase_.RegisterExternalDecoder(externalDecoder, payloadType,
                                                internalRenderTiming);
}

int32_t VideoCodingModuleImpl::RegisterReceiveCallback(
    VCMReceiveCallback* receiveCallback) {
  decodedFrameCallback_.SetUserReceiveCallback(receiveCallback);
  return kVcmOk;
}

int32_t VideoCodingModuleImpl::RegisterReceiveStatisticsCallback(
    VCMReceiveStatisticsCallback* receiveStats) {
  receiveStatsCallback_ = receiveStats;
  return kVcmOk;
}

int32_t VideoCodingModuleImpl::RegisterFrameTypeCallback(
    VCMFrameTypeCallback* frameTypeCallback) {
  frameTypeCallback_ = frameTypeCallback;
  return kVcmOk;
}

int32_t VideoCodingModuleImpl::RegisterFrameStorageCallback(
    VCMFrameStorageCallback* frameStorageCallback) {
  frameStorageCallback_ = frameStorageCallback;
  return kVcmOk;
}

int32_t VideoCodingModuleImpl::RegisterPacketRequestCallback(
    VCMPacketRequestCallback* callback) {
  packetRequestCallback_ = callback;
  return kVcmOk;
}

// Waits for the next frame from the primary receiver, starts the dual decoder if the dual receiver
// came into use meanwhile, then stores and decodes the frame. Returns kVcmFrameNotReady when no
// frame was handed over.
int32_t VideoCodingModuleImpl::Decode(uint16_t maxWaitTimeMs) {
  bool renderTiming = true;
  {
    // Released before FrameForDecoding, which may wait up to maxWaitTimeMs. Holding it across the
    // wait would block ResetDecoder and codec registration for that time.
    CriticalSectionScoped lock(receiveCritSect_.get());
    if (!receiverInited_) return kVcmUninitialized;
    if (!codecDataBase_.HasReceiveCodecs()) return kVcmNoCodecRegistered;
    renderTiming = codecDataBase_.RenderTiming();
  }
  // The dual receiver may start while the primary takes the next frame.
  const bool dualReceiverMayStart = dualReceiver_.State() != kReceiving &&
                                    dualReceiver_.NackMode() == kNackInfinite;
  int64_t nextRenderTimeMs = -1;
  VCMEncodedFrame* frame = receiver_.FrameForDecoding(
      maxWaitTimeMs, nextRenderTimeMs, renderTiming, &dualReceiver_);
  // The condition sampled before the wait limits this to the call in which the dual receiver
  // changed to kReceiving. A dual receiver that was already receiving keeps its decoder.
  if (dualReceiverMayStart && dualReceiver_.State() == kReceiving) {
    // The dual receiver took the primary's buffer before a loss: its
    // decoder starts from the primary decoder's state.
    CriticalSectionScoped lock(receiveCritSect_.get());
    // A copy left from an earlier start is released before the pointer is overwritten, or it would
    // be lost.
    if (dualDecoder_ != nullptr) codecDataBase_.ReleaseDecoder(dualDecoder_);
    dualDecoder_ = codecDataBase_.CreateDecoderCopy();
    if (dualDecoder_ != nullptr) {
      dualDecoder_->RegisterDecodeCompleteCallback(&dualDecodedFrameCallback_);
    } else {
      // Without a decoder of its own the dual receiver has nothing to do, so its start is undone.
      dualReceiver_.Reset();
    }
  }
  // Tested only after the dual receiver has been dealt with, because that one may have started
  // even when the primary has no frame to give.
  if (frame == nullptr) return kVcmFrameNotReady;
  CriticalSectionScoped lock(receiveCritSect_.get());
  timing_.UpdateCurrentDelay(frame->RenderTimeMs(),
                             clock_->MillisecondTimestamp());
  if (VCMFrameStorageCallback* storage = frameStorageCallback_.load()) {
    const int32_t ret = frame->Store(*storage);
    if (ret < 0) {
      // A frame taken from the receiver must be given back on each way out, including this early
      // one.
      receiver_.ReleaseFrame(frame);
      return ret;
    }
  }
  const int32_t ret = Decode(*frame);
  receiver_.ReleaseFrame(frame);
  return ret;
}

// Decodes one frame and turns the outcome into loss requests. The caller must hold the receive
// lock, as both the waiting Decode and DecodeFromStorage do.
int32_t VideoCodingModuleImpl::Decode(const VCMEncodedFrame& frame) {
  // Read before SetDecoder, which may switch decoders when the payload type changes.
  const bool renderTimingBefore = codecDataBase_.RenderTiming();
  decoder_ =
      codecDataBase_.SetDecoder(frame.PayloadType(), decodedFrameCallback_);
  if (renderTimingBefore != codecDataBase_.RenderTiming()) {
    // Another kind of decoder: its decode times are another matter.
    timing_.ResetDecodeTime();
  }
  if (decoder_ == nullptr) return kVcmNoCodecRegistered;
  int32_t ret = decoder_->Decode(frame, clock_->MillisecondTimestamp());
  if (ret < 0) {
    // The decoder asks for a slice-loss indication in place of a key frame, so this returns
    // without a key-frame request and without the loss check further down.
    if (ret == kVcmErrorRequestSli) {
      return RequestSliceLossIndication(
          decodedFrameCallback_.LastReceivedPictureId() + 1);
    }
    TraceLevel trace = kTraceStream;
    // A frame that cannot be decoded is not an error to the caller if its request is held back by
    // the spacing. Otherwise the result is that of the request itself.
    ret = kVcmOk;
    if (KeyRequestDue(kTraceError, &trace)) {
      Trace::Add(trace, kTraceVideoCoding, TraceId(),
                 "Failed to decode frame %u, requesting key frame",
                 frame.TimeStamp());
      ret = RequestKeyFrame();
    }
  } else {
    NoteDecoded();
    // Here the frame was decoded, but the decoder still reports a loss. The key-frame spell has
    // ended all the same, and the indication is sent in addition.
    if (ret == kVideoCodecRequestSli) {
      ret = RequestSliceLossIndication(
          decodedFrameCallback_.LastReceivedPictureId() + 1);
    }
  }
  // For a frame with missing data the mode decides whether to schedule a key frame, which Process
  // then requests at its next key request tick. Under kKeyOnKeyLoss a damaged delta frame falls
  // through and returns ret; a damaged key frame sets the flag. Under kKeyOnError only failed
  // decodes lead to a request.
  if (!frame.Complete() || frame.MissingFrame()) {
    switch (keyRequestMode_) {
      case kKeyOnKeyLoss:
        if (frame.FrameType() == kKeyFrame) {
          scheduleKeyRequest_ = true;
          return kVcmOk;
        }
        break;
      case kKeyOnLoss:
        scheduleKeyRequest_ = true;
        return kVcmOk;
      default:
        break;
    }
  }
  return ret;
}

// Decodes one frame from the dual receiver, if that is running in kNackInfinite mode, and lets its
// decoder replace the primary one once it has caught up. The receive lock is held during the wait
// for a frame, so a long maxWaitTimeMs delays other receive-side calls.
int32_t VideoCodingModuleImpl::DecodeDualFrame(uint16_t maxWaitTimeMs) {
  CriticalSectionScoped lock(receiveCritSect_.get());
  if (dualReceiver_.State() != kReceiving ||
      dualReceiver_.NackMode() != kNackInfinite) {
    return kVcmOk;
  }
  int64_t dummyRenderTime = -1;
  int32_t result = kVcmOk;
  VCMEncodedFrame* dualFrame =
      dualReceiver_.FrameForDecoding(maxWaitTimeMs, dummyRenderTime);
  if (dualFrame != nullptr && dualDecoder_ != nullptr) {
    Trace::Add(kTraceStream, kTraceVideoCoding, TraceId(),
               "Decoding frame %u with dual decoder", dualFrame->TimeStamp());
    const int32_t ret =
        dualDecoder_->Decode(*dualFrame, clock_->MillisecondTimestamp());
    // Stricter than Decode: any result other than kVcmOk counts as a failure here, positive ones
    // included.
    if (ret != kVcmOk) {
      Trace::Add(kTraceWarning, kTraceVideoCoding, TraceId(),
                 "Failed to decode frame with dual decoder");
      dualReceiver_.ReleaseFrame(dualFrame);
      return kVcmCodecError;
    }
    if (receiver_.DualDecoderCaughtUp(dualFrame, dualReceiver_)) {
      // The dual decoder recovered what the primary lost: it takes over.
      Trace::Add(kTraceStream, kTraceVideoCoding, TraceId(),
                 "Dual decoder caught up");
      // The primary gets a copy made by the database, and decoder_ changes only if that copy could
      // be made. The dual decoder is released either way, so a later loss starts again from a
      // fresh copy in Decode.
      if (VCMGenericDecoder* copy = codecDataBase_.CopyDecoder(*dualDecoder_)) {
        decoder_ = copy;
      }
      codecDataBase_.ReleaseDecoder(dualDecoder_);
      dualDecoder_ = nullptr;
      result = kVcmMissingCallback;  // 1: caught up
    }
  }
  // Also reached when no frame was ready, in which case dualFrame is null.
  dualReceiver_.ReleaseFrame(dualFrame);
  return result;
}

int32_t VideoCodingModuleImpl::DecodeFromStorage(
    const EncodedVideoData& frameFromStorage) {
  CriticalSectionScoped lock(receiveCritSect_.get());
  // The frame is rebuilt in a member that is reused from call to call, which is why the lock must
  // cover both the extraction and the decoding. Stored frames bypass the receivers and the delay
  // update.
  const int32_t ret = frameFromFile_.ExtractFromStorage(frameFromStorage);
  if (ret < 0) return ret;
  return Decode(frameFromFile_);
}

// Brings the receivers and decoders back to a clean start after a flush or on request. It takes
// the receive lock itself. The primary side is reset only if a decoder is in use, and a passive
// dual receiver is left alone, but a dual decoder is released in any case.
int32_t VideoCodingModuleImpl::ResetDecoder() {
  CriticalSectionScoped lock(receiveCritSect_.get());
  if (decoder_ != nullptr) {
    receiver_.Initialize();
    timing_.Reset();
    // A request scheduled for the old stream is dropped. On a flush, IncomingPacket has already
    // asked for a key frame before coming here.
    scheduleKeyRequest_ = false;
    decoder_->Reset();
  }
  if (dualReceiver_.State() != kPassive) dualReceiver_.Initialize();
  if (dualDecoder_ != nullptr) {
    codecDataBase_.ReleaseDecoder(dualDecoder_);
    dualDecoder_ = nullptr;
  }
  return kVcmOk;
}

VideoCodecType VideoCodingModuleImpl::ReceiveCodec() const {
  CriticalSectionScoped lock(receiveCritSect_.get());
  return codecDataBase_.ReceiveCodec();
}

int32_t VideoCodingModuleImpl::ReceiveCodec(
    VideoCodec* currentReceiveCodec) const {
  CriticalSectionScoped lock(receiveCritSect_.get());
  if (currentReceiveCodec == nullptr) return kVcmParameterError;
  return codecDataBase_.ReceiveCodec(currentReceiveCodec);
}

// Offers the packet to the dual receiver, unless that is passive, and then to the primary. A flush
// is handled here by asking for a key frame and resetting, and is not reported as an error; the
// packet still goes on to the primary. A negative result from the dual receiver ends the call
// before the primary is reached.
int32_t VideoCodingModuleImpl::IncomingPacket(const uint8_t* incomingPayload,
                                              uint32_t payloadLength,
                                              const RtpHeaderInfo& rtpInfo) {
  const VCMPacket packet(incomingPayload, payloadLength, rtpInfo);
  const uint16_t width = static_cast<uint16_t>(rtpInfo.vp8.frameWidth);
  const uint16_t height = static_cast<uint16_t>(rtpInfo.vp8.frameHeight);
  int32_t ret;
  if (dualReceiver_.State() != kPassive) {
    ret = dualReceiver_.InsertPacket(packet, width, height);
    // The flush indicator is tested before the general error test, so that it leads to a reset and
    // not to an early return.
    if (ret == kVcmFlushIndicator) {
      AskForFlushedKeyFrame();
      ResetDecoder();
    } else if (ret < 0) {
      return ret;
    }
  }
  ret = receiver_.InsertPacket(packet, width, height);
  if (ret == kVcmFlushIndicator) {
    AskForFlushedKeyFrame();
    ResetDecoder();
  } else if (ret < 0) {
    return ret;
  }
  return kVcmOk;
}

int32_t VideoCodingModuleImpl::SetMinimumPlayoutDelay(
    uint32_t minPlayoutDelayMs) {
  timing_.SetMinimumTotalDelay(minPlayoutDelayMs);
  return kVcmOk;
}

int32_t VideoCodingModuleImpl::SetRenderDelay(uint32_t timeMs) {
  timing_.SetRenderDelay(timeMs);
  return kVcmOk;
}

int32_t VideoCodingModuleImpl::Delay() const {
  return static_cast<int32_t>(timing_.TargetVideoDelay());
}

int32_t VideoCodingModuleImpl::ReceivedFrameCount(
    VCMFrameCount& frameCount) const {
  return receiver_.ReceivedFrameCount(frameCount);
}

uint32_t VideoCodingModuleImpl::DiscardedPackets() const {
  return receiver_.DiscardedPackets();
}

int32_t VideoCodingModuleImpl::SetSenderNackMode(int mode) {
  CriticalSectionScoped lock(sendCritSect_.get());
  // Mode 0 switches NACK off and 1 switches it on. Mode 2 is refused, while any other value, such
  // as 7, returns kVcmOk and changes nothing.
  switch (mode) {
    case 0:
      mediaOpt_.EnableProtectionMethod(false, kNack);
      break;
    case 1:
      mediaOpt_.EnableProtectionMethod(true, kNack);
      break;
    case 2:
      return kVcmNotImplemented;
    default:
      break;
  }
  return kVcmOk;
}

int32_t VideoCodingModuleImpl::SetSenderReferenceSelection(bool) {
  return kVcmNotImplemented;
}

int32_t VideoCodingModuleImpl::SetSenderFEC(bool enable) {
  CriticalSectionScoped lock(sendCritSect_.get());
  mediaOpt_.EnableProtectionMethod(enable, kFec);
  return kVcmOk;
}

int32_t VideoCodingModuleImpl::SetSenderKeyFramePeriod(uint32_t) {
  return kVcmNotImplemented;
}

// Sets the NACK modes of both receivers and the key-request mode together under one lock, so
// Decode does not see half of a change while it handles a frame. Combinations that are refused
// return before anything is altered.
int32_t VideoCodingModuleImpl::SetReceiverRobustnessMode(
    VCMReceiverRobustness robustnessMode, VCMDecodeErrors errorMode) {
  CriticalSectionScoped lock(receiveCritSect_.get());
  switch (robustnessMode) {
    case kRobustnessNone:
      receiver_.SetNackMode(kNoNack);
      dualReceiver_.SetNackMode(kNoNack);
      // With no NACK nothing is resent, so if decode errors are not allowed, each damaged frame
      // must lead to a key frame. If they are allowed, only a failed decode does.
      keyRequestMode_ = errorMode == kNoDecodeErrors ? kKeyOnLoss : kKeyOnError;
      break;
    case kRobustnessHardNack:
      // Hard NACK waits for resent packets, which does not go together with allowing errors.
      if (errorMode == kAllowDecodeErrors) return kVcmParameterError;
      receiver_.SetNackMode(kNackInfinite);
      dualReceiver_.SetNackMode(kNoNack);
      keyRequestMode_ = kKeyOnError;
      break;
    case kRobustnessSoftNack:
      return kVcmNotImplemented;
    case kRobustnessDualDecoder:
      // The primary decodes on without NACK while the dual receiver recovers the loss, so errors
      // have to be acceptable in the meantime.
      if (errorMode == kNoDecodeErrors) return kVcmParameterError;
      receiver_.SetNackMode(kNoNack);
      dualReceiver_.SetNackMode(kNackInfinite);
      keyRequestMode_ = kKeyOnError;
      break;
    case kRobustnessReferenceSelection:
      return kVcmNotImplemented;
    default:
      break;
  }
  return kVcmOk;
}

// The receive and send settings are read under their own locks, one after the other. Each half is
// consistent in itself, but a change made between the two can show in one half only.
VideoCodingModuleImpl::ProtectionState VideoCodingModuleImpl::Protection()
    const {
  ProtectionState state;
  {
    CriticalSectionScoped lock(receiveCritSect_.get());
    state.receiverNack = receiver_.NackMode();
    state.dualReceiverNack = dualReceiver_.NackMode();
    state.keyRequestMode = keyRequestMode_;
  }
  CriticalSectionScoped lock(sendCritSect_.get());
  state.senderMethod = mediaOpt_.ProtectionMethod();
  return state;
}

}  // namespace morva
