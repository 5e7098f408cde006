/*
 * Runs the resolution selector through the same sequence in each test: Initialize, UpdateContent
 * with made-up metrics, ten equal rate updates, then SelectResolution. A second selection on the
 * same object follows UpdateCodecParameters, which tells it that the codec has taken over the
 * first result. Expectations cover both the returned scale and the history of steps down, which a
 * step back up has to clear.
 */
#include "morva/video_modules/video_coding/vcmqmresolution.h"

#include <gtest/gtest.h>

namespace morva {
namespace {

// Metrics of a content class: motion 0 low, 1 high, 2 medium, and the same
// for the texture.
VideoContentMetrics QmMetrics(int motion, int spatial) {
  // The values do not rise with the index: QmMetrics(2, 2) gives the middle ones, motion 0.06 and
  // spatial errors 0.03.
  const float motionValues[] = {0.02f, 0.1f, 0.06f};
  const float spatialValues[] = {0.02f, 0.04f, 0.03f};
  VideoContentMetrics m;
  m.motion_magnitude = motionValues[motion];
  m.spatial_pred_err = spatialValues[spatial];
  m.spatial_pred_err_h = spatialValues[spatial];
  m.spatial_pred_err_v = spatialValues[spatial];
  return m;
}

// A second of rate updates at |target| with |sent| (the encoder's rate)
// and |frameRate| coming in, then a selection.
VCMResolutionScale QmSelect(VCMQmResolution& qm, float target, float sent,
                            float frameRate) {
  // Rates left from an earlier selection on the same object are reset first, so the ten equal
  // updates are what the selection works from.
  qm.ResetRates();
  for (int i = 0; i < 10; ++i) qm.UpdateRates(target, sent, frameRate, 0);
  VCMResolutionScale* result = nullptr;
  EXPECT_EQ(0, qm.SelectResolution(&result));
  return *result;
}

TEST(VcmQmResolutionTest, LowRateHalvesTheFrameRateOfMediumContent) {
  VCMQmResolution qm;
  VCMResolutionScale* result = nullptr;
  // Selecting before Initialize is an error, and so is a frame rate of 0; the failed Initialize
  // does not keep the next one from succeeding.
  EXPECT_EQ(kVcmUninitialized, qm.SelectResolution(&result));
  EXPECT_EQ(kVcmParameterError, qm.Initialize(100, 0, 640, 480, 1));
  ASSERT_EQ(0, qm.Initialize(100, 30, 640, 480, 1));
  const VideoContentMetrics metrics = QmMetrics(2, 2);
  qm.UpdateContent(&metrics);
  const VCMResolutionScale r = QmSelect(qm, 100, 100, 30);
  // Motion index 2 and texture index 2 give 3 x 2 + 2 = 8.
  EXPECT_EQ(8, qm.ContentClass());
  // 0.35 x 1.0 x 500.
  EXPECT_FLOAT_EQ(175.0f, qm.GetTransitionRate(1, 1, 1, 1));
  // 3/4 per side by the table, turned into half the frame rate.
  EXPECT_TRUE(r.changeResolutionTemporal);
  EXPECT_FALSE(r.changeResolutionSpatial);
  EXPECT_FLOAT_EQ(2.0f, r.temporalFact);
  EXPECT_NEAR(15.0f, r.frameRate, 0.6f);
  EXPECT_EQ(640, r.codecWidth);
}

TEST(VcmQmResolutionTest, TwoThreeQuarterStepsMakeOneHalf) {
  VCMQmResolution qm;
  ASSERT_EQ(0, qm.Initialize(150, 30, 640, 480, 1));
  const VideoContentMetrics metrics = QmMetrics(1, 2);  // class 5
  qm.UpdateContent(&metrics);
  VCMResolutionScale r = QmSelect(qm, 150, 150, 30);
  ASSERT_TRUE(r.changeResolutionSpatial);
  EXPECT_EQ(480, r.codecWidth);
  EXPECT_EQ(360, r.codecHeight);
  qm.UpdateCodecParameters(30, 480, 360);
  r = QmSelect(qm, 100, 100, 30);
  ASSERT_TRUE(r.changeResolutionSpatial);
  // Another 3/4 of 480 would be 360. The factor counts from the native 640 instead, 640 / 2 = 320,
  // and the history holds one half step in place of two entries.
  EXPECT_FLOAT_EQ(2.0f, r.spatialWidthFact);
  EXPECT_EQ(320, r.codecWidth);
  EXPECT_EQ(240, r.codecHeight);
  EXPECT_EQ(kQmOneHalfSpatial, qm.DownActionHistory(0).spatial);
  EXPECT_EQ(kQmNoChangeSpatial, qm.DownActionHistory(1).spatial);
}

TEST(VcmQmResolutionTest, NoStepBelowTheSmallestSizeOrTheLowestFrameRate) {
  // The rows come in pairs on either side of a limit: 176x144 is refused where 352x288 passes, and
  // 8 frames per second is refused where 9 passes.
  struct Case {
    uint16_t width;
    uint16_t height;
    float frameRate;
    int motion;
    int spatial;
    float target;
    bool spatialChange;
    bool temporalChange;
  } cases[] = {
      {176, 144, 30, 1, 0, 10, false, false},  // 1/2 per side refused
      {352, 288, 30, 1, 0, 20, true, false},
      {640, 480, 8, 0, 1, 50, false, false},  // 1/2 the rate refused
      {640, 480, 9, 0, 1, 50, false, true},
  };
  for (const Case& c : cases) {
    VCMQmResolution qm;
    ASSERT_EQ(0, qm.Initialize(c.target, c.frameRate, c.width, c.height, 1));
    const VideoContentMetrics metrics = QmMetrics(c.motion, c.spatial);
    qm.UpdateContent(&metrics);
    const VCMResolutionScale r = QmSelect(qm, c.target, c.target, c.frameRate);
    EXPECT_EQ(c.spatialChange, r.changeResolutionSpatial)
        << c.width << " " << c.frameRate;
    EXPECT_EQ(c.temporalChange, r.changeResolutionTemporal)
        << c.width << " " << c.frameRate;
  }
}

TEST(VcmQmResolutionTest, GoingBackUpNeedsARateWellAboveTheTransition) {
  // The limit is 1.25 x 175 = 218.75, so 230 clears it and 210 does not. The last two rows show
  // that what was sent counts too: 700 blocks a sufficient 230, while 0 lets a mere 100 go up.
  struct Case {
    float target;
    float sent;
    bool up;
  } cases[] = {
      {230, 230, true},   // above 1.25 x 175 and stable
      {210, 210, false},  // not above
      {230, 700, false},  // overshooting: stressed
      {100, 0, true},     // easy
  };
  for (const Case& c : cases) {
    VCMQmResolution qm;
    ASSERT_EQ(0, qm.Initialize(100, 30, 640, 480, 1));
    const VideoContentMetrics metrics = QmMetrics(2, 2);
    qm.UpdateContent(&metrics);
    ASSERT_TRUE(QmSelect(qm, 100, 100, 30).changeResolutionTemporal);
    qm.UpdateCodecParameters(15, 640, 480);
    const VCMResolutionScale r = QmSelect(qm, c.target, c.sent, 15);
    EXPECT_EQ(c.up, r.changeResolutionTemporal) << c.target << " " << c.sent;
    if (c.up) {
      EXPECT_FLOAT_EQ(0.5f, r.temporalFact);
      EXPECT_FLOAT_EQ(30.0f, r.frameRate);  // back to the native rate
      EXPECT_EQ(kQmNoChangeTemporal, qm.DownActionHistory(0).temporal);
    }
  }
}

}  // namespace
}  // namespace morva
