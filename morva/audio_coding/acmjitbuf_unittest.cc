/*
 * Drives ACMJitBuf through its public calls and checks return codes, traced lines and decoded
 * samples. AcmTestFront brings an instance up in the order the class needs: Init, then packet
 * buffer, then decoder, and for stereo the slave before its own decoder. From there a test pushes
 * L16 packets and pulls 10 ms frames, with a fake process-wide clock set before each step so that
 * timing is repeatable. TraceLines collects what the calls log, and draining it between steps ties
 * a line to the call that caused it. The two mapping functions are checked from tables, without an
 * instance.
 */
#include "morva/audio_coding/acmjitbuf.h"

#include <functional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "morva/audio_coding/jitbuf/jitbuf.h"
#include "morva/audio_coding/jitbuf/jitbuf_codes.h"
#include "morva/audio_coding/jitbuf/testing/jbrealcodecs.h"
#include "morva/audio_coding/jitbuf/testing/jbsignals.h"
#include "morva/system/tracetestsupport.h"
#include "platform/clock.h"

namespace morva {
namespace {

// Used both in the packet headers and in the codec definitions. The two have to agree, or RecIn
// finds no decoder for the payload.
constexpr uint8_t kAcmTestL16 = 96;

// The fixed ssrc keeps all packets of a test in one stream, so sequence number and timestamp alone
// decide their place.
RtpHeaderInfo AcmTestHeader(uint16_t sequence, uint32_t timestamp, uint8_t channels = 1) {
  RtpHeaderInfo header;
  header.payloadType = kAcmTestL16;
  header.sequenceNumber = sequence;
  header.timestamp = timestamp;
  header.ssrc = 77;
  header.channels = channels;
  return header;
}

// A front playing L16 at |rate| (stereo with the same decoder on both).
class AcmTestFront {
 public:
  // The calls build on each other: the packet buffer is refused before Init, and the slave has to
  // exist before a decoder can be added with to_master false. Failures are reported with EXPECT
  // because ASSERT returns from the function, which a constructor does not allow.
  AcmTestFront(int rate, bool stereo) {
    const int16_t type = jitbuf_testing::JbRealDecoderType(true, rate, stereo);
    EXPECT_EQ(0, jb.Init());
    EXPECT_EQ(0, jb.AllocatePacketBuffer(&type, 1));
    const MorvaJitBuf_CodecDef def = jitbuf_testing::JbRealCodecDef(true, rate, stereo, kAcmTestL16);
    EXPECT_EQ(0, jb.AddCodec(&def, true));
    if (stereo) {
      EXPECT_EQ(0, jb.AddSlave(&type, 1));
      EXPECT_EQ(0, jb.AddCodec(&def, false));
      jb.SetReceivedStereo(true);
    }
  }
  // A packet of |payload| at |ms| on the engines' clock.
  int32_t Push(uint16_t sequence, uint32_t timestamp, const std::vector<uint8_t>& payload, int ms,
               uint8_t channels = 1) {
    // The time is absolute, not a step: ms 20 sets the clock to 10020. It is set before the call
    // so that the arrival is stamped with it.
    platform::SetFakeClockMs(10000 + ms);
    return jb.RecIn(payload.data(), static_cast<int32_t>(payload.size()), AcmTestHeader(sequence, timestamp, channels));
  }
  int32_t Pull(AudioFrame* frame, int ms) {
    platform::SetFakeClockMs(10000 + ms);
    return jb.RecOut(*frame);
  }
  // The fake clock outlives the object unless cleared, and would then hold time still for later
  // tests.
  ~AcmTestFront() { platform::ClearFakeClock(); }

  ACMJitBuf jb;
};

TEST(ACMJitBufTest, EveryOperationBeforeInitIsRefusedWithItsLine) {
  TraceLines trace;
  ACMJitBuf jb;
  AudioFrame frame;
  ACMNetworkStatistics stats;
  int mode = 0;
  const uint8_t payload[160] = {};
  const int16_t types[] = {kJitBufDecoderPcmu};
  const MorvaJitBuf_CodecDef def = jitbuf_testing::JbRealCodecDef(false, 8000, false, 0);
  // Pairs a call with the line it must trace. The name in the line is not always the method
  // called: EnableVAD reports as SetVADStatus, and AllocatePacketBuffer reports under its
  // per-index helper.
  const struct {
    const char* line;
    std::function<int()> call;
  } cases[] = {
      {"RecIn: JitBuf is not initialized.", [&] { return jb.RecIn(payload, 160, AcmTestHeader(1, 160)); }},
      {"RecOut: JitBuf is not initialized.", [&] { return jb.RecOut(frame); }},
      {"SetExtraDelay: JitBuf is not initialized.", [&] { return jb.SetExtraDelay(20); }},
      {"SetAVTPlayout: JitBuf is not initialized.", [&] { return jb.SetAVTPlayout(true); }},
      {"SetPlayoutMode: JitBuf is not initialized.", [&] { return jb.SetPlayoutMode(kAcmPlayoutFax); }},
      {"SetBackgroundNoiseMode: JitBuf is not initialized.", [&] { return jb.SetBackgroundNoiseMode(1); }},
      {"BackgroundNoiseMode: JitBuf is not initialized.", [&] { return jb.BackgroundNoiseMode(&mode); }},
      {"FlushBuffers: JitBuf is not initialized.", [&] { return jb.FlushBuffers(); }},
      {"CurrentSampFreqHz: JitBuf is not initialized.", [&] { return jb.CurrentSampFreqHz(); }},
      {"ACMJitBuf::AddCodec: JitBuf is not initialized.", [&] { return jb.AddCodec(&def, true); }},
      {"RemoveCodec: JitBuf is not initialized.", [&] { return int(jb.RemoveCodec(1, true)); }},
      {"NetworkStatistics: JitBuf is not initialized.", [&] { return jb.NetworkStatistics(&stats); }},
      {"SetVADMode: JitBuf is not initialized.", [&] { return int(jb.SetVADMode(2)); }},
      {"SetVADStatus: JitBuf is not initialized.", [&] { return jb.EnableVAD(); }},
      {"AllocatePacketBufferByIdxSafe: JitBuf is not initialized.",
       [&] { return jb.AllocatePacketBuffer(types, 1); }},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(-1, c.call()) << c.line;
    // Draining per case keeps one call's line from satisfying the check of the next.
    const std::vector<std::string> lines = trace.Drain();
    EXPECT_TRUE(TraceLines::Has(lines, c.line)) << c.line;
  }
  // The instance is still uninitialised here, yet the null definition must be named in the trace.
  EXPECT_EQ(-1, jb.AddCodec(nullptr, true));
  EXPECT_TRUE(TraceLines::Has(trace.Drain(), "ACMJitBuf::AddCodec: error, codecDef is NULL"));
  // Setting what is set already touches nothing.
  EXPECT_EQ(0, jb.SetPlayoutMode(kAcmPlayoutVoice));
  // Voice and false are the members' initial values, so these calls succeed even before Init. The
  // table above uses fax and true because an unchanged value would return 0 there instead of being
  // refused.
  EXPECT_EQ(0, jb.SetAVTPlayout(false));
  EXPECT_TRUE(trace.Drain().empty());
}

TEST(ACMJitBufTest, SettingsAndTheirRefusals) {
  TraceLines trace;
  AcmTestFront front(8000, false);
  ACMJitBuf& jb = front.jb;
  // Discards what the setup traced, so the checks below see just their own lines.
  trace.Drain();
  // The two values lie directly outside the accepted range 1 to 39.
  for (int16_t type : {0, 40}) {
    EXPECT_EQ(-1, jb.RemoveCodec(type, true));
    EXPECT_TRUE(TraceLines::Has(trace.Drain(), "RemoveCodec: JitBuf error: could not Remove Codec, codec index out of range"));
  }
  // The mode is checked before it is stored or passed on: the old mode 0 remains and a single line
  // is traced, with no further error from an instance.
  EXPECT_EQ(-1, jb.SetVADMode(4));
  EXPECT_EQ(0, jb.VADMode());
  const std::vector<std::string> lines = trace.Drain();
  EXPECT_EQ(1u, lines.size());
  EXPECT_TRUE(TraceLines::Has(lines, "SetVADMode: JitBuf error: could not set VAD mode, mode is not supported"));
  EXPECT_EQ(0, jb.SetVADMode(3));
  EXPECT_EQ(3, jb.VADMode());
  // Here the refusal comes from the jitter buffer itself, so the line carries the instance index
  // and its error code and name.
  EXPECT_EQ(-1, jb.SetExtraDelay(1001));
  EXPECT_TRUE(TraceLines::Has(
      trace.Drain(), "JitBuf-0 Error in function SetExtraDelay, error-code: 1003, error-string: FAULTY_DELAYVALUE"));
  // A mode outside the three constants is accepted and kept as given; the jitter buffer gets
  // playout off for it.
  EXPECT_EQ(0, jb.SetPlayoutMode(5));
  EXPECT_EQ(5, jb.PlayoutMode());
  EXPECT_EQ(0, jb.SetBackgroundNoiseMode(kAcmBgnFade));
  // Starts at a value that is no mode, so the check proves that the call wrote it. The class has
  // no member for this mode.
  int mode = -1;
  EXPECT_EQ(0, jb.BackgroundNoiseMode(&mode));
  EXPECT_EQ(kAcmBgnFade, mode);
  EXPECT_EQ(8000, jb.CurrentSampFreqHz());
  // A payload type nobody decodes, logged with the instance's code.
  EXPECT_EQ(-1, jb.RecIn(std::vector<uint8_t>(160).data(), 160, [] {
    RtpHeaderInfo header = AcmTestHeader(1, 160);
    header.payloadType = 55;
    return header;
  }()));
  // Kept in a variable because Drain empties the trace and two lines are expected from the one
  // failure: the instance's error, then RecIn's own.
  const std::vector<std::string> refused = trace.Drain();
  EXPECT_TRUE(TraceLines::Has(
      refused, "JitBuf-0 Error in function RecInRTPStruct, error-code: 5004, error-string: CODEC_DB_NOT_EXIST"));
  EXPECT_TRUE(TraceLines::Has(refused, "RecIn: JitBuf, error in pushing in Master"));
}

TEST(ACMJitBufTest, PlayoutModesMapToTheJitterBuffers) {
  const struct {
    int module;
    int jitter_buffer;
  } modes[] = {{kAcmPlayoutVoice, kJitBufPlayoutOn}, {kAcmPlayoutFax, kJitBufPlayoutFax},
               {kAcmPlayoutStreaming, kJitBufPlayoutStreaming}, {5, kJitBufPlayoutOff}, {-1, kJitBufPlayoutOff}};
  for (const auto& m : modes) EXPECT_EQ(m.jitter_buffer, ACMJitBufPlayoutMode(m.module)) << m.module;
}

TEST(ACMJitBufTest, SpeechTypeAndVadActivity) {
  using VA = AudioFrame::VADActivity;
  using ST = AudioFrame::SpeechType;
  // The rules behind the rows: with the VAD off the activity is unknown. With it on, normal speech
  // gives active, comfort noise and a passive report give passive, and PLC carries the previous
  // activity over, which is why it appears with both values.
  const struct {
    int type;
    bool vad;
    VA previous;
    ST speech;
    VA activity;
    bool warn;
  } cases[] = {
      {kJitBufOutputNormal, false, AudioFrame::kVadActive, AudioFrame::kNormalSpeech, AudioFrame::kVadUnknown, false},
      {kJitBufOutputPlc, false, AudioFrame::kVadActive, AudioFrame::kPLC, AudioFrame::kVadUnknown, false},
      {kJitBufOutputCng, false, AudioFrame::kVadActive, AudioFrame::kCNG, AudioFrame::kVadUnknown, false},
      {kJitBufOutputPlcToCng, false, AudioFrame::kVadActive, AudioFrame::kPLCCNG, AudioFrame::kVadUnknown, false},
      {kJitBufOutputVadPassive, false, AudioFrame::kVadActive, AudioFrame::kNormalSpeech, AudioFrame::kVadUnknown,
       true},
      {kJitBufOutputVadPassive, true, AudioFrame::kVadActive, AudioFrame::kNormalSpeech, AudioFrame::kVadPassive,
       false},
      {kJitBufOutputNormal, true, AudioFrame::kVadPassive, AudioFrame::kNormalSpeech, AudioFrame::kVadActive, false},
      {kJitBufOutputPlc, true, AudioFrame::kVadPassive, AudioFrame::kPLC, AudioFrame::kVadPassive, false},
      {kJitBufOutputPlc, true, AudioFrame::kVadActive, AudioFrame::kPLC, AudioFrame::kVadActive, false},
      {kJitBufOutputCng, true, AudioFrame::kVadActive, AudioFrame::kCNG, AudioFrame::kVadPassive, false},
      {kJitBufOutputPlcToCng, true, AudioFrame::kVadActive, AudioFrame::kPLCCNG, AudioFrame::kVadPassive, false},
  };
  for (const auto& c : cases) {
    ST speech = AudioFrame::kSpeechTypeUndefined;
    VA activity = AudioFrame::kVadUnknown;
    // Seeded with the opposite of the expected value, so a call that leaves it unwritten fails.
    // The undefined speech type above serves the same purpose.
    bool warn = !c.warn;
    ACMJitBufClassify(c.type, c.vad, c.previous, &speech, &activity, &warn);
    EXPECT_EQ(c.speech, speech) << c.type << " " << c.vad;
    EXPECT_EQ(c.activity, activity) << c.type << " " << c.vad;
    EXPECT_EQ(c.warn, warn) << c.type << " " << c.vad;
  }
}

TEST(ACMJitBufTest, PlaysMonoWithItsRateTypeAndActivity) {
  AcmTestFront front(16000, false);
  const std::vector<int16_t> signal = jitbuf_testing::JbVoiced(16000, 125, 3000, 32000);
  AudioFrame frame;
  for (int c = 0; c < 100; ++c) {
    // A packet holds 20 ms (320 samples at 16 kHz) and a pull takes 10 ms, so a push is due at
    // every second pull. At c = 98, k is 49 and the packet covers samples 15680 to 15999.
    if (c % 2 == 0) {
      const int k = c / 2;
      ASSERT_EQ(0, front.Push(static_cast<uint16_t>(k), static_cast<uint32_t>(320 * k),
                              jitbuf_testing::JbL16Payload(signal.data() + 320 * k, 320), 10 * c));
    }
    ASSERT_EQ(0, front.Pull(&frame, 10 * c));
  }
  EXPECT_EQ(160, frame.samples_per_channel_);
  EXPECT_EQ(16000, frame.sample_rate_hz_);
  EXPECT_EQ(1, frame.num_channels_);
  EXPECT_EQ(AudioFrame::kNormalSpeech, frame.speech_type_);
  EXPECT_EQ(AudioFrame::kVadActive, frame.vad_activity_);
  EXPECT_EQ(16000, front.jb.CurrentSampFreqHz());
  uint32_t played = 0;
  EXPECT_EQ(0, front.jb.PlayoutTimestamp(&played));
  // The 100 pulls play 16000 samples; the bound of 12800, 40 of the 50 packets, leaves room for
  // buffering delay.
  EXPECT_GT(played, 320u * 40);
}

TEST(ACMJitBufTest, WaitingTimesGiveMedianMeanMinimumAndMaximum) {
  AcmTestFront front(8000, false);
  const std::vector<int16_t> signal = jitbuf_testing::JbVoiced(8000, 125, 3000, 2000);
  auto payload = [&](int k) { return jitbuf_testing::JbL16Payload(signal.data() + 160 * k, 160); };
  AudioFrame frame;
  ACMNetworkStatistics stats;
  // Packet 2 waits five calls, packet 1 two.
  front.Push(0, 0, payload(0), 0);
  // Packet 2 arrives ahead of packet 1 and has to wait until that one has been played.
  front.Push(2, 320, payload(2), 0);
  front.Pull(&frame, 0);
  // A request resets the statistics, so this one drops the waiting time of packet 0, already
  // played.
  front.jb.NetworkStatistics(&stats);
  front.Push(1, 160, payload(1), 5);
  // Packet 0 lasts through call 1. Call 2 takes packet 1, which waited through calls 1 and 2, or
  // 20 ms; call 4 takes packet 2, which waited through calls 0 to 4, or 50 ms. Mean and median of
  // 20 and 50 are both 35.
  for (int c = 1; c < 5; ++c) ASSERT_EQ(0, front.Pull(&frame, 10 * c));
  ASSERT_EQ(0, front.jb.NetworkStatistics(&stats));
  EXPECT_EQ(35, stats.median_waiting_time_ms);
  EXPECT_EQ(35, stats.mean_waiting_time_ms);
  EXPECT_EQ(20, stats.min_waiting_time_ms);
  EXPECT_EQ(50, stats.max_waiting_time_ms);
  // Nothing has been played since the last request, so there are no waiting times and all four
  // values are -1.
  ASSERT_EQ(0, front.jb.NetworkStatistics(&stats));
  EXPECT_EQ(-1, stats.median_waiting_time_ms);
  EXPECT_EQ(-1, stats.mean_waiting_time_ms);
  EXPECT_EQ(-1, stats.min_waiting_time_ms);
  EXPECT_EQ(-1, stats.max_waiting_time_ms);
}

TEST(ACMJitBufTest, StereoBeforeItsSlavePushesTheMasterHalfOnly) {
  TraceLines trace;
  AcmTestFront front(8000, false);
  trace.Drain();
  const std::vector<int16_t> signal = jitbuf_testing::JbVoiced(8000, 125, 3000, 160);
  std::vector<uint8_t> payload = jitbuf_testing::JbL16Payload(signal.data(), 160);
  // The 320 bytes are split into halves of 160. The master's half is pushed before the slave is
  // found uninitialised, so a result of -1 does not mean that nothing was stored.
  EXPECT_EQ(-1, front.Push(0, 0, payload, 0, 2));
  EXPECT_TRUE(TraceLines::Has(trace.Drain(), "RecIn: JitBuf is not initialized."));
  // The master has its half: 80 samples that play.
  AudioFrame frame;
  ASSERT_EQ(0, front.Pull(&frame, 0));
  // The first 5 output samples belong to the overlap, so input samples 0 to 74 appear at positions
  // 5 to 79.
  EXPECT_EQ(std::vector<int16_t>(signal.begin(), signal.begin() + 75),
            std::vector<int16_t>(frame.data_ + 5, frame.data_ + 80));
}

TEST(ACMJitBufTest, StereoHalvesAreRoundedDownAndPlayInterleaved) {
  AcmTestFront front(8000, true);
  // Noise, so that no time stretch moves the channels.
  const std::vector<int16_t> left = jitbuf_testing::JbWhiteNoise(1600, 3000, 1);
  const std::vector<int16_t> right = jitbuf_testing::JbWhiteNoise(1600, 2000, 2);
  AudioFrame frame;
  for (int c = 0; c < 10; ++c) {
    // 10 ms a channel and one byte too many.
    std::vector<uint8_t> payload = jitbuf_testing::JbL16Payload(left.data() + 80 * c, 80);
    const std::vector<uint8_t> second = jitbuf_testing::JbL16Payload(right.data() + 80 * c, 80);
    payload.insert(payload.end(), second.begin(), second.end());
    // Makes the payload 321 bytes. Half of that rounds down to 160, so the right channel still
    // starts at byte 160 and the last byte is ignored.
    payload.push_back(0x55);
    ASSERT_EQ(0, front.Push(static_cast<uint16_t>(c), static_cast<uint32_t>(80 * c), payload, 10 * c, 2));
    ASSERT_EQ(0, front.Pull(&frame, 10 * c));
  }
  ASSERT_EQ(2, frame.num_channels_);
  ASSERT_EQ(80, frame.samples_per_channel_);
  // The output lags by the overlap: sample i of the last frame is sample
  // 80 x 9 + i - 5 of each channel.
  for (int i = 0; i < 80; ++i) {
    // For i = 0 this compares sample 715, which came with the packet before, so the check also
    // spans a packet boundary.
    ASSERT_EQ(left[720 + i - 5], frame.data_[2 * i]) << i;
    ASSERT_EQ(right[720 + i - 5], frame.data_[2 * i + 1]) << i;
  }
  EXPECT_EQ(0, front.jb.AddSlave(nullptr, 0));  // one slave is all
  front.jb.RemoveSlaves();
  front.jb.SetReceivedStereo(false);
  // No packet was pushed since the pull at 90 ms, yet the master alone must still deliver a frame,
  // now mono.
  EXPECT_EQ(0, front.Pull(&frame, 100));
  EXPECT_EQ(1, frame.num_channels_);
}

TEST(ACMJitBufTest, AShortSlaveIsPaddedWithSilence) {
  TraceLines trace;
  // Built by hand because AcmTestFront gives master and slave the same decoder, and this test
  // needs two different rates.
  ACMJitBuf jb;
  ASSERT_EQ(0, jb.Init());
  const int16_t master_type = kJitBufDecoderL16At16kStereo;
  const int16_t slave_type = kJitBufDecoderL16At8kStereo;
  ASSERT_EQ(0, jb.AllocatePacketBuffer(&master_type, 1));
  MorvaJitBuf_CodecDef master = jitbuf_testing::JbRealCodecDef(true, 16000, true, kAcmTestL16);
  ASSERT_EQ(0, jb.AddCodec(&master, true));
  ASSERT_EQ(0, jb.AddSlave(&slave_type, 1));
  MorvaJitBuf_CodecDef slave = jitbuf_testing::JbRealCodecDef(true, 8000, true, kAcmTestL16);
  ASSERT_EQ(0, jb.AddCodec(&slave, false));
  jb.SetReceivedStereo(true);
  const std::vector<int16_t> tone = jitbuf_testing::JbTone(16000, 500, 4000, 320);
  std::vector<uint8_t> payload = jitbuf_testing::JbL16Payload(tone.data(), 320);
  payload.insert(payload.end(), payload.begin(), payload.end());
  platform::SetFakeClockMs(1000);
  AudioFrame frame;
  for (int c = 0; c < 4; ++c) {
    ASSERT_EQ(0, jb.RecIn(payload.data(), static_cast<int32_t>(payload.size()),
                          AcmTestHeader(static_cast<uint16_t>(c), static_cast<uint32_t>(320 * c), 2)));
    ASSERT_EQ(0, jb.RecOut(frame));
  }
  platform::ClearFakeClock();
  EXPECT_EQ(160, frame.samples_per_channel_);
  // At 10 ms the master yields 160 samples and the slave 80. The slave's channel uses the odd
  // slots, so slots 161 to 319 must be zero rather than left over from an earlier frame.
  for (int i = 80; i < 160; ++i) ASSERT_EQ(0, frame.data_[2 * i + 1]) << i;
  // The expected text has to stay spelled exactly as RecOut emits it.
  EXPECT_TRUE(TraceLines::Has(trace.Drain(),
                              "RecOut: mismatch between the lenght of the decoded audio by Master (160 samples) and "
                              "Slave (80 samples)."));
}

}  // namespace
}  // namespace morva
