#include "morva/audio_processing/aecm/aecm_core.h"

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "gtest/gtest.h"

namespace {

class AecmCoreTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(0, MorvaAecm_CreateCore(&aecm_)); }
  void TearDown() override { EXPECT_EQ(0, MorvaAecm_FreeCore(aecm_)); }
  AecmCore* aecm_ = nullptr;
};

TEST_F(AecmCoreTest, TablesAndInitialState) {
  EXPECT_EQ(-1, MorvaAecm_FreeCore(nullptr));
  EXPECT_EQ(-1, MorvaAecm_CreateCore(nullptr));
  EXPECT_EQ(-1, MorvaAecm_InitCore(aecm_, 32000));
  ASSERT_EQ(0, MorvaAecm_InitCore(aecm_, 16000));
  EXPECT_EQ(2, aecm_->mult);
  EXPECT_EQ(666u, aecm_->seed);
  for (int k = 0; k < AECM_PART_LEN1; ++k) {
    EXPECT_EQ(kDefaultEchoPath16k[k], aecm_->channelStored[k]);
    EXPECT_EQ(kDefaultEchoPath16k[k], aecm_->channelAdapt16[k]);
    EXPECT_EQ(kDefaultEchoPath16k[k] * 65536, aecm_->channelAdapt32[k]);
  }
  EXPECT_EQ((65 * 65) << 8, aecm_->noiseEst[0]);
  EXPECT_EQ((34 * 34) << 8, aecm_->noiseEst[40]);
  ASSERT_EQ(0, MorvaAecm_InitCore(aecm_, 8000));
  EXPECT_EQ(kDefaultEchoPath8k[10], aecm_->channelStored[10]);
  EXPECT_EQ(399, kSqrtHanningQ14[1]);
  EXPECT_EQ(16384, kSqrtHanningQ14[64]);
  const int16_t* cos = AecmCosTable();
  const int16_t* sin = AecmSinTable();
  // Q13 entries of whole degrees, exact.
  struct Entry {
    const int16_t* table;
    int degrees;
    int16_t value;
  } entries[] = {
      {cos, 0, 8192},    {sin, 0, 0},       {cos, 45, 5792},   {cos, 135, -5792},
      {cos, 180, -8191}, {cos, 300, 4095},  {sin, 90, 8191},   {sin, 150, 4096},
      {sin, 210, -4095}, {sin, 270, -8191}, {cos, 90, 0},      {sin, 180, 0},
  };
  for (const Entry& e : entries) {
    EXPECT_EQ(e.value, e.table[e.degrees]) << (e.table == cos ? "cos " : "sin ") << e.degrees;
  }
}

// One loud far-end block among silent ones: the far spectrum the core works
// with (its log energy) turns loud |fixedDelay| blocks later, whatever the
// delay estimator finds.
TEST_F(AecmCoreTest, FixedDelayPicksTheFarSpectrumOfThatManyBlocksAgo) {
  auto loud_frame = [this](int16_t fixed_delay) {
    EXPECT_EQ(0, MorvaAecm_InitCore(aecm_, 8000));
    aecm_->fixedDelay = fixed_delay;
    std::vector<int16_t> far(AECM_FRAME_LEN * 40, 0), near(far.size(), 0), out(AECM_FRAME_LEN);
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> sample(-8000, 8000);
    // Block 20 (samples 1280..1343) is loud; the near end is noise echoing
    // it two blocks late, so the estimator would not find 0 or 5.
    for (int i = 0; i < AECM_PART_LEN; ++i) far[20 * AECM_PART_LEN + i] = int16_t(sample(rng));
    for (size_t i = 0; i < near.size(); ++i) {
      near[i] = int16_t(sample(rng) / 64 + (i >= 128 ? far[i - 128] / 2 : 0));
    }
    for (int frame = 0; frame * AECM_FRAME_LEN < int(far.size()); ++frame) {
      const int16_t before = aecm_->farLogEnergy;
      EXPECT_EQ(0, MorvaAecm_ProcessFrame(aecm_, &far[frame * AECM_FRAME_LEN],
                                          &near[frame * AECM_FRAME_LEN], nullptr, out.data()));
      if (aecm_->farLogEnergy > before + 1024) return frame;
    }
    return -1;
  };
  const int undelayed = loud_frame(0);
  ASSERT_GT(undelayed, 0);
  // Five blocks are 320 samples, four frames.
  EXPECT_EQ(undelayed + 4, loud_frame(5));
  EXPECT_EQ(undelayed + 8, loud_frame(10));
}

TEST_F(AecmCoreTest, FirstFrameStartsWith16ZerosAndSilentFarEndAdaptsNothing) {
  ASSERT_EQ(0, MorvaAecm_InitCore(aecm_, 16000));
  std::mt19937 rng(1);
  std::uniform_int_distribution<int> sample(-2000, 2000);
  std::vector<int16_t> far(AECM_FRAME_LEN, 0), near(AECM_FRAME_LEN), out(AECM_FRAME_LEN, 7);
  for (int16_t& v : near) v = static_cast<int16_t>(sample(rng));
  ASSERT_EQ(0, MorvaAecm_ProcessFrame(aecm_, far.data(), near.data(), nullptr, out.data()));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(0, out[i]) << i;
  int16_t previous_gain = aecm_->supGain;
  for (int frame = 0; frame < 300; ++frame) {
    for (int16_t& v : near) v = static_cast<int16_t>(sample(rng));
    ASSERT_EQ(0, MorvaAecm_ProcessFrame(aecm_, far.data(), near.data(), nullptr, out.data()));
    ASSERT_EQ(0, aecm_->currentVADValue);
    ASSERT_LE(aecm_->supGain, previous_gain);  // decays toward 0
    previous_gain = aecm_->supGain;
  }
  EXPECT_EQ(0, aecm_->supGain);
  for (int k = 0; k < AECM_PART_LEN1; ++k) {
    EXPECT_EQ(kDefaultEchoPath16k[k] * 65536, aecm_->channelAdapt32[k]);
  }
  // Without echo the near end passes nearly unchanged, 64 samples late
  // (one block of overlap-add) plus the 16 of the first frame.
  std::vector<int16_t> ins, outs;
  for (int frame = 0; frame < 50; ++frame) {
    for (int16_t& v : near) v = static_cast<int16_t>(sample(rng));
    ASSERT_EQ(0, MorvaAecm_ProcessFrame(aecm_, far.data(), near.data(), nullptr, out.data()));
    ins.insert(ins.end(), near.begin(), near.end());
    outs.insert(outs.end(), out.begin(), out.end());
  }
  // The lag settles once the 80-sample frames and 64-sample blocks have
  // lined up; find it, then compare.
  double best = -1e9;
  for (int lag = 0; lag <= 200; ++lag) {
    double signal = 0, error = 0;
    for (size_t i = 0; i + lag < ins.size(); ++i) {
      const double d = outs[i + lag] - ins[i];
      signal += double(ins[i]) * ins[i];
      error += d * d;
    }
    best = std::max(best, 10 * std::log10(signal / (error + 1e-9)));
  }
  EXPECT_GE(best, 20.0);
}

// Spies on the kernels: the last forward transform of a block is the near
// end's spectrum, the inverse gets it times the gains.
AecmWindowAndFFTFn g_real_forward = nullptr;
AecmInverseFFTAndWindowFn g_real_inverse = nullptr;
ComplexInt16 g_near_spectrum[AECM_PART_LEN1];
std::vector<std::vector<double>> g_gains;

void SpyForward(int16_t* fft, const int16_t* time, ComplexInt16* freq, int scaling) {
  g_real_forward(fft, time, freq, scaling);
  std::memcpy(g_near_spectrum, freq, sizeof(g_near_spectrum));
}

void SpyInverse(AecmCore* aecm, int16_t* fft, ComplexInt16* efw, int16_t* output,
                const int16_t* clean) {
  std::vector<double> gains(AECM_PART_LEN1, -1.0);
  for (int k = 0; k < AECM_PART_LEN1; ++k) {
    const double d = std::hypot(g_near_spectrum[k].real, g_near_spectrum[k].imag);
    if (d > 100) gains[k] = std::hypot(efw[k].real, efw[k].imag) / d;
  }
  g_gains.push_back(gains);
  g_real_inverse(aecm, fft, efw, output, clean);
}

// At 16 kHz no bin from 24 up gets more gain than the average of bins
// 4..24; fewer than three bins with gain silence the whole block.
TEST_F(AecmCoreTest, UpperBinsNeverExceedTheLowerBandAverage) {
  ASSERT_EQ(0, MorvaAecm_InitCore(aecm_, 16000));
  aecm_->cngMode = 0;
  g_real_forward = MorvaAecm_WindowAndFFT.load();
  g_real_inverse = MorvaAecm_InverseFFTAndWindow.load();
  MorvaAecm_WindowAndFFT = &SpyForward;
  MorvaAecm_InverseFFTAndWindow = &SpyInverse;
  g_gains.clear();
  std::mt19937 rng(9);
  std::normal_distribution<float> gauss(0.0f, 1.0f);
  const int total = 16000 * 6;
  std::vector<int16_t> far(total), near(total), out(AECM_FRAME_LEN);
  for (int n = 0; n < total; ++n) {
    far[n] = static_cast<int16_t>(((n / 4000) % 2 ? 3000.0f : 30.0f) * gauss(rng));
    near[n] = static_cast<int16_t>((n >= 320 ? 0.3f * far[n - 320] : 0.0f) +
                                   ((n / 3000) % 3 == 0 ? 4000.0f : 0.0f) * gauss(rng));
  }
  for (int n = 0; n + AECM_FRAME_LEN <= total; n += AECM_FRAME_LEN) {
    ASSERT_EQ(0, MorvaAecm_ProcessFrame(aecm_, &far[n], &near[n], nullptr, out.data()));
  }
  MorvaAecm_WindowAndFFT = g_real_forward;
  MorvaAecm_InverseFFTAndWindow = g_real_inverse;
  int checked = 0, silenced = 0;
  for (const std::vector<double>& gains : g_gains) {
    double lower = 0;
    int lower_bins = 0;
    for (int k = 4; k <= 24; ++k) {
      if (gains[k] >= 0) {
        // A gain below 0.2 is zeroed after the cap is taken: count it at
        // its largest possible value.
        lower += gains[k] < 0.005 ? 0.2 : gains[k];
        ++lower_bins;
      }
    }
    int measured_upper = 0;
    for (int k = 25; k < AECM_PART_LEN1; ++k) {
      if (gains[k] < 0) continue;
      ++measured_upper;
    }
    if (lower_bins == 21 && measured_upper > 0) {
      ++checked;
      double upper_max = 0;
      for (int k = 25; k < AECM_PART_LEN1; ++k) upper_max = std::max(upper_max, gains[k]);
      EXPECT_LE(upper_max, lower / 21 + 0.03);
    }
    bool all_zero = true;
    for (double g : gains) all_zero = all_zero && g <= 0.0;
    if (all_zero) ++silenced;
  }
  EXPECT_GT(checked, 50);
  EXPECT_GT(silenced, 0);  // echo-only blocks go silent
}

// Bursts of far-end noise (a stationary far end never counts as active)
// through a short path 5 blocks late: the echo is reduced by at least 10 dB
// once adapted.
TEST_F(AecmCoreTest, ReducesEcho) {
  for (int rate : {8000, 16000}) {
    SCOPED_TRACE(rate);
    ASSERT_EQ(0, MorvaAecm_InitCore(aecm_, rate));
    std::mt19937 rng(rate);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    const int delay = 5 * AECM_PART_LEN, length = 64, total = rate * 10;
    std::vector<float> path(length);
    for (int i = 0; i < length; ++i) path[i] = 0.2f * gauss(rng) * std::exp(-5.0f * i / length);
    std::vector<int16_t> far(total), near(total), out(total);
    for (int n = 0; n < total; ++n) {
      far[n] = static_cast<int16_t>(((n / (rate / 4)) % 2 ? 3000.0f : 30.0f) * gauss(rng));
    }
    for (int n = 0; n < total; ++n) {
      float echo = 0.0f;
      for (int i = 0; i < length && n - delay - i >= 0; ++i) echo += path[i] * far[n - delay - i];
      near[n] = static_cast<int16_t>(echo + 3.0f * gauss(rng));
    }
    for (int n = 0; n + AECM_FRAME_LEN <= total; n += AECM_FRAME_LEN) {
      ASSERT_EQ(0, MorvaAecm_ProcessFrame(aecm_, &far[n], &near[n], nullptr, &out[n]));
    }
    double near_energy = 0, out_energy = 1;
    for (int n = rate * 5; n < total; ++n) {
      near_energy += double(near[n]) * near[n];
      out_energy += double(out[n]) * out[n];
    }
    EXPECT_GE(10 * std::log10(near_energy / out_energy), 10.0);
  }
}

}  // namespace
