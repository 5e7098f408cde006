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
#include "morva/rtp_rtcp/rtcpreceiverobservers.h"
#include "morva/rtp_rtcp/rtcpsender.h"
#include "morva/rtp_rtcp/rtpaudiofeedback.h"
#include "morva/rtp_rtcp/rtpreceiver.h"
#include "morva/rtp_rtcp/rtpreceiverobservers.h"
#include "morva/rtp_rtcp/rtpsender.h"
#include "morva/rtp_rtcp/rtpsendertypes.h"
#include "morva/rtp_rtcp/transport.h"
#include "morva/system/criticalsectionwrapper.h"
#include "morva/system/module.h"

namespace morva {

class RtpClock;

// What a module sends with: the payload and, for video, its simulcast
// streams (at most 4), rates in kbit/s.
struct RtpSendCodec {
  char name[32] = {};
  int8_t payloadType = -1;
  uint32_t frequency = 90000;
  uint8_t channels = 0;
  uint32_t rate = 0;  // audio: bit/s; video: the maximum in kbit/s
  uint8_t numberOfSimulcastStreams = 0;
  uint32_t simulcastMaxBitrateKbit[4] = {};
};

// The video part of a frame to send.
struct RtpModuleVideoHeader {
  uint8_t simulcastIdx = 0;
  bool hasVp8 = false;
  RtpVideoHeaderVp8 vp8;
};

enum RtpNackMethod { kNackOff = 0, kNackRtcp = 2 };
enum RtpKeyFrameRequestMethod {
  kKeyFrameReqFirRtp = 1,
  kKeyFrameReqPliRtcp = 2,
  kKeyFrameReqFirRtcp = 3,
};

class ModuleRtpRtcpImpl : public Module,
                          public RtcpReceiverModule,
                          public RtcpSenderModule,
                          public RtpReceiverModule {
 public:
  struct Configuration {
    int32_t id = 0;
    bool audio = false;
    RtpClock* clock = nullptr;  // none: the module makes and owns one
    ModuleRtpRtcpImpl* defaultModule = nullptr;
    RtpData* incomingData = nullptr;
    RtpFeedback* incomingMessages = nullptr;
    Transport* outgoingTransport = nullptr;
    RtcpFeedback* rtcpFeedback = nullptr;
    RtcpIntraFrameObserver* intraFrameCallback = nullptr;
    RtcpBandwidthObserver* bandwidthCallback = nullptr;
    RtpAudioFeedback* audioMessages = nullptr;
    RtpTelephoneEventObserver* telephoneEvents = nullptr;
    RtcpReceiveBitrateObserver* remoteBitrateObserver = nullptr;
  };

  static constexpr uint16_t kDefaultPacketOverhead = 28;  // IPv4 and UDP

  static ModuleRtpRtcpImpl* CreateRtpRtcp(const Configuration& config);
  explicit ModuleRtpRtcpImpl(const Configuration& config);
  ~ModuleRtpRtcpImpl() override;

  // Module.
  int32_t ChangeUniqueId(const int32_t id) override;
  int32_t TimeUntilNextProcess() override;
  int32_t Process() override;

  // Receive side.
  int32_t SetPacketTimeout(uint32_t rtpTimeoutMs, uint32_t rtcpTimeoutMs);
  int32_t SetPeriodicDeadOrAliveStatus(bool enable, uint8_t sampleTimeSeconds);
  int32_t PeriodicDeadOrAliveStatus(bool& enable, uint8_t& sampleTimeSeconds);
  int32_t RegisterReceivePayload(const RtpSendCodec& codec);
  int32_t DeRegisterReceivePayload(int8_t payloadType);
  int32_t RegisterReceiveHeaderExtension(RtpExtensionType type, uint8_t id);
  uint32_t RemoteSSRC() const;
  int32_t SetSSRCFilter(bool enable, uint32_t ssrc);
  int32_t IncomingPacket(const uint8_t* packet, uint16_t length);

  // Sizes.
  int32_t SetMaxTransferUnit(uint16_t mtu);
  int32_t SetTransportOverhead(bool tcp, bool ipv6, uint8_t authOverhead);
  uint16_t MaxPayloadLength() const;
  uint16_t MaxDataPayloadLength() const;

  // Send side.
  int32_t RegisterSendPayload(const RtpSendCodec& codec);
  uint32_t SSRC() const;
  int32_t SetSSRC(uint32_t ssrc);
  int32_t SetCSRCs(const uint32_t* csrcs, uint8_t count);
  int32_t SetSendingStatus(bool sending);
  bool Sending() const;
  int32_t SetSendingMediaStatus(bool sending);
  bool IsSendingMedia() const;
  void SentBitrates(uint32_t* total, uint32_t* video, uint32_t* fec,
                    uint32_t* nack) const;
  int32_t ReceiveBandwidthEstimate(uint32_t* bitsPerSecond) const;
  int32_t SendOutgoingData(FrameType frameType, int8_t payloadType,
                           uint32_t timestamp, const uint8_t* payload,
                           uint32_t size,
                           const RTPFragmentationHeader* fragmentation = nullptr,
                           const RtpModuleVideoHeader* videoHeader = nullptr);
  int32_t SetTargetSendBitrate(uint32_t bitrate);
  int32_t SetStorePacketsStatus(bool enable, uint16_t numberToStore);
  int32_t SetCameraDelay(int32_t delayMs);
  int32_t SetGenericFECStatus(bool enable, uint8_t redPayloadType,
                              uint8_t fecPayloadType);
  uint32_t PacketCountSent() const;
  uint32_t ByteCountSent() const;
  void DataCountersRTP(uint32_t* bytesSent, uint32_t* packetsSent,
                       uint32_t* bytesReceived, uint32_t* packetsReceived) const;

  // RTCP.
  RtcpMethod RTCP() const;
  int32_t SetRTCPStatus(RtcpMethod method);
  int32_t SetCNAME(const char* cname);
  int32_t RemoteCNAME(uint32_t ssrc, char cname[256]) const;
  int32_t RTT(uint32_t remoteSsrc, uint16_t* rtt, uint16_t* avgRtt,
              uint16_t* minRtt, uint16_t* maxRtt) const;
  int32_t SendRTCP(uint32_t packetTypeFlags);
  int32_t SendRTCPSliceLossIndication(uint8_t pictureId);
  int32_t SendRTCPReferencePictureSelection(uint64_t pictureId);
  int32_t StatisticsRTP(RtpReceiveStatistics* stats);
  int32_t RemoteRTCPStat(std::vector<RtcpReportBlockInfo>* blocks) const;
  int32_t SetRTCPApplicationSpecificData(uint8_t subtype, uint32_t name,
                                         const uint8_t* data, uint16_t length);
  int32_t SetRTCPVoIPMetrics(const RtcpVoipMetrics* metrics);
  int32_t SetREMBStatus(bool enable);
  int32_t SetREMBData(uint32_t bitrate, uint8_t count, const uint32_t* ssrcs);
  int32_t SetTMMBRStatus(bool enable);
  int32_t SetIJStatus(bool enable);
  int32_t BoundingSet(bool& owner, TmmbrSet* set);
  int32_t SetRemoteSSRC(uint32_t ssrc);
  uint32_t SendTimeOfReport(uint32_t compactNtp);
  int32_t UpdateOveruseState(const RateControlSample& input);

  // Audio.
  int32_t SetTelephoneEventStatus(bool enable, bool forwardToDecoder,
                                  bool detectEndOfTone);
  int32_t SendTelephoneEventOutband(uint8_t key, uint16_t timeMs,
                                    uint8_t level);
  int32_t SetSendREDPayloadType(int8_t payloadType);
  int32_t SetRTPAudioLevelIndicationStatus(bool enable, uint8_t id);
  int32_t SetAudioLevel(uint8_t levelDBov);
  int32_t ResetRTT(uint32_t remoteSsrc);

  // NACK and key frames.
  RtpNackMethod NACK() const;
  int32_t SetNACKStatus(RtpNackMethod method);
  int32_t SendNACK(const uint16_t* nackList, uint16_t size);
  int32_t SetKeyFrameRequestMethod(RtpKeyFrameRequestMethod method);
  int32_t RequestKeyFrame();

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
  RTPReceiver& rtp_receiver() { return rtpReceiver_; }
  RTCPSender& rtcp_sender() { return rtcpSender_; }
  RTCPReceiver& rtcp_receiver() { return rtcpReceiver_; }

 private:
  uint16_t RoundTripTimeForReport() const;

  std::unique_ptr<RtpClock> ownedClock_;
  RtpClock* clock_;
  RTPSender rtpSender_;
  RTPReceiver rtpReceiver_;
  RTCPSender rtcpSender_;
  RTCPReceiver rtcpReceiver_;
  int32_t id_;
  const bool audio_;
  bool collisionDetected_ = false;
  uint32_t lastProcessTime_;
  uint32_t lastBitrateProcessTime_;
  uint32_t lastPacketTimeoutProcessTime_;
  uint16_t packetOverHead_ = kDefaultPacketOverhead;

  std::unique_ptr<CriticalSectionWrapper> criticalSectionModulePtrs_;
  std::unique_ptr<CriticalSectionWrapper> criticalSectionModulePtrsFeedback_;
  ModuleRtpRtcpImpl* defaultModule_;
  std::list<ModuleRtpRtcpImpl*> childModules_;

  bool deadOrAliveActive_ = false;
  uint32_t deadOrAliveTimeoutMs_ = 0;
  uint32_t deadOrAliveLastTimer_ = 0;
  RtpNackMethod nackMethod_ = kNackOff;
  uint32_t nackLastTimeSent_ = 0;
  uint16_t nackLastSeqNumberSent_ = 0;
  bool simulcast_ = false;
  RtpSendCodec sendVideoCodec_;
  RtpKeyFrameRequestMethod keyFrameReqMethod_ = kKeyFrameReqFirRtp;
  RtcpMethod rtcpMethod_ = kRtcpOff;
};

}  // namespace morva

#endif  // MORVA_RTP_RTCP_MODULERTPRTCPIMPL_H_
