/*
 * Joins an RTP sender, an RTP receiver, an RTCP sender and an RTCP receiver behind one interface.
 * Most calls go straight to one of them; the parts reach each other through the callbacks at the
 * end, which this object answers by asking another part. Process has to be called regularly, as it
 * drives timeouts, bitrates and RTCP reports. A module may also be the parent of others, and
 * sending, target bitrates and several settings then go to the children in its list. The RTP
 * sender's SSRC is the one both RTCP parts must follow.
 */
#include "morva/rtp_rtcp/modulertprtcpimpl.h"

#include <algorithm>

#include "morva/rtp_rtcp/rtcpreader.h"
#include "morva/rtp_rtcp/rtpclock.h"
#include "morva/rtp_rtcp/rtpextensionregistry.h"
#include "morva/rtp_rtcp/rtpheaderparser.h"
#include "morva/rtp_rtcp/rtputility.h"
#include "morva/rtp_rtcp/tmmbrset.h"
#include "morva/system/trace.h"

namespace morva {

namespace {

// A clock from the configuration stays the caller's; otherwise one is created and kept in owned.
// The constructor calls this while initializing clock_, so ownedClock_ has to be declared ahead of
// clock_ in the class, or its own initialization would come after the clock was stored.
RtpClock* ModuleClock(const ModuleRtpRtcpImpl::Configuration& config,
                      std::unique_ptr<RtpClock>& owned) {
  if (config.clock != nullptr) return config.clock;
  owned = std::make_unique<RtpClock>();
  return owned.get();
}

// The fixed part of an RTP header, without CSRCs or extensions. The MTU and overhead setters use
// it as the smallest payload length they accept.
constexpr uint16_t kRtpHeaderLength = 12;
// The peer's RTCP counts as alive while the last packet arrived less than 12 seconds ago.
constexpr uint32_t kRtcpAliveMs = 12000;
// The 90 kHz RTP clock shared by video payloads.
constexpr uint32_t kVideoFrequency = 90000;

// A negative rate counts as any rate.
uint32_t VoiceRate(const CodecInst& codec) {
  return codec.rate < 0 ? 0 : static_cast<uint32_t>(codec.rate);
}

// A voice record whose fields do not fit the payload registry's types is
// refused (a payload type beyond 8 bits would wrap into another one, and a
// negative frequency or channel count into a huge one).
bool VoiceRecordFits(const CodecInst& codec) {
  // The bounds are those of the int8_t and uint8_t the callers cast to. Without them payload type
  // 300 would be registered as 44, and 256 channels as 0.
  return codec.pltype >= -128 && codec.pltype <= 127 && codec.plfreq >= 0 &&
         codec.channels >= 0 && codec.channels <= 255;
}

}  // namespace

// The object comes from a plain new, so the caller owns it and has to delete it.
RtpRtcp* RtpRtcp::CreateRtpRtcp(const Configuration& configuration) {
  return new ModuleRtpRtcpImpl(configuration);
}

// The parts take clock_, and three of them also this, while the object is still being built, so
// they may keep the pointer but must not call back yet. Wiring the callbacks and transports waits
// for the body, when all the parts exist.
ModuleRtpRtcpImpl::ModuleRtpRtcpImpl(const Configuration& config)
    : clock_(ModuleClock(config, ownedClock_)),
      rtpSender_(config.id, config.audio, clock_),
      rtpReceiver_(config.id, config.audio, clock_, this),
      rtcpSender_(config.id, config.audio, clock_, this),
      rtcpReceiver_(config.id, clock_, this),
      id_(config.id),
      audio_(config.audio),
      lastProcessTime_(clock_->NowMs()),
      lastBitrateProcessTime_(lastProcessTime_),
      lastPacketTimeoutProcessTime_(lastProcessTime_),
      criticalSectionModulePtrs_(
          CriticalSectionWrapper::CreateCriticalSection()),
      criticalSectionModulePtrsFeedback_(
          CriticalSectionWrapper::CreateCriticalSection()),
      // The only implementation of the interface.
      defaultModule_(static_cast<ModuleRtpRtcpImpl*>(config.defaultModule)),
      criticalSectionDeadOrAlive_(
          CriticalSectionWrapper::CreateCriticalSection()) {
  // From here on the parent can route its calls to this module.
  if (defaultModule_ != nullptr) defaultModule_->RegisterChildModule(this);
  rtpReceiver_.RegisterIncomingDataCallback(config.incomingData);
  rtpReceiver_.RegisterIncomingRTPCallback(config.incomingMessages);
  rtpReceiver_.RegisterTelephoneEventObserver(config.telephoneEvents);
  rtcpReceiver_.RegisterIncomingRTCPCallback(
      config.rtcpFeedback, config.bandwidthCallback, config.intraFrameCallback);
  rtpSender_.RegisterSendTransport(config.outgoingTransport);
  rtcpSender_.RegisterSendTransport(config.outgoingTransport);
  if (config.audioMessages != nullptr)
    rtpSender_.RegisterAudioCallback(config.audioMessages);
  rtcpSender_.SetReceiveBitrateObserver(config.remoteBitrateObserver);
  // The RTP sender has the SSRC, and both RTCP parts start from the same value. SetSSRC,
  // SetSendingStatus and SetRemoteSSRC repeat this step whenever it changes.
  const uint32_t ssrc = rtpSender_.SSRC();
  rtcpSender_.SetSSRC(ssrc);
  rtcpReceiver_.SetSSRC(ssrc);
  Trace::Add(kTraceMemory, kTraceRtpRtcp, id_, "%s created",
             "morva::ModuleRtpRtcpImpl::ModuleRtpRtcpImpl");
}

ModuleRtpRtcpImpl::~ModuleRtpRtcpImpl() {
  Trace::Add(kTraceMemory, kTraceRtpRtcp, id_, "%s deleted",
             "morva::ModuleRtpRtcpImpl::~ModuleRtpRtcpImpl");
  // The module leaves the parent's list while its members are still alive; otherwise the parent
  // would go on calling a destroyed child.
  if (defaultModule_ != nullptr) defaultModule_->DeRegisterChildModule(this);
  // Children that are still registered lose their parent.
  CriticalSectionScoped lock(criticalSectionModulePtrs_.get());
  // A child that outlives this object tests the pointer in its own destructor. Clearing it keeps
  // the child from deregistering with a parent that is gone.
  for (ModuleRtpRtcpImpl* child : childModules_)
    child->defaultModule_ = nullptr;
  childModules_.clear();
}

void ModuleRtpRtcpImpl::RegisterChildModule(ModuleRtpRtcpImpl* module) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_,
             "RegisterChildModule(module:0x%x)",
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(module)));
  // Changing the list takes both locks, so a reader that holds either one sees a stable list. The
  // order, module lock first and feedback lock second, has to match DeRegisterChildModule, or two
  // threads could block each other.
  CriticalSectionScoped lock(criticalSectionModulePtrs_.get());
  CriticalSectionScoped feedback(criticalSectionModulePtrsFeedback_.get());
  childModules_.push_back(module);
}

void ModuleRtpRtcpImpl::DeRegisterChildModule(ModuleRtpRtcpImpl* module) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_,
             "DeRegisterChildModule(module:0x%x)",
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(module)));
  CriticalSectionScoped lock(criticalSectionModulePtrs_.get());
  CriticalSectionScoped feedback(criticalSectionModulePtrsFeedback_.get());
  // Removes by pointer value; a module that is not in the list changes nothing.
  childModules_.remove(module);
}

// The new id is ignored: the traces go on using the one from the configuration.
int32_t ModuleRtpRtcpImpl::ChangeUniqueId(const int32_t) { return 0; }

int32_t ModuleRtpRtcpImpl::TimeUntilNextProcess() {
  // Processing is due every 5 ms, and the result turns negative when a run is late. The unsigned
  // sum may wrap: a last run at 4294967294 is due at 3, and at time 1 that leaves 2 ms.
  return static_cast<int32_t>(lastProcessTime_ + 5 - clock_->NowMs());
}

// While sending, the round-trip time comes from the report blocks received; a module that only
// receives uses the RTCP receiver's own figure. With neither available the callers get 200 ms,
// never 0.
uint16_t ModuleRtpRtcpImpl::RoundTripTimeForReport() const {
  uint16_t rtt = 0;
  if (rtcpSender_.Sending()) {
    std::vector<RtcpReportBlockInfo> blocks;
    rtcpReceiver_.StatisticsReceived(&blocks);
    for (const RtcpReportBlockInfo& b : blocks) {
      uint16_t last = 0;
      // A block without a known time leaves the previous value in place, so with several blocks
      // the last one that has a time decides. The values are not averaged.
      if (rtcpReceiver_.RTT(b.remoteSsrc, &last, nullptr, nullptr, nullptr) ==
          0) {
        rtt = last;
      }
    }
  } else {
    rtt = rtcpReceiver_.RTT();
  }
  return rtt == 0 ? 200 : rtt;
}

// The periodic work, each part at its own pace: timeouts at most every 100 ms, bitrates every 10
// ms, the alive check on its own timer, and RTCP reports when the sender says one is due. Elapsed
// times are unsigned differences, which stay right when the millisecond clock wraps.
int32_t ModuleRtpRtcpImpl::Process() {
  const uint32_t now = clock_->NowMs();
  lastProcessTime_ = now;
  rtcpReceiver_.NoteProcessingRun();
  if (now - lastPacketTimeoutProcessTime_ >= 100) {
    rtpReceiver_.PacketTimeout();
    rtcpReceiver_.PacketTimeout();
    lastPacketTimeoutProcessTime_ = now;
  }
  if (now - lastBitrateProcessTime_ >= 10) {
    rtpSender_.ProcessBitrate();
    rtpReceiver_.ProcessBitrate();
    lastBitrateProcessTime_ = now;
  }
  bool deadOrAliveDue = false;
  {
    CriticalSectionScoped lock(criticalSectionDeadOrAlive_.get());
    if (deadOrAliveActive_ &&
        static_cast<int32_t>(
            now - (deadOrAliveLastTimer_ + deadOrAliveTimeoutMs_)) > 0) {
      // The timer moves by one full period and not to now, so late runs do not add up to drift.
      // With a 2000 ms period started at 0, a run at 2001 fires and the next is due after 4000.
      // After a long pause each run catches up one period.
      deadOrAliveLastTimer_ += deadOrAliveTimeoutMs_;
      deadOrAliveDue = true;
    }
  }
  // The observer it reports to may set the timer again.
  if (deadOrAliveDue) {
    // Silence of 11999 ms still counts as alive; 12000 ms does not.
    const bool rtcpAlive = now - rtcpReceiver_.LastReceived() < kRtcpAliveMs;
    rtpReceiver_.ProcessDeadOrAlive(rtcpAlive, now);
  }
  bool haveChildren;
  {
    CriticalSectionScoped lock(criticalSectionModulePtrs_.get());
    // Only the answer is kept, and the lock is released before the report is sent. A parent sends
    // no periodic reports from here; each childless module does so in its own Process.
    haveChildren = !childModules_.empty();
  }
  if (!haveChildren && rtcpSender_.TimeToSendRTCPReport()) {
    const uint16_t rtt = RoundTripTimeForReport();
    // The bitrate is recalculated before the report goes out, not after. With REMB the new target
    // also goes to the bitrate observer, while with TMMBR the recalculation alone is enough.
    // Without a valid estimate there is nothing to base a target on, and the report is sent as it
    // is.
    if (rtcpSender_.ValidEstimate()) {
      if (rtcpSender_.REMB()) {
        const uint32_t target = rtcpSender_.CalculateNewTargetBitrate(rtt);
        rtcpSender_.NotifyReceiveBitrate(target);
      } else if (rtcpSender_.TMMBR()) {
        rtcpSender_.CalculateNewTargetBitrate(rtt);
      }
    }
    rtcpSender_.SendRTCP(kRtcpReport);
  }
  if (rtcpReceiver_.UpdateRTCPReceiveInformationTimers()) {
    rtcpReceiver_.UpdateTMMBR();
  }
  return 0;
}

// Both limits are checked from Process, at most once every 100 ms, so a timeout is noticed at the
// first such check after it has passed.
int32_t ModuleRtpRtcpImpl::SetPacketTimeout(uint32_t rtpTimeoutMs,
                                            uint32_t rtcpTimeoutMs) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SetPacketTimeout(%u,%u)",
             rtpTimeoutMs, rtcpTimeoutMs);
  rtpReceiver_.SetPacketTimeout(rtpTimeoutMs);
  rtcpReceiver_.SetPacketTimeout(rtcpTimeoutMs);
  return 0;
}

int32_t ModuleRtpRtcpImpl::SetPeriodicDeadOrAliveStatus(
    bool enable, uint8_t sampleTimeSeconds) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_,
             "SetPeriodicDeadOrAliveStatus(%d, %d)", enable ? 1 : 0,
             sampleTimeSeconds);
  // A period of 0 would make the alive check due in practically every Process run. The value has
  // to be non-zero even when the check is being switched off.
  if (sampleTimeSeconds == 0) return -1;
  CriticalSectionScoped lock(criticalSectionDeadOrAlive_.get());
  deadOrAliveActive_ = enable;
  deadOrAliveTimeoutMs_ = uint32_t{sampleTimeSeconds} * 1000;
  // Each call restarts the period, also when the check was already running, so the first report
  // comes a full period from now.
  deadOrAliveLastTimer_ = clock_->NowMs();
  return 0;
}

int32_t ModuleRtpRtcpImpl::PeriodicDeadOrAliveStatus(
    bool& enable, uint8_t& sampleTimeSeconds) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_,
             "PeriodicDeadOrAliveStatus()");
  CriticalSectionScoped lock(criticalSectionDeadOrAlive_.get());
  enable = deadOrAliveActive_;
  // The period is set in whole seconds up to 255, so the division gives back exactly what was set.
  sampleTimeSeconds = static_cast<uint8_t>(deadOrAliveTimeoutMs_ / 1000);
  return 0;
}

int32_t ModuleRtpRtcpImpl::RegisterReceivePayload(const VideoCodec& codec) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_,
             "RegisterReceivePayload(plName:%s plType:%d)", codec.plName,
             codec.plType);
  // Video has no channel count, so 0 is passed. The maximum bitrate goes in unscaled, as it does
  // in the ReceivePayloadType lookup, so both hand over the same number; the send side multiplies
  // it by 1000 instead.
  return rtpReceiver_.RegisterReceivePayload(
      codec.plName, static_cast<int8_t>(codec.plType), kVideoFrequency, 0,
      codec.maxBitrate);
}

int32_t ModuleRtpRtcpImpl::RegisterReceivePayload(const CodecInst& codec) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_,
             "RegisterReceivePayload(plName:%s plType:%d frequency:%d)",
             codec.plname, codec.pltype, codec.plfreq);
  if (!VoiceRecordFits(codec)) {
    Trace::Add(kTraceError, kTraceRtpRtcp, id_, "%s invalid argument",
               "morva::ModuleRtpRtcpImpl::RegisterReceivePayload");
    return -1;
  }
  return rtpReceiver_.RegisterReceivePayload(
      codec.plname, static_cast<int8_t>(codec.pltype),
      static_cast<uint32_t>(codec.plfreq), static_cast<uint8_t>(codec.channels),
      VoiceRate(codec));
}

int32_t ModuleRtpRtcpImpl::ReceivePayloadType(const VideoCodec& codec,
                                              int8_t* payloadType) const {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_,
             "ReceivePayloadType(plName:%s)", codec.plName);
  return rtpReceiver_.ReceivePayloadType(codec.plName, kVideoFrequency, 0,
                                         codec.maxBitrate, payloadType);
}

int32_t ModuleRtpRtcpImpl::ReceivePayloadType(const CodecInst& codec,
                                              int8_t* payloadType) const {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_,
             "ReceivePayloadType(plName:%s)", codec.plname);
  // The same test as at registration. Without it a record that had been refused there could match
  // another entry once its fields were narrowed.
  if (!VoiceRecordFits(codec)) return -1;
  return rtpReceiver_.ReceivePayloadType(
      codec.plname, static_cast<uint32_t>(codec.plfreq),
      static_cast<uint8_t>(codec.channels), VoiceRate(codec), payloadType);
}

int32_t ModuleRtpRtcpImpl::DeRegisterReceivePayload(int8_t payloadType) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_,
             "DeRegisterReceivePayload(%d)", payloadType);
  return rtpReceiver_.DeRegisterReceivePayload(payloadType);
}

int32_t ModuleRtpRtcpImpl::RegisterReceiveHeaderExtension(RtpExtensionType type,
                                                          uint8_t id) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_,
             "RegisterReceiveRtpHeaderExtension()");
  return rtpReceiver_.RegisterRtpHeaderExtension(type, id);
}

int32_t ModuleRtpRtcpImpl::DeregisterReceiveHeaderExtension(
    RtpExtensionType type) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_,
             "DeregisterReceiveRtpHeaderExtension()");
  return rtpReceiver_.DeregisterRtpHeaderExtension(type);
}

uint32_t ModuleRtpRtcpImpl::RemoteTimestamp() const {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "RemoteTimestamp()");
  return rtpReceiver_.TimeStamp();
}

int32_t ModuleRtpRtcpImpl::EstimatedRemoteTimeStamp(uint32_t& timestamp) const {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_,
             "EstimatedRemoteTimeStamp()");
  return rtpReceiver_.EstimatedRemoteTimeStamp(timestamp);
}

uint32_t ModuleRtpRtcpImpl::RemoteSSRC() const {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "RemoteSSRC()");
  return rtpReceiver_.SSRC();
}

int32_t ModuleRtpRtcpImpl::RemoteCSRCs(uint32_t csrcs[15]) const {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "RemoteCSRCs()");
  return rtpReceiver_.CSRCs(csrcs);
}

int32_t ModuleRtpRtcpImpl::SSRCFilter(uint32_t& allowedSsrc) const {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SSRCFilter()");
  return rtpReceiver_.SSRCFilter(allowedSsrc);
}

int32_t ModuleRtpRtcpImpl::SetSSRCFilter(bool enable, uint32_t ssrc) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SetSSRCFilter(%d, 0x%x)",
             enable ? 1 : 0, ssrc);
  rtpReceiver_.SetSSRCFilter(enable, ssrc);
  return 0;
}

int32_t ModuleRtpRtcpImpl::SetRetransmitStreamReceive(bool enable,
                                                      uint32_t ssrc) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_,
             "SetRetransmitStreamReceive(%d, 0x%x)", enable ? 1 : 0, ssrc);
  rtpReceiver_.SetRTXStatus(enable, ssrc);
  return 0;
}

int32_t ModuleRtpRtcpImpl::RetransmitStreamReceive(bool* enable,
                                                   uint32_t* ssrc) const {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "RetransmitStreamReceive()");
  rtpReceiver_.RTXStatus(enable, ssrc);
  return 0;
}

// Sorts an incoming packet into the RTCP or the RTP path. The basic checks come first because both
// paths rely on them, and a packet that fails any check gives -1 before it reaches either
// receiver.
int32_t ModuleRtpRtcpImpl::IncomingPacket(const uint8_t* packet,
                                          uint16_t length) {
  Trace::Add(kTraceStream, kTraceRtpRtcp, id_,
             "IncomingPacket(packetLength:%u)", length);
  // Eight bytes are an RTCP header with one SSRC, the least the RTCP path can use. The bound also
  // makes the version byte read below valid.
  if (packet == nullptr || length < 8) {
    Trace::Add(kTraceDebug, kTraceRtpRtcp, id_,
               "IncomingPacket invalid buffer or length");
    return -1;
  }
  // RTP and RTCP both keep the version in the top two bits of the first byte, so one test serves
  // both: 0x80 >> 6 is 2.
  if ((packet[0] >> 6) != 2) {
    Trace::Add(kTraceDebug, kTraceRtpRtcp, id_,
               "IncomingPacket invalid RTP version");
    return -1;
  }
  RtpHeaderParser parser(packet, length);
  if (parser.IsRtcp()) {
    RtcpReader reader(packet, length, true);
    if (!reader.IsValid()) {
      Trace::Add(kTraceDebug, kTraceRtpRtcp, id_,
                 "IncomingPacket invalid RTCP packet");
      return -1;
    }
    RtcpPacketInfo info;
    // Reading the packet only fills info. The callbacks run afterwards as a separate step, and
    // only when the whole packet was accepted, so a refused packet triggers none of them here.
    const int32_t result = rtcpReceiver_.IncomingRTCPPacket(info, reader);
    if (result == 0) rtcpReceiver_.TriggerCallbacksFromRTCPPacket(info);
    return result;
  }
  RtpExtensionRegistry extensions;
  // The header is parsed with a copy of the extension map, so a registration made meanwhile cannot
  // change it halfway through a packet.
  rtpReceiver_.GetHeaderExtensionMapCopy(extensions);
  RtpHeaderInfo header;
  if (!parser.Parse(header, &extensions)) {
    Trace::Add(kTraceDebug, kTraceRtpRtcp, id_,
               "IncomingPacket invalid RTP header");
    return -1;
  }
  return rtpReceiver_.IncomingRTPPacket(header, packet, length);
}

int32_t ModuleRtpRtcpImpl::SetMaxTransferUnit(uint16_t mtu) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SetMaxTransferUnit(%u)",
             mtu);
  if (mtu > RTPSender::kBufferSize) {
    Trace::Add(kTraceWarning, kTraceRtpRtcp, id_,
               "Invalid in argument to SetMaxTransferUnit(%u)", mtu);
    return -1;
  }
  // An MTU that leaves no room for an RTP header is refused as well: its
  // payload length, the MTU less the overhead, would wrap below zero into
  // a length far past the packet buffer.
  if (mtu < packetOverHead_ + kRtpHeaderLength) {
    Trace::Add(kTraceWarning, kTraceRtpRtcp, id_,
               "Invalid in argument to SetMaxTransferUnit(%u)", mtu);
    return -1;
  }
  // The sender works with the MTU less the overhead: 1200 with an overhead of 28 gives 1172. With
  // that overhead the smallest MTU accepted is 40, which leaves just the RTP header.
  return rtpSender_.SetMaxPayloadLength(
      static_cast<uint16_t>(mtu - packetOverHead_), packetOverHead_);
}

int32_t ModuleRtpRtcpImpl::SetTransportOverhead(bool tcp, bool ipv6,
                                                uint8_t authOverhead) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_,
             "SetTransportOverhead(TCP:%d, IPV6:%d authOverhead:%u)",
             tcp ? 1 : 0, ipv6 ? 1 : 0, authOverhead);
  // An IP header of 40 or 20 bytes, then 20 for TCP or 8 for UDP, then the authentication bytes.
  // IPv4 over UDP without authentication gives 28; IPv6 over TCP with 10 gives 70.
  uint16_t overhead = ipv6 ? 40 : 20;
  overhead = static_cast<uint16_t>(overhead + (tcp ? 20 : 8) + authOverhead);
  if (overhead == packetOverHead_) return 0;
  // The payload length moves against the overhead, which keeps their sum, the MTU, as it was.
  // Going from 28 to 48 turns a length of 1472 into 1452. The arithmetic is signed because the
  // overhead may also shrink.
  const int32_t change = int32_t{overhead} - int32_t{packetOverHead_};
  const int32_t length = int32_t{rtpSender_.MaxPayloadLength()} - change;
  // A change that would take the payload length below an RTP header or past
  // the packet buffer is refused, with nothing changed: the 16-bit length
  // would otherwise wrap, or packets be built past the buffer's end.
  if (length < kRtpHeaderLength || length > RTPSender::kBufferSize) return -1;
  // The overhead changes only with a payload length the sender takes.
  if (rtpSender_.SetMaxPayloadLength(static_cast<uint16_t>(length),
                                     overhead) != 0) {
    return -1;
  }
  // Stored only after the sender has accepted the new length. SetMaxTransferUnit subtracts this
  // value, so it must match what the sender uses.
  packetOverHead_ = overhead;
  rtpReceiver_.SetPacketOverHead(overhead);
  return 0;
}

uint16_t ModuleRtpRtcpImpl::MaxPayloadLength() const {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "MaxPayloadLength()");
  return rtpSender_.MaxPayloadLength();
}

// The result is the smallest of the default limit, this module's own limit and those of its
// children, so a payload of that size fits whichever of them sends it.
uint16_t ModuleRtpRtcpImpl::MaxDataPayloadLength() const {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "MaxDataPayloadLength()");
  uint16_t length = 1500 - kDefaultPacketOverhead;
  {
    CriticalSectionScoped lock(criticalSectionModulePtrs_.get());
    // Each child takes its own lock inside this call while the parent's is held. Locks are taken
    // from parent to child, so a child must not call up into its parent while holding its own.
    for (const ModuleRtpRtcpImpl* child : childModules_)
      length = std::min(length, child->MaxDataPayloadLength());
  }
  return std::min(length, rtpSender_.MaxDataPayloadLength());
}

int32_t ModuleRtpRtcpImpl::RegisterSendPayload(const VideoCodec& codec) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_,
             "RegisterSendPayload(plName:%s plType:%d)", codec.plName,
             codec.plType);
  // The record is kept because SetTargetSendBitrate later reads the maximum of each simulcast
  // stream from it. More than one stream also switches SendOutgoingData from sending to all
  // children to sending to the one chosen by index.
  sendVideoCodec_ = codec;
  simulcast_ = codec.numberOfSimulcastStreams > 1;
  return rtpSender_.RegisterPayload(
      codec.plName, static_cast<int8_t>(codec.plType), kVideoFrequency, 0,
      codec.maxBitrate * 1000);  // in bit/s
}

int32_t ModuleRtpRtcpImpl::RegisterSendPayload(const CodecInst& codec) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_,
             "RegisterSendPayload(plName:%s plType:%d frequency:%d)",
             codec.plname, codec.pltype, codec.plfreq);
  if (!VoiceRecordFits(codec)) {
    Trace::Add(kTraceError, kTraceRtpRtcp, id_, "%s invalid argument",
               "morva::ModuleRtpRtcpImpl::RegisterSendPayload");
    return -1;
  }
  // The voice rate is passed on as it is, with a negative one turned into 0; only the video
  // overload scales its bitrate by 1000.
  return rtpSender_.RegisterPayload(
      codec.plname, static_cast<int8_t>(codec.pltype),
      static_cast<uint32_t>(codec.plfreq), static_cast<uint8_t>(codec.channels),
      VoiceRate(codec));
}

int32_t ModuleRtpRtcpImpl::DeRegisterSendPayload(int8_t payloadType) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "DeRegisterSendPayload(%d)",
             payloadType);
  return rtpSender_.DeRegisterSendPayload(payloadType);
}

int32_t ModuleRtpRtcpImpl::RegisterSendHeaderExtension(RtpExtensionType type,
                                                       uint8_t id) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_,
             "RegisterSendRtpHeaderExtension()");
  return rtpSender_.RegisterRtpHeaderExtension(type, id);
}

int32_t ModuleRtpRtcpImpl::DeregisterSendHeaderExtension(
    RtpExtensionType type) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_,
             "DeregisterSendRtpHeaderExtension()");
  return rtpSender_.DeregisterRtpHeaderExtension(type);
}

int32_t ModuleRtpRtcpImpl::SetSendSmoothing(bool enable) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SetSendSmoothing(%d)",
             enable ? 1 : 0);
  rtpSender_.SetTransmissionSmoothingStatus(enable);
  return 0;
}

bool ModuleRtpRtcpImpl::SendSmoothing() const {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SendSmoothing()");
  return rtpSender_.TransmissionSmoothingStatus();
}

uint32_t ModuleRtpRtcpImpl::StartTimestamp() const {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "StartTimestamp()");
  return rtpSender_.StartTimestamp();
}

int32_t ModuleRtpRtcpImpl::SetStartTimestamp(uint32_t timestamp) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SetStartTimestamp(%d)",
             timestamp);
  rtpSender_.SetStartTimestamp(timestamp, true);
  return 0;
}

uint16_t ModuleRtpRtcpImpl::SequenceNumber() const {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SequenceNumber()");
  return rtpSender_.SequenceNumber();
}

int32_t ModuleRtpRtcpImpl::SetSequenceNumber(uint16_t sequenceNumber) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SetSequenceNumber(%d)",
             sequenceNumber);
  rtpSender_.SetSequenceNumber(sequenceNumber);
  return 0;
}

uint32_t ModuleRtpRtcpImpl::SSRC() const {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SSRC()");
  return rtpSender_.SSRC();
}

int32_t ModuleRtpRtcpImpl::CSRCs(uint32_t csrcs[15]) const {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "CSRCs()");
  return rtpSender_.CSRCs(csrcs);
}

int32_t ModuleRtpRtcpImpl::SetCSRCInclusion(bool include) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SetCSRCInclusion(%d)",
             include ? 1 : 0);
  // Both senders get the flag, so RTP packets and RTCP reports agree on whether contributing
  // sources are named.
  rtcpSender_.SetCSRCStatus(include);
  rtpSender_.SetCSRCStatus(include);
  return 0;
}

int32_t ModuleRtpRtcpImpl::SetRetransmitStreamSend(bool enable, bool ssrcGiven,
                                                   uint32_t ssrc) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_,
             "SetRetransmitStreamSend(%d, %d, 0x%x)", enable ? 1 : 0,
             ssrcGiven ? 1 : 0, ssrc);
  rtpSender_.SetRTXStatus(enable, ssrcGiven, ssrc);
  return 0;
}

int32_t ModuleRtpRtcpImpl::RetransmitStreamSend(bool* enable,
                                                uint32_t* ssrc) const {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "RetransmitStreamSend()");
  rtpSender_.RTXStatus(enable, ssrc);
  return 0;
}

// The three parts have to change together. If one kept the old SSRC, reports and media would no
// longer belong to the same source.
int32_t ModuleRtpRtcpImpl::SetSSRC(uint32_t ssrc) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SetSSRC(%d)", ssrc);
  rtpSender_.SetSSRC(ssrc);
  rtcpReceiver_.SetSSRC(ssrc);
  rtcpSender_.SetSSRC(ssrc);
  return 0;
}

int32_t ModuleRtpRtcpImpl::SetCSRCs(const uint32_t* csrcs, uint8_t count) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SetCSRCs(arrLength:%d)",
             count);
  {
    CriticalSectionScoped lock(criticalSectionModulePtrs_.get());
    // A parent passes the list on and leaves its own senders alone. It returns 0 whatever the
    // children answer.
    if (!childModules_.empty()) {
      for (ModuleRtpRtcpImpl* child : childModules_)
        child->SetCSRCs(csrcs, count);
      return 0;
    }
  }
  // The loop only writes traces. The null test protects these reads; the pointer itself still goes
  // to the senders below.
  for (uint8_t i = 0; i < count && csrcs != nullptr; ++i) {
    Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "\tidx:%d CSRC:%u", i,
               csrcs[i]);
  }
  // The RTCP sender decides first. If it refuses the list, the RTP sender keeps its old one, so
  // the two do not drift apart.
  if (rtcpSender_.SetCSRCs(csrcs, count) != 0) return -1;
  return rtpSender_.SetCSRCs(csrcs, count);
}

int32_t ModuleRtpRtcpImpl::SetSendingStatus(bool sending) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SetSendingStatus(%s)",
             sending ? "sending" : "stopped");
  // Repeating the current state does nothing, so no second BYE goes out and the collision flag
  // below keeps its value.
  if (rtcpSender_.Sending() == sending) return 0;
  // A failure here is only traced. The RTP sender still changes state, or the two senders would
  // disagree about whether the module is sending.
  if (rtcpSender_.SetSendingStatus(sending) != 0) {
    Trace::Add(kTraceWarning, kTraceRtpRtcp, id_, "Failed to send RTCP BYE");
  }
  // Each start or stop lets SetRemoteSSRC deal with one SSRC collision again.
  collisionDetected_ = false;
  rtpSender_.SetSendingStatus(sending);
  // Stopping may have drawn a new SSRC.
  const uint32_t ssrc = rtpSender_.SSRC();
  rtcpReceiver_.SetSSRC(ssrc);
  rtcpSender_.SetSSRC(ssrc);
  return 0;
}

bool ModuleRtpRtcpImpl::Sending() const {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "Sending()");
  // The RTCP sender holds the sending state; SetSendingStatus compares against the same flag.
  // IsSendingMedia asks about a separate one in the RTP sender.
  return rtcpSender_.Sending();
}

int32_t ModuleRtpRtcpImpl::SetSendingMediaStatus(bool sending) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SetSendingMediaStatus(%d)",
             sending ? 1 : 0);
  rtpSender_.SetSendingMediaStatus(sending);
  return 0;
}

bool ModuleRtpRtcpImpl::IsSendingMedia() const {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "Sending()");
  CriticalSectionScoped lock(criticalSectionModulePtrs_.get());
  // With children the answer is whether at least one of them sends media; the parent's own flag is
  // not looked at.
  if (childModules_.empty()) return rtpSender_.SendingMedia();
  for (const ModuleRtpRtcpImpl* child : childModules_) {
    if (child->rtpSender_.SendingMedia()) return true;
  }
  return false;
}

// Reports the last measured rates in the order total, video, FEC and NACK. Each output may be
// null. A module with children reports on them and not on its own sender.
void ModuleRtpRtcpImpl::SentBitrates(uint32_t* total, uint32_t* video,
                                     uint32_t* fec, uint32_t* nack) const {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SentBitrates()");
  {
    // This takes the feedback lock and not the module lock, so it does not wait for a
    // SendOutgoingData that holds the latter. Registration takes both, so the list cannot change
    // here.
    CriticalSectionScoped lock(criticalSectionModulePtrsFeedback_.get());
    if (!childModules_.empty()) {
      uint32_t* outs[4] = {total, video, fec, nack};
      for (uint32_t* out : outs) {
        if (out != nullptr) *out = 0;
      }
      for (const ModuleRtpRtcpImpl* child : childModules_) {
        uint32_t values[4] = {};
        child->SentBitrates(&values[0], &values[1], &values[2], &values[3]);
        for (int i = 0; i < 4; ++i) {
          // Takes the largest value per field and not the sum: children at 300000 and 500000 give
          // 500000. The four results may come from different children.
          if (outs[i] != nullptr) *outs[i] = std::max(*outs[i], values[i]);
        }
      }
      return;
    }
  }
  if (total != nullptr) *total = rtpSender_.BitrateLast();
  if (video != nullptr) *video = rtpSender_.VideoBitrateSent();
  if (fec != nullptr) *fec = rtpSender_.FecOverheadRate();
  if (nack != nullptr) *nack = rtpSender_.NackOverheadRate();
}

int32_t ModuleRtpRtcpImpl::ReceiveBandwidthEstimate(
    uint32_t* bitsPerSecond) const {
  // Without an estimate the output is left untouched, so the caller has to test the result before
  // reading it.
  if (bitsPerSecond == nullptr || !rtcpSender_.ValidEstimate()) return -1;
  *bitsPerSecond = rtcpSender_.LatestEstimate();
  return 0;
}

// A module without children sends the frame itself, a simulcast parent gives it to one child, and
// any other parent gives it to all of them.
int32_t ModuleRtpRtcpImpl::SendOutgoingData(
    FrameType frameType, int8_t payloadType, uint32_t timestamp,
    const uint8_t* payload, uint32_t size,
    const RTPFragmentationHeader* fragmentation,
    const RtpModuleVideoHeader* videoHeader) {
  Trace::Add(kTraceStream, kTraceRtpRtcp, id_,
             "SendOutgoingData(frameType:%d payloadType:%d timeStamp:%u "
             "size:%u)",
             frameType, payloadType, timestamp, size);
  // The VP8 fields are passed on only when the header says they are filled in; otherwise the
  // sender gets null.
  const RtpVideoHeaderVp8* vp8 = videoHeader != nullptr && videoHeader->hasVp8
                                     ? &videoHeader->vp8
                                     : nullptr;
  // Held until the frame has been handed over. A child's destructor needs this lock to leave the
  // list, so a child cannot disappear in the middle of a send.
  CriticalSectionScoped lock(criticalSectionModulePtrs_.get());
  if (childModules_.empty()) {
    // A report that is due goes out ahead of the frame. Whether this is a key frame is part of the
    // question, so key frames can have their own timing.
    if (rtcpSender_.TimeToSendRTCPReport(frameType == kVideoFrameKey)) {
      rtcpSender_.SendRTCP(kRtcpReport);
    }
    return rtpSender_.SendOutgoingData(frameType, payloadType, timestamp,
                                       payload, size, fragmentation, vp8);
  }
  if (simulcast_) {
    if (videoHeader == nullptr) return -1;
    size_t index = 0;
    for (ModuleRtpRtcpImpl* child : childModules_) {
      // The index counts children in the order they registered, so index 1 means the second one.
      // Streams must therefore be registered in the order of their simulcast index. An index
      // without a child falls through to -1.
      if (index++ != videoHeader->simulcastIdx) continue;
      Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_,
                 "SendOutgoingData(SimulcastIdx:%u size:%u, ssrc:0x%x)",
                 videoHeader->simulcastIdx, size, child->rtpSender_.SSRC());
      return child->rtpSender_.SendOutgoingData(
          frameType, payloadType, timestamp, payload, size, fragmentation, vp8);
    }
    return -1;
  }
  int32_t result = -1;
  for (ModuleRtpRtcpImpl* child : childModules_) {
    // All children get the same payload, and the result returned is that of the last child in the
    // list.
    result = child->rtpSender_.SendOutgoingData(
        frameType, payloadType, timestamp, payload, size, fragmentation, vp8);
  }
  return result;
}

// Without children the rate goes to this sender, and a parent without simulcast gives each child
// the full rate. With simulcast the rate is shared out in list order. For example, 350000 over
// maxima of 100000, 300000 and 900000 gives 100000, 250000 and 0.
int32_t ModuleRtpRtcpImpl::SetTargetSendBitrate(uint32_t bitrate) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_,
             "SetTargetSendBitrate: %ubit", bitrate);
  CriticalSectionScoped lock(criticalSectionModulePtrs_.get());
  if (childModules_.empty()) {
    rtpSender_.SetTargetSendBitrate(bitrate);
    return 0;
  }
  if (!simulcast_) {
    for (ModuleRtpRtcpImpl* child : childModules_)
      child->rtpSender_.SetTargetSendBitrate(bitrate);
    return 0;
  }
  // Each stream gets its maximum while the rest covers it; the first that
  // does not fit takes what is left and those after it get nothing.
  uint32_t remaining = bitrate;
  size_t i = 0;
  // The stream count comes from the codec record, so it is capped at the size of the array it
  // indexes. Children beyond the count keep the rate they had.
  const size_t streams = std::min<size_t>(
      sendVideoCodec_.numberOfSimulcastStreams, kMaxSimulcastStreams);
  for (ModuleRtpRtcpImpl* child : childModules_) {
    if (i >= streams) break;
    // The codec record holds kbit/s and the senders take bit/s: a maximum of 300 becomes 300000.
    const uint32_t maximum =
        sendVideoCodec_.simulcastStream[i].maxBitrate * 1000;
    // A stream whose maximum equals what is left still gets it in full, and the next one then
    // finds 0.
    if (remaining >= maximum) {
      child->rtpSender_.SetTargetSendBitrate(maximum);
      remaining -= maximum;
    } else {
      child->rtpSender_.SetTargetSendBitrate(remaining);
      remaining = 0;
    }
    ++i;
  }
  return 0;
}

int32_t ModuleRtpRtcpImpl::SetStorePacketsStatus(bool enable,
                                                 uint16_t numberToStore) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_,
             "SetStorePacketsStatus(%d, %u)", enable ? 1 : 0, numberToStore);
  rtpSender_.SetStorePacketsStatus(enable, numberToStore);
  return 0;
}

int32_t ModuleRtpRtcpImpl::SetCameraDelay(int32_t delayMs) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SetCameraDelay(%d)",
             delayMs);
  {
    CriticalSectionScoped lock(criticalSectionModulePtrs_.get());
    // A parent forwards the delay and reports success without looking at the children's results.
    // Only a childless module sets it on its own RTCP sender.
    if (!childModules_.empty()) {
      for (ModuleRtpRtcpImpl* child : childModules_)
        child->SetCameraDelay(delayMs);
      return 0;
    }
  }
  return rtcpSender_.SetCameraDelay(delayMs);
}

int32_t ModuleRtpRtcpImpl::SetGenericFECStatus(bool enable,
                                               uint8_t redPayloadType,
                                               uint8_t fecPayloadType) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SetGenericFECStatus(%d)",
             enable ? 1 : 0);
  return rtpSender_.SetGenericFECStatus(enable, redPayloadType, fecPayloadType);
}

// The enable flag is true when this module or one of its children has FEC on. The payload types
// and the result come only from this module's own sender, so they need not belong to the child
// that set the flag.
int32_t ModuleRtpRtcpImpl::GenericFECStatus(bool& enable,
                                            uint8_t& redPayloadType,
                                            uint8_t& fecPayloadType) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "GenericFECStatus()");
  bool childEnabled = false;
  {
    CriticalSectionScoped lock(criticalSectionModulePtrs_.get());
    for (ModuleRtpRtcpImpl* child : childModules_) {
      bool enabled = false;
      uint8_t red = 0;
      uint8_t fec = 0;
      // A child counts only when its query succeeds. The first one with FEC on settles the
      // question, and its payload types are dropped.
      if (child->GenericFECStatus(enabled, red, fec) == 0 && enabled) {
        childEnabled = true;
        break;
      }
    }
  }
  // Cleared first so that whatever the caller passed in cannot leak into the answer below if the
  // sender does not write the flag.
  enable = false;
  const int32_t result =
      rtpSender_.GenericFECStatus(enable, redPayloadType, fecPayloadType);
  enable = enable || childEnabled;
  return result;
}

int32_t ModuleRtpRtcpImpl::SetFecProtection(
    const FecProtectionParams* deltaParams,
    const FecProtectionParams* keyParams) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SetFecProtection()");
  {
    CriticalSectionScoped lock(criticalSectionModulePtrs_.get());
    if (!childModules_.empty()) {
      for (ModuleRtpRtcpImpl* child : childModules_)
        child->SetFecProtection(deltaParams, keyParams);
      return 0;
    }
  }
  // Audio modules have no FEC protection to set. The test comes after the forwarding, so a parent
  // passes the parameters on whatever its own kind, and each child applies the test to itself.
  if (audio_) return -1;
  return rtpSender_.SetFecParameters(deltaParams, keyParams);
}

int8_t ModuleRtpRtcpImpl::CurrentSendPayloadType() const {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "CurrentSendPayloadType()");
  return rtpSender_.SendPayloadType();
}

uint32_t ModuleRtpRtcpImpl::PacketCountSent() const {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "PacketCountSent()");
  return rtpSender_.PacketCountSent();
}

// A video module has no audio part: it reports the video clock.
uint32_t ModuleRtpRtcpImpl::CurrentSendFrequencyHz() const {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "CurrentSendFrequencyHz()");
  return audio_ ? rtpSender_.SendPayloadFrequency() : kVideoFrequency;
}

uint32_t ModuleRtpRtcpImpl::ByteCountSent() const {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "ByteCountSent()");
  return rtpSender_.ByteCountSent();
}

// Fills the values of an RTCP report block; RtcpReportStatistics uses it when the RTCP sender asks
// for them. Null outputs are skipped, and on -1 none of them is written.
int32_t ModuleRtpRtcpImpl::ReportBlockStatistics(
    uint8_t* fractionLost, uint32_t* cumulativeLost,
    uint32_t* extendedHighestSequenceNumber, uint32_t* jitter,
    uint32_t* transmissionOffsetJitter) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "ReportBlockStatistics()");
  RtpReceiveStatistics s;
  // The second argument is always true here, while StatisticsRTP passes true only with RTCP off.
  // With RTCP on, the two calls therefore ask for statistics in different ways and cannot stand in
  // for each other.
  if (rtpReceiver_.Statistics(s, true) != 0) return -1;
  if (fractionLost != nullptr) *fractionLost = s.fractionLost;
  if (cumulativeLost != nullptr) *cumulativeLost = s.cumulativeLost;
  if (extendedHighestSequenceNumber != nullptr)
    *extendedHighestSequenceNumber = s.extendedMax;
  if (jitter != nullptr) *jitter = s.jitter;
  if (transmissionOffsetJitter != nullptr)
    *transmissionOffsetJitter = s.extendedJitter;
  return 0;
}

RtpVideoCodecTypes ModuleRtpRtcpImpl::ReceiveVideoCodecType() const {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "ReceiveVideoCodecType()");
  return rtpReceiver_.VideoCodecType();
}

RtpVideoCodecTypes ModuleRtpRtcpImpl::SendVideoCodecType() const {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SendVideoCodecType()");
  return audio_ ? kRtpNoVideo : rtpSender_.VideoCodecType();
}

int32_t ModuleRtpRtcpImpl::LastReceivedNtp(uint32_t& rtcpArrivalSeconds,
                                           uint32_t& rtcpArrivalFraction,
                                           uint32_t& remoteSr) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "LastReceivedNtp()");
  uint32_t remoteSeconds = 0;
  uint32_t remoteFraction = 0;
  if (rtcpReceiver_.NTP(&remoteSeconds, &remoteFraction, &rtcpArrivalSeconds,
                        &rtcpArrivalFraction) != 0) {
    return -1;
  }
  // No sender report has arrived yet.
  if (rtcpArrivalSeconds == 0 && rtcpArrivalFraction == 0) return -1;
  // Packs the seconds and the fraction of the remote time into a single 32-bit value, the form
  // LastReceivedSenderReport hands on as compactNtp.
  remoteSr = CompactNtp(remoteSeconds, remoteFraction);
  return 0;
}

int32_t ModuleRtpRtcpImpl::DataCountersRTP(uint32_t* bytesSent,
                                           uint32_t* packetsSent,
                                           uint32_t* bytesReceived,
                                           uint32_t* packetsReceived) const {
  Trace::Add(kTraceStream, kTraceRtpRtcp, id_, "DataCountersRTP()");
  if (bytesSent != nullptr) *bytesSent = rtpSender_.ByteCountSent();
  if (packetsSent != nullptr) *packetsSent = rtpSender_.PacketCountSent();
  rtpReceiver_.DataCounters(bytesReceived, packetsReceived);
  return 0;
}

int32_t ModuleRtpRtcpImpl::ResetReceiveDataCountersRTP() {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_,
             "ResetReceiveDataCountersRTP()");
  rtpReceiver_.ResetDataCounters();
  return 0;
}

int32_t ModuleRtpRtcpImpl::ResetSendDataCountersRTP() {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_,
             "ResetSendDataCountersRTP()");
  rtpSender_.ResetDataCounters();
  return 0;
}

int32_t ModuleRtpRtcpImpl::ResetStatisticsRTP() {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "ResetStatisticsRTP()");
  rtpReceiver_.ResetStatistics();
  return 0;
}

RtcpMethod ModuleRtpRtcpImpl::RTCP() const {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "RTCP()");
  // The sender's status decides between off and on, and the mode reported is then the receiver's.
  // SetRTCPStatus sets both, so they normally agree.
  if (rtcpSender_.Status() != kRtcpOff) return rtcpReceiver_.Status();
  return kRtcpOff;
}

int32_t ModuleRtpRtcpImpl::SetRTCPStatus(RtcpMethod method) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SetRTCPStatus(%d)",
             static_cast<int>(method));
  // If the sender refuses the method the receiver is not touched, which keeps both on the old one.
  if (rtcpSender_.SetRTCPStatus(method) != 0) return -1;
  return rtcpReceiver_.SetRTCPStatus(method);
}

int32_t ModuleRtpRtcpImpl::SetCNAME(const char* cname) {
  // Only the trace needs a replacement for null, since printing a null string is undefined. The
  // RTCP sender still gets the pointer as it was given.
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SetCNAME(%s)",
             cname != nullptr ? cname : "");
  return rtcpSender_.SetCNAME(cname);
}

int32_t ModuleRtpRtcpImpl::CNAME(char cname[256]) const {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "CNAME()");
  return rtcpSender_.CNAME(cname);
}

int32_t ModuleRtpRtcpImpl::RemoteCNAME(uint32_t ssrc, char cname[256]) const {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "RemoteCNAME(SSRC:%u)",
             ssrc);
  return rtcpReceiver_.CNAME(ssrc, cname);
}

int32_t ModuleRtpRtcpImpl::RemoteNTP(uint32_t* receivedNtpSeconds,
                                     uint32_t* receivedNtpFraction,
                                     uint32_t* rtcpArrivalSeconds,
                                     uint32_t* rtcpArrivalFraction) const {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "RemoteNTP()");
  return rtcpReceiver_.NTP(receivedNtpSeconds, receivedNtpFraction,
                           rtcpArrivalSeconds, rtcpArrivalFraction);
}

int32_t ModuleRtpRtcpImpl::AddMixedCNAME(uint32_t ssrc, const char* cname) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "AddMixedCNAME(SSRC:%u)",
             ssrc);
  return rtcpSender_.AddMixedCNAME(ssrc, cname);
}

int32_t ModuleRtpRtcpImpl::RemoveMixedCNAME(uint32_t ssrc) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "RemoveMixedCNAME(SSRC:%u)",
             ssrc);
  return rtcpSender_.RemoveMixedCNAME(ssrc);
}

int32_t ModuleRtpRtcpImpl::RTT(uint32_t remoteSsrc, uint16_t* rtt,
                               uint16_t* avgRtt, uint16_t* minRtt,
                               uint16_t* maxRtt) const {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "RTT(SSRC:%u)", remoteSsrc);
  return rtcpReceiver_.RTT(remoteSsrc, rtt, avgRtt, minRtt, maxRtt);
}

int32_t ModuleRtpRtcpImpl::SendRTCP(uint32_t packetTypeFlags) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SendRTCP(0x%x)",
             packetTypeFlags);
  return rtcpSender_.SendRTCP(packetTypeFlags);
}

int32_t ModuleRtpRtcpImpl::SendRTCPSliceLossIndication(uint8_t pictureId) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_,
             "SendRTCPSliceLossIndication (pictureID:%d)", pictureId);
  // The two arguments after the type are the NACK list, empty here. The picture id travels in the
  // last one, as it does for the picture selection below.
  return rtcpSender_.SendRTCP(kRtcpSli, 0, nullptr, false, pictureId);
}

int32_t ModuleRtpRtcpImpl::SendRTCPPictureSelection(uint64_t pictureId) {
  // The trace shows only the low 32 bits of the picture id; the packet gets all 64.
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_,
             "SendRTCPPictureSelection(pictureID:%u)",
             static_cast<unsigned>(pictureId));
  return rtcpSender_.SendRTCP(kRtcpRpsi, 0, nullptr, false, pictureId);
}

int32_t ModuleRtpRtcpImpl::StatisticsRTP(RtpReceiveStatistics* stats) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "StatisticsRTP()");
  if (stats == nullptr) return -1;
  // Asks with true only while RTCP is off, when no RTCP reports are collecting these statistics
  // through ReportBlockStatistics.
  const int32_t result =
      rtpReceiver_.Statistics(*stats, rtcpSender_.Status() == kRtcpOff);
  if (result == -1) {
    Trace::Add(kTraceWarning, kTraceRtpRtcp, id_,
               "StatisticsRTP() no statisitics availble");
  }
  return result;
}

int32_t ModuleRtpRtcpImpl::RemoteRTCPStat(
    std::vector<RtcpReportBlockInfo>* blocks) const {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "RemoteRTCPStat()");
  return rtcpReceiver_.StatisticsReceived(blocks);
}

int32_t ModuleRtpRtcpImpl::RemoteRTCPStat(
    RTCPReceiver::SenderInfo* info) const {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "RemoteRTCPStat()");
  return rtcpReceiver_.SenderInfoReceived(info);
}

int32_t ModuleRtpRtcpImpl::AddRTCPReportBlock(uint32_t ssrc,
                                              const RtcpReportBlock* block) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "AddRTCPReportBlock()");
  return rtcpSender_.AddReportBlock(ssrc, block);
}

int32_t ModuleRtpRtcpImpl::RemoveRTCPReportBlock(uint32_t ssrc) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "RemoveRTCPReportBlock()");
  return rtcpSender_.RemoveReportBlock(ssrc);
}

int32_t ModuleRtpRtcpImpl::SetRTCPApplicationSpecificData(uint8_t subtype,
                                                          uint32_t name,
                                                          const uint8_t* data,
                                                          uint16_t length) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_,
             "SetRTCPApplicationSpecificData(subType:%d name:0x%x)", subtype,
             name);
  return rtcpSender_.SetApplicationSpecificData(subtype, name, data, length);
}

int32_t ModuleRtpRtcpImpl::SetRTCPVoIPMetrics(const RtcpVoipMetrics* metrics) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SetRTCPVoIPMetrics()");
  return rtcpSender_.SetRTCPVoIPMetrics(metrics);
}

bool ModuleRtpRtcpImpl::REMB() const {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "REMB()");
  return rtcpSender_.REMB();
}

bool ModuleRtpRtcpImpl::IJ() const {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "IJ()");
  return rtcpSender_.IJ();
}

bool ModuleRtpRtcpImpl::TMMBR() const {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "TMMBR()");
  return rtcpSender_.TMMBR();
}

int32_t ModuleRtpRtcpImpl::SetREMBStatus(bool enable) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SetREMBStatus(%s)",
             enable ? "enable" : "disable");
  return rtcpSender_.SetREMBStatus(enable);
}

int32_t ModuleRtpRtcpImpl::SetREMBData(uint32_t bitrate, uint8_t count,
                                       const uint32_t* ssrcs) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_,
             "SetREMBData(bitrate:%d,?,?)", bitrate);
  return rtcpSender_.SetREMBData(bitrate, count, ssrcs);
}

int32_t ModuleRtpRtcpImpl::SetTMMBRStatus(bool enable) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SetTMMBRStatus(%s)",
             enable ? "enable" : "disable");
  return rtcpSender_.SetTMMBRStatus(enable);
}

int32_t ModuleRtpRtcpImpl::SetIJStatus(bool enable) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SetIJStatus(%s)",
             enable ? "true" : "false");
  return rtcpSender_.SetIJStatus(enable);
}

int32_t ModuleRtpRtcpImpl::BoundingSet(bool& owner, TmmbrSet* set) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "BoundingSet()");
  return rtcpReceiver_.BoundingSet(owner, set);
}

// Tells both RTCP parts who the peer is, then checks whether the peer uses this module's own SSRC.
// It runs for calls through the interface and also when the RTP receiver sees a new remote SSRC.
int32_t ModuleRtpRtcpImpl::SetRemoteSSRC(uint32_t ssrc) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SetRemoteSSRC(0x%x)", ssrc);
  rtcpSender_.SetRemoteSSRC(ssrc);
  rtcpReceiver_.SetRemoteSSRC(ssrc);
  // The flag limits this to one change of SSRC until SetSendingStatus next changes the state.
  // Otherwise a peer that keeps reporting the same SSRC could make the module change again and
  // again.
  if (ssrc != rtpSender_.SSRC() || collisionDetected_) return 0;
  // The peer took our SSRC: say goodbye on it once and pick another.
  collisionDetected_ = true;
  const uint32_t newSsrc = rtpSender_.GenerateNewSSRC();
  if (newSsrc == 0) return 0;  // set through the interface: keep it
  // The BYE has to go out before the RTCP sender learns the new SSRC, because it says goodbye for
  // the old one.
  if (rtcpSender_.Status() != kRtcpOff) rtcpSender_.SendRTCP(kRtcpBye);
  rtcpSender_.SetSSRC(newSsrc);
  rtcpReceiver_.SetSSRC(newSsrc);
  return 0;
}

uint32_t ModuleRtpRtcpImpl::SendTimeOfReport(uint32_t compactNtp) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SendTimeOfReport(%u)",
             compactNtp);
  return rtcpSender_.SendTimeOfSendReport(compactNtp);
}

int32_t ModuleRtpRtcpImpl::UpdateOveruseState(const RateControlSample& input) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "UpdateOveruseState()");
  // The region is dropped here; OnOverUseStateUpdate makes the same update and returns it.
  OverUseUpdate(input);
  return 0;
}

// Feeds a sample to the rate control in the RTCP sender. When that reports a first overuse, the
// target is lowered at once and does not wait for the next report in Process; later samples only
// return the region.
RateControlRegion ModuleRtpRtcpImpl::OverUseUpdate(
    const RateControlSample& input) {
  bool firstOverUse = false;
  const RateControlRegion region =
      rtcpSender_.UpdateOverUseState(input, firstOverUse);
  if (!firstOverUse) return region;
  uint16_t rtt = 0;
  // The second output is the average time for the stream being received. If there is none yet, rtt
  // stays 0; the 200 ms default of RoundTripTimeForReport is not used here.
  rtcpReceiver_.RTT(rtpReceiver_.SSRC(), nullptr, &rtt, nullptr, nullptr);
  const uint32_t target = rtcpSender_.CalculateNewTargetBitrate(rtt);
  // REMB passes the new target to the observer, while TMMBR sends its request to the peer right
  // away.
  if (rtcpSender_.REMB()) {
    rtcpSender_.NotifyReceiveBitrate(target);
  } else if (rtcpSender_.TMMBR()) {
    rtcpSender_.SendRTCP(kRtcpTmmbr);
  }
  return region;
}

int32_t ModuleRtpRtcpImpl::SetTelephoneEventStatus(bool enable,
                                                   bool forwardToDecoder,
                                                   bool detectEndOfTone) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_,
             "SetTelephoneEventStatus(enable:%d forwardToDecoder:%d "
             "detectEndOfTone:%d)",
             enable ? 1 : 0, forwardToDecoder ? 1 : 0, detectEndOfTone ? 1 : 0);
  rtpReceiver_.SetTelephoneEventStatus(enable, forwardToDecoder,
                                       detectEndOfTone);
  return 0;
}

int32_t ModuleRtpRtcpImpl::SendTelephoneEventOutband(uint8_t key,
                                                     uint16_t timeMs,
                                                     uint8_t level) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_,
             "SendTelephoneEventOutband(key:%u, timeMs:%u, level:%u)", key,
             timeMs, level);
  return rtpSender_.SendTelephoneEvent(key, timeMs, level);
}

int32_t ModuleRtpRtcpImpl::SetAudioPacketSize(uint16_t packetSizeSamples) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SetAudioPacketSize(%u)",
             packetSizeSamples);
  return rtpSender_.SetAudioPacketSize(packetSizeSamples);
}

bool ModuleRtpRtcpImpl::TelephoneEvent() const {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "TelephoneEvent()");
  return rtpReceiver_.TelephoneEvent();
}

bool ModuleRtpRtcpImpl::TelephoneEventForwardToDecoder() const {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_,
             "TelephoneEventForwardToDecoder()");
  return rtpReceiver_.TelephoneEventForwardToDecoder();
}

bool ModuleRtpRtcpImpl::SendTelephoneEventActive(int8_t& telephoneEvent) const {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_,
             "SendTelephoneEventActive()");
  return rtpSender_.SendTelephoneEventActive(telephoneEvent);
}

int32_t ModuleRtpRtcpImpl::SendREDPayloadType(int8_t& payloadType) const {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SendREDPayloadType()");
  return rtpSender_.RED(payloadType);
}

int32_t ModuleRtpRtcpImpl::GetRTPAudioLevelIndicationStatus(bool& enable,
                                                            uint8_t& id) const {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_,
             "GetRTPAudioLevelIndicationStatus()");
  return rtpSender_.AudioLevelIndicationStatus(enable, id);
}

int32_t ModuleRtpRtcpImpl::SetSendREDPayloadType(int8_t payloadType) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SetSendREDPayloadType(%d)",
             payloadType);
  return rtpSender_.SetRED(payloadType);
}

int32_t ModuleRtpRtcpImpl::SetRTPAudioLevelIndicationStatus(bool enable,
                                                            uint8_t id) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_,
             "SetRTPAudioLevelIndicationStatus(enable=%d, ID=%u)",
             enable ? 1 : 0, id);
  // The setting covers both directions: the receiver learns the extension id so it can read
  // incoming levels, and the sender adds the level under the same id. Only the sender's result is
  // returned.
  if (enable) {
    rtpReceiver_.RegisterRtpHeaderExtension(kRtpExtensionAudioLevel, id);
  } else {
    rtpReceiver_.DeregisterRtpHeaderExtension(kRtpExtensionAudioLevel);
  }
  return rtpSender_.SetAudioLevelIndicationStatus(enable, id);
}

int32_t ModuleRtpRtcpImpl::SetAudioLevel(uint8_t levelDBov) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SetAudioLevel(level=%u)",
             levelDBov);
  return rtpSender_.SetAudioLevel(levelDBov);
}

int32_t ModuleRtpRtcpImpl::ResetRTT(uint32_t remoteSsrc) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "ResetRTT(SSRC:%u)",
             remoteSsrc);
  return rtcpReceiver_.ResetRTT(remoteSsrc);
}

RtpNackMethod ModuleRtpRtcpImpl::NACK() const {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "NACK()");
  CriticalSectionScoped lock(criticalSectionModulePtrs_.get());
  for (const ModuleRtpRtcpImpl* child : childModules_) {
    // The first child with a method other than off decides. Its field is read directly, so
    // children of that child are not asked.
    if (child->nackMethod_ != kNackOff) return child->nackMethod_;
  }
  return nackMethod_;
}

int32_t ModuleRtpRtcpImpl::SetNACKStatus(RtpNackMethod method) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SetNACKStatus(%u)",
             static_cast<unsigned>(method));
  // Kept here as well as in the receiver, because SendNACK and NACK read it from this object.
  nackMethod_ = method;
  rtpReceiver_.SetNACKStatus(method);
  return 0;
}

int32_t ModuleRtpRtcpImpl::SelectiveRetransmissions() const {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_,
             "SelectiveRetransmissions()");
  return rtpSender_.SelectiveRetransmissions();
}

int32_t ModuleRtpRtcpImpl::SetSelectiveRetransmissions(uint8_t settings) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_,
             "SetSelectiveRetransmissions(%u)", settings);
  return rtpSender_.SetSelectiveRetransmissions(settings);
}

// Asks the peer to resend the listed packets. A request that ends in the same sequence number as
// the last one is held back until the peer has had time to answer.
int32_t ModuleRtpRtcpImpl::SendNACK(const uint16_t* nackList, uint16_t size) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SendNACK(size:%u)", size);
  // With more than 256 packets missing a key frame is requested instead. The result is still -1,
  // because no NACK went out.
  if (size > 256) {
    RequestKeyFrame();
    return -1;
  }
  // This has to come before the last entry is read below, which would be out of bounds for an
  // empty list.
  if (size == 0 || nackList == nullptr) return -1;
  uint16_t avgRtt = 0;
  rtcpReceiver_.RTT(rtpReceiver_.SSRC(), nullptr, &avgRtt, nullptr, nullptr);
  // One and a half average round trips plus 5 ms, in whole numbers: 40 gives 65 and 33 gives 54.
  // Without a measured time the wait is 100 ms.
  const uint32_t waitTime = avgRtt == 0 ? 100 : 5 + avgRtt * 3 / 2;
  const uint32_t now = clock_->NowMs();
  const uint16_t last = nackList[size - 1];
  // The signed difference stays right when the clock wraps. With a request sent at 1000 and a wait
  // of 65, a call at 1065 is still held back and one at 1066 goes out. A different last number
  // means new losses and is sent at once.
  if (static_cast<int32_t>(nackLastTimeSent_ - (now - waitTime)) >= 0 &&
      last == nackLastSeqNumberSent_) {
    return 0;  // the same request is still on its way
  }
  nackLastTimeSent_ = now;
  nackLastSeqNumberSent_ = last;
  // Only the RTCP method sends a request from here; with any other setting the call ends in -1.
  if (nackMethod_ != kNackRtcp) return -1;
  return rtcpSender_.SendRTCP(kRtcpNack, size, nackList);
}

int32_t ModuleRtpRtcpImpl::SetKeyFrameRequestMethod(
    RtpKeyFrameRequestMethod method) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_,
             "SetKeyFrameRequestMethod(method:%u)",
             static_cast<unsigned>(method));
  keyFrameReqMethod_ = method;
  return 0;
}

// Asks the peer for a key frame in the configured way: a small packet on the RTP path, or a PLI or
// FIR through the RTCP sender.
int32_t ModuleRtpRtcpImpl::RequestKeyFrame() {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "RequestKeyFrame");
  switch (keyFrameReqMethod_) {
    case kKeyFrameReqFirRtp: {
      if (audio_) return -1;
      // Version 2 in the first byte, packet type 192, and a length of 1, which counts 32-bit words
      // less one and so means 8 bytes. The SSRC fills the second word.
      uint8_t packet[8] = {0x80, 192, 0x00, 0x01};
      WriteBigEndian32(packet + 4, rtpSender_.SSRC());
      // The 8 bytes are passed as 4 plus 4, and kDontStore keeps the request out of the packets
      // held for retransmission. The sender's result is reduced to 0 or -1.
      return rtpSender_.SendToNetwork(packet, 4, 4, kDontStore) < 0 ? -1 : 0;
    }
    case kKeyFrameReqPliRtcp:
      return rtcpSender_.SendRTCP(kRtcpPli);
    case kKeyFrameReqFirRtcp:
      return rtcpSender_.SendRTCP(kRtcpFir);
  }
  // Reached only when the stored method is none of the three values above.
  return -1;
}

uint32_t ModuleRtpRtcpImpl::SendTimeOfSendReport(uint32_t lastSr) {
  return rtcpSender_.SendTimeOfSendReport(lastSr);
}

// Sends a sender report at once, outside the regular schedule in Process; the result is not used.
void ModuleRtpRtcpImpl::OnRequestSendReport() { rtcpSender_.SendRTCP(kRtcpSr); }

void ModuleRtpRtcpImpl::OnReceivedNACK(uint16_t count,
                                       const uint16_t* sequenceNumbers) {
  // Resending needs stored packets, so with storage off the request is ignored.
  if (!rtpSender_.StorePackets() || count == 0 || sequenceNumbers == nullptr)
    return;
  uint16_t avgRtt = 0;
  // The average time goes along with the request and stays 0 when none is known yet.
  rtcpReceiver_.RTT(rtpReceiver_.SSRC(), nullptr, &avgRtt, nullptr, nullptr);
  rtpSender_.OnReceivedNACK(count, sequenceNumbers, avgRtt);
}

void ModuleRtpRtcpImpl::SetTMMBN(const TmmbrSet* boundingSet) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SetTMMBN()");
  // The sender gives its maximum in bit/s, and the division turns it into kbit/s for the RTCP
  // sender.
  rtcpSender_.SetTMMBN(boundingSet,
                       rtpSender_.MaxConfiguredBitrateVideo() / 1000);
}

bool ModuleRtpRtcpImpl::RtcpReportStatistics(ReportStatistics* stats) {
  // The fields are passed by address, so stats must not be null.
  return ReportBlockStatistics(&stats->fractionLost, &stats->cumulativeLost,
                               &stats->extendedHighestSequenceNumber,
                               &stats->jitter, &stats->extendedJitter) == 0;
}

bool ModuleRtpRtcpImpl::LastReceivedSenderReport(uint32_t* compactNtp,
                                                 uint32_t* arrivalSeconds,
                                                 uint32_t* arrivalFraction) {
  // The output order differs: this callback puts the compact time first, LastReceivedNtp puts it
  // last. All three pointers are dereferenced and must be valid.
  return LastReceivedNtp(*arrivalSeconds, *arrivalFraction, *compactNtp) == 0;
}

uint32_t ModuleRtpRtcpImpl::TotalSendBitrateKbit() {
  // Whole kbit/s, rounded down: 1999 bit/s gives 1.
  return rtpSender_.BitrateLast() / 1000;
}

uint32_t ModuleRtpRtcpImpl::RtpPacketsSent() {
  return rtpSender_.PacketCountSent();
}

uint32_t ModuleRtpRtcpImpl::RtpOctetsSent() {
  return rtpSender_.ByteCountSent();
}

int8_t ModuleRtpRtcpImpl::RtcpSendPayloadType() {
  // An RPSI acknowledges pictures of the stream this module receives and
  // names that stream's payload type; a module that has received nothing
  // falls back on its own send payload type.
  const int8_t received = rtpReceiver_.LastReceivedPayloadType();
  return received >= 0 ? received : rtpSender_.SendPayloadType();
}

uint32_t ModuleRtpRtcpImpl::RtcpSendFrequencyHz() {
  // The same choice as in CurrentSendFrequencyHz, but without a trace entry for each report.
  return audio_ ? rtpSender_.SendPayloadFrequency() : 90000;
}

int32_t ModuleRtpRtcpImpl::ReceivedBoundingSet(bool& owner, TmmbrSet* set) {
  return rtcpReceiver_.BoundingSet(owner, set);
}

void ModuleRtpRtcpImpl::OnRemoteSSRCChanged(uint32_t ssrc) {
  // Goes through the public setter so that a new remote SSRC is also checked for a collision with
  // the module's own.
  SetRemoteSSRC(ssrc);
}

int32_t ModuleRtpRtcpImpl::MinRtt(uint32_t ssrc, uint16_t& rttMs) {
  // The outputs run last, average, minimum, maximum, so the third pointer asks for the minimum
  // alone. The lookup's result is returned, and the caller should test it before using rttMs.
  return rtcpReceiver_.RTT(ssrc, nullptr, nullptr, &rttMs, nullptr);
}

RateControlRegion ModuleRtpRtcpImpl::OnOverUseStateUpdate(
    const RateControlSample& sample) {
  return OverUseUpdate(sample);
}

}  // namespace morva
