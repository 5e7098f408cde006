#include "morva/audio_coding/jitbuf/normal.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "morva/audio_codecs/cng/cng.h"
#include "morva/audio_coding/jitbuf/background_noise.h"
#include "morva/audio_coding/jitbuf/testing/jbsignals.h"

namespace {

using jitbuf_testing::JbDsp;
using jitbuf_testing::JbRms;

// A signal half that has concealed a voiced sound until nothing voiced was
// left, over learned background noise of deviation 100.
void NormalTestFadedConcealment(JbDsp* dsp) {
  dsp->SetHistory(jitbuf_testing::JbWhiteNoise(565 * dsp->fs_mult(), 100, 21));
  MorvaJitBuf_BGNUpdate(dsp->dsp());
  ASSERT_EQ(1, dsp->dsp()->bgn.valid);
  dsp->SetHistory(jitbuf_testing::JbVoiced(8000 * dsp->fs_mult(), 125, 3000, 565 * dsp->fs_mult()));
  for (int i = 0; i < 200 && dsp->dsp()->expand.fade_factor > 0; ++i) dsp->Expand();
  ASSERT_EQ(0, dsp->dsp()->expand.fade_factor);
}

TEST(JitBufNormal, AfterAFadedConcealmentSpeechRisesFromTheBackgroundIn32Ms) {
  for (int fs : {8000, 16000}) {
    SCOPED_TRACE(fs);
    JbDsp dsp(fs);
    const int m = dsp.fs_mult();
    NormalTestFadedConcealment(&dsp);
    std::vector<int16_t> decoded(std::vector<int16_t>(480 * m, 10000));
    const std::vector<int16_t> original = decoded;
    std::vector<int16_t> out(decoded.size());
    int length = 0;
    EXPECT_EQ(480 * m, MorvaJitBuf_Normal(dsp.dsp(), decoded.data(), 480 * m, out.data(), &length));
    EXPECT_EQ(480 * m, length);
    EXPECT_EQ(kJitBufModeNormal, dsp.dsp()->mode);
    EXPECT_EQ(0, dsp.dsp()->expand.consecutive);
    // The first millisecond fades from the concealment; then the speech
    // starts near the background's level (energy 100^2 against 10000^2)
    // and rises by 64 / m per sample to full level at 256 m.
    const double start_gain = out[8 * m] / 10000.0;
    EXPECT_NEAR(0.01 + 8 * m * (64.0 / m) / 16384, start_gain, 0.01);
    for (int i = 8 * m + 1; i < 256 * m; ++i) ASSERT_GE(out[i], out[i - 1]) << i;
    for (int i = 270 * m; i < 480 * m; ++i) ASSERT_EQ(original[i], out[i]) << i;
  }
}

TEST(JitBufNormal, AfterComfortNoiseOnlyTheFirstMillisecondFades) {
  CngDecoderState* decoder = nullptr;
  ASSERT_EQ(0, MorvaCng_CreateDecoder(&decoder));
  MorvaCng_InitDecoder(decoder);
  const uint8_t sid[] = {30, 127, 127, 127};
  MorvaCng_UpdateSid(decoder, sid, sizeof(sid));
  JbDsp dsp(8000);
  dsp.dsp()->cng = decoder;
  dsp.dsp()->mode = kJitBufModeRfc3389Cng;
  dsp.dsp()->fade_factor = 5000;
  std::vector<int16_t> decoded = jitbuf_testing::JbTone(8000, 300, 9000, 160);
  const std::vector<int16_t> original = decoded;
  CngDecoderState copy = *decoder;
  int16_t noise[32];
  MorvaCng_Generate(&copy, noise, 32, 0);
  std::vector<int16_t> out(160);
  int length = 0;
  MorvaJitBuf_Normal(dsp.dsp(), decoded.data(), 160, out.data(), &length);
  for (int i = 0; i < 8; ++i) EXPECT_EQ((noise[i] * (32 - 4 * (i + 1)) + original[i] * 4 * (i + 1) + 8) >> 5, out[i]) << i;
  for (int i = 8; i < 160; ++i) ASSERT_EQ(original[i], out[i]) << i;
  EXPECT_EQ(16384, dsp.dsp()->fade_factor);
  FreeMemory(decoder);
}

TEST(JitBufNormal, EmptyAndNegativeLengths) {
  JbDsp dsp(8000);
  dsp.dsp()->mode = kJitBufModeSuccessAccelerate;
  int16_t sample = 0;
  int length = -1;
  EXPECT_EQ(0, MorvaJitBuf_Normal(dsp.dsp(), &sample, 0, &sample, &length));
  EXPECT_EQ(0, length);
  EXPECT_EQ(kJitBufModeNormal, dsp.dsp()->mode);
  EXPECT_EQ(-1, MorvaJitBuf_Normal(dsp.dsp(), &sample, -2, &sample, &length));
}

int NormalTestMaxStep(const int16_t* x, int n) {
  int step = 0;
  for (int i = 1; i < n; ++i) step = std::max(step, std::abs(x[i] - x[i - 1]));
  return step;
}

TEST(JitBufMerge, JoinsTheConcealmentAndLaterSpeechWithoutAStep) {
  for (int fs : {8000, 16000, 32000}) {
    SCOPED_TRACE(fs);
    JbDsp dsp(fs);
    const int m = dsp.fs_mult();
    const int end = 565 * m;
    // The speech went on; 20 ms of it were lost and concealed.
    const std::vector<int16_t> signal = jitbuf_testing::JbVoiced(fs, 125, 3000, end + 1000 * m);
    dsp.SetHistory(std::vector<int16_t>(signal.begin(), signal.begin() + end));
    MorvaJitBuf_DspInst* inst = dsp.dsp();
    inst->play_position = end - inst->overlap;
    const std::vector<int16_t> concealed = dsp.Expand();
    // What the output path does with the block: appended, still unplayed.
    std::memmove(inst->history, inst->history + concealed.size(), sizeof(int16_t) * (end - concealed.size()));
    std::memcpy(inst->history + end - concealed.size(), concealed.data(), sizeof(int16_t) * concealed.size());
    inst->play_position -= static_cast<int>(concealed.size());
    const int unplayed = end - inst->play_position;
    std::vector<int16_t> decoded(signal.begin() + end + 160 * m, signal.begin() + end + 320 * m);
    std::vector<int16_t> out(kJitBufProcessedRoom);
    int length = 0;
    ASSERT_EQ(0, MorvaJitBuf_Merge(inst, decoded.data(), static_cast<int>(decoded.size()), out.data(), &length));
    EXPECT_EQ(kJitBufModeMerge, inst->mode);
    EXPECT_GE(length + unplayed - inst->overlap, inst->samples_per_call);
    // Unplayed history and the merged samples after it, as played.
    std::vector<int16_t> played(inst->history + inst->play_position, inst->history + end);
    played.insert(played.end(), out.begin(), out.begin() + length);
    const int limit = NormalTestMaxStep(signal.data(), static_cast<int>(signal.size()));
    EXPECT_LE(NormalTestMaxStep(played.data(), static_cast<int>(played.size())), limit * 11 / 10);
    // It ends with the decoded speech itself.
    EXPECT_EQ(std::vector<int16_t>(decoded.end() - 40 * m, decoded.end()),
              std::vector<int16_t>(played.end() - 40 * m, played.end()));
  }
}

// A slave told by its master to merge at lag 0, over voiced history.
void NormalTestSlaveAtLagZero(JbDsp* dsp) {
  dsp->ms()->role = kJitBufRoleSlave;
  dsp->ms()->best_lag = 0;
  dsp->SetHistory(jitbuf_testing::JbVoiced(8000, 125, 3000, 565));
}

TEST(JitBufMerge, ASlavesShortPacketGrowsByConcealmentBlocksToCoverACall) {
  JbDsp dsp(8000);
  NormalTestSlaveAtLagZero(&dsp);
  MorvaJitBuf_DspInst* inst = dsp.dsp();
  const int unplayed = inst->end_position - inst->play_position;  // the overlap
  std::vector<int16_t> decoded = jitbuf_testing::JbVoiced(8000, 125, 3000, 40);
  std::vector<int16_t> out(kJitBufProcessedRoom);
  int length = 0;
  ASSERT_EQ(0, MorvaJitBuf_Merge(inst, decoded.data(), 40, out.data(), &length));
  // The best lag (0 from the master) became whole blocks of 64 samples.
  const int lag = length + unplayed - 40;
  EXPECT_EQ(0, lag % 64) << lag;
  EXPECT_GE(40 + lag, inst->overlap + inst->samples_per_call);
  EXPECT_EQ(lag - unplayed, inst->stats.expand_samples) << lag << " " << unplayed << " " << length;
}

TEST(JitBufMerge, AMergeThatPlaysLessThanItDecodedCountsNoExpansion) {
  JbDsp dsp(8000);
  NormalTestSlaveAtLagZero(&dsp);
  MorvaJitBuf_DspInst* inst = dsp.dsp();
  inst->play_position = inst->end_position - 400;  // much still unplayed
  inst->stats.expand_samples = 500;  // what earlier concealment counted
  std::vector<int16_t> decoded = jitbuf_testing::JbVoiced(8000, 125, 3000, 320);
  std::vector<int16_t> out(kJitBufProcessedRoom);
  int length = 0;
  ASSERT_EQ(0, MorvaJitBuf_Merge(inst, decoded.data(), 320, out.data(), &length));
  // The lag grew by blocks of 64 until the output covers the unplayed
  // history (320 + 128 >= 400); 400 of its samples replaced that history.
  EXPECT_EQ(320 + 128 - 400, length);
  EXPECT_EQ(500, inst->stats.expand_samples);
  EXPECT_EQ(0, inst->stats.expanded_speech_samples);
  EXPECT_EQ(0, inst->stats.expanded_noise_samples);
}

TEST(JitBufMerge, FailsWithoutThePairsBlock) {
  JbDsp dsp(8000);
  dsp.dsp()->ms_info = nullptr;
  int16_t sample = 0;
  int length = 0;
  EXPECT_EQ(-kJitBufMasterSlaveError, MorvaJitBuf_Merge(dsp.dsp(), &sample, 1, &sample, &length));
}

}  // namespace
