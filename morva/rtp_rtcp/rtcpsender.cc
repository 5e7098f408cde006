/*
 * Builds outgoing RTCP packets from settings that the setters leave behind and hands the finished
 * buffer to a transport. SendRTCP drives it: it gathers report statistics from the module without
 * holding critsect_, then takes that lock, turns pending data and the caller's flags into one set
 * of flags, and runs the builders in a fixed order on one RtcpWriter. critsect_ guards the
 * settings, the report history and the rate control, while critsectTransport_ guards just the
 * transport pointer and the send itself. TimeToSendRTCPReport tells when a periodic report is due,
 * and a report built by SendRTCP sets the next time. Sender reports are remembered so that
 * SendTimeOfSendReport can later match the compact NTP time a peer echoes.
 */
#include "morva/rtp_rtcp/rtcpsender.h"

#include <algorithm>
#include <cstring>

#include "morva/rtp_rtcp/rtpclock.h"
#include "morva/rtp_rtcp/rtputility.h"
#include "morva/rtp_rtcp/tmmbrset.h"
#include "morva/system/trace.h"
#include "platform/crtrandom.h"

namespace morva {

namespace {

// One NTP time as a 64-bit fixed-point value moved by a camera delay: a
// positive delay moves it back, a negative one forward.
void ApplyCameraDelay(int32_t delayMs, uint32_t& seconds, uint32_t& fraction) {
  // Seconds and fraction are joined so that a borrow or carry crosses the second boundary: 10.0 s
  // moved back by 100 ms becomes about 9.9 s.
  uint64_t ntp = (uint64_t{seconds} << 32) | fraction;
  // 4294967 is 2^32 / 1000 rounded down, one millisecond in NTP fraction units. The rounding loses
  // 296 units at 1000 ms, well under a microsecond. The product is formed in 64 bits.
  const uint64_t amount =
      uint64_t{static_cast<uint32_t>(delayMs < 0 ? -delayMs : delayMs)} *
      4294967u;
  ntp = delayMs > 0 ? ntp - amount : ntp + amount;
  seconds = static_cast<uint32_t>(ntp >> 32);
  fraction = static_cast<uint32_t>(ntp);
}

}  // namespace

// The clock and module pointers are kept and used by later calls without a null check, so both
// must be valid for as long as this object is in use.
RTCPSender::RTCPSender(int32_t id, bool audio, RtpClock* clock,
                       RtcpSenderModule* module)
    : id_(id),
      audio_(audio),
      clock_(clock),
      module_(module),
      critsectTransport_(CriticalSectionWrapper::CreateCriticalSection()),
      critsect_(CriticalSectionWrapper::CreateCriticalSection()) {
  Trace::Add(kTraceMemory, kTraceRtpRtcp, id, "%s created",
             "morva::RTCPSender::RTCPSender");
}

RTCPSender::~RTCPSender() {
  Trace::Add(kTraceMemory, kTraceRtpRtcp, id_, "%s deleted",
             "morva::RTCPSender::~RTCPSender");
}

int32_t RTCPSender::RegisterSendTransport(Transport* transport) {
  // SendToNetwork holds this same lock during the transport call, so a change of transport waits
  // for a send in progress, and the old transport gets no packet from here after this returns.
  CriticalSectionScoped lock(critsectTransport_.get());
  transport_ = transport;
  return 0;
}

RtcpMethod RTCPSender::Status() const {
  CriticalSectionScoped lock(critsect_.get());
  return method_;
}

int32_t RTCPSender::SetRTCPStatus(RtcpMethod method) {
  if (method != kRtcpOff && method != kRtcpCompound &&
      method != kRtcpNonCompound) {
    return -1;
  }
  CriticalSectionScoped lock(critsect_.get());
  if (method != kRtcpOff) {
    // The first report is due after the shortest regular interval: 2500 ms for audio, and 500 ms
    // for video at its one second base. See ReportIntervalMs.
    nextTimeToSendRtcp_ = clock_->NowMs() + (audio_ ? 2500u : 500u);
  }
  method_ = method;
  return 0;
}

bool RTCPSender::Sending() const {
  CriticalSectionScoped lock(critsect_.get());
  return sending_;
}

// Stopping an active sender announces it with a BYE. Repeating the current state, or stopping
// while RTCP is off, sends nothing and returns 0.
int32_t RTCPSender::SetSendingStatus(bool sending) {
  bool sendBye = false;
  {
    CriticalSectionScoped lock(critsect_.get());
    if (method_ != kRtcpOff && sending_ && !sending) sendBye = true;
    sending_ = sending;
  }
  // Sent after the lock scope, since SendRTCP asks the module for statistics before it takes
  // critsect_. sending_ is already false here, so in compound mode the BYE follows a receiver
  // report, not a sender report.
  if (sendBye) return SendRTCP(kRtcpBye);
  return 0;
}

int32_t RTCPSender::SetSSRC(uint32_t ssrc) {
  CriticalSectionScoped lock(critsect_.get());
  // A changed SSRC (after a collision, say) is announced soon.
  if (ssrc_ != 0) nextTimeToSendRtcp_ = clock_->NowMs() + 100;
  ssrc_ = ssrc;
  return 0;
}

int32_t RTCPSender::SetRemoteSSRC(uint32_t ssrc) {
  CriticalSectionScoped lock(critsect_.get());
  remoteSsrc_ = ssrc;
  // The rate control state was learned from the previous remote stream and must not carry over to
  // the new one.
  remoteRateControl_.Reset();
  return 0;
}

int32_t RTCPSender::SetCameraDelay(int32_t delayMs) {
  if (delayMs > 1000 || delayMs < -1000) {
    Trace::Add(kTraceError, kTraceRtpRtcp, id_,
               "%s invalid argument, delay can't be larger than 1 sec",
               "morva::RTCPSender::SetCameraDelay");
    return -1;
  }
  CriticalSectionScoped lock(critsect_.get());
  cameraDelayMs_ = delayMs;
  return 0;
}

int32_t RTCPSender::CNAME(char cname[256]) const {
  if (cname == nullptr) return -1;
  CriticalSectionScoped lock(critsect_.get());
  // Fits the caller's 256 bytes because SetCNAME keeps at most 255 characters, which leaves room
  // for the terminating zero.
  std::memcpy(cname, cname_.c_str(), cname_.size() + 1);
  return 0;
}

int32_t RTCPSender::SetCNAME(const char* cname) {
  if (cname == nullptr) return -1;
  CriticalSectionScoped lock(critsect_.get());
  // A longer name is cut to 255 bytes, not refused. An SDES item stores its length in one byte, so
  // 255 is the most it can carry.
  cname_.assign(cname, strnlen(cname, 255));
  return 0;
}

int32_t RTCPSender::AddMixedCNAME(uint32_t csrc, const char* cname) {
  if (cname == nullptr) return -1;
  CriticalSectionScoped lock(critsect_.get());
  // A full table refuses new sources but still lets the name of a known one be replaced.
  if (csrcCnames_.size() >= kMaxMixedCnames &&
      csrcCnames_.count(csrc) == 0) {
    return -1;
  }
  csrcCnames_[csrc].assign(cname, strnlen(cname, 255));
  return 0;
}

int32_t RTCPSender::RemoveMixedCNAME(uint32_t csrc) {
  CriticalSectionScoped lock(critsect_.get());
  return csrcCnames_.erase(csrc) == 1 ? 0 : -1;
}

int32_t RTCPSender::AddReportBlock(uint32_t ssrc,
                                   const RtcpReportBlock* block) {
  CriticalSectionScoped lock(critsect_.get());
  // As with the mixed names, a full table accepts an update for a source it already holds. The
  // block built from our own statistics counts towards the same limit in CollectReportBlocks.
  if (block == nullptr || (reportBlocks_.size() >= kMaxReportBlocks &&
                           reportBlocks_.count(ssrc) == 0)) {
    Trace::Add(kTraceError, kTraceRtpRtcp, id_, "%s invalid argument",
               "morva::RTCPSender::AddReportBlock");
    return -1;
  }
  reportBlocks_[ssrc] = *block;
  return 0;
}

int32_t RTCPSender::RemoveReportBlock(uint32_t ssrc) {
  CriticalSectionScoped lock(critsect_.get());
  return reportBlocks_.erase(ssrc) == 1 ? 0 : -1;
}

int32_t RTCPSender::SetCSRCs(const uint32_t* csrcs, uint8_t count) {
  if (count > kMaxCsrcs || (count > 0 && csrcs == nullptr)) {
    Trace::Add(kTraceError, kTraceRtpRtcp, id_, "%s invalid argument",
               "morva::RTCPSender::SetCSRCs");
    return -1;
  }
  CriticalSectionScoped lock(critsect_.get());
  csrcCount_ = count;
  std::copy(csrcs, csrcs + count, csrcs_);
  return 0;
}

int32_t RTCPSender::SetCSRCStatus(bool include) {
  CriticalSectionScoped lock(critsect_.get());
  includeCsrcs_ = include;
  return 0;
}

int32_t RTCPSender::SetApplicationSpecificData(uint8_t subtype, uint32_t name,
                                               const uint8_t* data,
                                               uint16_t length) {
  // An APP packet is counted in 32-bit words, so its data must be a multiple of four bytes: 8 is
  // accepted, 10 is refused.
  if (length % 4 != 0 || (length > 0 && data == nullptr)) {
    Trace::Add(kTraceError, kTraceRtpRtcp, id_, "%s invalid argument",
               "morva::RTCPSender::SetApplicationSpecificData");
    return -1;
  }
  CriticalSectionScoped lock(critsect_.get());
  // Goes out with the next SendRTCP, whatever that was called for, and is then cleared. A second
  // call before that replaces the data.
  appSend_ = true;
  // The subtype field of an APP header has five bits, so 33 becomes 1.
  appSubType_ = subtype & 0x1F;
  appName_ = name;
  appData_.assign(data, data + length);
  return 0;
}

int32_t RTCPSender::SetRTCPVoIPMetrics(const RtcpVoipMetrics* metrics) {
  if (metrics == nullptr) return -1;
  CriticalSectionScoped lock(critsect_.get());
  xrVoipMetric_ = *metrics;
  xrSendVoipMetric_ = true;
  return 0;
}

bool RTCPSender::REMB() const {
  CriticalSectionScoped lock(critsect_.get());
  return remb_;
}

int32_t RTCPSender::SetREMBStatus(bool enable) {
  CriticalSectionScoped lock(critsect_.get());
  remb_ = enable;
  return 0;
}

int32_t RTCPSender::SetREMBData(uint32_t bitrate, uint8_t count,
                                const uint32_t* ssrcs) {
  if (count > 0 && ssrcs == nullptr) return -1;
  CriticalSectionScoped lock(critsect_.get());
  rembBitrate_ = bitrate;
  rembSsrcs_.assign(ssrcs, ssrcs + count);
  // SendRTCP does not clear this flag, unlike those for APP, VoIP metrics and TMMBN. Once data is
  // set, the estimate is repeated in later packets while REMB is enabled.
  sendRembData_ = true;
  return 0;
}

bool RTCPSender::TMMBR() const {
  CriticalSectionScoped lock(critsect_.get());
  return tmmbr_;
}

int32_t RTCPSender::SetTMMBRStatus(bool enable) {
  CriticalSectionScoped lock(critsect_.get());
  tmmbr_ = enable;
  return 0;
}

bool RTCPSender::IJ() const {
  CriticalSectionScoped lock(critsect_.get());
  return ij_;
}

int32_t RTCPSender::SetIJStatus(bool enable) {
  CriticalSectionScoped lock(critsect_.get());
  ij_ = enable;
  return 0;
}

int32_t RTCPSender::SetTMMBN(const TmmbrSet* boundingSet,
                             uint32_t maxBitrateKbit) {
  CriticalSectionScoped lock(critsect_.get());
  tmmbrHelp_.SetTMMBRBoundingSetToSend(boundingSet, maxBitrateKbit);
  // Requests one announcement: SendRTCP clears the flag when it picks up the set.
  sendTmmbn_ = true;
  return 0;
}

bool RTCPSender::TimeToSendRTCPReport(bool sendKeyframeBefore) const {
  uint32_t now = clock_->NowMs();
  CriticalSectionScoped lock(critsect_.get());
  if (method_ == kRtcpOff) return false;
  // The report goes out ahead of a large key frame.
  if (!audio_ && sendKeyframeBefore) now += 100;
  if (now > nextTimeToSendRtcp_) return true;
  // Handles a 32-bit millisecond clock that has just wrapped: with a due time of 0xFFFFFFF0 and a
  // now of 16 the plain comparison fails although the report is due. The window is about 65
  // seconds on each side of the wrap.
  return now < 0x0000FFFF && nextTimeToSendRtcp_ > 0xFFFF0000;
}

uint32_t RTCPSender::NextReportTimeForTest() const {
  CriticalSectionScoped lock(critsect_.get());
  return nextTimeToSendRtcp_;
}

// Maps the compact NTP time of one of our recent sender reports to the local time in milliseconds
// at which it was built. The result is 0 when nothing matches.
uint32_t RTCPSender::SendTimeOfSendReport(uint32_t compactNtp) const {
  CriticalSectionScoped lock(critsect_.get());
  // Slot 0 is the newest report, so a zero there means that none has been recorded. A zero
  // argument is turned away because it would match an unused slot.
  if (lastSendReport_[0] == 0 || compactNtp == 0) return 0;
  for (int i = 0; i < kSendReportHistory; ++i) {
    if (lastSendReport_[i] == compactNtp) return lastRtcpTime_[i];
  }
  return 0;
}

// Spreads reports at random so that participants do not send in step. random1000 runs from 0 to
// 999, which gives audio 2500 to 7495 ms. Called with critsect_ held.
uint32_t RTCPSender::ReportIntervalMs(uint32_t random1000) {
  if (audio_) return 2500 + 5 * random1000;
  uint32_t t = 1000;
  if (sending_) {
    const uint32_t kbit = module_->TotalSendBitrateKbit();
    // A video sender reports more often as its bitrate grows. At 720 kbit/s t is 500, giving 250
    // to 749 ms below; up to 360 kbit/s it stays at 1000, giving 500 to 1499 ms. The test on kbit
    // also avoids a division by zero.
    if (kbit >= 1) t = std::min<uint32_t>(1000, 360000 / kbit);
  }
  return t / 2 + t * random1000 / 1000;
}

// Takes no lock of its own: the caller must hold critsect_, as SendRTCP does when it builds a BYE.
std::vector<uint32_t> RTCPSender::IncludedCsrcs() const {
  if (!includeCsrcs_) return {};
  return std::vector<uint32_t>(csrcs_, csrcs_ + csrcCount_);
}

// Gathers the blocks for a sender or receiver report, our own statistics first and then those
// added through AddReportBlock. fixedBytes is the size of the report without blocks: 28 for SR, 8
// for RR. Returning -1 makes SendRTCP drop the whole compound.
int32_t RTCPSender::CollectReportBlocks(
    const RtcpWriter& w, size_t fixedBytes,
    const RtcpSenderModule::ReportStatistics* st, uint32_t ntpSec,
    uint32_t ntpFrac, uint32_t lastSr, uint32_t delaySinceLastSr,
    std::vector<RtcpReportBlock>* blocks) {
  // One byte below the maximum, matching the callers' tests with >=. Those tests run first, so the
  // unsigned subtraction cannot go below zero.
  const size_t room = RtcpWriter::kMaxPacketLength - 1 - w.length();
  // A report block takes 24 bytes. This turns away a buffer without space for a single block
  // before any work is done; the exact total is tested at the end.
  if (room < fixedBytes + 24 && (st != nullptr || !reportBlocks_.empty())) {
    Trace::Add(kTraceError, kTraceRtpRtcp, id_, "%s invalid argument",
               "morva::RTCPSender::AddReportBlocks");
    return -1;
  }
  if (st != nullptr) {
    RtcpReportBlock b;
    b.sourceSsrc = remoteSsrc_;
    b.fractionLost = st->fractionLost;
    b.cumulativeLost = st->cumulativeLost;
    b.extendedHighestSequenceNumber = st->extendedHighestSequenceNumber;
    b.jitter = st->jitter;
    b.lastSr = lastSr;
    b.delaySinceLastSr = delaySinceLastSr;
    blocks->push_back(b);
    lastRtcpTime_[0] = NtpToMs(ntpSec, ntpFrac);
  }
  for (const auto& [ssrc, block] : reportBlocks_) {
    RtcpReportBlock b = block;
    // The key given to AddReportBlock decides the source, whatever SSRC the stored block carries.
    b.sourceSsrc = ssrc;
    blocks->push_back(b);
  }
  // For example, a sender report with two blocks needs 28 + 48 = 76 bytes.
  if (blocks->size() > kMaxReportBlocks ||
      fixedBytes + 24 * blocks->size() > room) {
    Trace::Add(kTraceError, kTraceRtpRtcp, id_, "%s invalid argument",
               "morva::RTCPSender::AddReportBlocks");
    return -1;
  }
  return 0;
}

// Records the report in the history and writes it. The caller holds critsect_. A -2 means that the
// buffer is full, -1 that the report was refused.
int32_t RTCPSender::BuildSR(RtcpWriter& w,
                            const RtcpSenderModule::ReportStatistics* st,
                            uint32_t ntpSec, uint32_t ntpFrac, uint32_t lastSr,
                            uint32_t delaySinceLastSr) {
  // 52 is the 28 fixed bytes plus one block of 24.
  if (w.length() + 52 >= RtcpWriter::kMaxPacketLength) return -2;
  // The history of our sender reports, newest first.
  std::memmove(lastSendReport_ + 1, lastSendReport_,
               sizeof(uint32_t) * (kSendReportHistory - 1));
  std::memmove(lastRtcpTime_ + 1, lastRtcpTime_,
               sizeof(uint32_t) * (kSendReportHistory - 1));
  // The history keeps the real clock time, without the camera delay, because it serves as the
  // local send time when a peer echoes the report.
  lastRtcpTime_[0] = NtpToMs(ntpSec, ntpFrac);
  uint32_t sec = ntpSec;
  uint32_t frac = ntpFrac;
  ApplyCameraDelay(cameraDelayMs_, sec, frac);
  // Stored after the delay is applied, since this is the value that goes on the wire and that the
  // peer returns as its last SR.
  lastSendReport_[0] = CompactNtp(sec, frac);
  uint32_t rtpTime;
  if (audio_) {
    rtpTime = CurrentRtpTime(*clock_, module_->RtcpSendFrequencyHz());
  } else {
    // RTP time at 90 kHz, from the same shifted time as the NTP fields. Dividing by 429496 turns
    // the fraction into tenths of a millisecond: half a second, 2^31, gives 5000, and times 9 that
    // is 45000 ticks. Overflow wraps modulo 2^32, as RTP timestamps do.
    rtpTime = 9u * (sec * 10000u + frac / 429496u);
  }
  std::vector<RtcpReportBlock> blocks;
  if (CollectReportBlocks(w, 28, st, ntpSec, ntpFrac, lastSr,
                          delaySinceLastSr, &blocks) != 0) {
    return -1;
  }
  return w.SenderReport(ssrc_, sec, frac, rtpTime, module_->RtpPacketsSent(),
                        module_->RtpOctetsSent(), blocks);
}

int32_t RTCPSender::BuildRR(RtcpWriter& w,
                            const RtcpSenderModule::ReportStatistics* st,
                            uint32_t ntpSec, uint32_t ntpFrac, uint32_t lastSr,
                            uint32_t delaySinceLastSr) {
  // 8 fixed bytes plus one block of 24.
  if (w.length() + 32 >= RtcpWriter::kMaxPacketLength) return -2;
  std::vector<RtcpReportBlock> blocks;
  if (CollectReportBlocks(w, 8, st, ntpSec, ntpFrac, lastSr, delaySinceLastSr,
                          &blocks) != 0) {
    return -1;
  }
  return w.ReceiverReport(ssrc_, blocks);
}

int32_t RTCPSender::BuildSDES(RtcpWriter& w) {
  std::vector<std::pair<uint32_t, std::string>> mixed(csrcCnames_.begin(),
                                                      csrcCnames_.end());
  const int32_t result = w.Sdes(ssrc_, cname_, mixed);
  if (result == -2) {
    Trace::Add(kTraceError, kTraceRtpRtcp, id_, "%s invalid argument",
               "morva::RTCPSender::BuildSDEC");
  }
  return result;
}

int32_t RTCPSender::BuildAPP(RtcpWriter& w) {
  // A refusal here is -1, so SendRTCP sends nothing at all, not just no APP packet.
  if (appData_.empty()) {
    Trace::Add(kTraceWarning, kTraceRtpRtcp, id_, "%s invalid state",
               "morva::RTCPSender::BuildAPP");
    return -1;
  }
  const int32_t result =
      w.App(ssrc_, appSubType_, appName_, appData_.data(),
            static_cast<uint16_t>(appData_.size()));
  if (result == -2) {
    Trace::Add(kTraceError, kTraceRtpRtcp, id_, "%s invalid argument",
               "morva::RTCPSender::BuildAPP");
  }
  return result;
}

// Asks the remote sender to limit its bitrate, but only when the request would matter. Returning 0
// without writing is a normal outcome and lets the remaining packets be built.
int32_t RTCPSender::BuildTMMBR(RtcpWriter& w) {
  // What the remote party announced last; our own request joins the
  // candidates unless we already own an entry of it.
  bool owner = false;
  TmmbrSet* candidates = tmmbrHelp_.VerifyAndAllocateCandidateSet(0);
  const int32_t received = module_->ReceivedBoundingSet(owner, candidates);
  if (received > 0) {
    const uint32_t n = static_cast<uint32_t>(received);
    // Bounded by both the reported count and the length of the set, so that a larger count cannot
    // read past the entries.
    for (uint32_t i = 0; i < n && i < candidates->lengthOfSet(); ++i) {
      if (candidates->Tmmbr(i) == tmmbrSend_ &&
          candidates->PacketOH(i) == packetOhSend_) {
        return 0;  // already announced as it is
      }
    }
    if (!owner) {
      // Tries our request as one more candidate. It is worth sending only if the bounding set
      // computed from all candidates contains our SSRC.
      candidates->AddEntry(tmmbrSend_, packetOhSend_, ssrc_);
      TmmbrSet* bounding = nullptr;
      const int32_t numBounding = tmmbrHelp_.FindTMMBRBoundingSet(bounding);
      if (numBounding <= 0 ||
          !tmmbrHelp_.IsOwner(ssrc_, static_cast<uint32_t>(numBounding))) {
        return 0;  // our request would not limit the sender
      }
    }
  }
  // No limit to ask for. CalculateNewTargetBitrate rounds down to whole kbit/s, so an estimate of
  // 999 bit/s also ends here.
  if (tmmbrSend_ == 0) return 0;
  // A 12 byte feedback header plus one 8 byte entry.
  if (w.length() + 20 >= RtcpWriter::kMaxPacketLength) return -2;
  RtcpTmmbrEntry entry;
  entry.ssrc = remoteSsrc_;
  entry.bitrateKbit = tmmbrSend_;
  // The overhead field of an entry has nine bits, at most 511.
  entry.packetOverhead = static_cast<uint16_t>(packetOhSend_ & 0x1FF);
  return w.Tmmbr(ssrc_, entry);
}

// Announces the set stored by SetTMMBN. An empty set is still announced, with no entries.
int32_t RTCPSender::BuildTMMBN(RtcpWriter& w) {
  const TmmbrSet& set = tmmbrHelp_.BoundingSetToSend();
  std::vector<RtcpTmmbrEntry> entries;
  for (uint32_t i = 0; i < set.lengthOfSet(); ++i) {
    RtcpTmmbrEntry e;
    e.ssrc = set.Ssrc(i);
    e.bitrateKbit = set.Tmmbr(i);
    e.packetOverhead = static_cast<uint16_t>(set.PacketOH(i) & 0x1FF);
    entries.push_back(e);
  }
  if (w.length() + 12 + 8 * entries.size() >= RtcpWriter::kMaxPacketLength) {
    Trace::Add(kTraceError, kTraceRtpRtcp, id_, "%s invalid argument",
               "morva::RTCPSender::BuildTMMBN");
    return -2;
  }
  return w.Tmmbn(ssrc_, entries);
}

int32_t RTCPSender::BuildNACK(RtcpWriter& w, int32_t nackSize,
                              const uint16_t* nackList) {
  // Refused with -1, so a NACK flag without a list makes the whole SendRTCP call fail.
  if (nackSize <= 0 || nackList == nullptr) return -1;
  const int32_t result =
      w.NackItems(ssrc_, remoteSsrc_,
                  // A BLP covers PID+1 to PID+15: PID+16 starts an item.
                  RtcpWriter::PackNackItems(nackList,
                                            static_cast<size_t>(nackSize), 15,
                                            RtcpWriter::kMaxNackItems));
  // Traced only when there was no space for even the smallest NACK, a 12 byte header and one 4
  // byte item.
  if (result == -2 && w.length() + 16 > RtcpWriter::kMaxPacketLength - 1) {
    Trace::Add(kTraceError, kTraceRtpRtcp, id_, "%s invalid argument",
               "morva::RTCPSender::BuildNACK");
  }
  return result;
}

// Builds and sends one buffer of RTCP packets. The flags name what the caller wants; pending data
// and, in compound mode, a report are added. Returns 0 only if the transport accepted the data.
// Call it without critsect_ held, because the module is asked for statistics first.
int32_t RTCPSender::SendRTCP(uint32_t packetTypeFlags, int32_t nackSize,
                             const uint16_t* nackList, bool repeat,
                             uint64_t pictureId) {
  bool compound;
  {
    CriticalSectionScoped lock(critsect_.get());
    if (method_ == kRtcpOff) {
      Trace::Add(kTraceWarning, kTraceRtpRtcp, id_, "%s invalid state",
                 "morva::RTCPSender::SendRTCP");
      return -1;
    }
    // Kept for the whole call, so that a SetRTCPStatus between the two lock scopes cannot make the
    // flags disagree with the statistics already fetched.
    compound = method_ == kRtcpCompound;
  }

  // Statistics and the last received report come from the receivers, whose
  // locks are taken before ours.
  const uint32_t reportFlags = kRtcpReport | kRtcpSr | kRtcpRr;
  RtcpSenderModule::ReportStatistics stats;
  bool haveStats = false;
  uint32_t lastSr = 0;
  uint32_t delaySinceLastSr = 0;
  uint32_t ntpSec = 0;
  uint32_t ntpFrac = 0;
  if (compound || (packetTypeFlags & reportFlags) != 0) {
    haveStats = module_->RtcpReportStatistics(&stats);
  }
  if (haveStats) {
    uint32_t arrivalSec = 0;
    uint32_t arrivalFrac = 0;
    const bool haveSr =
        module_->LastReceivedSenderReport(&lastSr, &arrivalSec, &arrivalFrac);
    // Read after the arrival time is known: a now earlier than the arrival would wrap the unsigned
    // difference below into a huge delay.
    clock_->CurrentNtp(ntpSec, ntpFrac);
    if (haveSr && (arrivalSec != 0 || arrivalFrac != 0)) {
      // Compact NTP counts 1/65536 s, so a delay of 1.5 s is 98304. The unsigned subtraction stays
      // right when the compact value wraps.
      delaySinceLastSr =
          CompactNtp(ntpSec, ntpFrac) - CompactNtp(arrivalSec, arrivalFrac);
    } else {
      // Without a received sender report both fields go out as zero, which tells the peer that it
      // cannot compute a round trip time from the block.
      lastSr = 0;
    }
  } else {
    clock_->CurrentNtp(ntpSec, ntpFrac);
  }

  RtcpWriter w;
  {
    CriticalSectionScoped lock(critsect_.get());
    uint32_t flags = packetTypeFlags;
    if (tmmbr_) flags |= kRtcpTmmbr;
    if (appSend_) {
      flags |= kRtcpApp;
      // One-shot requests are cleared while the flags are collected, so each goes into a single
      // build attempt. TMMBR and REMB are switches and stay on.
      appSend_ = false;
    }
    if (remb_ && sendRembData_) flags |= kRtcpRemb;
    if (xrSendVoipMetric_) {
      flags |= kRtcpXrVoipMetric;
      xrSendVoipMetric_ = false;
    }
    if (sendTmmbn_) {
      flags |= kRtcpTmmbn;
      sendTmmbn_ = false;
    }
    // A compound must begin with a report, chosen by whether we are sending. In non-compound mode
    // the caller has to ask for one.
    if (compound) {
      flags |= sending_ ? kRtcpSr : kRtcpRr;
      if (ij_ && haveStats) flags |= kRtcpTransmissionTimeOffset;
    } else if ((flags & kRtcpReport) != 0) {
      flags |= sending_ ? kRtcpSr : kRtcpRr;
    }
    if ((flags & (kRtcpSr | kRtcpRr)) != 0) {
      // The runtime generator the RTP sender seeds from the clock.
      const uint32_t r = static_cast<uint32_t>(platform::CrtRandom()) % 1000;
      // A report sent early on request also pushes back the periodic one.
      nextTimeToSendRtcp_ = clock_->NowMs() + ReportIntervalMs(r);
    }

    const RtcpSenderModule::ReportStatistics* st =
        haveStats ? &stats : nullptr;
    int32_t result = 0;
    // Runs one builder: false ends building; |fail| tells a refusal.
    bool fail = false;
    // A -2 from a full buffer stops building without setting |fail|, so the packets already
    // written still go out.
    auto step = [&](int32_t r) {
      if (r == -1) fail = true;
      return r == 0;
    };
    bool go = true;
    // The report comes first and the SDES right after it, the order a compound requires. If both
    // report flags are set, the sender report wins.
    if ((flags & kRtcpSr) != 0) {
      go = step(BuildSR(w, st, ntpSec, ntpFrac, lastSr, delaySinceLastSr)) &&
           step(BuildSDES(w));
    } else if ((flags & kRtcpRr) != 0) {
      go = step(BuildRR(w, st, ntpSec, ntpFrac, lastSr, delaySinceLastSr));
      if (go && !cname_.empty()) {
        result = BuildSDES(w);
        if (result == -1) fail = true;
        // Unlike after a sender report, a CNAME that does not fit is tolerated here: -2 skips the
        // SDES and building goes on. With no CNAME set, no SDES is tried.
        go = result != -1;
      }
    }
    if (go && (flags & kRtcpTransmissionTimeOffset) != 0) {
      if (!reportBlocks_.empty()) {
        Trace::Add(kTraceWarning, kTraceRtpRtcp, id_, "Not implemented.");
      } else {
        go = step(w.ExtendedJitterReport(stats.extendedJitter));
      }
    }
    if (go && (flags & kRtcpPli) != 0) go = step(w.Pli(ssrc_, remoteSsrc_));
    if (go && (flags & kRtcpFir) != 0) {
      // A repeated request keeps its sequence number, so the peer can tell it from a new one and
      // need not produce another key frame.
      if (!repeat) ++sequenceNumberFir_;
      go = step(w.Fir(ssrc_, remoteSsrc_, sequenceNumberFir_));
    }
    if (go && (flags & kRtcpSli) != 0) {
      go = step(w.Sli(ssrc_, remoteSsrc_, static_cast<uint8_t>(pictureId)));
    }
    if (go && (flags & kRtcpRpsi) != 0) {
      const int8_t pt = module_->RtcpSendPayloadType();
      // A negative payload type means that there is none to put into the RPSI, and the whole call
      // is refused.
      if (pt < 0) {
        fail = true;
        go = false;
      } else {
        go = step(w.Rpsi(ssrc_, remoteSsrc_, static_cast<uint8_t>(pt),
                         pictureId));
      }
    }
    if (go && (flags & kRtcpRemb) != 0) {
      go = step(w.Remb(ssrc_, rembBitrate_, rembSsrcs_));
    }
    if (go && (flags & kRtcpBye) != 0) go = step(w.Bye(ssrc_, IncludedCsrcs()));
    if (go && (flags & kRtcpApp) != 0) go = step(BuildAPP(w));
    if (go && (flags & kRtcpTmmbr) != 0) go = step(BuildTMMBR(w));
    if (go && (flags & kRtcpTmmbn) != 0) go = step(BuildTMMBN(w));
    if (go && (flags & kRtcpNack) != 0) {
      go = step(BuildNACK(w, nackSize, nackList));
    }
    if (go && (flags & kRtcpXrVoipMetric) != 0) {
      go = step(w.XrVoipMetrics(ssrc_, remoteSsrc_, xrVoipMetric_));
    }
    // One refusal discards the packets built before it as well.
    if (fail) return -1;
  }
  // Nothing may have been written, for instance when TMMBR alone was asked for in non-compound
  // mode and BuildTMMBR found it needless. This counts as a failure.
  if (w.length() == 0) return -1;
  return SendToNetwork(w.data(), static_cast<uint16_t>(w.length()));
}

int32_t RTCPSender::SendToNetwork(const uint8_t* data, uint16_t length) {
  CriticalSectionScoped lock(critsectTransport_.get());
  // Only a positive result from the transport counts as sent; 0, a negative value or no transport
  // gives -1.
  if (transport_ != nullptr &&
      transport_->SendRTCPPacket(id_, data, length) > 0) {
    return 0;
  }
  return -1;
}

RateControlRegion RTCPSender::UpdateOverUseState(const RateControlSample& input,
                                                 bool& firstOverUse) {
  CriticalSectionScoped lock(critsect_.get());
  return remoteRateControl_.Update(input, firstOverUse, clock_->NowMs());
}

uint32_t RTCPSender::CalculateNewTargetBitrate(uint16_t rttMs) {
  CriticalSectionScoped lock(critsect_.get());
  const uint32_t bitrate =
      remoteRateControl_.UpdateBandwidthEstimate(rttMs, clock_->NowMs());
  // Kept in kbit/s for the next BuildTMMBR, while the caller gets the value in bit/s.
  tmmbrSend_ = bitrate / 1000;
  return bitrate;
}

bool RTCPSender::ValidEstimate() const {
  CriticalSectionScoped lock(critsect_.get());
  return remoteRateControl_.ValidEstimate();
}

uint32_t RTCPSender::LatestEstimate() const {
  CriticalSectionScoped lock(critsect_.get());
  return remoteRateControl_.CurrentBitRate();
}

bool RTCPSender::SetReceiveBitrateObserver(
    RtcpReceiveBitrateObserver* observer) {
  CriticalSectionScoped lock(critsect_.get());
  // One observer at a time: to replace it, clear it with null first. Clearing is accepted even
  // when none is set.
  if (bitrateObserver_ != nullptr && observer != nullptr) return false;
  bitrateObserver_ = observer;
  return true;
}

void RTCPSender::NotifyReceiveBitrate(uint32_t bitrate) {
  RtcpReceiveBitrateObserver* observer;
  uint32_t remote;
  {
    CriticalSectionScoped lock(critsect_.get());
    observer = bitrateObserver_;
    remote = remoteSsrc_;
  }
  // Called on copies after critsect_ is released, so the observer does not run under the sender's
  // lock.
  if (observer != nullptr) observer->OnReceiveBitrateChanged(remote, bitrate);
}

}  // namespace morva
