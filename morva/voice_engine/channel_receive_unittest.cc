/*
 * Feeds RTP packets and module callbacks into a channel and checks its receive side: delay and
 * duration estimates, decoder registration, jitter buffer settings, time-outs, liveness verdicts
 * and SSRC changes. Packets enter through the external transport and pass the real RTP module,
 * while a fake audio coding module records what arrives and returns the results a test sets. The
 * estimates are checked through GetDelayEstimate(), whose value is the packet duration, 20 ms at
 * first, plus the rounded average delay. Tests that expect payloads in the fake must start playout
 * first, because the channel discards them otherwise.
 */
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "morva/rtp_rtcp/rtprtcp.h"
#include "morva/voice_engine/channel.h"
#include "morva/voice_engine/shared_data.h"
#include "morva/voice_engine/testing/engine_harness.h"
#include "morva/voice_engine/testing/fake_audio_coding_module.h"
#include "morva/voice_engine/testing/loop_transport.h"
#include "morva/voice_engine/testing/test_signals.h"
#include "morva/voice_engine/testing/trace_capture.h"
#include "morva/voice_engine/voe_base.h"
#include "morva/voice_engine/voe_network.h"
#include "morva/voice_engine/voe_rtp_rtcp.h"

namespace morva {
namespace voe {
namespace {

using voe_test::FakeAudioCodingModule;

// Records all callbacks of three observer interfaces in arrival order. One mutex covers the four
// lists, so callbacks from different threads cannot corrupt them.
class ChannelReceiveObserver : public VoiceEngineObserver,
                               public ConnectionObserver,
                               public RTPObserver {
 public:
  void CallbackOnError(int channel, int code) override {
    std::lock_guard<std::mutex> lock(mutex);
    errors.push_back({channel, code});
  }
  void OnPeriodicDeadOrAlive(int channel, bool alive) override {
    std::lock_guard<std::mutex> lock(mutex);
    verdicts.push_back({channel, alive});
  }
  void OnIncomingCSRCChanged(int channel, unsigned int csrc, bool added) override {
    std::lock_guard<std::mutex> lock(mutex);
    csrcs.push_back({channel, static_cast<int>(csrc), added});
  }
  void OnIncomingSSRCChanged(int channel, unsigned int ssrc) override {
    std::lock_guard<std::mutex> lock(mutex);
    ssrcs.push_back({channel, ssrc});
  }
  struct Error {
    int channel, code;
  };
  struct Verdict {
    int channel;
    bool alive;
  };
  struct Csrc {
    int channel, csrc;
    bool added;
  };
  struct Ssrc {
    int channel;
    unsigned int ssrc;
  };
  std::mutex mutex;
  std::vector<Error> errors;
  std::vector<Verdict> verdicts;
  std::vector<Csrc> csrcs;
  std::vector<Ssrc> ssrcs;
};

// One channel with an external transport and a fake coding module, both its rates at 16 kHz, so 16
// timestamp units are 1 ms unless a test changes the rate.
class ChannelReceiveTest : public testing::Test {
 protected:
  void SetUp() override {
    // The observer is set before the channel is created, so that the channel has it from the
    // start.
    harness_.set_observer(&observer_);
    channel_id_ = harness_.CreateChannel();
    channel_ = harness_.channel(channel_id_);
    ASSERT_NE(nullptr, channel_);
    // Valid only after CreateChannel(), since creating the channel is what makes the fake module.
    acm_module_ = FakeAudioCodingModule::LastMade();
    acm_module_->receive_frequency = 16000;
    acm_module_->playout_frequency = 16000;
    channel_->GetRtpRtcp(rtp_);
    ASSERT_EQ(0, channel_->RegisterExternalTransport(transport_));
  }
  // Playout ends and the transport is withdrawn while both still exist; transport_ is destroyed
  // before harness_, as it is declared after it.
  void TearDown() override {
    channel_->StopPlayout();
    channel_->DeRegisterExternalTransport();
  }
  Statistics& statistics() { return harness_.shared().statistics(); }
  // A 16 kHz linear packet (payload type 107) through the external entry.
  void Receive(uint16_t sequence, uint32_t timestamp, uint32_t ssrc = 77) {
    const std::vector<uint8_t> packet = voe_test::RtpPacket(107, sequence, timestamp, ssrc, 320);
    channel_->ReceivedRTPPacket(reinterpret_cast<const int8_t*>(packet.data()),
                                static_cast<int32_t>(packet.size()));
  }
  int Delay() {
    int delay = 0;
    channel_->GetDelayEstimate(delay);
    return delay;
  }

  // Declared ahead of harness_ so that the fake factory is in place when the engine is built and
  // is removed only after the engine is gone. Changing the order of these members would break
  // that.
  voe_test::ScopedAudioCodingFactory acm_{voe_test::FakeAudioCodingFactory()};
  voe_test::EngineHarness harness_{false};
  voe_test::LoopTransport transport_;
  ChannelReceiveObserver observer_;
  int channel_id_ = -1;
  Channel* channel_ = nullptr;
  FakeAudioCodingModule* acm_module_ = nullptr;
  RtpRtcp* rtp_ = nullptr;
};

// A discarded payload never reaches UpdatePacketDelay(), so the estimate stays at the initial 20
// ms plus an average of 0. Starting to receive sets the discard counter back to 0.
TEST_F(ChannelReceiveTest, PayloadsAreDiscardedAndCountedWhileNotPlaying) {
  for (uint16_t i = 0; i < 3; ++i) Receive(i, 1600 + 320 * i);
  EXPECT_EQ(3u, channel_->DiscardedPackets());
  EXPECT_TRUE(acm_module_->incoming_headers.empty());
  EXPECT_EQ(20, Delay());
  ASSERT_EQ(0, channel_->StartReceiving());
  EXPECT_EQ(0u, channel_->DiscardedPackets());
}

TEST_F(ChannelReceiveTest, DelayFromThePlayoutTimeStamp) {
  ASSERT_EQ(0, channel_->StartPlayout());
  acm_module_->playout_timestamp = 0;
  // 1600 samples ahead at 16 kHz: 100 ms in the buffer; the first such
  // packet sets the average (kept in tenths) to 1000.
  Receive(1, 1600);
  ASSERT_EQ(1u, acm_module_->incoming_headers.size());
  EXPECT_EQ(20 + 100, Delay());
  // The average then follows with a weight of 1/8: (7 * 1000 + 10 * 20 + 4) >> 3.
  acm_module_->playout_timestamp = 1600 + 320 - 320;
  Receive(2, 1920);
  // 7204 >> 3 is 900 tenths, which rounds to 90 ms. The packets are 320 samples or 20 ms apart, so
  // the total is 110.
  EXPECT_EQ(20 + (((7 * 1000 + 10 * 20 + 4) >> 3) + 5) / 10, Delay());
}

TEST_F(ChannelReceiveTest, DelaysAbove5sCountAsNothing) {
  ASSERT_EQ(0, channel_->StartPlayout());
  // 96000 samples at 16 kHz are 6000 ms, above the limit, so the delay is taken as 0 and the
  // average does not move.
  Receive(1, 6000 * 16);
  EXPECT_EQ(20, Delay());
}

// Each row feeds one packet, and the expected duration carries over from the row before whenever a
// pair is rejected. Rows must stay in order, as each is compared with its predecessor: 1280
// samples are 80 ms and too long, and the last row's 320 samples after sequence 0 give 20 ms.
TEST_F(ChannelReceiveTest, PacketDurationFromConsecutivePackets) {
  ASSERT_EQ(0, channel_->StartPlayout());
  struct {
    uint16_t sequence;
    uint32_t timestamp;
    int duration;
  } const steps[] = {
      {7, 1600, 20},                      // the first packet keeps the initial 20 ms
      {8, 1600 + 480, 30},                // 480 samples apart: 30 ms
      {9, 1600 + 480 + 1280, 30},         // 80 ms is not a packet duration
      {11, 1600 + 480 + 1280 + 320, 30},  // not consecutive
      {65535, 10000, 30},
      {0, 10000 + 160, 30},  // the wrap from 65535 to 0 does not count
      {1, 10000 + 160 + 320, 20},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.sequence);
    // 1 ms in the buffer each time: the average stays at 10 tenths.
    acm_module_->playout_timestamp = step.timestamp - 16;
    Receive(step.sequence, step.timestamp);
    EXPECT_EQ(step.duration + 1, Delay());
  }
}

TEST_F(ChannelReceiveTest, G722RunsAnEightKilohertzClock) {
  ASSERT_EQ(0, channel_->StartPlayout());
  acm_module_->receive_codec_result = 0;
  std::strcpy(acm_module_->receive_codec.plname, "G722");
  // The fake still reports 16000 as its receive frequency, so only the codec name brings the 8 kHz
  // clock. At 16 kHz the same 800 units would be 50 ms and the result 70.
  Receive(1, 800);  // 800 samples of an 8 kHz clock: 100 ms
  EXPECT_EQ(120, Delay());
}

TEST_F(ChannelReceiveTest, OtherRatesLeaveTheEstimateAlone) {
  ASSERT_EQ(0, channel_->StartPlayout());
  acm_module_->receive_frequency = 48000;
  acm_module_->playout_frequency = 48000;
  // The payload is queued, but a 48 kHz clock has no shift in UpdatePacketDelay(), so the estimate
  // keeps its initial 20 ms.
  Receive(1, 4800);
  EXPECT_EQ(1u, acm_module_->incoming_headers.size());
  EXPECT_EQ(20, Delay());
  // A packet at the playout time stamp is no delay at any rate, but the
  // next packet's duration counts from it.
  acm_module_->playout_timestamp = 5000;
  Receive(5, 5000);
  acm_module_->receive_frequency = 16000;
  acm_module_->playout_timestamp = 5000 + 480 - 16;
  // Sequence 6 follows 5 and lies 480 units on, so 480 >> 4 gives 30 ms. It is 16 units ahead of
  // playout, which adds 1 ms.
  Receive(6, 5000 + 480);
  EXPECT_EQ(30 + 1, Delay());
}

TEST_F(ChannelReceiveTest, APayloadTheJitterBufferRefusesIsAWarningOutsideTheEstimate) {
  ASSERT_EQ(0, channel_->StartPlayout());
  // The fake now refuses each payload, which makes the channel return before its delay update.
  acm_module_->incoming_packet_result = -1;
  voe_test::TraceCapture trace;
  Receive(1, 1600);
  const auto lines = trace.Find(
      "Channel::OnReceivedPayloadData() unable to push data to the ACM (error=10027)");
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(kTraceWarning, lines[0].level);
  EXPECT_EQ(20, Delay());
  acm_module_->incoming_packet_result = 0;
  // With no history the 120 ms are taken whole. Had the refused packet counted, its 100 ms would
  // have seeded the average and the result would be 123: (7000 + 1200 + 4) >> 3 is 1025, or 103
  // ms, plus 20.
  Receive(2, 1920);
  EXPECT_EQ(20 + 120, Delay());
}

TEST_F(ChannelReceiveTest, AnUnknownDecoderRefusesItsPayloads) {
  ASSERT_EQ(0, channel_->StartPlayout());
  // Makes the fake refuse each decoder, whatever the codec, so both the direct call and the packet
  // below meet the same failure.
  acm_module_->register_receive_result = -1;
  voe_test::TraceCapture trace;
  statistics().SetLastError(0);
  EXPECT_EQ(-1, channel_->OnInitializeDecoder(5, 96, "nosuchcodec", 8000, 1, 0));
  EXPECT_EQ(VE_AUDIO_CODING_MODULE_ERROR, statistics().LastError());
  const auto lines =
      trace.Find("Channel::OnInitializeDecoder() invalid codec (pt=96, name=nosuchcodec) received - 1");
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(kTraceWarning, lines[0].level);
  // A new payload type whose decoder cannot be made: the module refuses it.
  Receive(1, 1600);
  EXPECT_TRUE(acm_module_->incoming_headers.empty());
  // The failed decoder surfaces as a transport error here, because the packet itself is turned
  // down on its way in.
  EXPECT_EQ(VE_TRANSPORT_ERROR, statistics().LastError());
  // The decoder gets the database's packet size of its row.
  acm_module_->register_receive_result = 0;
  // The callback has no packet size parameter, so the 320 below can come only from the codec
  // table.
  EXPECT_EQ(0, channel_->OnInitializeDecoder(5, 9, "G722", 16000, 1, 64000));
  EXPECT_EQ(320, acm_module_->registered_receive_codecs.back().pacsize);
}

TEST_F(ChannelReceiveTest, MinimumPlayoutDelayRange) {
  const struct {
    int delay;
    int result;
  } cases[] = {{0, 0}, {1000, 0}, {1001, -1}, {-1, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.delay);
    // A marker value inside the valid range: if a refused delay reached the module, 555 would be
    // overwritten.
    acm_module_->min_delay_ms = 555;
    statistics().SetLastError(0);
    EXPECT_EQ(c.result, channel_->SetMinimumPlayoutDelay(c.delay));
    EXPECT_EQ(c.result == 0 ? c.delay : 555, acm_module_->min_delay_ms);
    EXPECT_EQ(c.result == 0 ? 0 : VE_BAD_ARGUMENT, statistics().LastError());
  }
}

// The value 3 lies outside both enumerations. Setting it succeeds and selects the fallback, so
// reading back gives the default mode and not 3.
TEST_F(ChannelReceiveTest, JitterBufferModesMapBothWays) {
  const struct {
    JitBufModes mode;
    AudioPlayoutMode module_mode;
  } playout[] = {{kJitBufDefault, kPlayoutVoice},
                 {kJitBufStreaming, kPlayoutStreaming},
                 {kJitBufFax, kPlayoutFax},
                 {static_cast<JitBufModes>(3), kPlayoutVoice}};
  for (const auto& c : playout) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(0, channel_->SetJitBufPlayoutMode(c.mode));
    EXPECT_EQ(c.module_mode, acm_module_->playout_mode);
    // Starts from a value no mode has, so a getter that writes nothing would fail the comparison.
    JitBufModes back = static_cast<JitBufModes>(-1);
    channel_->GetJitBufPlayoutMode(back);
    EXPECT_EQ(c.mode == 3 ? kJitBufDefault : c.mode, back);
  }
  const struct {
    JitBufBgnModes mode;
    ACMBackgroundNoiseMode module_mode;
  } noise[] = {{kJitBufBgnOn, kBgnOn},
               {kJitBufBgnFade, kBgnFade},
               {kJitBufBgnOff, kBgnOff},
               {static_cast<JitBufBgnModes>(3), kBgnOn}};
  for (const auto& c : noise) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(0, channel_->SetJitBufBGNMode(c.mode));
    EXPECT_EQ(c.module_mode, acm_module_->background_noise_mode);
    JitBufBgnModes back = static_cast<JitBufBgnModes>(-1);
    channel_->GetJitBufBGNMode(back);
    EXPECT_EQ(c.mode == 3 ? kJitBufBgnOn : c.mode, back);
  }
}

// Walks through one full cycle by calling the module callbacks directly, without waiting for real
// time to pass. Two errors are expected in all: one time-out and one restart.
TEST_F(ChannelReceiveTest, ATimeOutIsReportedOnceAndItsEndOnce) {
  bool armed = true;
  int seconds = -7;
  channel_->GetPacketTimeoutNotification(armed, seconds);
  EXPECT_FALSE(armed);
  EXPECT_EQ(-7, seconds);  // not written while off
  ASSERT_EQ(0, channel_->SetPacketTimeoutNotification(true, 2));
  channel_->GetPacketTimeoutNotification(armed, seconds);
  EXPECT_TRUE(armed);
  EXPECT_EQ(2, seconds);
  // The callbacks carry a module id built from engine instance and channel, while the observer
  // must see the plain channel number.
  const int32_t module_id = VoEModuleId(harness_.shared().instance_id(), channel_id_);
  channel_->OnReceivedPacket(module_id, kPacketRtp);  // no time-out yet: nothing
  channel_->OnPacketTimeout(module_id);
  channel_->OnReceivedPacket(module_id, kPacketKeepAlive);  // not media
  // The first media packet after the time-out reports the restart and clears the flag, so the
  // second one is silent.
  channel_->OnReceivedPacket(module_id, kPacketRtp);
  channel_->OnReceivedPacket(module_id, kPacketRtp);
  ASSERT_EQ(2u, observer_.errors.size());
  EXPECT_EQ(channel_id_, observer_.errors[0].channel);
  EXPECT_EQ(VE_RECEIVE_PACKET_TIMEOUT, observer_.errors[0].code);
  EXPECT_EQ(VE_PACKET_RECEIPT_RESTARTED, observer_.errors[1].code);
}

// Stands apart from the fixture because the fixture registers an external transport, and that
// alone would let the time-out be reported.
TEST(ChannelReceiveTimeOutTest, NoTimeOutWithoutReceivingOrAnExternalTransport) {
  voe_test::ScopedAudioCodingFactory acm(voe_test::FakeAudioCodingFactory());
  voe_test::EngineHarness harness(false);
  ChannelReceiveObserver observer;
  harness.set_observer(&observer);
  const int id = harness.CreateChannel();
  Channel* channel = harness.channel(id);
  channel->SetPacketTimeoutNotification(true, 1);
  channel->OnPacketTimeout(VoEModuleId(harness.shared().instance_id(), id));
  EXPECT_TRUE(observer.errors.empty());
}

TEST_F(ChannelReceiveTest, DeadOrAliveVerdicts) {
  ASSERT_EQ(0, channel_->RegisterDeadOrAliveObserver(observer_));
  ASSERT_EQ(0, channel_->SetPeriodicDeadOrAliveStatus(true, 3));
  const int32_t module_id = VoEModuleId(harness_.shared().instance_id(), channel_id_);
  channel_->OnPeriodicDeadOrAlive(module_id, kRtpNoRtp);  // not playing: alive
  channel_->OnPeriodicDeadOrAlive(module_id, kRtpAlive);
  channel_->OnPeriodicDeadOrAlive(module_id, kRtpDead);
  // Playing concealment faded to background noise: nothing real is heard.
  ASSERT_EQ(0, channel_->StartPlayout());
  acm_module_->playout_speech_type = AudioFrame::kPLCCNG;
  AudioFrame frame;
  frame.sample_rate_hz_ = 16000;
  // The channel takes over the speech type when a frame is pulled; setting it on the fake alone
  // would leave the verdict below at alive.
  ASSERT_EQ(0, channel_->GetAudioFrame(0, frame));
  channel_->OnPeriodicDeadOrAlive(module_id, kRtpNoRtp);
  // An explicit kRtpAlive wins even while background noise is played, since the speech type
  // matters only for kRtpNoRtp.
  channel_->OnPeriodicDeadOrAlive(module_id, kRtpAlive);
  std::vector<bool> alive;
  for (const auto& v : observer_.verdicts) {
    EXPECT_EQ(channel_id_, v.channel);
    alive.push_back(v.alive);
  }
  // In order: no RTP without playout, alive, dead, no RTP while playing background noise, alive.
  // That makes two dead and three alive, as the counters below must show.
  EXPECT_EQ((std::vector<bool>{true, true, false, false, true}), alive);
  int dead = 0, alive_count = 0;
  ASSERT_EQ(0, channel_->GetDeadOrAliveCounters(dead, alive_count));
  EXPECT_EQ(2, dead);
  EXPECT_EQ(3, alive_count);
  channel_->ResetDeadOrAliveCounters();
  channel_->GetDeadOrAliveCounters(dead, alive_count);
  EXPECT_EQ(0, dead + alive_count);
  // A disable keeps the sample time set before.
  ASSERT_EQ(0, channel_->SetPeriodicDeadOrAliveStatus(false, 10));
  bool enabled = true;
  int sample_time = 0;
  channel_->GetPeriodicDeadOrAliveStatus(enabled, sample_time);
  EXPECT_FALSE(enabled);
  EXPECT_EQ(3, sample_time);
  // With the check off the counters are refused, even though they still exist.
  EXPECT_EQ(-1, channel_->GetDeadOrAliveCounters(dead, alive_count));
}

TEST_F(ChannelReceiveTest, AnSsrcChangeRestartsTheStatisticsAndTellsTheObserver) {
  ASSERT_EQ(0, channel_->RegisterRTPObserver(observer_));
  ASSERT_EQ(0, channel_->StartPlayout());
  Receive(1, 1600, 1111);
  Receive(2, 1920, 2222);
  // The first packet also counts as an SSRC change, so two packets from two sources give two
  // callbacks.
  ASSERT_EQ(2u, observer_.ssrcs.size());
  EXPECT_EQ(2222u, observer_.ssrcs[1].ssrc);
  EXPECT_EQ(channel_id_, observer_.ssrcs[1].channel);
  uint32_t sent = 0, sent_packets = 0, bytes = 0, packets = 0;
  rtp_->DataCountersRTP(&sent, &sent_packets, &bytes, &packets);
  // Without the reset both packets would be counted. The upper bound leaves open whether the
  // packet that caused the change is included.
  EXPECT_LE(packets, 1u);  // counted afresh for the new stream
}

// Goes through both refusals and then a full round: register, look up, remove. Playout is stopped
// before receiving starts, so that the second refusal is due to receiving alone.
TEST_F(ChannelReceiveTest, ReceivePayloadTypesChangeOnlyWhileIdle) {
  CodecInst codec;
  std::strcpy(codec.plname, "L16");
  codec.pltype = 120;
  codec.plfreq = 16000;
  codec.pacsize = 160;
  codec.channels = 1;
  codec.rate = 256000;
  ASSERT_EQ(0, channel_->StartPlayout());
  EXPECT_EQ(-1, channel_->SetRecPayloadType(codec));
  EXPECT_EQ(VE_ALREADY_PLAYING, statistics().LastError());
  channel_->StopPlayout();
  ASSERT_EQ(0, channel_->StartReceiving());
  EXPECT_EQ(-1, channel_->SetRecPayloadType(codec));
  EXPECT_EQ(VE_ALREADY_RECEIVING, statistics().LastError());
  channel_->StopReceiving();
  ASSERT_EQ(0, channel_->SetRecPayloadType(codec));
  EXPECT_EQ(120, acm_module_->registered_receive_codecs.back().pltype);
  CodecInst looked_up = codec;
  // Cleared so that the 120 read back must come from the RTP module's lookup.
  looked_up.pltype = 0;
  ASSERT_EQ(0, channel_->GetRecPayloadType(looked_up));
  EXPECT_EQ(120, looked_up.pltype);
  // A payload type of -1 asks for removal. The channel finds the number from the rest of the
  // description, so the fake must see 120 and not -1.
  codec.pltype = -1;
  ASSERT_EQ(0, channel_->SetRecPayloadType(codec));
  EXPECT_EQ(120, acm_module_->unregistered_receive_payload_types.back());
}

}  // namespace
}  // namespace voe
}  // namespace morva
