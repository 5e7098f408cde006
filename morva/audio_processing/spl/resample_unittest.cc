/*
 * Tests the sample-rate converters at three levels: the half-band stages, the fractional stages
 * and the 10 ms composites built from them. The composites are described by a table and driven by
 * one helper that keeps the state across blocks, so signal tests (silence, tone, square wave,
 * continuity) loop over the table. The half-band stages exist in several forms behind one set of
 * function pointers; known values pin every form, and random trials compare them with the plain
 * one. A deterministic generator supplies the input for the known-value tests, so changing it
 * invalidates the expected numbers.
 */
#include "morva/audio_processing/spl/resample.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "morva/audio_processing/spl/resample_internal.h"

#include "gtest/gtest.h"

namespace {

// One row per composite. Lengths are for one 10 ms block, so they equal the rate divided by 100:
// 48000 Hz gives 480 samples. The name appears in failure messages and is also the key by which
// the known-value test finds its row.
struct Composite {
  std::string name;
  int in_rate, out_rate;
  size_t in_len, out_len, state_words, scratch_words;
  void (*run)(const int16_t*, int16_t*, int32_t*, int32_t*);
};

// The table is built once and returned by reference. Callers may therefore take begin() and end()
// from separate calls and compare the iterators, as the known-value test does.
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
  // The state lives outside the block loop because it carries the filter history from one block to
  // the next; recreating it inside would restart the filters every 10 ms.
  std::vector<int32_t> state(c.state_words, 0);
  std::vector<int16_t> out(c.out_len * blocks);
  std::vector<int16_t> in(c.in_len);
  for (size_t b = 0; b < blocks; ++b) {
    for (size_t i = 0; i < c.in_len; ++i) {
      // Clamping comes before the cast because converting a double outside the int16 range is
      // undefined. The signal index runs on across blocks, so a tone keeps its phase at the block
      // edges.
      in[i] = static_cast<int16_t>(std::clamp(signal(b * c.in_len + i), -32768.0, 32767.0));
    }
    // Scratch is new for each block and filled with a non-zero pattern, so a converter that
    // counted on zeroed scratch, or on values kept from the last block, would give different
    // output.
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
  // The outputs start at 1 so that a sample left unwritten fails the check. Sixteen state words
  // suit the low-pass, which needs the most; the other two stages use eight, and silence must
  // leave them at zero for the next call.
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
    // The first 10 of the 20 blocks are dropped so that the filters' start from a zero state does
    // not count.
    const size_t from = out.size() / 2;
    // Correlates the output with a cosine and a sine at f and combines them, which gives the
    // amplitude whatever delay the filters add. The 100 ms window holds 90, 100 and 110 whole
    // cycles of the three frequencies tested, so a pure 1 kHz tone gives almost nothing at its
    // neighbours.
    auto level_at = [&](double f) {
      double re = 0, im = 0;
      for (size_t i = from; i < out.size(); ++i) {
        re += out[i] * std::cos(2 * pi * f * static_cast<double>(i) / c.out_rate);
        im += out[i] * std::sin(2 * pi * f * static_cast<double>(i) / c.out_rate);
      }
      return 2 * std::sqrt(re * re + im * im) / static_cast<double>(out.size() - from);
    };
    const double level = level_at(1000.0);
    // One decibel either way lets the amplitude of 10000 come out between about 8913 and 11220.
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
    // A tenth of a period is left unchecked on each side of an edge, for the delay and the
    // ringing. At 16 kHz the period is 320 and the margin 32, so phases 33 to 127 must be high and
    // 193 to 287 low.
    const size_t margin = out_period / 10;
    bool reached_max = false;
    // Starts at the second period, since the first one includes the filters' start from zero.
    for (size_t i = out_period; i < out.size(); ++i) {
      const size_t phase = i % out_period;
      if (phase > margin && phase + margin < out_period / 2) {
        ASSERT_GT(out[i], 25000) << c.name << " " << i;
      } else if (phase > out_period / 2 + margin && phase + margin < out_period) {
        ASSERT_LT(out[i], -25000) << c.name << " " << i;
      }
      // Touching either limit at least once shows that the input really drove the output into
      // clipping; without that, the plateau checks would say nothing about saturation.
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
    // The subtraction is done in size_t and wraps for remainders below 10000, but the cast keeps
    // the low 16 bits and so gives the intended negative value: i = 0 yields -10000 and i = 1
    // yields -2081.
    in[i] = static_cast<int16_t>(((i * 7919) % 20001) - 10000);
  }
  using Stage16 = void (*)(const int16_t*, size_t, int16_t*, int32_t*);
  struct Case {
    const char* name;
    Stage16 run;
    // Outputs per input as a fraction, so that 2:1 and 1:2 share the integer arithmetic below: 320
    // inputs give 160 or 640 outputs.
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
    // Equal outputs are not enough: a difference left in the state would only show in a later
    // call.
    EXPECT_EQ(s1, s2) << c.name;
  }
  // The low-pass gives one output per input and needs 16 state words, so it does not fit the table
  // above.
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
    // Measures the largest step inside the second block, leaving out the first because it starts
    // from silence. The seam is the step into the third block; it may be a quarter larger, plus
    // one, since the tone can be at its steepest right there.
    for (size_t i = c.out_len + 1; i < 2 * c.out_len; ++i) {
      inner = std::max(inner, std::abs(out[i] - out[i - 1]));
    }
    const int seam = std::abs(out[2 * c.out_len] - out[2 * c.out_len - 1]);
    EXPECT_LE(seam, inner + inner / 4 + 1) << c.name;
  }
}

TEST(Resample, DownsampleIgnoresAnOddLastSample) {
  // The fifth sample is at full scale so that any use of it would show in the outputs or in the
  // state.
  const int16_t in[5] = {1000, 2000, 3000, 4000, 32767};
  // Five inputs give 5 / 2 = 2 outputs; the 77 marks the place where a third would land.
  int16_t odd[3] = {0, 0, 77};
  int16_t even[2] = {0, 0};
  std::vector<int32_t> s1(8, 0), s2(8, 0);
  MorvaSpl_DownsampleBy2(in, 5, odd, s1.data());
  MorvaSpl_DownsampleBy2(in, 4, even, s2.data());
  EXPECT_EQ(even[0], odd[0]);
  EXPECT_EQ(even[1], odd[1]);
  EXPECT_EQ(77, odd[2]);
  // The odd sample is dropped, not kept for the next call, so a stream has to be cut into even
  // lengths to lose nothing.
  EXPECT_EQ(s1, s2);
}

// The tests' input: a 32-bit linear congruential sequence mapped to
// [lo, hi] (resample_reference.py has the same, and computed the expected
// values below from the stages' definitions).
std::vector<int32_t> Pattern(size_t count, uint32_t seed, int32_t lo = -32768,
                             int32_t hi = 32767) {
  std::vector<int32_t> out(count);
  uint32_t state = seed;
  for (int32_t& v : out) {
    // Unsigned arithmetic makes the wrap modulo 2^32 well defined, so the sequence is the same on
    // every platform.
    state = state * 1103515245u + 12345u;
    // The low 8 bits are thrown away because they repeat with a short period in such a generator.
    // With seed 1 the first state is 1103527590; shifted it is 4310654, modulo 65536 it is 50814,
    // and the first value is 18046. The span hi - lo + 1 must fit in int32.
    v = lo + static_cast<int32_t>((state >> 8) % static_cast<uint32_t>(hi - lo + 1));
  }
  return out;
}

// One form of the six half-band stages.
struct HalfBandForm {
  const char* name;
  void (*downsample_by_2)(const int16_t*, size_t, int16_t*, int32_t*);
  void (*upsample_by_2)(const int16_t*, size_t, int16_t*, int32_t*);
  // The input pointer is not const here because this stage works in its input buffer.
  void (*down_by_2_int_to_short)(int32_t*, size_t, int16_t*, int32_t*);
  void (*up_by_2_short_to_int)(const int16_t*, size_t, int32_t*, int32_t*);
  void (*up_by_2_int_to_short)(const int32_t*, size_t, int16_t*, int32_t*);
  void (*lp_by_2_short_to_int)(const int16_t*, size_t, int32_t*, int32_t*);
};

// The public functions, the plain form and, where it is built, the SSE2 one.
std::vector<HalfBandForm> HalfBandForms() {
  namespace r = morva::resample;
  // The order matters: the agreement test takes index 1, the plain form, as its reference. New
  // forms belong at the end.
  std::vector<HalfBandForm> forms = {
      {"public", MorvaSpl_DownsampleBy2, MorvaSpl_UpsampleBy2, MorvaSpl_DownBy2IntToShort,
       MorvaSpl_UpBy2ShortToInt, MorvaSpl_UpBy2IntToShort, MorvaSpl_LPBy2ShortToInt},
      {"plain", r::DownsampleBy2Plain, r::UpsampleBy2Plain, r::DownBy2IntToShortPlain,
       r::UpBy2ShortToIntPlain, r::UpBy2IntToShortPlain, r::LPBy2ShortToIntPlain}};
#if defined(__SSE2__)
  forms.push_back({"sse2", r::DownsampleBy2Sse2, r::UpsampleBy2Sse2, r::DownBy2IntToShortSse2,
                   r::UpBy2ShortToIntSse2, r::UpBy2IntToShortSse2, r::LPBy2ShortToIntSse2});
#endif
  return forms;
}

// The first four stages take int16 input and the last two take int32. Failure messages print the
// number, counted from 0.
enum HalfBandStage {
  kDownsampleBy2,
  kUpsampleBy2,
  kUpBy2ShortToInt,
  kLPBy2ShortToInt,
  kDownBy2IntToShort,
  kUpBy2IntToShort
};

size_t HalfBandStateWords(HalfBandStage stage) { return stage == kLPBy2ShortToInt ? 16 : 8; }

// Runs |in| (int16 values, or int32 for the IntTo stages) through one stage
// of |form|; returns its outputs. |in| is the stage's input array, which
// DownBy2IntToShort overwrites.
std::vector<int32_t> RunHalfBand(const HalfBandForm& form, HalfBandStage stage,
                                 std::vector<int32_t>& in, int32_t* state) {
  const size_t n = in.size();
  // Made for every stage but read only by the int16 ones; for the two int32 stages the narrowed
  // values mean nothing and are ignored.
  const std::vector<int16_t> in16(in.begin(), in.end());
  std::vector<int16_t> out16;
  std::vector<int32_t> out32;
  switch (stage) {
    case kDownsampleBy2:
      out16.resize(n / 2);
      form.downsample_by_2(in16.data(), n, out16.data(), state);
      break;
    case kUpsampleBy2:
      out16.resize(2 * n);
      form.upsample_by_2(in16.data(), n, out16.data(), state);
      break;
    case kUpBy2ShortToInt:
      out32.resize(2 * n);
      form.up_by_2_short_to_int(in16.data(), n, out32.data(), state);
      return out32;
    case kLPBy2ShortToInt:
      out32.resize(n);
      form.lp_by_2_short_to_int(in16.data(), n, out32.data(), state);
      return out32;
    case kDownBy2IntToShort:
      out16.resize(n / 2);
      // Passes the caller's own vector, not a copy, so that the caller can compare what the stage
      // left in it.
      form.down_by_2_int_to_short(in.data(), n, out16.data(), state);
      break;
    case kUpBy2IntToShort:
      out16.resize(2 * n);
      form.up_by_2_int_to_short(in.data(), n, out16.data(), state);
      break;
  }
  // Widens the int16 outputs so that every stage returns the same type and can share one table of
  // expected values.
  return std::vector<int32_t>(out16.begin(), out16.end());
}

// Two calls of 16 inputs on one zeroed state pin the coefficient sets, the
// rounding of each section (rounded first section, then shifts toward zero;
// floor in the int16 form), the branch order and the saturation, in every
// form.
TEST(Resample, HalfBandStagesGiveKnownValues) {
  struct Case {
    HalfBandStage stage;
    std::vector<int32_t> expected;
  };
  // The two 1:2 stages with int16 input run on the same data, so their rows show the effect of the
  // output type: the fifteenth output is 39108 as int32 and is limited to 32767 as int16.
  const std::vector<Case> cases = {
      {kDownsampleBy2,
       {881, 5700, 3504, -3327, 23713, 23606, 6360, 16999, -13009, 2495, -7124, 2128, -12400,
        -21439, 8773, -8034}},
      {kUpsampleBy2,
       {255, 1766, 5802, 11501, 14240, 9337, -1013, -7712, -5427, -713, -3201, -9422, -4276, 17386,
        32767, 32767, 27342, 15623, 13870, 11186, 2967, 3677, 21855, 32767, 30224, 8117, 863, 8888,
        3613, -20201, -27406, 2624, 32767, 25831, -15788, -32768, -23754, 4236, 13307, 3382, -6731,
        -4130, 8658, 15556, 2045, -22258, -29886, -15702, -7925, -21233, -28599, -8303, 12765,
        2488, -18642, -11953, 10684, 8710, -12621, -11180, 14751, 21049, -6037, -27818}},
      {kUpBy2ShortToInt,
       {254, 1765, 5801, 11500, 14240, 9338, -1013, -7712, -5428, -714, -3200, -9421, -4277, 17384,
        39108, 41539, 27342, 15622, 13871, 11186, 2967, 3678, 21854, 38254, 30225, 8119, 863, 8883,
        3614, -20196, -27407, 2619, 35294, 25836, -15786, -39504, -23755, 4237, 13307, 3381, -6730,
        -4129, 8657, 15554, 2047, -22254, -29887, -15707, -7925, -21228, -28600, -8308, 12765,
        2494, -18642, -11957, 10684, 8714, -12621, -11183, 14750, 21051, -6036, -27818}},
      {kLPBy2ShortToInt,
       {127, 880, 2890, 5699, 6791, 3504, -2400, -3327, 7035, 23712, 31953, 23607, 9276, 6360,
        15067, 16999, 2421, -13008, -10533, 2493, 3973, -7122, -9639, 2126, 5656, -12397, -29914,
        -21442, 1547, 8775, -2382, -8035}},
      {kDownBy2IntToShort,
       {481, 2287, 1966, 1213, 8102, 17699, 1013, -12442, -21577, -29942, -19018, -6621, 9344,
        -4471, 23667, 5461}},
      {kUpBy2IntToShort,
       {156, 1087, 3451, 6237, 5978, 164, -7288, -6948, 5256, 18598, 15587, -6221, -25339, -17773,
        13107, 32767, 32767, 16204, 4554, 4636, 3691, -169, 5862, 21239, 22670, -3037, -32768,
        -32768, -17356, -4109, -13384, -28655, -28882, -13465, 6032, 21885, 29257, 23579, 9898,
        4197, 14157, 26772, 25893, 14091, 4888, 808, -5215, -11208, -7207, 4821, 10302, 5424, 3775,
        12830, 21223, 19708, 17237, 21377, 19433, -73, -20124, -15593, 5939, 12890}},
  };
  std::vector<int32_t> in16 = Pattern(32, 1);
  std::vector<int32_t> in32 = Pattern(32, 2, -30000, 30000);
  // The inputs stay within 30000 in magnitude, so the products reach at most 983040000 and fit in
  // int32.
  for (int32_t& v : in32) v *= 32768;  // Q15
  for (const HalfBandForm& form : HalfBandForms()) {
    for (const Case& c : cases) {
      const bool int_input = c.stage == kDownBy2IntToShort || c.stage == kUpBy2IntToShort;
      const std::vector<int32_t>& in = int_input ? in32 : in16;
      std::vector<int32_t> state(HalfBandStateWords(c.stage), 0);
      // Fresh copies for each run, because the 2:1 int32 stage overwrites its input and in32 is
      // reused by the following forms.
      std::vector<int32_t> first(in.begin(), in.begin() + 16), second(in.begin() + 16, in.end());
      std::vector<int32_t> out = RunHalfBand(form, c.stage, first, state.data());
      // The second call continues from the state the first one left, so the later half of the
      // expected values also depends on that state being stored correctly.
      const std::vector<int32_t> rest = RunHalfBand(form, c.stage, second, state.data());
      out.insert(out.end(), rest.begin(), rest.end());
      EXPECT_EQ(c.expected, out) << form.name << " stage " << c.stage;
    }
  }
}

// The plain and the SSE2 form agree on every output, every state word and
// the overwritten input, from any state and for any length, full-scale and
// wrapping values among them.
TEST(Resample, HalfBandFormsAgree) {
  const std::vector<HalfBandForm> forms = HalfBandForms();
  std::mt19937 gen(7);
  std::uniform_int_distribution<int32_t> any32(INT32_MIN, INT32_MAX);
  std::uniform_int_distribution<int32_t> any16(-32768, 32767);
  // Covers the empty call, odd lengths, and lengths that are not a multiple of a vector width,
  // where a vector loop has to hand over to its remainder.
  std::uniform_int_distribution<int32_t> length(0, 41);
  for (const HalfBandStage stage : {kDownsampleBy2, kUpsampleBy2, kUpBy2ShortToInt,
                                    kLPBy2ShortToInt, kDownBy2IntToShort, kUpBy2IntToShort}) {
    const bool int_input = stage == kDownBy2IntToShort || stage == kUpBy2IntToShort;
    for (int trial = 0; trial < 200; ++trial) {
      // Half the trials start from small states, as in use; the rest from
      // any words at all.
      std::vector<int32_t> start(HalfBandStateWords(stage));
      // Even trials multiply an int16 value by 1024, which stays within 2^25 in magnitude; odd
      // trials use arbitrary words, so the forms must also agree where sums wrap.
      for (int32_t& w : start) w = trial % 2 ? any32(gen) : any16(gen) * 1024;
      std::vector<int32_t> in(static_cast<size_t>(length(gen)));
      for (int32_t& v : in) {
        // Int32 stages get int16 values in Q15 in two trials out of three and arbitrary 32-bit
        // words in the third.
        v = int_input ? (trial % 3 ? any16(gen) * 32768 : any32(gen)) : any16(gen);
        if (trial % 5 == 0) {  // full scale
          // Keeps the sign of each value but pushes it to the limit of the input type; zero goes
          // to the positive limit.
          v = v < 0 ? (int_input ? INT32_MIN : -32768) : (int_input ? INT32_MAX : 32767);
        }
      }
      // The reference works on its own copies, so each form below starts from the same untouched
      // input and state.
      std::vector<int32_t> reference_in = in, reference_state = start;
      const std::vector<int32_t> reference =
          RunHalfBand(forms[1], stage, reference_in, reference_state.data());
      for (const HalfBandForm& form : forms) {
        std::vector<int32_t> form_in = in, form_state = start;
        EXPECT_EQ(reference, RunHalfBand(form, stage, form_in, form_state.data()))
            << form.name << " stage " << stage << " trial " << trial;
        EXPECT_EQ(reference_state, form_state) << form.name << " stage " << stage;
        // Matters for the 2:1 int32 stage, whose leftovers in the input buffer are part of what
        // the forms must share.
        EXPECT_EQ(reference_in, form_in) << form.name << " stage " << stage;
      }
    }
  }
}

// Takes the stage as a template argument, which gives int32 and int16 outputs the same plain
// function signature and lets both sit in one table. The input must extend past the last block,
// because the stages read ahead.
template <typename Out, void (*Stage)(const int32_t*, Out*, size_t)>
std::vector<int32_t> Fractional(const std::vector<int32_t>& in, size_t blocks, size_t per_block) {
  std::vector<Out> out(blocks * per_block);
  Stage(in.data(), out.data(), blocks);
  return std::vector<int32_t>(out.begin(), out.end());
}

// Two blocks of each fractional stage over int16-range inputs pin its rows
// of taps, their alignment in the block, the centre tap and the rounding
// term (and, for the int16 output, the Q15 shift and the saturation).
TEST(Resample, FractionalStagesGiveKnownValues) {
  struct Case {
    const char* name;
    std::vector<int32_t> (*run)(const std::vector<int32_t>&, size_t, size_t);
    uint32_t seed;
    int32_t lo, hi;
    std::vector<int32_t> expected;
  };
  // The expected values cover two blocks, so the row lengths follow from the ratios: 2, 3, 8 and
  // 11 outputs per block make 4, 6, 16 and 22 entries. The int16 row uses a range beyond int16 so
  // that some outputs clip at 32767.
  const std::vector<Case> cases = {
      {"48khzTo32khz", Fractional<int32_t, MorvaSpl_Resample48khzTo32khz>, 3, -32768, 32767,
       {-94801307, 315069769, -70063768, -113893956}},
      {"32khzTo24khz", Fractional<int32_t, MorvaSpl_Resample32khzTo24khz>, 3, -32768, 32767,
       {-117803837, 360318029, -138147917, 210329237, -677281801, -288569519}},
      {"44khzTo32khz", Fractional<int32_t, MorvaSpl_Resample44khzTo32khz>, 3, -32768, 32767,
       {-62078976, 330892205, -369627614, 473639243, -774502145, -177057752, -513214978,
        -1029973988, 850477056, -573963772, -641326240, 503259640, 777865382, -328892510,
        1056283079, -415768013}},
      {"32khzTo22khzIntToInt", Fractional<int32_t, MorvaSpl_32khzTo22khzIntToInt>, 3, -32768, 32767,
       {-62078976, 370656643, -425275691, 363244717, -752421934, -182451634, -449405097,
        -616542412, 413188999, -773517344, 232827666, 273432576, 293527441, 981847144, -424294489,
        976128664, 24767305, 350900846, -241234989, 626396549, -725292576, -861540858}},
      {"32khzTo22khzIntToShort", Fractional<int16_t, MorvaSpl_32khzTo22khzIntToShort>, 5, -39000,
       39000,
       {9559, 32767, -4264, -19769, 20383, -23946, 23239, -9031, 32767, -11189, 6453, -27974,
        32767, 4660, -25508, 736, 21207, 32767, -14806, 7149, 7599, 19016}},
  };
  for (const Case& c : cases) {
    // Forty inputs are enough for the longest reader: two blocks of 16 plus 7 more make 39.
    const std::vector<int32_t> in = Pattern(40, c.seed, c.lo, c.hi);
    EXPECT_EQ(c.expected, c.run(in, 2, c.expected.size() / 2)) << c.name;
  }
}

// Two 10 ms blocks of a quarter-scale pattern through each composite: the
// first samples of the second block and the weighted sum of all outputs
// (sum of (i + 1) x out[i]) pin the chain, its state words and its
// history.
TEST(Resample, CompositesGiveKnownValues) {
  struct Case {
    std::string name;
    std::vector<int16_t> second_block_start;
    // Needs 64 bits: with 960 outputs the weights alone add up to 461280, and full-scale samples
    // would carry the sum far past int32.
    int64_t weighted_sum;
  };
  const std::vector<Case> cases = {
      {"48to16", {2229, -219, -1489, -3239, -5599, -5586, -878, -1713}, 2174621},
      {"16to48", {2889, 3966, 4078, 3369, 1934, -86, -2290, -4007}, -212364563},
      {"22to16", {-7833, -2334, 1372, 6647, 3946, 4393, 4022, 2472}, -7428922},
      {"16to22", {3659, -276, -4282, -3305, 544, 3508, -1196, -6752}, -45343244},
      {"22to8", {932, -5457, -1620, -1651, 6906, 3949, -11, -31}, -2222126},
      {"8to22", {1060, 2695, 2353, 1003, -812, -3054, -5096, -5212}, -43297671},
  };
  for (const Case& expected : cases) {
    const auto it = std::find_if(Composites().begin(), Composites().end(),
                                 [&](const Composite& c) { return c.name == expected.name; });
    // Stops the test before the iterator is dereferenced if a name here no longer matches the
    // table.
    ASSERT_NE(Composites().end(), it) << expected.name;
    const std::vector<int32_t> in = Pattern(2 * it->in_len, 4, -8192, 8191);
    const std::vector<int16_t> out =
        RunComposite(*it, 2, [&](size_t i) { return static_cast<double>(in[i]); });
    // Looks at the second block because its first samples depend on the history kept from the
    // first.
    const std::vector<int16_t> start(out.begin() + static_cast<std::ptrdiff_t>(it->out_len),
                                     out.begin() + static_cast<std::ptrdiff_t>(it->out_len) + 8);
    EXPECT_EQ(expected.second_block_start, start) << expected.name;
    int64_t sum = 0;
    // Weighting by position makes the sum sensitive to order: outputs 3, 5 give 3 + 10 = 13, while
    // 5, 3 give 5 + 6 = 11, though the plain sums are equal.
    for (size_t i = 0; i < out.size(); ++i) sum += static_cast<int64_t>(i + 1) * out[i];
    EXPECT_EQ(expected.weighted_sum, sum) << expected.name;
  }
}

}  // namespace
