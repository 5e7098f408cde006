#include "morva/audio_coding/jitbuf/playout_controller.h"

#include <memory>
#include <vector>

#include "gtest/gtest.h"
#include "morva/audio_coding/jitbuf/jitbuf_codes.h"
#include "morva/audio_coding/jitbuf/packet_input.h"
#include "morva/audio_coding/jitbuf/testing/jbcontroller.h"
#include "morva/audio_coding/jitbuf/testing/jbsignaldouble.h"
#include "morva/audio_coding/jitbuf/testing/jbtestcodecs.h"

namespace {

using jitbuf_testing::JbController;

class JitBufPlayoutTest : public ::testing::Test {
 protected:
  JitBufPlayoutTest()
      : controller_({kJitBufDecoderPcmu, kJitBufDecoderAvt, kJitBufDecoderCng, 20, 21}, 8000),
        shared_(std::make_unique<MorvaJitBuf_SharedMem>()) {}

  void SetUp() override {
    MorvaJitBuf_CodecDef pcmu = jitbuf_testing::JbTestCodecDef(*jitbuf_testing::JbFindTestCodec("pcmu"));
    pcmu.state = &pcmu_state_;
    MorvaJitBuf_CodecDef cng = jitbuf_testing::JbCngDef(13, 8000);
    cng.state = &cng_state_;
    const MorvaJitBuf_CodecDef event = jitbuf_testing::JbEventDef();
    // Two decoder types without a codec here: 20 keeps payloads whole, 21
    // has 10-byte frames of 80 samples.
    MorvaJitBuf_CodecDef whole = pcmu;
    whole.decoder_type = 20;
    whole.payload_type = 120;
    MorvaJitBuf_CodecDef frames = pcmu;
    frames.decoder_type = 21;
    frames.payload_type = 121;
    for (const MorvaJitBuf_CodecDef& def : {pcmu, cng, event, whole, frames}) {
      ASSERT_EQ(0, MorvaJitBuf_DbAdd(&mcu()->codec_db, &def));
    }
    mcu()->avt_playout = 1;
    *shared_ = MorvaJitBuf_SharedMem();
    MorvaJitBuf_McuAddressInit(mcu(), &shared_->answer, &shared_->report, nullptr);
  }

  MorvaJitBuf_McuInst* mcu() { return controller_.mcu(); }
  const MorvaJitBuf_Answer& answer() const { return shared_->answer; }

  int In(uint16_t sequence, uint32_t timestamp, int bytes = 160, int payload_type = 0,
         uint32_t arrival = 0) {
    std::vector<uint8_t> payload(static_cast<size_t>(bytes), static_cast<uint8_t>(sequence));
    MorvaJitBuf_Packet packet;
    packet.payload_type = static_cast<int16_t>(payload_type);
    packet.sequence = sequence;
    packet.timestamp = timestamp;
    packet.ssrc = 3;
    packet.payload = payload.data();
    packet.length = static_cast<int16_t>(bytes);
    return MorvaJitBuf_RecInInternal(mcu(), &packet, arrival);
  }

  // 20 ms packets of one stream, their arrivals on the receive clock (8 kHz
  // samples).
  struct Stream {
    uint16_t sequence = 1;
    uint32_t timestamp = 0;
    uint32_t now = 80;
  };
  // A new stream from an empty buffer.
  void Fresh() {
    MorvaJitBuf_PacketBufferFlush(&mcu()->packet_buffer);
    mcu()->restart = 1;
    mcu()->stream_start = 1;
    mcu()->packet_buffer.discarded = 0;
  }
  // A second of packets in time, with the playout calls of that time.
  void InTime(jitbuf_testing::JbSignalDouble* signal, Stream* s) {
    for (int call = 0; call < 100; ++call, s->now += 80) {
      if (call % 2 == 0) ASSERT_NO_FATAL_FAILURE(AtOnce(s, 1));
      ASSERT_EQ(0, signal->Step());
    }
    ASSERT_LE(mcu()->playout.estimator.optimal_level, 2 * 256);
  }
  // |count| packets arriving together now.
  void AtOnce(Stream* s, int count) {
    for (int i = 0; i < count; ++i, s->timestamp += 160) {
      ASSERT_EQ(0, In(s->sequence++, s->timestamp, 160, 0, s->now));
    }
  }

  // One controller run on this report.
  int Run(uint32_t end_timestamp, int samples_left, int mode, int frame_length = 160) {
    shared_->report.end_timestamp = end_timestamp;
    shared_->report.samples_left = static_cast<int16_t>(samples_left);
    shared_->report.mode = static_cast<int16_t>(mode);
    shared_->report.frame_length = static_cast<int16_t>(frame_length);
    return MorvaJitBuf_SignalMcu(mcu());
  }

  std::vector<MorvaJitBuf_ListedPayload> Payloads() const {
    std::vector<MorvaJitBuf_ListedPayload> out(64);
    out.resize(static_cast<size_t>(MorvaJitBuf_ReadPayloadList(&answer(), out.data(), 64)));
    return out;
  }

  // Restarts playout at a first packet at |timestamp|.
  void Start(uint32_t timestamp) {
    ASSERT_EQ(0, In(1, timestamp));
    ASSERT_EQ(0, Run(0, 0, kJitBufModeExpand));
    ASSERT_EQ(kJitBufFlagNewDecoder | kJitBufOpNormal, answer().instruction);
  }

  int pcmu_state_ = 0;
  int cng_state_ = 0;
  JbController controller_;
  std::unique_ptr<MorvaJitBuf_SharedMem> shared_;
};

TEST_F(JitBufPlayoutTest, RestartHandsTheDecoderOver) {
  ASSERT_EQ(0, In(1, 4000));
  ASSERT_EQ(0, Run(0, 0, kJitBufModeExpand));
  EXPECT_EQ(kJitBufFlagNewDecoder | kJitBufOpNormal, answer().instruction);
  EXPECT_EQ(4000u, answer().decoder.restart_timestamp);
  EXPECT_EQ(&pcmu_state_, answer().decoder.state);
  EXPECT_EQ(jitbuf_testing::JbCountOneBytePerSample, answer().decoder.decode);
  EXPECT_EQ(8000, answer().decoder.sample_rate);
  EXPECT_EQ(&cng_state_, answer().cng_instance);
  EXPECT_EQ(0u, answer().timestamp_jump);
  EXPECT_EQ(240, mcu()->packet_buffer.packet_size);  // 30 ms until a frame is decoded
  EXPECT_EQ(0, mcu()->restart);
  ASSERT_EQ(1u, Payloads().size());
  EXPECT_EQ(160, Payloads()[0].length);
  EXPECT_EQ(1, Payloads()[0].data[0]);
  EXPECT_EQ(4000u, mcu()->last_timestamp);

  // With nothing buffered a restart waits for a packet to restart at.
  mcu()->restart = 1;
  ASSERT_EQ(0, Run(4160, 0, kJitBufModeNormal));
  EXPECT_EQ(kJitBufOpExpand, answer().instruction);
  EXPECT_EQ(1, mcu()->restart);
}

TEST_F(JitBufPlayoutTest, RedundantCopiesGoOutMarked) {
  // A RED payload first: its copy of 160 samples back is the oldest packet,
  // so playout starts on it, marked for the redundant decoder.
  std::vector<uint8_t> red = {0x80, 160 >> 6, static_cast<uint8_t>((160 & 0x3F) << 2), 160, 0};
  red.insert(red.end(), 320, 0x42);
  MorvaJitBuf_CodecDef red_def = jitbuf_testing::JbRedDef();
  ASSERT_EQ(0, MorvaJitBuf_DbAdd(&mcu()->codec_db, &red_def));
  MorvaJitBuf_Packet packet;
  packet.payload_type = jitbuf_testing::kJbRedPayloadType;
  packet.sequence = 8;
  packet.timestamp = 1160;
  packet.ssrc = 3;
  packet.payload = red.data();
  packet.length = static_cast<int16_t>(red.size());
  ASSERT_EQ(0, MorvaJitBuf_RecInInternal(mcu(), &packet, 0));
  ASSERT_EQ(0, Run(0, 0, kJitBufModeExpand));
  EXPECT_EQ(1000u, answer().decoder.restart_timestamp);
  ASSERT_EQ(1u, Payloads().size());
  EXPECT_EQ(1, Payloads()[0].redundant);
  EXPECT_EQ(kJitBufRedundantPayload | 160, answer().payload_list[0]);
  // The primary follows as a primary.
  ASSERT_EQ(0, Run(1160, 0, kJitBufModeNormal));
  ASSERT_EQ(1u, Payloads().size());
  EXPECT_EQ(0, Payloads()[0].redundant);
}

TEST_F(JitBufPlayoutTest, HalfTheClockAwayRestartsThere) {
  Start(0);
  // 2^31 ahead reads as behind: playout restarts at the packet, which is
  // handed over, not dropped.
  const uint32_t far = 160u + 0x80000000u;
  ASSERT_EQ(0, In(2, far));
  ASSERT_EQ(0, Run(160, 0, kJitBufModeNormal));
  EXPECT_EQ(kJitBufFlagNewDecoder | kJitBufOpNormal, answer().instruction);
  EXPECT_EQ(far, answer().decoder.restart_timestamp);
  ASSERT_EQ(1u, Payloads().size());
  EXPECT_EQ(2, Payloads()[0].data[0]);
  EXPECT_EQ(0, mcu()->packet_buffer.packets);
}

TEST_F(JitBufPlayoutTest, EnoughLeftPlaysOnWithoutPayloads) {
  Start(0);
  mcu()->expand_counter = 7;
  ASSERT_EQ(0, Run(160, 200, kJitBufModeNormal));  // 25 ms left
  EXPECT_EQ(kJitBufOpNormal, answer().instruction);
  EXPECT_TRUE(Payloads().empty());
  EXPECT_EQ(7, mcu()->expand_counter);
}

TEST_F(JitBufPlayoutTest, LongExpandThenATimelyPacketResetsTheDecoder) {
  jitbuf_testing::JbSignalDouble signal(mcu());
  ASSERT_EQ(0, In(1, 0));
  ASSERT_EQ(0, signal.Step());  // restarts on it
  for (int i = 0; i < 120; ++i) signal.Step();
  EXPECT_GT(mcu()->expand_counter, 100);
  // Expand does not move the end time stamp: a packet there is in time.
  ASSERT_EQ(0, In(2, signal.end_timestamp()));
  ASSERT_EQ(0, signal.Step());
  EXPECT_EQ(kJitBufFlagResetDecoder | kJitBufOpNormal, signal.answer().instruction);
  EXPECT_EQ(1u, signal.payloads().size());
  EXPECT_EQ(1, signal.decoder_resets());
  EXPECT_EQ(0, mcu()->expand_counter);
}

// Packets that arrive at once, contiguous after the last one played (those
// of a time in which this side or the path stood still): a burst within
// twice the target and kJitBufBurstExcessMs is played out and sped up; a
// longer one loses its oldest packets at once, down to the target, and
// playout goes on at the newest.
TEST_F(JitBufPlayoutTest, ABurstFarPastTheTargetLosesItsOldestPackets) {
  const struct {
    int burst;  // 20 ms packets
    bool dropped;
  } cases[] = {{10, false}, {25, true}, {75, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.burst);
    MorvaJitBuf_PacketBufferFlush(&mcu()->packet_buffer);
    mcu()->restart = 1;
    mcu()->packet_buffer.discarded = 0;
    jitbuf_testing::JbSignalDouble signal(mcu());
    uint16_t sequence = 1;
    uint32_t timestamp = 0;
    // A second of packets in time.
    for (int call = 0; call < 100; ++call) {
      if (call % 2 == 0) {
        ASSERT_EQ(0, In(sequence++, timestamp));
        timestamp += 160;
      }
      ASSERT_EQ(0, signal.Step());
    }
    ASSERT_LE(mcu()->playout.estimator.optimal_level, 2 * 256);
    for (int i = 0; i < c.burst; ++i) {
      ASSERT_EQ(0, In(sequence++, timestamp));
      timestamp += 160;
    }
    // The drop, at most ten calls of concealment, the merge onto the newest.
    for (int call = 0; call < 14; ++call) ASSERT_EQ(0, signal.Step());
    const uint16_t discarded = mcu()->packet_buffer.discarded;
    if (c.dropped) {
      EXPECT_GE(discarded, c.burst - 3);
      // What is left is the target's worth of the newest packets.
      EXPECT_LE(mcu()->packet_buffer.packets, 1);
      EXPECT_GE(signal.end_timestamp(), timestamp - 2 * 160);
    } else {
      EXPECT_EQ(0, discarded);
      EXPECT_GE(mcu()->packet_buffer.packets, c.burst - 8);
    }
  }
}

// This side stood still for 1.5 s while the sender went on; its socket's
// backlog then comes in two pieces with playout calls between them. The
// first, far past the target, is dropped down to it; a second that arrives
// with it (within kJitBufOutageBacklogMs of the first packet after the gap)
// is dropped down to the target too, while one that comes later is a burst
// within the excess, played out sped up.
TEST_F(JitBufPlayoutTest, EveryPieceOfAnOutagesBacklogLosesItsOldestPackets) {
  const struct {
    int second_after_ms;  // the second piece's arrival after the first's
    bool dropped;
  } cases[] = {{10, true}, {200, true}, {400, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second_after_ms);
    Fresh();
    jitbuf_testing::JbSignalDouble signal(mcu());
    Stream stream;
    ASSERT_NO_FATAL_FAILURE(InTime(&signal, &stream));
    stream.now += 1500 * 8;
    ASSERT_NO_FATAL_FAILURE(AtOnce(&stream, 25));
    for (int call = 0; call < 2; ++call) ASSERT_EQ(0, signal.Step());
    ASSERT_GE(mcu()->packet_buffer.discarded, 20);
    const uint16_t first = mcu()->packet_buffer.discarded;
    // Playout goes on meanwhile.
    for (int ms = 0; ms < c.second_after_ms; ms += 10, stream.now += 80) {
      ASSERT_EQ(0, signal.Step());
    }
    ASSERT_NO_FATAL_FAILURE(AtOnce(&stream, 9));
    for (int call = 0; call < 3; ++call) ASSERT_EQ(0, signal.Step());
    if (c.dropped) {
      EXPECT_GE(mcu()->packet_buffer.discarded - first, 6);
      EXPECT_LE(mcu()->packet_buffer.packets, 2);
    } else {
      EXPECT_EQ(first, mcu()->packet_buffer.discarded);
      EXPECT_GE(mcu()->packet_buffer.packets, 7);
    }
  }
}

// Packets that waited while this side stood still for 300 ms (the receive
// clock went on, no playout call came: the process was held up, its device
// played the periods as silence) are as late as the device is ahead: past
// twice the target they are dropped down to it, though the gap is short of
// an outage and the burst within kJitBufBurstExcessMs. After the same gap
// with playout going on (the path stood still, playout concealed the loss)
// they are played out sped up. A gap within kJitBufHeldUpMs of the playout
// of its time is neither.
TEST_F(JitBufPlayoutTest, WhatWaitedWhileThisSideStoodStillLosesItsOldestPackets) {
  const struct {
    int gap_ms;
    int played_ms;  // playout calls during the gap
    bool dropped;
  } cases[] = {{300, 0, true}, {300, 80, true}, {300, 300, false}, {120, 80, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.gap_ms << " " << c.played_ms);
    Fresh();
    jitbuf_testing::JbSignalDouble signal(mcu());
    Stream stream;
    ASSERT_NO_FATAL_FAILURE(InTime(&signal, &stream));
    for (int ms = 0; ms < c.played_ms; ms += 10) ASSERT_EQ(0, signal.Step());
    stream.now += static_cast<uint32_t>(c.gap_ms) * 8;
    const int burst = c.gap_ms / 20;
    ASSERT_NO_FATAL_FAILURE(AtOnce(&stream, burst));
    for (int call = 0; call < 3; ++call) ASSERT_EQ(0, signal.Step());
    if (c.dropped) {
      EXPECT_GE(mcu()->packet_buffer.discarded, burst - 4);
      EXPECT_LE(mcu()->packet_buffer.packets, 2);
    } else {
      EXPECT_EQ(0, mcu()->packet_buffer.discarded);
      EXPECT_GE(mcu()->packet_buffer.packets, burst - 3);
    }
  }
}

// The receive clock counts samples of the output rate, so a change of rate
// (a codec of another rate takes over) rescales it; the next packet, 20 ms
// later at the new rate, is no outage. In both directions.
TEST_F(JitBufPlayoutTest, AChangeOfRateIsNoOutage) {
  for (auto [from, to] : {std::pair{8000, 16000}, {16000, 8000}}) {
    SCOPED_TRACE(from);
    ASSERT_EQ(0, MorvaJitBuf_McuSetFs(mcu(), from));
    mcu()->stream_start = 1;
    const uint32_t ms = 36000000;  // ten hours into the tick clock
    ASSERT_EQ(0, In(1, 0, 160, 0, ms * (from / 1000)));
    ASSERT_EQ(0, In(2, 160, 160, 0, (ms + 20) * (from / 1000)));
    ASSERT_EQ(0, MorvaJitBuf_McuSetFs(mcu(), to));
    ASSERT_EQ(0, In(3, 320, 160, 0, (ms + 40) * (to / 1000)));
    EXPECT_EQ(0, mcu()->outage_burst);
    ASSERT_EQ(0, In(4, 480, 160, 0, (ms + 600) * (to / 1000)));
    EXPECT_EQ(1, mcu()->outage_burst);  // a real gap still is one
  }
}

TEST_F(JitBufPlayoutTest, PlayoutOffAndFax) {
  for (auto [mode, operation] : {std::pair{kJitBufPlayoutOff, kJitBufOpAltPlc}, {kJitBufPlayoutFax, kJitBufOpAudioRepetition}}) {
    mcu()->playout_mode = mode;
    for (int call = 0; call < 3; ++call) {
      ASSERT_EQ(0, Run(0, 0, kJitBufModeNormal));
      EXPECT_EQ(operation, answer().instruction) << mode << " " << call;
    }
  }
}

TEST_F(JitBufPlayoutTest, EventDueAddsItsFlag) {
  Start(0);
  ASSERT_EQ(0, In(2, 160, 4, 106 /* the event payload type */));
  ASSERT_EQ(0, In(3, 160));
  // The event packet's 4 bytes are (2, 2, 2, 2): key 2 at volume 2 for 514 samples.
  ASSERT_EQ(0, Run(160, 0, kJitBufModeNormal));
  EXPECT_EQ(kJitBufFlagDtmf | kJitBufOpNormal, answer().instruction);
  EXPECT_EQ(2, answer().dtmf_event);
  EXPECT_EQ(2, answer().dtmf_volume);
  // With no speech left the event plays alone, and playout moves on.
  ASSERT_EQ(0, Run(320, 0, kJitBufModeNormal));
  EXPECT_EQ(kJitBufFlagDtmf | kJitBufOpDtmf, answer().instruction);
}

TEST_F(JitBufPlayoutTest, ExtractionTakesFollowingPackets) {
  Start(0);
  // Preemptive expand with less than 10 ms left and 10 ms packets takes 20 ms:
  // the next two packets by sequence number.
  for (uint16_t i = 0; i < 3; ++i) ASSERT_EQ(0, In(static_cast<uint16_t>(10 + i), 160 + 80u * i, 80));
  MorvaJitBuf_DelayEstimator& estimator = mcu()->playout.estimator;
  estimator.packet_length = 80;
  estimator.optimal_level = 8 * 256;
  estimator.filtered_level = 0;
  estimator.stretch_hold_off = 0;
  ASSERT_EQ(0, Run(160, 0, kJitBufModeNormal, 80));
  EXPECT_EQ(kJitBufOpPreemptiveExpand, answer().instruction);
  ASSERT_EQ(2u, Payloads().size());
  EXPECT_EQ(10, Payloads()[0].data[0]);
  EXPECT_EQ(11, Payloads()[1].data[0]);
  EXPECT_EQ(1, estimator.prev_time_stretch);
  EXPECT_EQ(160, estimator.stretch_memory);

  // Frames of one payload share its sequence number: the next is taken when
  // its time stamp is one packet after the first.
  MorvaJitBuf_PacketBufferFlush(&mcu()->packet_buffer);
  ASSERT_EQ(0, In(13, 400, 30, 121));  // three 10-byte frames
  mcu()->restart = 0;
  estimator.prev_time_stretch = 0;
  estimator.stretch_hold_off = 0;
  estimator.filtered_level = 0;
  estimator.packet_length = 80;
  ASSERT_EQ(0, Run(400, 0, kJitBufModeNormal, 80));
  EXPECT_EQ(kJitBufOpPreemptiveExpand, answer().instruction);
  EXPECT_EQ(2u, Payloads().size());  // 20 ms of the three frames
  EXPECT_EQ(1, mcu()->packet_buffer.packets);

  // A payload that would not fit in the answer ends the list and stays.
  MorvaJitBuf_PacketBufferFlush(&mcu()->packet_buffer);
  for (uint16_t i = 0; i < 3; ++i) ASSERT_EQ(0, In(static_cast<uint16_t>(20 + i), 600 + 10u * i, 3000, 120));
  mcu()->restart = 0;
  ASSERT_EQ(0, Run(600, 0, kJitBufModeNormal, 10));
  ASSERT_EQ(2u, Payloads().size());
  EXPECT_EQ(3000, Payloads()[1].length);
  EXPECT_EQ(21, Payloads()[1].data[0]);
  EXPECT_EQ(1, mcu()->packet_buffer.packets);
}

TEST_F(JitBufPlayoutTest, StretchingHeldOffAfterAStretch) {
  MorvaJitBuf_PlayoutStats stats = {};
  MorvaJitBuf_ResetAutomode(&stats.estimator, 240);
  stats.estimator.packet_length = 160;
  stats.estimator.optimal_level = 256;
  // Upper limit: max(256, 192 + 256) = 448. A level of 3 packets is above it.
  const int32_t three_packets = 480;
  auto decide = [&](int previous_mode, int32_t buffered) {
    return MorvaJitBuf_BufstatsDecision(&stats, 160, buffered, 1000, 1000, 0, 0, previous_mode,
                                        kJitBufPlayoutOn, 80, 0, 1, 0);
  };
  for (int i = 0; i < 400; ++i) decide(kJitBufModeNormal, three_packets);
  ASSERT_EQ(kJitBufDecisionAccelerate, decide(kJitBufModeNormal, three_packets));
  // The call that reports the stretch and the four after it refuse (hold-off
  // 16, 8, 4, 2, 1); the sixth accelerates again.
  stats.estimator.prev_time_stretch = 1;
  stats.estimator.stretch_memory = 0;
  EXPECT_EQ(kJitBufDecisionNormal, decide(kJitBufModeSuccessAccelerate, three_packets));
  for (uint32_t hold_off : {8u, 4u, 2u, 1u}) {
    EXPECT_EQ(kJitBufDecisionNormal, decide(kJitBufModeNormal, three_packets));
    EXPECT_EQ(hold_off, stats.estimator.stretch_hold_off);
  }
  EXPECT_EQ(kJitBufDecisionAccelerate, decide(kJitBufModeNormal, three_packets));
  // Four times the upper limit accelerates even while held off.
  stats.estimator.stretch_hold_off = 32;
  stats.estimator.filtered_level = 4 * 448;
  EXPECT_EQ(kJitBufDecisionAccelerate, decide(kJitBufModeNormal, 4 * 480));
}

// One row per branch of the decision.
TEST_F(JitBufPlayoutTest, DecisionTable) {
  struct Row {
    int playout_mode;
    int previous_mode;
    bool no_packet;
    bool cng_packet;
    int32_t ahead;  // available - playout time stamp
    int32_t generated;
    uint16_t cng_state;
    int32_t expand_counter;
    int event;
    uint16_t filtered;
    uint16_t optimal;
    int16_t packet_length;
    int packet_size;
    int32_t buffered;
    int decision;
  };
  const int N = kJitBufModeNormal;
  const int E = kJitBufModeExpand;
  const int C = kJitBufModeRfc3389Cng;
  const int I = kJitBufModeCodecInternalCng;
  const int off = kJitBufPlayoutOff;
  const int fax = kJitBufPlayoutFax;
  const int on = kJitBufPlayoutOn;
  const Row rows[] = {
      // Playout off and fax.
      {off, N, false, true, 100, 0, 0, 0, 0, 256, 256, 160, 160, 0, kJitBufDecisionRfc3389CngNoPacket},
      {off, N, false, true, 100, 100, 0, 0, 0, 256, 256, 160, 160, 0, kJitBufDecisionRfc3389Cng},
      {off, N, true, false, 0, 0, 1, 0, 0, 256, 256, 160, 160, 0, kJitBufDecisionRfc3389CngNoPacket},
      {fax, N, true, false, 0, 0, 2, 0, 0, 256, 256, 160, 160, 0, kJitBufDecisionCodecInternalCng},
      {off, N, true, false, 0, 0, 0, 0, 0, 256, 256, 160, 160, 0, kJitBufDecisionAltPlc},
      {fax, N, true, false, 0, 0, 0, 0, 0, 256, 256, 160, 160, 0, kJitBufDecisionAudioRepetition},
      {off, N, false, false, 0, 0, 0, 0, 0, 256, 256, 160, 160, 0, kJitBufDecisionNormal},
      {off, N, false, false, 160, 160, 0, 0, 0, 256, 256, 160, 160, 0, kJitBufDecisionNormal},
      {off, N, false, false, 160, 0, 0, 0, 0, 256, 256, 160, 160, 0, kJitBufDecisionAltPlcIncTs},
      {fax, N, false, false, 160, 0, 0, 0, 0, 256, 256, 160, 160, 0, kJitBufDecisionAudioRepetitionIncTs},
      {fax, N, false, false, 160, 0, 1, 0, 0, 256, 256, 160, 160, 0, kJitBufDecisionRfc3389CngNoPacket},
      // Playout on: after an error, comfort noise, nothing buffered.
      {on, kJitBufModeError, true, false, 0, 0, 0, 0, 0, 256, 256, 160, 160, 0, kJitBufDecisionExpand},
      {on, kJitBufModeError, false, false, 0, 0, 0, 0, 0, 256, 256, 160, 160, 0, kJitBufDecisionRestart},
      {on, C, false, true, 100, 0, 1, 0, 0, 256, 256, 160, 160, 0, kJitBufDecisionRfc3389CngNoPacket},
      {on, N, false, true, 100, 0, 0, 0, 0, 256, 256, 160, 160, 0, kJitBufDecisionRfc3389Cng},
      {on, C, false, true, 0, 0, 1, 0, 0, 256, 256, 160, 160, 0, kJitBufDecisionRfc3389Cng},
      {on, N, true, false, 0, 0, 1, 0, 0, 256, 256, 160, 160, 0, kJitBufDecisionRfc3389CngNoPacket},
      {on, N, true, false, 0, 0, 2, 0, 0, 256, 256, 160, 160, 0, kJitBufDecisionCodecInternalCng},
      {on, N, true, false, 0, 0, 0, 0, 1, 256, 256, 160, 160, 0, kJitBufDecisionDtmf},
      {on, N, true, false, 0, 0, 0, 0, 0, 256, 256, 160, 160, 0, kJitBufDecisionExpand},
      {on, N, false, false, 0, 0, 0, 101, 0, 256, 256, 160, 160, 0, kJitBufDecisionResetDecoder},
      // The packet that continues playout.
      {on, E, false, false, 0, 0, 0, 0, 0, 2000, 256, 160, 160, 0, kJitBufDecisionNormal},
      {on, N, false, false, 0, 0, 0, 0, 1, 2000, 256, 160, 160, 0, kJitBufDecisionNormal},
      {on, N, false, false, 0, 0, 0, 0, 0, 2000, 256, 160, 160, 0, kJitBufDecisionAccelerate},
      {on, N, false, false, 0, 0, 0, 0, 0, 0, 256, 160, 160, 0, kJitBufDecisionPreemptiveExpand},
      {on, N, false, false, 0, 0, 0, 0, 0, 300, 256, 160, 160, 0, kJitBufDecisionNormal},
      // Just restarted, no packet length yet: no limits to stretch toward.
      {on, N, false, false, 0, 0, 0, 0, 0, 2000, 256, 0, 160, 0, kJitBufDecisionNormal},
      {on, N, false, false, 0, 0, 0, 0, 0, 0, 256, 0, 160, 0, kJitBufDecisionNormal},
      // Behind playout, and a 2^31 step (read as behind): restart there.
      {on, N, false, false, -80, 0, 0, 0, 0, 256, 256, 160, 160, 0, kJitBufDecisionRestart},
      {on, N, false, false, INT32_MIN, 0, 0, 0, 0, 256, 256, 160, 160, 0, kJitBufDecisionRestart},
      // A gap: keep expanding, merge, or expand.
      {on, E, false, false, 160, 0, 0, 1, 0, 256, 256, 160, 160, 0, kJitBufDecisionExpand},
      {on, E, false, false, 160, 0, 0, 1, 1, 256, 256, 160, 160, 0, kJitBufDecisionDtmf},
      {on, E, false, false, 160, 0, 0, 2, 0, 256, 256, 160, 160, 0, kJitBufDecisionMerge},
      {on, E, false, false, 160, 0, 0, 1, 0, 600, 256, 160, 160, 0, kJitBufDecisionMerge},
      {on, N, false, false, 160, 0, 0, 0, 0, 256, 256, 160, 40, 200, kJitBufDecisionMerge},
      {on, N, false, false, 160, 0, 0, 0, 0, 256, 256, 160, 160, 200, kJitBufDecisionExpand},
      {on, N, false, false, 160, 0, 0, 0, 1, 256, 256, 160, 160, 200, kJitBufDecisionDtmf},
      // A gap after comfort noise.
      {on, C, false, false, 160, 160, 1, 0, 0, 256, 256, 160, 160, 0, kJitBufDecisionNormal},
      {on, C, false, false, 160, 0, 1, 0, 0, 256, 256, 160, 160, 2000, kJitBufDecisionNormal},
      {on, C, false, false, 160, 0, 1, 0, 0, 256, 256, 160, 160, 0, kJitBufDecisionRfc3389CngNoPacket},
      {on, I, false, false, 160, 0, 2, 0, 0, 256, 256, 160, 160, 0, kJitBufDecisionCodecInternalCng},
  };
  for (size_t r = 0; r < std::size(rows); ++r) {
    const Row& row = rows[r];
    MorvaJitBuf_PlayoutStats stats = {};
    MorvaJitBuf_ResetAutomode(&stats.estimator, 240);
    stats.estimator.level_filter_factor = 0;  // keep the level as given
    stats.estimator.stretch_hold_off = 0;
    stats.estimator.filtered_level = row.filtered;
    stats.estimator.optimal_level = row.optimal;
    stats.estimator.packet_length = row.packet_length;
    stats.generated_samples = row.generated;
    stats.cng_state = row.cng_state;
    const uint32_t playout = 0xFFFFFF00u;
    EXPECT_EQ(row.decision,
              MorvaJitBuf_BufstatsDecision(&stats, row.packet_size, row.buffered, playout,
                                           playout + static_cast<uint32_t>(row.ahead), row.no_packet,
                                           row.cng_packet, row.previous_mode, row.playout_mode, 80,
                                           row.expand_counter, 1, row.event))
        << "row " << r;
  }
}

}  // namespace
