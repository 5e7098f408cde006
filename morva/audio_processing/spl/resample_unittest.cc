#include "morva/audio_processing/spl/resample.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

struct Composite {
  std::string name;
  int in_rate, out_rate;
  size_t in_len, out_len, state_words, scratch_words;
  void (*run)(const int16_t*, int16_t*, int32_t*, int32_t*);
};

const std::vector<Composite>& Composites() {
  static const std::vector<Composite> kComposites = {
      {"48to16", 48000, 16000, 480, 160, kResample48To16StateWords, kResample48To16ScratchWords,
       MorvaSpl_Resample48khzTo16khz},
      {"16to48", 16000, 48000, 160, 480, kResample16To48StateWords, kResample16To48ScratchWords,
       MorvaSpl_Resample16khzTo48khz},
      {"22to16", 22000, 16000, 220, 160, kResample22To16StateWords, kResample22To16ScratchWords,
       MorvaSpl_Resample22khzTo16khz},
      {"16to22", 16000, 22000, 160, 220, kResample16To22StateWords, kResample16To22ScratchWords,
       MorvaSpl_Resample16khzTo22khz},
      {"22to8", 22000, 8000, 220, 80, kResample22To8StateWords, kResample22To8ScratchWords,
       MorvaSpl_Resample22khzTo8khz},
      {"8to22", 8000, 22000, 80, 220, kResample8To22StateWords, kResample8To22ScratchWords,
       MorvaSpl_Resample8khzTo22khz},
  };
  return kComposites;
}

// Runs |blocks| 10 ms blocks of |signal(i)| through a composite from a zero
// state; the scratch area is exactly the documented size.
std::vector<int16_t> RunComposite(const Composite& c, size_t blocks,
                                  const std::function<double(size_t)>& signal) {
  std::vector<int32_t> state(c.state_words, 0);
  std::vector<int16_t> out(c.out_len * blocks);
  std::vector<int16_t> in(c.in_len);
  for (size_t b = 0; b < blocks; ++b) {
    for (size_t i = 0; i < c.in_len; ++i) {
      in[i] = static_cast<int16_t>(std::clamp(signal(b * c.in_len + i), -32768.0, 32767.0));
    }
    std::vector<int32_t> scratch(c.scratch_words, 0x5A5A5A5A);
    c.run(in.data(), out.data() + b * c.out_len, state.data(), scratch.data());
  }
  return out;
}

TEST(Resample, ZerosStayZeros) {
  for (const Composite& c : Composites()) {
    const std::vector<int16_t> out = RunComposite(c, 3, [](size_t) { return 0.0; });
    for (int16_t v : out) ASSERT_EQ(0, v) << c.name;
  }
  std::vector<int16_t> zeros(64, 0), out16(128, 1);
  std::vector<int32_t> out32(128, 1), state(16, 0);
  MorvaSpl_DownsampleBy2(zeros.data(), 64, out16.data(), state.data());
  MorvaSpl_UpsampleBy2(zeros.data(), 64, out16.data(), state.data());
  for (int16_t v : out16) EXPECT_EQ(0, v);
  MorvaSpl_LPBy2ShortToInt(zeros.data(), 64, out32.data(), state.data());
  for (int i = 0; i < 64; ++i) EXPECT_EQ(0, out32[i]);
}

// A 1 kHz tone keeps its frequency and its level within 1 dB.
TEST(Resample, ToneKeepsFrequencyAndLevel) {
  const double pi = std::acos(-1.0);
  const double amplitude = 10000.0;
  for (const Composite& c : Composites()) {
    const std::vector<int16_t> out = RunComposite(c, 20, [&](size_t i) {
      return amplitude * std::sin(2 * pi * 1000.0 * static_cast<double>(i) / c.in_rate);
    });
    const size_t from = out.size() / 2;
    auto level_at = [&](double f) {
      double re = 0, im = 0;
      for (size_t i = from; i < out.size(); ++i) {
        re += out[i] * std::cos(2 * pi * f * static_cast<double>(i) / c.out_rate);
        im += out[i] * std::sin(2 * pi * f * static_cast<double>(i) / c.out_rate);
      }
      return 2 * std::sqrt(re * re + im * im) / static_cast<double>(out.size() - from);
    };
    const double level = level_at(1000.0);
    EXPECT_NEAR(0.0, 20 * std::log10(level / amplitude), 1.0) << c.name;
    // The energy sits at 1 kHz: neighbouring frequencies carry almost none.
    EXPECT_LT(level_at(900.0), 0.05 * level) << c.name;
    EXPECT_LT(level_at(1100.0), 0.05 * level) << c.name;
  }
}

// Full-scale square waves ring past the int16 range: the outputs saturate
// rather than wrap, so the plateaus keep their sign.
TEST(Resample, FullScaleSaturates) {
  for (const Composite& c : Composites()) {
    const size_t period = static_cast<size_t>(c.in_rate / 50);  // 20 ms
    const std::vector<int16_t> out = RunComposite(
        c, 10, [&](size_t i) { return (i % period) < period / 2 ? 32767.0 : -32768.0; });
    const size_t out_period = static_cast<size_t>(c.out_rate / 50);
    const size_t margin = out_period / 10;
    bool reached_max = false;
    for (size_t i = out_period; i < out.size(); ++i) {
      const size_t phase = i % out_period;
      if (phase > margin && phase + margin < out_period / 2) {
        ASSERT_GT(out[i], 25000) << c.name << " " << i;
      } else if (phase > out_period / 2 + margin && phase + margin < out_period) {
        ASSERT_LT(out[i], -25000) << c.name << " " << i;
      }
      reached_max = reached_max || out[i] == 32767 || out[i] == -32768;
    }
    EXPECT_TRUE(reached_max) << c.name;
  }
}

// The half-band stages carry all their history in the state: two calls on
// the halves give the output of one call on the whole.
TEST(Resample, HalvesEqualOneStream) {
  std::vector<int16_t> in(320);
  for (size_t i = 0; i < in.size(); ++i) {
    in[i] = static_cast<int16_t>(((i * 7919) % 20001) - 10000);
  }
  using Stage16 = void (*)(const int16_t*, size_t, int16_t*, int32_t*);
  struct Case {
    const char* name;
    Stage16 run;
    size_t out_per_in_num, out_per_in_den;
  };
  for (const Case& c : {Case{"down", MorvaSpl_DownsampleBy2, 1, 2},
                        Case{"up", MorvaSpl_UpsampleBy2, 2, 1}}) {
    const size_t out_len = in.size() * c.out_per_in_num / c.out_per_in_den;
    std::vector<int16_t> whole(out_len), halves(out_len);
    std::vector<int32_t> s1(8, 0), s2(8, 0);
    c.run(in.data(), in.size(), whole.data(), s1.data());
    c.run(in.data(), 160, halves.data(), s2.data());
    c.run(in.data() + 160, 160, halves.data() + out_len / 2, s2.data());
    EXPECT_EQ(whole, halves) << c.name;
    EXPECT_EQ(s1, s2) << c.name;
  }
  std::vector<int32_t> whole(320), halves(320), s1(16, 0), s2(16, 0);
  MorvaSpl_LPBy2ShortToInt(in.data(), 320, whole.data(), s1.data());
  MorvaSpl_LPBy2ShortToInt(in.data(), 160, halves.data(), s2.data());
  MorvaSpl_LPBy2ShortToInt(in.data() + 160, 160, halves.data() + 160, s2.data());
  EXPECT_EQ(whole, halves);

  // A composite's 10 ms blocks continue one another: the streamed output of a
  // tone has no seam at the block edge (no jump larger than inside a block).
  const double pi = std::acos(-1.0);
  for (const Composite& c : Composites()) {
    const std::vector<int16_t> out = RunComposite(c, 4, [&](size_t i) {
      return 8000.0 * std::sin(2 * pi * 440.0 * static_cast<double>(i) / c.in_rate);
    });
    int inner = 0;
    for (size_t i = c.out_len + 1; i < 2 * c.out_len; ++i) {
      inner = std::max(inner, std::abs(out[i] - out[i - 1]));
    }
    const int seam = std::abs(out[2 * c.out_len] - out[2 * c.out_len - 1]);
    EXPECT_LE(seam, inner + inner / 4 + 1) << c.name;
  }
}

TEST(Resample, DownsampleIgnoresAnOddLastSample) {
  const int16_t in[5] = {1000, 2000, 3000, 4000, 32767};
  int16_t odd[3] = {0, 0, 77};
  int16_t even[2] = {0, 0};
  std::vector<int32_t> s1(8, 0), s2(8, 0);
  MorvaSpl_DownsampleBy2(in, 5, odd, s1.data());
  MorvaSpl_DownsampleBy2(in, 4, even, s2.data());
  EXPECT_EQ(even[0], odd[0]);
  EXPECT_EQ(even[1], odd[1]);
  EXPECT_EQ(77, odd[2]);
  EXPECT_EQ(s1, s2);
}

}  // namespace
