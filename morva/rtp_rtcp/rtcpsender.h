// The RTCP send side of one RTP/RTCP module: the local RTCP configuration,
// the report timing, compound building, the history of our own sender
// reports and the send side of TMMBR.
#ifndef MORVA_RTP_RTCP_RTCPSENDER_H_
#define MORVA_RTP_RTCP_RTCPSENDER_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "morva/rtp_rtcp/bandwidthtypes.h"
#include "morva/rtp_rtcp/receiveratecontroller.h"
#include "morva/rtp_rtcp/rtcpreader.h"
#include "morva/rtp_rtcp/rtcpwriter.h"
#include "morva/rtp_rtcp/tmmbrsets.h"
#include "morva/rtp_rtcp/transport.h"
#include "morva/system/criticalsectionwrapper.h"

namespace morva {

class RtpClock;
class TmmbrSet;

// Non-compound mode lets a feedback message such as PLI leave without a report in front of it. A
// report asked for in this mode still goes out with its CNAME chunk.
enum RtcpMethod { kRtcpOff = 0, kRtcpCompound = 1, kRtcpNonCompound = 2 };

// What the RTCP sender asks of its module.
class RtcpSenderModule {
 public:
  struct ReportStatistics {
    uint8_t fractionLost = 0;
    uint32_t cumulativeLost = 0;
    uint32_t extendedHighestSequenceNumber = 0;
    uint32_t jitter = 0;
    uint32_t extendedJitter = 0;
  };
  virtual ~RtcpSenderModule() = default;
  // The reception statistics of the interval just closed; false when there
  // are none.
  virtual bool RtcpReportStatistics(ReportStatistics* stats) = 0;
  // The last received sender report: its compact NTP and the NTP time it
  // arrived; false when none arrived.
  virtual bool LastReceivedSenderReport(uint32_t* compactNtp,
                                        uint32_t* arrivalSeconds,
                                        uint32_t* arrivalFraction) = 0;
  // Shortens the video report interval, but only while sending: at 720 kbit/s the waits run from
  // 250 to 749 ms, at 200 or at 0 kbit/s they stay at 500 to 1499 ms.
  virtual uint32_t TotalSendBitrateKbit() = 0;
  virtual uint32_t RtpPacketsSent() = 0;
  virtual uint32_t RtpOctetsSent() = 0;
  // -1 when nothing was sent yet.
  virtual int8_t RtcpSendPayloadType() = 0;
  virtual uint32_t RtcpSendFrequencyHz() = 0;
  // The remote party's last TMMBN into |set|; the number of entries, -1
  // without one.
  virtual int32_t ReceivedBoundingSet(bool& owner, TmmbrSet* set) = 0;
};

// Told of every new receive-side estimate.
class RtcpReceiveBitrateObserver {
 public:
  virtual ~RtcpReceiveBitrateObserver() = default;
  virtual void OnReceiveBitrateChanged(uint32_t remoteSsrc,
                                       uint32_t bitrate) = 0;
};

class RTCPSender {
 public:
  // Also the length of both history arrays below, so a report is forgotten once 60 newer ones have
  // been sent.
  static constexpr int kSendReportHistory = 60;
  // The count field of an RTCP header has five bits, so 31 blocks are the most one report can
  // declare.
  static constexpr size_t kMaxReportBlocks = 31;
  // Our own CNAME takes one more chunk, giving at most 16, well inside the 31 that the SDES count
  // can hold.
  static constexpr size_t kMaxMixedCnames = 15;
  static constexpr size_t kMaxCsrcs = 15;

  // The clock and the module are kept as plain pointers, so both have to stay valid for as long as
  // the sender uses them.
  RTCPSender(int32_t id, bool audio, RtpClock* clock, RtcpSenderModule* module);
  ~RTCPSender();

  int32_t RegisterSendTransport(Transport* transport);

  RtcpMethod Status() const;
  int32_t SetRTCPStatus(RtcpMethod method);
  bool Sending() const;
  int32_t SetSendingStatus(bool sending);

  // With RTCP on, a new SSRC pulls the next report to 100 ms from now, so the remote side learns
  // of it early.
  int32_t SetSSRC(uint32_t ssrc);
  int32_t SetRemoteSSRC(uint32_t ssrc);
  // Accepts -1000 to 1000 ms and returns -1 outside that. The delay is subtracted from the NTP
  // time in the sender report: 250 ms at 5.000 s gives 4.750 s.
  int32_t SetCameraDelay(int32_t delayMs);

  // The buffer needs all 256 bytes, since a stored name can have 255 characters plus the
  // terminating zero.
  int32_t CNAME(char cname[256]) const;
  int32_t SetCNAME(const char* cname);
  int32_t AddMixedCNAME(uint32_t csrc, const char* cname);
  int32_t RemoveMixedCNAME(uint32_t csrc);

  int32_t AddReportBlock(uint32_t ssrc, const RtcpReportBlock* block);
  int32_t RemoveReportBlock(uint32_t ssrc);

  int32_t SetCSRCs(const uint32_t* csrcs, uint8_t count);
  int32_t SetCSRCStatus(bool include);

  // The length has to be a multiple of four, because RTCP counts in 32-bit words. The data goes
  // out with one compound and is then dropped.
  int32_t SetApplicationSpecificData(uint8_t subtype, uint32_t name,
                                     const uint8_t* data, uint16_t length);
  int32_t SetRTCPVoIPMetrics(const RtcpVoipMetrics* metrics);

  bool REMB() const;
  int32_t SetREMBStatus(bool enable);
  int32_t SetREMBData(uint32_t bitrate, uint8_t count, const uint32_t* ssrcs);
  bool TMMBR() const;
  int32_t SetTMMBRStatus(bool enable);
  bool IJ() const;
  int32_t SetIJStatus(bool enable);
  // A null set still leads to a TMMBN, one without items. Entries above |maxBitrateKbit| are sent
  // at that maximum, so 300 with a maximum of 200 travels as 200.
  int32_t SetTMMBN(const TmmbrSet* boundingSet, uint32_t maxBitrateKbit);

  bool TimeToSendRTCPReport(bool sendKeyframeBefore = false) const;
  // Needs an exact match with the compact NTP written in one of the remembered reports. Zero, or a
  // value not in the history, gives 0.
  uint32_t SendTimeOfSendReport(uint32_t compactNtp) const;

  // Returns -1 when RTCP is off, when no message ends up in the packet, when a builder refuses its
  // input or when there is no transport.
  int32_t SendRTCP(uint32_t packetTypeFlags, int32_t nackSize = 0,
                   const uint16_t* nackList = nullptr, bool repeat = false,
                   uint64_t pictureId = 0);

  RateControlRegion UpdateOverUseState(const RateControlSample& input,
                                       bool& firstOverUse);
  uint32_t CalculateNewTargetBitrate(uint16_t rttMs);
  bool ValidEstimate() const;
  uint32_t LatestEstimate() const;
  bool SetReceiveBitrateObserver(RtcpReceiveBitrateObserver* observer);
  void NotifyReceiveBitrate(uint32_t bitrate);

  // The next report time, for the module's tests.
  uint32_t NextReportTimeForTest() const;

 private:
  int32_t SendToNetwork(const uint8_t* data, uint16_t length);
  // The random part spreads the reports from half to one and a half times the base. A 5000 ms base
  // with values 0 to 999 gives 2500 to 2500 + 4995 = 7495 ms.
  uint32_t ReportIntervalMs(uint32_t random1000);
  int32_t BuildSR(RtcpWriter& w, const RtcpSenderModule::ReportStatistics* st,
                  uint32_t ntpSec, uint32_t ntpFrac, uint32_t lastSr,
                  uint32_t delaySinceLastSr);
  int32_t BuildRR(RtcpWriter& w, const RtcpSenderModule::ReportStatistics* st,
                  uint32_t ntpSec, uint32_t ntpFrac, uint32_t lastSr,
                  uint32_t delaySinceLastSr);
  int32_t CollectReportBlocks(const RtcpWriter& w, size_t fixedBytes,
                              const RtcpSenderModule::ReportStatistics* st,
                              uint32_t ntpSec, uint32_t ntpFrac,
                              uint32_t lastSr, uint32_t delaySinceLastSr,
                              std::vector<RtcpReportBlock>* blocks);
  int32_t BuildSDES(RtcpWriter& w);
  int32_t BuildTMMBR(RtcpWriter& w);
  int32_t BuildTMMBN(RtcpWriter& w);
  int32_t BuildAPP(RtcpWriter& w);
  int32_t BuildNACK(RtcpWriter& w, int32_t nackSize, const uint16_t* nackList);
  std::vector<uint32_t> IncludedCsrcs() const;

  const int32_t id_;
  const bool audio_;
  RtpClock* clock_;
  RtcpSenderModule* module_;

  std::unique_ptr<CriticalSectionWrapper> critsectTransport_;
  Transport* transport_ = nullptr;

  std::unique_ptr<CriticalSectionWrapper> critsect_;
  RtcpMethod method_ = kRtcpOff;
  bool sending_ = false;
  bool sendTmmbn_ = false;
  bool remb_ = false;
  bool sendRembData_ = false;
  bool tmmbr_ = false;
  bool ij_ = false;
  // A 32-bit millisecond tick that wraps after about 49.7 days, so a plain comparison with the
  // clock is not enough near the wrap.
  uint32_t nextTimeToSendRtcp_ = 0;
  uint32_t ssrc_ = 0;
  uint32_t remoteSsrc_ = 0;
  std::string cname_;
  std::map<uint32_t, RtcpReportBlock> reportBlocks_;
  std::map<uint32_t, std::string> csrcCnames_;
  int32_t cameraDelayMs_ = 0;
  // Pairs by index with lastRtcpTime_: the compact NTP is the key and the time at the same index
  // is the answer, so both have to be shifted together.
  uint32_t lastSendReport_[kSendReportHistory] = {};
  uint32_t lastRtcpTime_[kSendReportHistory] = {};
  uint8_t csrcCount_ = 0;
  uint32_t csrcs_[kMaxCsrcs] = {};
  bool includeCsrcs_ = true;
  // Moves on for a new FIR and stays for a repeated one, which is how the receiver tells them
  // apart. Eight bits wrap from 255 to 0.
  uint8_t sequenceNumberFir_ = 0;
  std::vector<uint32_t> rembSsrcs_;
  uint32_t rembBitrate_ = 0;
  RtcpReceiveBitrateObserver* bitrateObserver_ = nullptr;
  TmmbrSets tmmbrHelp_;
  uint32_t tmmbrSend_ = 0;
  uint32_t packetOhSend_ = 0;
  ReceiveRateController remoteRateControl_;
  bool appSend_ = false;
  uint8_t appSubType_ = 0;
  uint32_t appName_ = 0;
  std::vector<uint8_t> appData_;
  bool xrSendVoipMetric_ = false;
  RtcpVoipMetrics xrVoipMetric_;
};

}  // namespace morva

#endif  // MORVA_RTP_RTCP_RTCPSENDER_H_
