// The RTP/RTCP module of one engine channel: it joins the RTP sender and
// receiver and the RTCP sender and receiver, tells RTP from RTCP on the way
// in, drives reports, time-outs and bitrate bookkeeping from the process
// thread, and as a default module fans sending out to child modules.
#ifndef MORVA_RTP_RTCP_MODULERTPRTCPIMPL_H_
#define MORVA_RTP_RTCP_MODULERTPRTCPIMPL_H_

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "morva/rtp_rtcp/rtcpreceiver.h"
#include "morva/rtp_rtcp/rtcpsender.h"
#include "morva/rtp_rtcp/rtpreceiver.h"
#include "morva/rtp_rtcp/rtprtcp.h"
#include "morva/rtp_rtcp/rtpsender.h"
#include "morva/system/criticalsectionwrapper.h"

namespace morva {

class RtpClock;

// The four parts are held by value, and the three callback interfaces let the RTCP receiver, the
// RTCP sender and the RTP receiver ask the module for state that another part keeps. Refusals come
// back as -1 and success as 0, so callers must look at the result.
class ModuleRtpRtcpImpl : public RtpRtcp,
                          public RtcpReceiverModule,
                          public RtcpSenderModule,
                          public RtpReceiverModule {
 public:
  // 20 bytes of IPv4 header and 8 of UDP: an MTU of 1500 leaves 1472 bytes until
  // SetTransportOverhead gives another figure.
  static constexpr uint16_t kDefaultPacketOverhead = 28;  // IPv4 and UDP

  // With config.defaultModule set, the new module is a child of that one as soon as it is built,
  // so the default module must exist first and must outlive it.
  explicit ModuleRtpRtcpImpl(const Configuration& config);
  // A child takes itself out of its default module when it is deleted; otherwise the parent's raw
  // pointer to it would dangle at the next call that is fanned out.
  ~ModuleRtpRtcpImpl() override;

  // Module.
  int32_t ChangeUniqueId(const int32_t id) override;
  // Milliseconds until Process is due: 5 right after a run, and zero or less once the run is
  // overdue, which is why the result is signed.
  int32_t TimeUntilNextProcess() override;
  // Each job is paced by its own stored time: time-outs are checked every 100 ms and a
  // dead-or-alive verdict comes once per set period. Reports go out only while an RTCP method is
  // set, however overdue the call is.
  int32_t Process() override;

  // RtpRtcp.
  int32_t SetPacketTimeout(uint32_t rtpTimeoutMs,
                           uint32_t rtcpTimeoutMs) override;
  // Switching the timer on with a period of 0 seconds is refused with -1.
  int32_t SetPeriodicDeadOrAliveStatus(bool enable,
                                       uint8_t sampleTimeSeconds) override;
  int32_t PeriodicDeadOrAliveStatus(bool& enable,
                                    uint8_t& sampleTimeSeconds) override;
  int32_t RegisterReceivePayload(const VideoCodec& codec) override;
  // A pltype that does not fit in 8 bits is refused, because narrowing would register another
  // type: 300 would turn into 44. A rate below 0 stands for any rate.
  int32_t RegisterReceivePayload(const CodecInst& codec) override;
  int32_t ReceivePayloadType(const VideoCodec& codec,
                             int8_t* payloadType) const override;
  int32_t ReceivePayloadType(const CodecInst& codec,
                             int8_t* payloadType) const override;
  int32_t DeRegisterReceivePayload(int8_t payloadType) override;
  int32_t RegisterReceiveHeaderExtension(RtpExtensionType type,
                                         uint8_t id) override;
  int32_t DeregisterReceiveHeaderExtension(RtpExtensionType type) override;
  uint32_t RemoteTimestamp() const override;
  int32_t EstimatedRemoteTimeStamp(uint32_t& timestamp) const override;
  uint32_t RemoteSSRC() const override;
  // An array parameter is only a pointer, so the size is not checked by the language: the caller's
  // array needs room for 15 entries, the most that RTP's 4-bit CSRC count can announce.
  int32_t RemoteCSRCs(uint32_t csrcs[15]) const override;
  int32_t SSRCFilter(uint32_t& allowedSsrc) const override;
  int32_t SetSSRCFilter(bool enable, uint32_t allowedSsrc) override;
  int32_t SetRetransmitStreamReceive(bool enable, uint32_t ssrc) override;
  int32_t RetransmitStreamReceive(bool* enable, uint32_t* ssrc) const override;
  // Takes RTP and RTCP alike. A null pointer, a packet too short for a header, a wrong RTP version
  // or a CSRC count that reaches past the end gives -1.
  int32_t IncomingPacket(const uint8_t* packet, uint16_t length) override;
  // The MTU includes the transport overhead. A value above 1500, or one that leaves too little
  // payload, is refused and the old size stays: with 28 bytes of overhead 39 is refused, while 130
  // gives a payload of 102.
  int32_t SetMaxTransferUnit(uint16_t mtu) override;
  // Replaces the stored overhead instead of adding to it, so repeating a call changes nothing: TCP
  // over IPv6 takes 20 + 40 = 60 bytes, which leaves 1440 of 1500. If the current MTU would then
  // leave too little payload, the call returns -1 and keeps both the old overhead and the old
  // payload size.
  int32_t SetTransportOverhead(bool tcp, bool ipv6,
                               uint8_t authenticationOverhead) override;
  uint16_t MaxPayloadLength() const override;
  uint16_t MaxDataPayloadLength() const override;
  int32_t RegisterSendPayload(const VideoCodec& codec) override;
  int32_t RegisterSendPayload(const CodecInst& codec) override;
  int32_t DeRegisterSendPayload(int8_t payloadType) override;
  int32_t RegisterSendHeaderExtension(RtpExtensionType type,
                                      uint8_t id) override;
  int32_t DeregisterSendHeaderExtension(RtpExtensionType type) override;
  int32_t SetSendSmoothing(bool enable) override;
  bool SendSmoothing() const override;
  uint32_t StartTimestamp() const override;
  int32_t SetStartTimestamp(uint32_t timestamp) override;
  uint16_t SequenceNumber() const override;
  int32_t SetSequenceNumber(uint16_t sequenceNumber) override;
  uint32_t SSRC() const override;
  // An SSRC forced here is kept even when the remote side uses the same one; an SSRC the module
  // picked itself is replaced in that case.
  int32_t SetSSRC(uint32_t ssrc) override;
  int32_t CSRCs(uint32_t csrcs[15]) const override;
  int32_t SetCSRCs(const uint32_t* csrcs, uint8_t count) override;
  int32_t SetCSRCInclusion(bool include) override;
  int32_t SetRetransmitStreamSend(bool enable, bool ssrcGiven,
                                  uint32_t ssrc) override;
  int32_t RetransmitStreamSend(bool* enable, uint32_t* ssrc) const override;
  // A change of state also re-arms the handling of SSRC collisions, which otherwise happens once.
  // Media has its own switch, SetSendingMediaStatus.
  int32_t SetSendingStatus(bool sending) override;
  bool Sending() const override;
  int32_t SetSendingMediaStatus(bool sending) override;
  bool IsSendingMedia() const override;
  void SentBitrates(uint32_t* total, uint32_t* video, uint32_t* fec,
                    uint32_t* nack) const override;
  int32_t ReceiveBandwidthEstimate(uint32_t* bitsPerSecond) const override;
  // On a simulcast default module videoHeader->simulcastIdx picks the child that sends. A missing
  // header or an index without a child gives -1: with three children, index 3 is refused.
  int32_t SendOutgoingData(FrameType frameType, int8_t payloadType,
                           uint32_t timestamp, const uint8_t* payload,
                           uint32_t size,
                           const RTPFragmentationHeader* fragmentation,
                           const RtpModuleVideoHeader* videoHeader) override;
  RtcpMethod RTCP() const override;
  int32_t SetRTCPStatus(RtcpMethod method) override;
  int32_t SetCNAME(const char* cname) override;
  int32_t CNAME(char cname[256]) const override;
  int32_t RemoteCNAME(uint32_t ssrc, char cname[256]) const override;
  int32_t RemoteNTP(uint32_t* receivedNtpSeconds, uint32_t* receivedNtpFraction,
                    uint32_t* rtcpArrivalSeconds,
                    uint32_t* rtcpArrivalFraction) const override;
  int32_t AddMixedCNAME(uint32_t ssrc, const char* cname) override;
  int32_t RemoveMixedCNAME(uint32_t ssrc) override;
  // Times are in milliseconds. A round trip is the arrival time of the report block, less the send
  // time of our report it answers, less the remote side's delay: 10250 - 10000 - 200 = 50.
  int32_t RTT(uint32_t remoteSsrc, uint16_t* rtt, uint16_t* avgRtt,
              uint16_t* minRtt, uint16_t* maxRtt) const override;
  int32_t ResetRTT(uint32_t remoteSsrc) override;
  int32_t SendRTCP(uint32_t packetTypeFlags) override;
  // The message names the payload type of the stream being received, so the call returns -1 until
  // a packet has come in.
  int32_t SendRTCPPictureSelection(uint64_t pictureId) override;
  int32_t SendRTCPSliceLossIndication(uint8_t pictureId) override;
  int32_t ResetStatisticsRTP() override;
  int32_t StatisticsRTP(RtpReceiveStatistics* stats) override;
  int32_t ResetReceiveDataCountersRTP() override;
  int32_t ResetSendDataCountersRTP() override;
  // A counter the caller does not want may be passed as null. Bytes sent are payload bytes,
  // without the RTP header.
  int32_t DataCountersRTP(uint32_t* bytesSent, uint32_t* packetsSent,
                          uint32_t* bytesReceived,
                          uint32_t* packetsReceived) const override;
  int32_t RemoteRTCPStat(
      std::vector<RtcpReportBlockInfo>* blocks) const override;
  int32_t RemoteRTCPStat(RTCPReceiver::SenderInfo* info) const override;
  int32_t AddRTCPReportBlock(uint32_t ssrc,
                             const RtcpReportBlock* block) override;
  int32_t RemoveRTCPReportBlock(uint32_t ssrc) override;
  int32_t SetRTCPApplicationSpecificData(uint8_t subtype, uint32_t name,
                                         const uint8_t* data,
                                         uint16_t length) override;
  int32_t SetRTCPVoIPMetrics(const RtcpVoipMetrics* metrics) override;
  bool REMB() const override;
  int32_t SetREMBStatus(bool enable) override;
  int32_t SetREMBData(uint32_t bitrate, uint8_t count,
                      const uint32_t* ssrcs) override;
  bool IJ() const override;
  int32_t SetIJStatus(bool enable) override;
  bool TMMBR() const override;
  int32_t SetTMMBRStatus(bool enable) override;
  RtpNackMethod NACK() const override;
  int32_t SetNACKStatus(RtpNackMethod method) override;
  int32_t SelectiveRetransmissions() const override;
  int32_t SetSelectiveRetransmissions(uint8_t settings) override;
  // A list ending in the same number as the last one is dropped with 0 if it comes within 100 ms.
  // The last number and time are stored even with NACK off, when the call returns -1. A list of
  // 257 numbers is answered with a key frame request instead, and also returns -1.
  int32_t SendNACK(const uint16_t* nackList, uint16_t size) override;
  int32_t SetStorePacketsStatus(bool enable, uint16_t numberToStore) override;
  int32_t SetAudioPacketSize(uint16_t packetSizeSamples) override;
  int32_t SetTelephoneEventStatus(bool enable, bool forwardToDecoder,
                                  bool detectEndOfTone) override;
  bool TelephoneEvent() const override;
  bool TelephoneEventForwardToDecoder() const override;
  bool SendTelephoneEventActive(int8_t& telephoneEvent) const override;
  int32_t SendTelephoneEventOutband(uint8_t key, uint16_t timeMs,
                                    uint8_t level) override;
  int32_t SetSendREDPayloadType(int8_t payloadType) override;
  int32_t SendREDPayloadType(int8_t& payloadType) const override;
  int32_t SetRTPAudioLevelIndicationStatus(bool enable, uint8_t id) override;
  int32_t GetRTPAudioLevelIndicationStatus(bool& enable,
                                           uint8_t& id) const override;
  int32_t SetAudioLevel(uint8_t levelDBov) override;
  int32_t SetCameraDelay(int32_t delayMs) override;
  // In bits per second. A simulcast default module fills its children in stream order, each up to
  // its maxBitrate in kbit/s, and gives the rest to the next: with limits of 100, 300 and 1000, a
  // target of 600000 becomes 100, 300 and 200.
  int32_t SetTargetSendBitrate(uint32_t bitrate) override;
  int32_t SetGenericFECStatus(bool enable, uint8_t redPayloadType,
                              uint8_t fecPayloadType) override;
  // A default module answers for its children: FEC counts as enabled once a child has it on.
  int32_t GenericFECStatus(bool& enable, uint8_t& redPayloadType,
                           uint8_t& fecPayloadType) override;
  int32_t SetFecProtection(const FecProtectionParams* deltaParams,
                           const FecProtectionParams* keyParams) override;
  int32_t SetKeyFrameRequestMethod(RtpKeyFrameRequestMethod method) override;
  int32_t RequestKeyFrame() override;
  int8_t CurrentSendPayloadType() const override;
  uint32_t PacketCountSent() const override;
  uint32_t CurrentSendFrequencyHz() const override;
  uint32_t ByteCountSent() const override;
  int32_t ReportBlockStatistics(uint8_t* fractionLost, uint32_t* cumulativeLost,
                                uint32_t* extendedHighestSequenceNumber,
                                uint32_t* jitter,
                                uint32_t* transmissionOffsetJitter) override;
  RtpVideoCodecTypes ReceiveVideoCodecType() const override;
  RtpVideoCodecTypes SendVideoCodecType() const override;
  // Returns -1 until a sender report has arrived. remoteSr is the middle 32 bits of its NTP time:
  // the low 16 bits of the seconds, then the high 16 of the fraction.
  int32_t LastReceivedNtp(uint32_t& rtcpArrivalSeconds,
                          uint32_t& rtcpArrivalFraction,
                          uint32_t& remoteSr) override;
  int32_t BoundingSet(bool& owner, TmmbrSet* set) override;
  // If the remote SSRC equals our own, a BYE goes out under the old SSRC and a new one is chosen,
  // once until the sending state changes.
  int32_t SetRemoteSSRC(uint32_t ssrc) override;
  uint32_t SendTimeOfReport(uint32_t compactNtp) override;
  int32_t UpdateOveruseState(const RateControlSample& input) override;

  // The default module's side.
  void RegisterChildModule(ModuleRtpRtcpImpl* module);
  void DeRegisterChildModule(ModuleRtpRtcpImpl* module);

  // RtcpReceiverModule.
  uint32_t SendTimeOfSendReport(uint32_t lastSr) override;
  void OnRequestSendReport() override;
  void OnReceivedNACK(uint16_t count, const uint16_t* sequenceNumbers) override;
  void SetTMMBN(const TmmbrSet* boundingSet) override;

  // RtcpSenderModule.
  bool RtcpReportStatistics(ReportStatistics* stats) override;
  bool LastReceivedSenderReport(uint32_t* compactNtp, uint32_t* arrivalSeconds,
                                uint32_t* arrivalFraction) override;
  uint32_t TotalSendBitrateKbit() override;
  uint32_t RtpPacketsSent() override;
  uint32_t RtpOctetsSent() override;
  int8_t RtcpSendPayloadType() override;
  uint32_t RtcpSendFrequencyHz() override;
  int32_t ReceivedBoundingSet(bool& owner, TmmbrSet* set) override;

  // RtpReceiverModule.
  void OnRemoteSSRCChanged(uint32_t ssrc) override;
  int32_t MinRtt(uint32_t ssrc, uint16_t& rttMs) override;
  RateControlRegion OnOverUseStateUpdate(
      const RateControlSample& sample) override;

  // The parts, for the engines' less common calls.
  RTPSender& rtp_sender() { return rtpSender_; }
  // These references bypass the module's own bookkeeping and are valid only as long as the module
  // lives.
  RTPReceiver& rtp_receiver() { return rtpReceiver_; }
  RTCPSender& rtcp_sender() { return rtcpSender_; }
  RTCPReceiver& rtcp_receiver() { return rtcpReceiver_; }

 private:
  uint16_t RoundTripTimeForReport() const;
  // The over-use input's new estimate, given as REMB or asked by TMMBR.
  RateControlRegion OverUseUpdate(const RateControlSample& input);

  // Declared ahead of the parts, so an owned clock is built before them and destroyed after them.
  std::unique_ptr<RtpClock> ownedClock_;
  RtpClock* clock_;
  RTPSender rtpSender_;
  RTPReceiver rtpReceiver_;
  RTCPSender rtcpSender_;
  RTCPReceiver rtcpReceiver_;
  int32_t id_;
  const bool audio_;
  // Set once a clash has been handled; without it, a peer that echoes our SSRC could make us
  // change it again and again.
  bool collisionDetected_ = false;
  uint32_t lastProcessTime_;
  uint32_t lastBitrateProcessTime_;
  uint32_t lastPacketTimeoutProcessTime_;
  uint16_t packetOverHead_ = kDefaultPacketOverhead;

  std::unique_ptr<CriticalSectionWrapper> criticalSectionModulePtrs_;
  std::unique_ptr<CriticalSectionWrapper> criticalSectionModulePtrsFeedback_;
  // Not owned, and without an initializer here, so the constructor has to set it, to null for a
  // module without a parent.
  ModuleRtpRtcpImpl* defaultModule_;
  // Not owned: children enter and leave the list as they are built and deleted.
  std::list<ModuleRtpRtcpImpl*> childModules_;

  // The dead-or-alive timer is set by API calls and run by the process
  // thread.
  std::unique_ptr<CriticalSectionWrapper> criticalSectionDeadOrAlive_;
  bool deadOrAliveActive_ = false;
  // Milliseconds, made from a period given in seconds as 8 bits: up to 255000, which 16 bits could
  // not hold.
  uint32_t deadOrAliveTimeoutMs_ = 0;
  uint32_t deadOrAliveLastTimer_ = 0;
  RtpNackMethod nackMethod_ = kNackOff;
  // Together with the last sequence number below, this lets SendNACK drop a repeated list within
  // 100 ms.
  uint32_t nackLastTimeSent_ = 0;
  uint16_t nackLastSeqNumberSent_ = 0;
  bool simulcast_ = false;
  VideoCodec sendVideoCodec_;  // no codec until one is registered
  RtpKeyFrameRequestMethod keyFrameReqMethod_ = kKeyFrameReqFirRtp;
};

}  // namespace morva

#endif  // MORVA_RTP_RTCP_MODULERTPRTCPIMPL_H_
