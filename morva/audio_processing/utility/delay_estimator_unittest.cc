/*
 * Checks the delay estimator on made-up spectra whose true delay is known. A source yields a
 * far-end block and a scaled copy of an earlier one; the tests feed both to the fixed-point or the
 * float entry and compare the result with the injected delay plus the look-ahead. Other tests
 * cover the creation limits, refused arguments and a silent far end, for which the smoothed counts
 * inside the handle are read directly. The random generator starts from a fixed seed, so a run
 * repeats on the same build.
 */
#include "morva/audio_processing/utility/delay_estimator.h"

#include <cstdint>
#include <random>
#include <vector>

#include "gtest/gtest.h"

namespace {

constexpr int kSpectrumSize = 65;

// Far-end spectra of random band levels; the near end is the far end
// |delay| blocks later, scaled by |gain|.
class SpectrumSource {
 public:
  SpectrumSource(int delay, float gain) : delay_(delay), gain_(gain) {}
  void Next(std::vector<float>* far, std::vector<float>* near) {
    std::vector<float> block(kSpectrumSize);
    // Levels are drawn afresh for each bin and block, between 100 and 4100, so unrelated blocks
    // have unrelated bit patterns and the true delay stands out.
    for (float& v : block) v = 100.0f + 4000.0f * uniform_(rng_);
    // Newest first: history_[0] is the current block and history_[delay_] the one from delay_
    // calls ago.
    history_.insert(history_.begin(), block);
    *far = block;
    near->assign(kSpectrumSize, 0.0f);
    // Until delay_ + 1 blocks exist the near end stays silent: with a delay of 7 the first echo
    // comes on the eighth call.
    if (static_cast<int>(history_.size()) > delay_) {
      for (int i = 0; i < kSpectrumSize; ++i) {
        (*near)[i] = gain_ * history_[delay_][i];
      }
    }
  }

 private:
  int delay_;
  float gain_;
  std::mt19937 rng_{7};
  std::uniform_real_distribution<float> uniform_{0.0f, 1.0f};
  std::vector<std::vector<float>> history_;
};

std::vector<uint16_t> ToQ(const std::vector<float>& v, int q, float scale) {
  std::vector<uint16_t> out(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    // The division by 16 keeps the integers within 16 bits: a level of 4100 in Q3 becomes 4100 * 8
    // / 16 = 2050.
    out[i] = static_cast<uint16_t>(v[i] * scale * (1 << q) / 16.0f);
  }
  return out;
}

// The cases sit on the limits: 43 bins are one short of 12 + 32 = 44, and 1 + 0 blocks of history
// one short of two, while 2 + 0 and 0 + 2 pass.
TEST(DelayEstimator, CreateLimits) {
  struct Case {
    int spectrum_size, max_delay, lookahead;
    bool ok;
  } cases[] = {
      {43, 60, 15, false}, {44, 60, 15, true}, {65, 1, 0, false},
      {65, 2, 0, true},    {65, 0, 2, true},   {65, -1, 5, false},
      {65, 5, -1, false},
  };
  for (const Case& c : cases) {
    DelayEstimator* e =
        Morva_CreateDelayEstimator(c.spectrum_size, c.max_delay, c.lookahead);
    EXPECT_EQ(c.ok, e != nullptr)
        << c.spectrum_size << " " << c.max_delay << " " << c.lookahead;
    // Refused cases pass null here, so the test also relies on the free function accepting it.
    Morva_FreeDelayEstimator(e);
  }
  EXPECT_EQ(-1, Morva_InitDelayEstimator(nullptr));
}

TEST(DelayEstimator, BadArgumentsGiveMinusOne) {
  DelayEstimator* e = Morva_CreateDelayEstimator(kSpectrumSize, 100, 0);
  ASSERT_NE(nullptr, e);
  ASSERT_EQ(0, Morva_InitDelayEstimator(e));
  // One element more than the spectrum, so that the call with size 66 has valid memory behind it.
  std::vector<uint16_t> fix(kSpectrumSize + 1, 1);
  std::vector<float> flt(kSpectrumSize + 1, 1.0f);
  const uint16_t* f = fix.data();
  EXPECT_EQ(-1, Morva_DelayEstimatorProcessFix(nullptr, f, f, 65, 0, 0));
  EXPECT_EQ(-1, Morva_DelayEstimatorProcessFix(e, nullptr, f, 65, 0, 0));
  EXPECT_EQ(-1, Morva_DelayEstimatorProcessFix(e, f, nullptr, 65, 0, 0));
  EXPECT_EQ(-1, Morva_DelayEstimatorProcessFix(e, f, f, 66, 0, 0));
  EXPECT_EQ(-1, Morva_DelayEstimatorProcessFix(e, f, f, 65, 16, 0));
  EXPECT_EQ(-1, Morva_DelayEstimatorProcessFix(e, f, f, 65, 0, 16));
  EXPECT_EQ(-1, Morva_DelayEstimatorProcessFix(e, f, f, 65, -1, 0));
  EXPECT_EQ(-1, Morva_DelayEstimatorProcessFloat(e, flt.data(), nullptr, 65));
  EXPECT_EQ(-1, Morva_DelayEstimatorProcessFloat(e, flt.data(), flt.data(), 64));
  // Q15 is the highest accepted value. The result -2 means that the call ran but has no estimate
  // yet, as opposed to the error -1.
  EXPECT_EQ(-2, Morva_DelayEstimatorProcessFix(e, f, f, 65, 15, 15));
  Morva_FreeDelayEstimator(e);
}

// The estimate stays -2 until a valley forms, then settles on the injected
// delay plus the look-ahead, for both entries and both instance shapes of
// the cancellers.
TEST(DelayEstimator, FindsTheInjectedDelay) {
  struct Case {
    int max_delay, lookahead, delay;
    bool fixed;
  } cases[] = {
      {60, 15, 7, false}, {60, 15, 0, false}, {100, 0, 23, true},
      {100, 0, 0, true},  {60, 15, 40, true}, {100, 0, 60, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.max_delay << " " << c.lookahead
                                    << " " << c.delay << " " << c.fixed);
    DelayEstimator* e =
        Morva_CreateDelayEstimator(kSpectrumSize, c.max_delay, c.lookahead);
    ASSERT_NE(nullptr, e);
    ASSERT_EQ(0, Morva_InitDelayEstimator(e));
    // The near end is a quarter of the far end. Each band is compared with its own mean, so the
    // level difference must not matter.
    SpectrumSource source(c.delay, 0.25f);
    std::vector<float> far, near;
    int result = 0;
    for (int block = 0; block < 400; ++block) {
      source.Next(&far, &near);
      if (c.fixed) {
        // The temporary vectors live until the call returns, so their data pointers are valid
        // throughout. Q5 against Q3 makes up for the gain of 0.25: both ends arrive as half the
        // far-end level.
        result = Morva_DelayEstimatorProcessFix(
            e, ToQ(far, 3, 1.0f).data(), ToQ(near, 5, 1.0f).data(),
            kSpectrumSize, 3, 5);
      } else {
        result = Morva_DelayEstimatorProcessFloat(e, far.data(), near.data(),
                                                  kSpectrumSize);
      }
      if (block == 0) {
        EXPECT_EQ(-2, result);
      }
    }
    EXPECT_EQ(c.delay + c.lookahead, result);
    Morva_FreeDelayEstimator(e);
  }
}

TEST(DelayEstimator, SilentFarEndChangesNothing) {
  DelayEstimator* e = Morva_CreateDelayEstimator(kSpectrumSize, 60, 15);
  ASSERT_NE(nullptr, e);
  ASSERT_EQ(0, Morva_InitDelayEstimator(e));
  SpectrumSource source(9, 0.5f);
  std::vector<float> far, near;
  int result = 0;
  for (int block = 0; block < 300; ++block) {
    source.Next(&far, &near);
    result = Morva_DelayEstimatorProcessFloat(e, far.data(), near.data(),
                                              kSpectrumSize);
  }
  ASSERT_EQ(9 + 15, result);
  // Once the far history holds only silence, no delay's smoothed count
  // moves and the estimate holds, whatever the near end does.
  std::vector<float> zeros(kSpectrumSize, 0.0f);
  // 75 blocks are the whole history, 60 + 15, so the last non-silent far-end bits have been pushed
  // out before the snapshot is taken.
  for (int block = 0; block < 75; ++block) {
    source.Next(&far, &near);
    Morva_DelayEstimatorProcessFloat(e, zeros.data(), near.data(),
                                     kSpectrumSize);
  }
  const std::vector<int32_t> settled = e->binary_handle.mean_bit_counts;
  for (int block = 0; block < 200; ++block) {
    source.Next(&far, &near);
    EXPECT_EQ(9 + 15, Morva_DelayEstimatorProcessFloat(
                          e, zeros.data(), near.data(), kSpectrumSize));
  }
  EXPECT_EQ(settled, e->binary_handle.mean_bit_counts);
  Morva_FreeDelayEstimator(e);

  // From the start, a silent far end never leaves -2.
  e = Morva_CreateDelayEstimator(kSpectrumSize, 100, 0);
  ASSERT_EQ(0, Morva_InitDelayEstimator(e));
  for (int block = 0; block < 200; ++block) {
    source.Next(&far, &near);
    EXPECT_EQ(-2, Morva_DelayEstimatorProcessFloat(e, zeros.data(), near.data(),
                                                   kSpectrumSize));
  }
  // 10240 is 20 differing bits in Q9, 20 * 512.
  for (int32_t m : e->binary_handle.mean_bit_counts) EXPECT_EQ(10240, m);
  Morva_FreeDelayEstimator(e);
}

}  // namespace
