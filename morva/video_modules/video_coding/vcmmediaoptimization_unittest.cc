#include "morva/video_modules/video_coding/vcmmediaoptimization.h"

#include <gtest/gtest.h>

#include <cmath>

#include "morva/video_modules/video_coding/test/vcmencoderstagedouble.h"
#include "morva/video_modules/video_coding/test/vcmtestclock.h"

namespace morva {
namespace {

class VcmMediaOptTest : public ::testing::Test {
 protected:
  VcmMediaOptTest() {
    mediaOpt_.SetEncodingData(kVideoCodecVP8, 0, 30, 300, 640, 480, 1);
    mediaOpt_.SetMaxPayloadSize(1000);
    mediaOpt_.RegisterProtectionCallback(&stage_);
  }

  // Frames coming in and leaving the encoder at 30 per second.
  void Frames(int count, uint32_t bytes) {
    for (int i = 0; i < count; ++i) {
      mediaOpt_.UpdateIncomingFrameRate();
      mediaOpt_.UpdateWithEncodedData(bytes, kVideoFrameDelta);
      clock_.AdvanceTimeMs(33);
    }
  }

  VCMTestClock clock_;
  vcmtest::EncoderStageDouble stage_;
  VCMMediaOptimization mediaOpt_{1, &clock_};
};

TEST_F(VcmMediaOptTest, ProtectionOverheadComesOffTheTargetUpToHalf) {
  struct Case {
    VCMProtectionMethodEnum method;
    uint32_t video;
    uint32_t nack;
    uint32_t fec;
    uint32_t target;
  } cases[] = {
      {kNone, 800000, 100000, 100000, 1000},  // nothing selected
      {kNack, 800000, 100000, 100000, 800},
      {kFec, 800000, 0, 250000, 762},           // 250 / 1050 of 1000, rounded
      {kNackFec, 100000, 200000, 300000, 500},  // capped at half
      {kFec, 0, 0, 0, 1000},
  };
  for (const Case& c : cases) {
    VCMMediaOptimization mediaOpt(1, &clock_);
    mediaOpt.SetEncodingData(kVideoCodecVP8, 0, 30, 300, 640, 480, 1);
    mediaOpt.RegisterProtectionCallback(&stage_);
    if (c.method != kNone) mediaOpt.EnableProtectionMethod(true, c.method);
    stage_.SetSentRates(c.video, c.nack, c.fec);
    EXPECT_EQ(c.target, mediaOpt.SetTargetRates(1000, 10, 100)) << c.method;
  }
  // The request carries the method's factors.
  VCMMediaOptimization mediaOpt(1, &clock_);
  mediaOpt.SetEncodingData(kVideoCodecVP8, 0, 30, 300, 640, 480, 1);
  mediaOpt.RegisterProtectionCallback(&stage_);
  mediaOpt.EnableProtectionMethod(true, kFec);
  stage_.ClearRecord();
  mediaOpt.SetTargetRates(600, 26, 100);
  const auto record = stage_.Recorded();
  ASSERT_EQ(1, record.protectionRequests);
  EXPECT_GE(record.lastDelta.fecRate, 64);
  EXPECT_GE(record.lastKey.fecRate, record.lastDelta.fecRate);
  EXPECT_EQ(1, record.lastDelta.maxFecFrames);
  mediaOpt.EnableProtectionMethod(false, kFec);
  EXPECT_EQ(kNone, mediaOpt.ProtectionMethod());
}

TEST_F(VcmMediaOptTest, IncomingFrameRateAndSentBitRate) {
  Frames(31, 1000);
  // 30 frames counted over the last 31 intervals.
  EXPECT_EQ(29u, mediaOpt_.InputFrameRate());
  // 30 frames of 8 kbit in the last 990 ms.
  EXPECT_NEAR(8.0f * 30 * 1000 / 990, mediaOpt_.SentBitRate(), 1.0f);
  // Nothing within the last 2 s: the rate stays; nothing sent in the last
  // second: the sent rate is 0.
  clock_.AdvanceTimeMs(3000);
  EXPECT_EQ(29u, mediaOpt_.InputFrameRate());
  EXPECT_EQ(0.0f, mediaOpt_.SentBitRate());
  VCMFrameCount count;
  mediaOpt_.SentFrameCount(count);
  EXPECT_EQ(31u, count.numDeltaFrames);
  EXPECT_EQ(0u, count.numKeyFrames);
  mediaOpt_.UpdateWithEncodedData(5000, kVideoFrameGolden);
  mediaOpt_.SentFrameCount(count);
  EXPECT_EQ(1u, count.numKeyFrames);
}

TEST_F(VcmMediaOptTest, NoFrameRateLeavesNoNaNBehind) {
  VCMMediaOptimization mediaOpt(1, &clock_);
  // What the front does when the sender is initialised.
  EXPECT_EQ(kVcmParameterError,
            mediaOpt.SetEncodingData(kVideoCodecUnknown, 0, 0, 0, 0, 0, 0));
  mediaOpt.Reset();
  mediaOpt.EnableProtectionMethod(true, kNackFec);
  mediaOpt.RegisterProtectionCallback(&stage_);
  stage_.ClearRecord();
  EXPECT_EQ(500u, mediaOpt.SetTargetRates(500, 50, 100));
  EXPECT_EQ(0, stage_.Recorded().lastDelta.fecRate);
  EXPECT_EQ(0, stage_.Recorded().lastKey.fecRate);
  EXPECT_FALSE(std::isnan(mediaOpt.SentFrameRate()));
  // The content averages keep forgetting at the last usable rate.
  VCMContentMetricsProcessing content;
  content.UpdateFrameRate(30);
  content.UpdateFrameRate(0);
  EXPECT_FLOAT_EQ(1.0f / 300.0f, content.RecursiveAvgFactor());
}

// The quality mode's example: 640 x 480 at 30 per second, medium motion and
// texture, 100 kbit/s: after ten seconds the frame rate halves. The metrics
// are such that their long-term average, which after 300 frames has come
// about 63 % of the way, is of that class.
TEST_F(VcmMediaOptTest, QualityModeHalvesTheFrameRateAtALowRate) {
  mediaOpt_.RegisterVideoQMCallback(&stage_);
  VideoContentMetrics metrics;
  metrics.motion_magnitude = 0.09f;
  metrics.spatial_pred_err = 0.047f;
  metrics.spatial_pred_err_h = 0.047f;
  metrics.spatial_pred_err_v = 0.047f;
  int64_t reportedAtMs = -1;
  const int64_t startMs = clock_.MillisecondTimestamp();
  for (int frame = 0; frame < 12 * 30 && reportedAtMs < 0; ++frame) {
    mediaOpt_.UpdateIncomingFrameRate();
    if (mediaOpt_.DropFrame()) continue;
    mediaOpt_.UpdateContentData(&metrics);
    mediaOpt_.UpdateWithEncodedData(400, kVideoFrameDelta);
    if (frame % 30 == 29) {
      mediaOpt_.SetTargetRates(100, 0, 50);
      if (!stage_.Recorded().qmSettings.empty()) {
        reportedAtMs = clock_.MillisecondTimestamp() - startMs;
      }
    }
    clock_.AdvanceTimeMs(33);
  }
  const auto settings = stage_.Recorded().qmSettings;
  ASSERT_EQ(1u, settings.size());
  EXPECT_NEAR(15, settings[0].frameRate, 1);
  EXPECT_EQ(640u, settings[0].width);
  EXPECT_EQ(480u, settings[0].height);
  EXPECT_GE(reportedAtMs, 10000);
  EXPECT_LT(reportedAtMs, 11000);
  // Frames without metrics turn the quality mode off.
  mediaOpt_.UpdateContentData(nullptr);
  for (int i = 0; i < 12; ++i) {
    clock_.AdvanceTimeMs(1000);
    mediaOpt_.SetTargetRates(100, 0, 50);
  }
  EXPECT_EQ(1u, stage_.Recorded().qmSettings.size());
}

}  // namespace
}  // namespace morva
