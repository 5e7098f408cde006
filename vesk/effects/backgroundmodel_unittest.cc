#include "vesk/effects/backgroundmodel.h"

#include <cmath>
#include <vector>

#include "gtest/gtest.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/effects/aggregatehistogram.h"
#include "vesk/effects/backgroundmodelfactory.h"
#include "vesk/effects/probabilityclusters.h"
#include "vesk/effects/probabilityimage.h"
#include "vesk/effects/spatiotemporalhistogram.h"

namespace vesk_effects {
namespace {

using ModelLogCapture = vesk_base::testing_util::LogCapture;

TEST(SpatioTemporalHistogramTest, CountsEachByteOverTime) {
  SpatioTemporalHistogram histogram;
  ModelLogCapture log(vesk_base::LS_WARNING);
  EXPECT_FALSE(histogram.Init(0, 1, 4));
  EXPECT_TRUE(log.Contains("Cannot Init() with non-positive width, height or bin_size_exp"));
  ASSERT_TRUE(histogram.Init(2, 1, 4));
  EXPECT_FALSE(histogram.Init(2, 1, 4));
  EXPECT_TRUE(log.Contains("Cannot call SpatioTemporalHistogram::Init() twice."));
  EXPECT_EQ(16, histogram.bins());

  const uint8_t a[2] = {0x12, 0xF0}, b[2] = {0x1F, 0x00};
  float prob[2] = {-1, -1};
  histogram.GetProb(a, prob);  // no samples: 0, not 0 / 0
  EXPECT_EQ(0.0f, prob[0]);
  histogram.Add(a);
  histogram.Add(a);
  histogram.Add(b);
  EXPECT_EQ(3, histogram.sample_count());
  EXPECT_EQ(3, histogram.counter(0, 1));
  histogram.GetProb(a, prob);
  EXPECT_FLOAT_EQ(1.0f, prob[0]);
  EXPECT_FLOAT_EQ(2.0f / 3, prob[1]);
  histogram.Subtract(a);
  histogram.GetProb(b, prob);
  EXPECT_FLOAT_EQ(1.0f, prob[0]);
  EXPECT_FLOAT_EQ(0.5f, prob[1]);

  // 8-bit counters: a warning before the 256th sample and at the first
  // subtraction below zero, and the operation still done.
  log.Clear();
  for (int i = 0; i < 253; ++i) histogram.Add(a);
  EXPECT_EQ(255, histogram.sample_count());
  EXPECT_EQ("", log.text());
  histogram.Add(a);
  EXPECT_TRUE(log.Contains("Add: We have more samples than the maximum size of a bin, we may "
                           "overflow."));
  SpatioTemporalHistogram empty;
  ASSERT_TRUE(empty.Init(2, 1, 4));
  empty.Subtract(a);
  EXPECT_TRUE(log.Contains("Subtract: We have zero samples, we may underflow."));
  EXPECT_EQ(-1, empty.sample_count());
  EXPECT_EQ(255, empty.counter(0, 1));

  ModelLogCapture errors(vesk_base::LS_ERROR);
  SpatioTemporalHistogram uninitialised;
  uninitialised.Add(a);
  EXPECT_TRUE(errors.Contains("Must call Init() first."));
  histogram.Add(nullptr);
  EXPECT_TRUE(errors.Contains("Image cannot be NULL."));
  histogram.GetProb(a, nullptr);
  EXPECT_TRUE(errors.Contains("Image and prob cannot be NULL."));
}

TEST(AggregateHistogramTest, CountsColoursOfThePixelsBeyondAThreshold) {
  AggregateHistogram histogram;
  ASSERT_TRUE(histogram.Init(3, 1, 4));
  ModelLogCapture log(vesk_base::LS_ERROR);
  EXPECT_FALSE(histogram.Init(3, 1, 4));
  EXPECT_TRUE(log.Contains("Cannot call AggregateHistogram::Init() twice."));
  // Pixels B, G, R, A.
  const uint8_t image[12] = {0x10, 0x20, 0x30, 0, 0x10, 0x21, 0x40, 0, 0xF0, 0xF0, 0xF0, 0};
  const float prob[3] = {0.5f, 0.7f, 0.2f};
  histogram.AddWhere(image, prob, 0.5f, true);  // the first two
  EXPECT_EQ(2, histogram.sample_count());
  EXPECT_EQ(2u, histogram.counter(0, 1));
  EXPECT_EQ(2u, histogram.counter(1, 2));
  EXPECT_EQ(1u, histogram.counter(2, 3));
  EXPECT_EQ(1u, histogram.counter(2, 4));
  histogram.AddWhere(image, prob, 0.5f, false);  // the last
  EXPECT_EQ(3, histogram.sample_count());
  EXPECT_EQ(1u, histogram.counter(0, 15));
  float out[3];
  histogram.GetProb(image, out);
  EXPECT_FLOAT_EQ((2 + 2 + 1) / 3.0f * 0.33333334f, out[0]);
  EXPECT_FLOAT_EQ((2 + 2 + 1) / 3.0f * 0.33333334f, out[1]);
  EXPECT_FLOAT_EQ((1 + 1 + 1) / 3.0f * 0.33333334f, out[2]);
  histogram.AddWhere(image, nullptr, 0.5f, true);
  EXPECT_TRUE(log.Contains("Image and per_pixel_prob cannot be NULL."));
}

// Any positive bin exponent is taken; from 8 on every byte falls in one bin.
TEST(HistogramTest, ExponentsFromEightOnGiveOneBin) {
  const uint8_t image[8] = {0x00, 0x7F, 0xFF, 0x80, 0x01, 0xFE, 0x10, 0x20};  // two pixels
  const float prob[2] = {1.0f, 1.0f};
  for (int exponent : {8, 9, 31, 32, 1000}) {
    SpatioTemporalHistogram bytes;
    ASSERT_TRUE(bytes.Init(8, 1, exponent)) << exponent;
    EXPECT_EQ(1, bytes.bins()) << exponent;
    bytes.Add(image);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(1, bytes.counter(k, 0)) << exponent << " byte " << k;
    AggregateHistogram colours;
    ASSERT_TRUE(colours.Init(2, 1, exponent)) << exponent;
    colours.AddWhere(image, prob, 0.5f, true);
    for (int channel = 0; channel < 3; ++channel) {
      EXPECT_EQ(2u, colours.counter(channel, 0)) << exponent << " channel " << channel;
    }
  }
}

// Block means, with the last row and column of blocks covering what is left.
TEST(ProbabilityImageTest, BlockAveragesWithPartialBlocks) {
  ProbabilityImage image(5, 4, 3);
  ASSERT_TRUE(image.valid());
  EXPECT_EQ(2, image.grid_width());
  EXPECT_EQ(2, image.grid_height());
  std::vector<float> values(20);
  for (int i = 0; i < 20; ++i) values[i] = static_cast<float>(i);
  ASSERT_TRUE(image.Accumulate(values.data(), 5, 4));
  // Rows 0-2 by columns 0-2; 0-2 by 3-4; 3 by 0-2; 3 by 3-4.
  EXPECT_FLOAT_EQ((0 + 1 + 2 + 5 + 6 + 7 + 10 + 11 + 12) / 9.0f, image.block(0, 0));
  EXPECT_FLOAT_EQ((3 + 4 + 8 + 9 + 13 + 14) / 6.0f, image.block(1, 0));
  EXPECT_FLOAT_EQ((15 + 16 + 17) / 3.0f, image.block(0, 1));
  EXPECT_FLOAT_EQ((18 + 19) / 2.0f, image.block(1, 1));
  // Accumulating again starts from zero.
  ASSERT_TRUE(image.Accumulate(values.data(), 5, 4));
  EXPECT_FLOAT_EQ(18.5f, image.block(1, 1));

  ModelLogCapture log(vesk_base::LS_ERROR);
  EXPECT_FALSE(image.Accumulate(values.data(), 4, 5));
  EXPECT_TRUE(log.Contains("Invalid width (4) or height (5). Expected width (5) and height (4)."));
  EXPECT_FALSE(image.Accumulate(nullptr, 5, 4));
  EXPECT_TRUE(log.Contains("Prob_image must not be NULL."));
  ProbabilityImage bad(5, 0, 3);
  EXPECT_FALSE(bad.valid());
  EXPECT_TRUE(log.Contains("Cannot construct with non-positive width (5), height (0), subsample "
                           "width (2), subsample height (0) or subsample region size (3)"));
}

TEST(ProbabilityClustersTest, OneTwoMeansStep) {
  ProbabilityClusters clusters(0.3f, 0.31f);
  EXPECT_EQ(0, clusters.low());
  // Split at 0.305.
  const float values[] = {0.1f, 0.2f, 0.3f, 0.9f, 0.8f};
  clusters.Recluster(values, 5);
  EXPECT_EQ(0, clusters.low());
  EXPECT_EQ(3, clusters.count(0));
  EXPECT_FLOAT_EQ(0.2f, clusters.mean(0));
  EXPECT_FLOAT_EQ(0.85f, clusters.mean(1));
  EXPECT_NEAR(std::sqrt(0.02 / 3), clusters.deviation(0), 1e-6);
  EXPECT_NEAR(0.05, clusters.deviation(1), 1e-6);
  // The next step splits at 0.525; a class without values keeps its mean.
  const float high[] = {0.6f, 0.7f};
  clusters.Recluster(high, 2);
  EXPECT_EQ(0, clusters.count(0));
  EXPECT_FLOAT_EQ(0.2f, clusters.mean(0));
  EXPECT_EQ(0.0, clusters.deviation(0));
  EXPECT_FLOAT_EQ(0.65f, clusters.mean(1));
}

TEST(BackgroundModelTest, InitOnceWithPositiveParameters) {
  ModelLogCapture log(vesk_base::LS_ERROR);
  BackgroundModel model(8, 6);
  EXPECT_FALSE(model.Init(4, 0, 1, 4));
  EXPECT_TRUE(log.Contains("Invalid params, all params must be positive."));
  ASSERT_TRUE(model.Init(4, 200, 1, 4));
  EXPECT_FALSE(model.Init(4, 200, 1, 4));
  EXPECT_TRUE(log.Contains("Cannot Init twice!"));
  BackgroundModel empty(0, 6);
  EXPECT_TRUE(log.Contains("Width and height must be positive."));
  EXPECT_FALSE(empty.Init(4, 200, 1, 4));
  // The factory sizes the first blocks by the height.
  BackgroundModelFactory factory;
  EXPECT_NE(nullptr, factory.Create(320, 180));
  EXPECT_EQ(nullptr, factory.Create(320, 59));  // a first block of 0 rows
}

class BackgroundModelMaskTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 8, kHeight = 4;
  // A picture of grey |value| whose right half is |right|.
  static std::vector<uint8_t> Picture(uint8_t value, uint8_t right) {
    std::vector<uint8_t> image(kWidth * kHeight * 4, 255);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        for (int c = 0; c < 3; ++c) image[(y * kWidth + x) * 4 + c] = x < kWidth / 2 ? value : right;
      }
    }
    return image;
  }
  static std::vector<uint8_t> Alpha(const std::vector<uint8_t>& image) {
    std::vector<uint8_t> alpha;
    for (size_t i = 3; i < image.size(); i += 4) alpha.push_back(image[i]);
    return alpha;
  }
};

// Before any frame is in the history every probability is 0: all alpha 255.
// Pixels that always looked like this are background (alpha 0), pixels
// never seen like this stay (alpha 255).
TEST_F(BackgroundModelMaskTest, MaskFromTheHistory) {
  BackgroundModel model(kWidth, kHeight);
  ASSERT_TRUE(model.Init(4, 200, 1, 1));
  model.SetWeights(3.0f, 2.0f, 0.7f);
  std::vector<uint8_t> image = Picture(40, 40);
  model.Update(image.data(), true);
  model.ProbToAlpha(image.data());
  EXPECT_EQ(std::vector<uint8_t>(kWidth * kHeight, 255), Alpha(image));

  const std::vector<uint8_t> background = Picture(40, 40);
  model.AddFrame(background.data());
  model.AddFrame(background.data());
  EXPECT_EQ(2, model.history_samples());
  image = Picture(40, 200);  // the right half changed
  model.Update(image.data(), true);
  model.ProbToAlpha(image.data());
  std::vector<uint8_t> expected;
  for (int i = 0; i < kWidth * kHeight; ++i) expected.push_back(i % kWidth < kWidth / 2 ? 0 : 255);
  EXPECT_EQ(expected, Alpha(image));
}

// The history is a ring: a frame that leaves it is taken out of the
// histogram.
TEST_F(BackgroundModelMaskTest, HistoryRingForgetsTheOldest) {
  BackgroundModel model(kWidth, kHeight);
  ASSERT_TRUE(model.Init(4, 20, 1, 1));
  const std::vector<uint8_t> old_frame = Picture(200, 200), background = Picture(40, 40);
  model.AddFrame(old_frame.data());
  for (int i = 0; i < 20; ++i) model.AddFrame(background.data());
  EXPECT_EQ(20, model.history_samples());
  // More than a fifth of the history, but the colour histograms are empty.
  model.Update(background.data(), false);
  std::vector<uint8_t> image = Picture(200, 200);
  model.Update(image.data(), false);
  // Only the term of the empty foreground histogram: (1 - 0) / 8.5.
  for (int i = 0; i < kWidth * kHeight; ++i) {
    EXPECT_FLOAT_EQ(0.11764706f, model.probabilities()[i]);
  }
}

// Once the history is more than a fifth full, the colour histograms learn
// from the pixels beyond the low class's mean + 0.22 and - 0.92 deviations.
TEST_F(BackgroundModelMaskTest, AggregateHistogramsTakePartAfterAFifth) {
  BackgroundModel model(kWidth, kHeight);
  ASSERT_TRUE(model.Init(4, 5, 1, 1));
  std::vector<uint8_t> frame = Picture(40, 40);
  model.AddFrame(frame.data());
  std::vector<uint8_t> image = Picture(40, 100);
  model.Update(image.data(), true);
  EXPECT_EQ(0, model.background_histogram()->sample_count());  // 1 of 5 is no more than a fifth
  frame = Picture(40, 100);
  for (int i = 0; i < kWidth * kHeight; ++i) {
    if (i % 3 == 0) frame[i * 4] = 0xC0;  // some blue and green bytes differ
    if (i % 5 == 0) frame[i * 4 + 1] = 0xC0;
  }
  model.AddFrame(frame.data());
  // A few steps for the classes to settle, then one measured.
  for (int i = 0; i < 3; ++i) model.Update(image.data(), true);
  const int64_t background_before = model.background_histogram()->sample_count();
  const int64_t foreground_before = model.foreground_histogram()->sample_count();
  model.Update(image.data(), true);
  // With blocks of one pixel the probabilities fed are the ones kept.
  const ProbabilityClusters& clusters = model.clusters();
  const int low = clusters.low();
  const double mean = clusters.mean(low), deviation = clusters.deviation(low);
  ASSERT_GT(deviation, 0.01);
  const float t_bg = static_cast<float>(mean + 0.22 * deviation);
  const float t_fg = static_cast<float>(mean - 0.92 * deviation);
  ASSERT_GT(t_fg, 0.01f);
  int64_t above = 0, below = 0;
  for (int i = 0; i < kWidth * kHeight; ++i) {
    above += model.probabilities()[i] >= t_bg;
    below += model.probabilities()[i] < t_fg;
  }
  EXPECT_EQ(above, model.background_histogram()->sample_count() - background_before);
  EXPECT_EQ(below, model.foreground_histogram()->sample_count() - foreground_before);
  EXPECT_GT(above, 0);
  EXPECT_GT(below, 0);
  // Frozen, the histograms stay.
  const int64_t learnt = model.background_histogram()->sample_count();
  model.Update(image.data(), false);
  EXPECT_EQ(learnt, model.background_histogram()->sample_count());
}

}  // namespace
}  // namespace vesk_effects
