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

namespace {

// The tests' 32-bit linear congruential sequence mapped to [lo, hi], as in
// ns_reference.py.
std::vector<int> NsPattern(size_t count, uint32_t seed, int lo, int hi) {
  std::vector<int> out(count);
  uint32_t state = seed;
  for (int& v : out) {
    state = state * 1103515245u + 12345u;
    v = lo + static_cast<int>((state >> 8) % static_cast<uint32_t>(hi - lo + 1));
  }
  return out;
}

// The signal of ns_reference.py: uniform noise with bursts of a chord in
// the first 300 ms of every second, loud in even seconds and near the
// noise in odd ones (the high band: other noise and a 2 kHz tone in the
// same bursts).
void NsBurstSignal(int fs, int frames, std::vector<int16_t>* low, std::vector<int16_t>* high) {
  const int block = fs == 8000 ? 80 : 160;
  const int rate = fs == 8000 ? 8000 : 16000;
  const size_t count = static_cast<size_t>(frames * block);
  const std::vector<int> noise = NsPattern(count, 9, -2000, 2000);
  const std::vector<int> noise_hb = NsPattern(count, 10, -1500, 1500);
  const double pi = std::acos(-1.0);
  low->resize(count);
  high->resize(count);
  for (size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / rate;
    double v = noise[i], h = noise_hb[i];
    if (static_cast<int>(i % static_cast<size_t>(rate)) < rate * 3 / 10) {
      const double a = (i / static_cast<size_t>(rate)) % 2 == 0 ? 6000 : 1500;
      v += a * std::sin(2 * pi * 500 * t) + a * std::sin(2 * pi * 1300 * t);
      h += 3000 * std::sin(2 * pi * 2000 * t);
    }
    (*low)[i] = static_cast<int16_t>(std::clamp(std::trunc(v), -32768.0, 32767.0));
    (*high)[i] = static_cast<int16_t>(std::clamp(std::trunc(h), -32768.0, 32767.0));
  }
}

// The LRT, flatness and difference thresholds and the three weights.
std::vector<float> NsLearned(const NsInstance& ns) {
  const float* p = ns.priorModelPars;
  return {p[0], p[1], p[3], p[4], p[5], p[6]};
}

// Long runs through the start-up model, the normaliser's learning, the gain
// map and the threshold learning at the end of each window of 500 frames
// give what the single-precision model of ns_reference.py computed from the
// suppressor's definition: the same thresholds and weights, and the output
// energy of each phase within 0.01 %.
TEST(NsCore, LongRunsMatchTheReferenceModel) {
  struct Case {
    int fs, mode, frames;
    std::vector<std::vector<float>> learned;  // after frames 500 and 1000
    std::vector<double> low, high;            // energies of frames [0, 50), [50, 200),
                                              // [200, 500), [500, 600)
  };
  const float third = 1.0f / 3.0f;
  const std::vector<Case> cases = {
      {16000, 2, 1000,
       {{0.221860498f, 0.69749999f, 0.16f, third, third, third},
        {0.24818182f, 0.69749999f, 0.16f, third, third, third}},
       {1.259998e+11, 5.542939e+09, 3.457555e+11, 9.442436e+09}, {}},
      {8000, 1, 600, {{0.274929613f, 0.652500033f, 0.16f, third, third, third}},
       {6.056691e+10, 4.009889e+09, 1.716086e+11, 4.503128e+09}, {}},
      {32000, 3, 600, {{0.214802817f, 0.69749999f, 0.16f, third, third, third}},
       {1.211485e+11, 4.407371e+09, 3.426083e+11, 8.411905e+09},
       {8.800157e+08, 4.914626e+08, 4.815705e+09, 1.623360e+09}},
      {16000, 0, 600, {{0.255288512f, 0.69749999f, 0.16f, third, third, third}},
       {1.327298e+11, 1.419749e+10, 3.393275e+11, 1.339856e+10}, {}},
  };
  const int phases[4][2] = {{0, 50}, {50, 200}, {200, 500}, {500, 600}};
  const std::vector<float> initial = {0.5f, 0.5f, 0.5f, 1.0f, 0.0f, 0.0f};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fs << " Hz, mode " << c.mode);
    NsPtr ns = MakeNs(c.fs, c.mode);
    const int block = ns->blockLen;
    std::vector<int16_t> low, high;
    NsBurstSignal(c.fs, c.frames, &low, &high);
    std::vector<int16_t> out(low.size()), out_hb(high.size());
    size_t learned = 0;
    for (int f = 0; f < c.frames; ++f) {
      const size_t at = static_cast<size_t>(f * block);
      ASSERT_EQ(0, MorvaNs_Process(ns.get(), low.data() + at, high.data() + at, out.data() + at,
                                   out_hb.data() + at));
      if (f == 498) {
        EXPECT_EQ(initial, NsLearned(*ns));
        EXPECT_EQ(1, ns->modelUpdatePars[3]);
      }
      if (f == 499 || f == 999) {
        ASSERT_LT(learned, c.learned.size());
        const std::vector<float> got = NsLearned(*ns);
        for (size_t i = 0; i < got.size(); ++i) {
          EXPECT_FLOAT_EQ(c.learned[learned][i], got[i]) << "frame " << f << " entry " << i;
        }
        ++learned;
        EXPECT_EQ(500, ns->modelUpdatePars[3]);
        EXPECT_EQ(2, ns->modelUpdatePars[0]);
        EXPECT_EQ(0.0f, ns->featureData[6]);
        EXPECT_TRUE(std::all_of(std::begin(ns->histLrt), std::end(ns->histLrt),
                                [](int v) { return v == 0; }));
      }
    }
    EXPECT_EQ(c.learned.size(), learned);
    for (int phase = 0; phase < 4; ++phase) {
      const size_t from = static_cast<size_t>(phases[phase][0] * block);
      const size_t to = static_cast<size_t>(phases[phase][1] * block);
      double energy = 0, energy_hb = 0;
      for (size_t i = from; i < to; ++i) {
        energy += static_cast<double>(out[i]) * out[i];
        energy_hb += static_cast<double>(out_hb[i]) * out_hb[i];
      }
      EXPECT_NEAR(c.low[phase], energy, 1e-4 * c.low[phase]) << "phase " << phase;
      if (!c.high.empty()) {
        EXPECT_NEAR(c.high[phase], energy_hb, 1e-4 * c.high[phase]) << "phase " << phase;
      }
    }
  }
}

// The end of a window turns the histograms into thresholds and weights
// (values worked by hand and by ns_reference.py): LRT threshold 1.2 x the
// mean below 1.0, or the maximum for a steady LRT; the dominant flatness and
// difference peaks, merged with a close second of more than half the weight,
// ties keeping the lower bin; flatness used only with a peak of weight 150
// at 0.6 or above (its threshold kept otherwise), the difference only with
// weight 150 and a fluctuating LRT (its threshold updated regardless).
TEST(NsCore, ThresholdsLearnedFromTheHistograms) {
  using Bins = std::vector<std::pair<int, int>>;  // (bin, count)
  struct Case {
    const char* name;
    int update_mode;
    Bins lrt, flat, diff;
    std::vector<float> learned;
  };
  const float third = 1.0f / 3.0f;
  const std::vector<Case> cases = {
      {"all used, flatness peaks merge", 2, {{2, 250}, {8, 250}}, {{15, 200}, {16, 120}},
       {{3, 160}, {6, 150}}, {0.66f, 0.72f, 0.42f, third, third, third}},
      {"steady LRT, light flatness peak", 2, {{4, 500}}, {{14, 149}}, {{0, 300}},
       {1.0f, 0.5f, 0.16f, 1.0f, 0.0f, 0.0f}},
      {"tie keeps the lower bin, difference peaks merge", 2, {{0, 300}, {15, 200}},
       {{5, 200}, {20, 200}}, {{9, 200}, {10, 150}}, {0.2f, 0.5f, 1.0f, 0.5f, 0.0f, 0.5f}},
      {"low flatness peak, light difference peak", 1, {{2, 250}, {8, 250}}, {{11, 300}},
       {{3, 149}, {30, 100}}, {0.66f, 0.5f, 0.42f, 1.0f, 0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NsPtr ns = MakeNs(16000, 1);
    for (const auto& [bin, count] : c.lrt) ns->histLrt[bin] = count;
    for (const auto& [bin, count] : c.flat) ns->histSpecFlat[bin] = count;
    for (const auto& [bin, count] : c.diff) ns->histSpecDiff[bin] = count;
    ns->modelUpdatePars[0] = c.update_mode;
    ns->modelUpdatePars[3] = 1;  // this frame ends the window
    ns->featureData[6] = 1000.0f;
    const std::vector<int16_t> noise = WhiteNoise(160, 1000.0f, 5);
    std::vector<int16_t> out(160);
    ASSERT_EQ(0, MorvaNs_Process(ns.get(), noise.data(), nullptr, out.data(), nullptr));
    const std::vector<float> got = NsLearned(*ns);
    for (size_t i = 0; i < got.size(); ++i) EXPECT_FLOAT_EQ(c.learned[i], got[i]) << i;
    for (const int* hist : {ns->histLrt, ns->histSpecFlat, ns->histSpecDiff}) {
      EXPECT_TRUE(std::all_of(hist, hist + kNsHistogramSize, [](int v) { return v == 0; }));
    }
    EXPECT_EQ(500, ns->modelUpdatePars[3]);
    // The first frame sets the normaliser to its signal energy; a window's
    // end in update mode 2 then averages it with the window's mean energy
    // and clears the accumulator, while mode 1 learns once and stops.
    const float energy = ns->signalEnergy;
    if (c.update_mode == 2) {
      EXPECT_EQ(2, ns->modelUpdatePars[0]);
      EXPECT_FLOAT_EQ(0.5f * ((1000.0f + energy) / 500.0f + energy), ns->featureData[5]);
      EXPECT_EQ(0.0f, ns->featureData[6]);
    } else {
      EXPECT_EQ(0, ns->modelUpdatePars[0]);
      EXPECT_FLOAT_EQ(energy, ns->featureData[5]);
      ASSERT_EQ(0, MorvaNs_Process(ns.get(), noise.data(), nullptr, out.data(), nullptr));
      EXPECT_EQ(500, ns->modelUpdatePars[3]);  // no more windows
    }
  }
}

}  // namespace
