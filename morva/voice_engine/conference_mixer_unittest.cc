/*
 * Runs the mixer against scripted participants and a recording receiver, and tests its frame pool
 * and scheduler on their own. The fixture builds one mixer, registers one receiver for both audio
 * and status, and owns the participants. A test changes their public fields between rounds, calls
 * Process() and looks at what the receiver kept. Expected samples come from the fade table or from
 * a second limiter set up in the test.
 */
#include "morva/voice_engine/conference_mixer.h"

#include <memory>
#include <set>
#include <vector>

#include "gtest/gtest.h"
#include "morva/audio_processing/audio_processing.h"
#include "morva/system/tracetestsupport.h"
#include "morva/voice_engine/utility/audio_frame_operations.h"
#include "platform/clock.h"

namespace morva {
namespace {

// Delivers 10 ms of a constant at the mixer's rate.
class MixerTestParticipant : public MixerParticipant {
 public:
  MixerTestParticipant(int32_t id, int value, AudioFrame::VADActivity vad)
      : id_(id), value_(value), vad_(vad) {}

  int32_t GetAudioFrame(int32_t, AudioFrame& frame) override {
    // Counted before the failure is decided, so calls_ includes failed requests.
    ++calls_;
    if (fail_) return -1;
    const int samples = samples_ >= 0 ? samples_ : frame.sample_rate_hz_ / 100;
    std::vector<int16_t> data(static_cast<size_t>(samples) * channels_,
                              static_cast<int16_t>(value_));
    frame.UpdateFrame(id_, 0, data.data(), samples, frame.sample_rate_hz_,
                      AudioFrame::kNormalSpeech, vad_, channels_, energy_);
    // Set once more after UpdateFrame, so that the mixer sees 3 channels whatever UpdateFrame did
    // with that number.
    if (channels_ == 3) frame.num_channels_ = 3;
    return 0;
  }
  int32_t NeededFrequency(int32_t) override { return needed_; }

  int32_t id_;
  int value_;
  AudioFrame::VADActivity vad_;
  // Left like this, the mixer has to work the energy out from the samples; another value lets a
  // test set the ranking directly.
  uint32_t energy_ = AudioFrame::kEnergyNotComputed;
  int channels_ = 1;
  int samples_ = -1;  // 10 ms
  int needed_ = 16000;
  bool fail_ = false;
  int calls_ = 0;
};

// Keeps a copy of the latest mix and one Status per report. MixedParticipants opens the entry and
// the other two callbacks write into status_.back(), so they depend on it having come first in
// that report.
class MixerTestReceiver : public MixedStreamReceiver, public MixerStatusReceiver {
 public:
  struct Status {
    // The number of mixes delivered when the report came; the first is 1 because a round delivers
    // its mix before its report.
    int round;
    std::vector<int32_t> mixed, speaking;
    uint32_t level;
  };

  void NewMixedAudio(int32_t id, const AudioFrame& frame, const AudioFrame**,
                     uint32_t) override {
    EXPECT_EQ(7, id);
    ++rounds_;
    // The copy outlives the callback, but the next delivered round destroys it, and with it what a
    // reference to *last_ names.
    last_ = std::make_unique<AudioFrame>(frame);
  }
  void MixedParticipants(int32_t, const ParticipantStatistics* statistics,
                         uint32_t size) override {
    status_.push_back({rounds_, {}, {}, 0});
    for (uint32_t i = 0; i < size; ++i) status_.back().mixed.push_back(statistics[i].participant);
  }
  void VADPositiveParticipants(int32_t, const ParticipantStatistics* statistics,
                               uint32_t size) override {
    for (uint32_t i = 0; i < size; ++i) {
      status_.back().speaking.push_back(statistics[i].participant);
    }
  }
  void MixedAudioLevel(int32_t, uint32_t level) override { status_.back().level = level; }

  int rounds_ = 0;
  std::unique_ptr<AudioFrame> last_;
  std::vector<Status> status_;
};

class ConferenceMixerTest : public testing::Test {
 protected:
  void SetUp() override {
    mixer_.reset(ConferenceMixer::Create(7));
    ASSERT_NE(nullptr, mixer_);
    ASSERT_EQ(0, mixer_->RegisterMixedStreamCallback(receiver_));
    ASSERT_EQ(0, mixer_->RegisterMixerStatusCallback(receiver_, 1));
  }

  // The returned reference stays valid while more participants are added: a growing vector moves
  // its unique_ptrs, not the objects they own.
  MixerTestParticipant& Add(int32_t id, int value, AudioFrame::VADActivity vad) {
    participants_.push_back(std::make_unique<MixerTestParticipant>(id, value, vad));
    EXPECT_EQ(0, mixer_->SetMixabilityStatus(*participants_.back(), true));
    return *participants_.back();
  }

  // The ids of the participants heard in the last round.
  std::set<int32_t> MixedIds() const {
    std::set<int32_t> ids;
    for (const auto& participant : participants_) {
      if (participant->IsMixed()) ids.insert(participant->id_);
    }
    return ids;
  }

  std::unique_ptr<ConferenceMixer> mixer_;
  MixerTestReceiver receiver_;
  std::vector<std::unique_ptr<MixerTestParticipant>> participants_;
};

// Preset energies decide the ranking. In round one the speakers 1, 2 and 3 take the three places,
// and the passive 4 gets none although its 20 beats the 10 of participant 1. In round two all four
// speak, and 40, 30 and 20 win over 10.
TEST_F(ConferenceMixerTest, TheThreeLoudestSpeakersAreMixedAndADroppedOneFadesOut) {
  MixerTestParticipant& p1 = Add(1, 1000, AudioFrame::kVadActive);
  MixerTestParticipant& p2 = Add(2, 2000, AudioFrame::kVadActive);
  MixerTestParticipant& p3 = Add(3, 3000, AudioFrame::kVadActive);
  MixerTestParticipant& p4 = Add(4, 4000, AudioFrame::kVadPassive);
  p1.energy_ = 10;
  p2.energy_ = 40;
  p3.energy_ = 30;
  p4.energy_ = 20;

  // Three speakers and a quiet one without room: 1, 2 and 3.
  ASSERT_EQ(0, mixer_->Process());
  EXPECT_EQ((std::set<int32_t>{1, 2, 3}), MixedIds());
  EXPECT_TRUE(p1.IsMixed());
  EXPECT_FALSE(p4.IsMixed());

  // The fourth speaks louder than the first, which was heard: it is faded
  // out in this round and then left out.
  p4.vad_ = AudioFrame::kVadActive;
  ASSERT_EQ(0, mixer_->Process());
  EXPECT_EQ((std::set<int32_t>{2, 3, 4}), MixedIds());
  EXPECT_FALSE(p1.IsMixed());
  EXPECT_TRUE(p4.IsMixed());
  const AudioFrame& mix = *receiver_.last_;
  ASSERT_EQ(160, mix.samples_per_channel_);
  // The fixed digital gain leaves these levels as they are (to rounding):
  // 1000 fading out, 4000 fading in, 2000 and 3000 throughout.
  for (int i : {0, 40, 79}) {
    // Halving and then doubling drops the lowest bit of a sample, which / 2 * 2 repeats. The
    // fade-out reads the table backwards, from entry 79 at i = 0 to entry 0 at i = 79; the fade-in
    // reads it forwards.
    const int fade_out = 1000 * AudioFrameOperations::RampGain(79 - i) / 10000 / 2 * 2;
    const int fade_in = 4000 * AudioFrameOperations::RampGain(i) / 10000 / 2 * 2;
    EXPECT_NEAR(5000 + fade_out + fade_in, mix.data_[i], 4) << i;
  }
  EXPECT_NEAR(9000, mix.data_[100], 4);

  ASSERT_EQ(0, mixer_->Process());
  // Sample 0 is already at full level, so 4 is no longer faded in and 1 is gone. Participant 1 was
  // still asked for a frame in all three rounds.
  EXPECT_NEAR(9000, receiver_.last_->data_[0], 4);
  EXPECT_EQ(3, p1.calls_);
}

TEST_F(ConferenceMixerTest, EnergiesOfLoudSpeechDoNotWrap) {
  // 160 samples of 9000 (faded in) sum to 8653342584: in 32 bits that
  // would be 63407992, below the 961421112 of the softest speaker.
  Add(1, 4000, AudioFrame::kVadActive);
  Add(2, 3500, AudioFrame::kVadActive);
  Add(3, 3000, AudioFrame::kVadActive);
  Add(4, 9000, AudioFrame::kVadActive);
  // No energy is preset, so the sums of squares count. Speaker 4 is registered last and has to
  // push out 3; with a wrapped sum it would rank below 3 and the mix would be 1, 2 and 3.
  ASSERT_EQ(0, mixer_->Process());
  EXPECT_EQ((std::set<int32_t>{1, 2, 4}), MixedIds());
}

// kVadUnknown counts as quiet: 1 is the one speaker reported, and 2 and 3 take the two free places
// because they were registered before 4.
TEST_F(ConferenceMixerTest, QuietParticipantsFillTheRoomInOrder) {
  MixerTestParticipant& speaker = Add(1, 100, AudioFrame::kVadActive);
  Add(2, 100, AudioFrame::kVadPassive);
  MixerTestParticipant& unknown = Add(3, 100, AudioFrame::kVadUnknown);
  Add(4, 100, AudioFrame::kVadPassive);
  ASSERT_EQ(0, mixer_->Process());
  EXPECT_EQ((std::set<int32_t>{1, 2, 3}), MixedIds());
  ASSERT_EQ(1u, receiver_.status_.back().speaking.size());
  EXPECT_EQ(1, receiver_.status_.back().speaking[0]);

  // A speaker's place goes to the quiet ones heard before the others.
  speaker.vad_ = AudioFrame::kVadPassive;
  unknown.vad_ = AudioFrame::kVadPassive;
  Add(5, 100, AudioFrame::kVadActive);
  // Speaker 5 leaves two places for 1, 2 and 3, all heard in the last round. Registration order
  // settles it, so 3 drops out although it was heard.
  ASSERT_EQ(0, mixer_->Process());
  EXPECT_EQ((std::set<int32_t>{5, 1, 2}), MixedIds());
}

// A lone participant is neither halved nor limited, hence exact comparisons and a fade without / 2
// * 2. The mix also keeps the participant's id 9, where a mix of several has -1.
TEST_F(ConferenceMixerTest, OneParticipantIsTheMixAsItIs) {
  MixerTestParticipant& only = Add(9, 30000, AudioFrame::kVadActive);
  // First heard: faded in, nothing else.
  ASSERT_EQ(0, mixer_->Process());
  const AudioFrame* mix = receiver_.last_.get();
  for (int i = 0; i < 80; ++i) {
    ASSERT_EQ(30000 * AudioFrameOperations::RampGain(i) / 10000, mix->data_[i]) << i;
  }
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(0, mixer_->Process());
    mix = receiver_.last_.get();
    EXPECT_EQ(9, mix->id_);
    EXPECT_EQ(160, mix->samples_per_channel_);
    for (int i = 0; i < 160; ++i) ASSERT_EQ(30000, mix->data_[i]) << i;
  }
  EXPECT_TRUE(only.IsMixed());
}

// Feeds a second limiter the sums the mixer should form and expects equal samples. Several rounds
// are compared because the limiter carries state from frame to frame, so both must start fresh and
// get the same frames in the same order. Halved, the two add up to 10000 + 10000 = 20000, which
// the limiter lowers before the doubling; unlimited, 40000 would saturate.
TEST_F(ConferenceMixerTest, SeveralAreHalvedLimitedAndDoubled) {
  Add(1, 20000, AudioFrame::kVadActive);
  Add(2, 20000, AudioFrame::kVadActive);
  // The same limiter on the same sums.
  std::unique_ptr<AudioProcessing> limiter(AudioProcessing::Create(0));
  GainControl* gain = limiter->gain_control();
  // These settings have to match the mixer's own; a change on one side alone can make the samples
  // differ.
  ASSERT_EQ(0, gain->set_mode(GainControl::kFixedDigital));
  ASSERT_EQ(0, gain->set_target_level_dbfs(7));
  ASSERT_EQ(0, gain->set_compression_gain_db(0));
  ASSERT_EQ(0, gain->enable_limiter(true));
  ASSERT_EQ(0, gain->Enable(true));
  for (int round = 0; round < 5; ++round) {
    AudioFrame expected;
    expected.UpdateFrame(-1, 0, nullptr, 0, 16000, AudioFrame::kNormalSpeech,
                         AudioFrame::kVadPassive);
    for (int p = 0; p < 2; ++p) {
      AudioFrame half;
      std::vector<int16_t> data(160, 20000);
      half.UpdateFrame(p + 1, 0, data.data(), 160, 16000, AudioFrame::kNormalSpeech,
                       AudioFrame::kVadActive);
      // Round 0 is the one in which both participants are heard for the first time.
      if (round == 0) AudioFrameOperations::RampIn(half);
      half >>= 1;
      expected += half;
    }
    ASSERT_EQ(0, limiter->ProcessStream(&expected));
    expected += expected;

    ASSERT_EQ(0, mixer_->Process());
    const AudioFrame& mix = *receiver_.last_;
    EXPECT_EQ(AudioFrame::kVadActive, mix.vad_activity_);
    EXPECT_EQ(-1, mix.id_);
    for (int i = 0; i < 160; ++i) ASSERT_EQ(expected.data_[i], mix.data_[i]) << round << ":" << i;
    // Not the saturated sum of the two.
    EXPECT_LT(mix.data_[159], 32767);
  }
}

TEST_F(ConferenceMixerTest, RoundRates) {
  // No participant: 8 kHz silence, passive.
  ASSERT_EQ(0, mixer_->Process());
  EXPECT_EQ(8000, mixer_->output_frequency());
  ASSERT_EQ(80, receiver_.last_->samples_per_channel_);
  EXPECT_EQ(AudioFrame::kVadPassive, receiver_.last_->vad_activity_);
  for (int i = 0; i < 80; ++i) ASSERT_EQ(0, receiver_.last_->data_[i]);

  MixerTestParticipant& p = Add(1, 10, AudioFrame::kVadActive);
  struct Case {
    int needed, minimum, frequency;
  };
  // The larger of need and minimum is raised to the next of 8000, 16000 and 32000: need 8000 with
  // minimum 24000 gives 32000. The rows run in order on one mixer, so the last one, coming after
  // 24000, also shows that -1 lifts an earlier minimum.
  const Case cases[] = {
      {8000, -1, 8000},     {12000, -1, 16000}, {24000, -1, 32000}, {8000, 16000, 16000},
      {32000, 16000, 32000}, {8000, 12000, 16000}, {8000, 24000, 32000}, {4000, -1, 8000},
  };
  for (const Case& c : cases) {
    p.needed_ = c.needed;
    ASSERT_EQ(0, mixer_->SetMinimumMixingFrequency(c.minimum));
    ASSERT_EQ(0, mixer_->Process()) << c.needed << "/" << c.minimum;
    EXPECT_EQ(c.frequency, mixer_->output_frequency()) << c.needed << "/" << c.minimum;
    EXPECT_EQ(c.frequency / 100, receiver_.last_->samples_per_channel_);
  }

  // A need the mixer cannot meet ends the round before anything is asked
  // for or delivered.
  TraceLines trace;
  const int rounds = receiver_.rounds_;
  const int calls = p.calls_;
  // The minimum is still -1 from the last case, so the need alone decides. 11025 fails although
  // 12000 was raised to 16000: lying below 32000 is not enough.
  for (const int needed : {48000, 44100, 11025}) {
    p.needed_ = needed;
    EXPECT_EQ(-1, mixer_->Process()) << needed;
  }
  EXPECT_EQ(rounds, receiver_.rounds_);
  EXPECT_EQ(calls, p.calls_);
  EXPECT_EQ(0, mixer_->frame_pool().frames_outstanding());

  // Drops the lines of the failed rounds, so that the match below can come only from the setter.
  trace.Drain();
  EXPECT_EQ(-1, mixer_->SetMinimumMixingFrequency(11025));
  EXPECT_TRUE(TraceLines::Has(trace.Drain(), "SetMinimumMixingFrequency incorrect frequency: 11025"));
}

TEST_F(ConferenceMixerTest, StatusComesOnTheFirstRoundAndThenEveryPeriodPlusOne) {
  // SetUp registered this receiver with a period of 1, and a second registration would be refused.
  ASSERT_EQ(0, mixer_->UnRegisterMixerStatusCallback());
  ASSERT_EQ(0, mixer_->RegisterMixerStatusCallback(receiver_, 100));
  Add(1, 5000, AudioFrame::kVadActive);
  // With a period of 100, reports come 101 rounds apart: 1, 102 and 203. The next would be 304,
  // beyond the 250 run here.
  for (int round = 0; round < 250; ++round) ASSERT_EQ(0, mixer_->Process());
  const std::vector<MixerTestReceiver::Status>& status = receiver_.status_;
  ASSERT_EQ(3u, status.size());
  EXPECT_EQ(1, status[0].round);
  EXPECT_EQ(102, status[1].round);
  EXPECT_EQ(203, status[2].round);
  EXPECT_EQ(std::vector<int32_t>{1}, status[2].mixed);
  EXPECT_EQ(std::vector<int32_t>{1}, status[2].speaking);
  EXPECT_EQ(4u, status[2].level);  // 5000
}

TEST_F(ConferenceMixerTest, RegistrationErrors) {
  TraceLines trace;
  MixerTestParticipant a(1, 0, AudioFrame::kVadActive);
  MixerTestParticipant b(2, 0, AudioFrame::kVadActive);
  MixerTestReceiver other;
  bool mixable = true;

  EXPECT_EQ(-1, mixer_->SetAnonymousMixabilityStatus(a, true));
  EXPECT_EQ(0, mixer_->SetMixabilityStatus(a, true));
  EXPECT_EQ(-1, mixer_->SetMixabilityStatus(a, true));
  EXPECT_EQ(-1, mixer_->SetMixabilityStatus(b, false));
  // SetUp has registered receiver_ for both callbacks, so another receiver is refused. The period
  // of 0 is reported as such in spite of that.
  EXPECT_EQ(-1, mixer_->RegisterMixedStreamCallback(other));
  EXPECT_EQ(-1, mixer_->RegisterMixerStatusCallback(other, 5));
  EXPECT_EQ(-1, mixer_->RegisterMixerStatusCallback(other, 0));
  const std::vector<std::string> lines = trace.Drain();
  // The texts are looked up as the mixer writes them, "aready" included, so a change to its
  // messages needs the same change here.
  for (const char* line : {"participant must be registered before turning it into anonymous",
                           "Mixable is aready ON", "Mixable is aready off",
                           "Mixer status callback already registered",
                           "amountOf10MsBetweenCallbacks(0) needs to be larger than 0"}) {
    EXPECT_TRUE(TraceLines::Has(lines, line)) << line;
  }

  // Anonymous and back; removing an anonymous participant removes it.
  EXPECT_EQ(0, mixer_->SetAnonymousMixabilityStatus(a, true));
  // Asking twice for anonymous succeeds, where asking twice for mixable failed. An anonymous
  // participant no longer counts as mixable.
  EXPECT_EQ(0, mixer_->SetAnonymousMixabilityStatus(a, true));
  EXPECT_EQ(0, mixer_->MixabilityStatus(a, mixable));
  EXPECT_FALSE(mixable);
  EXPECT_EQ(0, mixer_->AnonymousMixabilityStatus(a, mixable));
  EXPECT_TRUE(mixable);
  EXPECT_EQ(0, mixer_->SetMixabilityStatus(a, false));
  EXPECT_EQ(0, mixer_->AnonymousMixabilityStatus(a, mixable));
  EXPECT_FALSE(mixable);
  // The participant is not moved back to mixable, so the round at the end runs without any
  // participant.
  EXPECT_EQ(0, mixer_->MixabilityStatus(a, mixable));
  EXPECT_FALSE(mixable);

  EXPECT_EQ(0, mixer_->UnRegisterMixedStreamCallback());
  EXPECT_EQ(-1, mixer_->UnRegisterMixedStreamCallback());
  EXPECT_EQ(0, mixer_->UnRegisterMixerStatusCallback());
  trace.Drain();
  EXPECT_EQ(-1, mixer_->UnRegisterMixerStatusCallback());
  EXPECT_TRUE(TraceLines::Has(trace.Drain(), "Mixer status callback not registered"));
  // Without receivers a round still runs.
  EXPECT_EQ(0, mixer_->Process());
}

TEST_F(ConferenceMixerTest, FailingAndEmptyParticipantsAreLeftOutOfTheRound) {
  TraceLines trace;
  MixerTestParticipant& failing = Add(1, 1000, AudioFrame::kVadActive);
  MixerTestParticipant& three = Add(2, 1000, AudioFrame::kVadActive);
  Add(3, 1000, AudioFrame::kVadActive);
  MixerTestParticipant& empty = Add(4, 1000, AudioFrame::kVadActive);
  MixerTestParticipant& tone = Add(5, 2000, AudioFrame::kVadActive);
  // Each of the three is unusable in its own way: 1 returns -1, 2 has three channels and 4 has no
  // samples. Add makes 4 and 5 mixable first, because an unregistered participant cannot become
  // anonymous.
  failing.fail_ = true;
  three.channels_ = 3;
  empty.samples_ = 0;
  ASSERT_EQ(0, mixer_->SetAnonymousMixabilityStatus(empty, true));
  ASSERT_EQ(0, mixer_->SetAnonymousMixabilityStatus(tone, true));
  trace.Drain();
  ASSERT_EQ(0, mixer_->Process());
  // Anonymous participants are heard but not reported, so 5 is in the mix and absent here.
  EXPECT_EQ(std::vector<int32_t>{3}, receiver_.status_.back().mixed);
  const std::vector<std::string> lines = trace.Drain();
  EXPECT_EQ(2, std::count(lines.begin(), lines.end(),
                          "failed to GetAudioFrame() from participant"));
  const AudioFrame& mix = *receiver_.last_;
  ASSERT_EQ(160, mix.samples_per_channel_);
  // 1000 (faded in over the first 80 samples) and the anonymous 2000,
  // halved, limited and doubled.
  EXPECT_NEAR(3000, mix.data_[120], 4);
  // Frames of the participants left out have to go back to the pool as well.
  EXPECT_EQ(0, mixer_->frame_pool().frames_outstanding());
  EXPECT_EQ(1, empty.calls_);
}

TEST_F(ConferenceMixerTest, StereoParticipantsMakeAStereoMix) {
  MixerTestParticipant& stereo = Add(1, 1000, AudioFrame::kVadActive);
  stereo.channels_ = 2;
  Add(2, 2000, AudioFrame::kVadActive);
  ASSERT_EQ(0, mixer_->Process());
  ASSERT_EQ(0, mixer_->Process());
  const AudioFrame& mix = *receiver_.last_;
  EXPECT_EQ(2, mix.num_channels_);
  EXPECT_EQ(160, mix.samples_per_channel_);
  // Samples are interleaved, so 318 and 319 are the two channels of the last of 160 samples. The
  // mono 2000 reaches both: 1000 + 2000.
  EXPECT_NEAR(3000, mix.data_[318], 4);
  EXPECT_NEAR(3000, mix.data_[319], 4);
}

// A returned frame is kept only while the free frames, itself included, are fewer than half of
// those made. Of the four returned, the first is kept; deleting the others lowers the count made
// to 3, 2 and 1.
TEST(FramePoolTest, KeepsAtMostHalfOfTheFramesItMade) {
  FramePool pool;
  AudioFrame* frames[4] = {};
  for (AudioFrame*& frame : frames) ASSERT_EQ(0, pool.PopMemory(frame));
  EXPECT_EQ(4, pool.frames_created());
  EXPECT_EQ(4, pool.frames_outstanding());
  // Free 1 of 4 is kept; free 2 of 4, 2 of 3 and 2 of 2 are not.
  for (AudioFrame*& frame : frames) {
    EXPECT_EQ(0, pool.PushMemory(frame));
    EXPECT_EQ(nullptr, frame);
  }
  EXPECT_EQ(1, pool.frames_created());
  EXPECT_EQ(0, pool.frames_outstanding());
  // The listed frame comes out again; a lone frame is not kept.
  AudioFrame* again = nullptr;
  ASSERT_EQ(0, pool.PopMemory(again));
  EXPECT_EQ(1, pool.frames_created());
  EXPECT_EQ(0, pool.PushMemory(again));
  EXPECT_EQ(0, pool.frames_created());
  AudioFrame* null_frame = nullptr;
  EXPECT_EQ(-1, pool.PushMemory(null_frame));

  // PushMemory has set the pointers to null, so the array can be filled again. Four out and four
  // back leave one free frame, which Empty() deletes and counts.
  for (AudioFrame*& frame : frames) ASSERT_EQ(0, pool.PopMemory(frame));
  for (AudioFrame*& frame : frames) ASSERT_EQ(0, pool.PushMemory(frame));
  EXPECT_EQ(1, pool.Empty());
  EXPECT_EQ(0, pool.frames_created());
}

// The clock stands at a fixed time and moves only when a test advances it, so waiting times can be
// compared exactly. TearDown removes it for the tests that follow.
class MixTimeSchedulerTest : public testing::Test {
 protected:
  void SetUp() override { platform::SetFakeClockMs(100000); }
  void TearDown() override { platform::ClearFakeClock(); }
};

TEST_F(MixTimeSchedulerTest, MissedPeriodsAreCaughtUpAtOnce) {
  MixTimeScheduler scheduler(10);
  int32_t next = -1;
  ASSERT_EQ(0, scheduler.UpdateScheduler());
  scheduler.TimeToNextUpdate(next);
  EXPECT_EQ(10, next);
  platform::AdvanceFakeClockMs(4);
  scheduler.TimeToNextUpdate(next);
  EXPECT_EQ(6, next);

  // 35 ms late: three periods passed, two of them missed.
  platform::AdvanceFakeClockMs(31);
  // At +35 the mark goes to +30 and two periods count as missed; while one is owed the answer is
  // 0. Each further update pays one off without moving the mark, after which 30 + 10 - 35 = 5 ms
  // remain.
  scheduler.UpdateScheduler();
  for (int missed = 0; missed < 2; ++missed) {
    scheduler.TimeToNextUpdate(next);
    EXPECT_EQ(0, next) << missed;
    scheduler.UpdateScheduler();
  }
  scheduler.TimeToNextUpdate(next);
  EXPECT_EQ(5, next);  // the mark is at +30
  platform::AdvanceFakeClockMs(20);
  scheduler.TimeToNextUpdate(next);
  EXPECT_EQ(0, next);  // never below 0

  // Early rounds still move the mark by a period.
  scheduler.UpdateScheduler();  // +55: two periods, to +50, one missed
  scheduler.UpdateScheduler();  // the missed one
  scheduler.UpdateScheduler();  // early: to +60
  // The mark is ahead of the clock by now: 60 + 10 - 55 = 15.
  scheduler.TimeToNextUpdate(next);
  EXPECT_EQ(15, next);
}

// Process() updates the scheduler. The first call sets the mark, and 3 ms later 7 remain. At +28
// the mark goes to +20 with one period missed, so the next round is due at once; after it 20 + 10
// - 28 = 2 ms remain.
TEST_F(MixTimeSchedulerTest, TheMixerAsksTheScheduler) {
  std::unique_ptr<ConferenceMixer> mixer(ConferenceMixer::Create(1));
  ASSERT_EQ(0, mixer->Process());
  platform::AdvanceFakeClockMs(3);
  EXPECT_EQ(7, mixer->TimeUntilNextProcess());
  platform::AdvanceFakeClockMs(25);
  ASSERT_EQ(0, mixer->Process());
  EXPECT_EQ(0, mixer->TimeUntilNextProcess());
  ASSERT_EQ(0, mixer->Process());
  EXPECT_EQ(2, mixer->TimeUntilNextProcess());
}

}  // namespace
}  // namespace morva
