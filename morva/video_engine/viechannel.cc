/*
 * Runs one video channel: it connects an RTP/RTCP module, a video coding module, a receiver, a
 * sender and a UDP socket transport, or a transport the application registers instead. Incoming
 * packets pass through the receiver to the RTP and coding modules; a decode thread drives
 * decoding, and decoded pictures come back through FrameToRender to the registered frame
 * callbacks. Extra simulcast streams each have their own RTP module, and most RTP settings are
 * repeated on them. callbackCritsect_ guards the observers, the effect filter and the external
 * transport pointer; rtpRtcpCritsect_ guards the simulcast list. Init comes first, then codecs and
 * transport are set up before StartSend or StartReceive.
 */
#include "morva/video_engine/viechannel.h"

#include <cstring>
#include <string>
#include <vector>

#include "morva/system/processthread.h"
#include "morva/system/threadwrapper.h"
#include "morva/system/ticktime.h"
#include "morva/system/trace.h"
#include "morva/udp_transport/udptransport.h"
#include "morva/udp_transport/udptransportimpl.h"
#include "morva/video_engine/viecodecobserver.h"
#include "morva/video_engine/viedefines.h"
#include "morva/video_engine/vieeffectfilter.h"
#include "morva/video_engine/vienetworkobserver.h"
#include "morva/video_engine/viertpobserver.h"
#include "morva/video_modules/video_coding/videocodingmodule.h"
#include "morva/video_modules/video_processing/videoprocessingmodule.h"

namespace morva {

namespace {
// Counts the main stream too: with 4 streams the main RTP module carries one and simulcastRtpRtcp_
// holds the other 3.
constexpr int kViEChannelMaxSimulcastStreams = 4;
// How many sent packets an RTP module is asked to keep while NACK is on, so that they can be sent
// again on request.
constexpr uint16_t kViEChannelNackHistorySize = 400;
constexpr uint32_t kViEChannelSocketBuffers = 500;
// Upper bound in milliseconds for one wait inside Decode. It also bounds how long the decode loop
// can go without looking at the round trip time or at a request to stop.
constexpr uint16_t kViEChannelMaxDecodeWaitMs = 50;
// The first interval paces the measured round trip times given to the coding module. The second is
// how long a channel that isn't sending goes without one before the default of 200 ms is used in
// its place.
constexpr int64_t kViEChannelRttReportIntervalMs = 1000;
constexpr int64_t kViEChannelDefaultRttAfterMs = 5000;
constexpr uint32_t kViEChannelDefaultRttMs = 200;
// The CSRC count of an RTP header is a four-bit field, so a packet can't name more than 15
// contributing sources. Arrays handed to RemoteCSRCs are sized by this.
constexpr int kViEChannelMaxCsrcs = 15;
// The codes of the RTP/RTCP API for a repeated start or stop of sending.
constexpr int32_t kViEChannelAlreadySending = 12006;
constexpr int32_t kViEChannelNotSending = 12007;
}  // namespace

// Builds the parts that don't depend on the RTP module in the initializer list and the RTP module
// itself in the body, because its configuration needs the addresses of the finished receiver and
// sender. Nothing is registered with the process thread here and no decode thread runs yet; that
// is left to Init and StartReceive.
ViEChannel::ViEChannel(int32_t channelId, int32_t engineId,
                       uint32_t numberOfCores,
                       ProcessThread& moduleProcessThread,
                       RtcpIntraFrameObserver* intraFrameObserver,
                       RtcpBandwidthObserver* bandwidthObserver,
                       RtcpReceiveBitrateObserver* remoteBitrateObserver,
                       RtpRtcp* defaultRtpRtcp)
    : ViEFrameProviderBase(channelId, engineId),
      channelId_(channelId),
      engineId_(engineId),
      numberOfCores_(numberOfCores),
      numSocketThreads_(1),
      callbackCritsect_(CriticalSectionWrapper::CreateCriticalSection()),
      rtpRtcpCritsect_(CriticalSectionWrapper::CreateCriticalSection()),
      defaultRtpRtcp_(defaultRtpRtcp),
      socketTransport_(
          UdpTransport::Create(ViETraceId(engineId, channelId),
                               numSocketThreads_)),
      vcm_(VideoCodingModule::Create(ViETraceId(engineId, channelId))),
      vieReceiver_(channelId, vcm_.get()),
      vieSender_(channelId),
      vieSync_(ViETraceId(engineId, channelId), *vcm_),
      moduleProcessThread_(moduleProcessThread),
      intraFrameObserver_(intraFrameObserver),
      bandwidthObserver_(bandwidthObserver),
      lastRttReportMs_(TickTime::Now()),
      fileRecorder_(channelId) {
  Trace::Add(kTraceMemory, kTraceVideo, Id(),
             "ViEChannel::ViEChannel(channel_id: %d, engine_id: %d)",
             channelId, engineId);
  RtpRtcp::Configuration configuration;
  configuration.id = Id();
  configuration.audio = false;
  configuration.defaultModule = defaultRtpRtcp;
  // The main module is the one wired for receiving: media goes to vieReceiver_, and messages and
  // RTCP feedback come back to the On... methods of this channel. CreateSimulcastModule leaves
  // these three fields unset.
  configuration.incomingData = &vieReceiver_;
  configuration.incomingMessages = this;
  configuration.rtcpFeedback = this;
  configuration.outgoingTransport = &vieSender_;
  configuration.intraFrameCallback = intraFrameObserver;
  configuration.bandwidthCallback = bandwidthObserver;
  configuration.remoteBitrateObserver = remoteBitrateObserver;
  rtpRtcp_.reset(RtpRtcp::CreateRtpRtcp(configuration));
  // Receiver and RTP module refer to each other. The receiver was built first, so it gets its
  // pointer here, and the destructor takes it away again before the module is deleted.
  vieReceiver_.SetRtpRtcpModule(rtpRtcp_.get());
}

// Takes the channel apart from the outside in: first the sockets, then the modules are taken off
// the process thread, then the decode thread is stopped, and only after that are the coding and
// RTP modules destroyed. A change of this order could let another thread call into an object that
// is already gone.
ViEChannel::~ViEChannel() {
  Trace::Add(kTraceMemory, kTraceVideo, Id(),
             "ViEChannel Destructor, channel_id: %d, engine_id: %d",
             channelId_, engineId_);
  if (socketTransport_->IsReceiving())
    socketTransport_->StopReceiving();
  // The process thread belongs to the caller and outlives this channel's modules, so each one has
  // to be taken off it before it is destroyed.
  moduleProcessThread_.DeRegisterModule(rtpRtcp_.get());
  moduleProcessThread_.DeRegisterModule(vcm_.get());
  moduleProcessThread_.DeRegisterModule(&vieSync_);
  while (!simulcastRtpRtcp_.empty()) {
    RtpRtcp* module = simulcastRtpRtcp_.front();
    moduleProcessThread_.DeRegisterModule(module);
    delete module;
    simulcastRtpRtcp_.pop_front();
  }
  vieReceiver_.RegisterSimulcastRtpRtcpModules(simulcastRtpRtcp_);
  // Each turn of the decode thread uses vcm_ and rtpRtcp_, so it has to end before either is reset
  // below.
  if (decodeThread_)
    StopDecodeThread();
  UdpTransport::Destroy(socketTransport_);
  socketTransport_ = nullptr;
  vcm_.reset();
  // The receiver must not reach the module while it goes.
  vieReceiver_.SetRtpRtcpModule(nullptr);
  rtpRtcp_.reset();
}

// One id made of engine and channel. It tags the trace lines and is also the id given to the RTP
// modules, which is why some callbacks compare their id argument with it.
int32_t ViEChannel::Id() const { return ViETraceId(engineId_, channelId_); }

// The common guard of the socket methods: with an external transport the sockets are not in use,
// so those methods trace an error and fail. It reads externalTransport_ without locking, so
// callers hold callbackCritsect_. The capitalised flag changes nothing but the first letter of the
// message.
bool ViEChannel::ExternalTransportRegistered(const char* function,
                                             bool capitalised) const {
  if (!externalTransport_)
    return false;
  Trace::Add(kTraceError, kTraceVideo, Id(),
             capitalised ? "%s: External transport registered"
                         : "%s: external transport registered",
             function);
  return true;
}

// Registers the modules and the channel's callbacks and sets defaults. A step the channel can't
// work without returns -1 at once; the others only trace a warning and go on. A failure undoes
// nothing here: modules already registered are taken off the process thread by the destructor.
int32_t ViEChannel::Init() {
  const char* fn = "morva::ViEChannel::Init";
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(),
             "%s: channel_id: %d, engine_id: %d)", fn, channelId_, engineId_);
  // Media stays off until StartSend switches it on, so that a channel which was only created sends
  // nothing.
  if (rtpRtcp_->SetSendingMediaStatus(false) != 0) {
    Trace::Add(kTraceError, kTraceVideo, Id(),
               "%s: RTP::SetSendingMediaStatus failure", fn);
    return -1;
  }
  if (moduleProcessThread_.RegisterModule(rtpRtcp_.get()) != 0) {
    Trace::Add(kTraceError, kTraceVideo, Id(), "%s: RTP::RegisterModule failure",
               fn);
    return -1;
  }
  if (rtpRtcp_->SetKeyFrameRequestMethod(kKeyFrameReqFirRtp) != 0) {
    Trace::Add(kTraceWarning, kTraceVideo, Id(),
               "%s: RTP::SetKeyFrameRequestMethod failure", fn);
  }
  if (rtpRtcp_->SetRTCPStatus(kRtcpCompound) != 0) {
    Trace::Add(kTraceWarning, kTraceVideo, Id(),
               "%s: RTP::SetRTCPStatus failure", fn);
  }
  if (vcm_->InitializeReceiver() != 0) {
    Trace::Add(kTraceError, kTraceVideo, Id(),
               "%s: VCM::InitializeReceiver failure", fn);
    return -1;
  }
  // These three registrations make the channel the coding module's listener: decoded frames arrive
  // at FrameToRender, key frame requests at RequestKeyFrame and receive rates at
  // ReceiveStatistics. The packet request callback is not among them; ProcessNACKRequest sets it
  // when NACK is turned on.
  if (vcm_->RegisterReceiveCallback(this) != 0) {
    Trace::Add(kTraceError, kTraceVideo, Id(),
               "%s: VCM::RegisterReceiveCallback failure", fn);
    return -1;
  }
  if (vcm_->RegisterFrameTypeCallback(this) != 0) {
    Trace::Add(kTraceWarning, kTraceVideo, Id(),
               "%s: VCM::RegisterFrameTypeCallback failure", fn);
  }
  if (vcm_->RegisterReceiveStatisticsCallback(this) != 0) {
    Trace::Add(kTraceWarning, kTraceVideo, Id(),
               "%s: VCM::RegisterReceiveStatisticsCallback failure", fn);
  }
  if (vcm_->SetRenderDelay(10) != 0) {
    Trace::Add(kTraceWarning, kTraceVideo, Id(),
               "%s: VCM::SetRenderDelay failure", fn);
  }
  if (moduleProcessThread_.RegisterModule(vcm_.get()) != 0) {
    Trace::Add(kTraceError, kTraceVideo, Id(),
               "%s: VCM::RegisterModule(vcm) failure", fn);
    return -1;
  }
  VideoCodec videoCodec;
  // When the first codec in the coding module's list is VP8, it is registered for both directions,
  // so a channel can work before SetSendCodec or SetReceiveCodec is called. With another codec
  // first, the channel starts without a default. The results are not checked, since the caller can
  // still set codecs explicitly.
  if (VideoCodingModule::Codec(0, &videoCodec) == 0 &&
      videoCodec.codecType == kVideoCodecVP8) {
    rtpRtcp_->RegisterSendPayload(videoCodec);
    rtpRtcp_->RegisterReceivePayload(videoCodec);
    vcm_->RegisterReceiveCodec(&videoCodec, numberOfCores_, false);
    vcm_->RegisterSendCodec(&videoCodec, numberOfCores_,
                            rtpRtcp_->MaxDataPayloadLength());
  }
  return 0;
}

// Makes a module for an additional outgoing stream. It shares the sender and the default module
// with the main one but has no receiver, message or feedback callbacks, so incoming traffic is
// reported once, through the main module. The caller registers it with the process thread and owns
// it.
RtpRtcp* ViEChannel::CreateSimulcastModule() {
  RtpRtcp::Configuration configuration;
  configuration.id = Id();
  configuration.audio = false;
  configuration.defaultModule = defaultRtpRtcp_;
  configuration.outgoingTransport = &vieSender_;
  configuration.intraFrameCallback = intraFrameObserver_;
  // Uses the observer stored by the constructor, so the bandwidth reports of later streams reach
  // the same object as those of the main stream.
  configuration.bandwidthCallback = bandwidthObserver_.get();
  return RtpRtcp::CreateRtpRtcp(configuration);
}

// Sets the codec for sending and brings the number of simulcast modules in line with it: missing
// ones are created, surplus ones removed, and the payload is registered anew on all that remain
// and on the main module. With newStream set, a channel that is sending is stopped first and
// started again at the end; otherwise sending goes on through the change.
int32_t ViEChannel::SetSendCodec(const VideoCodec& videoCodec, bool newStream) {
  const char* fn = "morva::ViEChannel::SetSendCodec";
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s: codec_type: %d", fn,
             videoCodec.codecType);
  // RED and ULPFEC are payload formats that carry redundancy for another codec's packets, so
  // neither can be the video codec itself.
  if (videoCodec.codecType == kVideoCodecRED ||
      videoCodec.codecType == kVideoCodecULPFEC) {
    Trace::Add(kTraceError, kTraceVideo, Id(),
               "%s: codec_type: %d is not a valid send codec.", fn,
               videoCodec.codecType);
    return -1;
  }
  if (videoCodec.numberOfSimulcastStreams > kViEChannelMaxSimulcastStreams) {
    Trace::Add(kTraceError, kTraceVideo, Id(), "%s: Too many simulcast streams",
               fn);
    return -1;
  }
  bool restartRtp = false;
  if (rtpRtcp_->Sending() && newStream) {
    restartRtp = true;
    rtpRtcp_->SetSendingStatus(false);
  }
  // Read from the main module before the loop, so that new simulcast modules start with the NACK
  // mode the channel already has.
  const RtpNackMethod nackMethod = rtpRtcp_->NACK();
  {
    CriticalSectionScoped cs(rtpRtcpCritsect_.get());
    // Surplus modules are gathered here and deleted at the end, after the receiver has been given
    // the new list. Deleting them earlier would leave the receiver with pointers to modules that
    // no longer exist.
    std::list<RtpRtcp*> removed;
    if (videoCodec.numberOfSimulcastStreams > 0) {
      // The main module carries one of the streams, so one less is needed in the list. For 3
      // streams wanted is 2: an empty list gets two new modules, and a list of 3 loses its last
      // one. For 1 stream wanted is 0 and the list is emptied.
      const size_t wanted = videoCodec.numberOfSimulcastStreams - 1;
      while (simulcastRtpRtcp_.size() < wanted) {
        RtpRtcp* module = CreateSimulcastModule();
        if (moduleProcessThread_.RegisterModule(module) != 0) {
          Trace::Add(kTraceError, kTraceVideo, Id(),
                     "%s: RTP::RegisterModule failure", fn);
          delete module;
          return -1;
        }
        // A new module starts with its own defaults. RTCP mode and NACK are copied from the
        // channel's present state, because SetRTCPMode and ProcessNACKRequest reach only the
        // modules that exist when they are called.
        if (module->SetRTCPStatus(rtpRtcp_->RTCP()) != 0) {
          Trace::Add(kTraceWarning, kTraceVideo, Id(),
                     "%s: RTP::SetRTCPStatus failure", fn);
        }
        if (nackMethod != kNackOff) {
          module->SetStorePacketsStatus(true, kViEChannelNackHistorySize);
          module->SetNACKStatus(nackMethod);
        }
        simulcastRtpRtcp_.push_back(module);
      }
      // Shrinks from the back, so the streams that stay keep their position, which is the index
      // SetSSRC uses to find them.
      while (simulcastRtpRtcp_.size() > wanted) {
        RtpRtcp* module = simulcastRtpRtcp_.back();
        moduleProcessThread_.DeRegisterModule(module);
        module->SetSendingStatus(false);
        removed.push_back(module);
        simulcastRtpRtcp_.pop_back();
      }
      for (RtpRtcp* module : simulcastRtpRtcp_) {
        // The payload type may still stand for the previous settings, so it is removed before it
        // is registered with the new ones. A result is not needed: on a new module there is
        // nothing to remove.
        module->DeRegisterSendPayload(videoCodec.plType);
        if (module->RegisterSendPayload(videoCodec) != 0) {
          Trace::Add(kTraceError, kTraceVideo, Id(),
                     "%s: could not register payload type", fn);
          vieReceiver_.RegisterSimulcastRtpRtcpModules(simulcastRtpRtcp_);
          for (RtpRtcp* gone : removed)
            delete gone;
          return -1;
        }
        // SetMTU reaches only the modules of its time; the stored value is passed on here to those
        // created later. Zero means that no MTU was set through this channel, and the module keeps
        // its own.
        if (mtu_ != 0)
          module->SetMaxTransferUnit(mtu_);
        if (restartRtp)
          module->SetSendingStatus(true);
      }
      vieReceiver_.RegisterSimulcastRtpRtcpModules(simulcastRtpRtcp_);
    } else {
      // A stream count of 0 means no simulcast at all: the whole list is emptied and the main
      // module alone carries the video.
      while (!simulcastRtpRtcp_.empty()) {
        RtpRtcp* module = simulcastRtpRtcp_.front();
        moduleProcessThread_.DeRegisterModule(module);
        removed.push_back(module);
        simulcastRtpRtcp_.pop_front();
      }
      vieReceiver_.RegisterSimulcastRtpRtcpModules(simulcastRtpRtcp_);
    }
    for (RtpRtcp* gone : removed)
      delete gone;
  }
  // The main module gets the same treatment as the simulcast ones, outside the lock, since
  // rtpRtcpCritsect_ guards the list and not this module.
  rtpRtcp_->DeRegisterSendPayload(videoCodec.plType);
  if (rtpRtcp_->RegisterSendPayload(videoCodec) != 0) {
    Trace::Add(kTraceError, kTraceVideo, Id(),
               "%s: could not register payload type", fn);
    return -1;
  }
  if (restartRtp)
    rtpRtcp_->SetSendingStatus(true);
  return 0;
}

// Registers the codec for receiving, first with the RTP module and then, if it is a real video
// codec, as a decoder with the coding module. Whether the decoder waits for a key frame is taken
// from the last WaitForKeyFrame call.
int32_t ViEChannel::SetReceiveCodec(const VideoCodec& videoCodec) {
  const char* fn = "morva::ViEChannel::SetReceiveCodec";
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s", fn);
  int8_t oldPayloadType = -1;
  // A codec that is already known under some payload type is removed first, so that the same codec
  // can be moved to another number. When it isn't known, the lookup returns -1 and nothing is
  // removed.
  if (rtpRtcp_->ReceivePayloadType(videoCodec, &oldPayloadType) != -1)
    rtpRtcp_->DeRegisterReceivePayload(oldPayloadType);
  if (rtpRtcp_->RegisterReceivePayload(videoCodec) != 0) {
    Trace::Add(kTraceError, kTraceVideo, Id(),
               "%s: Could not register receive payload type", fn);
    return -1;
  }
  // RED and ULPFEC packets are dealt with below the decoder: the RTP module has to know their
  // payload types, but there is no decoder to register.
  if (videoCodec.codecType == kVideoCodecRED ||
      videoCodec.codecType == kVideoCodecULPFEC)
    return 0;
  if (vcm_->RegisterReceiveCodec(&videoCodec, numberOfCores_,
                                 waitForKeyFrame_) != 0) {
    Trace::Add(kTraceError, kTraceVideo, Id(), "%s: Could not register decoder",
               fn);
    return -1;
  }
  return 0;
}

int32_t ViEChannel::GetReceiveCodec(VideoCodec& videoCodec) {
  const char* fn = "morva::ViEChannel::GetReceiveCodec";
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s", fn);
  if (vcm_->ReceiveCodec(&videoCodec) != 0) {
    Trace::Add(kTraceError, kTraceVideo, Id(),
               "%s: Could not get receive codec", fn);
    return -1;
  }
  return 0;
}

// Sets the codec observer, or removes it when the argument is null. Setting a second one and
// removing one that isn't there both fail, so an observer has to be removed before another can
// take its place.
int32_t ViEChannel::RegisterCodecObserver(ViECodecObserver* observer) {
  const char* fn = "morva::ViEChannel::RegisterCodecObserver";
  CriticalSectionScoped cs(callbackCritsect_.get());
  if (observer) {
    if (codecObserver_) {
      Trace::Add(kTraceError, kTraceVideo, Id(), "%s: already added", fn);
      return -1;
    }
    Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s: observer added", fn);
    codecObserver_ = observer;
  } else {
    if (!codecObserver_) {
      Trace::Add(kTraceError, kTraceVideo, Id(), "%s: no observer added", fn);
      return -1;
    }
    Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s: observer removed", fn);
    codecObserver_ = nullptr;
  }
  return 0;
}

int32_t ViEChannel::ReceiveCodecStatistics(uint32_t& numKeyFrames,
                                           uint32_t& numDeltaFrames) {
  const char* fn = "morva::ViEChannel::ReceiveCodecStatistics";
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s", fn);
  VCMFrameCount receivedFrames;
  if (vcm_->ReceivedFrameCount(receivedFrames) != 0) {
    Trace::Add(kTraceError, kTraceVideo, Id(),
               "%s: Could not get received frame information", fn);
    return -1;
  }
  numKeyFrames = receivedFrames.numKeyFrames;
  numDeltaFrames = receivedFrames.numDeltaFrames;
  return 0;
}

uint32_t ViEChannel::DiscardedPackets() const {
  return vcm_->DiscardedPackets();
}

// Stores the choice only. It takes effect with the next SetReceiveCodec; a decoder registered
// before keeps the setting it was given.
int32_t ViEChannel::WaitForKeyFrame(bool wait) {
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s(wait: %d)",
             "morva::ViEChannel::WaitForKeyFrame", wait);
  waitForKeyFrame_ = wait;
  return 0;
}

// Chooses which losses make the coding module ask for a key frame. The two protection modes are
// alternatives, so the unwanted one is switched off before the other is switched on. With
// onlyKeyFrames set, kProtectionKeyOnLoss goes off and kProtectionKeyOnKeyLoss comes on; without
// it the two change places. Disabling switches both off.
int32_t ViEChannel::SetSignalPacketLossStatus(bool enable,
                                              bool onlyKeyFrames) {
  const char* fn = "morva::ViEChannel::SetSignalPacketLossStatus";
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s(enable: %d)", fn, enable);
  if (enable) {
    const VCMVideoProtection off =
        onlyKeyFrames ? kProtectionKeyOnLoss : kProtectionKeyOnKeyLoss;
    const VCMVideoProtection on =
        onlyKeyFrames ? kProtectionKeyOnKeyLoss : kProtectionKeyOnLoss;
    // The result is ignored here, as only switching on the wanted mode decides whether the call
    // succeeds.
    vcm_->SetVideoProtection(off, false);
    if (vcm_->SetVideoProtection(on, true) != 0) {
      Trace::Add(kTraceError, kTraceVideo, Id(), "%s failed %d", fn,
                 onlyKeyFrames);
      return -1;
    }
  } else {
    vcm_->SetVideoProtection(kProtectionKeyOnLoss, false);
    vcm_->SetVideoProtection(kProtectionKeyOnKeyLoss, false);
  }
  return 0;
}

// Lets RequestKeyFrame tell the codec observer as well. Turning it on needs an observer; turning
// it off works without one. The flag outlives the observer, which is why RequestKeyFrame tests
// both.
int32_t ViEChannel::EnableKeyFrameRequestCallback(bool enable) {
  const char* fn = "morva::ViEChannel::EnableKeyFrameRequestCallback";
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s", fn);
  CriticalSectionScoped cs(callbackCritsect_.get());
  if (enable && !codecObserver_) {
    Trace::Add(kTraceError, kTraceVideo, Id(), "%s: No ViECodecObserver set",
               fn);
    return -1;
  }
  doKeyFrameCallbackRequest_ = enable;
  return 0;
}

// Sets the filter applied to decoded pictures in FrameToRender, or removes it when the argument is
// null. Both run under callbackCritsect_, so once a removal returns, no frame is still inside the
// filter and the caller may delete it.
int32_t ViEChannel::RegisterEffectFilter(ViEEffectFilter* effectFilter) {
  const char* fn = "morva::ViEChannel::RegisterEffectFilter";
  CriticalSectionScoped cs(callbackCritsect_.get());
  if (effectFilter) {
    if (effectFilter_) {
      Trace::Add(kTraceError, kTraceVideo, Id(),
                 "%s: effect filter already added for channel %d", fn,
                 channelId_);
      return -1;
    }
    Trace::Add(kTraceDebugInfo, kTraceVideo, Id(),
               "%s: register effect filter for device %d", fn, channelId_);
  } else {
    if (!effectFilter_) {
      Trace::Add(kTraceError, kTraceVideo, Id(),
                 "%s: no effect filter added for channel %d", fn, channelId_);
      return -1;
    }
    Trace::Add(kTraceDebugInfo, kTraceVideo, Id(),
               "%s: deregister effect filter for device %d", fn, channelId_);
  }
  effectFilter_ = effectFilter;
  return 0;
}

int32_t ViEChannel::EnableColorEnhancement(bool enable) {
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s(enable: %d)",
             "morva::ViEChannel::EnableColorEnhancement", enable);
  CriticalSectionScoped cs(callbackCritsect_.get());
  colorEnhancement_ = enable;
  return 0;
}

// Sets the mode on all streams, but reports only the main module's result. Modules created later
// copy the mode in SetSendCodec.
int32_t ViEChannel::SetRTCPMode(RtcpMethod rtcpMode) {
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s: %d",
             "morva::ViEChannel::SetRTCPMode", rtcpMode);
  CriticalSectionScoped cs(rtpRtcpCritsect_.get());
  for (RtpRtcp* module : simulcastRtpRtcp_)
    module->SetRTCPStatus(rtcpMode);
  return rtpRtcp_->SetRTCPStatus(rtcpMode);
}

int32_t ViEChannel::GetRTCPMode(RtcpMethod& rtcpMode) {
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s",
             "morva::ViEChannel::GetRTCPMode");
  rtcpMode = rtpRtcp_->RTCP();
  return 0;
}

// Turns on NACK alone, without FEC. The two exclude each other here: enabling NACK switches FEC
// off, and SetFECStatus switches NACK off in turn. SetHybridNACKFECStatus is the way to have both
// together.
int32_t ViEChannel::SetNACKStatus(bool enable) {
  const char* fn = "morva::ViEChannel::SetNACKStatus";
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s(enable: %d)", fn, enable);
  if (vcm_->SetVideoProtection(kProtectionNack, enable) != 0) {
    Trace::Add(kTraceError, kTraceVideo, Id(),
               "%s: Could not set VCM NACK protection: %d", fn, enable);
    return -1;
  }
  if (enable) {
    // Calls the lower-level request and not SetFECStatus, which would lead back into this method.
    // The payload types are 0 because FEC is being switched off. The NACK protection is then set
    // once more, after the FEC change.
    ProcessFECRequest(false, 0, 0);
    if (vcm_->SetVideoProtection(kProtectionNack, enable) != 0) {
      Trace::Add(kTraceError, kTraceVideo, Id(),
                 "%s: Could not set VCM NACK protection: %d", fn, enable);
      return -1;
    }
  }
  return ProcessNACKRequest(enable);
}

// The RTP half of NACK, shared by plain NACK and the hybrid mode. Enabling needs three things
// together: the NACK method itself, a history of sent packets to answer the other side's requests,
// and this channel as the coding module's packet request callback, so that missing packets are
// asked for through ResendPackets. Disabling takes back all three.
int32_t ViEChannel::ProcessNACKRequest(const bool enable) {
  const char* fn = "morva::ViEChannel::ProcessNACKRequest";
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s(enable: %d)", fn, enable);
  if (enable) {
    // The requests travel in RTCP packets, so with RTCP off they could never be sent.
    if (rtpRtcp_->RTCP() == kRtcpOff) {
      Trace::Add(kTraceError, kTraceVideo, Id(),
                 "%s: Could not enable NACK, RTPC not on ", fn);
      return -1;
    }
    if (rtpRtcp_->SetNACKStatus(kNackRtcp) != 0) {
      Trace::Add(kTraceError, kTraceVideo, Id(),
                 "%s: Could not set NACK method %d", fn, kNackRtcp);
      return -1;
    }
    Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s: Using NACK method %d",
               fn, kNackRtcp);
    rtpRtcp_->SetStorePacketsStatus(true, kViEChannelNackHistorySize);
    vcm_->RegisterPacketRequestCallback(this);
    // The list is locked after the main module has accepted the method, so a refusal leaves the
    // simulcast modules unchanged.
    CriticalSectionScoped cs(rtpRtcpCritsect_.get());
    for (RtpRtcp* module : simulcastRtpRtcp_) {
      module->SetStorePacketsStatus(true, kViEChannelNackHistorySize);
      module->SetNACKStatus(kNackRtcp);
    }
  } else {
    {
      CriticalSectionScoped cs(rtpRtcpCritsect_.get());
      for (RtpRtcp* module : simulcastRtpRtcp_) {
        module->SetStorePacketsStatus(false, 0);
        module->SetNACKStatus(kNackOff);
      }
    }
    rtpRtcp_->SetStorePacketsStatus(false, 0);
    vcm_->RegisterPacketRequestCallback(nullptr);
    if (rtpRtcp_->SetNACKStatus(kNackOff) != 0) {
      Trace::Add(kTraceError, kTraceVideo, Id(), "%s: Could not turn off NACK",
                 fn);
      return -1;
    }
  }
  return 0;
}

// Turns FEC on in place of NACK, or turns it off. Disabling FEC doesn't bring NACK back; that
// takes another SetNACKStatus call.
int32_t ViEChannel::SetFECStatus(bool enable, unsigned char payloadTypeRED,
                                 unsigned char payloadTypeFEC) {
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s",
             "morva::ViEChannel::SetFECStatus");
  if (enable)
    SetNACKStatus(false);
  return ProcessFECRequest(enable, payloadTypeRED, payloadTypeFEC);
}

// Passes the FEC setting and both payload types to the main module, then to the simulcast modules.
// If the main module refuses, the others are not touched. It changes the RTP side only; the coding
// module's protection mode is left to the callers.
int32_t ViEChannel::ProcessFECRequest(const bool enable,
                                      const unsigned char payloadTypeRED,
                                      const unsigned char payloadTypeFEC) {
  const char* fn = "morva::ViEChannel::ProcessFECRequest";
  Trace::Add(kTraceApiCall, kTraceVideo, Id(),
             "%s(enable: %d, payload_typeRED: %u, payload_typeFEC: %u)", fn,
             enable, payloadTypeRED, payloadTypeFEC);
  if (rtpRtcp_->SetGenericFECStatus(enable, payloadTypeRED, payloadTypeFEC) !=
      0) {
    Trace::Add(kTraceError, kTraceVideo, Id(),
               "%s: Could not change FEC status to %d", fn, enable);
    return -1;
  }
  CriticalSectionScoped cs(rtpRtcpCritsect_.get());
  for (RtpRtcp* module : simulcastRtpRtcp_)
    module->SetGenericFECStatus(enable, payloadTypeRED, payloadTypeFEC);
  return 0;
}

// Switches NACK and FEC on or off together. It goes through the two Process... requests directly,
// since SetNACKStatus and SetFECStatus would each switch the other off. If the NACK step fails,
// its result is returned and the FEC step is skipped.
int32_t ViEChannel::SetHybridNACKFECStatus(bool enable,
                                           unsigned char payloadTypeRED,
                                           unsigned char payloadTypeFEC) {
  const char* fn = "morva::ViEChannel::SetHybridNACKFECStatus";
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s", fn);
  if (vcm_->SetVideoProtection(kProtectionNackFEC, enable) != 0) {
    Trace::Add(kTraceError, kTraceVideo, Id(),
               "%s: Could not set VCM NACK protection: %d", fn, enable);
    return -1;
  }
  const int32_t result = ProcessNACKRequest(enable);
  if (result < 0)
    return result;
  return ProcessFECRequest(enable, payloadTypeRED, payloadTypeFEC);
}

int32_t ViEChannel::SetKeyFrameRequestMethod(RtpKeyFrameRequestMethod method) {
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s: %d",
             "morva::ViEChannel::SetKeyFrameRequestMethod", method);
  return rtpRtcp_->SetKeyFrameRequestMethod(method);
}

// Turns the module's result code, where 0 means success, into a bool.
bool ViEChannel::EnableRemb(bool enable) {
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "ViEChannel::EnableRemb: %d",
             enable);
  return rtpRtcp_->SetREMBStatus(enable) == 0;
}

int32_t ViEChannel::EnableTMMBR(bool enable) {
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s: %d",
             "morva::ViEChannel::EnableTMMBR", enable);
  return rtpRtcp_->SetTMMBRStatus(enable);
}

// Sets the SSRC of one stream. Index 0 is the main module, whatever usage says; an index from 1 up
// is a place in the simulcast list. With usage 1 the SSRC is set for the stream that carries the
// retransmissions, otherwise for the media itself.
int32_t ViEChannel::SetSSRC(uint32_t SSRC, int usage,
                            unsigned char simulcastIdx) {
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(),
             "%s(usage:%d, SSRC: 0x%x, idx:%u)", "morva::ViEChannel::SetSSRC",
             usage, SSRC, simulcastIdx);
  if (simulcastIdx == 0)
    return rtpRtcp_->SetSSRC(SSRC);
  CriticalSectionScoped cs(rtpRtcpCritsect_.get());
  // Index 1 is the first list entry, so an index equal to the size is still valid. With two
  // simulcast modules, 1 and 2 are accepted and 3 fails.
  if (simulcastIdx > simulcastRtpRtcp_.size())
    return -1;
  // A list has no random access, so the iterator walks there: for index 1 it doesn't move and for
  // index 2 it takes one step.
  auto it = simulcastRtpRtcp_.begin();
  for (int i = 1; i < simulcastIdx; ++i)
    ++it;
  if (usage == 1)
    return (*it)->SetRetransmitStreamSend(true, true, SSRC);
  return (*it)->SetSSRC(SSRC);
}

// Tells the RTP module which remote SSRC carries retransmissions. The usage argument is only
// traced.
int32_t ViEChannel::SetRemoteSSRCType(int usage, uint32_t SSRC) const {
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s(usage:%d, SSRC: 0x%x)",
             "morva::ViEChannel::SetRemoteSSRCType", usage, SSRC);
  return rtpRtcp_->SetRetransmitStreamReceive(true, SSRC);
}

int32_t ViEChannel::GetLocalSSRC(uint32_t& SSRC) {
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s",
             "morva::ViEChannel::GetLocalSSRC");
  SSRC = rtpRtcp_->SSRC();
  return 0;
}

int32_t ViEChannel::GetRemoteSSRC(uint32_t& SSRC) {
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s",
             "morva::ViEChannel::GetRemoteSSRC");
  SSRC = rtpRtcp_->RemoteSSRC();
  return 0;
}

// Copies the contributing sources of the remote stream, and only as many as there are. With an
// empty list the call still returns 0 and the caller's array is left as it was, so the array
// should be cleared beforehand if the difference matters.
int32_t ViEChannel::GetRemoteCSRC(unsigned int CSRCs[15]) {
  const char* fn = "morva::ViEChannel::GetRemoteCSRC";
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s", fn);
  uint32_t arrayCSRC[kViEChannelMaxCsrcs] = {};
  const int numCsrcs = rtpRtcp_->RemoteCSRCs(arrayCSRC);
  if (numCsrcs > 0) {
    std::memcpy(CSRCs, arrayCSRC, numCsrcs * sizeof(uint32_t));
    for (int idx = 0; idx < numCsrcs; ++idx) {
      Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "\tCSRC[%d] = %lu", idx,
                 static_cast<unsigned long>(CSRCs[idx]));
    }
  } else {
    Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s: CSRC list is empty",
               fn);
  }
  return 0;
}

// Refused while sending, because a jump in the sequence numbers would look like lost packets to
// the receiver of a running stream.
int32_t ViEChannel::SetStartSequenceNumber(uint16_t sequenceNumber) {
  const char* fn = "morva::ViEChannel::SetStartSequenceNumber";
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s", fn);
  if (rtpRtcp_->Sending()) {
    Trace::Add(kTraceError, kTraceVideo, Id(), "%s: already sending", fn);
    return -1;
  }
  return rtpRtcp_->SetSequenceNumber(sequenceNumber);
}

// Like the start sequence number, the name must be set before sending starts, so that it doesn't
// change in the middle of a session.
int32_t ViEChannel::SetRTCPCName(const char rtcpCName[256]) {
  const char* fn = "morva::ViEChannel::SetRTCPCName";
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s", fn);
  if (rtpRtcp_->Sending()) {
    Trace::Add(kTraceError, kTraceVideo, Id(), "%s: already sending", fn);
    return -1;
  }
  return rtpRtcp_->SetCNAME(rtcpCName);
}

int32_t ViEChannel::GetRTCPCName(char rtcpCName[256]) {
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s",
             "morva::ViEChannel::GetRTCPCName");
  return rtpRtcp_->CNAME(rtcpCName);
}

// Remote names are kept per source, so the current remote SSRC is looked up first and used as the
// key.
int32_t ViEChannel::GetRemoteRTCPCName(char rtcpCName[256]) {
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s",
             "morva::ViEChannel::GetRemoteRTCPCName");
  return rtpRtcp_->RemoteCNAME(rtpRtcp_->RemoteSSRC(), rtcpCName);
}

// The common part of registering the RTP, RTCP and network observers. A non-null observer fills an
// empty slot and null empties a full one; the other two combinations fail and leave the slot
// unchanged. Callers hold callbackCritsect_, under which the callbacks read the slots. The method
// can be const because it writes through the reference it was given.
template <class T>
int32_t ViEChannel::SetObserver(const char* function, T* observer,
                                T*& slot) const {
  if (observer) {
    if (slot) {
      Trace::Add(kTraceError, kTraceVideo, Id(), "%s: observer alread added",
                 function);
      return -1;
    }
    Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s: observer added",
               function);
  } else {
    if (!slot) {
      Trace::Add(kTraceError, kTraceVideo, Id(), "%s: no observer added",
                 function);
      return -1;
    }
    Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s: observer removed",
               function);
  }
  slot = observer;
  return 0;
}

int32_t ViEChannel::RegisterRtpObserver(ViERTPObserver* observer) {
  const char* fn = "morva::ViEChannel::RegisterRtpObserver";
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s", fn);
  CriticalSectionScoped cs(callbackCritsect_.get());
  return SetObserver(fn, observer, rtpObserver_);
}

int32_t ViEChannel::RegisterRtcpObserver(ViERTCPObserver* observer) {
  const char* fn = "morva::ViEChannel::RegisterRtcpObserver";
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s", fn);
  CriticalSectionScoped cs(callbackCritsect_.get());
  return SetObserver(fn, observer, rtcpObserver_);
}

// Sends an application-defined RTCP packet. The conditions are tested from the outside in: the
// channel must be sending, data must be given in whole words, and RTCP must be on. Each failure
// has its own trace line but the same result, -1.
int32_t ViEChannel::SendApplicationDefinedRTCPPacket(
    const unsigned char subType, unsigned int name, const uint8_t* data,
    uint16_t dataLengthInBytes) {
  const char* fn = "morva::ViEChannel::SendApplicationDefinedRTCPPacket";
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s", fn);
  if (!rtpRtcp_->Sending()) {
    Trace::Add(kTraceError, kTraceVideo, Id(), "%s: not sending", fn);
    return -1;
  }
  if (!data) {
    Trace::Add(kTraceError, kTraceVideo, Id(), "%s: no input argument", fn);
    return -1;
  }
  // RTCP counts packet length in 32-bit words, so the data has to fill whole words: 8 bytes are
  // accepted, 10 are refused.
  if (dataLengthInBytes % 4 != 0) {
    Trace::Add(kTraceError, kTraceVideo, Id(), "%s: input length error", fn);
    return -1;
  }
  if (rtpRtcp_->RTCP() == kRtcpOff) {
    Trace::Add(kTraceError, kTraceVideo, Id(), "%s: RTCP not enabled", fn);
    return -1;
  }
  if (rtpRtcp_->SetRTCPApplicationSpecificData(subType, name, data,
                                               dataLengthInBytes) != 0) {
    Trace::Add(kTraceError, kTraceVideo, Id(),
               "%s: Could not send RTCP application data", fn);
    return -1;
  }
  return 0;
}

// Reports how the other side receives this channel's stream, taken from the report blocks it sent.
// It fails when no block has arrived yet or the round trip time is unknown; in the second case the
// first four results have already been written.
int32_t ViEChannel::GetSendRtcpStatistics(uint16_t& fractionLost,
                                          uint32_t& cumulativeLost,
                                          uint32_t& extendedMax,
                                          uint32_t& jitterSamples,
                                          int32_t& rttMs) {
  const char* fn = "morva::ViEChannel::GetSendRtcpStatistics";
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s", fn);
  std::vector<RtcpReportBlockInfo> blocks;
  if (rtpRtcp_->RemoteRTCPStat(&blocks) != 0 || blocks.empty()) {
    Trace::Add(kTraceWarning, kTraceVideo, Id(), "%s: Could not get remote stats",
               fn);
    return -1;
  }
  const uint32_t remoteSsrc = rtpRtcp_->RemoteSSRC();
  // The report of the source we currently receive from is preferred. The first block stands in
  // when none matches, so the answer then describes another reporter.
  const RtcpReportBlockInfo* chosen = &blocks.front();
  for (const RtcpReportBlockInfo& info : blocks) {
    if (info.remoteSsrc == remoteSsrc) {
      chosen = &info;
      break;
    }
  }
  fractionLost = chosen->block.fractionLost;
  cumulativeLost = chosen->block.cumulativeLost;
  extendedMax = chosen->block.extendedHighestSequenceNumber;
  jitterSamples = chosen->block.jitter;
  uint16_t rtt = 0, avg = 0, min = 0, max = 0;
  if (rtpRtcp_->RTT(chosen->remoteSsrc, &rtt, &avg, &min, &max) != 0) {
    Trace::Add(kTraceWarning, kTraceVideo, Id(), "%s: Could not get RTT", fn);
    return -1;
  }
  rttMs = rtt;
  return 0;
}

// Reports how this side receives the remote stream, from the RTP module's own statistics. Unlike
// GetSendRtcpStatistics, an unknown round trip time is no failure here: rttMs is then 0 and the
// call succeeds.
int32_t ViEChannel::GetReceivedRtcpStatistics(uint16_t& fractionLost,
                                              uint32_t& cumulativeLost,
                                              uint32_t& extendedMax,
                                              uint32_t& jitterSamples,
                                              int32_t& rttMs) {
  const char* fn = "morva::ViEChannel::GetReceivedRtcpStatistics";
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s", fn);
  RtpReceiveStatistics stats;
  if (rtpRtcp_->StatisticsRTP(&stats) != 0) {
    Trace::Add(kTraceError, kTraceVideo, Id(),
               "%s: Could not get received RTP statistics", fn);
    return -1;
  }
  fractionLost = stats.fractionLost;
  cumulativeLost = stats.cumulativeLost;
  extendedMax = stats.extendedMax;
  jitterSamples = stats.jitter;
  uint16_t rtt = 0, avg = 0, min = 0, max = 0;
  rttMs = 0;
  if (rtpRtcp_->RTT(rtpRtcp_->RemoteSSRC(), &rtt, &avg, &min, &max) != 0) {
    Trace::Add(kTraceStateInfo, kTraceVideo, Id(), "%s: Could not get RTT", fn);
  } else {
    rttMs = rtt;
  }
  return 0;
}

// Sums what all streams have sent. The received counts come from the main module alone, since it
// is the one wired for receiving.
int32_t ViEChannel::GetRtpStatistics(uint32_t& bytesSent,
                                     uint32_t& packetsSent,
                                     uint32_t& bytesReceived,
                                     uint32_t& packetsReceived) {
  const char* fn = "morva::ViEChannel::GetRtpStatistics";
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s", fn);
  if (rtpRtcp_->DataCountersRTP(&bytesSent, &packetsSent, &bytesReceived,
                                &packetsReceived) != 0) {
    Trace::Add(kTraceError, kTraceVideo, Id(), "%s: Could not get counters",
               fn);
    return -1;
  }
  CriticalSectionScoped cs(rtpRtcpCritsect_.get());
  for (RtpRtcp* module : simulcastRtpRtcp_) {
    uint32_t bytes = 0, packets = 0;
    // The null arguments leave out the received counts. The local zeros keep the sums right if the
    // module doesn't fill them in.
    module->DataCountersRTP(&bytes, &packets, nullptr, nullptr);
    bytesSent += bytes;
    packetsSent += packets;
  }
  return 0;
}

void ViEChannel::GetBandwidthUsage(uint32_t& totalBitrateSent,
                                   uint32_t& videoBitrateSent,
                                   uint32_t& fecBitrateSent,
                                   uint32_t& nackBitrateSent) {
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s",
             "morva::ViEChannel::GetBandwidthUsage");
  // The main module overwrites the caller's values, so they need no clearing; the simulcast
  // modules are added on top afterwards.
  rtpRtcp_->SentBitrates(&totalBitrateSent, &videoBitrateSent, &fecBitrateSent,
                         &nackBitrateSent);
  CriticalSectionScoped cs(rtpRtcpCritsect_.get());
  for (RtpRtcp* module : simulcastRtpRtcp_) {
    uint32_t total = 0, video = 0, fec = 0, nack = 0;
    module->SentBitrates(&total, &video, &fec, &nack);
    totalBitrateSent += total;
    videoBitrateSent += video;
    fecBitrateSent += fec;
    nackBitrateSent += nack;
  }
}

int ViEChannel::GetEstimatedReceiveBandwidth(uint32_t* estimatedBandwidth) {
  return rtpRtcp_->ReceiveBandwidthEstimate(estimatedBandwidth);
}

// Sets the packet size limit on all streams. The value is remembered only once the main module has
// accepted it, and SetSendCodec passes it on to simulcast modules created later.
int32_t ViEChannel::SetMTU(uint16_t mtu) {
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s",
             "morva::ViEChannel::SetMTU");
  if (rtpRtcp_->SetMaxTransferUnit(mtu) != 0)
    return -1;
  CriticalSectionScoped cs(rtpRtcpCritsect_.get());
  for (RtpRtcp* module : simulcastRtpRtcp_)
    module->SetMaxTransferUnit(mtu);
  mtu_ = mtu;
  return 0;
}

// Direction 0 dumps what the receiver gets, 1 what the sender sends; other values fail. The two
// dumps belong to different objects, so both can run at once, and StopRTPDump must be given the
// same direction.
int32_t ViEChannel::StartRTPDump(const char fileNameUTF8[1024],
                                 int direction) {
  const char* fn = "morva::ViEChannel::StartRTPDump";
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s", fn);
  if (direction == 0)
    return vieReceiver_.StartRTPDump(fileNameUTF8);
  if (direction == 1)
    return vieSender_.StartRTPDump(fileNameUTF8);
  Trace::Add(kTraceError, kTraceVideo, Id(), "%s: invalid input", fn);
  return -1;
}

int32_t ViEChannel::StopRTPDump(int direction) {
  const char* fn = "morva::ViEChannel::StopRTPDump";
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s", fn);
  if (direction == 0)
    return vieReceiver_.StopRTPDump();
  if (direction == 1)
    return vieSender_.StopRTPDump();
  Trace::Add(kTraceError, kTraceVideo, Id(), "%s: invalid input", fn);
  return -1;
}

// Prepares the receive sockets, with vieReceiver_ as the target of their packets. Nothing is
// received until StartReceive. The ports can't be changed while the sockets are receiving, so
// StopReceive has to come first.
int32_t ViEChannel::SetLocalReceiver(uint16_t rtpPort, uint16_t rtcpPort,
                                     const char* ipAddress) {
  const char* fn = "morva::ViEChannel::SetLocalReceiver";
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s", fn);
  CriticalSectionScoped cs(callbackCritsect_.get());
  if (ExternalTransportRegistered(fn))
    return -1;
  if (socketTransport_->IsReceiving()) {
    Trace::Add(kTraceError, kTraceVideo, Id(), "%s: already receiving", fn);
    return -1;
  }
  if (socketTransport_->InitializeReceiveSockets(&vieReceiver_, rtpPort,
                                                 ipAddress, nullptr,
                                                 rtcpPort) != 0) {
    Trace::Add(kTraceError, kTraceVideo, Id(),
               "%s: could not initialize receive sockets. Socket error: %d",
               fn, socketTransport_->LastError());
    return -1;
  }
  return 0;
}

// Returns the ports and address that SetLocalReceiver set up, and fails before that. The address
// buffer must hold 64 bytes because that many are copied whatever the length of the text; a null
// buffer leaves the address out.
int32_t ViEChannel::GetLocalReceiver(uint16_t& rtpPort, uint16_t& rtcpPort,
                                     char* ipAddress) const {
  const char* fn = "morva::ViEChannel::GetLocalReceiver";
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s", fn);
  CriticalSectionScoped cs(callbackCritsect_.get());
  if (ExternalTransportRegistered(fn))
    return -1;
  if (!socketTransport_->ReceiveSocketsReady()) {
    Trace::Add(kTraceError, kTraceVideo, Id(),
               "%s: receive sockets not initialized", fn);
    return -1;
  }
  char multicastIpAddress[64];
  char localIp[64];
  if (socketTransport_->GetReceiveSocketInfo(localIp, rtpPort, rtcpPort,
                                             multicastIpAddress) != 0) {
    Trace::Add(kTraceError, kTraceVideo, Id(),
               "%s: could not get receive socket information. Socket error: %d",
               fn, socketTransport_->LastError());
    return -1;
  }
  if (ipAddress)
    std::memcpy(ipAddress, localIp, 64);
  return 0;
}

// Sets where packets go and, if sourceRtpPort isn't 0, which local ports they leave from. After
// that the sender is connected to the socket transport. A destination that turns out to be this
// very machine also changes the SSRC of the main stream.
int32_t ViEChannel::SetSendDestination(const char* ipAddress, uint16_t rtpPort,
                                       uint16_t rtcpPort,
                                       uint16_t sourceRtpPort,
                                       uint16_t sourceRtcpPort) {
  const char* fn = "morva::ViEChannel::SetSendDestination";
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s", fn);
  CriticalSectionScoped cs(callbackCritsect_.get());
  if (ExternalTransportRegistered(fn))
    return -1;
  const bool isIPv6 = socketTransport_->IpV6Enabled();
  // A valid address depends on the mode of the sockets, so EnableIPv6 has to come before an IPv6
  // destination is set. The null test comes first and keeps the validity check from seeing a null
  // pointer.
  if (!ipAddress || !UdpTransport::IsIpAddressValid(ipAddress, isIPv6)) {
    Trace::Add(kTraceError, kTraceVideo, Id(), "%s: Not a valid IP address: %s",
               fn, ipAddress ? ipAddress : "");
    return -1;
  }
  if (socketTransport_->SetSendDestination(ipAddress, rtpPort, rtcpPort) != 0) {
    Trace::Add(kTraceError, kTraceVideo, Id(),
               "%s: could not initialize send socket. Socket error: %d", fn,
               socketTransport_->LastError());
    return -1;
  }
  if (sourceRtpPort != 0) {
    uint16_t receivePortRtp = 0, receivePortRtcp = 0;
    char ip[64], multicast[64];
    // Failing to read the receive ports is an error only when the receive sockets exist. A channel
    // that only sends has none, and then both ports keep their starting value of 0.
    if (socketTransport_->GetReceiveSocketInfo(ip, receivePortRtp,
                                               receivePortRtcp, multicast) != 0 &&
        socketTransport_->ReceiveSocketsReady()) {
      Trace::Add(kTraceError, kTraceVideo, Id(),
                 "%s: could not get receive port information. Socket error: %d",
                 fn, socketTransport_->LastError());
      return -1;
    }
    // If the wanted source port is the one already used for receiving, no separate source ports
    // are set up. Receiving on 5000 with source port 5000 needs nothing more, while source port
    // 6000 has to be initialized.
    if (receivePortRtp != sourceRtpPort &&
        socketTransport_->InitializeSourcePorts(sourceRtpPort,
                                                sourceRtcpPort) != 0) {
      Trace::Add(kTraceError, kTraceVideo, Id(),
                 "%s: could not set source ports. Socket error: %d", fn,
                 socketTransport_->LastError());
      return -1;
    }
  }
  // The sender is connected only now, when the destination and any source ports have been
  // accepted.
  vieSender_.RegisterSendTransport(socketTransport_);
  bool loopback = false;
  if (isIPv6) {
    uint8_t local[16] = {}, destination[16] = {};
    if (UdpTransport::LocalHostAddressIPV6(local) == 0 &&
        UdpTransport::InetPresentationToNumeric(10, ipAddress, destination) ==
            1) {
      static const uint8_t kViEChannelLoopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0,
                                                      0, 0, 0, 0, 0, 0, 0, 1};
      // The destination counts as loopback if it equals this host's own address or the IPv6
      // loopback address, which is fifteen zero bytes followed by a one.
      loopback = std::memcmp(local, destination, 16) == 0 ||
                 std::memcmp(kViEChannelLoopback6, destination, 16) == 0;
    }
  } else {
    uint32_t localHost = 0;
    const bool haveLocal = UdpTransport::LocalHostAddress(localHost) == 0;
    // The comparison with the host's own address is made only when the lookup succeeded; otherwise
    // localHost is still 0 and says nothing.
    loopback = (haveLocal &&
                localHost == UdpTransport::InetAddrIPV4(ipAddress)) ||
               std::strncmp(ipAddress, "127.0.0.1", 9) == 0;
  }
  if (loopback) {
    // Replaces an SSRC set earlier on the main stream through SetSSRC. To keep another one,
    // SetSSRC has to be called after this method.
    rtpRtcp_->SetSSRC(0xFFFFFFFF);
    Trace::Add(kTraceStateInfo, kTraceVideo, Id(),
               "Running in loopback. Forcing fixed SSRC");
  }
  return 0;
}

// Returns the destination and source ports, and fails until a destination has been set. Source
// ports of 0 mean that none were set apart from the receive ports. As in GetLocalReceiver, the
// address buffer must hold 64 bytes or be null.
int32_t ViEChannel::GetSendDestination(char* ipAddress, uint16_t& rtpPort,
                                       uint16_t& rtcpPort,
                                       uint16_t& sourceRtpPort,
                                       uint16_t& sourceRtcpPort) const {
  const char* fn = "morva::ViEChannel::GetSendDestination";
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s", fn);
  CriticalSectionScoped cs(callbackCritsect_.get());
  if (ExternalTransportRegistered(fn))
    return -1;
  if (!socketTransport_->SendSocketsReady()) {
    Trace::Add(kTraceError, kTraceVideo, Id(), "%s: send sockets not initialized",
               fn);
    return -1;
  }
  char ip[64];
  if (socketTransport_->GetSendSocketInfo(ip, rtpPort, rtcpPort) != 0) {
    Trace::Add(kTraceError, kTraceVideo, Id(),
               "%s: could not get send socket information. Socket error: %d",
               fn, socketTransport_->LastError());
    return -1;
  }
  if (ipAddress)
    std::memcpy(ipAddress, ip, 64);
  sourceRtpPort = 0;
  sourceRtcpPort = 0;
  if (socketTransport_->SourcePortsReady())
    socketTransport_->GetSourcePorts(sourceRtpPort, sourceRtcpPort);
  return 0;
}

// Returns the address and ports the remote side sends from. In contrast to the other getters, the
// caller gives the buffer's length, and a buffer too small for the address family is refused
// before anything is written.
int32_t ViEChannel::GetSourceInfo(uint16_t& rtpPort, uint16_t& rtcpPort,
                                  char* ipAddress, uint32_t ipAddressLength) {
  const char* fn = "morva::ViEChannel::GetSourceInfo";
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s", fn);
  CriticalSectionScoped cs(callbackCritsect_.get());
  if (ExternalTransportRegistered(fn))
    return -1;
  if (socketTransport_->IpV6Enabled() && ipAddressLength < 64) {
    Trace::Add(kTraceError, kTraceVideo, Id(),
               "%s: IP address length is too small for IPv6", fn);
    return -1;
  }
  // The longest dotted IPv4 address has 15 characters, which with the terminator makes 16 bytes.
  if (ipAddressLength < 16) {
    Trace::Add(kTraceError, kTraceVideo, Id(),
               "%s: IP address length is too small for IPv4", fn);
    return -1;
  }
  char ip[64] = {};
  if (socketTransport_->GetRemoteSocketInfo(ip, rtpPort, rtcpPort) != 0) {
    Trace::Add(kTraceError, kTraceVideo, Id(),
               "%s: Error getting source ports. Socket error: %d", fn,
               socketTransport_->LastError());
    return -1;
  }
  // strncpy writes no terminator when the text fills the buffer, so the last byte is set by hand.
  // With a length of 16, a 15-character address takes bytes 0 to 14 and byte 15 ends it.
  std::strncpy(ipAddress, ip, ipAddressLength);
  ipAddress[ipAddressLength - 1] = '\0';
  return 0;
}

// Starts sending on the main stream and then on the simulcast streams. It needs either an external
// transport or send sockets, so RegisterSendTransport or SetSendDestination has to come first.
int32_t ViEChannel::StartSend() {
  const char* fn = "morva::ViEChannel::StartSend";
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s", fn);
  CriticalSectionScoped cs(callbackCritsect_.get());
  if (!externalTransport_ && !socketTransport_->SendSocketsReady()) {
    Trace::Add(kTraceError, kTraceVideo, Id(), "%s: send sockets not initialized",
               fn);
    return -1;
  }
  // Init and StopSend leave media off, so it is switched on before the sending state is looked at.
  // A repeated call therefore still makes sure that media is on, although it returns
  // kViEChannelAlreadySending.
  rtpRtcp_->SetSendingMediaStatus(true);
  if (rtpRtcp_->Sending()) {
    Trace::Add(kTraceError, kTraceVideo, Id(), "%s: Already sending", fn);
    return kViEChannelAlreadySending;
  }
  if (rtpRtcp_->SetSendingStatus(true) != 0) {
    Trace::Add(kTraceError, kTraceVideo, Id(),
               "%s: Could not start sending RTP", fn);
    return -1;
  }
  // Taken while callbackCritsect_ is held. Code that needs both locks has to take them in this
  // order, or two threads could each wait for the lock the other one has.
  CriticalSectionScoped csRtp(rtpRtcpCritsect_.get());
  for (RtpRtcp* module : simulcastRtpRtcp_) {
    module->SetSendingMediaStatus(true);
    module->SetSendingStatus(true);
  }
  return 0;
}

// Stops media on all streams first, then clears the send counters and ends the RTP sending state.
// On a channel that isn't sending, media is still switched off and the result is
// kViEChannelNotSending, not -1, so callers can tell the two cases apart.
int32_t ViEChannel::StopSend() {
  const char* fn = "morva::ViEChannel::StopSend";
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s", fn);
  CriticalSectionScoped cs(rtpRtcpCritsect_.get());
  rtpRtcp_->SetSendingMediaStatus(false);
  for (RtpRtcp* module : simulcastRtpRtcp_)
    module->SetSendingMediaStatus(false);
  if (!rtpRtcp_->Sending()) {
    Trace::Add(kTraceWarning, kTraceVideo, Id(), "%s: Not sending", fn);
    return kViEChannelNotSending;
  }
  rtpRtcp_->ResetSendDataCountersRTP();
  if (rtpRtcp_->SetSendingStatus(false) != 0) {
    Trace::Add(kTraceWarning, kTraceVideo, Id(),
               "%s: could not stop RTP sending", fn);
    return -1;
  }
  for (RtpRtcp* module : simulcastRtpRtcp_) {
    module->ResetSendDataCountersRTP();
    module->SetSendingStatus(false);
  }
  return 0;
}

bool ViEChannel::Sending() { return rtpRtcp_->Sending(); }

// Starts the sockets, unless an external transport feeds the channel, then the decode thread, and
// opens the receiver last. Sockets that are already receiving make the call a success that changes
// nothing. With an external transport a repeated call is harmless too, since StartDecodeThread
// leaves a running thread alone.
int32_t ViEChannel::StartReceive() {
  const char* fn = "morva::ViEChannel::StartReceive";
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s", fn);
  CriticalSectionScoped cs(callbackCritsect_.get());
  if (!externalTransport_) {
    if (socketTransport_->IsReceiving()) {
      Trace::Add(kTraceWarning, kTraceVideo, Id(), "%s: already receiving", fn);
      return 0;
    }
    if (!socketTransport_->ReceiveSocketsReady()) {
      Trace::Add(kTraceError, kTraceVideo, Id(),
                 "%s: receive sockets not initialized", fn);
      return -1;
    }
    if (socketTransport_->StartReceiving(kViEChannelSocketBuffers) != 0) {
      Trace::Add(kTraceError, kTraceVideo, Id(),
                 "%s: could not get receive socket information. Socket error:%d",
                 fn, socketTransport_->LastError());
      return -1;
    }
  }
  if (StartDecodeThread() != 0) {
    Trace::Add(kTraceError, kTraceVideo, Id(),
               "%s: could not start decoder thread", fn);
    // Takes back the socket start above, so that a failed call doesn't leave packets coming in
    // with nothing to decode them.
    socketTransport_->StopReceiving();
    vieReceiver_.StopReceive();
    return -1;
  }
  vieReceiver_.StartReceive();
  return 0;
}

// The reverse of StartReceive: the receiver is closed first so that no new data comes in, then the
// decode thread ends, and only then is the decoder reset, when no thread of this channel is
// decoding any more. The sockets are stopped last and only if they are in use. A channel that
// wasn't receiving gets a warning and 0.
int32_t ViEChannel::StopReceive() {
  const char* fn = "morva::ViEChannel::StopReceive";
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s", fn);
  vieReceiver_.StopReceive();
  // Called without callbackCritsect_. A frame being decoded may enter FrameToRender, which needs
  // that lock, so holding it while waiting for the thread to end could block both.
  StopDecodeThread();
  vcm_->ResetDecoder();
  {
    CriticalSectionScoped cs(callbackCritsect_.get());
    if (externalTransport_)
      return 0;
  }
  if (socketTransport_->IsReceiving()) {
    if (socketTransport_->StopReceiving() != 0) {
      Trace::Add(kTraceError, kTraceVideo, Id(), "%s: Socket error: %d", fn,
                 socketTransport_->LastError());
      return -1;
    }
  } else {
    Trace::Add(kTraceWarning, kTraceVideo, Id(), "%s: not receiving", fn);
  }
  return 0;
}

bool ViEChannel::Receiving() { return socketTransport_->IsReceiving(); }

// Puts the application's transport in place of the sockets. It is refused once sockets have been
// set up in either direction, and while sending. From then on the socket methods fail through
// ExternalTransportRegistered, and incoming packets are expected through ReceivedRTPPacket and
// ReceivedRTCPPacket. The channel keeps only a pointer, so the transport must stay alive until it
// is deregistered.
int32_t ViEChannel::RegisterSendTransport(Transport& transport) {
  const char* fn = "morva::ViEChannel::RegisterSendTransport";
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s", fn);
  if (socketTransport_->SendSocketsReady() ||
      socketTransport_->ReceiveSocketsReady()) {
    Trace::Add(kTraceError, kTraceVideo, Id(),
               "%s:  socket transport already initialized", fn);
    return -1;
  }
  if (rtpRtcp_->Sending()) {
    Trace::Add(kTraceError, kTraceVideo, Id(), "%s: Sending", fn);
    return -1;
  }
  CriticalSectionScoped cs(callbackCritsect_.get());
  if (externalTransport_) {
    Trace::Add(kTraceError, kTraceVideo, Id(),
               "%s: transport already registered", fn);
    return -1;
  }
  externalTransport_ = &transport;
  vieSender_.RegisterSendTransport(&transport);
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s: Transport registered: 0x%p",
             fn, static_cast<void*>(&transport));
  return 0;
}

int32_t ViEChannel::DeregisterSendTransport() {
  const char* fn = "morva::ViEChannel::DeregisterSendTransport";
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s", fn);
  CriticalSectionScoped cs(callbackCritsect_.get());
  if (!externalTransport_) {
    Trace::Add(kTraceWarning, kTraceVideo, Id(), "%s: no transport registered",
               fn);
    return -1;
  }
  // The sender would lose its way out in the middle of a stream, so StopSend has to come first.
  if (rtpRtcp_->Sending()) {
    Trace::Add(kTraceError, kTraceVideo, Id(), "%s: Sending", fn);
    return -1;
  }
  externalTransport_ = nullptr;
  vieSender_.DeregisterSendTransport();
  return 0;
}

// Entry for RTP packets the application received itself. It is accepted only with an external
// transport, since otherwise the sockets deliver to vieReceiver_ directly.
int32_t ViEChannel::ReceivedRTPPacket(const void* rtpPacket,
                                      const int32_t rtpPacketLength) {
  {
    // The lock covers only the test. Handling the packet can lead back into callbacks of this
    // channel such as OnReceivedPacket, which take the same lock.
    CriticalSectionScoped cs(callbackCritsect_.get());
    if (!externalTransport_)
      return -1;
  }
  return vieReceiver_.ReceivedRTPPacket(rtpPacket, rtpPacketLength);
}

int32_t ViEChannel::ReceivedRTCPPacket(const void* rtcpPacket,
                                       const int32_t rtcpPacketLength) {
  {
    CriticalSectionScoped cs(callbackCritsect_.get());
    if (!externalTransport_)
      return -1;
  }
  return vieReceiver_.ReceivedRTCPPacket(rtcpPacket, rtcpPacketLength);
}

// Switches the sockets to IPv6. There is no way back in this class, and a second call fails.
// SetSendDestination and GetSourceInfo judge addresses by this mode, so it belongs before them.
int32_t ViEChannel::EnableIPv6() {
  const char* fn = "morva::ViEChannel::EnableIPv6";
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s", fn);
  CriticalSectionScoped cs(callbackCritsect_.get());
  if (ExternalTransportRegistered(fn))
    return -1;
  if (socketTransport_->IpV6Enabled()) {
    Trace::Add(kTraceWarning, kTraceVideo, Id(), "%s: IPv6 already enabled", fn);
    return -1;
  }
  if (socketTransport_->EnableIPv6() != 0) {
    Trace::Add(kTraceError, kTraceVideo, Id(),
               "%s: could not enable IPv6. Socket error: %d", fn,
               socketTransport_->LastError());
    return -1;
  }
  return 0;
}

// With an external transport the answer is false and an error is traced, so false doesn't prove
// that the sockets use IPv4.
bool ViEChannel::IsIPv6Enabled() {
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s",
             "morva::ViEChannel::IsIPv6Enabled");
  CriticalSectionScoped cs(callbackCritsect_.get());
  if (ExternalTransportRegistered("morva::ViEChannel::IsIPv6Enabled"))
    return false;
  return socketTransport_->IpV6Enabled();
}

int32_t ViEChannel::SetSourceFilter(const uint16_t rtpPort,
                                    const uint16_t rtcpPort,
                                    const char* ipAddress) {
  const char* fn = "morva::ViEChannel::SetSourceFilter";
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s", fn);
  CriticalSectionScoped cs(callbackCritsect_.get());
  if (ExternalTransportRegistered(fn))
    return -1;
  // The ports are filtered only if the address filter was accepted, because the second call is
  // skipped when the first one fails.
  if (socketTransport_->SetIPFilter(ipAddress) != 0 ||
      socketTransport_->SetPortFilter(rtpPort, rtcpPort) != 0) {
    Trace::Add(kTraceError, kTraceVideo, Id(), "%s: Socket error: %d", fn,
               socketTransport_->LastError());
    return -1;
  }
  return 0;
}

int32_t ViEChannel::GetSourceFilter(uint16_t& rtpPort, uint16_t& rtcpPort,
                                    char* ipAddress) const {
  const char* fn = "morva::ViEChannel::GetSourceFilter";
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s", fn);
  CriticalSectionScoped cs(callbackCritsect_.get());
  if (ExternalTransportRegistered(fn))
    return -1;
  char filter[64] = {};
  if (socketTransport_->FilterIP(filter) != 0 ||
      socketTransport_->GetPortFilter(rtpPort, rtcpPort) != 0) {
    Trace::Add(kTraceError, kTraceVideo, Id(), "%s: Socket error: %d", fn,
               socketTransport_->LastError());
    return -1;
  }
  // Copies the full 64 bytes of the cleared local buffer, so the caller's buffer must be that
  // large. A null pointer asks for the ports alone.
  if (ipAddress)
    std::memcpy(ipAddress, filter, 64);
  return 0;
}

int32_t ViEChannel::SetToS(const int32_t DSCP, const bool useSetSockOpt) {
  const char* fn = "morva::ViEChannel::SetToS";
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s", fn);
  CriticalSectionScoped cs(callbackCritsect_.get());
  if (ExternalTransportRegistered(fn))
    return -1;
  if (socketTransport_->SetTOSValue(DSCP, useSetSockOpt) != 0) {
    Trace::Add(kTraceError, kTraceVideo, Id(), "%s: Socket error: %d", fn,
               socketTransport_->LastError());
    return -1;
  }
  return 0;
}

int32_t ViEChannel::GetToS(int32_t& DSCP, bool& useSetSockOpt) const {
  const char* fn = "morva::ViEChannel::GetToS";
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s", fn);
  CriticalSectionScoped cs(callbackCritsect_.get());
  if (ExternalTransportRegistered(fn))
    return -1;
  if (socketTransport_->GetTOSValue(DSCP, useSetSockOpt) != 0) {
    Trace::Add(kTraceError, kTraceVideo, Id(), "%s: Socket error: %d", fn,
               socketTransport_->LastError());
    return -1;
  }
  return 0;
}

int32_t ViEChannel::GetSendGQoS(bool& enabled, int32_t& serviceType,
                                int32_t& overrideDSCP) const {
  const char* fn = "morva::ViEChannel::GetSendGQoS";
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s", fn);
  CriticalSectionScoped cs(callbackCritsect_.get());
  if (ExternalTransportRegistered(fn))
    return -1;
  if (socketTransport_->GetQoSStatus(enabled, serviceType, overrideDSCP) != 0) {
    Trace::Add(kTraceError, kTraceVideo, Id(), "%s: Socket error: %d", fn,
               socketTransport_->LastError());
    return -1;
  }
  return 0;
}

// Sends raw bytes through the RTP or RTCP socket, past the RTP module, so they appear in none of
// its counters. The number of bytes sent is returned through transmittedBytes, which holds -1 on
// failure.
int32_t ViEChannel::SendUDPPacket(const int8_t* data, const uint32_t length,
                                  int32_t& transmittedBytes,
                                  bool useRtcpSocket) {
  const char* fn = "morva::ViEChannel::SendUDPPacket";
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s", fn);
  {
    // Released before the send, so that a slow socket doesn't hold up the callbacks that need this
    // lock.
    CriticalSectionScoped cs(callbackCritsect_.get());
    if (ExternalTransportRegistered(fn))
      return -1;
  }
  transmittedBytes = socketTransport_->SendRawPacket(data, length, useRtcpSocket);
  if (transmittedBytes == -1)
    return -1;
  return 0;
}

// The module wants milliseconds: 5 seconds are passed as 5000. Disabling passes 0, whatever
// timeoutSeconds says. The events arrive at OnPacketTimeout and OnReceivedPacket, which report
// them if a network observer is registered.
int32_t ViEChannel::SetPacketTimeoutNotification(bool enable,
                                                 uint32_t timeoutSeconds) {
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s",
             "morva::ViEChannel::SetPacketTimeoutNotification");
  return rtpRtcp_->SetPacketTimeout(enable ? timeoutSeconds * 1000 : 0, 0);
}

int32_t ViEChannel::RegisterNetworkObserver(ViENetworkObserver* observer) {
  const char* fn = "morva::ViEChannel::RegisterNetworkObserver";
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s", fn);
  CriticalSectionScoped cs(callbackCritsect_.get());
  return SetObserver(fn, observer, networkObserver_);
}

bool ViEChannel::NetworkObserverRegistered() {
  CriticalSectionScoped cs(callbackCritsect_.get());
  return networkObserver_ != nullptr;
}

// Turns the regular alive reports on or off. An observer has to be registered even to turn them
// off. The results arrive at OnPeriodicDeadOrAlive.
int32_t ViEChannel::SetPeriodicDeadOrAliveStatus(
    const bool enable, const uint32_t sampleTimeSeconds) {
  const char* fn = "morva::ViEChannel::SetPeriodicDeadOrAliveStatus";
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s", fn);
  CriticalSectionScoped cs(callbackCritsect_.get());
  if (!networkObserver_) {
    Trace::Add(kTraceError, kTraceVideo, Id(), "%s: no observer added", fn);
    return -1;
  }
  bool enabled = false;
  uint8_t currentSampleTime = 0;
  // Has to be read before the next call, which overwrites the sample time.
  rtpRtcp_->PeriodicDeadOrAliveStatus(enabled, currentSampleTime);
  if (rtpRtcp_->SetPeriodicDeadOrAliveStatus(
          enable, static_cast<uint8_t>(sampleTimeSeconds)) != 0) {
    Trace::Add(kTraceError, kTraceVideo, Id(),
               "%s: Could not set periodic dead-or-alive status", fn);
    return -1;
  }
  if (!enable) {
    // Keeps the sample time that was set before.
    rtpRtcp_->SetPeriodicDeadOrAliveStatus(enable, currentSampleTime);
  }
  return 0;
}

// Gives one encryption object to both directions: the receiver uses it to decrypt, the sender to
// encrypt. A second object is refused until the first is deregistered. The channel doesn't own it,
// so it must live until then.
int32_t ViEChannel::RegisterExternalEncryption(Encryption* encryption) {
  const char* fn = "morva::ViEChannel::RegisterExternalEncryption";
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s", fn);
  CriticalSectionScoped cs(callbackCritsect_.get());
  if (externalEncryption_) {
    Trace::Add(kTraceError, kTraceVideo, Id(),
               "%s: external encryption already registered", fn);
    return -1;
  }
  externalEncryption_ = encryption;
  vieReceiver_.RegisterExternalDecryption(encryption);
  vieSender_.RegisterExternalEncryption(encryption);
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s",
             ("external encryption object registerd with channel=" +
              std::to_string(channelId_)).c_str());
  return 0;
}

int32_t ViEChannel::DeRegisterExternalEncryption() {
  const char* fn = "morva::ViEChannel::DeRegisterExternalEncryption";
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s", fn);
  CriticalSectionScoped cs(callbackCritsect_.get());
  if (!externalEncryption_) {
    Trace::Add(kTraceError, kTraceVideo, Id(),
               "%s: external encryption is not registered", fn);
    return -1;
  }
  // Cleared together with the receiver and the sender, so neither goes on using an object the
  // caller may delete after this call.
  externalEncryption_ = nullptr;
  vieReceiver_.DeregisterExternalDecryption();
  vieSender_.DeregisterExternalEncryption();
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(),
             "%s external encryption object de-registerd with channel=%d", fn,
             channelId_);
  return 0;
}

// Ties this channel to a voice channel for lip sync, or releases it when the interface is null.
// The sync module runs on the process thread only while there is something to synchronise.
int32_t ViEChannel::SetVoiceChannel(int32_t veChannelId,
                                    VoEVideoSync* veSyncInterface) {
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s, audio channel %d, video channel %d",
             "morva::ViEChannel::SetVoiceChannel", veChannelId, channelId_);
  if (veSyncInterface) {
    // The flag keeps the module from being registered twice when the voice channel changes. If
    // registering fails, the flag stays false and the next call tries again.
    if (!syncRegistered_ && moduleProcessThread_.RegisterModule(&vieSync_) == 0)
      syncRegistered_ = true;
  } else if (syncRegistered_) {
    moduleProcessThread_.DeRegisterModule(&vieSync_);
    syncRegistered_ = false;
  }
  return vieSync_.ConfigureSync(veChannelId, veSyncInterface, rtpRtcp_.get());
}

int32_t ViEChannel::VoiceChannel() { return vieSync_.VoiceChannel(); }

// Creates and starts the decode thread, or does nothing if there already is one. On failure
// decodeThread_ is null again, so a later StartReceive can try anew.
int32_t ViEChannel::StartDecodeThread() {
  const char* fn = "morva::ViEChannel::StartDecodeThread";
  if (decodeThread_)
    return 0;
  decodeThread_ = ThreadWrapper::CreateThread(ChannelDecodeThreadFunction, this,
                                              kHighestPriority,
                                              "DecodingThread");
  if (!decodeThread_) {
    Trace::Add(kTraceError, kTraceVideo, Id(),
               "%s: could not create decode thread", fn);
    return -1;
  }
  // The thread reads it from its first turn on.
  lastRttReportMs_ = TickTime::Now();
  unsigned int threadId = 0;
  // A thread that didn't start has no one else to free it, and a pointer left in place would make
  // the next call believe it is running.
  if (!decodeThread_->Start(threadId)) {
    delete decodeThread_;
    decodeThread_ = nullptr;
    Trace::Add(kTraceError, kTraceVideo, Id(),
               "%s: could not start decode thread", fn);
    return -1;
  }
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(),
             "%s: decode thread with id %u started", fn, threadId);
  return 0;
}

// Ends the decode thread; without one it only warns and returns 0, so it may be called twice.
// Callers should not hold callbackCritsect_, because the thread may need it to finish its frame.
int32_t ViEChannel::StopDecodeThread() {
  const char* fn = "morva::ViEChannel::StopDecodeThread";
  if (!decodeThread_) {
    Trace::Add(kTraceWarning, kTraceVideo, Id(), "%s: decode thread not running",
               fn);
    return 0;
  }
  // Tells the loop not to begin another turn before its end is waited for. The current turn may
  // still spend up to kViEChannelMaxDecodeWaitMs waiting in Decode.
  decodeThread_->SetNotAlive();
  if (decodeThread_->Stop()) {
    // Freed only when the thread has really stopped, since a running one would still be using the
    // object.
    delete decodeThread_;
  } else {
    Trace::Add(kTraceWarning, kTraceVideo, Id(),
               "%s: could not stop decode thread", fn);
  }
  decodeThread_ = nullptr;
  return 0;
}

// The thread wrapper takes a plain function, so the channel travels as the void pointer given to
// CreateThread. The result tells the thread whether to take another turn.
bool ViEChannel::ChannelDecodeThreadFunction(void* obj) {
  return static_cast<ViEChannel*>(obj)->ChannelDecodeProcess();
}

// One turn of the decode thread: waits for and decodes a frame, then, if the last report is more
// than a second old, gives the coding module a new round trip time. It returns true each time, so
// the loop ends only through StopDecodeThread.
bool ViEChannel::ChannelDecodeProcess() {
  vcm_->Decode(kViEChannelMaxDecodeWaitMs);
  const int64_t now = TickTime::Now();
  // After a report at 10000, a turn at 11000 does nothing yet and one at 11001 asks for the round
  // trip time. If none is known and the channel isn't sending, each further turn asks again until
  // 15001, when 200 ms is assumed. A channel that is sending goes on asking.
  if (now - lastRttReportMs_ > kViEChannelRttReportIntervalMs) {
    uint16_t rtt = 0, avg = 0, min = 0, max = 0;
    if (rtpRtcp_->RTT(rtpRtcp_->RemoteSSRC(), &rtt, &avg, &min, &max) == 0) {
      vcm_->SetReceiveChannelParameters(rtt);
      lastRttReportMs_ = now;
    } else if (!rtpRtcp_->Sending() &&
               now - lastRttReportMs_ > kViEChannelDefaultRttAfterMs) {
      // No RTCP round trip can be measured without sending: assume one.
      vcm_->SetReceiveChannelParameters(kViEChannelDefaultRttMs);
      lastRttReportMs_ = now;
    }
  }
  return true;
}

// Takes each decoded picture from the coding module, alters it in place and hands it to the frame
// callbacks. callbackCritsect_ is held throughout, so the filter and observer can't be removed
// while in use; a slow filter or callback therefore also delays the methods that need this lock.
int32_t ViEChannel::FrameToRender(VideoFrame& videoFrame) {
  CriticalSectionScoped cs(callbackCritsect_.get());
  // Set by OnInitializeDecoder. The observer is told only now, with the first picture after the
  // change, because the real width and height are known from the decoded frame and replace those
  // of the codec settings. The flag is cleared even without an observer, so one that registers
  // later isn't told of an old change.
  if (decoderReset_) {
    if (codecObserver_) {
      VideoCodec decoder;
      if (vcm_->ReceiveCodec(&decoder) == 0) {
        decoder.width = static_cast<uint16_t>(videoFrame.Width());
        decoder.height = static_cast<uint16_t>(videoFrame.Height());
        codecObserver_->IncomingCodecChanged(channelId_, decoder);
      } else {
        Trace::Add(kTraceDebugInfo, kTraceVideo, Id(),
                   "%s: Could not get receive codec",
                   "morva::ViEChannel::FrameToRender");
      }
    }
    decoderReset_ = false;
  }
  // The order matters: the filter works on the picture as decoded, colour enhancement comes after
  // it, and both the recorder and the frame callbacks get the finished result.
  if (effectFilter_) {
    effectFilter_->Transform(videoFrame.Length(), videoFrame.Buffer(),
                             videoFrame.TimeStamp(), videoFrame.Width(),
                             videoFrame.Height());
  }
  if (colorEnhancement_)
    VideoProcessingModule::ColorEnhancement(&videoFrame);
  fileRecorder_.RecordVideoFrame(videoFrame);
  uint32_t arrOfCSRC[kViEChannelMaxCsrcs] = {};
  int32_t noOfCSRCs = rtpRtcp_->RemoteCSRCs(arrOfCSRC);
  // A stream that wasn't mixed names no contributing sources. Its own SSRC is then given as the
  // only one, so the callbacks get at least one source.
  if (noOfCSRCs <= 0) {
    arrOfCSRC[0] = rtpRtcp_->RemoteSSRC();
    noOfCSRCs = 1;
  }
  Trace::Add(kTraceStream, kTraceVideo, Id(), "%s(timestamp:%u)",
             "morva::ViEChannel::FrameToRender", videoFrame.TimeStamp());
  DeliverFrame(videoFrame, noOfCSRCs, arrOfCSRC);
  return 0;
}

// Tells the sender through RTCP which picture was decoded, so that it can use that one as a
// reference for later frames.
int32_t ViEChannel::ReceivedDecodedReferenceFrame(uint64_t pictureId) {
  return rtpRtcp_->SendRTCPPictureSelection(pictureId);
}

int32_t ViEChannel::StoreReceivedFrame(const EncodedVideoData&) { return 0; }

// Passes the measured rates to the codec observer. The observer takes the frame rate before the
// bit rate, the reverse of the order here.
int32_t ViEChannel::ReceiveStatistics(uint32_t bitRate, uint32_t frameRate) {
  CriticalSectionScoped cs(callbackCritsect_.get());
  if (codecObserver_) {
    Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s: bitrate %u, framerate %u",
               "morva::ViEChannel::ReceiveStatistics", bitRate, frameRate);
    codecObserver_->IncomingRate(channelId_, frameRate, bitRate);
  }
  return 0;
}

// Called by the coding module when it can't go on without a key frame. The observer hears of it if
// that was enabled, and the request goes to the sender in either case.
int32_t ViEChannel::RequestKeyFrame() {
  Trace::Add(kTraceStream, kTraceVideo, Id(), "%s",
             "morva::ViEChannel::RequestKeyFrame");
  {
    // Held for the observer only and released before the RTP module is called, so that sending the
    // request doesn't keep the lock.
    CriticalSectionScoped cs(callbackCritsect_.get());
    if (codecObserver_ && doKeyFrameCallbackRequest_)
      codecObserver_->RequestNewKeyFrame(channelId_);
  }
  return rtpRtcp_->RequestKeyFrame();
}

int32_t ViEChannel::SliceLossIndicationRequest(uint64_t pictureId) {
  return rtpRtcp_->SendRTCPSliceLossIndication(static_cast<uint8_t>(pictureId));
}

// Asks the remote side to send the listed packets again. The coding module reaches this only while
// ProcessNACKRequest has the channel registered as its packet request callback.
int32_t ViEChannel::ResendPackets(const uint16_t* sequenceNumbers,
                                  uint16_t length) {
  Trace::Add(kTraceStream, kTraceVideo, Id(), "%s(length: %d)",
             "morva::ViEChannel::ResendPackets", length);
  return rtpRtcp_->SendNACK(sequenceNumbers, length);
}

void ViEChannel::OnApplicationDataReceived(int32_t id, uint8_t subType,
                                           uint32_t name, uint16_t length,
                                           const uint8_t* data) {
  // The module passes the id it was configured with, so another value means that the message
  // belongs to a different channel.
  if (id != Id()) {
    Trace::Add(kTraceStream, kTraceVideo, Id(), "%s, incorrect id",
               "morva::ViEChannel::OnApplicationDataReceived");
    return;
  }
  CriticalSectionScoped cs(callbackCritsect_.get());
  if (rtcpObserver_) {
    rtcpObserver_->OnApplicationDataReceived(
        channelId_, subType, name, reinterpret_cast<const char*>(data), length);
  }
}

// Called by the RTP module when the incoming payload needs a freshly set up decoder. The old
// decoder state is dropped at once, while the observer is told later, by FrameToRender.
int32_t ViEChannel::OnInitializeDecoder(int32_t, int8_t payloadType,
                                        const char* payloadName, uint32_t,
                                        uint8_t, uint32_t) {
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(),
             "%s: payload_type %d, payload_name %s",
             "morva::ViEChannel::OnInitializeDecoder", payloadType,
             payloadName ? payloadName : "");
  vcm_->ResetDecoder();
  // Taken after the reset, so the lock isn't held while the coding module works. FrameToRender
  // reads the flag under the same lock.
  CriticalSectionScoped cs(callbackCritsect_.get());
  decoderReset_ = true;
  return 0;
}

// Reports that no packets have come for the set time, if there is an observer and the channel is
// meant to be receiving. The flag is set along with the report, so OnReceivedPacket announces a
// recovery only after a loss was announced.
void ViEChannel::OnPacketTimeout(int32_t) {
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s",
             "morva::ViEChannel::OnPacketTimeout");
  CriticalSectionScoped cs(callbackCritsect_.get());
  if (networkObserver_ &&
      (socketTransport_->IsReceiving() || externalTransport_)) {
    networkObserver_->PacketTimeout(channelId_, NoPacket);
    rtpPacketTimeout_ = true;
  }
}

void ViEChannel::OnReceivedPacket(int32_t, RtpPacketKind packetType) {
  CriticalSectionScoped cs(callbackCritsect_.get());
  // Only an RTP packet ends the timeout; RTCP may still arrive when the media has stopped. The
  // flag is cleared at the first one, so the packets after it cause no further reports. If the
  // observer has left meanwhile, it is cleared without a report.
  if (rtpPacketTimeout_ && packetType == kPacketRtp) {
    if (networkObserver_)
      networkObserver_->PacketTimeout(channelId_, PacketReceived);
    rtpPacketTimeout_ = false;
  }
}

void ViEChannel::OnPeriodicDeadOrAlive(int32_t id, RtpAliveType alive) {
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s(id=%d, alive=%d)",
             "morva::ViEChannel::OnPeriodicDeadOrAlive", id, alive);
  CriticalSectionScoped cs(callbackCritsect_.get());
  if (networkObserver_) {
    // The observer gets a plain bool: kRtpAlive becomes true and each other state false.
    networkObserver_->OnPeriodicDeadOrAlive(channelId_, alive == kRtpAlive);
  }
}

void ViEChannel::OnIncomingSSRCChanged(int32_t id, uint32_t SSRC) {
  if (id != Id()) {
    Trace::Add(kTraceError, kTraceVideo, Id(), "%s, incorrect id",
               "morva::ViEChannel::OnIncomingSSRCChanged");
    return;
  }
  CriticalSectionScoped cs(callbackCritsect_.get());
  // The observer is given the channel's own number rather than the combined id, which callers of
  // the engine don't know.
  if (rtpObserver_)
    rtpObserver_->IncomingSSRCChanged(channelId_, SSRC);
}

// Called for one contributing source at a time; the added flag tells whether it joined the mix or
// left it.
void ViEChannel::OnIncomingCSRCChanged(int32_t id, uint32_t CSRC, bool added) {
  if (id != Id()) {
    Trace::Add(kTraceError, kTraceVideo, Id(), "%s, incorrect id",
               "morva::ViEChannel::OnIncomingCSRCChanged");
    return;
  }
  CriticalSectionScoped cs(callbackCritsect_.get());
  if (rtpObserver_)
    rtpObserver_->IncomingCSRCChanged(channelId_, CSRC, added);
}

}  // namespace morva
