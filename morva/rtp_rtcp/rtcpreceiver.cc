/*
 * Keeps what a peer's RTCP tells this side: sender info, report blocks with round-trip times,
 * CNAMEs and bitrate limits. IncomingRTCPPacket walks the reader's elements under
 * critsectRtcpReceiver_, updates that state and notes in an RtcpPacketInfo what arrived;
 * TriggerCallbacksFromRTCPPacket then turns the noted flags into calls to the module and the
 * observers, whose pointers critsectFeedbacks_ guards. PacketTimeout and
 * UpdateRTCPReceiveInformationTimers age the state. NoteProcessingRun has to be called from the
 * regular processing, since the handlers use it to leave out timings taken while this side stood
 * still.
 */
#include "morva/rtp_rtcp/rtcpreceiver.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "morva/rtp_rtcp/rtpclock.h"
#include "morva/rtp_rtcp/rtputility.h"
#include "morva/system/trace.h"

namespace morva {

namespace {
// Processing runs every few ms; a gap longer than this is this side standing
// still, not scheduling jitter.
constexpr uint32_t kStoodStillMs = 100;
}  // namespace

RTCPReceiver::RTCPReceiver(int32_t id, RtpClock* clock,
                           RtcpReceiverModule* module)
    : id_(id),
      clock_(clock),
      module_(module),
      critsectFeedbacks_(CriticalSectionWrapper::CreateCriticalSection()),
      critsectRtcpReceiver_(CriticalSectionWrapper::CreateCriticalSection()) {
  Trace::Add(kTraceMemory, kTraceRtpRtcp, id, "%s created",
             "morva::RTCPReceiver::RTCPReceiver");
}

RTCPReceiver::~RTCPReceiver() {
  reportBlocks_.clear();
  receivedInfo_.clear();
  cnames_.clear();
  Trace::Add(kTraceMemory, kTraceRtpRtcp, id_, "%s deleted",
             "morva::RTCPReceiver::~RTCPReceiver");
}

RtcpMethod RTCPReceiver::Status() const {
  CriticalSectionScoped lock(critsectRtcpReceiver_.get());
  return method_;
}

int32_t RTCPReceiver::SetRTCPStatus(RtcpMethod method) {
  CriticalSectionScoped lock(critsectRtcpReceiver_.get());
  method_ = method;
  return 0;
}

void RTCPReceiver::SetSSRC(uint32_t ssrc) {
  CriticalSectionScoped lock(critsectRtcpReceiver_.get());
  ssrc_ = ssrc;
}

// Drops the old remote's sender report along with its arrival time, so that SenderInfoReceived
// fails until the new remote has sent one.
void RTCPReceiver::SetRemoteSSRC(uint32_t ssrc) {
  CriticalSectionScoped lock(critsectRtcpReceiver_.get());
  remoteSenderInfo_ = SenderInfo();
  lastReceivedSrNtpSecs_ = 0;
  lastReceivedSrNtpFrac_ = 0;
  remoteSsrc_ = ssrc;
}

uint32_t RTCPReceiver::LastReceived() const {
  CriticalSectionScoped lock(critsectRtcpReceiver_.get());
  return lastReceived_;
}

void RTCPReceiver::RegisterIncomingRTCPCallback(
    RtcpFeedback* feedback, RtcpBandwidthObserver* bandwidth,
    RtcpIntraFrameObserver* intraFrame) {
  CriticalSectionScoped lock(critsectFeedbacks_.get());
  cbRtcpFeedback_ = feedback;
  cbRtcpBandwidthObserver_ = bandwidth;
  cbRtcpIntraFrameObserver_ = intraFrame;
}

// Any of the pointers may be null. The values are 0 until a sender report has been taken from the
// remote SSRC.
int32_t RTCPReceiver::NTP(uint32_t* remoteSeconds, uint32_t* remoteFraction,
                          uint32_t* arrivalSeconds,
                          uint32_t* arrivalFraction) const {
  CriticalSectionScoped lock(critsectRtcpReceiver_.get());
  if (remoteSeconds) *remoteSeconds = remoteSenderInfo_.ntpSeconds;
  if (remoteFraction) *remoteFraction = remoteSenderInfo_.ntpFraction;
  if (arrivalSeconds) *arrivalSeconds = lastReceivedSrNtpSecs_;
  if (arrivalFraction) *arrivalFraction = lastReceivedSrNtpFrac_;
  return 0;
}

int32_t RTCPReceiver::SenderInfoReceived(SenderInfo* info) const {
  if (info == nullptr) {
    Trace::Add(kTraceError, kTraceRtpRtcp, id_, "%s invalid argument",
               "morva::RTCPReceiver::SenderInfoReceived");
    return -1;
  }
  CriticalSectionScoped lock(critsectRtcpReceiver_.get());
  // Arrival seconds of 0 mean that no sender report has been taken since the start or since
  // SetRemoteSSRC.
  if (lastReceivedSrNtpSecs_ == 0) {
    Trace::Add(kTraceWarning, kTraceRtpRtcp, id_, "%s No received SR",
               "morva::RTCPReceiver::SenderInfoReceived");
    return -1;
  }
  *info = remoteSenderInfo_;
  return 0;
}

// Looks up by the SSRC of the peer that reported on us. -1 when it has sent no block about our
// SSRC or has said BYE; zeros when blocks came but no time could be measured.
int32_t RTCPReceiver::RTT(uint32_t remoteSsrc, uint16_t* rtt, uint16_t* avgRtt,
                          uint16_t* minRtt, uint16_t* maxRtt) const {
  CriticalSectionScoped lock(critsectRtcpReceiver_.get());
  auto it = reportBlocks_.find(remoteSsrc);
  if (it == reportBlocks_.end()) return -1;
  if (rtt) *rtt = it->second.rtt;
  if (avgRtt) *avgRtt = it->second.avgRtt;
  if (minRtt) *minRtt = it->second.minRtt;
  if (maxRtt) *maxRtt = it->second.maxRtt;
  return 0;
}

int32_t RTCPReceiver::ResetRTT(uint32_t remoteSsrc) {
  CriticalSectionScoped lock(critsectRtcpReceiver_.get());
  auto it = reportBlocks_.find(remoteSsrc);
  if (it == reportBlocks_.end()) {
    Trace::Add(kTraceError, kTraceRtpRtcp, id_,
               "\tfailed to GetReportBlockInformation(%u)", remoteSsrc);
    return -1;
  }
  it->second.rtt = it->second.avgRtt = it->second.minRtt = it->second.maxRtt =
      0;
  // With the count at 0 the next measured time becomes the average as it is, instead of being
  // mixed with the cleared one. The rest of the report block stays.
  it->second.numAverageCalcs = 0;
  return 0;
}

uint16_t RTCPReceiver::RTT() const {
  CriticalSectionScoped lock(critsectRtcpReceiver_.get());
  return reportBlocks_.empty() ? rtt_ : 0;
}

int32_t RTCPReceiver::CNAME(uint32_t ssrc, char cname[256]) const {
  CriticalSectionScoped lock(critsectRtcpReceiver_.get());
  auto it = cnames_.find(ssrc);
  if (it == cnames_.end()) return -1;
  // Clearing all 256 bytes and copying at most 255 leaves the name ended by a zero.
  std::memset(cname, 0, 256);
  std::memcpy(cname, it->second.data(),
              std::min<size_t>(255, it->second.size()));
  return 0;
}

int32_t RTCPReceiver::StatisticsReceived(
    std::vector<RtcpReportBlockInfo>* out) const {
  CriticalSectionScoped lock(critsectRtcpReceiver_.get());
  // Appends to |out|, so entries the caller already had in it stay.
  for (const auto& [ssrc, info] : reportBlocks_) out->push_back(info);
  return 0;
}

void RTCPReceiver::SetPacketTimeout(uint32_t timeoutMs) {
  CriticalSectionScoped lock(critsectRtcpReceiver_.get());
  packetTimeOutMs_ = timeoutMs;
}

void RTCPReceiver::PacketTimeout() {
  bool timedOut = false;
  {
    CriticalSectionScoped lock(critsectRtcpReceiver_.get());
    // A timeout of 0 turns the check off. A lastReceived_ of 0 means nothing has arrived yet, or
    // that the timeout has already been told.
    if (packetTimeOutMs_ == 0 || lastReceived_ == 0) return;
    if (clock_->NowMs() - lastReceived_ > packetTimeOutMs_) {
      // Makes the timeout fire once per silence; the next incoming packet sets the time again and
      // arms it anew.
      lastReceived_ = 0;
      timedOut = true;
    }
  }
  // The state lock has been released by now, so the callback does not run under it.
  if (!timedOut) return;
  CriticalSectionScoped lock(critsectFeedbacks_.get());
  if (cbRtcpFeedback_ != nullptr) cbRtcpFeedback_->OnRtcpPacketTimeout(id_);
}

// Wall time in NTP terms as milliseconds. The send times from the module and the stall times are
// compared with this, not with clock_->NowMs().
uint32_t RTCPReceiver::NowNtpMs() const {
  uint32_t seconds = 0, fraction = 0;
  clock_->CurrentNtp(seconds, fraction);
  return NtpToMs(seconds, fraction);
}

void RTCPReceiver::NoteProcessingRun() {
  const uint32_t now = NowNtpMs();
  CriticalSectionScoped lock(critsectRtcpReceiver_.get());
  // The difference is taken as signed, so it survives the wrap of the counter and a clock set back
  // does not count as a stall. Runs at 5000 and 5250 are 250 ms apart, so the stall is noted as
  // lasting until 5250.
  if (lastRunNtpMs_ != 0 && static_cast<int32_t>(now - lastRunNtpMs_) >
                                static_cast<int32_t>(kStoodStillMs)) {
    stoodStillUntilNtpMs_ = now;
    Trace::Add(kTraceStateInfo, kTraceRtpRtcp, id_,
               "RTCP receiver: this side stood still for %u ms",
               now - lastRunNtpMs_);
  }
  lastRunNtpMs_ = now;
}

// Tells whether this side stood still at some time after |sinceNtpMs|. It takes no lock itself:
// the caller must hold critsectRtcpReceiver_.
bool RTCPReceiver::StoodStillSince(uint32_t sinceNtpMs) const {
  const uint32_t now = NowNtpMs();
  // The stall may not have been noted yet: after a standstill, a packet can be handled before the
  // processing has run again.
  if (lastRunNtpMs_ != 0 && static_cast<int32_t>(now - lastRunNtpMs_) >
                                static_cast<int32_t>(kStoodStillMs)) {
    return true;
  }
  // A noted stall counts when it ended after the given time: with an end at 5250, a time of 5200
  // gives true and 5300 gives false.
  return stoodStillUntilNtpMs_ != 0 &&
         static_cast<int32_t>(stoodStillUntilNtpMs_ - sinceNtpMs) > 0;
}

// Null for a sender not heard from, and no entry is made for it. The caller must hold
// critsectRtcpReceiver_.
RTCPReceiver::ReceiveInfo* RTCPReceiver::GetReceiveInfo(uint32_t ssrc) {
  auto it = receivedInfo_.find(ssrc);
  return it == receivedInfo_.end() ? nullptr : &it->second;
}

int32_t RTCPReceiver::IncomingRTCPPacket(RtcpPacketInfo& info,
                                         RtcpReader& reader) {
  CriticalSectionScoped lock(critsectRtcpReceiver_.get());
  // Counts for PacketTimeout whatever the packet holds, even when the reader finds no element in
  // it.
  lastReceived_ = clock_->NowMs();
  // A copy, because the reader's reference does not outlast the packet it belongs to.
  RtcpElement head;  // the packet the items belong to
  bool nackForUs = false;
  bool headKnown = false;
  for (RtcpElementKind kind = reader.Begin(); kind != RtcpElementKind::kNone;
       kind = reader.Iterate()) {
    const RtcpElement& e = reader.Element();
    switch (kind) {
      case RtcpElementKind::kSenderReport:
      case RtcpElementKind::kReceiverReport:
        HandleSenderReceiverReport(e, info);
        break;
      case RtcpElementKind::kReportBlock:
        HandleReportBlock(e, info, e.senderSsrc);
        break;
      case RtcpElementKind::kSdesChunk:
        cnames_[e.mediaSsrc] = e.cname.substr(0, 255);
        break;
      case RtcpElementKind::kBye: {
        reportBlocks_.erase(e.senderSsrc);
        cnames_.erase(e.senderSsrc);
        ReceiveInfo* r = GetReceiveInfo(e.senderSsrc);
        // Just marked: UpdateRTCPReceiveInformationTimers erases the entry once its time has run
        // out.
        if (r != nullptr) r->readyForDelete = true;
        break;
      }
      case RtcpElementKind::kExtendedJitterItem:
        info.flags |= kRtcpTransmissionTimeOffset;
        info.interArrivalJitter = e.jitter;
        break;
      case RtcpElementKind::kGenericNack:
        // The items that follow carry no decision of their own, so this holds for them until the
        // next NACK head. A second NACK for us in the same compound replaces the list of the
        // first.
        nackForUs = e.mediaSsrc == ssrc_;
        if (nackForUs) info.nackList.clear();
        break;
      case RtcpElementKind::kNackItem:
        if (!nackForUs) break;
        if (info.nackList.size() < 256) info.nackList.push_back(e.packetId);
        // Bit i stands for the packet i + 1 after packetId: 5 with bitmask 0x0005 asks for 5, 6
        // and 8. The cast makes the numbers go on from 65535 to 0. Past 256 entries the rest is
        // dropped.
        for (int i = 0; i < 16; ++i) {
          if ((e.bitmask >> i) & 1) {
            if (info.nackList.size() < 256) {
              info.nackList.push_back(
                  static_cast<uint16_t>(e.packetId + i + 1));
            }
          }
        }
        info.flags |= kRtcpNack;
        break;
      case RtcpElementKind::kPli:
        if (e.mediaSsrc == ssrc_) info.flags |= kRtcpPli;
        break;
      case RtcpElementKind::kRpsi:
        info.flags |= kRtcpRpsi;
        // The picture id comes 7 bits to a byte, highest first, with the top bit dropped: 0x81
        // 0x05 gives 1 * 128 + 5 = 133. Bit strings that do not fill whole bytes are not decoded.
        if (e.numberOfValidBits % 8 == 0 && e.numberOfValidBits > 0) {
          const int bytes = std::min(e.numberOfValidBits / 8, 30);
          uint64_t id = 0;
          for (int i = 0; i < bytes - 1; ++i) {
            id += e.nativeBitString[i] & 0x7F;
            id <<= 7;
          }
          id += e.nativeBitString[bytes - 1] & 0x7F;
          info.rpsiPictureId = id;
        }
        break;
      case RtcpElementKind::kSliItem:
        info.flags |= kRtcpSli;
        info.sliPictureId = e.pictureId;
        break;
      case RtcpElementKind::kRembItem:
        info.flags |= kRtcpRemb;
        info.receiverEstimatedMaxBitrate = e.bitrate;
        break;
      case RtcpElementKind::kTmmbr:
      case RtcpElementKind::kTmmbn:
      case RtcpElementKind::kFir:
        head = e;
        headKnown = true;
        if (kind == RtcpElementKind::kTmmbn) {
          ReceiveInfo* r = GetReceiveInfo(e.senderSsrc);
          // At the head the reader stands before the first item and an item is 8 bytes, so 16
          // bytes left make 2 items.
          const size_t items = e.lengthLeft / 8;
          if (r == nullptr) {
            // Nothing is taken from a sender that has not sent a report before; clearing headKnown
            // makes the items that follow fall through.
            headKnown = false;
            break;
          }
          // A TMMBN from a known sender is noted even when its items are
          // too many to take.
          info.flags |= kRtcpTmmbn;
          if (items > 200) {
            headKnown = false;
            break;
          }
          r->tmmbnBoundingSet.VerifyAndAllocateSet(
              static_cast<uint32_t>(items));
        } else if (kind == RtcpElementKind::kTmmbr) {
          ReceiveInfo* r = GetReceiveInfo(e.senderSsrc);
          const size_t items = e.lengthLeft / 8;
          if (r == nullptr || items > 200) {
            headKnown = false;
            break;
          }
          // The requests are filed under the media SSRC, or under the sender when that is 0.
          // HandleTmmbrItem must choose the owner in the same way, or it would add to a set that
          // was not allocated here.
          const uint32_t owner = e.mediaSsrc != 0 ? e.mediaSsrc : e.senderSsrc;
          ReceiveInfo& target = receivedInfo_[owner];
          // HandleTmmbrItem looks for a requester's earlier entry in this set, so the entries must
          // outlive the allocation.
          target.tmmbrSet.VerifyAndAllocateSetKeepingData(
              static_cast<uint32_t>(items));
        }
        break;
      case RtcpElementKind::kTmmbrItem:
        if (headKnown) HandleTmmbrItem(head, e, info);
        break;
      case RtcpElementKind::kTmmbnItem:
        if (headKnown) {
          ReceiveInfo* r = GetReceiveInfo(head.senderSsrc);
          if (r != nullptr) {
            r->tmmbnBoundingSet.AddEntry(e.bitrate, e.measuredOverhead,
                                         e.mediaSsrc);
          }
        }
        break;
      case RtcpElementKind::kFirItem:
        HandleFirItem(e, info);
        break;
      case RtcpElementKind::kSrRequest:
        info.flags |= kRtcpSrReq;
        break;
      case RtcpElementKind::kXrVoipMetrics:
        if (e.mediaSsrc == ssrc_) {
          info.voipMetrics = e.metrics;
          info.flags |= kRtcpXrVoipMetric;
        }
        break;
      case RtcpElementKind::kApp:
        info.flags |= kRtcpApp;
        info.applicationSubType = e.count;
        info.applicationName = e.name;
        break;
      case RtcpElementKind::kAppItem:
        // The reader cuts APP data into pieces of at most 128 bytes; here they are joined again in
        // order.
        info.applicationData.insert(info.applicationData.end(), e.data.begin(),
                                    e.data.end());
        break;
      default:
        break;
    }
  }
  return 0;
}

void RTCPReceiver::HandleSenderReceiverReport(const RtcpElement& e,
                                              RtcpPacketInfo& info) {
  const uint32_t remoteSsrc = e.senderSsrc;
  info.remoteSsrc = remoteSsrc;
  // Makes the entry on the first report. From then on the sender is known to GetReceiveInfo, which
  // TMMBR and TMMBN depend on.
  ReceiveInfo& r = receivedInfo_[remoteSsrc];
  if (e.kind == RtcpElementKind::kSenderReport) {
    Trace::Add(kTraceDebug, kTraceRtpRtcp, id_,
               "Received SR(%d). SSRC:0x%x, from SSRC:0x%x, to us %d.", id_,
               ssrc_, remoteSsrc, remoteSsrc_ == remoteSsrc ? 1 : 0);
    // Sender info is kept for the chosen remote alone; a sender report from another source is
    // flagged like a receiver report.
    if (remoteSsrc_ == remoteSsrc) {
      info.flags |= kRtcpSr;
      if (StoodStillSince(NowNtpMs() - kStoodStillMs)) {
        // It may have waited unread: the previous report, whose arrival is
        // known, stays the one the next report blocks answer. Taken now,
        // its arrival would be late by the stall, the delay since it that
        // our next report gives short by as much, and the peer's round-trip
        // time too long by the stall.
        Trace::Add(kTraceStateInfo, kTraceRtpRtcp, id_,
                   "Sender report read after this side stood still: kept "
                   "the previous one");
      } else {
        remoteSenderInfo_ = {e.ntpSeconds, e.ntpFraction, e.rtpTimestamp,
                             e.senderPacketCount, e.senderOctetCount};
        // The arrival time is stored together with the report it belongs to, as the two are read
        // as a pair.
        clock_->CurrentNtp(lastReceivedSrNtpSecs_, lastReceivedSrNtpFrac_);
      }
    } else {
      info.flags |= kRtcpRr;
    }
  } else {
    Trace::Add(kTraceDebug, kTraceRtpRtcp, id_,
               "Received RR(%d). SSRC:0x%x, from SSRC:0x%x", id_, ssrc_,
               remoteSsrc);
    info.flags |= kRtcpRr;
  }
  // Starts the timeout of this sender's bitrate requests anew, see
  // UpdateRTCPReceiveInformationTimers.
  r.lastTimeReceived = clock_->NowMs();
}

// Called with critsectRtcpReceiver_ held, which it gives up for a moment around the call to the
// module. Takes blocks about our own SSRC, stores them under the reporting peer and derives the
// round-trip time.
void RTCPReceiver::HandleReportBlock(const RtcpElement& e, RtcpPacketInfo& info,
                                     uint32_t remoteSsrc) {
  if (e.mediaSsrc != ssrc_) return;
  // The module takes the sender's lock: never while ours is held.
  uint32_t sendTimeMs = 0;
  if (module_ != nullptr) {
    critsectRtcpReceiver_->Leave();
    sendTimeMs = module_->SendTimeOfSendReport(e.lastSr);
    critsectRtcpReceiver_->Enter();
  }
  // Looked up after the lock is held again: in the gap another thread may have changed the map.
  RtcpReportBlockInfo& b = reportBlocks_[remoteSsrc];
  b.remoteSsrc = remoteSsrc;
  b.block.sourceSsrc = e.mediaSsrc;
  b.block.fractionLost = e.fractionLost;
  b.block.cumulativeLost = e.cumulativeLost;
  b.block.extendedHighestSequenceNumber = e.extendedHighestSequenceNumber;
  b.block.jitter = e.jitter;
  b.block.lastSr = e.lastSr;
  b.block.delaySinceLastSr = e.delaySinceLastSr;
  b.remoteMaxJitter = std::max(b.remoteMaxJitter, e.jitter);
  int32_t rtt = 0;
  // The delay is in units of 1/65536 s, whole seconds in the upper half. 0x00018000 is 1000 +
  // (32768 * 1000 >> 16) = 1500 ms. Taking the halves apart keeps the product within 32 bits.
  const uint32_t delayMs = (e.delaySinceLastSr >> 16) * 1000 +
                           (((e.delaySinceLastSr & 0xFFFF) * 1000) >> 16);
  // The reply left the far end |delayMs| after our report went out; when
  // this side stood still after that, it may have waited unread, and the
  // time would tell our stop, not the path.
  if (sendTimeMs != 0 && StoodStillSince(sendTimeMs + delayMs)) {
    Trace::Add(kTraceStateInfo, kTraceRtpRtcp, id_,
               "Report block read after this side stood still: no RTT");
    sendTimeMs = 0;
  }
  // A send time of 0 means no time can be measured: the module gave none, or a stall above ruled
  // it out. The stored times then stay as they were.
  if (sendTimeMs != 0) {
    const uint32_t receiveTimeMs = NowNtpMs();
    // Sent at 10000, held 1500 ms by the peer and read at 11540 gives 40 ms.
    rtt = static_cast<int32_t>(receiveTimeMs - delayMs - sendTimeMs);
    // 0 stands for "not measured" in minRtt and elsewhere, so a result of 0 or below is raised to
    // 1.
    if (rtt <= 0) rtt = 1;
    // Held at 65535 ms: cut to 16 bits, a longer time would read as short.
    const uint16_t r = static_cast<uint16_t>(std::min(rtt, 0xFFFF));
    b.maxRtt = std::max(b.maxRtt, r);
    if (b.minRtt == 0 || r < b.minRtt) b.minRtt = r;
    b.rtt = r;
    if (b.numAverageCalcs == 0) {
      b.avgRtt = r;
    } else {
      const float n = static_cast<float>(b.numAverageCalcs);
      // Running mean without keeping the samples: after 3 times averaging 40, a new 60 gives 60 /
      // 4 + 40 * 3 / 4 = 45. Adding 0.5 rounds to the nearest ms.
      const float avg = static_cast<float>(r) / (n + 1) +
                        static_cast<float>(b.avgRtt) * n / (n + 1);
      b.avgRtt = static_cast<uint16_t>(avg + 0.5f);
    }
    ++b.numAverageCalcs;
  }
  Trace::Add(kTraceDebug, kTraceRtpRtcp, id_,
             " -> Received report block(%d), from SSRC:0x%x, RTT:%d, loss:%d",
             id_, remoteSsrc, rtt, e.fractionLost);
  // Without this flag TriggerCallbacksFromRTCPPacket passes no report block on. With several
  // blocks about us in one compound, the last one stays in |info|.
  info.reportBlock = true;
  info.fractionLost = e.fractionLost;
  info.roundTripTime = static_cast<uint16_t>(rtt);
  info.lastReceivedExtendedHighSeqNum = e.extendedHighestSequenceNumber;
  info.jitter = e.jitter;
}

void RTCPReceiver::HandleTmmbrItem(const RtcpElement& head,
                                   const RtcpElement& item,
                                   RtcpPacketInfo& info) {
  // The request must be aimed at our SSRC. The reader has divided the rate by 1000, so a request
  // below 1 kbit/s arrives as 0 and is dropped as well.
  if (item.mediaSsrc != ssrc_ || item.bitrate == 0) return;
  const uint32_t owner = head.mediaSsrc != 0 ? head.mediaSsrc : head.senderSsrc;
  ReceiveInfo& r = receivedInfo_[owner];
  const uint32_t now = clock_->NowMs();
  // One entry per requesting SSRC: renewed, else appended.
  for (uint32_t i = 0; i < r.tmmbrSet.lengthOfSet(); ++i) {
    if (r.tmmbrSet.Ssrc(i) == head.senderSsrc) {
      r.tmmbrSet.SetEntry(i, item.bitrate, item.measuredOverhead,
                          head.senderSsrc);
      // The arrival times run parallel to the set, index by index. A renewed request gets a fresh
      // time, so it does not expire while the peer goes on repeating it.
      r.tmmbrArrivalTimes[i] = now;
      info.flags |= kRtcpTmmbr;
      return;
    }
  }
  r.tmmbrSet.AddEntry(item.bitrate, item.measuredOverhead, head.senderSsrc);
  r.tmmbrArrivalTimes.resize(r.tmmbrSet.lengthOfSet(), 0);
  r.tmmbrArrivalTimes[r.tmmbrSet.lengthOfSet() - 1] = now;
  info.flags |= kRtcpTmmbr;
}

void RTCPReceiver::HandleFirItem(const RtcpElement& item,
                                 RtcpPacketInfo& info) {
  if (item.mediaSsrc != ssrc_) return;
  // Without state for the sender there is nothing to compare the command number with, so the
  // request is let through.
  ReceiveInfo* r = GetReceiveInfo(item.senderSsrc);
  if (r == nullptr) {
    info.flags |= kRtcpFir;
    return;
  }
  const uint32_t now = clock_->NowMs();
  // A repeated command number is the same request again, and a new one within 17 ms of the last
  // accepted is held back. The held number is not stored: with 4 taken at 0 ms, 5 is dropped at 10
  // ms but taken when repeated at 20 ms.
  if (item.commandSequenceNumber != r->lastFIRSequenceNumber &&
      now - r->lastFIRRequest > 17) {
    r->lastFIRRequest = now;
    r->lastFIRSequenceNumber = item.commandSequenceNumber;
    info.flags |= kRtcpFir;
  }
}

// Works from |info| as filled by IncomingRTCPPacket. The module is called without
// critsectFeedbacks_, the observers with it.
void RTCPReceiver::TriggerCallbacksFromRTCPPacket(const RtcpPacketInfo& info) {
  if (info.flags & kRtcpTmmbr) {
    Trace::Add(kTraceStateInfo, kTraceRtpRtcp, id_,
               "SIG [RTCP] Incoming TMMBR to id:%d", id_);
    // Done before the feedback lock is taken below, since it takes the state lock and the feedback
    // lock itself, one after the other.
    UpdateTMMBR();
  }
  if (module_ != nullptr) {
    if (info.flags & kRtcpSrReq) module_->OnRequestSendReport();
    if ((info.flags & kRtcpNack) && !info.nackList.empty()) {
      Trace::Add(kTraceStateInfo, kTraceRtpRtcp, id_,
                 "SIG [RTCP] Incoming NACK length:%d",
                 static_cast<int>(info.nackList.size()));
      module_->OnReceivedNACK(static_cast<uint16_t>(info.nackList.size()),
                              info.nackList.data());
    }
  }
  // Held while the observers run, so RegisterIncomingRTCPCallback on another thread waits until
  // they have returned and the old ones are no longer in use.
  CriticalSectionScoped lock(critsectFeedbacks_.get());
  if (cbRtcpIntraFrameObserver_ != nullptr) {
    // A PLI and a FIR in one compound make a single request.
    if (info.flags & (kRtcpPli | kRtcpFir)) {
      Trace::Add(kTraceStateInfo, kTraceRtpRtcp, id_,
                 (info.flags & kRtcpPli)
                     ? "SIG [RTCP] Incoming PLI from SSRC:0x%x"
                     : "SIG [RTCP] Incoming FIR from SSRC:0x%x",
                 info.remoteSsrc);
      cbRtcpIntraFrameObserver_->OnReceivedIntraFrameRequest(info.remoteSsrc);
    }
    if (info.flags & kRtcpSli) {
      cbRtcpIntraFrameObserver_->OnReceivedSliceLossIndication(
          info.remoteSsrc, info.sliPictureId);
    }
    if (info.flags & kRtcpRpsi) {
      cbRtcpIntraFrameObserver_->OnReceivedReferencePictureSelection(
          info.remoteSsrc, info.rpsiPictureId);
    }
  }
  if (cbRtcpBandwidthObserver_ != nullptr) {
    if (info.flags & kRtcpRemb) {
      Trace::Add(kTraceStateInfo, kTraceRtpRtcp, id_,
                 "SIG [RTCP] Incoming REMB:%d",
                 info.receiverEstimatedMaxBitrate);
      cbRtcpBandwidthObserver_->OnReceivedBitrateEstimate(
          info.receiverEstimatedMaxBitrate);
    }
    // The flag for a report alone is not enough: it may have carried no block about our SSRC, and
    // the loss and time would then mean nothing.
    if ((info.flags & (kRtcpSr | kRtcpRr)) && info.reportBlock) {
      cbRtcpBandwidthObserver_->OnReceivedReportBlock(
          info.remoteSsrc, info.fractionLost, info.roundTripTime,
          info.lastReceivedExtendedHighSeqNum, clock_->NowMs());
    }
  }
  if (cbRtcpFeedback_ != nullptr) {
    if (info.flags & kRtcpSr) {
      cbRtcpFeedback_->OnSenderReportReceived(id_, info.remoteSsrc);
    } else {
      cbRtcpFeedback_->OnReceiverReportReceived(id_, info.remoteSsrc);
    }
    if (info.flags & kRtcpXrVoipMetric) {
      cbRtcpFeedback_->OnXrVoipMetricsReceived(id_, info.voipMetrics);
    }
    if (info.flags & kRtcpApp) {
      cbRtcpFeedback_->OnApplicationDataReceived(
          id_, info.applicationSubType, info.applicationName,
          static_cast<uint16_t>(info.applicationData.size()),
          info.applicationData.data());
    }
  }
}

// With a null set it just counts the stored requests, expired ones included; otherwise it copies
// up to |size| live ones and removes those it finds expired. Both start from accNumCandidates. -1
// when no sender is known.
int32_t RTCPReceiver::TMMBRReceived(uint32_t size, uint32_t accNumCandidates,
                                    TmmbrSet* candidateSet) {
  CriticalSectionScoped lock(critsectRtcpReceiver_.get());
  if (receivedInfo_.empty()) return -1;
  uint32_t num = accNumCandidates;
  if (candidateSet == nullptr) {
    for (const auto& [ssrc, r] : receivedInfo_) num += r.tmmbrSet.lengthOfSet();
    return static_cast<int32_t>(num);
  }
  const uint32_t now = clock_->NowMs();
  for (auto& [ssrc, r] : receivedInfo_) {
    // i moves on at the end of the body alone, because after a removal the next entry has to be
    // looked at under the same index. The entry and its arrival time go together to keep the
    // indexes in step.
    for (uint32_t i = 0; i < r.tmmbrSet.lengthOfSet() && num < size;) {
      if (now - r.tmmbrArrivalTimes[i] > kTmmbrTimeoutMs) {
        r.tmmbrSet.RemoveEntry(i);
        r.tmmbrArrivalTimes.erase(r.tmmbrArrivalTimes.begin() + i);
        continue;
      }
      candidateSet->SetEntry(num++, r.tmmbrSet.Tmmbr(i), r.tmmbrSet.PacketOH(i),
                             r.tmmbrSet.Ssrc(i));
      ++i;
    }
  }
  return static_cast<int32_t>(num);
}

// Recomputes the bitrate limits from the requests in two passes, the first for the size of the
// candidate set and the second to fill it. The lock is free in between, so the second pass is
// bounded by the size found in the first.
int32_t RTCPReceiver::UpdateTMMBR() {
  const int32_t size = TMMBRReceived(0, 0, nullptr);
  TmmbrSet* candidates =
      VerifyAndAllocateCandidateSet(size > 0 ? static_cast<uint32_t>(size) : 0);
  if (size > 0) TMMBRReceived(static_cast<uint32_t>(size), 0, candidates);
  TmmbrSet* bounding = nullptr;
  const int32_t numBounding = FindTMMBRBoundingSet(bounding);
  if (numBounding == -1) {
    Trace::Add(kTraceWarning, kTraceRtpRtcp, id_,
               "Failed to find TMMBR bounding set.");
    return -1;
  }
  // Null tells the module that no limit is left to announce.
  if (module_ != nullptr)
    module_->SetTMMBN(numBounding > 0 ? bounding : nullptr);
  uint32_t minKbit = 0;
  if (numBounding > 0 && CalcMinBitRate(&minKbit)) {
    CriticalSectionScoped lock(critsectFeedbacks_.get());
    if (cbRtcpBandwidthObserver_ != nullptr) {
      // The sets are in kbit/s while the observer takes bit/s: 500 becomes 500000.
      cbRtcpBandwidthObserver_->OnReceivedBitrateEstimate(minKbit * 1000);
      Trace::Add(kTraceStream, kTraceRtpRtcp, id_, "Set TMMBR request:%d kbps",
                 minKbit);
    }
  }
  return 0;
}

// True when requests were dropped, so that the caller knows the limits have to be worked out
// again. An entry goes in two steps: the timeout clears its requests and sets its time to 0, and a
// later run erases it if a BYE marked it.
bool RTCPReceiver::UpdateRTCPReceiveInformationTimers() {
  CriticalSectionScoped lock(critsectRtcpReceiver_.get());
  bool updateBoundingSet = false;
  const uint32_t now = clock_->NowMs();
  for (auto it = receivedInfo_.begin(); it != receivedInfo_.end();) {
    ReceiveInfo& r = it->second;
    if (r.lastTimeReceived != 0) {
      if (now - r.lastTimeReceived > kTmmbrTimeoutMs) {
        r.tmmbrSet.VerifyAndAllocateSet(0);
        r.tmmbrArrivalTimes.clear();
        r.lastTimeReceived = 0;
        updateBoundingSet = true;
      }
      // A timed-out sender without a BYE keeps its entry, and so stays known when its TMMBR comes
      // before its next report.
      ++it;
    } else if (r.readyForDelete) {
      it = receivedInfo_.erase(it);
    } else {
      ++it;
    }
  }
  return updateBoundingSet;
}

// Copies the limits the remote announced in its TMMBN and returns their number, also when no set
// is given; -1 when the remote has not been heard from. tmmbrOwner is set to true when our SSRC is
// among them and otherwise left alone, so the caller must start it as false.
int32_t RTCPReceiver::BoundingSet(bool& tmmbrOwner, TmmbrSet* boundingSetRec) {
  CriticalSectionScoped lock(critsectRtcpReceiver_.get());
  ReceiveInfo* r = GetReceiveInfo(remoteSsrc_);
  if (r == nullptr) return -1;
  const uint32_t n = r->tmmbnBoundingSet.lengthOfSet();
  if (n > 0 && boundingSetRec != nullptr) {
    // Asks for one place more than is filled here.
    boundingSetRec->VerifyAndAllocateSet(n + 1);
    for (uint32_t i = 0; i < n; ++i) {
      if (r->tmmbnBoundingSet.Ssrc(i) == ssrc_) tmmbrOwner = true;
      boundingSetRec->SetEntry(i, r->tmmbnBoundingSet.Tmmbr(i),
                               r->tmmbnBoundingSet.PacketOH(i),
                               r->tmmbnBoundingSet.Ssrc(i));
    }
  }
  return static_cast<int32_t>(n);
}

}  // namespace morva
