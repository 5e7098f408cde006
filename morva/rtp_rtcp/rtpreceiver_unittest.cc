/*
 * Drives the RTP receiver with hand-built packets under a test clock and checks what reaches its
 * observers, its counters and its report statistics. RtpPacket assembles a packet, Receive parses
 * it and hands it over, and RecordingObservers stores what the receiver calls back. Receiver and
 * recorder live for one test, so calls and statistics add up through its steps and the steps
 * depend on their order. The parity test feeds the output of a real sender instead, and two tests
 * check the in-order rule and the bitrate window on their own.
 */
#include "morva/rtp_rtcp/rtpreceiver.h"

#include <gtest/gtest.h>

#include <vector>

#include "morva/rtp_rtcp/rtpsender.h"
#include "morva/rtp_rtcp/rtptestclock.h"
#include "morva/rtp_rtcp/rtptestdump.h"
#include "morva/rtp_rtcp/rtptesttransport.h"
#include "morva/rtp_rtcp/rtputility.h"
#include "morva/rtp_rtcp/windowbitrate.h"

namespace morva {
namespace {

// Plays all three observer roles at once and appends every callback to the list for its kind.
// Order is kept within a list but not between lists, so a test can't tell from here whether, say,
// a decoder was made before an SSRC change was told.
class RecordingObservers : public RtpFeedback,
                           public RtpData,
                           public RtpTelephoneEventObserver {
 public:
  int32_t OnInitializeDecoder(int32_t, int8_t pt, const char*, uint32_t,
                              uint8_t, uint32_t) override {
    decoders.push_back(pt);
    // Zero reports that a decoder was made; the interface keeps -1 for a failure, which no test
    // here provokes.
    return 0;
  }
  void OnPacketTimeout(int32_t) override { ++timeouts; }
  void OnReceivedPacket(int32_t, RtpPacketKind kind) override {
    kinds.push_back(kind);
  }
  void OnPeriodicDeadOrAlive(int32_t, RtpAliveType alive) override {
    alives.push_back(alive);
  }
  void OnIncomingSSRCChanged(int32_t, uint32_t ssrc) override {
    ssrcs.push_back(ssrc);
  }
  void OnIncomingCSRCChanged(int32_t, uint32_t csrc, bool added) override {
    csrcChanges.push_back({csrc, added});
  }
  int32_t OnReceivedPayloadData(const uint8_t* payload, uint16_t length,
                                const RtpHeaderInfo& header) override {
    headers.push_back(header);
    // The bytes are copied, so a test can look at them after the receiver's buffer is gone. An
    // empty video frame arrives as a null pointer with length 0, which gives an empty vector.
    payloads.emplace_back(payload, payload + length);
    return 0;
  }
  void OnReceivedTelephoneEvent(int32_t, uint8_t event, bool end) override {
    events.push_back({event, end});
  }
  std::vector<int8_t> decoders;
  int timeouts = 0;
  std::vector<RtpPacketKind> kinds;
  std::vector<RtpAliveType> alives;
  std::vector<uint32_t> ssrcs;
  std::vector<std::pair<uint32_t, bool>> csrcChanges;
  std::vector<RtpHeaderInfo> headers;
  std::vector<std::vector<uint8_t>> payloads;
  std::vector<std::pair<uint8_t, bool>> events;
};

// Builds a packet with the fixed 12-byte header, four bytes for each CSRC, then the payload. The
// CSRC count goes into the low four bits of the first byte, so at most 15 fit: two CSRCs give 0x82
// and a 20-byte header. The payload type fills the second byte alone, which leaves the marker bit
// clear for types below 128.
std::vector<uint8_t> RtpPacket(uint8_t pt, uint16_t seq, uint32_t ts,
                               uint32_t ssrc, std::vector<uint8_t> payload,
                               std::vector<uint32_t> csrcs = {}) {
  std::vector<uint8_t> p(12 + 4 * csrcs.size());
  p[0] = static_cast<uint8_t>(0x80 | csrcs.size());
  p[1] = pt;
  WriteBigEndian16(&p[2], seq);
  WriteBigEndian32(&p[4], ts);
  WriteBigEndian32(&p[8], ssrc);
  for (size_t i = 0; i < csrcs.size(); ++i)
    WriteBigEndian32(&p[12 + 4 * i], csrcs[i]);
  p.insert(p.end(), payload.begin(), payload.end());
  return p;
}

class RtpReceiverTest : public ::testing::Test {
 protected:
  // The receiver gets a null module, so the video tests run without round-trip times and without
  // rate control feedback. The same recorder is registered for feedback, data and telephone
  // events.
  explicit RtpReceiverTest(bool audio = true)
      : receiver_(1, audio, &clock_, nullptr) {
    clock_.nowMs = 100000;
    receiver_.RegisterIncomingRTPCallback(&obs_);
    receiver_.RegisterIncomingDataCallback(&obs_);
    receiver_.RegisterTelephoneEventObserver(&obs_);
  }
  // Returns -2 when the header parser refuses the packet and the receiver's own result otherwise.
  // A test that expects -1 therefore also proves that the packet got past the parser and was
  // dropped by the receiver.
  int32_t Receive(const std::vector<uint8_t>& p) {
    RtpHeaderInfo h;
    const bool parsed = RtpHeaderParser(p.data(), p.size()).Parse(h, nullptr);
    // The dump comes before the early return so that unparsed packets are recorded too.
    DumpFedPacket("rtp_fed", p.data(), p.size(),
                  parsed ? std::to_string(h.sequenceNumber) + " " +
                               std::to_string(h.ssrc) + " " +
                               std::to_string(int{h.payloadType}) + " " +
                               std::to_string(h.marker ? 1 : 0)
                         : std::string("unparsed"));
    if (!parsed) return -2;
    return receiver_.IncomingRTPPacket(h, p.data(),
                                       static_cast<uint16_t>(p.size()));
  }
  // The receiver holds pointers to the clock and the recorder. Declaring it last makes it the last
  // one built and the first one destroyed, so both pointers stay valid for its whole life.
  RtpTestClock clock_;
  RecordingObservers obs_;
  RTPReceiver receiver_;
};

TEST(RtpReceiverOrder, InOrderTable) {
  // A number slightly behind the highest is an old packet: 900 is 100 behind 1000. One far behind
  // counts as a restart and is in order: 700 is 300 behind. Distances are taken modulo 65536, so 5
  // is 21 ahead of 0xFFF0, and 0xFFF0 is 21 behind 5.
  struct Case {
    uint16_t s, m;
    bool inOrder;
  } cases[] = {{900, 1000, false}, {700, 1000, true},  {1001, 1000, true},
               {5, 0xFFF0, true},  {0xFFF0, 5, false}, {100, 200, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.inOrder, RTPReceiver::InOrderPacket(c.s, c.m))
        << c.s << " " << c.m;
  }
}

TEST_F(RtpReceiverTest, RegistrationRules) {
  // Types 72 and 64 are refused although nothing is registered yet, so the refusal comes from the
  // number and not from a clash.
  EXPECT_EQ(-1, receiver_.RegisterReceivePayload("PCMU", 72, 8000, 1, 64000));
  EXPECT_EQ(-1, receiver_.RegisterReceivePayload("PCMU", 64, 8000, 1, 64000));
  EXPECT_EQ(0, receiver_.RegisterReceivePayload("PCMU", 0, 8000, 1, 64000));
  // Registering a taken type again succeeds when it means the same codec: case is ignored in the
  // name, and rate 0 does not clash with 64000. Another name on type 0 fails.
  EXPECT_EQ(0, receiver_.RegisterReceivePayload("pcmu", 0, 8000, 1, 0));
  EXPECT_EQ(-1, receiver_.RegisterReceivePayload("PCMA", 0, 8000, 1, 0));
  EXPECT_EQ(-1, receiver_.RegisterReceivePayload("CN", 13, 11025, 1, 0));
  int8_t pt = -1;
  EXPECT_EQ(0, receiver_.ReceivePayloadType("PCMU", 8000, 1, 0, &pt));
  EXPECT_EQ(0, pt);
  // A mere prefix of a registered name does not match.
  EXPECT_EQ(-1, receiver_.ReceivePayloadType("PCM", 8000, 1, 0, &pt));
  EXPECT_EQ(-1, receiver_.DeRegisterReceivePayload(9));
  uint32_t ssrc = 0;
  EXPECT_EQ(-1, receiver_.SSRCFilter(ssrc));
}

TEST_F(RtpReceiverTest, StatisticsPerReport) {
  ASSERT_EQ(0, receiver_.RegisterReceivePayload("PCMU", 0, 8000, 1, 0));
  RtpReceiveStatistics s;
  EXPECT_EQ(-1, receiver_.Statistics(s, true));
  for (uint16_t seq = 1; seq <= 100; ++seq) {
    clock_.nowMs += 20;
    // The clock has already moved for the skipped packet, so the next arrival still fits its time
    // stamp: 20 ms is 160 ticks at 8000 Hz. Skipping before the clock step would mix jitter into a
    // test of losses.
    if (seq == 10 || seq == 50 || seq == 51) continue;
    ASSERT_EQ(0, Receive(RtpPacket(0, seq, 160u * seq, 0x1234,
                                   std::vector<uint8_t>(160, 1))));
  }
  EXPECT_EQ(-1, receiver_.Statistics(s, false));  // no report yet
  ASSERT_EQ(0, receiver_.Statistics(s, true));
  EXPECT_EQ(7, s.fractionLost);  // 255 x 3 / 100
  EXPECT_EQ(3u, s.cumulativeLost);
  EXPECT_EQ(100u, s.extendedMax);
  EXPECT_EQ(1u, obs_.ssrcs.size());
  EXPECT_EQ(1u, obs_.decoders.size());
  ASSERT_EQ(kPacketRtp, obs_.kinds.at(0));
  uint32_t bytes = 0, packets = 0;
  receiver_.DataCounters(&bytes, &packets);
  // Only payload bytes are counted: 97 packets of 160 bytes, without their 12-byte headers.
  EXPECT_EQ(97u * 160, bytes);
  EXPECT_EQ(97u, packets);
}

TEST_F(RtpReceiverTest, ReportAcrossASequenceWrapCountsItsLosses) {
  ASSERT_EQ(0, receiver_.RegisterReceivePayload("PCMU", 0, 8000, 1, 0));
  uint32_t ts = 0;
  uint16_t seq = 64900;
  // The loops compare with != because the 16-bit number wraps; a test with < would end the second
  // loop before its first packet. This one sends 64900 to 65000, so the first report closes at
  // 65000.
  for (; seq != 65001; ++seq) {
    clock_.nowMs += 20;
    ts += 160;
    ASSERT_EQ(0, Receive(RtpPacket(0, seq, ts, 0x1234, {1, 2, 3})));
  }
  RtpReceiveStatistics s;
  ASSERT_EQ(0, receiver_.Statistics(s, true));
  EXPECT_EQ(0u, s.cumulativeLost);
  // 65001 .. 100 across the wrap, 6 lost.
  int lost = 0;
  for (; seq != 101; ++seq) {
    clock_.nowMs += 20;
    ts += 160;
    // Drops 65007, 65107, 65207, 65307, 65407 and 65507, all before the wrap. The limit of six
    // then lets number 7, which also fits the pattern, go through. Expected are 535 numbers up to
    // 65535 and 101 from 0 to 100, together 636.
    if (seq % 100 == 7 && lost < 6) {
      ++lost;
      continue;
    }
    ASSERT_EQ(0, Receive(RtpPacket(0, seq, ts, 0x1234, {1, 2, 3})));
  }
  ASSERT_EQ(6, lost);
  ASSERT_EQ(0, receiver_.Statistics(s, true));
  EXPECT_EQ(6u, s.cumulativeLost);
  EXPECT_EQ((1u << 16) | 100u, s.extendedMax);
  // 636 expected, 6 lost: 255 x 6 / 636.
  EXPECT_EQ(255 * 6 / 636, s.fractionLost);
}

TEST_F(RtpReceiverTest, FractionLostIs255TimesMissingOverExpected) {
  ASSERT_EQ(0, receiver_.RegisterReceivePayload("PCMU", 0, 8000, 1, 0));
  // In each case the first and the last packet arrive, because a loss shows only as a gap below
  // the highest number received. The division truncates: 255 x 5 / 10 is 127.5 and gives 127, and
  // 255 x 98 / 100 is 249.9 and gives 249. The range 0..0 loses nothing, as numbers start at 1.
  const struct {
    uint16_t last;          // packets 1..last are sent
    uint16_t lostFrom, lostTo;  // of which these are lost
    uint8_t fraction;
  } kCases[] = {
      {10, 2, 6, 127},    // 5 of 10
      {100, 2, 99, 249},  // 98 of 100
      {100, 50, 52, 7},   // 3 of 100
      {40, 0, 0, 0},
  };
  uint32_t ssrc = 100;
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "last " << c.last << " lost "
                                      << c.lostFrom << ".." << c.lostTo);
    ++ssrc;  // a new stream restarts the statistics
    for (uint16_t seq = 1; seq <= c.last; ++seq) {
      clock_.nowMs += 20;
      if (seq >= c.lostFrom && seq <= c.lostTo) continue;
      ASSERT_EQ(0, Receive(RtpPacket(0, seq, 160u * seq, ssrc, {1})));
    }
    RtpReceiveStatistics s;
    ASSERT_EQ(0, receiver_.Statistics(s, true));
    EXPECT_EQ(c.fraction, s.fractionLost);
  }
}

TEST_F(RtpReceiverTest, ReportAcrossARestartCountsNoLoss) {
  ASSERT_EQ(0, receiver_.RegisterReceivePayload("PCMU", 0, 8000, 1, 0));
  uint32_t ts = 0;
  // Sends the numbers from..to without the lost range; 0, 0 means no loss, as the runs start above
  // 0. Time stamps go on rising over losses and over the restart, so just the sequence numbers
  // jump. A failed ASSERT in here leaves the lambda but not the test.
  auto run = [&](uint16_t from, uint16_t to, uint16_t lostFrom,
                 uint16_t lostTo) {
    for (uint16_t seq = from; seq <= to; ++seq) {
      clock_.nowMs += 20;
      ts += 160;
      if (seq >= lostFrom && seq <= lostTo) continue;
      ASSERT_EQ(0, Receive(RtpPacket(0, seq, ts, 0x1234, {1})));
    }
  };
  RtpReceiveStatistics s;
  run(1000, 1100, 0, 0);
  ASSERT_EQ(0, receiver_.Statistics(s, true));
  EXPECT_EQ(0u, s.cumulativeLost);
  // The same SSRC goes back 600 numbers: a restart, counted as a wrap. The
  // interval has expected nothing and reports no loss, also for the two
  // packets missing after the restart.
  run(500, 550, 520, 521);
  ASSERT_EQ(0, receiver_.Statistics(s, true));
  EXPECT_EQ(0, s.fractionLost);
  EXPECT_EQ(0u, s.cumulativeLost);
  EXPECT_EQ((1u << 16) | 550u, s.extendedMax);
  // The next interval counts its losses again: 5 of 50.
  run(551, 600, 560, 564);
  ASSERT_EQ(0, receiver_.Statistics(s, true));
  EXPECT_EQ(255 * 5 / 50, s.fractionLost);
  EXPECT_EQ(5u, s.cumulativeLost);
  EXPECT_EQ((1u << 16) | 600u, s.extendedMax);
}

TEST_F(RtpReceiverTest, ChangeOfComfortNoiseTypeResetsStatistics) {
  ASSERT_EQ(0, receiver_.RegisterReceivePayload("PCMU", 0, 8000, 1, 0));
  ASSERT_EQ(0, receiver_.RegisterReceivePayload("PCMA", 8, 8000, 1, 0));
  ASSERT_EQ(0, receiver_.RegisterReceivePayload("CN", 13, 8000, 1, 0));
  ASSERT_EQ(0, receiver_.RegisterReceivePayload("CN", 98, 16000, 1, 0));
  // Codec X, comfort noise A, X, A again, codec Y, comfort noise B; the
  // packets counted since the last reset after each.
  const struct {
    // Going between codec 0 and comfort noise 13 keeps the count, also on the way back. Type 8 is
    // another codec and 98 another comfort noise type than 13, so both restart it. The count then
    // shows 1 and not 0 because the packet that brings the change is counted after the reset.
    uint8_t pt;
    uint32_t packets;
  } kSteps[] = {{0, 1}, {13, 2}, {0, 3}, {13, 4}, {8, 1}, {98, 1}};
  uint16_t seq = 1;
  for (const auto& step : kSteps) {
    clock_.nowMs += 20;
    ASSERT_EQ(0, Receive(RtpPacket(step.pt, seq, 160u * seq, 7, {1})));
    ++seq;
    uint32_t bytes = 0, packets = 0;
    receiver_.DataCounters(&bytes, &packets);
    EXPECT_EQ(step.packets, packets) << "after payload type " << int{step.pt};
  }
}

TEST_F(RtpReceiverTest, JitterIgnoresEqualTimestampsAndJumps) {
  ASSERT_EQ(0, receiver_.RegisterReceivePayload("PCMU", 0, 8000, 1, 0));
  RtpReceiveStatistics s;
  uint16_t seq = 1;
  uint32_t ts = 1000;
  // Perfect spacing, then a packet 40 ms late: jitter grows.
  for (int i = 0; i < 5; ++i) {
    clock_.nowMs += 20;
    ts += 160;
    ASSERT_EQ(0, Receive(RtpPacket(0, seq++, ts, 1, {1})));
  }
  ASSERT_EQ(0, receiver_.Statistics(s, true));
  const uint32_t steady = s.jitter;
  EXPECT_EQ(0u, steady);  // arrivals spaced exactly as the time stamps
  // The clock moves 60 ms, or 480 ticks, while the time stamp moves 160, so this packet is 320
  // ticks late.
  clock_.nowMs += 60;
  ts += 160;
  ASSERT_EQ(0, Receive(RtpPacket(0, seq++, ts, 1, {1})));
  ASSERT_EQ(0, receiver_.Statistics(s, true));
  const uint32_t late = s.jitter;
  EXPECT_GT(late, steady);
  // The same time stamp again, and a 10 s jump: unchanged.
  clock_.nowMs += 100;
  // Packets that share a time stamp say nothing about spacing, so the 100 ms gap must not count as
  // jitter. The final comparison also shows that making a report does not clear the jitter.
  ASSERT_EQ(0, Receive(RtpPacket(0, seq++, ts, 1, {1})));
  clock_.nowMs += 20;
  ts += 8000 * 60;
  ASSERT_EQ(0, Receive(RtpPacket(0, seq++, ts, 1, {1})));
  ASSERT_EQ(0, receiver_.Statistics(s, true));
  EXPECT_EQ(late, s.jitter);
}

TEST_F(RtpReceiverTest, TelephoneEvents) {
  ASSERT_EQ(0, receiver_.RegisterReceivePayload("PCMU", 0, 8000, 1, 0));
  ASSERT_EQ(
      0, receiver_.RegisterReceivePayload("telephone-event", 106, 8000, 1, 0));
  // The arguments ask for events to be reported, not forwarded to the decoder, and for their ends
  // to be reported as well.
  receiver_.SetTelephoneEventStatus(true, false, true);
  ASSERT_EQ(0, Receive(RtpPacket(0, 1, 0, 1, {1})));
  // An event takes four bytes, so a payload of six is refused as a whole, including the complete
  // event at its start.
  EXPECT_EQ(-1, Receive(RtpPacket(106, 2, 160, 1, {5, 10, 0, 160, 0, 0})));
  std::vector<uint8_t> ten;
  // Eleven events are packed, one more than the receiver takes from a packet. Ten are reported,
  // numbers 0 to 9, and the eleventh is ignored without failing the packet.
  for (uint8_t e = 0; e < 11; ++e) ten.insert(ten.end(), {e, 10, 0, 160});
  ASSERT_EQ(0, Receive(RtpPacket(106, 3, 320, 1, ten)));  // 44 bytes
  ASSERT_EQ(10u, obs_.events.size());
  EXPECT_EQ(9, obs_.events.back().first);
  ten.resize(40);
  // The top bit of an event's second byte marks its end. The same ten events come again with it
  // set, so the list grows to 20 and its last entry is an end.
  for (size_t i = 0; i < 10; ++i) ten[4 * i + 1] = 0x80 | 10;
  ASSERT_EQ(0, Receive(RtpPacket(106, 4, 320, 1, ten)));
  ASSERT_EQ(20u, obs_.events.size());
  EXPECT_TRUE(obs_.events.back().second);
  EXPECT_EQ(1u, obs_.payloads.size());  // events are not forwarded
}

TEST_F(RtpReceiverTest, RedSingleBlockAndPayloadChanges) {
  ASSERT_EQ(0, receiver_.RegisterReceivePayload("PCMU", 0, 8000, 1, 0));
  ASSERT_EQ(0, receiver_.RegisterReceivePayload("PCMA", 8, 8000, 1, 0));
  ASSERT_EQ(0, receiver_.RegisterReceivePayload("red", 127, 8000, 1, 0));
  // The first payload byte is the RED block header, here the inner type 0 with no further block.
  // The receiver strips it, delivers three bytes and puts type 0 into the header, so the decoder
  // is made for 0 and not for 127.
  ASSERT_EQ(0, Receive(RtpPacket(127, 1, 0, 1, {0, 9, 9, 9})));
  ASSERT_EQ(1u, obs_.payloads.size());
  EXPECT_EQ(0, obs_.headers[0].payloadType);
  EXPECT_EQ(std::vector<uint8_t>({9, 9, 9}), obs_.payloads[0]);
  // A change of payload type makes a new decoder.
  ASSERT_EQ(0, Receive(RtpPacket(8, 2, 160, 1, {7})));
  EXPECT_EQ(std::vector<int8_t>({0, 8}), obs_.decoders);
  // Unknown payload types: a keep-alive is taken, a payload is not.
  EXPECT_EQ(0, Receive(RtpPacket(99, 3, 320, 1, {})));
  EXPECT_EQ(-1, Receive(RtpPacket(99, 4, 480, 1, {1})));
  // Padding longer than the packet.
  std::vector<uint8_t> padded = RtpPacket(8, 5, 640, 1, {1, 2, 200});
  // Sets the padding bit, which makes the last byte, 200, the padding length of a 15-byte packet.
  padded[0] |= 0x20;
  EXPECT_EQ(-1, Receive(padded));
  // The SSRC filter.
  receiver_.SetSSRCFilter(true, 2);
  EXPECT_EQ(-1, Receive(RtpPacket(8, 6, 800, 1, {1})));
  EXPECT_EQ(0, Receive(RtpPacket(8, 7, 960, 2, {1})));
  EXPECT_EQ(std::vector<uint32_t>({1, 2}), obs_.ssrcs);
}

TEST_F(RtpReceiverTest, CsrcChanges) {
  ASSERT_EQ(0, receiver_.RegisterReceivePayload("PCMU", 0, 8000, 1, 0));
  ASSERT_EQ(0, Receive(RtpPacket(0, 1, 0, 1, {1}, {10, 11})));
  ASSERT_EQ(0, Receive(RtpPacket(0, 2, 160, 1, {1}, {11, 12})));
  // Additions are told before removals: the second packet reports 12 as new and then 10 as gone.
  // CSRC 11 is in both packets and is not reported again.
  const std::vector<std::pair<uint32_t, bool>> expected = {
      {10, true}, {11, true}, {12, true}, {10, false}};
  EXPECT_EQ(expected, obs_.csrcChanges);
}

TEST_F(RtpReceiverTest, TimeoutAndDeadOrAlive) {
  ASSERT_EQ(0, receiver_.RegisterReceivePayload("PCMU", 0, 8000, 1, 0));
  receiver_.SetPacketTimeout(500);
  // Arrives at 100000 ms. With a limit of 500 ms, the check 400 ms later stays silent and the one
  // at 600 ms fires.
  ASSERT_EQ(0, Receive(RtpPacket(0, 1, 0, 1, std::vector<uint8_t>(9, 1))));
  receiver_.ProcessDeadOrAlive(true, clock_.nowMs + 500);
  clock_.nowMs += 400;
  receiver_.PacketTimeout();
  EXPECT_EQ(0, obs_.timeouts);
  clock_.nowMs += 200;
  receiver_.PacketTimeout();
  receiver_.PacketTimeout();
  EXPECT_EQ(1, obs_.timeouts);  // once per silence
  // The next packet makes the decoder again.
  ASSERT_EQ(0, Receive(RtpPacket(0, 2, 160, 1, std::vector<uint8_t>(9, 1))));
  EXPECT_EQ(2u, obs_.decoders.size());
  // A second without RTP gives kRtpNoRtp while RTCP is alive and kRtpDead when it is not; the call
  // 500 ms after the first packet gave kRtpAlive.
  receiver_.ProcessDeadOrAlive(true, clock_.nowMs + 1000);
  receiver_.ProcessDeadOrAlive(false, clock_.nowMs + 1000);
  const std::vector<RtpAliveType> expected = {kRtpAlive, kRtpNoRtp, kRtpDead};
  EXPECT_EQ(expected, obs_.alives);
}

// Runs the same fixture with a video receiver, so payloads go through RTPReceiverVideo.
class RtpReceiverVideoTest : public RtpReceiverTest {
 protected:
  RtpReceiverVideoTest() : RtpReceiverTest(false) {}
};

TEST_F(RtpReceiverVideoTest, Vp8AndGenericDepacketising) {
  ASSERT_EQ(0, receiver_.RegisterReceivePayload("VP8", 100, 90000, 0, 0));
  ASSERT_EQ(0, receiver_.RegisterReceivePayload("I420", 101, 90000, 0, 0));
  ASSERT_EQ(0, receiver_.RegisterReceivePayload("red", 96, 90000, 0, 0));
  // RED before any parity type is registered.
  EXPECT_EQ(-1, Receive(RtpPacket(96, 1, 0, 1, {100, 0x10, 0})));
  // In the descriptor, 0x90 announces an extension and the start of partition 0, 0x80 announces a
  // picture id, and 0x05 is that id. The payload starts at 0x01, whose set low bit marks a delta
  // frame.
  ASSERT_EQ(0,
            Receive(RtpPacket(100, 2, 3000, 1, {0x90, 0x80, 0x05, 0x01, 2})));
  ASSERT_EQ(1u, obs_.headers.size());
  // This reference into the vector holds until the next delivery, which may move the elements.
  // Later checks index obs_.headers afresh.
  const RtpHeaderInfo& h = obs_.headers[0];
  EXPECT_EQ(5, h.vp8.pictureId);
  EXPECT_TRUE(h.vp8.beginningOfPartition);
  EXPECT_EQ(0, h.vp8.partitionId);
  EXPECT_TRUE(h.isFirstPacket);
  EXPECT_EQ(kVideoFrameDelta, h.frameType);
  EXPECT_EQ(8, h.codec);
  EXPECT_EQ(255, h.vp8.temporalIdx);
  EXPECT_FALSE(h.vp8.nonReference);
  EXPECT_EQ(std::vector<uint8_t>({0x01, 2}), obs_.payloads[0]);
  // No payload at all: an empty frame. A descriptor without payload bytes
  // fails the descriptor parse and is dropped.
  EXPECT_EQ(-1, Receive(RtpPacket(100, 3, 6000, 1, {0x10})));
  ASSERT_EQ(0, Receive(RtpPacket(100, 3, 6000, 1, {})));
  EXPECT_EQ(kFrameEmpty, obs_.headers[1].frameType);
  EXPECT_TRUE(obs_.payloads[1].empty());
  // A bad descriptor drops the packet.
  EXPECT_EQ(-1, Receive(RtpPacket(100, 4, 9000, 1, {0x09, 1})));
  // Generic: a new time stamp right after the last number is a first packet.
  ASSERT_EQ(0, Receive(RtpPacket(101, 5, 12000, 1, {1})));
  ASSERT_EQ(0, Receive(RtpPacket(101, 6, 15000, 1, {1})));
  ASSERT_EQ(0, Receive(RtpPacket(101, 7, 15000, 1, {1})));
  EXPECT_TRUE(obs_.headers[3].isFirstPacket);
  EXPECT_FALSE(obs_.headers[4].isFirstPacket);
  EXPECT_EQ(kVideoFrameKey, obs_.headers[4].frameType);
  // The descriptor's non-reference bit reaches the header.
  ASSERT_EQ(0, Receive(RtpPacket(100, 8, 18000, 1, {0x30, 0x01, 2})));
  ASSERT_EQ(6u, obs_.headers.size());
  EXPECT_TRUE(obs_.headers[5].vp8.nonReference);
  EXPECT_TRUE(obs_.headers[5].vp8.beginningOfPartition);
}

TEST_F(RtpReceiverVideoTest, ParityRecoversALostPacket) {
  ASSERT_EQ(0, receiver_.RegisterReceivePayload("VP8", 100, 90000, 0, 0));
  ASSERT_EQ(0, receiver_.RegisterReceivePayload("red", 96, 90000, 0, 0));
  ASSERT_EQ(0, receiver_.RegisterReceivePayload("ULPFEC", 97, 90000, 0, 0));
  RtpTestTransport transport;
  RTPSender sender(2, false, &clock_);
  sender.RegisterSendTransport(&transport);
  ASSERT_EQ(0, sender.RegisterPayload("VP8", 100, 90000, 0, 0));
  sender.SetGenericFECStatus(true, 96, 97);
  FecProtectionParams params;
  // The highest rate gives one parity packet for each media packet, hence six packets from this
  // frame.
  params.fecRate = 255;
  sender.SetFecParameters(&params, &params);
  std::vector<uint8_t> frame(3000, 0x11);
  RtpVideoHeaderVp8 vp8;
  vp8.pictureId = 300;
  ASSERT_EQ(0, sender.SendOutgoingData(kVideoFrameDelta, 100, 0, frame.data(),
                                       3000, nullptr, &vp8));
  ASSERT_EQ(6u, transport.packets.size());  // 3 media, 3 parity
  // Bytes 2 and 3 hold the sequence number. Packet 1 is the middle media packet and the one
  // withheld below.
  const uint16_t lost = ReadBigEndian16(&transport.packets[1][2]);
  for (size_t i = 0; i < transport.packets.size(); ++i) {
    if (i != 1) {
      EXPECT_EQ(0, Receive(transport.packets[i]));
    }
  }
  bool recovered = false;
  size_t media = 0, parity = 0;
  for (const RtpHeaderInfo& h : obs_.headers) {
    if (h.frameType == kFrameEmpty) {
      // Each parity packet shows its sequence number as an empty parity frame.
      ++parity;
      EXPECT_EQ(11, h.codec);
      continue;
    }
    ++media;
    EXPECT_EQ(8, h.codec);
    EXPECT_EQ(300, h.vp8.pictureId);
    recovered |= h.sequenceNumber == lost;
  }
  // Two media packets arrive and one is rebuilt. The count of three also shows that the remaining
  // parity packets do not deliver it again.
  EXPECT_EQ(3u, media);
  EXPECT_EQ(3u, parity);
  EXPECT_TRUE(recovered);
}

TEST(WindowBitrate, TwoSecondWindow) {
  WindowBitrate w;
  // At time 0 there is no span to divide by, and the result is the sample's 8000 bits. At 500 ms
  // it is 16000 bits over 0.5 s. At 2200 ms the sample from 0 is older than two seconds, which
  // leaves 8000 bits over the 1700 ms since 500: 4706 after rounding.
  w.Update(1000, 0);
  EXPECT_EQ(8000u, w.BitRate(0));
  w.Update(1000, 500);
  EXPECT_EQ(32000u, w.BitRate(500));
  EXPECT_EQ(4706u, w.BitRate(2200));  // the first sample is gone
  w.Init();
  EXPECT_EQ(0u, w.BitRate(3000));
}

}  // namespace
}  // namespace morva
