/*
 * Drives whole modules through their public interface on a hand-set clock, so each time-out,
 * report and round trip falls at a known millisecond. The fixture builds modules on shared test
 * doubles, and a test then reads what the transport captured or what the observer was told. Where
 * two modules talk, a loop transport stores the packets of one until the test delivers them to the
 * other, and moving the clock in between plays the network delay. The order of clock steps,
 * Process calls and deliveries is therefore part of what each test checks.
 */
#include "morva/rtp_rtcp/modulertprtcpimpl.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "morva/rtp_rtcp/rtcpreader.h"
#include "morva/rtp_rtcp/rtptestclock.h"
#include "morva/rtp_rtcp/rtptesttransport.h"
#include "morva/rtp_rtcp/rtputility.h"

namespace morva {
namespace {

using K = RtcpElementKind;

// Flattens a packet into the sequence of elements the reader finds, so a test can compare the
// whole make-up of a packet in one expectation, including that nothing else is in it.
std::vector<K> RtcpKinds(const std::vector<uint8_t>& packet) {
  std::vector<K> kinds;
  RtcpReader reader(packet.data(), packet.size(), true);
  for (K k = reader.Begin(); k != K::kNone; k = reader.Iterate())
    kinds.push_back(k);
  return kinds;
}

// Hands every packet of one module to another, after the test's delay.
class LoopTransport : public Transport {
 public:
  // The bytes are copied because the buffer belongs to the sending module and is only lent for the
  // call. Returning the length reports the packet as fully sent.
  int SendPacket(int, const void* data, int length) override {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    rtp.emplace_back(p, p + length);
    return length;
  }
  int SendRTCPPacket(int, const void* data, int length) override {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    rtcp.emplace_back(p, p + length);
    return length;
  }
  // The receiving module must not send through this same transport: an answer appended to rtcp
  // during the loop could invalidate its iterators. The list is cleared so that a later delivery
  // does not repeat old packets.
  void DeliverRtcp(RtpRtcp& to) {
    for (const auto& p : rtcp)
      to.IncomingPacket(p.data(), static_cast<uint16_t>(p.size()));
    rtcp.clear();
  }
  std::vector<std::vector<uint8_t>> rtp, rtcp;
};

class NullSink : public RtpData {
 public:
  int32_t OnReceivedPayloadData(const uint8_t*, uint16_t,
                                const RtpHeaderInfo&) override {
    ++packets;
    return 0;
  }
  int packets = 0;
};

// Plays both observer roles and only records. The end flag of a telephone event is dropped, so the
// same event may be listed more than once; tests therefore look at the first entry.
class AliveAndEvents : public RtpFeedback, public RtpTelephoneEventObserver {
 public:
  int32_t OnInitializeDecoder(int32_t, int8_t, const char*, uint32_t, uint8_t,
                              uint32_t) override {
    return 0;
  }
  void OnPacketTimeout(int32_t) override { ++timeouts; }
  void OnReceivedPacket(int32_t, RtpPacketKind) override {}
  void OnPeriodicDeadOrAlive(int32_t, RtpAliveType a) override {
    alive.push_back(a);
  }
  void OnIncomingSSRCChanged(int32_t, uint32_t) override {}
  void OnIncomingCSRCChanged(int32_t, uint32_t, bool) override {}
  void OnReceivedTelephoneEvent(int32_t, uint8_t event, bool) override {
    events.push_back(event);
  }
  int timeouts = 0;
  std::vector<RtpAliveType> alive;
  std::vector<uint8_t> events;
};

// PCMU under its static payload type 0: 160 samples at 8000 Hz are 20 ms, and 8 bits a sample make
// 64000 bit/s.
CodecInst Pcmu() {
  CodecInst pcmu;
  std::snprintf(pcmu.plname, sizeof(pcmu.plname), "PCMU");
  pcmu.pltype = 0;
  pcmu.plfreq = 8000;
  pcmu.pacsize = 160;
  pcmu.channels = 1;
  pcmu.rate = 64000;
  return pcmu;
}

class ModuleTest : public ::testing::Test {
 protected:
  // The module keeps using the fixture's clock, sink and transport, which outlive it because tests
  // hold modules as locals. A parent given here must be declared before its children in the test,
  // so that it is destroyed after them.
  std::unique_ptr<RtpRtcp> Make(bool audio, Transport* transport,
                                RtpRtcp* parent = nullptr) {
    RtpRtcp::Configuration c;
    c.id = 7;
    c.audio = audio;
    c.clock = &clock_;
    c.outgoingTransport = transport;
    c.defaultModule = parent;
    c.incomingData = &sink_;
    return std::unique_ptr<RtpRtcp>(RtpRtcp::CreateRtpRtcp(c));
  }
  RtpTestClock clock_;
  NullSink sink_;
  RtpTestTransport transport_;
};

TEST_F(ModuleTest, IncomingPacketRejectsWhatIsNotRtpOrRtcp) {
  auto m = Make(true, &transport_);
  // The first byte holds a valid version 2, so only the length can cause the refusal.
  const uint8_t seven[7] = {0x80, 0, 0, 1, 0, 0, 0};
  // The top two bits of 0x40 give version 1, while the length is enough for an RTP header.
  uint8_t version1[12] = {0x40, 0, 0, 1};
  // 0x8F is version 2 with a count of 15, so the header would need 12 + 15 * 4 = 72 bytes.
  uint8_t shortCsrcs[12] = {0x8F, 0, 0, 1};  // 15 CSRCs in 12 bytes
  EXPECT_EQ(-1, m->IncomingPacket(nullptr, 20));
  EXPECT_EQ(-1, m->IncomingPacket(seven, sizeof(seven)));
  EXPECT_EQ(-1, m->IncomingPacket(version1, sizeof(version1)));
  EXPECT_EQ(-1, m->IncomingPacket(shortCsrcs, sizeof(shortCsrcs)));
}

TEST_F(ModuleTest, PayloadSizesFollowMtuAndOverhead) {
  auto m = Make(false, &transport_);
  // 1500 - 28, the IPv4 and UDP default.
  EXPECT_EQ(1472, m->MaxPayloadLength());
  EXPECT_EQ(-1, m->SetMaxTransferUnit(1501));
  EXPECT_EQ(0, m->SetMaxTransferUnit(1500));
  EXPECT_EQ(1472, m->MaxPayloadLength());
  // An MTU below the overhead would wrap the payload length.
  EXPECT_EQ(-1, m->SetMaxTransferUnit(20));
  // 39 is above the overhead of 28 and would not wrap, but the 11 bytes left are still too few.
  EXPECT_EQ(-1, m->SetMaxTransferUnit(39));
  EXPECT_EQ(1472, m->MaxPayloadLength());
  EXPECT_EQ(0, m->SetTransportOverhead(true, true, 0));
  EXPECT_EQ(1440, m->MaxPayloadLength());
  // The same overhead again must not be subtracted twice, which would give 1380.
  EXPECT_EQ(0, m->SetTransportOverhead(true, true, 0));
  EXPECT_EQ(1440, m->MaxPayloadLength());
  // Setting the MTU anew must keep using the 60 bytes set above, not fall back to 28.
  EXPECT_EQ(0, m->SetMaxTransferUnit(1500));
  EXPECT_EQ(1440, m->MaxPayloadLength());
  EXPECT_EQ(0, m->SetTransportOverhead(false, false, 0));
  EXPECT_EQ(1472, m->MaxPayloadLength());
  // An overhead that would leave the sender too little payload is refused
  // whole: the next MTU still counts the old overhead.
  ASSERT_EQ(0, m->SetMaxTransferUnit(130));
  EXPECT_EQ(102, m->MaxPayloadLength());
  // 130 - 60 would leave 70 bytes, which is refused, so 102 has to stay.
  EXPECT_EQ(-1, m->SetTransportOverhead(true, true, 0));
  EXPECT_EQ(102, m->MaxPayloadLength());
  // Shows which overhead was kept: 1472 means 28, while a half-applied change would give 1440.
  ASSERT_EQ(0, m->SetMaxTransferUnit(1500));
  EXPECT_EQ(1472, m->MaxPayloadLength());
}

TEST_F(ModuleTest, SendNackCoalescesAndLongListsAskForAKeyFrame) {
  auto m = Make(false, &transport_);
  // Without compound packets no report is put in front, so the expectations below can list the
  // feedback elements alone.
  m->SetRTCPStatus(kRtcpNonCompound);
  const uint16_t a[] = {10, 11, 12};
  const uint16_t b[] = {11, 12};
  const uint16_t c[] = {12, 13};
  // Method 0: the last-sent values move, nothing goes out.
  EXPECT_EQ(-1, m->SendNACK(a, 3));
  EXPECT_TRUE(transport_.rtcp.empty());
  EXPECT_EQ(0, m->SendNACK(b, 2));  // same last number within 100 ms
  m->SetNACKStatus(kNackRtcp);
  // 101 ms is just past the window that the calls above opened, even though nothing was sent then.
  clock_.nowMs += 101;
  EXPECT_EQ(0, m->SendNACK(a, 3));
  ASSERT_EQ(1u, transport_.rtcp.size());
  clock_.nowMs += 50;
  // The list differs from the last one, but it too ends in 12 and comes after only 50 ms, so no
  // packet is added.
  EXPECT_EQ(0, m->SendNACK(b, 2));
  EXPECT_EQ(1u, transport_.rtcp.size());
  // Ends in 13, a new last number, so it goes out at once in spite of the window. One item is
  // enough, as it covers a packet number and the 16 that follow.
  EXPECT_EQ(0, m->SendNACK(c, 2));
  EXPECT_EQ(2u, transport_.rtcp.size());
  EXPECT_EQ((std::vector<K>{K::kGenericNack, K::kNackItem}),
            RtcpKinds(transport_.rtcp.back()));

  std::vector<uint16_t> many(257);
  for (size_t i = 0; i < many.size(); ++i) many[i] = static_cast<uint16_t>(i);
  m->SetKeyFrameRequestMethod(kKeyFrameReqPliRtcp);
  // The return value is -1 although a packet does go out: the list was not sent as a NACK, but the
  // chosen key frame request was.
  EXPECT_EQ(-1, m->SendNACK(many.data(), 257));
  EXPECT_EQ(std::vector<K>{K::kPli}, RtcpKinds(transport_.rtcp.back()));
  m->SetKeyFrameRequestMethod(kKeyFrameReqFirRtcp);
  EXPECT_EQ(0, m->RequestKeyFrame());
  EXPECT_EQ((std::vector<K>{K::kFir, K::kFirItem}),
            RtcpKinds(transport_.rtcp.back()));
  // The RTP-borne intra request: 80 C0 00 01 and our SSRC.
  m->SetKeyFrameRequestMethod(kKeyFrameReqFirRtp);
  EXPECT_EQ(0, m->RequestKeyFrame());
  // This request leaves by the RTP path, so it shows up in packets and not in rtcp.
  ASSERT_EQ(1u, transport_.packets.size());
  const std::vector<uint8_t>& fir = transport_.packets.back();
  ASSERT_EQ(8u, fir.size());
  EXPECT_EQ(0x80, fir[0]);
  EXPECT_EQ(0xC0, fir[1]);
  EXPECT_EQ(m->SSRC(), ReadBigEndian32(&fir[4]));
  auto audio = Make(true, &transport_);
  EXPECT_EQ(-1, audio->RequestKeyFrame());
}

TEST_F(ModuleTest, SsrcCollisionSendsByeAndChangesSsrcOnce) {
  auto m = Make(true, &transport_);
  m->SetRTCPStatus(kRtcpCompound);
  const uint32_t first = m->SSRC();
  ASSERT_EQ(0, m->SetRemoteSSRC(first));
  const uint32_t second = m->SSRC();
  EXPECT_NE(first, second);
  ASSERT_EQ(1u, transport_.rtcp.size());
  // The BYE comes last in the compound packet. With no reason text behind it, the packet's final
  // four bytes are the SSRC that leaves, which must be the old one.
  EXPECT_EQ(K::kBye, RtcpKinds(transport_.rtcp[0]).back());
  const std::vector<uint8_t>& bye = transport_.rtcp[0];
  EXPECT_EQ(first, ReadBigEndian32(&bye[bye.size() - 4]));
  // Handled once: the same clash again changes nothing.
  ASSERT_EQ(0, m->SetRemoteSSRC(second));
  EXPECT_EQ(second, m->SSRC());
  EXPECT_EQ(1u, transport_.rtcp.size());
  // A change of the sending state re-arms it.
  m->SetSendingStatus(true);
  ASSERT_EQ(0, m->SetRemoteSSRC(m->SSRC()));
  EXPECT_NE(second, m->SSRC());
  // A forced SSRC is kept.
  auto forced = Make(true, &transport_);
  forced->SetSSRC(0xABCD);
  forced->SetRemoteSSRC(0xABCD);
  EXPECT_EQ(0xABCDu, forced->SSRC());
}

TEST_F(ModuleTest, SimulcastDefaultModuleSplitsTheTargetRate) {
  // The default module gets no transport: whatever is sent goes out through its children.
  auto parent = Make(false, nullptr);
  std::vector<std::unique_ptr<RtpRtcp>> children;
  for (int i = 0; i < 3; ++i)
    children.push_back(Make(false, &transport_, parent.get()));
  VideoCodec codec;
  codec.codecType = kVideoCodecVP8;
  std::snprintf(codec.plName, sizeof(codec.plName), "VP8");
  codec.plType = 100;
  codec.maxBitrate = 2000;
  codec.numberOfSimulcastStreams = 3;
  codec.simulcastStream[0].maxBitrate = 100;
  codec.simulcastStream[1].maxBitrate = 300;
  codec.simulcastStream[2].maxBitrate = 1000;
  ASSERT_EQ(0, parent->RegisterSendPayload(codec));
  // Reads a child's share in kbit/s. The cast is unchecked and relies on the factory creating this
  // class.
  auto target = [&](size_t i) {
    return static_cast<ModuleRtpRtcpImpl*>(children[i].get())
        ->rtp_sender()
        .TargetSendBitrateKbit();
  };
  // 600 kbit/s fills the first two streams with 100 and 300; the third gets the remaining 200 of
  // its 1000.
  ASSERT_EQ(0, parent->SetTargetSendBitrate(600000));
  EXPECT_EQ(100u, target(0));
  EXPECT_EQ(300u, target(1));
  EXPECT_EQ(200u, target(2));
  // 300 kbit/s runs out in the second stream: 100, then 200 of its 300, then nothing for the
  // third.
  ASSERT_EQ(0, parent->SetTargetSendBitrate(300000));
  EXPECT_EQ(100u, target(0));
  EXPECT_EQ(200u, target(1));
  EXPECT_EQ(0u, target(2));
  // A simulcast index without a child, or no video header, is refused.
  const uint8_t frame[10] = {};
  RtpModuleVideoHeader header;
  header.simulcastIdx = 3;
  EXPECT_EQ(-1, parent->SendOutgoingData(kVideoFrameKey, 100, 0, frame, 10,
                                         nullptr, &header));
  EXPECT_EQ(-1, parent->SendOutgoingData(kVideoFrameKey, 100, 0, frame, 10));
  // The parent's next call goes through its list of children, so a pointer left behind by the
  // deleted one would be used there.
  children.pop_back();  // a child leaves its parent when deleted
  ASSERT_EQ(0, parent->SetCameraDelay(10));
  EXPECT_EQ(-1, children[0]->SetCameraDelay(1001));
}

TEST_F(ModuleTest, ProcessSendsReportsOnlyWhenRtcpIsOn) {
  auto m = Make(true, &transport_);
  m->Process();
  EXPECT_EQ(5, m->TimeUntilNextProcess());
  // Far beyond any report interval, so only the RTCP method, still off, can be what holds the
  // report back.
  clock_.nowMs += 10000;
  EXPECT_LE(m->TimeUntilNextProcess(), 0);
  m->Process();
  EXPECT_TRUE(transport_.rtcp.empty());
  m->SetRTCPStatus(kRtcpCompound);
  EXPECT_EQ(kRtcpCompound, m->RTCP());
  clock_.nowMs += 2501;
  m->Process();
  ASSERT_EQ(1u, transport_.rtcp.size());
  // The module was not told to send and has received nothing, so the packet is a receiver report
  // without report blocks.
  EXPECT_EQ(std::vector<K>{K::kReceiverReport}, RtcpKinds(transport_.rtcp[0]));
  EXPECT_EQ(-1, m->SetPeriodicDeadOrAliveStatus(true, 0));
}

// Process: time-outs every 100 ms, dead-or-alive once per period; the
// audio side's telephone events reach the other module's observer.
TEST_F(ModuleTest, ProcessTimeoutsDeadOrAliveAndTelephoneEvents) {
  clock_.nowMs = 100000;
  LoopTransport out;
  AliveAndEvents observer;
  auto a = Make(true, &out);
  RtpRtcp::Configuration c;
  c.audio = true;
  c.clock = &clock_;
  c.incomingData = &sink_;
  c.incomingMessages = &observer;
  c.telephoneEvents = &observer;
  // Built directly because Make has no way to pass an observer. It stands after the observer, so
  // it is destroyed first.
  ModuleRtpRtcpImpl b(c);
  CodecInst pcmu = Pcmu();
  CodecInst events = pcmu;
  std::snprintf(events.plname, sizeof(events.plname), "telephone-event");
  events.pltype = 106;
  // The cast gives both list entries the same pointer type, which a braced list needs here.
  for (RtpRtcp* m : {a.get(), static_cast<RtpRtcp*>(&b)}) {
    ASSERT_EQ(0, m->RegisterSendPayload(pcmu));
    ASSERT_EQ(0, m->RegisterReceivePayload(pcmu));
    ASSERT_EQ(0, m->RegisterSendPayload(events));
    ASSERT_EQ(0, m->RegisterReceivePayload(events));
  }
  b.SetTelephoneEventStatus(true, false, true);
  b.SetPacketTimeout(1500, 0);
  ASSERT_EQ(0, b.SetPeriodicDeadOrAliveStatus(true, 1));
  a->SetSendingStatus(true);
  a->SetSendingMediaStatus(true);
  const uint8_t samples[160] = {};
  ASSERT_EQ(0, a->SendOutgoingData(kAudioFrameSpeech, 0, 160, samples, 160));
  // Event 5 for 160 ms. The event's packets go out with the audio calls below, as the clock moves
  // on in steps of 20 ms.
  ASSERT_EQ(0, a->SendTelephoneEventOutband(5, 160, 10));
  for (int i = 0; i < 4; ++i) {
    clock_.nowMs += 20;
    a->SendOutgoingData(kAudioFrameSpeech, 0, 320 + 160 * i, samples, 160);
  }
  for (const auto& p : out.rtp)
    b.IncomingPacket(p.data(), static_cast<uint16_t>(p.size()));
  ASSERT_FALSE(observer.events.empty());
  EXPECT_EQ(5, observer.events.front());
  // The clock is now 480 ms past the point where the timer was switched on, short of the period of
  // 1 s.
  clock_.nowMs += 400;
  b.Process();
  EXPECT_TRUE(observer.alive.empty());  // the period has not passed
  // Now 1180 ms after the start, so the period is over. The last packets came in at 80 ms, which
  // makes the silence 1100 ms: longer than the period, hence dead, but below the time-out of 1500
  // ms.
  clock_.nowMs += 700;
  b.Process();
  ASSERT_EQ(1u, observer.alive.size());
  EXPECT_EQ(kRtpDead, observer.alive[0]);  // 1100 ms without RTP or RTCP
  EXPECT_EQ(0, observer.timeouts);
  out.rtp.clear();
  ASSERT_EQ(0, a->SendOutgoingData(kAudioFrameSpeech, 0, 5000, samples, 160));
  for (const auto& p : out.rtp)
    EXPECT_EQ(0, b.IncomingPacket(p.data(), static_cast<uint16_t>(p.size())));
  // Only 900 ms after the first verdict, yet the second is due: the periods run on from the start
  // at 1000 and 2000 ms, and the clock stands at 2080. The packet is 900 ms old, less than a
  // period, hence alive.
  clock_.nowMs += 900;
  b.Process();
  ASSERT_EQ(2u, observer.alive.size());
  EXPECT_EQ(kRtpAlive, observer.alive[1]);
  EXPECT_EQ(0, observer.timeouts);
  // The last packet is now 900 + 1600 = 2500 ms old, past the limit of 1500.
  clock_.nowMs += 1600;
  b.Process();
  EXPECT_EQ(1, observer.timeouts);
  clock_.nowMs += 200;
  b.Process();
  EXPECT_EQ(1, observer.timeouts);  // once per silence
  bool on = false;
  uint8_t period = 0;
  b.PeriodicDeadOrAliveStatus(on, period);
  EXPECT_TRUE(on);
  EXPECT_EQ(1, period);
}

// Two modules joined: the round trip comes from our own sender-report
// history, as the RTCP receiver looks up the report a block answers.
TEST_F(ModuleTest, RoundTripTimeFromTheSenderReportHistory) {
  LoopTransport aOut, bOut;
  auto a = Make(true, &aOut);
  auto b = Make(true, &bOut);
  a->SetRTCPStatus(kRtcpCompound);
  b->SetRTCPStatus(kRtcpCompound);
  a->SetSendingStatus(true);
  a->SetRemoteSSRC(b->SSRC());
  b->SetRemoteSSRC(a->SSRC());
  // B needs reception statistics for a report block: one RTP packet.
  const CodecInst pcmu = Pcmu();
  ASSERT_EQ(0, a->RegisterSendPayload(pcmu));
  ASSERT_EQ(0, b->RegisterReceivePayload(pcmu));
  a->SetSendingMediaStatus(true);
  const uint8_t samples[160] = {};
  ASSERT_EQ(0, a->SendOutgoingData(kAudioFrameSpeech, 0, 160, samples, 160));
  ASSERT_FALSE(aOut.rtp.empty());
  ASSERT_EQ(0,
            b->IncomingPacket(aOut.rtp.back().data(),
                              static_cast<uint16_t>(aOut.rtp.back().size())));
  EXPECT_EQ(1, sink_.packets);
  // A's sender report; B answers 200 ms later with a receiver report that
  // carries the report's time and the delay.
  clock_.nowMs = 10000;
  // A's report leaves at 10000 and is delivered at the same instant, so B measures its delay from
  // there.
  ASSERT_EQ(0, a->SendRTCP(kRtcpReport));
  aOut.DeliverRtcp(*b);
  clock_.nowMs = 10200;
  ASSERT_EQ(0, b->SendRTCP(kRtcpReport));
  // B states a delay of 200 ms and its answer needs 50 ms to arrive: 250 - 200 = 50. The tolerance
  // of 1 allows for rounding, as RTCP carries these times in units of 1/65536 s.
  clock_.nowMs = 10250;
  bOut.DeliverRtcp(*a);
  uint16_t rtt = 0, avg = 0, mn = 0, mx = 0;
  ASSERT_EQ(0, a->RTT(b->SSRC(), &rtt, &avg, &mn, &mx));
  EXPECT_NEAR(50, rtt, 1);
  EXPECT_EQ(rtt, mn);
  EXPECT_EQ(rtt, mx);
  // A's processing runs, then A stands still (the process stopped) while
  // B's next answer waits unread: read 1.5 s later it gives no round trip.
  a->Process();
  // Drops anything Process may have sent, so that B sees only the report sent next.
  aOut.rtcp.clear();
  ASSERT_EQ(0, a->SendRTCP(kRtcpReport));
  aOut.DeliverRtcp(*b);
  clock_.nowMs = 10450;
  ASSERT_EQ(0, b->SendRTCP(kRtcpReport));
  // Taken at face value this answer would give 12000 - 10250 - 200 = 1550 ms. The maximum checked
  // below must still be the 50 from before.
  clock_.nowMs = 12000;
  bOut.DeliverRtcp(*a);
  uint16_t after = 0;
  ASSERT_EQ(0, a->RTT(b->SSRC(), &after, &avg, &mn, &mx));
  EXPECT_EQ(rtt, mx);
}

// The engines' codec records: a voice rate below 0 counts as any rate, a
// payload type outside 8 bits is refused instead of wrapping, and a video
// record registers at 90 kHz.
TEST_F(ModuleTest, CodecRecordsRegisterAndLookUp) {
  auto audio = Make(true, &transport_);
  CodecInst pcmu = Pcmu();
  pcmu.rate = -1;
  ASSERT_EQ(0, audio->RegisterReceivePayload(pcmu));
  int8_t pt = -1;
  ASSERT_EQ(0, audio->ReceivePayloadType(pcmu, &pt));
  EXPECT_EQ(0, pt);
  CodecInst wide = Pcmu();
  wide.plfreq = 16000;
  EXPECT_EQ(-1, audio->ReceivePayloadType(wide, &pt));
  CodecInst wrapped = Pcmu();
  // Narrowed to 8 bits, 300 would be 44, a valid type that nobody asked for.
  wrapped.pltype = 300;
  EXPECT_EQ(-1, audio->RegisterSendPayload(wrapped));
  EXPECT_EQ(-1, audio->RegisterReceivePayload(wrapped));
  ASSERT_EQ(0, audio->RegisterSendPayload(Pcmu()));
  EXPECT_EQ(8000u, audio->CurrentSendFrequencyHz());
  EXPECT_EQ(kRtpNoVideo, audio->SendVideoCodecType());

  auto video = Make(false, &transport_);
  VideoCodec vp8;
  vp8.codecType = kVideoCodecVP8;
  std::snprintf(vp8.plName, sizeof(vp8.plName), "VP8");
  vp8.plType = 100;
  vp8.maxBitrate = 2000;
  ASSERT_EQ(0, video->RegisterReceivePayload(vp8));
  ASSERT_EQ(0, video->ReceivePayloadType(vp8, &pt));
  EXPECT_EQ(100, pt);
  ASSERT_EQ(0, video->RegisterSendPayload(vp8));
  EXPECT_EQ(0, video->DeRegisterSendPayload(100));
  // The type is already gone, so removing it a second time fails.
  EXPECT_EQ(-1, video->DeRegisterSendPayload(100));
}

// Counters reset, the last received report as a compact NTP, and what a
// default module reports of its children's FEC.
TEST_F(ModuleTest, CountersLastReceivedNtpAndChildFec) {
  LoopTransport aOut;
  auto a = Make(true, &aOut);
  auto b = Make(true, &transport_);
  ASSERT_EQ(0, a->RegisterSendPayload(Pcmu()));
  a->SetSendingStatus(true);
  a->SetSendingMediaStatus(true);
  const uint8_t samples[160] = {};
  ASSERT_EQ(0, a->SendOutgoingData(kAudioFrameSpeech, 0, 160, samples, 160));
  uint32_t bytes = 0, packets = 0;
  ASSERT_EQ(0, a->DataCountersRTP(&bytes, &packets, nullptr, nullptr));
  // The 160 payload bytes alone; the RTP header is not counted.
  EXPECT_EQ(160u, bytes);
  EXPECT_EQ(1u, packets);
  ASSERT_EQ(0, a->ResetSendDataCountersRTP());
  a->DataCountersRTP(&bytes, &packets, nullptr, nullptr);
  EXPECT_EQ(0u, bytes);
  EXPECT_EQ(0u, packets);

  uint32_t arrivalSec = 0, arrivalFrac = 0, remoteSr = 0;
  // No sender report has arrived yet, so there is no time to give.
  EXPECT_EQ(-1, b->LastReceivedNtp(arrivalSec, arrivalFrac, remoteSr));
  a->SetRTCPStatus(kRtcpCompound);
  b->SetRTCPStatus(kRtcpCompound);
  b->SetRemoteSSRC(a->SSRC());
  clock_.nowMs = 5000;
  ASSERT_EQ(0, a->SendRTCP(kRtcpSr));
  aOut.DeliverRtcp(*b);
  uint32_t ntpSec = 0, ntpFrac = 0;
  ASSERT_EQ(0, b->RemoteNTP(&ntpSec, &ntpFrac, nullptr, nullptr));
  ASSERT_EQ(0, b->LastReceivedNtp(arrivalSec, arrivalFrac, remoteSr));
  // The low 16 bits of the seconds and the high 16 of the fraction, the form in which a report
  // block names the report it answers.
  EXPECT_EQ((ntpSec << 16) | (ntpFrac >> 16), remoteSr);
  EXPECT_NE(0u, arrivalSec);
  RTCPReceiver::SenderInfo info;
  ASSERT_EQ(0, b->RemoteRTCPStat(&info));
  EXPECT_EQ(ntpSec, info.ntpSeconds);

  const FecProtectionParams params;
  EXPECT_EQ(-1, a->SetFecProtection(&params, &params));  // audio
  auto parent = Make(false, nullptr);
  auto child = Make(false, &transport_, parent.get());
  // Starts as true, so that the false expected below shows the call wrote it.
  bool enabled = true;
  uint8_t red = 0, fec = 0;
  parent->GenericFECStatus(enabled, red, fec);
  EXPECT_FALSE(enabled);
  ASSERT_EQ(0, child->SetGenericFECStatus(true, 96, 97));
  parent->GenericFECStatus(enabled, red, fec);
  EXPECT_TRUE(enabled);
  EXPECT_EQ(0, parent->SetFecProtection(&params, &params));
}

// A receive-only module acknowledges decoded pictures of the stream it
// receives, under that stream's payload type.
TEST_F(ModuleTest, PictureSelectionNamesTheReceivedPayloadType) {
  auto b = Make(false, &transport_);
  VideoCodec raw;
  raw.codecType = kVideoCodecI420;
  std::snprintf(raw.plName, sizeof(raw.plName), "I420");
  raw.plType = 100;
  ASSERT_EQ(0, b->RegisterReceivePayload(raw));
  ASSERT_EQ(0, b->SetRTCPStatus(kRtcpCompound));
  EXPECT_EQ(-1, b->SendRTCPPictureSelection(5));  // nothing received yet
  // 0x80 is version 2 without CSRCs, and 0xE4 is the marker bit plus 100, the type registered
  // above. Sequence number 1, timestamp 9 and SSRC 0x1234 follow, then four payload bytes.
  const uint8_t packet[] = {0x80, 0xE4, 0, 1, 0, 0, 0, 9, 0, 0, 0x12, 0x34,
                            0x10, 0x00, 0x01, 0x02};
  ASSERT_EQ(0, b->IncomingPacket(packet, sizeof(packet)));
  ASSERT_EQ(0, b->SendRTCPPictureSelection(5));
  ASSERT_FALSE(transport_.rtcp.empty());
  const std::vector<uint8_t>& rtcp = transport_.rtcp.back();
  RtcpReader reader(rtcp.data(), rtcp.size(), true);
  // Without this flag the test would pass even if no picture selection were in the packet, as the
  // check in the loop would not run.
  bool found = false;
  for (K k = reader.Begin(); k != K::kNone; k = reader.Iterate()) {
    if (k == K::kRpsi) {
      found = true;
      EXPECT_EQ(100, reader.Element().payloadType);
    }
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace morva
