/*
 * Drives the voice activity detector through its C functions and checks both return values and
 * fields of the instance. The fixture tests use a fresh, initialised detector each and cover
 * argument checks, mode setting and the exact length of the hangover on synthetic noise. The
 * speech test builds its own detector for each sample rate, feeds it synthesised speech broken by
 * digital silence, and measures how much loud speech is flagged and how soon the flag drops in a
 * pause.
 */
#include "morva/audio_processing/vad/vad_core.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "gtest/gtest.h"
#include "platform/testing/missing.h"

namespace {

class VadCoreTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, MorvaVad_Create(&vad_));
    ASSERT_EQ(0, MorvaVad_Init(vad_));
  }
  void TearDown() override { EXPECT_EQ(0, MorvaVad_Free(vad_)); }

  VadInstance* vad_ = nullptr;
};

// Tries 32 pairs, of which nine are accepted; 48000 Hz has no accepted length. All-zero input
// makes an accepted frame return 0, so a wrongly taken or refused pair shows up as 0 against -1.
TEST_F(VadCoreTest, RateAndLengthTable) {
  std::vector<int16_t> zeros(960, 0);
  for (int fs : {8000, 16000, 32000, 48000}) {
    for (int length : {80, 100, 160, 240, 320, 480, 640, 960}) {
      bool valid = (fs == 8000 && (length == 80 || length == 160 || length == 240)) ||
                   (fs == 16000 && (length == 160 || length == 320 || length == 480)) ||
                   (fs == 32000 && (length == 320 || length == 640 || length == 960));
      EXPECT_EQ(valid ? 0 : -1, MorvaVad_Process(vad_, fs, zeros.data(), length))
          << fs << " " << length;
    }
  }
  EXPECT_EQ(-1, MorvaVad_Process(vad_, 8000, nullptr, 80));
  EXPECT_EQ(-1, MorvaVad_Process(nullptr, 8000, zeros.data(), 80));
}

TEST_F(VadCoreTest, ModesAndInitialisation) {
  EXPECT_EQ(0, MorvaVad_set_mode(vad_, 3));
  EXPECT_EQ(-1, MorvaVad_set_mode(vad_, 4));
  EXPECT_EQ(-1, MorvaVad_set_mode(vad_, -1));
  // The two refused modes must leave the thresholds of mode 3 in place, so a failed call changes
  // nothing here.
  EXPECT_EQ(1100, vad_->total[0]);  // mode 3 kept
  VadInstance* fresh = nullptr;
  ASSERT_EQ(0, MorvaVad_Create(&fresh));
  int16_t frame[80] = {0};
  // An instance that was created but not initialised refuses both calls, yet must still be freed
  // normally.
  EXPECT_EQ(-1, MorvaVad_set_mode(fresh, 0));
  EXPECT_EQ(-1, MorvaVad_Process(fresh, 8000, frame, 80));
  EXPECT_EQ(0, MorvaVad_Free(fresh));
  EXPECT_EQ(-1, MorvaVad_Create(nullptr));
  EXPECT_EQ(-1, MorvaVad_Free(nullptr));
  EXPECT_EQ(-1, MorvaVad_Init(nullptr));
}

// Loud noise bursts are speech to the detector; the all-zero frames after
// seven or more of them are flagged for exactly the long hangover.
TEST_F(VadCoreTest, HangoverAfterSpeech) {
  // Ten loud frames earn the long hangover, 14 frames in mode 0 but 9 in mode 3; three loud frames
  // in mode 0 earn 8.
  struct Case {
    int mode, run, hangover;
  } cases[] = {{0, 10, 14}, {1, 10, 14}, {0, 3, 8}, {3, 10, 9}};
  for (const Case& c : cases) {
    // One instance serves all cases, so it is initialised again to drop the models and hangover of
    // the case before. The mode comes second because initialising sets mode 0.
    ASSERT_EQ(0, MorvaVad_Init(vad_));
    ASSERT_EQ(0, MorvaVad_set_mode(vad_, c.mode));
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 6000.0);
    int16_t frame[160];
    for (int f = 0; f < 40; ++f) {  // quiet start
      // Dividing by 200 brings the deviation from 6000 down to 30, a faint background for the
      // noise model to settle on before the burst.
      for (int16_t& v : frame) v = static_cast<int16_t>(noise(rng) / 200);
      MorvaVad_Process(vad_, 16000, frame, 160);
    }
    int flagged = 0;
    for (int f = 0; f < c.run; ++f) {
      // Clamping keeps the double inside the int16_t range, where the conversion is defined.
      for (int16_t& v : frame) v = static_cast<int16_t>(std::clamp(noise(rng), -32000.0, 32000.0));
      flagged += MorvaVad_Process(vad_, 16000, frame, 160);
    }
    ASSERT_EQ(c.run, flagged) << "mode " << c.mode;
    // The filters' tails may keep the first zero frames speech; the hangover
    // (a decision of 2 + counter) follows them as one run.
    int hangover = 0;
    int flagged_zeros = 0;
    for (int f = 0; f < 40; ++f) {
      for (int16_t& v : frame) v = 0;
      int r = MorvaVad_Process(vad_, 16000, frame, 160);
      flagged_zeros += r;
      // Process returns 1 for plain speech and hangover alike, so the two are told apart by the
      // stored decision: 1 is speech, 2 or more is hangover.
      if (vad_->vad >= 2) ++hangover;
      if (r == 0) {
        EXPECT_EQ(0, vad_->vad);
      }
    }
    // Allows at most two zero frames to count as speech themselves. With a hangover of 14, no more
    // than 16 zero frames may be flagged.
    EXPECT_LE(flagged_zeros, hangover + 2);
    EXPECT_EQ(c.hangover, hangover) << "mode " << c.mode << " run " << c.run;
  }
}

// Reads the samples of a 16-bit mono PCM WAV file.
std::vector<int16_t> ReadWav(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples;
  // Skips the 12-byte RIFF header, then walks the chunks, each with a 4-byte name and a 4-byte
  // size, until "data". A file that is unreadable or has no such chunk gives an empty vector.
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    uint32_t size;
    memcpy(&size, &bytes[at + 4], 4);
    if (bytes.compare(at, 4, "data") == 0) {
      // The stated size is cut to the bytes really present, so a short file cannot cause a read
      // past the end; an odd last byte is dropped.
      size_t n = std::min<size_t>(size, bytes.size() - at - 8) / 2;
      samples.resize(n);
      memcpy(samples.data(), &bytes[at + 8], n * 2);
      break;
    }
    // Chunks are padded to an even length: one of 5 bytes moves the position by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  return samples;
}

TEST(VadSpeechTest, EspeakSpeechWithZeroPauses) {
  const std::string dir = testing::TempDir();
  // The process id keeps test processes running at the same time from sharing a file.
  const std::string raw = dir + "vad_speech_" + std::to_string(getpid()) + ".wav";
  std::string make = "espeak-ng -w " + raw +
                     " 'The quick brown fox jumps over the lazy dog. Voice detection "
                     "should find every word of this sentence.' 2>/dev/null";
  if (std::system(make.c_str()) != 0)
    VESK_TEST_MISSING() << "espeak-ng is not installed or did not speak";
  for (int fs : {8000, 16000, 32000}) {
    const std::string wav = raw + "." + std::to_string(fs) + ".wav";
    std::string convert = "sox " + raw + " -r " + std::to_string(fs) + " -b 16 -c 1 " + wav +
                          " 2>/dev/null";
    ASSERT_EQ(0, std::system(convert.c_str()));
    std::vector<int16_t> speech = ReadWav(wav);
    remove(wav.c_str());
    ASSERT_GT(speech.size(), static_cast<size_t>(fs));

    // Speech, a second of zeros, the speech again and a second of zeros.
    const int frame_length = fs / 100;
    std::vector<int16_t> signal;
    std::vector<bool> in_pause;
    for (int round = 0; round < 2; ++round) {
      signal.insert(signal.end(), speech.begin(), speech.end());
      // The resize fills only the new elements, so marks from the earlier round stay and both
      // vectors keep equal length.
      in_pause.resize(signal.size(), false);
      signal.resize(signal.size() + fs, 0);
      in_pause.resize(signal.size(), true);
    }
    VadInstance* vad = nullptr;
    ASSERT_EQ(0, MorvaVad_Create(&vad));
    ASSERT_EQ(0, MorvaVad_Init(vad));
    int speech_frames = 0, speech_flagged = 0, frames_into_pause = 0;
    for (size_t start = 0; start + frame_length <= signal.size(); start += frame_length) {
      int r = MorvaVad_Process(vad, fs, &signal[start], frame_length);
      ASSERT_GE(r, 0);
      // A frame is sorted by its first sample, so one that straddles the start of a pause still
      // counts as speech.
      if (in_pause[start]) {
        ++frames_into_pause;
        // The first 15 frames, 150 ms, may still be flagged, which leaves room for the hangover;
        // from the 16th on none may be.
        EXPECT_FALSE(r == 1 && frames_into_pause > 15)
            << fs << " Hz: voice " << frames_into_pause * 10 << " ms into a pause";
        continue;
      }
      frames_into_pause = 0;
      double energy = 0;
      for (int i = 0; i < frame_length; ++i) energy += double(signal[start + i]) * signal[start + i];
      // Only frames with an RMS above 300 count, since the gaps between words are not expected to
      // be flagged.
      if (std::sqrt(energy / frame_length) > 300) {
        ++speech_frames;
        speech_flagged += r;
      }
    }
    MorvaVad_Free(vad);
    ASSERT_GT(speech_frames, 100);
    // Of 200 loud frames, for example, at least 160 must be flagged.
    EXPECT_GE(speech_flagged, 0.8 * speech_frames) << fs << " Hz";
  }
  remove(raw.c_str());
}

}  // namespace
