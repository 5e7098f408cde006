#include "morva/audio_coding/jitbuf/background_noise.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "morva/audio_codecs/cng/cng.h"
#include "morva/audio_coding/jitbuf/expand.h"
#include "morva/audio_coding/jitbuf/testing/jbsignals.h"

namespace {

using jitbuf_testing::JbDsp;
using jitbuf_testing::JbRms;

TEST(JitBufBackgroundNoise, LearnsWhiteNoiseAtItsLevel) {
  for (int fs : {8000, 16000, 32000}) {
    SCOPED_TRACE(fs);
    JbDsp dsp(fs);
    dsp.SetHistory(jitbuf_testing::JbWhiteNoise(565 * dsp.fs_mult(), 200, 12));
    MorvaJitBuf_BGNUpdate(dsp.dsp());
    const MorvaJitBuf_BgnState& bgn = dsp.dsp()->bgn;
    ASSERT_EQ(1, bgn.valid);
    EXPECT_NEAR(40000, bgn.energy, 8000);
    EXPECT_EQ(bgn.energy, bgn.threshold);
    std::vector<int16_t> noise(8000);
    MorvaJitBuf_GenerateBGN(dsp.dsp(), noise.data(), 8000);
    EXPECT_NEAR(200, JbRms(noise), 30);
  }
}

TEST(JitBufBackgroundNoise, LoudOrQuietSteadyTonesNeverBecomeNoise) {
  for (double amplitude : {10000.0, 150.0}) {
    SCOPED_TRACE(amplitude);
    JbDsp dsp(8000);
    const std::vector<int16_t> tone = jitbuf_testing::JbTone(8000, 1000, amplitude, 8000);
    // Block after block of the tone, as playout would append them.
    for (int at = 565; at <= 8000; at += 80) {
      dsp.SetHistory(std::vector<int16_t>(tone.begin(), tone.begin() + at));
      MorvaJitBuf_BGNUpdate(dsp.dsp());
      ASSERT_EQ(0, dsp.dsp()->bgn.valid) << at;
    }
  }
}

TEST(JitBufBackgroundNoise, ThePostDecodeVadDecides) {
  // Speech heard by the VAD teaches nothing; what it calls no speech is
  // learned even above the threshold.
  JbDsp dsp(8000);
  dsp.dsp()->bgn.threshold = 1000;
  dsp.SetHistory(jitbuf_testing::JbWhiteNoise(565, 500, 2));
  dsp.dsp()->vad.active = 1;
  dsp.dsp()->vad.decision = 1;
  MorvaJitBuf_BGNUpdate(dsp.dsp());
  EXPECT_EQ(0, dsp.dsp()->bgn.valid);
  EXPECT_EQ(1000, dsp.dsp()->bgn.threshold);
  dsp.dsp()->vad.decision = 0;
  MorvaJitBuf_BGNUpdate(dsp.dsp());
  EXPECT_EQ(1, dsp.dsp()->bgn.valid);
  // Without the VAD the same noise is louder than the threshold: the
  // threshold creeps up by 229 / 65536.
  JbDsp loud(8000);
  loud.dsp()->bgn.threshold = 65536;
  loud.SetHistory(jitbuf_testing::JbWhiteNoise(565, 500, 2));
  MorvaJitBuf_BGNUpdate(loud.dsp());
  EXPECT_EQ(0, loud.dsp()->bgn.valid);
  EXPECT_EQ(65536 + 229, loud.dsp()->bgn.threshold);
}

class JitBufComfortNoise : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, MorvaCng_CreateDecoder(&decoder_));
    ASSERT_EQ(0, MorvaCng_InitDecoder(decoder_));
    const uint8_t sid[] = {40, 130, 120, 127, 127, 127};
    ASSERT_EQ(0, MorvaCng_UpdateSid(decoder_, sid, sizeof(sid)));
  }
  void TearDown() override { FreeMemory(decoder_); }
  CngDecoderState* decoder_ = nullptr;
};

TEST_F(JitBufComfortNoise, AfterSpeechTheOverlapIsCrossFaded) {
  const struct {
    int fs;
    int overlap;
    int32_t first_weight;  // of the history, Q15
    int32_t step;
  } rates[] = {{8000, 5, 27307, 5461}, {16000, 10, 29789, 2979}, {32000, 20, 31208, 1560}};
  for (const auto& r : rates) {
    SCOPED_TRACE(r.fs);
    JbDsp dsp(r.fs);
    dsp.dsp()->cng = decoder_;
    dsp.SetHistory(std::vector<int16_t>(565 * dsp.fs_mult(), 10000));
    dsp.dsp()->mode = kJitBufModeNormal;
    const int spc = r.fs / 100;
    // The same noise from a copy of the decoder.
    CngDecoderState copy = *decoder_;
    std::vector<int16_t> noise(static_cast<size_t>(spc + r.overlap));
    ASSERT_EQ(0, MorvaCng_Generate(&copy, noise.data(), static_cast<int16_t>(noise.size()), 1));
    std::vector<int16_t> out(static_cast<size_t>(spc));
    ASSERT_EQ(0, MorvaJitBuf_Cng(dsp.dsp(), out.data(), spc));
    EXPECT_EQ(std::vector<int16_t>(noise.begin() + r.overlap, noise.end()), out);
    const int16_t* tail = dsp.dsp()->history + dsp.dsp()->end_position - r.overlap;
    for (int i = 0; i < r.overlap; ++i) {
      const int32_t old_weight = r.first_weight - i * r.step;
      const int32_t new_weight = r.step * (i + 1);
      EXPECT_EQ((10000 * old_weight + noise[i] * new_weight + 16384) >> 15, tail[i]) << i;
    }
    EXPECT_EQ(10000, tail[-1]);
    // Comfort noise that goes on leaves the history as it is.
    dsp.dsp()->mode = kJitBufModeRfc3389Cng;
    std::vector<int16_t> before(tail, tail + r.overlap);
    ASSERT_EQ(0, MorvaJitBuf_Cng(dsp.dsp(), out.data(), spc));
    EXPECT_EQ(before, std::vector<int16_t>(tail, tail + r.overlap));
    MorvaCng_InitDecoder(decoder_);
    const uint8_t sid[] = {40, 130, 120, 127, 127, 127};
    MorvaCng_UpdateSid(decoder_, sid, sizeof(sid));
  }
}

TEST_F(JitBufComfortNoise, WithoutADecoderSilenceAtAnOddRateAnError) {
  JbDsp dsp(8000);
  std::vector<int16_t> out(80, 7);
  EXPECT_EQ(0, MorvaJitBuf_Cng(dsp.dsp(), out.data(), 80));
  EXPECT_EQ(std::vector<int16_t>(80, 0), out);
  dsp.dsp()->cng = decoder_;
  dsp.dsp()->fs = 44100;
  EXPECT_EQ(-kJitBufUnknownError, MorvaJitBuf_Cng(dsp.dsp(), out.data(), 80));
  // A decoder that fails gives silence and its code.
  dsp.dsp()->fs = 8000;
  decoder_->initialised = 0;
  out.assign(80, 7);
  EXPECT_EQ(-kCngErrorDecoderNotInitialised, MorvaJitBuf_Cng(dsp.dsp(), out.data(), 80));
  EXPECT_EQ(std::vector<int16_t>(80, 0), out);
}

}  // namespace
