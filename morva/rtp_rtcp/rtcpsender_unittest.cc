/*
 * Drives an RTCPSender through a settable clock, a scripted module and a transport that stores
 * what is sent, then parses the stored packets to check their content. Each test switches RTCP on
 * through SetRTCPStatus before it expects a packet, and then calls SendRTCP or a setter that sends
 * by itself. The tests cover report timing, message order, NACK packing, the limits on arguments
 * and packet size, the sender report history and the choice to send TMMBR. Where the parser hides
 * the wire form, the bytes are read directly.
 */
#include "morva/rtp_rtcp/rtcpsender.h"

#include <gtest/gtest.h>

#include <vector>

#include "morva/rtp_rtcp/rtptestclock.h"
#include "morva/rtp_rtcp/rtptesttransport.h"
#include "morva/rtp_rtcp/rtputility.h"
#include "morva/rtp_rtcp/tmmbrset.h"

namespace morva {
namespace {

constexpr uint32_t kSenderSsrc = 0x1111;
constexpr uint32_t kSenderRemoteSsrc = 0x2222;

// Answers the sender's questions from public fields, which a test sets before it sends. The
// defaults stand for a module without statistics, a received report, a send rate or a remote
// bounding set.
class FakeSenderModule : public RtcpSenderModule {
 public:
  bool RtcpReportStatistics(ReportStatistics* out) override {
    // Leaves |out| untouched on false, so the sender must not read it then.
    if (!haveStats) return false;
    *out = stats;
    return true;
  }
  bool LastReceivedSenderReport(uint32_t* compact, uint32_t* sec,
                                uint32_t* frac) override {
    *compact = lastSr;
    *sec = arrivalSec;
    *frac = arrivalFrac;
    // A compact NTP of 0 doubles as "no report arrived", although the outputs are written in both
    // cases.
    return lastSr != 0;
  }
  uint32_t TotalSendBitrateKbit() override { return sendKbit; }
  uint32_t RtpPacketsSent() override { return 7; }
  uint32_t RtpOctetsSent() override { return 700; }
  int8_t RtcpSendPayloadType() override { return payloadType; }
  uint32_t RtcpSendFrequencyHz() override { return 8000; }
  int32_t ReceivedBoundingSet(bool& owner, TmmbrSet* set) override {
    owner = false;
    // The set is prepared anew before the entries go in, so nothing from an earlier call remains.
    // With no entries the result is 0, an empty set, and not the -1 that means there is no set.
    set->VerifyAndAllocateSet(0);
    for (const TmmbrSet::Entry& e : received)
      set->AddEntry(e.bitrateKbit, e.packetOverhead, e.ssrc);
    return static_cast<int32_t>(received.size());
  }
  bool haveStats = false;
  ReportStatistics stats;
  uint32_t lastSr = 0, arrivalSec = 0, arrivalFrac = 0;
  uint32_t sendKbit = 0;
  int8_t payloadType = 100;
  std::vector<TmmbrSet::Entry> received;
};

// The kinds of the top-level packets and their elements, in order.
std::vector<RtcpElementKind> SentKinds(const std::vector<uint8_t>& packet,
                                   std::vector<RtcpElement>* elements =
                                       nullptr) {
  std::vector<RtcpElementKind> kinds;
  // The reader works on the packet's own bytes, so the packet has to outlive the loop.
  RtcpReader reader(packet.data(), packet.size(), true);
  EXPECT_TRUE(reader.IsValid());
  for (RtcpElementKind k = reader.Begin(); k != RtcpElementKind::kNone;
       k = reader.Iterate()) {
    kinds.push_back(k);
    // Elements are appended and not replaced: a caller that reuses its vector for a second packet
    // has to clear it first, or its indexes point into the old packet.
    if (elements != nullptr) elements->push_back(reader.Element());
  }
  return kinds;
}

class RtcpSenderTest : public ::testing::Test {
 protected:
  explicit RtcpSenderTest(bool audio = false)
      : sender_(1, audio, &clock_, &module_) {
    sender_.RegisterSendTransport(&transport_);
    sender_.SetSSRC(kSenderSsrc);
    sender_.SetRemoteSSRC(kSenderRemoteSsrc);
  }
  // Needs at least one packet sent, since back() on an empty container is undefined. The reference
  // may also go stale with the next send.
  const std::vector<uint8_t>& Last() const { return transport_.rtcp.back(); }
  // The clock, module and transport are declared ahead of sender_, so they exist before the sender
  // receives their addresses and are destroyed after it.
  RtpTestClock clock_;
  FakeSenderModule module_;
  RtpTestTransport transport_;
  RTCPSender sender_;
};

class RtcpSenderAudioTest : public RtcpSenderTest {
 protected:
  RtcpSenderAudioTest() : RtcpSenderTest(true) {}
};

using K = RtcpElementKind;

// The first wait after switching on is the fixed lower half of the 5000 ms audio base. Later waits
// are drawn at random from 2500 to 7495 ms.
TEST_F(RtcpSenderAudioTest, ReportIntervalSpansTwoAndAHalfToSevenAndAHalfSeconds) {
  EXPECT_FALSE(sender_.TimeToSendRTCPReport());
  ASSERT_EQ(0, sender_.SetRTCPStatus(kRtcpCompound));
  EXPECT_EQ(clock_.nowMs + 2500, sender_.NextReportTimeForTest());
  uint32_t lo = 0xFFFFFFFF, hi = 0;
  // The clock stands still here, so each difference is exactly one drawn interval. With an even
  // spread in 5 ms steps, one draw in fifty falls below 2600, so 400 draws almost surely come near
  // both ends.
  for (int i = 0; i < 400; ++i) {
    ASSERT_EQ(0, sender_.SendRTCP(kRtcpReport));
    const uint32_t interval = sender_.NextReportTimeForTest() - clock_.nowMs;
    lo = std::min(lo, interval);
    hi = std::max(hi, interval);
  }
  EXPECT_GE(lo, 2500u);
  EXPECT_LE(hi, 7495u);
  EXPECT_LT(lo, 2600u);
  EXPECT_GT(hi, 7400u);
  // At exactly the planned time the report is not due yet; the comparison is strict and turns true
  // one millisecond later.
  clock_.nowMs = sender_.NextReportTimeForTest();
  EXPECT_FALSE(sender_.TimeToSendRTCPReport());
  clock_.nowMs += 1;
  EXPECT_TRUE(sender_.TimeToSendRTCPReport());
}

TEST_F(RtcpSenderTest, VideoIntervalFollowsTheSendRate) {
  // The third case has a high rate but is not sending, so it keeps the long interval. The fourth
  // has rate 0, which must fall back to the long interval and not serve as a divisor.
  struct Case {
    bool sending;
    uint32_t kbit;
    uint32_t lo, hi;
  } cases[] = {{true, 720, 250, 749}, {true, 200, 500, 1499},
               {false, 720, 500, 1499}, {true, 0, 500, 1499}};
  ASSERT_EQ(0, sender_.SetRTCPStatus(kRtcpCompound));
  EXPECT_EQ(clock_.nowMs + 500, sender_.NextReportTimeForTest());
  for (const Case& c : cases) {
    // Going from the second case to the third stops sending, which emits a BYE of its own. That
    // does not disturb the check, because the interval is read after each SendRTCP in the loop.
    sender_.SetSendingStatus(c.sending);
    module_.sendKbit = c.kbit;
    uint32_t lo = 0xFFFFFFFF, hi = 0;
    for (int i = 0; i < 300; ++i) {
      ASSERT_EQ(0, sender_.SendRTCP(kRtcpReport));
      const uint32_t interval = sender_.NextReportTimeForTest() - clock_.nowMs;
      lo = std::min(lo, interval);
      hi = std::max(hi, interval);
    }
    EXPECT_GE(lo, c.lo) << c.kbit;
    EXPECT_LE(hi, c.hi) << c.kbit;
    // The extremes have to fall in the outer tenths of the range: for 250 to 749 that means a
    // minimum below 299 and a maximum above 700.
    EXPECT_LT(lo, c.lo + (c.hi - c.lo) / 10) << c.kbit;
    EXPECT_GT(hi, c.hi - (c.hi - c.lo) / 10) << c.kbit;
  }
  // A key frame about to go out brings the report 100 ms forward, and a
  // tick counter that wrapped makes it due.
  clock_.nowMs = sender_.NextReportTimeForTest() - 50;
  // The report is 50 ms away: too early without a key frame, but inside the 100 ms lead that a key
  // frame gives.
  EXPECT_FALSE(sender_.TimeToSendRTCPReport(false));
  EXPECT_TRUE(sender_.TimeToSendRTCPReport(true));
  // This is 4096 ms before the tick wraps. With the 500 ms wait checked above, the deadline is
  // 0xFFFFF1F4. At tick 10 the clock is numerically far below it, yet the report has to count as
  // due.
  clock_.nowMs = 0xFFFFF000u;
  sender_.SetRTCPStatus(kRtcpCompound);
  clock_.nowMs = 10;
  EXPECT_TRUE(sender_.TimeToSendRTCPReport());
}

TEST_F(RtcpSenderTest, CompoundAndNonCompoundContents) {
  EXPECT_EQ(-1, sender_.SendRTCP(kRtcpReport));  // off
  EXPECT_TRUE(transport_.rtcp.empty());
  sender_.SetRTCPStatus(kRtcpCompound);
  ASSERT_EQ(0, sender_.SendRTCP(kRtcpReport));
  // Without statistics or added blocks the receiver report is empty but still sent, and without a
  // CNAME there is no SDES behind it.
  EXPECT_EQ(std::vector<K>{K::kReceiverReport}, SentKinds(Last()));
  sender_.SetCNAME("me@host");
  ASSERT_EQ(0, sender_.SendRTCP(kRtcpReport));
  EXPECT_EQ((std::vector<K>{K::kReceiverReport, K::kSdesChunk}), SentKinds(Last()));

  sender_.SetRTCPStatus(kRtcpNonCompound);
  ASSERT_EQ(0, sender_.SendRTCP(kRtcpPli));
  EXPECT_EQ(std::vector<K>{K::kPli}, SentKinds(Last()));
  // Ten seconds exceed the longest video interval of 1499 ms, so the report is overdue. Sending it
  // has to move the next time beyond the present.
  clock_.nowMs += 10000;
  ASSERT_EQ(0, sender_.SendRTCP(kRtcpReport));
  EXPECT_EQ((std::vector<K>{K::kReceiverReport, K::kSdesChunk}), SentKinds(Last()));
  EXPECT_GT(sender_.NextReportTimeForTest(), clock_.nowMs);
}

// Every optional part is switched on at once, because the builders run in a fixed order and the
// element indexes used below depend on it.
TEST_F(RtcpSenderTest, FullCompoundInBuilderOrder) {
  sender_.SetRTCPStatus(kRtcpCompound);
  sender_.SetSendingStatus(true);
  sender_.SetCNAME("me");
  sender_.AddMixedCNAME(0x33, "mixed");
  sender_.SetIJStatus(true);
  module_.haveStats = true;
  module_.stats.extendedJitter = 77;
  sender_.SetREMBStatus(true);
  const uint32_t rembSsrc = kSenderRemoteSsrc;
  sender_.SetREMBData(1000000, 1, &rembSsrc);
  const uint8_t app[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(0, sender_.SetApplicationSpecificData(3, 0x41424344, app, 8));
  RtcpVoipMetrics metrics;
  metrics.lossRate = 9;
  sender_.SetRTCPVoIPMetrics(&metrics);
  TmmbrSet bounding;
  // The entry of 300 kbit/s lies above the maximum of 200 passed to SetTMMBN, which makes the
  // capping visible in the packet.
  bounding.AddEntry(300, 40, kSenderRemoteSsrc);
  sender_.SetTMMBN(&bounding, 200);
  // 101 and 105 are 1 and 5 above 100 and set bits 0 and 4, giving 0x0011. 116 is 16 above and
  // opens a second item, where 117 sets bit 0.
  const uint16_t nack[] = {100, 101, 105, 116, 117};
  ASSERT_EQ(0, sender_.SendRTCP(kRtcpPli | kRtcpFir | kRtcpSli | kRtcpRpsi |
                                    kRtcpBye | kRtcpNack,
                                5, nack, false, 5));
  std::vector<RtcpElement> e;
  // Containers and their items count separately, so the index of an item is that of its container
  // plus one or more: kTmmbn is 18 and its item 19.
  const std::vector<K> expected = {
      K::kSenderReport, K::kReportBlock, K::kSdesChunk, K::kSdesChunk,
      K::kExtendedJitterReport, K::kExtendedJitterItem, K::kPli, K::kFir,
      K::kFirItem, K::kSli, K::kSliItem, K::kRpsi, K::kApplicationFeedback, K::kRemb,
      K::kRembItem,
      K::kBye, K::kApp, K::kAppItem, K::kTmmbn, K::kTmmbnItem,
      K::kGenericNack, K::kNackItem, K::kNackItem, K::kXrVoipMetrics};
  ASSERT_EQ(expected, SentKinds(Last(), &e));
  EXPECT_EQ(77u, e[5].jitter);
  EXPECT_EQ(1u, e[8].commandSequenceNumber);
  EXPECT_EQ(1000000u, e[14].bitrate);
  EXPECT_EQ(200u, e[19].bitrate);  // capped at the maximum
  EXPECT_EQ(100u, e[21].packetId);
  EXPECT_EQ(0x0011u, e[21].bitmask);  // 101 and 105
  EXPECT_EQ(116u, e[22].packetId);
  EXPECT_EQ(0x0001u, e[22].bitmask);
  EXPECT_EQ(9u, e[23].metrics.lossRate);
  // REMB of 1 Mbit/s travels as mantissa 250000, exponent 2.
  const std::vector<uint8_t>& p = Last();
  // Steps from packet to packet by the length field, which holds the size in words minus one,
  // until payload-specific feedback with format 15 is found.
  size_t pos = 0;
  while (pos < p.size() && !(p[pos + 1] == 206 && (p[pos] & 0x1F) == 15))
    pos += 4 * (size_t{ReadBigEndian16(&p[pos + 2])} + 1);
  ASSERT_LT(pos, p.size());
  // Two halvings are needed: 500000 does not fit the 18-bit mantissa, whose largest value is
  // 262143, but 250000 does. The exponent sits in the upper six bits of this byte and the
  // mantissa's top two bits below it.
  EXPECT_EQ(2, p[pos + 17] >> 2);
  EXPECT_EQ(250000u, ((p[pos + 17] & 3u) << 16) | ReadBigEndian16(&p[pos + 18]));

  // One-shot messages are gone from the next compound, REMB stays; a FIR
  // that repeats keeps its sequence number.
  e.clear();
  // The last argument marks the FIR as a repeat, so the expected number is still 1 and not 2.
  ASSERT_EQ(0, sender_.SendRTCP(kRtcpFir, 0, nullptr, true));
  EXPECT_EQ((std::vector<K>{K::kSenderReport, K::kReportBlock, K::kSdesChunk,
                            K::kSdesChunk, K::kExtendedJitterReport,
                            K::kExtendedJitterItem, K::kFir, K::kFirItem,
                            K::kApplicationFeedback, K::kRemb, K::kRembItem}),
            SentKinds(Last(), &e));
  EXPECT_EQ(1u, e[7].commandSequenceNumber);
}

TEST_F(RtcpSenderTest, NackPacking) {
  // The sender joins numbers up to 15 above the PID, so 115 sets bit 14 while 116 opens a new
  // item. Distances are taken modulo 65536: from 65530 to 3 is 9, hence bit 8, and from 65270 to 2
  // is 268, too far to join.
  struct Case {
    std::vector<uint16_t> list;
    std::vector<std::pair<uint16_t, uint16_t>> items;
  } cases[] = {
      {{100, 101, 105, 116, 117}, {{100, 0x0011}, {116, 0x0001}}},
      {{100, 116}, {{100, 0}, {116, 0}}},
      {{100, 115}, {{100, 0x4000}}},
      {{65530, 3}, {{65530, 0x0100}}},
      {{65270, 2}, {{65270, 0}, {2, 0}}},
  };
  sender_.SetRTCPStatus(kRtcpNonCompound);
  for (const Case& c : cases) {
    ASSERT_EQ(0, sender_.SendRTCP(kRtcpNack, static_cast<int32_t>(c.list.size()),
                                  c.list.data()));
    std::vector<RtcpElement> e;
    SentKinds(Last(), &e);
    std::vector<std::pair<uint16_t, uint16_t>> items;
    for (const RtcpElement& x : e) {
      if (x.kind == K::kNackItem) items.emplace_back(x.packetId, x.bitmask);
    }
    EXPECT_EQ(c.items, items) << c.list[0];
  }
  // An empty list would make a NACK without items, so the send fails and nothing is built from it.
  EXPECT_EQ(-1, sender_.SendRTCP(kRtcpNack, 0, nullptr));
}

TEST_F(RtcpSenderTest, LongNackListsAreCutToTheBuffer) {
  sender_.SetRTCPStatus(kRtcpCompound);
  sender_.SetCNAME("me");
  std::vector<uint16_t> list;
  // Steps of 20 exceed the reach of the mask, so each number needs an item of its own and 400
  // items compete for the space.
  for (int i = 0; i < 400; ++i) list.push_back(static_cast<uint16_t>(i * 20));
  ASSERT_EQ(0, sender_.SendRTCP(kRtcpNack, 400, list.data()));
  EXPECT_LT(Last().size(), 1500u);
  std::vector<RtcpElement> e;
  SentKinds(Last(), &e);
  int items = 0;
  for (const RtcpElement& x : e) items += x.kind == K::kNackItem;
  // The size here is 8 for the report, 16 for the SDES and 12 + 4 * 253 = 1024 for the NACK, 1048
  // bytes in all, so the buffer is not what stops it.
  EXPECT_EQ(253, items);  // the item limit comes before the buffer's
  // With 31 report blocks and a long CNAME the room runs out first: the
  // NACK ends early and its length counts what it holds.
  RtcpReportBlock block;
  // One block object can be reused, since the entries are told apart by the SSRC argument. The
  // 32nd SSRC is refused because the count field ends at 31.
  for (uint32_t s = 1; s <= 31; ++s) ASSERT_EQ(0, sender_.AddReportBlock(s, &block));
  EXPECT_EQ(-1, sender_.AddReportBlock(99, &block));
  EXPECT_EQ(-1, sender_.AddReportBlock(98, nullptr));
  sender_.SetCNAME(std::string(200, 'c').c_str());
  // The report takes 8 + 24 * 31 = 752 bytes and the SDES 212. With the 12 fixed NACK bytes that
  // is 976, and 130 items bring it to 1496, the largest multiple of four below 1500. A shortened
  // list still counts as a successful send.
  ASSERT_EQ(0, sender_.SendRTCP(kRtcpNack, 400, list.data()));
  e.clear();
  SentKinds(Last(), &e);
  items = 0;
  for (const RtcpElement& x : e) items += x.kind == K::kNackItem;
  EXPECT_GT(items, 0);
  EXPECT_LT(items, 253);
  EXPECT_LT(Last().size(), 1500u);
  EXPECT_GE(Last().size(), 1496u - 4);
}

TEST_F(RtcpSenderTest, SenderReportCameraDelayAndHistory) {
  sender_.SetRTCPStatus(kRtcpCompound);
  sender_.SetSendingStatus(true);
  // Both bounds are inclusive: 1001 and -1001 fail while -1000 passes.
  EXPECT_EQ(-1, sender_.SetCameraDelay(1001));
  EXPECT_EQ(-1, sender_.SetCameraDelay(-1001));
  EXPECT_EQ(0, sender_.SetCameraDelay(-1000));
  ASSERT_EQ(0, sender_.SetCameraDelay(250));
  clock_.nowMs = 5000;
  uint32_t sec, frac;
  clock_.CurrentNtp(sec, frac);
  ASSERT_EQ(0, sender_.SendRTCP(kRtcpReport));
  std::vector<RtcpElement> e;
  SentKinds(Last(), &e);
  ASSERT_EQ(K::kSenderReport, e[0].kind);
  EXPECT_EQ(sec, e[0].ntpSeconds + 1);  // 5.000 s - 250 ms = 4.750 s
  EXPECT_NEAR(NtpToMs(e[0].ntpSeconds, e[0].ntpFraction),
              NtpToMs(sec, frac) - 250, 1);
  EXPECT_EQ(7u, e[0].senderPacketCount);
  EXPECT_EQ(700u, e[0].senderOctetCount);
  // The compact form keeps the middle 32 bits of the NTP time, which is what the remote side
  // echoes as its last SR.
  const uint32_t compact = CompactNtp(e[0].ntpSeconds, e[0].ntpFraction);
  // The key comes from the delayed time in the packet, but the answer is the real send time.
  // Otherwise a round-trip time would be off by the camera delay.
  EXPECT_EQ(NtpToMs(sec, frac), sender_.SendTimeOfSendReport(compact));
  EXPECT_EQ(0u, sender_.SendTimeOfSendReport(0));
  EXPECT_EQ(0u, sender_.SendTimeOfSendReport(compact + 1));
  // 60 reports later the first one has left the history.
  for (int i = 0; i < 59; ++i) {
    clock_.nowMs += 1000;
    ASSERT_EQ(0, sender_.SendRTCP(kRtcpReport));
  }
  EXPECT_EQ(NtpToMs(sec, frac), sender_.SendTimeOfSendReport(compact));
  clock_.nowMs += 1000;
  ASSERT_EQ(0, sender_.SendRTCP(kRtcpReport));
  EXPECT_EQ(0u, sender_.SendTimeOfSendReport(compact));
}

TEST_F(RtcpSenderTest, ReportBlockCarriesTheLastReceivedReport) {
  sender_.SetRTCPStatus(kRtcpCompound);
  module_.haveStats = true;
  module_.stats.fractionLost = 12;
  module_.stats.cumulativeLost = 34;
  module_.stats.extendedHighestSequenceNumber = 0x10005;
  module_.lastSr = 0x12345678;
  clock_.nowMs = 3000;
  // The arrival is stamped at 3000 ms and the report is sent at 3500, so the delay is 0.5 s, or
  // 32768 units of 1/65536 s. The tolerance of 2 allows for rounding in the conversions.
  clock_.CurrentNtp(module_.arrivalSec, module_.arrivalFrac);
  clock_.nowMs = 3500;
  ASSERT_EQ(0, sender_.SendRTCP(kRtcpReport));
  std::vector<RtcpElement> e;
  SentKinds(Last(), &e);
  ASSERT_EQ(K::kReportBlock, e[1].kind);
  EXPECT_EQ(kSenderRemoteSsrc, e[1].mediaSsrc);
  EXPECT_EQ(12, e[1].fractionLost);
  EXPECT_EQ(34u, e[1].cumulativeLost);
  EXPECT_EQ(0x10005u, e[1].extendedHighestSequenceNumber);
  EXPECT_EQ(0x12345678u, e[1].lastSr);
  EXPECT_NEAR(32768.0, e[1].delaySinceLastSr, 2.0);  // 0.5 s in 1/65536 s
}

TEST_F(RtcpSenderTest, RefusedArgumentsAndByeOnStop) {
  const uint8_t six[6] = {};
  EXPECT_EQ(-1, sender_.SetApplicationSpecificData(1, 2, six, 6));
  // The array really has 16 entries, so the refusal comes from the count, one above the limit of
  // 15.
  uint32_t csrcs[16] = {0xA, 0xB};
  EXPECT_EQ(-1, sender_.SetCSRCs(csrcs, 16));
  ASSERT_EQ(0, sender_.SetCSRCs(csrcs, 2));
  for (uint32_t i = 0; i < 15; ++i) ASSERT_EQ(0, sender_.AddMixedCNAME(i, "x"));
  EXPECT_EQ(-1, sender_.AddMixedCNAME(99, "x"));
  EXPECT_EQ(0, sender_.RemoveMixedCNAME(3));
  EXPECT_EQ(-1, sender_.RemoveMixedCNAME(3));
  EXPECT_EQ(-1, sender_.SetCNAME(nullptr));
  // 300 characters are cut to 255, the most that the one-byte SDES length can express.
  sender_.SetCNAME(std::string(300, 'n').c_str());
  char cname[256];
  sender_.CNAME(cname);
  EXPECT_EQ(255u, strlen(cname));
  // An APP with no data is refused and aborts the compound.
  sender_.SetRTCPStatus(kRtcpCompound);
  // The setter takes zero bytes, as zero is a multiple of four; the refusal comes when the packet
  // is built. The BYE below still goes out, so the refused APP does not block later sends.
  ASSERT_EQ(0, sender_.SetApplicationSpecificData(1, 2, nullptr, 0));
  EXPECT_EQ(-1, sender_.SendRTCP(kRtcpReport));
  EXPECT_TRUE(transport_.rtcp.empty());

  // Starting sends nothing by itself; stopping sends a BYE at once, without waiting for the report
  // time.
  ASSERT_EQ(0, sender_.SetSendingStatus(true));
  EXPECT_TRUE(transport_.rtcp.empty());
  ASSERT_EQ(0, sender_.SetSendingStatus(false));
  ASSERT_EQ(1u, transport_.rtcp.size());
  std::vector<RtcpElement> e;
  const std::vector<K> kinds = SentKinds(Last(), &e);
  ASSERT_EQ(K::kBye, kinds.back());
  // BYE: own SSRC, then the CSRCs.
  const std::vector<uint8_t>& p = Last();
  // The BYE is the last packet and takes 8 + 4 * 2 = 16 bytes: header, own SSRC and two CSRCs. Its
  // count field is therefore 3.
  const uint8_t* bye = p.data() + p.size() - 16;
  EXPECT_EQ(203, bye[1]);
  EXPECT_EQ(3, bye[0] & 0x1F);
  EXPECT_EQ(kSenderSsrc, ReadBigEndian32(bye + 4));
  EXPECT_EQ(0xAu, ReadBigEndian32(bye + 8));
  // No transport: nothing goes out and the send fails.
  sender_.RegisterSendTransport(nullptr);
  EXPECT_EQ(-1, sender_.SendRTCP(kRtcpReport));
}

TEST_F(RtcpSenderTest, SsrcChangeBringsTheReportForward) {
  sender_.SetRTCPStatus(kRtcpCompound);
  sender_.SetSSRC(0x9999);
  EXPECT_EQ(clock_.nowMs + 100, sender_.NextReportTimeForTest());
}

TEST_F(RtcpSenderTest, TmmbrJoinsOnlyWhenItLimits) {
  sender_.SetRTCPStatus(kRtcpNonCompound);
  sender_.SetTMMBRStatus(true);
  // Without an estimate the rate to send is 0: no TMMBR.
  EXPECT_EQ(-1, sender_.SendRTCP(0));
  RateControlSample sample;
  // A steady 500 kbit/s over 30 rounds of 100 ms gives the rate controller enough input for a
  // valid estimate. Each round reports the state first and then asks for the new target.
  sample.incomingBitRate = 500000;
  bool first = false;
  for (int i = 0; i < 30; ++i) {
    clock_.nowMs += 100;
    sender_.UpdateOverUseState(sample, first);
    sender_.CalculateNewTargetBitrate(50);
  }
  ASSERT_TRUE(sender_.ValidEstimate());
  const uint32_t kbit = sender_.LatestEstimate() / 1000;
  ASSERT_GT(kbit, 0u);
  ASSERT_EQ(0, sender_.SendRTCP(0));
  std::vector<RtcpElement> e;
  ASSERT_EQ((std::vector<K>{K::kTmmbr, K::kTmmbrItem}), SentKinds(Last(), &e));
  EXPECT_EQ(kSenderRemoteSsrc, e[1].mediaSsrc);
  // The rate travels as a mantissa and an exponent, so larger values lose low bits; hence the
  // tolerance of 1.
  EXPECT_NEAR(kbit, e[1].bitrate, 1);
  // A remote bounding set far below our rate: ours would not limit.
  module_.received = {{kbit / 4 + 1, 0, 0x5555}};
  // The remote limit is about a quarter of ours, so our request would change nothing. No other
  // message was asked for, so the packet stays empty and the send returns -1.
  EXPECT_EQ(-1, sender_.SendRTCP(0));
  // One far above: ours joins the bounding set and goes out.
  module_.received = {{kbit * 4, 0, 0x5555}};
  EXPECT_EQ(0, sender_.SendRTCP(0));
  // An empty bounding set to send still gives a TMMBN without items.
  sender_.SetTMMBRStatus(false);
  sender_.SetTMMBN(nullptr, 0);
  ASSERT_EQ(0, sender_.SendRTCP(0));
  EXPECT_EQ(std::vector<K>{K::kTmmbn}, SentKinds(Last()));
  // Twelve bytes are the fixed part alone: header, own SSRC and a media SSRC field.
  EXPECT_EQ(12u, Last().size());
}

}  // namespace
}  // namespace morva
