// The RTCP receive side of one RTP/RTCP module: remote sender reports,
// report blocks with round-trip times, CNAMEs, TMMBR and TMMBN, FIR
// bookkeeping, and the callbacks for what a compound asked for.
#ifndef MORVA_RTP_RTCP_RTCPRECEIVER_H_
#define MORVA_RTP_RTCP_RTCPRECEIVER_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "morva/rtp_rtcp/rtcpreader.h"
#include "morva/rtp_rtcp/rtcpreceiverobservers.h"
#include "morva/rtp_rtcp/rtcpsender.h"
#include "morva/rtp_rtcp/rtcpwriter.h"
#include "morva/rtp_rtcp/tmmbrsets.h"
#include "morva/system/criticalsectionwrapper.h"

namespace morva {

class RtpClock;

struct RtcpReportBlockInfo {
  uint32_t remoteSsrc = 0;
  RtcpReportBlock block;
  uint32_t remoteMaxJitter = 0;
  uint16_t rtt = 0;
  uint16_t minRtt = 0;
  uint16_t maxRtt = 0;
  uint16_t avgRtt = 0;
  uint32_t numAverageCalcs = 0;
};

class RTCPReceiver : public TmmbrSets {
 public:
  static constexpr uint32_t kTmmbrTimeoutMs = 25000;

  RTCPReceiver(int32_t id, RtpClock* clock, RtcpReceiverModule* module);
  ~RTCPReceiver();

  RtcpMethod Status() const;
  int32_t SetRTCPStatus(RtcpMethod method);
  void SetSSRC(uint32_t ssrc);
  void SetRemoteSSRC(uint32_t ssrc);
  uint32_t LastReceived() const;
  void RegisterIncomingRTCPCallback(RtcpFeedback* feedback,
                                    RtcpBandwidthObserver* bandwidth,
                                    RtcpIntraFrameObserver* intraFrame);

  int32_t NTP(uint32_t* remoteSeconds, uint32_t* remoteFraction,
              uint32_t* arrivalSeconds, uint32_t* arrivalFraction) const;
  struct SenderInfo {
    uint32_t ntpSeconds = 0;
    uint32_t ntpFraction = 0;
    uint32_t rtpTimestamp = 0;
    uint32_t packetCount = 0;
    uint32_t octetCount = 0;
  };
  int32_t SenderInfoReceived(SenderInfo* info) const;
  int32_t RTT(uint32_t remoteSsrc, uint16_t* rtt, uint16_t* avgRtt,
              uint16_t* minRtt, uint16_t* maxRtt) const;
  int32_t ResetRTT(uint32_t remoteSsrc);
  // For receive-only use: 0 once report blocks came in, else the stored
  // value (which nothing sets).
  uint16_t RTT() const;
  int32_t CNAME(uint32_t ssrc, char cname[256]) const;
  int32_t StatisticsReceived(std::vector<RtcpReportBlockInfo>* out) const;

  void SetPacketTimeout(uint32_t timeoutMs);
  void PacketTimeout();

  // The module's periodic processing calls this each run, a few ms apart. A
  // longer gap between two runs is a time this side stood still (the process
  // was stopped or starved) while packets waited unread in its socket: a
  // report read after it no longer tells when it arrived. A sender report
  // read then is not taken as the last one (its arrival time would shorten
  // the delay the next report gives the sender), and a report block whose
  // reply may have waited gives no round-trip time.
  void NoteProcessingRun();

  int32_t IncomingRTCPPacket(RtcpPacketInfo& info, RtcpReader& reader);
  void TriggerCallbacksFromRTCPPacket(const RtcpPacketInfo& info);

  int32_t BoundingSet(bool& tmmbrOwner, TmmbrSet* boundingSetRec);
  int32_t TMMBRReceived(uint32_t size, uint32_t accNumCandidates,
                        TmmbrSet* candidateSet);
  int32_t UpdateTMMBR();
  bool UpdateRTCPReceiveInformationTimers();

 private:
  struct ReceiveInfo {
    uint32_t lastTimeReceived = 0;
    int32_t lastFIRSequenceNumber = -1;
    uint32_t lastFIRRequest = 0;
    TmmbrSet tmmbnBoundingSet;
    TmmbrSet tmmbrSet;
    std::vector<uint32_t> tmmbrArrivalTimes;
    bool readyForDelete = false;
  };

  void HandleSenderReceiverReport(const RtcpElement& e, RtcpPacketInfo& info);
  void HandleReportBlock(const RtcpElement& e, RtcpPacketInfo& info,
                         uint32_t remoteSsrc);
  void HandleTmmbrItem(const RtcpElement& head, const RtcpElement& item,
                       RtcpPacketInfo& info);
  void HandleFirItem(const RtcpElement& item, RtcpPacketInfo& info);
  ReceiveInfo* GetReceiveInfo(uint32_t ssrc);
  // Whether this side stood still at some time after |sinceNtpMs|, or
  // stands still now (its processing has not run for that long).
  bool StoodStillSince(uint32_t sinceNtpMs) const;
  uint32_t NowNtpMs() const;

  int32_t id_;
  RtpClock* clock_;
  RtcpReceiverModule* module_;
  RtcpMethod method_ = kRtcpOff;
  uint32_t lastReceived_ = 0;

  std::unique_ptr<CriticalSectionWrapper> critsectFeedbacks_;
  RtcpFeedback* cbRtcpFeedback_ = nullptr;
  RtcpBandwidthObserver* cbRtcpBandwidthObserver_ = nullptr;
  RtcpIntraFrameObserver* cbRtcpIntraFrameObserver_ = nullptr;

  std::unique_ptr<CriticalSectionWrapper> critsectRtcpReceiver_;
  uint32_t ssrc_ = 0;
  uint32_t remoteSsrc_ = 0;
  SenderInfo remoteSenderInfo_;
  uint32_t lastReceivedSrNtpSecs_ = 0;
  uint32_t lastReceivedSrNtpFrac_ = 0;
  std::map<uint32_t, RtcpReportBlockInfo> reportBlocks_;
  std::map<uint32_t, ReceiveInfo> receivedInfo_;
  std::map<uint32_t, std::string> cnames_;
  uint32_t packetTimeOutMs_ = 0;
  uint16_t rtt_ = 0;
  // NTP ms of the last processing run (0 before the first) and of the end of
  // the last time this side stood still (0: none yet).
  uint32_t lastRunNtpMs_ = 0;
  uint32_t stoodStillUntilNtpMs_ = 0;
};

}  // namespace morva

#endif  // MORVA_RTP_RTCP_RTCPRECEIVER_H_
