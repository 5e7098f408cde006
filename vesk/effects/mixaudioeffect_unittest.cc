/*
 * Runs a MixAudioEffect on sounds whose samples are known and compares the blocks and the
 * notifications that come back. The fixture puts sounds into a ResourceManager, builds an effect
 * from JSON properties and passes it blocks filled with one value. Most sounds are ramps, so an
 * output sample less the fill tells which sound sample was mixed there. Start comes before Mix,
 * since it creates the effect. Playback goes on from one Mix to the next, and notifications gather
 * until a test clears them.
 */
#include "vesk/effects/mixaudioeffect.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "vesk/base/jsontext_testutil.h"
#include "vesk/base/json.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/effects/resourcemanager.h"

namespace vesk_effects {
namespace {

using MixLogCapture = vesk_base::testing_util::LogCapture;

using vesk_base::testing_util::J;

// Sample j of the test sounds tells its own index.
std::vector<int16_t> MixRamp(int count) {
  // The value returns to 0 at index 32768. The tests use at most 20000 samples, so each value
  // stands for one index.
  std::vector<int16_t> samples(count);
  for (int j = 0; j < count; ++j) samples[j] = static_cast<int16_t>(j % 32768);
  return samples;
}

// The effect holds a pointer to manager_, so manager_ is declared first and outlives it. count_
// runs on when Start replaces the effect.
class MixAudioTest : public ::testing::Test, public sig::has_slots<> {
 protected:
  // The first test adds "tune" twice and relies on the later sound taking the place of the earlier
  // one.
  void AddSound(const std::string& key, uint32_t frequency, std::vector<int16_t> samples) {
    auto sound = std::make_unique<AudioResource>(key);
    sound->sampling_frequency = frequency;
    sound->samples = std::move(samples);
    manager_.AddResource(std::move(sound));
  }

  // The listener is connected before Init, because "get_info" among the first properties is
  // answered during Init. Each call makes a new effect, so playback starts at the clip's start,
  // but earlier notifications stay in the list.
  void Start(const std::string& properties) {
    effect_ = std::make_unique<MixAudioEffect>(&manager_);
    effect_->set_handle("jingle");
    effect_->SignalNotification.connect(this, &MixAudioTest::OnNotification);
    effect_->Init(J(properties));
    effect_->SetEnabled(true);
  }

  // One block of |n| samples per channel at |frequency|, every sample
  // |fill| before the effect runs.
  std::vector<int16_t> Mix(int frequency, int n, bool stereo = false, int16_t fill = 0) {
    // A stereo block holds two interleaved values per frame, so n = 480 needs 960 of them.
    std::vector<int16_t> samples(static_cast<size_t>(n) * (stereo ? 2 : 1), fill);
    // The frame points into the vector, so the effect mixes in place and the returned samples are
    // the result.
    AudioFrame frame{samples.data(), n, frequency, stereo};
    effect_->ProcessAudio(count_++, &frame);
    return samples;
  }

  // Counts over everything received since the list was last cleared; isMember adds 0 or 1 for each
  // notification.
  int Finished() const {
    int finished = 0;
    for (const Json::Value& n : notifications_) finished += n.isMember("play_finished");
    return finished;
  }

  void OnNotification(const Json::Value& value) { notifications_.push_back(value); }

  ResourceManager manager_;
  std::unique_ptr<MixAudioEffect> effect_;
  std::vector<Json::Value> notifications_;
  uint32_t count_ = 0;
};

TEST_F(MixAudioTest, SoundIsSteppedAtTheRatioOfTheFrequencies) {
  // 44 kHz into 16 kHz blocks: r = 2.75; 44.1 kHz: r = 2.75625.
  for (int frequency : {44000, 44100}) {
    SCOPED_TRACE(frequency);
    AddSound("tune", frequency, MixRamp(20000));
    Start(R"({"resource": "tune"})");
    for (int k = 0; k < 3; ++k) {
      const std::vector<int16_t> out = Mix(16000, 160);
      // The expected index is the sample's place since the start times the ratio, rounded down. At
      // 44.1 kHz the last sample of the third block is 479 * 44100 / 16000 = 1320.24, so sound
      // sample 1320.
      for (int i = 0; i < 160; ++i) {
        // Nearest sample, no interpolation.
        ASSERT_EQ(static_cast<int64_t>(160 * k + i) * frequency / 16000, out[i]) << k << "/" << i;
      }
    }
    if (frequency == 44000) {
      // The last sample of the fourth block is number 3 * 160 + 159 = 639, and 2.75 * 639 =
      // 1757.25 gives 1757.
      EXPECT_EQ(static_cast<int>(2.75 * 639), Mix(16000, 160)[159]);
    }
  }
  // A stereo block gets each sound sample in both channels of one frame.
  Start(R"({"resource": "tune"})");
  // "tune" is the 44.1 kHz sound here, left by the last turn of the loop. The fill of 5 must show
  // in both channels, so frame 479 holds 5 + 440 = 445.
  const std::vector<int16_t> stereo = Mix(48000, 480, true, 5);
  for (int i = 0; i < 480; ++i) {
    const int expected = 5 + static_cast<int>(i * 44100 / 48000);
    ASSERT_EQ(expected, stereo[2 * i]) << i;
    ASSERT_EQ(expected, stereo[2 * i + 1]) << i;
  }
}

TEST_F(MixAudioTest, ClipsInMillisecondsAndFramesPlayOnceAndFinish) {
  // Sample j is j + 1, so that every mixed sample shows in silence.
  std::vector<int16_t> ramp = MixRamp(16000);
  for (int16_t& s : ramp) ++s;
  AddSound("tune", 8000, ramp);
  struct Case {
    const char* clip;
    int first;
    int last;
  };
  // first and last are sound indices, with -1 for a clip that plays nothing. At 8 kHz a
  // millisecond is 8 samples: a start of 500 ms is sample 4000, and 1000 ms more end at 4000 +
  // 8000 - 1 = 11999. The longest duration times 8 exceeds 32 bits, so the clip's end has to be
  // worked out in a wider type.
  const Case cases[] = {
      {R"({"start": 500, "duration": 1000, "units": "ms"})", 4000, 11999},
      {R"({"start": 100, "duration": 50})", 100, 149},
      {R"({"start": 100, "duration": 50, "units": "frames"})", 100, 149},
      // Bounds far beyond the sound: the end is the sound's end.
      {R"({"start": 15990, "duration": 2147483647, "units": "ms"})", -1, -1},
      {R"({"start": 1, "duration": 2147483647, "units": "ms"})", 8, 15999},
      {R"({"start": 0, "duration": 2147483647})", 0, 15999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clip);
    notifications_.clear();
    Start(std::string(R"({"resource": "tune", "clip": )") + c.clip + "}");
    std::vector<int> played;
    // 250 blocks of 80 are 20000 samples, more than the sound's 16000, so even the longest clip
    // ends and would show if it played twice.
    for (int k = 0; k < 250; ++k) {
      for (int16_t s : Mix(8000, 80)) {
        if (s != 0) played.push_back(s - 1);
      }
    }
    if (c.first < 0) {
      EXPECT_TRUE(played.empty());  // the start lies beyond the sound
      // A start beyond the sound gives no "play_finished", unlike the clip of duration 0 in the
      // loop test, which reports one.
      EXPECT_EQ(0, Finished());
      continue;
    }
    ASSERT_EQ(static_cast<size_t>(c.last - c.first + 1), played.size());
    for (size_t j = 0; j < played.size(); ++j) ASSERT_EQ(c.first + static_cast<int>(j), played[j]);
    EXPECT_EQ(1, Finished());
    EXPECT_EQ(J(R"({"effect_handle": "jingle", "play_finished": {"loop": false}})"),
              notifications_.back());
  }
}

TEST_F(MixAudioTest, RefusedClipsAndVolumesKeepOrLimitTheSettings) {
  AddSound("tune", 8000, std::vector<int16_t>(8000, 20000));
  struct Case {
    const char* properties;
    const char* warning;
    int16_t fill;
    int16_t expected;
  };
  // With a constant sound of 20000, expected is the fill plus the scaled sample. The refused clips
  // leave the whole sound at volume 1. For 1e300 the scaled sample is itself limited to 32767
  // before the fill is added: -30000 + 32767 = 2767. Limiting just the sum would give 32767.
  const Case cases[] = {
      {R"({"clip": {"start": 0, "duration": 1, "units": "seconds"}})",
       "units is neither \"ms\" or \"frame\"", 0, 20000},
      {R"({"clip": {"start": -5, "duration": 10}})",
       "A clip's start and duration cannot be negative.", 0, 20000},
      {R"({"clip": {"start": 1e20, "duration": 10}})",
       "A clip needs an integer \"start\" and \"duration\".", 0, 20000},
      {R"({"clip": {"start": 0}})", "A clip needs an integer \"start\" and \"duration\".", 0,
       20000},
      {R"({"volume": -1})", nullptr, 100, 100},  // silence added
      {R"({"volume": 0.5})", nullptr, 100, 10100},
      // The sum is limited to the 16-bit range, never wrapped: 30000 + 40000
      // would wrap to 4464, a jump across the whole range.
      {R"({"volume": 2})", nullptr, 30000, 32767},
      {R"({"volume": 1e300})", nullptr, -30000, 2767},
      {R"({"volume": -1e300})", nullptr, 100, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.properties);
    MixLogCapture log(vesk_base::LS_INFO);
    Start(R"({"resource": "tune"})");
    // Sent after Start, so that a refused value meets settings already in force and must leave
    // them as they were.
    effect_->SetProperties(J(c.properties));
    if (c.warning) {
      EXPECT_TRUE(log.Contains(c.warning)) << log.text();
    }
    const std::vector<int16_t> out = Mix(8000, 80, false, c.fill);
    EXPECT_EQ(c.expected, out[0]);
    EXPECT_EQ(c.expected, out[79]);
  }
  // Negative sums are limited too.
  AddSound("low", 8000, std::vector<int16_t>(80, -20000));
  Start(R"({"resource": "low", "volume": 3})");
  // -20000 * 3 - 100 = -60100, below the 16-bit range.
  EXPECT_EQ(-32768, Mix(8000, 80, false, -100)[0]);
  effect_->SetProperties(J(R"({"volume": 1e300})"));
  // 1e300 is finite as a double but too large for a float, so the stored volume is the limit and
  // not infinity.
  EXPECT_EQ(kMaxMixVolume, effect_->volume());
}

TEST_F(MixAudioTest, ShortOneShotEndsInsideItsFrameAndReportsOnce) {
  AddSound("beep", 16000, MixRamp(50));
  Start(R"({"resource": "beep"})");
  std::vector<int16_t> out = Mix(16000, 160, false, 7);
  for (int i = 0; i < 50; ++i) ASSERT_EQ(7 + i, out[i]);
  for (int i = 50; i < 160; ++i) ASSERT_EQ(7, out[i]) << i;
  EXPECT_EQ(1, Finished());  // right after the mix kernel, in the same frame
  EXPECT_TRUE(effect_->mix_kernel()->ended());
  EXPECT_EQ(49, effect_->mix_kernel()->play_position());
  for (int k = 0; k < 3; ++k) {
    out = Mix(16000, 160, false, 7);
    // Once the clip has ended, blocks pass through with their fill untouched.
    EXPECT_EQ(std::vector<int16_t>(160, 7), out);
  }
  EXPECT_EQ(1, Finished());
  // A reset plays it again.
  effect_->SetProperties(J(R"({"reset": true})"));
  // Sample 1 is 7 + 1 = 8, which shows a restart from the beginning. The 50 samples fit into this
  // one block, so the second report comes with it.
  EXPECT_EQ(8, Mix(16000, 160, false, 7)[1]);
  EXPECT_EQ(2, Finished());
}

TEST_F(MixAudioTest, LoopsReportOncePerPassWithoutDrift) {
  AddSound("loop", 8000, MixRamp(100));
  AddSound("loop44", 44000, MixRamp(1000));
  struct Case {
    const char* sound;
    int block_frequency;
    int n;
    int blocks;
    int passes;
  };
  // Sound samples per block: 80 (the sound slower than the block), 100 (one
  // pass a block), 440 of 1000 (r = 2.75).
  const Case cases[] = {{"loop", 16000, 160, 10, 8},
                        {"loop", 48000, 480, 10, 8},
                        {"loop", 8000, 100, 5, 5},
                        {"loop44", 16000, 160, 10, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sound) + " " + std::to_string(c.block_frequency));
    notifications_.clear();
    Start(std::string(R"({"loop": true, "resource": ")") + c.sound + "\"}");
    for (int k = 0; k < c.blocks; ++k) Mix(c.block_frequency, c.n);
    EXPECT_EQ(c.passes, Finished());
    EXPECT_EQ(J(R"({"effect_handle": "jingle", "play_finished": {"loop": true}})"),
              notifications_.back());
  }
  // A loop of duration 0 plays nothing and ends once.
  notifications_.clear();
  Start(R"({"resource": "loop", "loop": true, "clip": {"start": 10, "duration": 0}})");
  for (int k = 0; k < 3; ++k) EXPECT_EQ(std::vector<int16_t>(160, 0), Mix(16000, 160));
  EXPECT_EQ(1, Finished());
  // The play position is the clip's end - 1, as after any finished pass.
  effect_->SetProperties(J(R"({"get_info": true})"));
  // The clip's end is 10 + 0, so the position is 9 although no sample was mixed.
  EXPECT_EQ(9, notifications_.back()["audio_info"]["current_frame_position"].asInt());

  // Far past 2^24 sound samples the position is still exact: 44.1 kHz into
  // 48 kHz blocks steps 441 samples a block.
  AddSound("long", 44100, MixRamp(1000));
  Start(R"({"resource": "long", "loop": true})");
  // 40000 * 441 = 17640000 lies above 2^24 = 16777216, where a float no longer holds every whole
  // number.
  const int blocks = 40000;
  for (int k = 0; k < blocks - 1; ++k) Mix(48000, 480);
  const std::vector<int16_t> last = Mix(48000, 480);
  const int64_t base = int64_t{441} * (blocks - 1);
  for (int i = 0; i < 480; i += 37) {
    // The last block starts at 441 * 39999 = 17639559, so its first sample is 559. Sample 37 is 33
    // further on, 592.
    ASSERT_EQ((base + int64_t{i} * 44100 / 48000) % 1000, last[i]) << i;
  }
}

TEST_F(MixAudioTest, InfoAndMissingResourcesAreReported) {
  // The sound does not exist yet, so the answer carries -1 in all three fields.
  Start(R"({"resource": "later", "get_info": true})");
  ASSERT_EQ(1u, notifications_.size());
  EXPECT_EQ(J(R"({"effect_handle": "jingle", "audio_info": {"audio_duration": -1,
                        "audio_frequency": -1, "current_frame_position": -1}})"),
            notifications_[0]);
  {
    MixLogCapture log(vesk_base::LS_INFO);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(std::vector<int16_t>(80, 0), Mix(8000, 80));
    EXPECT_EQ(1u, log.Count("Manager does not have requested resource: later"));
  }
  // Playback starts with the first frame that finds the sound.
  AddSound("later", 8000, MixRamp(1000));
  // The three silent blocks before did not move the position: the sound begins at sample 0.
  EXPECT_EQ(0, Mix(8000, 80)[0]);
  EXPECT_EQ(80, Mix(8000, 80)[0]);
  effect_->SetProperties(J(R"({"get_info": true})"));
  // Two blocks of 80 have played samples 0 to 159, and the position names the last one mixed.
  EXPECT_EQ(J(R"({"effect_handle": "jingle", "audio_info": {"audio_duration": 1000,
                        "audio_frequency": 8000, "current_frame_position": 159}})"),
            notifications_.back());
  // A new resource name restarts the sound; a picture is no sound.
  auto picture = std::make_unique<ImageResource>("pic");
  manager_.AddResource(std::move(picture));
  MixLogCapture log(vesk_base::LS_INFO);
  effect_->SetProperties(J(R"({"resource": "pic"})"));
  Mix(8000, 80);
  Mix(8000, 80);
  EXPECT_EQ(1u, log.Count("Resource is not an audio resource: pic"));
  effect_->SetProperties(J(R"({"resource": "later"})"));
  // 0 and not 160: the sound starts over instead of going on where it was left.
  EXPECT_EQ(0, Mix(8000, 80)[0]);
  EXPECT_EQ("com.orvane.effects.kernels.mixaudio", effect_->kernel_at(0)->GetName());
  EXPECT_EQ("com.orvane.effects.kernels.dummyprocessor", effect_->kernel_at(1)->GetName());
  EXPECT_TRUE(effect_->HasAudioKernels());
  EXPECT_FALSE(effect_->HasVideoKernels());
}

}  // namespace
}  // namespace vesk_effects
