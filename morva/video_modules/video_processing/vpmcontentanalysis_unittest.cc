/*
 * Checks the row skip and the refusal of small frames, the equality of the SSE2 and plain sums,
 * and the motion value over a series of frames. Frames are filled with seeded noise, so the same
 * size and seed give the same frame on each run. The sums are compared directly first, then
 * through the metrics of two analysers fed the same frames.
 */
#include "morva/video_modules/video_processing/vpmcontentanalysis.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "morva/video_modules/common_video/conversions.h"

namespace morva {
namespace {

// Fills the whole I420 buffer, chroma included, though the analysis reads luminance alone. Length
// and size are set by hand, as the analyser checks them against each other.
void VpmCaFrame(VideoFrame& frame, uint32_t w, uint32_t h, uint32_t seed) {
  const uint32_t length = static_cast<uint32_t>(I420FrameLength(w, h));
  frame.VerifyAndAllocate(length);
  std::mt19937 random(seed);
  for (uint32_t i = 0; i < length; ++i) {
    frame.Buffer()[i] = static_cast<uint8_t>(random());
  }
  frame.SetLength(length);
  frame.SetWidth(w);
  frame.SetHeight(h);
}

TEST(VPMContentAnalysisTest, RowSkipAndSmallFrames) {
  // Sizes sit on either side of the limits: 703 and 1079 miss a threshold by one, and 33 is the
  // smallest side accepted. The skip is expected for refused frames as well.
  const struct {
    uint32_t w, h, skip;
    bool metrics;
  } cases[] = {{640, 480, 1, true},    {704, 576, 2, true},
               {703, 576, 1, true},    {1920, 1080, 4, true},
               {1920, 1079, 2, true},  {33, 33, 1, true},
               {32, 100, 1, false},    {100, 32, 1, false}};
  for (const auto& c : cases) {
    VPMContentAnalysis analysis(false);
    VideoFrame frame;
    VpmCaFrame(frame, c.w, c.h, 1);
    EXPECT_EQ(c.metrics, analysis.ComputeContentMetrics(&frame) != nullptr)
        << c.w << "x" << c.h;
    EXPECT_EQ(c.skip, analysis.RowSkip()) << c.w << "x" << c.h;
  }
  VPMContentAnalysis analysis(false);
  EXPECT_EQ(nullptr, analysis.ComputeContentMetrics(nullptr));
}

TEST(VPMContentAnalysisTest, SimdSumsEqualThePlainOnes) {
  VPMContentAnalysis simd(true);
  if (!simd.UsesSimd()) GTEST_SKIP() << "no SSE2";
  // 33 leaves a single block of 16 columns, and 641 leaves a column over that both versions must
  // drop.
  for (const auto& size : {std::pair<uint32_t, uint32_t>{33, 33},
                           {176, 144}, {641, 481}, {1920, 1080}}) {
    VideoFrame a;
    VpmCaFrame(a, size.first, size.second, 3);
    VideoFrame b;
    VpmCaFrame(b, size.first, size.second, 4);
    for (uint32_t skip : {1u, 2u, 4u}) {
      // Built by hand, so each skip is tried with each size, whatever the analyser would choose.
      VpmAnalysisArea area{a.Buffer(), b.Buffer(), size.first, size.second,
                           skip};
      const VpmSpatialSums s1 = VpmSpatialSumsC(area);
      const VpmSpatialSums s2 = VpmSpatialSumsSSE2(area);
      EXPECT_EQ(s1.full, s2.full) << size.first;
      EXPECT_EQ(s1.horizontal, s2.horizontal) << size.first;
      EXPECT_EQ(s1.vertical, s2.vertical) << size.first;
      EXPECT_EQ(s1.luma, s2.luma) << size.first;
      const VpmTemporalSums t1 = VpmTemporalSumsC(area);
      const VpmTemporalSums t2 = VpmTemporalSumsSSE2(area);
      EXPECT_EQ(t1.difference, t2.difference) << size.first;
      EXPECT_EQ(t1.luma, t2.luma) << size.first;
      EXPECT_EQ(t1.squares, t2.squares) << size.first;
      EXPECT_EQ(t1.count, t2.count) << size.first;
    }
  }
  // And so the metrics.
  VPMContentAnalysis plain(false);
  // Exact float equality holds because equal integer sums pass through the same arithmetic. Seed 0
  // is the first frame for both analysers, so motion is compared from seed 1 on.
  for (uint32_t seed = 0; seed < 3; ++seed) {
    VideoFrame f;
    VpmCaFrame(f, 352, 288, seed);
    const VideoContentMetrics m1 = *plain.ComputeContentMetrics(&f);
    const VideoContentMetrics m2 = *simd.ComputeContentMetrics(&f);
    EXPECT_EQ(m1.motion_magnitude, m2.motion_magnitude);
    EXPECT_EQ(m1.spatial_pred_err, m2.spatial_pred_err);
    EXPECT_EQ(m1.spatial_pred_err_h, m2.spatial_pred_err_h);
    EXPECT_EQ(m1.spatial_pred_err_v, m2.spatial_pred_err_v);
  }
}

TEST(VPMContentAnalysisTest, MotionOfARepeatedAndAChangedFrame) {
  VPMContentAnalysis analysis(false);
  VideoFrame a;
    VpmCaFrame(a, 176, 144, 5);
  VideoFrame b;
    VpmCaFrame(b, 176, 144, 6);
  ASSERT_NE(nullptr, analysis.ComputeContentMetrics(&a));
  // The same frame again has a difference sum of 0, which gives exactly 0.
  EXPECT_EQ(0.0f, analysis.ComputeContentMetrics(&a)->motion_magnitude);
  // For independent noise the mean difference is about 85 and the deviation about 74, so the value
  // lies near 1.15.
  EXPECT_GT(analysis.ComputeContentMetrics(&b)->motion_magnitude, 0.5f);
  // A new size starts again without a motion value.
  VideoFrame c;
    VpmCaFrame(c, 177, 144, 6);
  // One more column is enough to set the analyser up again, which drops the stored frame and the
  // last motion value.
  EXPECT_EQ(0.0f, analysis.ComputeContentMetrics(&c)->motion_magnitude);
}

}  // namespace
}  // namespace morva
