#include "morva/audio_processing/ns/ns_core.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "gtest/gtest.h"

namespace {

struct NsDeleter {
  void operator()(NsInstance* ns) const { MorvaNs_Free(ns); }
};
using NsPtr = std::unique_ptr<NsInstance, NsDeleter>;

NsPtr MakeNs(int fs, int mode) {
  NsInstance* ns = nullptr;
  EXPECT_EQ(0, MorvaNs_Create(&ns));
  EXPECT_EQ(0, MorvaNs_Init(ns, fs));
  EXPECT_EQ(0, MorvaNs_set_policy(ns, mode));
  return NsPtr(ns);
}

std::vector<int16_t> WhiteNoise(size_t count, float amplitude, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<float> dist(0.0f, amplitude);
  std::vector<int16_t> x(count);
  for (int16_t& v : x) v = static_cast<int16_t>(std::clamp(dist(gen), -32768.0f, 32767.0f));
  return x;
}

TEST(NsCore, ArgumentChecks) {
  NsInstance* ns = nullptr;
  ASSERT_EQ(0, MorvaNs_Create(&ns));
  NsPtr owner(ns);
  int16_t frame[160] = {0};
  EXPECT_EQ(-1, MorvaNs_Process(ns, frame, nullptr, frame, nullptr));  // not initialised
  for (int fs : {0, 44100, 48000, -8000}) EXPECT_EQ(-1, MorvaNs_Init(ns, fs)) << fs;
  EXPECT_EQ(-1, MorvaNs_Init(nullptr, 16000));
  EXPECT_EQ(-1, MorvaNs_set_policy(nullptr, 1));
  for (int fs : {8000, 16000, 32000}) EXPECT_EQ(0, MorvaNs_Init(ns, fs)) << fs;

  struct Policy {
    int mode;
    float overdrive, floor;
    int gainmap;
  };
  for (const Policy& p : {Policy{0, 1.0f, 0.5f, 0}, Policy{1, 1.0f, 0.25f, 1},
                          Policy{2, 1.1f, 0.125f, 1}, Policy{3, 1.25f, 0.09f, 1}}) {
    ASSERT_EQ(0, MorvaNs_set_policy(ns, p.mode));
    EXPECT_EQ(p.overdrive, ns->overdrive);
    EXPECT_EQ(p.floor, ns->denoiseBound);
    EXPECT_EQ(p.gainmap, ns->gainmap);
  }
  for (int bad : {4, -1}) {
    EXPECT_EQ(-1, MorvaNs_set_policy(ns, bad));
    EXPECT_EQ(3, ns->aggrMode);
    EXPECT_EQ(0.09f, ns->denoiseBound);
  }
}

TEST(NsCore, HighBandPointers) {
  int16_t low[160] = {100, -200, 300};
  NsPtr narrow = MakeNs(8000, 1);
  EXPECT_EQ(0, MorvaNs_Process(narrow.get(), low, nullptr, low, nullptr));

  NsPtr super = MakeNs(32000, 1);
  int16_t in[160];
  for (int i = 0; i < 160; ++i) in[i] = static_cast<int16_t>(1000 + i);
  int16_t out[160];
  std::fill(out, out + 160, 7);
  EXPECT_EQ(-1, MorvaNs_Process(super.get(), in, nullptr, out, out));
  for (int16_t v : out) EXPECT_EQ(7, v);
  EXPECT_EQ(-1, super->blockInd);
  EXPECT_EQ(0.0f, super->analyzeBuf[255]);  // nothing shifted in
}

// A zero frame returns the rest of the synthesis and then silence and moves
// no estimator.
TEST(NsCore, ZeroFrameLeavesTheEstimatorsAlone) {
  NsPtr ns = MakeNs(32000, 2);
  const std::vector<int16_t> noise = WhiteNoise(160 * 20, 1000.0f, 3);
  int16_t low[160], high[160];
  for (int f = 0; f < 20; ++f) {
    std::copy(noise.begin() + 160 * f, noise.begin() + 160 * (f + 1), low);
    std::copy(noise.begin() + 160 * f, noise.begin() + 160 * (f + 1), high);
    ASSERT_EQ(0, MorvaNs_Process(ns.get(), low, high, low, high));
  }
  // The first zero frame still holds 96 old samples in its window.
  std::fill(low, low + 160, 0);
  std::fill(high, high + 160, 0);
  ASSERT_EQ(0, MorvaNs_Process(ns.get(), low, high, low, high));
  ASSERT_EQ(20, ns->blockInd);
  const NsInstance before = *ns;

  std::fill(low, low + 160, 0);
  ASSERT_EQ(0, MorvaNs_Process(ns.get(), low, high, low, high));
  for (int i = 0; i < 160; ++i) EXPECT_EQ(MorvaNs_FloatToInt16(before.syntBuf[i]), low[i]) << i;
  EXPECT_EQ(before.blockInd, ns->blockInd);
  EXPECT_EQ(before.updates, ns->updates);
  EXPECT_EQ(0, std::memcmp(before.lquantile, ns->lquantile, sizeof(before.lquantile)));
  EXPECT_EQ(0, std::memcmp(before.noisePrev, ns->noisePrev, sizeof(before.noisePrev)));
  EXPECT_EQ(0, std::memcmp(before.featureData, ns->featureData, sizeof(before.featureData)));
  EXPECT_EQ(before.modelUpdatePars[3], ns->modelUpdatePars[3]);

  std::fill(low, low + 160, 0);
  ASSERT_EQ(0, MorvaNs_Process(ns.get(), low, high, low, high));
  for (int i = 0; i < 96; ++i) {
    EXPECT_EQ(MorvaNs_FloatToInt16(before.syntBuf[160 + i]), low[i]) << i;
  }
  for (int i = 96; i < 160; ++i) EXPECT_EQ(0, low[i]) << i;
}

TEST(NsCore, ZeroFrameHighBandIsDelayedUnscaled) {
  NsPtr ns = MakeNs(32000, 3);
  int16_t low[160] = {0};
  int16_t high[160];
  for (int i = 0; i < 160; ++i) high[i] = static_cast<int16_t>(i * 100 - 8000);
  const std::vector<int16_t> sent(high, high + 160);
  ASSERT_EQ(0, MorvaNs_Process(ns.get(), low, high, low, high));
  // Output so far: 96 zeros of the initial buffer, then the first samples.
  for (int i = 0; i < 96; ++i) EXPECT_EQ(0, high[i]);
  for (int i = 96; i < 160; ++i) EXPECT_EQ(sent[i - 96], high[i]) << i;
  EXPECT_EQ(-1, ns->blockInd);
}

// Real non-negative per-bin gains keep an impulse where it was: the output
// peak sits one overlap (48 or 96 samples) after the input.
TEST(NsCore, OutputLagsByTheOverlap) {
  for (int fs : {8000, 16000, 32000}) {
    NsPtr ns = MakeNs(fs, 1);
    const int blockLen = fs == 8000 ? 80 : 160;
    const int lag = fs == 8000 ? 48 : 96;
    std::vector<int16_t> low(blockLen, 0), high(blockLen, 0), out(blockLen), outHigh(blockLen);
    low[10] = 20000;
    ASSERT_EQ(0, MorvaNs_Process(ns.get(), low.data(), high.data(), out.data(), outHigh.data()));
    int peak = 0;
    for (int i = 1; i < blockLen; ++i) {
      if (std::abs(out[i]) > std::abs(out[peak])) peak = i;
    }
    EXPECT_EQ(10 + lag, peak) << fs;
    EXPECT_GT(out[peak], 0) << fs;
  }
}

TEST(NsCore, FloatToInt16ClampsAndTruncates) {
  struct Case {
    float in;
    int16_t out;
  };
  for (const Case& c : {Case{-0.7f, 0}, Case{0.7f, 0}, Case{-1.5f, -1}, Case{40000.0f, 32767},
                        Case{-40000.0f, -32768}, Case{32767.9f, 32767}}) {
    EXPECT_EQ(c.out, MorvaNs_FloatToInt16(c.in)) << c.in;
  }
}

double Power(const std::vector<int16_t>& x, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
  return sum / static_cast<double>(to - from);
}

// White noise: every gain stays within [floor, 1]; the reduction after the
// start-up grows with the mode, stays within the 0.5 floor's 6 dB in mode 0
// and exceeds 12 dB in mode 3.
TEST(NsCore, WhiteNoiseReductionAndGainBounds) {
  const int fs = 16000;
  const size_t frames = 400;
  const std::vector<int16_t> input = WhiteNoise(160 * frames, 2000.0f, 11);
  const float floors[4] = {0.5f, 0.25f, 0.125f, 0.09f};
  double previous = 0;
  for (int mode = 0; mode < 4; ++mode) {
    NsPtr ns = MakeNs(fs, mode);
    std::vector<int16_t> output(input.size());
    for (size_t f = 0; f < frames; ++f) {
      ASSERT_EQ(0, MorvaNs_Process(ns.get(), input.data() + 160 * f, nullptr,
                                   output.data() + 160 * f, nullptr));
      for (int k = 0; k < ns->magnLen; ++k) {
        ASSERT_GE(ns->smooth[k], floors[mode]) << mode << " " << f << " " << k;
        ASSERT_LE(ns->smooth[k], 1.0f) << mode << " " << f << " " << k;
      }
    }
    const size_t from = 160 * 200;
    const double reduction =
        10 * std::log10(Power(input, from - 96, input.size() - 96) /
                        Power(output, from, output.size()));
    SCOPED_TRACE(mode);
    EXPECT_GT(reduction, previous);
    if (mode == 0) {
      EXPECT_GT(reduction, 3.0);
      EXPECT_LE(reduction, 6.5);
    }
    if (mode == 3) {
      EXPECT_GE(reduction, 12.0);
    }
    previous = reduction;
  }
}

}  // namespace

namespace {

// Level of the 1 kHz component of x[from, to) at 16 kHz.
double ToneLevel(const std::vector<int16_t>& x, size_t from, size_t to) {
  const double pi = std::acos(-1.0);
  double c = 0, s = 0;
  for (size_t i = from; i < to; ++i) {
    c += x[i] * std::cos(2 * pi * 1000.0 * static_cast<double>(i) / 16000.0);
    s += x[i] * std::sin(2 * pi * 1000.0 * static_cast<double>(i) / 16000.0);
  }
  return std::sqrt(c * c + s * s) / static_cast<double>(to - from);
}

// Tone bursts (300 ms in every second) 15 dB above white noise keep their
// level within 3 dB at the strongest mode. (A steady tone is stationary: the
// suppressor learns it as noise.)
TEST(NsCore, ToneAboveNoiseKeepsItsLevel) {
  const size_t frames = 400;
  std::vector<int16_t> input = WhiteNoise(160 * frames, 1000.0f, 21);
  const double pi = std::acos(-1.0);
  const double amplitude = 1000.0 * std::sqrt(2.0) * std::pow(10.0, 15.0 / 20.0);
  for (size_t i = 0; i < input.size(); ++i) {
    input[i] = static_cast<int16_t>(std::clamp(
        input[i] + (i % 16000 < 4800 ? amplitude : 0.0) * std::sin(2 * pi * 1000.0 * static_cast<double>(i) / 16000.0),
        -32768.0, 32767.0));
  }
  NsPtr ns = MakeNs(16000, 3);
  std::vector<int16_t> output(input.size());
  for (size_t f = 0; f < frames; ++f) {
    ASSERT_EQ(0, MorvaNs_Process(ns.get(), input.data() + 160 * f, nullptr,
                                 output.data() + 160 * f, nullptr));
  }
  for (size_t second = 2; second < 4; ++second) {
    const size_t from = 16000 * second + 800;  // past the burst's onset
    const size_t to = 16000 * second + 4800;
    const double change = 20 * std::log10(ToneLevel(output, from + 96, to + 96) /
                                          ToneLevel(input, from, to));
    EXPECT_LT(std::fabs(change), 3.0) << second << " " << change;
  }
}

}  // namespace
