/*
 * Feeds hand-built RTCP compounds to an RTCPReceiver and checks what it stores, what it flags in
 * the packet info and which calls it makes on its module and observers. Time comes from a test
 * clock that moves only when a test moves it, so round trips, expiries and timeouts come out as
 * exact numbers. The fixture takes a packet down the full path, first IncomingRTCPPacket and then
 * TriggerCallbacksFromRTCPPacket with the same info. The stand-still tests use a helper without
 * observers that stops after parsing, and they also drive NoteProcessingRun, whose gaps decide
 * whether arrival times count.
 */
#include "morva/rtp_rtcp/rtcpreceiver.h"

#include <gtest/gtest.h>

#include <vector>

#include "morva/rtp_rtcp/rtptestclock.h"
#include "morva/rtp_rtcp/rtptestdump.h"
#include "morva/rtp_rtcp/rtputility.h"

namespace morva {
namespace {

// Packets naming another SSRC, such as 0x7777 or 0x9999, play the part of strangers the receiver
// must tell apart from these two.
constexpr uint32_t kOwnSsrc = 0x1111;
constexpr uint32_t kRemoteSsrc = 0x2222;

// Stands in for the owning module: it answers the receiver's question about when a sender report
// left, and records what the receiver hands back.
class FakeModule : public RtcpReceiverModule {
 public:
  uint32_t SendTimeOfSendReport(uint32_t lastSr) override {
    // A block with a last-SR field of 0 answers no sender report, so it gets no send time. Any
    // other value gets sendTimeMs, whichever report it names.
    return lastSr == 0 ? 0 : sendTimeMs;
  }
  void OnRequestSendReport() override { ++reportRequests; }
  void OnReceivedNACK(uint16_t count, const uint16_t* list) override {
    // Copied, so the test can compare the numbers after the packet info that held them is gone.
    nacks.assign(list, list + count);
  }
  void SetTMMBN(const TmmbrSet* set) override {
    // Each call replaces the previous set. A null set leaves the list empty, just as a set of
    // length 0 does, so a test can't tell the two apart.
    tmmbn.clear();
    if (set == nullptr) return;
    for (uint32_t i = 0; i < set->lengthOfSet(); ++i)
      tmmbn.push_back(set->Tmmbr(i));
  }
  uint32_t sendTimeMs = 0;
  int reportRequests = 0;
  std::vector<uint16_t> nacks;
  std::vector<uint32_t> tmmbn;
};

// One object takes the three callback roles. Counters add up over a test and the two vectors keep
// their history in order, while the single values hold only the latest call.
class Observers : public RtcpFeedback,
                  public RtcpIntraFrameObserver,
                  public RtcpBandwidthObserver {
 public:
  void OnApplicationDataReceived(int32_t, uint8_t, uint32_t name,
                                 uint16_t length, const uint8_t*) override {
    appName = name;
    appLength = length;
  }
  void OnXrVoipMetricsReceived(int32_t, const RtcpVoipMetrics& m) override {
    xrLoss = m.lossRate;
  }
  void OnRtcpPacketTimeout(int32_t) override { ++timeouts; }
  void OnSenderReportReceived(int32_t, uint32_t) override { ++srs; }
  void OnReceiverReportReceived(int32_t, uint32_t) override { ++rrs; }
  void OnReceivedIntraFrameRequest(uint32_t) override { ++intraRequests; }
  void OnReceivedSliceLossIndication(uint32_t, uint8_t id) override {
    sli = id;
  }
  void OnReceivedReferencePictureSelection(uint32_t, uint64_t id) override {
    rpsi = id;
  }
  void OnReceivedBitrateEstimate(uint32_t bitrate) override {
    estimates.push_back(bitrate);
  }
  void OnReceivedReportBlock(uint32_t, uint8_t, uint32_t rtt, uint32_t,
                             uint32_t) override {
    rtts.push_back(rtt);
  }
  uint32_t appName = 0;
  uint16_t appLength = 0;
  uint8_t xrLoss = 0;
  int timeouts = 0, srs = 0, rrs = 0, intraRequests = 0;
  uint8_t sli = 0;
  uint64_t rpsi = 0;
  std::vector<uint32_t> estimates;
  std::vector<uint32_t> rtts;
};

class RtcpReceiverTest : public ::testing::Test {
 protected:
  RtcpReceiverTest() {
    clock_.nowMs = 1000000;
    receiver_.SetSSRC(kOwnSsrc);
    receiver_.SetRemoteSSRC(kRemoteSsrc);
    receiver_.RegisterIncomingRTCPCallback(&obs_, &obs_, &obs_);
  }
  // Takes one compound through parsing and callbacks. A reader is used up by iterating, so the
  // dump of element kinds gets its own and the receiver starts from a fresh one over the same
  // bytes.
  RtcpPacketInfo Receive(const RtcpWriter& w) {
    std::string kinds;
    RtcpReader dumpReader(w.data(), w.length(), true);
    for (RtcpElementKind k = dumpReader.Begin(); k != RtcpElementKind::kNone;
         k = dumpReader.Iterate()) {
      kinds += std::to_string(static_cast<int>(k)) + " ";
    }
    DumpFedPacket("rtcp_fed", w.data(), w.length(), kinds);
    RtcpReader reader(w.data(), w.length(), true);
    RtcpPacketInfo info;
    EXPECT_EQ(0, receiver_.IncomingRTCPPacket(info, reader));
    // Observer calls come from this second step, so a test that looks at obs_ needs it after the
    // parse.
    receiver_.TriggerCallbacksFromRTCPPacket(info);
    return info;
  }
  // Makes a report block measure rttMs by moving our send time back instead of the clock. Asking
  // for 100 puts the send time 100 ms before now, and the block sets no delay of its own, so 100
  // remains.
  RtcpPacketInfo ReportWithRtt(uint32_t rttMs) {
    uint32_t seconds = 0, fraction = 0;
    clock_.CurrentNtp(seconds, fraction);
    module_.sendTimeMs = NtpToMs(seconds, fraction) - rttMs;
    RtcpReportBlock block;
    block.sourceSsrc = kOwnSsrc;
    // Must not be 0, or the fake module would report no send time and no round trip would come
    // out.
    block.lastSr = 0x1234;
    RtcpWriter w;
    w.ReceiverReport(kRemoteSsrc, {block});
    return Receive(w);
  }
  // The receiver gets the addresses of the clock and the module, so it is declared after them:
  // built last and destroyed first.
  RtpTestClock clock_;
  FakeModule module_;
  Observers obs_;
  RTCPReceiver receiver_{1, &clock_, &module_};
};

TEST_F(RtcpReceiverTest, SenderReportsFromTheRemoteOnly) {
  RtcpWriter w;
  w.SenderReport(0x9999, 100, 200, 300, 4, 5, {});
  RtcpPacketInfo info = Receive(w);
  // A sender report from an SSRC other than the remote one is flagged as a receiver report, and
  // its sender info is not stored.
  EXPECT_EQ(kRtcpRr, info.flags & (kRtcpSr | kRtcpRr));
  RTCPReceiver::SenderInfo sender;
  EXPECT_EQ(-1, receiver_.SenderInfoReceived(&sender));
  w.Reset();
  w.SenderReport(kRemoteSsrc, 100, 200, 300, 4, 5, {});
  w.Sdes(kRemoteSsrc, "far@end", {});
  info = Receive(w);
  EXPECT_TRUE(info.flags & kRtcpSr);
  ASSERT_EQ(0, receiver_.SenderInfoReceived(&sender));
  EXPECT_EQ(300u, sender.rtpTimestamp);
  EXPECT_EQ(5u, sender.octetCount);
  char cname[256];
  ASSERT_EQ(0, receiver_.CNAME(kRemoteSsrc, cname));
  EXPECT_STREQ("far@end", cname);
  // One call each: the stranger's report counted as a receiver report, the remote's as a sender
  // report.
  EXPECT_EQ(1, obs_.srs);
  EXPECT_EQ(1, obs_.rrs);
  // BYE forgets the CNAME.
  w.Reset();
  w.ReceiverReport(kRemoteSsrc, {});
  w.Bye(kRemoteSsrc, {});
  Receive(w);
  EXPECT_EQ(-1, receiver_.CNAME(kRemoteSsrc, cname));
}

TEST_F(RtcpReceiverTest, RoundTripTimes) {
  EXPECT_EQ(-1, receiver_.RTT(kRemoteSsrc, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(0, receiver_.RTT());
  for (uint32_t rtt : {100u, 200u, 300u}) ReportWithRtt(rtt);
  uint16_t last = 0, avg = 0, min = 0, max = 0;
  ASSERT_EQ(0, receiver_.RTT(kRemoteSsrc, &last, &avg, &min, &max));
  EXPECT_EQ(300, last);
  // (100 + 200 + 300) / 3 = 200.
  EXPECT_EQ(200, avg);
  EXPECT_EQ(100, min);
  EXPECT_EQ(300, max);
  EXPECT_EQ(std::vector<uint32_t>({100, 200, 300}), obs_.rtts);
  // No matching sender report: RTT 0, the kept values stay.
  module_.sendTimeMs = 0;
  // The helper sets the send time to the current time, so the measured difference is 0. It is kept
  // as 1, which lowers the minimum from 100 to 1.
  RtcpPacketInfo info = ReportWithRtt(0);
  (void)info;
  module_.sendTimeMs = 0;
  RtcpReportBlock block;
  block.sourceSsrc = kOwnSsrc;
  RtcpWriter w;
  // Now sendTimeMs is still 0 when the block is read, so there is nothing to measure from. Had
  // this 0 been kept as a time, the minimum of 1 below would not hold.
  w.ReceiverReport(kRemoteSsrc, {block});
  info = Receive(w);
  EXPECT_EQ(0, info.roundTripTime);
  ASSERT_EQ(0, receiver_.RTT(kRemoteSsrc, &last, &avg, &min, &max));
  EXPECT_EQ(1, min);  // the report that came out at 0 was stored as 1
  // A block about another stream is not ours.
  block.sourceSsrc = 0x7777;
  w.Reset();
  w.ReceiverReport(0x3333, {block});
  info = Receive(w);
  EXPECT_FALSE(info.reportBlock);
  EXPECT_EQ(0, receiver_.ResetRTT(kRemoteSsrc));
  // The block from 0x3333 was about another stream and left no entry, so there is nothing to
  // reset.
  EXPECT_EQ(-1, receiver_.ResetRTT(0x3333));
}

// One side's RTCP receiver whose module processing runs every 5 ms, or
// stands still (the process stopped) while the far end's packets wait.
struct StallingSide {
  StallingSide() {
    receiver.SetSSRC(kOwnSsrc);
    receiver.SetRemoteSSRC(kRemoteSsrc);
  }
  // The clock moves before each noted run, so after a whole multiple of 5 ms the last run is at
  // the current time.
  void Run(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 5) {
      clock.nowMs += 5;
      receiver.NoteProcessingRun();
    }
  }
  // Moves time without noting a run. The gap is open until the next Run, whose first step closes
  // it and adds its own 5 ms.
  void StandStill(uint32_t ms) { clock.nowMs += ms; }
  uint32_t NowNtpMs() const {
    uint32_t seconds = 0, fraction = 0;
    clock.CurrentNtp(seconds, fraction);
    return NtpToMs(seconds, fraction);
  }
  // Parses only and triggers no callbacks, since this helper registers no observers.
  RtcpPacketInfo Read(const RtcpWriter& w) {
    RtcpReader reader(w.data(), w.length(), true);
    RtcpPacketInfo info;
    EXPECT_EQ(0, receiver.IncomingRTCPPacket(info, reader));
    return info;
  }
  RtpTestClock clock;
  FakeModule module;
  RTCPReceiver receiver{1, &clock, &module};
};

TEST(RtcpReceiverStandStillTest, NoRoundTripFromAReplyThatWaitedOutAStop) {
  // Our sender report goes out at kSr; the far end's reply leaves 500 ms
  // later (its delay since our report) and is read at the end. A stop of
  // this side after the reply left kept it unread: its time tells the stop,
  // not the path (a 1.5 s round trip on a link of 1 ms raised the video
  // delay that lip sync then held the voice to).
  enum Step { kRun, kStill, kSr };
  // Steps are played in order. kSr only marks the current time as our send time, so its number is
  // not used.
  struct Case {
    const char* what;
    std::vector<std::pair<Step, uint32_t>> steps;
    uint16_t rtt;  // 0: none
  };
  // With the send time at T, the reply leaves at T + 500. First case: it is read at T + 2005,
  // which would give 1505, but the gap ended after it left. Second: read at T + 2000 with the last
  // run 1500 ms back, so the gap is still open. Third: the gap closes 5 ms before T, so 520 - 500
  // = 20 counts. Fourth: 565 - 500 = 65 counts, because a gap of 65 ms is not taken as a stop.
  const Case cases[] = {
      {"the reply waited out the stop, processing ran first",
       {{kSr, 0}, {kRun, 500}, {kStill, 1500}, {kRun, 5}}, 0},
      {"the reply waited out the stop, read before processing ran again",
       {{kSr, 0}, {kRun, 500}, {kStill, 1500}}, 0},
      {"the stop ended before the reply left",
       {{kStill, 1500}, {kRun, 10}, {kSr, 0}, {kRun, 520}}, 20},
      {"a gap of 65 ms between runs is scheduling, not a stop",
       {{kSr, 0}, {kRun, 500}, {kStill, 60}, {kRun, 5}}, 65},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StallingSide side;
    // A gap is measured from an earlier run, so there has to be one before a case can begin with a
    // stop.
    side.Run(200);
    uint32_t srNtpMs = 0;
    for (const auto& [step, ms] : c.steps) {
      if (step == kRun) side.Run(ms);
      if (step == kStill) side.StandStill(ms);
      if (step == kSr) srNtpMs = side.NowNtpMs();
    }
    // Send times are in NTP milliseconds, the scale on which the receiver measures, and not the
    // clock's plain nowMs.
    side.module.sendTimeMs = srNtpMs;
    RtcpReportBlock block;
    block.sourceSsrc = kOwnSsrc;
    block.lastSr = 0x1234;
    // The field counts 1/65536 s: 0x8000 is 32768, half a second.
    block.delaySinceLastSr = 0x8000;  // 500 ms
    RtcpWriter w;
    w.ReceiverReport(kRemoteSsrc, {block});
    EXPECT_EQ(c.rtt, side.Read(w).roundTripTime);
    uint16_t last = 0, avg = 0, min = 0, max = 0;
    // The block is stored even when it gives no time, so the lookup succeeds and the maximum stays
    // at 0.
    ASSERT_EQ(0, side.receiver.RTT(kRemoteSsrc, &last, &avg, &min, &max));
    EXPECT_EQ(c.rtt, max);
  }
}

TEST(RtcpReceiverStandStillTest, ASenderReportReadAfterAStopKeepsThePrevious) {
  // The next report block answers the last sender report with the delay
  // since its arrival; one that waited out our stop would give the far end
  // our stop as its round trip, so the previous one (arrival known) stays.
  StallingSide side;
  side.Run(200);
  // Reads one sender report and returns the RTP timestamp and arrival time the receiver now holds.
  // Each call passes a different timestamp, so the result shows which report was kept.
  auto sr = [&](uint32_t ntpSeconds, uint32_t rtpTimestamp) {
    RtcpWriter w;
    w.SenderReport(kRemoteSsrc, ntpSeconds, 0, rtpTimestamp, 4, 5, {});
    // The flag is set even for a report that is not kept, so it does not tell whether the stored
    // sender info changed.
    EXPECT_TRUE(side.Read(w).flags & kRtcpSr);
    RTCPReceiver::SenderInfo info;
    EXPECT_EQ(0, side.receiver.SenderInfoReceived(&info));
    uint32_t remote = 0, arrivalSeconds = 0, arrivalFraction = 0;
    side.receiver.NTP(&remote, nullptr, &arrivalSeconds, &arrivalFraction);
    // Both getters must describe the same report, or a delay would be computed against the wrong
    // one.
    EXPECT_EQ(remote, info.ntpSeconds);
    return std::pair(info.rtpTimestamp, NtpToMs(arrivalSeconds, arrivalFraction));
  };
  const uint32_t firstArrival = side.NowNtpMs();
  EXPECT_EQ(std::pair(300u, firstArrival), sr(100, 300));
  side.Run(300);
  side.StandStill(1500);
  // No run has been noted for 1500 ms, so the open gap alone is enough to hold the report back.
  EXPECT_EQ(std::pair(300u, firstArrival), sr(101, 900));  // before a run
  side.Run(5);
  EXPECT_EQ(std::pair(300u, firstArrival), sr(102, 1500));  // just after
  side.Run(200);
  // Regular runs for 200 ms have put the stop far enough behind, and the new report replaces the
  // first with its own arrival time.
  EXPECT_EQ(std::pair(2100u, side.NowNtpMs()), sr(103, 2100));
}

TEST_F(RtcpReceiverTest, FeedbackMessages) {
  RtcpWriter w;
  w.ReceiverReport(kRemoteSsrc, {});
  // 65535 and 0 are neighbours across the 16-bit wrap; the list must keep them in this order.
  w.Nack(kRemoteSsrc, kOwnSsrc, {65535, 0});
  w.Pli(kRemoteSsrc, kOwnSsrc);
  w.Sli(kRemoteSsrc, kOwnSsrc, 21);
  w.Rpsi(kRemoteSsrc, kOwnSsrc, 100, 300);
  w.Remb(kRemoteSsrc, 640000, {kOwnSsrc});
  RtcpVoipMetrics m;
  m.lossRate = 9;
  w.XrVoipMetrics(kRemoteSsrc, kOwnSsrc, m);
  const uint8_t data[8] = {};
  w.App(kRemoteSsrc, 1, 0x41424344, data, 8);
  RtcpPacketInfo info = Receive(w);
  EXPECT_EQ(std::vector<uint16_t>({65535, 0}), info.nackList);
  EXPECT_EQ(std::vector<uint16_t>({65535, 0}), module_.nacks);
  // The PLI alone accounts for this; the slice loss and the reference picture selection have
  // callbacks of their own.
  EXPECT_EQ(1, obs_.intraRequests);
  EXPECT_EQ(21, obs_.sli);
  EXPECT_EQ(300u, obs_.rpsi);
  EXPECT_EQ(std::vector<uint32_t>({640000}), obs_.estimates);
  EXPECT_EQ(9, obs_.xrLoss);
  EXPECT_EQ(0x41424344u, obs_.appName);
  EXPECT_EQ(8, obs_.appLength);
  // A NACK about another stream is passed over.
  w.Reset();
  w.ReceiverReport(kRemoteSsrc, {});
  w.Nack(kRemoteSsrc, 0x5555, {7});
  info = Receive(w);
  EXPECT_FALSE(info.flags & kRtcpNack);
}

TEST_F(RtcpReceiverTest, FirIsDeduplicated) {
  RtcpWriter w;
  w.ReceiverReport(kRemoteSsrc, {});
  w.Fir(kRemoteSsrc, kOwnSsrc, 1);
  EXPECT_TRUE(Receive(w).flags & kRtcpFir);
  clock_.nowMs += 100;
  // 100 ms is well past the 17 ms limit, so the repeated sequence number is what rejects it.
  EXPECT_FALSE(Receive(w).flags & kRtcpFir);  // same number
  w.Reset();
  w.ReceiverReport(kRemoteSsrc, {});
  w.Fir(kRemoteSsrc, kOwnSsrc, 2);
  clock_.nowMs += 10;
  RtcpWriter w3;
  w3.ReceiverReport(kRemoteSsrc, {});
  w3.Fir(kRemoteSsrc, kOwnSsrc, 3);
  // 110 ms after the accepted request but only 10 ms after the repeat: a rejected repeat does not
  // restart the 17 ms limit.
  EXPECT_TRUE(Receive(w).flags & kRtcpFir);
  clock_.nowMs += 10;
  EXPECT_FALSE(Receive(w3).flags & kRtcpFir);  // under 17 ms
  EXPECT_EQ(2, obs_.intraRequests);
}

TEST_F(RtcpReceiverTest, TmmbrRequestsAndExpiry) {
  RtcpWriter w;
  w.ReceiverReport(kRemoteSsrc, {});
  w.Tmmbr(kRemoteSsrc, {0x7777, 500, 40});  // for another SSRC
  EXPECT_FALSE(Receive(w).flags & kRtcpTmmbr);
  w.Reset();
  w.ReceiverReport(kRemoteSsrc, {});
  w.Tmmbr(kRemoteSsrc, {kOwnSsrc, 0, 40});  // rate 0
  EXPECT_FALSE(Receive(w).flags & kRtcpTmmbr);
  w.Reset();
  w.ReceiverReport(kRemoteSsrc, {});
  w.Tmmbr(kRemoteSsrc, {kOwnSsrc, 500, 40});
  EXPECT_TRUE(Receive(w).flags & kRtcpTmmbr);
  EXPECT_EQ(std::vector<uint32_t>({500}), module_.tmmbn);
  // The request is in kbit/s and the estimate in bit/s: 500 * 1000. A single entry also shows that
  // the two rejected requests gave no estimate.
  EXPECT_EQ(std::vector<uint32_t>({500000}), obs_.estimates);
  // Without a candidate set to fill, the call returns the number of requests held.
  EXPECT_EQ(1, receiver_.TMMBRReceived(0, 0, nullptr));
  // Renewed by the same requester, not added.
  w.Reset();
  w.ReceiverReport(kRemoteSsrc, {});
  w.Tmmbr(kRemoteSsrc, {kOwnSsrc, 400, 40});
  Receive(w);
  EXPECT_EQ(1, receiver_.TMMBRReceived(0, 0, nullptr));
  EXPECT_EQ(std::vector<uint32_t>({400}), module_.tmmbn);
  // 25001 ms later the request is gone.
  clock_.nowMs += 25001;
  EXPECT_EQ(0, receiver_.UpdateTMMBR());
  EXPECT_TRUE(module_.tmmbn.empty());
  EXPECT_TRUE(receiver_.UpdateRTCPReceiveInformationTimers());
  // A TMMBN from the remote: the bounding set we are in.
  w.Reset();
  w.ReceiverReport(kRemoteSsrc, {});
  w.Tmmbn(kRemoteSsrc, {{kOwnSsrc, 300, 40}});
  Receive(w);
  bool owner = false;
  TmmbrSet set;
  EXPECT_EQ(1, receiver_.BoundingSet(owner, &set));
  // Owner is true because the set the remote announced has an item with our own SSRC.
  EXPECT_TRUE(owner);
  EXPECT_EQ(300u, set.Tmmbr(0));
}

// A TMMBN of more than 200 items from a known sender is noted but its items
// are passed over: the bounding set stays as it was.
TEST_F(RtcpReceiverTest, OversizedTmmbnIsNotedAndPassedOver) {
  RtcpWriter w;
  w.ReceiverReport(kRemoteSsrc, {});
  // Puts a set of one item at 300 in place, so that a change by the big packet would show.
  w.Tmmbn(kRemoteSsrc, {{kOwnSsrc, 300, 40}});
  Receive(w);
  // The packet is put together word by word, most significant byte first as RTCP has it on the
  // wire.
  std::vector<uint8_t> bytes;
  auto put32 = [&bytes](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
      bytes.push_back(static_cast<uint8_t>(v >> shift));
  };
  put32(0x80c90001);  // RR without blocks
  put32(kRemoteSsrc);
  const uint32_t items = 201;
  // RTCP lengths are in 32-bit words less one. Header, two SSRC words and 201 items of two words
  // make 405, so the field is 2 + 402 = 404.
  put32(0x84cd0000 | (2 + 2 * items));  // TMMBN
  put32(kRemoteSsrc);
  put32(0);
  for (uint32_t i = 0; i < items; ++i) {
    put32(kOwnSsrc);
    put32((1000u << 9) | 40u);  // 1000 bit/s, 40 bytes of overhead
  }
  RtcpReader reader(bytes.data(), bytes.size(), true);
  RtcpPacketInfo info;
  ASSERT_EQ(0, receiver_.IncomingRTCPPacket(info, reader));
  EXPECT_TRUE(info.flags & kRtcpTmmbn);
  bool owner = false;
  TmmbrSet set;
  // Had the items been taken, the count or the rate would differ, since each of them asks for 1000
  // bit/s and not 300 kbit/s.
  ASSERT_EQ(1, receiver_.BoundingSet(owner, &set));
  EXPECT_EQ(300u, set.Tmmbr(0));
}

TEST_F(RtcpReceiverTest, TimeoutOncePerSilence) {
  receiver_.SetPacketTimeout(1000);
  RtcpWriter w;
  w.ReceiverReport(kRemoteSsrc, {});
  w.Pli(kRemoteSsrc, 0x9999);  // not for us: no intra request
  Receive(w);
  EXPECT_EQ(0, obs_.intraRequests);
  clock_.nowMs += 1001;
  receiver_.PacketTimeout();
  // The second call in the same silence stays quiet. Only another packet arms the timeout again,
  // which the next Receive does.
  receiver_.PacketTimeout();
  EXPECT_EQ(1, obs_.timeouts);
  Receive(w);
  clock_.nowMs += 1001;
  receiver_.PacketTimeout();
  EXPECT_EQ(2, obs_.timeouts);
}

}  // namespace
}  // namespace morva
