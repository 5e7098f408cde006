/*
 * Moves raw frames through filtering, recording, preprocessing and encoding to RTP, and feeds
 * network feedback back into the encoder. DeliverFrame takes a frame in and ends by giving it to
 * vcm_; encoded data comes back through SendData and leaves through defaultRtpRtcp_. Bitrate
 * estimates, key-frame requests and picture-loss reports come in through separate callbacks and
 * change how later frames are encoded. Init has to succeed first because it wires those callbacks,
 * and SetEncoder then sets the real codec and starts RTP sending. Separate locks guard the
 * application's callbacks, the pause and key-frame timing state, and the picture-loss feedback.
 */
#include "morva/video_engine/vieencoder.h"

#include <algorithm>

#include "morva/rtp_rtcp/rtprtcp.h"
#include "morva/system/processthread.h"
#include "morva/system/ticktime.h"
#include "morva/system/trace.h"
#include "morva/video_engine/viedefines.h"
#include "morva/video_engine/vieeffectfilter.h"
#include "morva/video_engine/vieencoderobserver.h"
#include "morva/video_modules/video_coding/videocodingmodule.h"
#include "morva/video_modules/video_processing/videoprocessingmodule.h"

namespace morva {

namespace {
// Intra requests closer than this to the last honoured one are ignored.
constexpr int64_t kViEEncoderMinIntraRequestIntervalMs = 300;
// A spell of key-frame requests that come too soon ends this long after
// the last of them.
constexpr int64_t kViEEncoderIntraStormQuietMs = 1000;
// An RTP header carries at most this many contributing sources.
constexpr int kViEEncoderMaxCsrcs = 15;
}  // namespace

// Lets the coding module change the size and rate of the frames it is fed: its request goes
// straight to the preprocessor, so it takes effect on frames that DeliverFrame preprocesses
// afterwards.
class ViEEncoder::QMVideoSettingsCallback : public VCMQMSettingsCallback {
 public:
  explicit QMVideoSettingsCallback(VideoProcessingModule* vpm) : vpm_(vpm) {}
  ~QMVideoSettingsCallback() override = default;
  int32_t SetVideoQMSettings(uint32_t frameRate, uint32_t width,
                             uint32_t height) override {
    // The argument order changes here: the callback gets the frame rate first, while the
    // preprocessor takes it last.
    return vpm_->SetTargetResolution(width, height, frameRate);
  }

 private:
  // Not owned. The encoder's destructor frees the coding module, which calls this object, before
  // the preprocessor this points to.
  VideoProcessingModule* vpm_;
};

// Adapter between the bitrate controller and the encoder, which does not itself implement
// BitrateObserver. It only forwards, so the controller's calls run ViEEncoder::OnNetworkChanged on
// the controller's calling thread.
class ViEEncoder::ViEBitrateObserver : public BitrateObserver {
 public:
  explicit ViEBitrateObserver(ViEEncoder* owner) : owner_(owner) {}
  void OnNetworkChanged(uint32_t bitrateBps, uint8_t fractionLost,
                        uint32_t rttMs) override {
    owner_->OnNetworkChanged(bitrateBps, fractionLost, rttMs);
  }

 private:
  // A back pointer without ownership. The destructor takes this observer out of the controller
  // before the encoder's modules go away.
  ViEEncoder* owner_;
};

// Both modules and the RTP module get the same trace id, so their trace lines can be matched to
// one channel: engine 1 with channel 2 gives (1 << 16) + 2 = 65538. Nothing is registered with the
// process thread or wired together yet; that waits for Init, which can report failure.
ViEEncoder::ViEEncoder(int32_t engineId, int32_t channelId,
                       uint32_t numberOfCores,
                       ProcessThread& moduleProcessThread,
                       BitrateController* bitrateController)
    : engineId_(engineId),
      channelId_(channelId),
      numberOfCores_(numberOfCores),
      vcm_(VideoCodingModule::Create(ViETraceId(engineId, channelId))),
      vpm_(VideoProcessingModule::Create(ViETraceId(engineId, channelId))),
      callbackCritsect_(CriticalSectionWrapper::CreateCriticalSection()),
      dataCritsect_(CriticalSectionWrapper::CreateCriticalSection()),
      bitrateObserver_(new ViEBitrateObserver(this)),
      bitrateController_(bitrateController),
      moduleProcessThread_(moduleProcessThread),
      pictureLossCritsect_(CriticalSectionWrapper::CreateCriticalSection()),
      fileRecorder_(channelId) {
  Trace::Add(kTraceMemory, kTraceVideo, Id(),
             "%s(engine_id: %d) 0x%p - Constructor",
             "morva::ViEEncoder::ViEEncoder", engineId,
             static_cast<void*>(this));
  RtpRtcp::Configuration configuration;
  configuration.id = ViETraceId(engineId, channelId);
  configuration.audio = false;
  // Created in the body and not in the initializer list because the configuration has to be filled
  // in first.
  defaultRtpRtcp_.reset(RtpRtcp::CreateRtpRtcp(configuration));
}

// The order matters. The modules leave the process thread first, so it stops calling them, then
// the bitrate observer is removed, and only then are the objects freed.
ViEEncoder::~ViEEncoder() {
  Trace::Add(kTraceMemory, kTraceVideo, Id(),
             "ViEEncoder Destructor 0x%p, engine_id: %d",
             static_cast<void*>(this), engineId_);
  moduleProcessThread_.DeRegisterModule(vcm_.get());
  moduleProcessThread_.DeRegisterModule(vpm_.get());
  moduleProcessThread_.DeRegisterModule(defaultRtpRtcp_.get());
  if (bitrateController_)
    bitrateController_->RemoveBitrateObserver(bitrateObserver_.get());
  // The coding module goes first because it holds raw pointers to this encoder and to qmCallback_.
  // Left to the implicit member destruction, qmCallback_ and the locks used by SendData would be
  // destroyed before it.
  vcm_.reset();
  vpm_.reset();
  qmCallback_.reset();
}

int32_t ViEEncoder::Id() const { return ViETraceId(engineId_, channelId_); }

// Checks the modules, registers them, installs a default codec and connects the callbacks,
// stopping at the first failure. Earlier steps are not undone on false; the destructor deregisters
// the modules in either case.
bool ViEEncoder::Init() {
  if (!vcm_ || !vpm_ || !defaultRtpRtcp_)
    return false;
  if (vcm_->InitializeSender() != 0) {
    Trace::Add(kTraceError, kTraceVideo, Id(), "%s InitializeSender failure",
               "morva::ViEEncoder::Init");
    return false;
  }
  vpm_->EnableTemporalDecimation(true);
  vpm_->EnableContentAnalysis(false);
  if (moduleProcessThread_.RegisterModule(vcm_.get()) != 0 ||
      moduleProcessThread_.RegisterModule(defaultRtpRtcp_.get()) != 0) {
    Trace::Add(kTraceError, kTraceVideo, Id(), "%s RegisterModule failure",
               "morva::ViEEncoder::Init");
    return false;
  }
  // Has to exist before RegisterQMCallback below, which is given the raw pointer.
  qmCallback_.reset(new QMVideoSettingsCallback(vpm_.get()));

  VideoCodec videoCodec;
  // Codec 0 of the coding module's list serves as a starting configuration, so that a send codec
  // is set before the application calls SetEncoder.
  if (VideoCodingModule::Codec(0, &videoCodec) != kVcmOk) {
    Trace::Add(kTraceError, kTraceVideo, Id(), "%s Codec failure",
               "morva::ViEEncoder::Init");
    return false;
  }
  // The RTP module's payload limit is passed along so that the coding module produces pieces that
  // fit into one packet.
  if (vcm_->RegisterSendCodec(&videoCodec, numberOfCores_,
                              defaultRtpRtcp_->MaxDataPayloadLength()) !=
      kVcmOk) {
    Trace::Add(kTraceError, kTraceVideo, Id(), "%s RegisterSendCodec failure",
               "morva::ViEEncoder::Init");
    return false;
  }
  if (defaultRtpRtcp_->RegisterSendPayload(videoCodec) != 0) {
    Trace::Add(kTraceError, kTraceVideo, Id(),
               "%s RegisterSendPayload failure", "morva::ViEEncoder::Init");
    return false;
  }
  // From here on the encoder's output reaches SendData, and the statistics registered next reach
  // SendStatistics.
  if (vcm_->RegisterTransportCallback(this) != 0) {
    Trace::Add(kTraceError, kTraceVideo, Id(),
               "ViEEncoder: VCM::RegisterTransportCallback failure");
    return false;
  }
  if (vcm_->RegisterSendStatisticsCallback(this) != 0) {
    Trace::Add(kTraceError, kTraceVideo, Id(),
               "ViEEncoder: VCM::RegisterSendStatisticsCallback failure");
    return false;
  }
  if (vcm_->RegisterQMCallback(qmCallback_.get()) != 0) {
    Trace::Add(kTraceError, kTraceVideo, Id(),
               "VCM::RegisterQMCallback failure");
    return false;
  }
  return true;
}

// The flag acts at both ends of the path: DeliverFrame drops new raw frames, and SendData drops
// packets of a frame that was already being encoded when the pause began.
void ViEEncoder::Pause() {
  CriticalSectionScoped cs(dataCritsect_.get());
  paused_ = true;
}

void ViEEncoder::Restart() {
  CriticalSectionScoped cs(dataCritsect_.get());
  paused_ = false;
}

// Applies the codec to the preprocessor, the RTP module, the coding module and the bitrate
// controller in turn. A failure returns -1 at once and leaves the earlier steps in force, so the
// parts can then hold different settings until a later call succeeds.
int32_t ViEEncoder::SetEncoder(const VideoCodec& videoCodec) {
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(),
             "%s: CodecType: %d, width: %u, height: %u",
             "morva::ViEEncoder::SetEncoder",
             static_cast<int>(videoCodec.codecType), videoCodec.width,
             videoCodec.height);
  if (vpm_->SetTargetResolution(videoCodec.width, videoCodec.height,
                                videoCodec.maxFramerate) != 0) {
    Trace::Add(kTraceError, kTraceVideo, Id(),
               "Could not set VPM target dimensions");
    return -1;
  }
  if (defaultRtpRtcp_->RegisterSendPayload(videoCodec) != 0) {
    Trace::Add(kTraceError, kTraceVideo, Id(),
               "Could register RTP module video payload");
    return -1;
  }
  // Codec bitrates are in kbit/s, while the RTP module and the controller take bit/s: a start
  // bitrate of 300 becomes 300000.
  defaultRtpRtcp_->SetTargetSendBitrate(videoCodec.startBitrate * 1000);
  if (vcm_->RegisterSendCodec(&videoCodec, numberOfCores_,
                              defaultRtpRtcp_->MaxDataPayloadLength()) !=
      kVcmOk) {
    Trace::Add(kTraceError, kTraceVideo, Id(), "Could not register send codec");
    return -1;
  }
  // Sending is switched on just once; a codec change in mid-stream finds it running and leaves it
  // alone.
  if (!defaultRtpRtcp_->Sending() &&
      defaultRtpRtcp_->SetSendingStatus(true) != 0) {
    Trace::Add(kTraceError, kTraceVideo, Id(), "Could start RTP module sending");
    return -1;
  }
  // Done last, so a codec that was refused above never changes the controller's limits. From here
  // the controller may answer with OnNetworkChanged, which replaces the start bitrate.
  if (bitrateController_) {
    bitrateController_->SetBitrateObserver(
        bitrateObserver_.get(), videoCodec.startBitrate * 1000,
        videoCodec.minBitrate * 1000, videoCodec.maxBitrate * 1000);
  }
  return 0;
}

int32_t ViEEncoder::GetEncoder(VideoCodec& videoCodec) {
  if (vcm_->SendCodec(&videoCodec) != 0) {
    Trace::Add(kTraceError, kTraceVideo, Id(), "Could not get VCM send codec");
    return -1;
  }
  return 0;
}

// Null is refused here because the coding module takes a null encoder as a request to remove one,
// which is what DeRegisterExternalEncoder relies on.
int32_t ViEEncoder::RegisterExternalEncoder(VideoEncoder* encoder,
                                            uint8_t plType) {
  if (encoder == nullptr)
    return -1;
  if (vcm_->RegisterExternalEncoder(encoder, plType, false) != kVcmOk) {
    Trace::Add(kTraceError, kTraceVideo, Id(),
               "Could not register external encoder");
    return -1;
  }
  return 0;
}

// Removes the external encoder and, if the current send codec used its payload type, registers
// that codec again so that the internal encoder takes over.
int32_t ViEEncoder::DeRegisterExternalEncoder(uint8_t plType) {
  VideoCodec currentCodec;
  // Read before the removal, so that the codec's settings and its present rate can be restored
  // afterwards.
  const bool haveCodec = vcm_->SendCodec(&currentCodec) == kVcmOk;
  if (haveCodec) {
    uint32_t targetKbps = 0;
    // The current target replaces the configured start bitrate, so the new encoder goes on at the
    // rate the network has been found to carry. If a codec started at 300 and has been steered to
    // 800, it resumes at 800. On failure the configured value stays.
    if (vcm_->Bitrate(targetKbps) == 0)
      currentCodec.startBitrate = targetKbps;
    else
      Trace::Add(kTraceWarning, kTraceVideo, Id(),
                 "Failed to get the current encoder target bitrate.");
  }
  if (vcm_->RegisterExternalEncoder(nullptr, plType) != kVcmOk) {
    Trace::Add(kTraceError, kTraceVideo, Id(),
               "Could not deregister external encoder");
    return -1;
  }
  // With another payload type in use, the removed encoder was not the active one and the running
  // codec is left undisturbed.
  if (haveCodec && currentCodec.plType == plType) {
    if (vcm_->RegisterSendCodec(&currentCodec, numberOfCores_,
                                defaultRtpRtcp_->MaxDataPayloadLength()) !=
        kVcmOk) {
      Trace::Add(kTraceError, kTraceVideo, Id(),
                 "Could not use internal encoder");
      return -1;
    }
  }
  return 0;
}

// Copies the codec's configuration data into the caller's buffer, which must hold 128 bytes. A
// result of zero counts as a failure too, and the size is set to 0 then, so the caller never reads
// a stale length.
int32_t ViEEncoder::GetCodecConfigParameters(
    unsigned char configParameters[128], unsigned char& configParametersSize) {
  const int32_t numParameters =
      vcm_->CodecConfigParameters(configParameters, 128);
  if (numParameters <= 0) {
    configParametersSize = 0;
    Trace::Add(kTraceError, kTraceVideo, Id(), "Could not get config parameters");
    return -1;
  }
  // The cap keeps the reported size within the buffer and within an unsigned char.
  configParametersSize =
      static_cast<unsigned char>(std::min<int32_t>(numParameters, 128));
  return 0;
}

// Only switching off is supported: it selects fast rescaling in the preprocessor. Asking for
// scaling returns -1 and changes nothing.
int32_t ViEEncoder::ScaleInputImage(bool enable) {
  if (enable) {
    Trace::Add(kTraceError, kTraceVideo, Id(), "%s not supported",
               "morva::ViEEncoder::ScaleInputImage");
    return -1;
  }
  vpm_->SetInputFrameResampleMode(kFastRescaling);
  return 0;
}

RtpRtcp* ViEEncoder::SendRtpRtcpModule() { return defaultRtpRtcp_.get(); }

// Goes directly to the coding module, so the minimum interval kept by OnReceivedIntraFrameRequest
// neither delays this request nor is restarted by it.
int32_t ViEEncoder::SendKeyFrame() { return vcm_->IntraFrameRequest(); }

// The two counts are written only on success; on -1 the caller's variables keep their old values.
int32_t ViEEncoder::SendCodecStatistics(uint32_t& numKeyFrames,
                                        uint32_t& numDeltaFrames) {
  VCMFrameCount sentFrames;
  if (vcm_->SentFrameCount(sentFrames) != kVcmOk) {
    Trace::Add(kTraceError, kTraceVideo, Id(),
               "%s: Could not get sent frame information",
               "morva::ViEEncoder::SendCodecStatistics");
    return -1;
  }
  numKeyFrames = sentFrames.numKeyFrames;
  numDeltaFrames = sentFrames.numDeltaFrames;
  return 0;
}

// Gives -1 both without a controller and when the controller has no estimate to give.
int32_t ViEEncoder::EstimatedSendBandwidth(
    uint32_t* availableBandwidth) const {
  if (!bitrateController_ ||
      !bitrateController_->AvailableBandwidth(availableBandwidth))
    return -1;
  return 0;
}

int ViEEncoder::CodecTargetBitrate(uint32_t* bitrate) const {
  if (vcm_->Bitrate(*bitrate) != 0)
    return -1;
  return 0;
}

// Brings the coding module's loss protection in line with the FEC and NACK settings of the RTP
// module. It has to be called after those settings change, as nothing here watches them.
int32_t ViEEncoder::UpdateProtectionMethod() {
  bool fecEnabled = false;
  uint8_t dummyPtypeRed = 0;
  uint8_t dummyPtypeFec = 0;
  if (defaultRtpRtcp_->GenericFECStatus(fecEnabled, dummyPtypeRed,
                                        dummyPtypeFec) != 0)
    return -1;
  const bool nackEnabled = defaultRtpRtcp_->NACK() != kNackOff;
  // Nothing changed, so the codec is not registered again for no reason.
  if (fecEnabled_ == fecEnabled && nackEnabled_ == nackEnabled)
    return 0;
  fecEnabled_ = fecEnabled;
  nackEnabled_ = nackEnabled;

  // FEC and NACK together form a mode of their own. Otherwise each is set on its own and the
  // combined mode is turned off: with NACK alone, the calls pass false for FEC, true for NACK and
  // false for both.
  if (fecEnabled && nackEnabled) {
    vcm_->SetVideoProtection(kProtectionNackFEC, true);
  } else {
    vcm_->SetVideoProtection(kProtectionFEC, fecEnabled_);
    vcm_->SetVideoProtection(kProtectionNack, nackEnabled_);
    vcm_->SetVideoProtection(kProtectionNackFEC, false);
  }

  // Without protection there are no FEC rates to pass on, so ProtectionRequest is disconnected.
  if (!fecEnabled_ && !nackEnabled_) {
    vcm_->RegisterProtectionCallback(nullptr);
    return 0;
  }
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s: FEC status ",
             "morva::ViEEncoder::UpdateProtectionMethod");
  vcm_->RegisterProtectionCallback(this);
  VideoCodec codec;
  // The send codec is registered again with the payload limit as it stands under the new
  // protection, and with the current target bitrate, so that switching protection does not throw
  // the rate back to its configured start value.
  if (vcm_->SendCodec(&codec) == 0) {
    uint32_t currentBitrateKbps = 0;
    if (vcm_->Bitrate(currentBitrateKbps) != 0)
      Trace::Add(kTraceWarning, kTraceVideo, Id(),
                 "Failed to get the current encoder target bitrate.");
    else
      codec.startBitrate = currentBitrateKbps;
    if (vcm_->RegisterSendCodec(&codec, numberOfCores_,
                                defaultRtpRtcp_->MaxDataPayloadLength()) !=
        0) {
      Trace::Add(kTraceError, kTraceVideo, Id(),
                 "%s: Failed to update Sendcodec when enabling FEC",
                 "morva::ViEEncoder::UpdateProtectionMethod");
      return -1;
    }
  }
  return 0;
}

// Holds one observer: null removes it, and adding a second one without removing the first fails.
// The observer is called with the same lock held, so once a removal has returned, no call to it is
// still running and it may be destroyed.
int32_t ViEEncoder::RegisterCodecObserver(ViEEncoderObserver* observer) {
  CriticalSectionScoped cs(callbackCritsect_.get());
  if (observer) {
    if (codecObserver_) {
      Trace::Add(kTraceError, kTraceVideo, Id(), "%s: observer already set.",
                 "morva::ViEEncoder::RegisterCodecObserver");
      return -1;
    }
    Trace::Add(kTraceStateInfo, kTraceVideo, Id(),
               "%s: observer added", "morva::ViEEncoder::RegisterCodecObserver");
    codecObserver_ = observer;
    return 0;
  }
  if (codecObserver_ == nullptr) {
    Trace::Add(kTraceError, kTraceVideo, Id(), "%s: observer does not exist.",
               "morva::ViEEncoder::RegisterCodecObserver");
    return -1;
  }
  Trace::Add(kTraceStateInfo, kTraceVideo, Id(),
             "%s: observer removed", "morva::ViEEncoder::RegisterCodecObserver");
  codecObserver_ = nullptr;
  return 0;
}

// Follows the rules of RegisterCodecObserver: one filter at a time, null to remove, and -1 for
// removing what is not there. Since Transform runs under this lock, removal waits for a frame
// being filtered.
int32_t ViEEncoder::RegisterEffectFilter(ViEEffectFilter* effectFilter) {
  CriticalSectionScoped cs(callbackCritsect_.get());
  if (effectFilter == nullptr) {
    if (effectFilter_ == nullptr) {
      Trace::Add(kTraceError, kTraceVideo, Id(), "%s: no effect filter added",
                 "morva::ViEEncoder::RegisterEffectFilter");
      return -1;
    }
    Trace::Add(kTraceStateInfo, kTraceVideo, Id(),
               "%s: deregister effect filter",
               "morva::ViEEncoder::RegisterEffectFilter");
  } else {
    if (effectFilter_) {
      Trace::Add(kTraceError, kTraceVideo, Id(),
                 "%s: effect filter already added ",
                 "morva::ViEEncoder::RegisterEffectFilter");
      return -1;
    }
    Trace::Add(kTraceStateInfo, kTraceVideo, Id(), "%s: register effect",
               "morva::ViEEncoder::RegisterEffectFilter");
  }
  effectFilter_ = effectFilter;
  return 0;
}

ViEFileRecorder& ViEEncoder::GetOutgoingFileRecorder() { return fileRecorder_; }

// The units differ by receiver: the coding module gets kbit/s and the RTP module bit/s. The
// division drops the remainder, so 1234567 bit/s sets the encoder to 1234 kbit/s.
void ViEEncoder::OnNetworkChanged(uint32_t bitrateBps, uint8_t fractionLost,
                                  uint32_t roundTripTimeMs) {
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(),
             "%s(bitrate_bps: %u, fraction_lost: %u, rtt_ms: %u",
             "morva::ViEEncoder::OnNetworkChanged", bitrateBps,
             static_cast<unsigned>(fractionLost), roundTripTimeMs);
  vcm_->SetChannelParameters(bitrateBps / 1000, fractionLost, roundTripTimeMs);
  defaultRtpRtcp_->SetTargetSendBitrate(bitrateBps);
}

// Limits how often remote peers can force a key frame, which costs far more bits than a delta
// frame. With one honoured at 1000 ms, a request at 1200 is ignored, and one at 1300 is honoured
// because the interval is then exactly 300.
void ViEEncoder::OnReceivedIntraFrameRequest(uint32_t /*ssrc*/) {
  Trace::Add(kTraceStateInfo, kTraceVideo, Id(), "%s",
             "morva::ViEEncoder::OnReceivedIntraFrameRequest");
  {
    CriticalSectionScoped cs(callbackCritsect_.get());
    // The observer hears of every request, including those that the timing check below ignores.
    if (codecObserver_) codecObserver_->KeyFrameRequested(channelId_);
  }
  const int64_t now = TickTime::Now();
  int ignored = 0;
  {
    CriticalSectionScoped cs(dataCritsect_.get());
    // Zero means that no request has been honoured yet, so the first one always passes.
    if (timeLastIntraRequestMs_ != 0 &&
        now - timeLastIntraRequestMs_ < kViEEncoderMinIntraRequestIntervalMs) {
      Trace::Add(kTraceStream, kTraceVideo, Id(),
                 "%s: Not not encoding new intra due to timing",
                 "morva::ViEEncoder::OnReceivedIntraFrameRequest");
      // A peer that asks faster than that (thousands a second, say) is
      // told of once as it starts, and with the count once it stops.
      if (intraRequestsIgnored_++ == 0) {
        Trace::Add(kTraceWarning, kTraceVideo, Id(),
                   "Key-frame requests come faster than one per %d ms: those "
                   "in between are ignored",
                   static_cast<int>(kViEEncoderMinIntraRequestIntervalMs));
      }
      timeLastIgnoredIntraRequestMs_ = now;
      return;
    }
    // Only honoured requests move this time. If ignored ones did too, a peer asking steadily every
    // 100 ms would never get another key frame.
    timeLastIntraRequestMs_ = now;
    // The spell counts as over only after a quiet second. With the last ignored request at 1200,
    // one honoured at 1300 keeps the count, and one at 2500 reports and clears it. The report
    // rides on an honoured request, so it waits until one comes.
    if (intraRequestsIgnored_ > 0 &&
        now - timeLastIgnoredIntraRequestMs_ >= kViEEncoderIntraStormQuietMs) {
      ignored = intraRequestsIgnored_;
      intraRequestsIgnored_ = 0;
    }
  }
  if (ignored > 0) {
    Trace::Add(kTraceWarning, kTraceVideo, Id(),
               "%d key-frame requests came too soon after a key frame and "
               "were ignored",
               ignored);
  }
  // Called with the locks released, so that the coding module is not entered while pause checks in
  // SendData or DeliverFrame wait.
  vcm_->IntraFrameRequest();
}

// Only the latest report is kept: a second one before the next VP8 frame overwrites the first.
void ViEEncoder::OnReceivedSliceLossIndication(uint32_t /*ssrc*/,
                                               uint8_t pictureId) {
  CriticalSectionScoped cs(pictureLossCritsect_.get());
  pictureIdSLI_ = pictureId;
  hasReceivedSLI_ = true;
}

// Stored apart from the slice-loss report, so one frame can carry both kinds of feedback.
void ViEEncoder::OnReceivedReferencePictureSelection(uint32_t /*ssrc*/,
                                                     uint64_t pictureId) {
  CriticalSectionScoped cs(pictureLossCritsect_.get());
  pictureIdRPSI_ = pictureId;
  hasReceivedRPSI_ = true;
}

// Copies the stored feedback and clears the flags in one locked step, so each report is handed
// over once and one arriving meanwhile is kept for the next frame. The picture ids are left as
// they are, since they count only while their flag is set.
void ViEEncoder::TakeVp8Feedback(CodecSpecificInfo* info) {
  info->codecType = kVideoCodecVP8;
  CriticalSectionScoped cs(pictureLossCritsect_.get());
  info->codecSpecific.VP8.hasReceivedSLI = hasReceivedSLI_;
  info->codecSpecific.VP8.pictureIdSLI = pictureIdSLI_;
  info->codecSpecific.VP8.hasReceivedRPSI = hasReceivedRPSI_;
  info->codecSpecific.VP8.pictureIdRPSI = pictureIdRPSI_;
  hasReceivedSLI_ = false;
  hasReceivedRPSI_ = false;
}

// Called by the coding module with encoded data. While paused the data is dropped, but 0 is
// returned so that the encoder does not take the pause for a send error.
int32_t ViEEncoder::SendData(FrameType frameType, uint8_t payloadType,
                             uint32_t timeStamp, const uint8_t* payloadData,
                             uint32_t payloadSize,
                             const RTPFragmentationHeader* fragmentation,
                             const RtpModuleVideoHeader* videoHeader) {
  {
    CriticalSectionScoped cs(dataCritsect_.get());
    if (paused_)
      return 0;
  }
  // The lock covers only the flag and is released before sending, so Pause and the other users of
  // dataCritsect_ do not wait for the RTP module.
  return defaultRtpRtcp_->SendOutgoingData(
      frameType, static_cast<int8_t>(payloadType), timeStamp, payloadData,
      payloadSize, fragmentation, videoHeader);
}

// Passes the new FEC strengths to the RTP module and returns the rates it really sends, from which
// the coding module can divide its bitrate. A failed FEC update is only traced; the rates are
// still filled in.
int32_t ViEEncoder::ProtectionRequest(const FecProtectionParams* deltaParams,
                                      const FecProtectionParams* keyParams,
                                      uint32_t* sentVideoRateBps,
                                      uint32_t* sentNackRateBps,
                                      uint32_t* sentFecRateBps) {
  Trace::Add(kTraceStream, kTraceVideo, Id(),
             "%s, deltaFECRate: %u, key_fecrate: %u, "
             "delta_use_uep_protection: %d, key_use_uep_protection: %d, ",
             "morva::ViEEncoder::ProtectionRequest",
             static_cast<unsigned>(deltaParams->fecRate),
             static_cast<unsigned>(keyParams->fecRate),
             static_cast<int>(deltaParams->useUepProtection),
             static_cast<int>(keyParams->useUepProtection));
  if (defaultRtpRtcp_->SetFecProtection(deltaParams, keyParams) != 0) {
    Trace::Add(kTraceError, kTraceVideo, Id(),
               "%s: Could not update FEC parameters",
               "morva::ViEEncoder::ProtectionRequest");
  }
  uint32_t total = 0;
  // The order differs between the two interfaces: here FEC comes before NACK, while this method's
  // parameters have NACK first. The total is not wanted by the caller.
  defaultRtpRtcp_->SentBitrates(&total, sentVideoRateBps, sentFecRateBps,
                                sentNackRateBps);
  return 0;
}

int32_t ViEEncoder::SendStatistics(uint32_t bitRate, uint32_t frameRate) {
  CriticalSectionScoped cs(callbackCritsect_.get());
  if (codecObserver_) {
    Trace::Add(kTraceStateInfo, kTraceVideo, Id(), "%s: bitrate %u, framerate %u",
               "morva::ViEEncoder::SendStatistics", bitRate, frameRate);
    // The observer takes the frame rate before the bitrate, the reverse of this callback's own
    // parameters.
    codecObserver_->OutgoingRate(channelId_, frameRate, bitRate);
  }
  return 0;
}

// Takes one raw frame through the whole sending path, changing it in place. The steps depend on
// their order: the filter needs the new timestamp, the recording shows the filtered picture, and
// the preprocessor may drop or resize a frame only after it was recorded.
void ViEEncoder::DeliverFrame(int /*id*/, VideoFrame& videoFrame, int numCsrcs,
                              const uint32_t csrc[]) {
  Trace::Add(kTraceStream, kTraceVideo, Id(), "%s: %llu",
             "morva::ViEEncoder::DeliverFrame",
             static_cast<unsigned long long>(videoFrame.TimeStamp()));
  {
    CriticalSectionScoped cs(dataCritsect_.get());
    // Checked before any work, so a paused or not yet sending channel neither filters nor records
    // the frame.
    if (paused_ || !defaultRtpRtcp_->IsSendingMedia())
      return;
  }
  // RTP video uses a 90 kHz clock, thus 90 ticks per millisecond: a render time of 1000 ms gives
  // 90000. The cast keeps the low 32 bits, so the timestamp wraps around, as RTP timestamps do.
  const uint32_t timeStamp90k =
      static_cast<uint32_t>(videoFrame.RenderTimeMs() * 90);
  videoFrame.SetTimeStamp(timeStamp90k);
  {
    CriticalSectionScoped cs(callbackCritsect_.get());
    if (effectFilter_) {
      effectFilter_->Transform(static_cast<int>(videoFrame.Length()),
                               videoFrame.Buffer(), videoFrame.TimeStamp(),
                               videoFrame.Width(), videoFrame.Height());
    }
  }
  // Recorded at the captured size and rate, before the preprocessor adapts the frame to the
  // encoder.
  fileRecorder_.RecordVideoFrame(videoFrame);

  // With no sources given, the list set by an earlier frame stays in the RTP module.
  if (numCsrcs > 0 && csrc != nullptr) {
    uint32_t tempCsrc[kViEEncoderMaxCsrcs];
    const int count = std::min(numCsrcs, kViEEncoderMaxCsrcs);
    // The value 1 is a placeholder for this channel's own SSRC. With SSRC 500, the list {1, 77} is
    // sent as {500, 77}. The change is made in a local copy because the caller's array is const.
    for (int i = 0; i < count; ++i)
      tempCsrc[i] = csrc[i] == 1 ? defaultRtpRtcp_->SSRC() : csrc[i];
    defaultRtpRtcp_->SetCSRCs(tempCsrc, static_cast<uint8_t>(count));
  }

  CodecSpecificInfo codecSpecificInfo;
  const bool vp8 = vcm_->SendCodec() == kVideoCodecVP8;
  if (vp8)
    TakeVp8Feedback(&codecSpecificInfo);

  VideoFrame* decimatedFrame = nullptr;
  // Besides an error code it can return 1 for a frame to be skipped, which is normal and therefore
  // not traced.
  const int32_t ret = vpm_->PreprocessFrame(&videoFrame, &decimatedFrame);
  if (ret == 1)
    return;  // dropped to hold the target frame rate
  if (ret != 0) {
    Trace::Add(kTraceError, kTraceVideo, Id(),
               "%s: Error preprocessing frame %u",
               "morva::ViEEncoder::DeliverFrame", videoFrame.TimeStamp());
    return;
  }
  // No separate output means that the frame needed no resizing, so the filtered original is
  // encoded.
  if (decimatedFrame == nullptr)
    decimatedFrame = &videoFrame;
  int32_t encoded;
  if (vp8) {
    // Only VP8 gets the content metrics and the picture-loss feedback; other codecs are given the
    // frame alone.
    encoded = vcm_->AddVideoFrame(*decimatedFrame, vpm_->ContentMetrics(),
                                  &codecSpecificInfo);
  } else {
    encoded = vcm_->AddVideoFrame(*decimatedFrame);
  }
  // There is no caller to report to, so a failure costs this frame and the next one is tried as
  // usual.
  if (encoded != kVcmOk) {
    Trace::Add(kTraceError, kTraceVideo, Id(), "%s: Error encoding frame %u",
               "morva::ViEEncoder::DeliverFrame", videoFrame.TimeStamp());
  }
}

// The delay goes to the RTP module and to the file recorder alike, so that both account for the
// same capture delay.
void ViEEncoder::DelayChanged(int /*id*/, int frameDelay) {
  Trace::Add(kTraceStream, kTraceVideo, Id(), "%s: %u",
             "morva::ViEEncoder::DelayChanged",
             static_cast<unsigned>(frameDelay));
  defaultRtpRtcp_->SetCameraDelay(frameDelay);
  fileRecorder_.SetFrameDelay(frameDelay);
}

// Answers the frame provider with the send codec's size and maximum frame rate, so it can capture
// what the encoder wants. On -1 the outputs are left unset.
int ViEEncoder::GetPreferedFrameSettings(int& width, int& height,
                                         int& frameRate) {
  VideoCodec videoCodec;
  if (vcm_->SendCodec(&videoCodec) != kVcmOk) {
    Trace::Add(kTraceError, kTraceVideo, Id(), "Could not get VCM send codec");
    return -1;
  }
  width = videoCodec.width;
  height = videoCodec.height;
  frameRate = videoCodec.maxFramerate;
  return 0;
}

}  // namespace morva
