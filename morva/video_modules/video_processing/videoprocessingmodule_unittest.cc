/*
 * Exercises the video processing module through its public interface, with synthetic I420 frames
 * whose right answers can be worked out by hand. The statistics tests come first because
 * brightness detection and deflickering take a frame together with the statistics measured from
 * it. Tests of stateful features feed a run of frames and judge the result only once enough
 * history has built up, calling Reset between runs that must not influence each other. The
 * preprocessor tests replace the system clock with a fake one, so frame rates depend on the steps
 * the test takes and not on how fast it runs.
 */
#include "morva/video_modules/video_processing/videoprocessingmodule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "morva/video_modules/common_video/conversions.h"
#include "morva/video_modules/video_processing/vpmcolortable.h"
#include "platform/clock.h"

namespace morva {
namespace {

// A |w| x |h| frame with luminance |y| and chroma 128, stamped |ts|.
void VpmTestFrame(VideoFrame& frame, uint32_t w, uint32_t h, uint8_t y,
                  uint32_t ts = 0) {
  const uint32_t length = static_cast<uint32_t>(I420FrameLength(w, h));
  frame.VerifyAndAllocate(length);
  std::fill(frame.Buffer(), frame.Buffer() + size_t{w} * h, y);
  // U and V follow the luminance directly, so one fill up to the frame length covers both planes.
  std::fill(frame.Buffer() + size_t{w} * h, frame.Buffer() + length, 128);
  frame.SetLength(length);
  frame.SetWidth(w);
  frame.SetHeight(h);
  frame.SetTimeStamp(ts);
}

// Each test gets a fixture of its own and so a fresh module, which the pointer deletes afterwards.
// No history passes from one test to the next.
class VideoProcessingModuleTest : public ::testing::Test {
 protected:
  std::unique_ptr<VideoProcessingModule> vpm_{VideoProcessingModule::Create(1)};
};

TEST_F(VideoProcessingModuleTest, FrameStatisticsSampleByFrameSize) {
  const struct {
    uint32_t w, h;
    uint32_t pixels;
    // The expected exponent of two: 3 means every 8th row and column. 352 x 288 gives 101376 / 16
    // = 6336 pixels and 176 x 144 gives 25344 / 4 = 6336, so equal counts come from different
    // grids.
    uint8_t exponent;
  } cases[] = {{640, 480, 4800, 3}, {352, 288, 6336, 2}, {176, 144, 6336, 1},
               {160, 120, 19200, 0}, {1, 1, 1, 0}};
  for (const auto& c : cases) {
    VideoFrame frame;
  VpmTestFrame(frame, c.w, c.h, 0);
    // A value only on the sampled grid counts.
    const uint32_t step = 1u << c.exponent;
    for (uint32_t i = 0; i < c.w * c.h; ++i) {
      const uint32_t row = i / c.w;
      const uint32_t col = i % c.w;
      // Sampled positions hold 200 and the rest 7, so a single read off the grid would show up in
      // bin 7 and pull the mean below 200.
      frame.Buffer()[i] = (row % step == 0 && col % step == 0) ? 200 : 7;
    }
    FrameStats stats;
    ASSERT_EQ(0, VideoProcessingModule::GetFrameStats(&stats, frame));
    EXPECT_EQ(c.pixels, stats.numPixels) << c.w;
    EXPECT_EQ(c.exponent, stats.subSamplWidth) << c.w;
    EXPECT_EQ(c.pixels, stats.hist[200]) << c.w;
    EXPECT_EQ(0u, stats.hist[7]) << c.w;
    EXPECT_EQ(200u, stats.mean) << c.w;
    EXPECT_TRUE(VideoProcessingModule::ValidFrameStats(stats));
    VideoProcessingModule::ClearFrameStats(&stats);
    EXPECT_FALSE(VideoProcessingModule::ValidFrameStats(stats));
  }
  FrameStats stats;
  VideoFrame empty;
  EXPECT_EQ(-3, VideoProcessingModule::GetFrameStats(&stats, empty));
  VideoFrame zero;
  VpmTestFrame(zero, 16, 16, 0);
  // The buffer and length stay good for 16 x 16, so only the zero width can cause the rejection.
  zero.SetWidth(0);
  EXPECT_EQ(-3, VideoProcessingModule::GetFrameStats(&stats, zero));
  // A buffer short of the picture it claims.
  VideoFrame shortFrame;
  VpmTestFrame(shortFrame, 16, 16, 0);
  shortFrame.SetLength(100);
  EXPECT_EQ(-3, VideoProcessingModule::GetFrameStats(&stats, shortFrame));
  EXPECT_EQ(-1, VideoProcessingModule::ColorEnhancement(nullptr));
  EXPECT_EQ(-1, VideoProcessingModule::ColorEnhancement(&zero));
}

TEST_F(VideoProcessingModuleTest, BrightnessWarningsOnTheThirdFrame) {
  const struct {
    uint8_t low, high;
    int highPercent;
    int32_t warning;
  } cases[] = {
      {100, 240, 40, kBrightWarning},  // 40 % in the top bins
      {10, 10, 0, kDarkWarning},       // all dark
      {128, 128, 0, kNoWarning},       // mid grey
      {100, 240, 30, kNoWarning},
  };
  for (const auto& c : cases) {
    // Detection carries state from frame to frame, so each case starts from a reset module.
    // Otherwise the bright case could bring forward the warning of the dark one.
    vpm_->Reset();
    VideoFrame frame;
  VpmTestFrame(frame, 160, 120, c.low);
    // 40 % of 19200 is 7680 pixels. At 160 x 120 the statistics read every pixel, so the histogram
    // holds exactly this share.
    const uint32_t bright = 160 * 120 * c.highPercent / 100;
    std::fill(frame.Buffer(), frame.Buffer() + bright, c.high);
    FrameStats stats;
    ASSERT_EQ(0, VideoProcessingModule::GetFrameStats(&stats, frame));
    // The first two frames must stay silent even in the cases that warn, since a warning needs a
    // run of three.
    EXPECT_EQ(kNoWarning, vpm_->BrightnessDetection(frame, stats));
    EXPECT_EQ(kNoWarning, vpm_->BrightnessDetection(frame, stats));
    EXPECT_EQ(c.warning, vpm_->BrightnessDetection(frame, stats))
        << int{c.low} << " " << c.highPercent;
  }
  VideoFrame frame;
  VpmTestFrame(frame, 160, 120, 0);
  FrameStats invalid;
  // Default statistics have a pixel count of 0, which marks them as not valid.
  EXPECT_EQ(-3, vpm_->BrightnessDetection(frame, invalid));
  EXPECT_EQ(-3, vpm_->BrightnessDetection(nullptr, 160, 120, invalid));
  FrameStats stats;
  ASSERT_EQ(0, VideoProcessingModule::GetFrameStats(&stats, frame));
  // The buffer and statistics are good here, which leaves the zero width as the only reason to
  // fail.
  EXPECT_EQ(-3, vpm_->BrightnessDetection(frame.Buffer(), 0, 120, stats));
}

TEST(VpmColorTableTest, EntriesAndBounds) {
  const uint8_t* table = VpmColorTable();
  // The row is the component being changed and the column is the other one, the same index that
  // ColorEnhancement builds.
  auto at = [&](int v, int o) { return int{table[v * 256 + o]}; };
  EXPECT_EQ(92, at(100, 128));
  EXPECT_EQ(168, at(160, 128));
  EXPECT_EQ(98, at(100, 80));
  // 16 and 255 lie outside the 67 to 187 range of the other component in which the table may
  // change anything, so even mid-range values come back as they went in.
  for (int v : {64, 100, 128, 150}) {
    EXPECT_EQ(v, at(v, 16));
    EXPECT_EQ(v, at(v, 255));
  }
  for (int v = 0; v < 256; ++v) {
    for (int o = 0; o < 256; ++o) {
      const int d = at(v, o) - v;
      if (v < 58 || v > 196 || o < 67 || o > 187) {
        ASSERT_EQ(0, d) << v << " " << o;
      }
      ASSERT_LE(std::abs(d), 8) << v << " " << o;
      // Low values may only fall and high ones only rise, which moves chroma away from the neutral
      // 128 and so raises saturation. Between them, from 119 to 135, changes stay within 2 levels
      // so that near-grey is hardly tinted.
      if (v <= 118) {
        ASSERT_LE(d, 0) << v << " " << o;
      }
      if (v >= 136) {
        ASSERT_GE(d, 0) << v << " " << o;
      }
      if (v >= 119 && v <= 135) {
        ASSERT_LE(std::abs(d), 2) << v << " " << o;
      }
      // Largest where the other component is near 128.
      if (o != 128) {
        ASSERT_LE(std::abs(d), std::abs(at(v, 128) - v)) << v << " " << o;
      }
    }
  }
}

TEST_F(VideoProcessingModuleTest, ColorEnhancementOfOddSizes) {
  VideoFrame frame;
  // A 3 x 3 frame has 9 luminance bytes and 2 x 2 samples in each chroma plane, so U starts at
  // byte 9 and V at byte 13. A count of 9 / 4 = 2 samples would miss half of each plane.
  VpmTestFrame(frame, 3, 3, 50);
  // Chroma: 4 samples of U then 4 of V.
  const uint8_t u[4] = {100, 160, 100, 30};
  const uint8_t v[4] = {128, 128, 80, 128};
  for (int i = 0; i < 4; ++i) {
    frame.Buffer()[9 + i] = u[i];
    frame.Buffer()[13 + i] = v[i];
  }
  ASSERT_EQ(0, VideoProcessingModule::ColorEnhancement(&frame));
  const uint8_t* table = VpmColorTable();
  for (int i = 0; i < 4; ++i) {
    // The expected values come from the untouched input arrays, so the V check fails if the
    // enhancement looks V up with a U it has already changed.
    EXPECT_EQ(table[u[i] * 256 + v[i]], frame.Buffer()[9 + i]) << i;
    EXPECT_EQ(table[v[i] * 256 + u[i]], frame.Buffer()[13 + i]) << i;
  }
  EXPECT_EQ(92, frame.Buffer()[9]);
  // Byte 8 is the last luminance sample, right beside the U plane, where an offset one too small
  // would show.
  EXPECT_EQ(50, frame.Buffer()[8]);  // luminance untouched
}

// 90 frames whose mean beats at |beatHz| on top of a gradient, 30 frames a
// second: how many of the last 60 (the mean buffer full) the deflickering
// changed, and the spread of their means before and after.
struct VpmFlickerRun {
  int changed = 0;
  double spreadBefore = 0;
  double spreadAfter = 0;
};

// Feeds the frames in order to the given module, whose history the result depends on, so the
// caller must reset it between runs. Frames are stamped 3000 ticks apart, which is 30 a second on
// a 90 kHz clock. The first 30 only fill the history and are left out of the result.
VpmFlickerRun VpmDeflicker(VideoProcessingModule* vpm, double beatHz) {
  VpmFlickerRun run;
  // Index 0 is before deflickering and 1 after. The limits start inverted, so the first measured
  // frame replaces both.
  double lo[2] = {255, 255};
  double hi[2] = {0, 0};
  for (int n = 0; n < 90; ++n) {
    // At 10 Hz the phase moves 120 degrees a frame and the level repeats 120, 90, 90. At 15 Hz it
    // moves 180 degrees and alternates between 120 and 80.
    const double phase = 2 * M_PI * beatHz * n / 30.0;
    const int level = static_cast<int>(std::lround(100 + 20 * std::cos(phase)));
    VideoFrame frame;
    VpmTestFrame(frame, 160, 120, 0, 3000u * (n + 1));
    for (uint32_t i = 0; i < 160 * 120; ++i) {
      // The gradient adds 0 to 39, so the brightest pixel is 120 + 39 = 159 and nothing wraps in
      // the 8-bit sample.
      frame.Buffer()[i] = static_cast<uint8_t>(level + (i % 160) / 4);
    }
    FrameStats stats;
    EXPECT_EQ(0, VideoProcessingModule::GetFrameStats(&stats, frame));
    const double before = stats.mean;
    // Deflickering works in place, so a copy is needed to tell whether it changed the picture.
    const std::vector<uint8_t> original(frame.Buffer(),
                                        frame.Buffer() + 160 * 120);
    EXPECT_EQ(0, vpm->Deflickering(&frame, &stats));
    if (n < 30) continue;
    if (!std::equal(original.begin(), original.end(), frame.Buffer())) {
      run.changed++;
      // Statistics measured before the change no longer describe the frame, so the module must
      // hand them back invalid. That is also why the mean afterwards is measured anew below.
      EXPECT_FALSE(VideoProcessingModule::ValidFrameStats(stats));
    }
    FrameStats after;
    EXPECT_EQ(0, VideoProcessingModule::GetFrameStats(&after, frame));
    lo[0] = std::min(lo[0], before);
    hi[0] = std::max(hi[0], before);
    lo[1] = std::min<double>(lo[1], after.mean);
    hi[1] = std::max<double>(hi[1], after.mean);
  }
  run.spreadBefore = hi[0] - lo[0];
  run.spreadAfter = hi[1] - lo[1];
  return run;
}

TEST_F(VideoProcessingModuleTest, DeflickersAHundredHertzBeat) {
  // 100 Hz flicker seen at 30 fps beats at 10 Hz: flattened.
  const VpmFlickerRun flicker = VpmDeflicker(vpm_.get(), 10);
  EXPECT_EQ(60, flicker.changed);
  // The means before are 139 and 109, a spread of 30, so at most 15 may remain.
  EXPECT_LE(flicker.spreadAfter, flicker.spreadBefore / 2);
  // A 15 Hz beat is no mains flicker.
  vpm_->Reset();
  EXPECT_EQ(0, VpmDeflicker(vpm_.get(), 15).changed);
}

TEST_F(VideoProcessingModuleTest, DeflickeringBadInput) {
  VideoFrame frame;
  VpmTestFrame(frame, 160, 120, 100, 3000);
  FrameStats stats;
  ASSERT_EQ(0, VideoProcessingModule::GetFrameStats(&stats, frame));
  EXPECT_EQ(-1, vpm_->Deflickering(nullptr, 160, 120, 0, &stats));
  // The buffer and statistics are good, so it is the height of 1 that is refused.
  EXPECT_EQ(-1, vpm_->Deflickering(frame.Buffer(), 160, 1, 0, &stats));
  FrameStats invalid;
  EXPECT_EQ(-1, vpm_->Deflickering(&frame, &invalid));
  // A repeated time stamp gives no frame rate, not a division by zero.
  for (int n = 0; n < 40; ++n) {
    // Measured again on each pass, because a call that changes the frame invalidates the
    // statistics and the next call would then return -1.
    ASSERT_EQ(0, VideoProcessingModule::GetFrameStats(&stats, frame));
    EXPECT_EQ(0, vpm_->Deflickering(&frame, &stats));
  }
}

TEST_F(VideoProcessingModuleTest, DenoisingOfAStillScene) {
  VideoFrame frame;
  VpmTestFrame(frame, 64, 48, 100);
  int32_t replaced = 0;
  for (int n = 0; n < 20; ++n) {
    // A new frame each time, since denoising writes into its input and the scene has to arrive
    // unchanged.
    VideoFrame still;
  VpmTestFrame(still, 64, 48, 100);
    replaced = vpm_->Denoising(&still);
  }
  // In a still scene each of the 3072 luminance pixels counts as replaced, even though the values
  // are all alike.
  EXPECT_EQ(64 * 48, replaced);
  // A pixel 12 levels off its mean is smoothed, 13 (above 2217 in Q8 off
  // the updated mean) is kept.
  VideoFrame moved;
  VpmTestFrame(moved, 64, 48, 100);
  moved.Buffer()[0] = 112;
  moved.Buffer()[1] = 113;
  replaced = vpm_->Denoising(&moved);
  // Of the two altered pixels only the one at 113 is kept, so the count is one short of 3072.
  EXPECT_EQ(64 * 48 - 1, replaced);
  EXPECT_NE(112, moved.Buffer()[0]);
  EXPECT_EQ(113, moved.Buffer()[1]);
  EXPECT_EQ(-1, vpm_->Denoising(nullptr, 64, 48));
  EXPECT_EQ(-1, vpm_->Denoising(moved.Buffer(), 0, 48));
}

// Runs the module on a fake clock that moves only when a test advances it. TearDown gives the real
// clock back, so later tests are not left with a frozen time.
class VpmPreprocessTest : public VideoProcessingModuleTest {
 protected:
  void SetUp() override { platform::SetFakeClockMs(100000); }
  void TearDown() override { platform::ClearFakeClock(); }

  // Which of |count| frames at 30 fps go on.
  std::vector<bool> Kept(int count) {
    std::vector<bool> kept;
    VideoFrame frame;
  VpmTestFrame(frame, 64, 48, 100);
    for (int n = 0; n < count; ++n) {
      // Steps of 33, 33 and 34 ms add up to 100 ms for three frames, which holds exactly 30 frames
      // a second in whole milliseconds.
      platform::AdvanceFakeClockMs(n % 3 == 2 ? 34 : 33);
      VideoFrame* processed = nullptr;
      const int32_t r = vpm_->PreprocessFrame(&frame, &processed);
      EXPECT_TRUE(r == 0 || r == 1);
      // A return of 1 is a dropped frame and not an error, so it is recorded and the run goes on.
      kept.push_back(r == 0);
    }
    return kept;
  }
};

TEST_F(VpmPreprocessTest, DecimationToTheTargetRate) {
  vpm_->SetInputFrameResampleMode(kNoRescaling);
  ASSERT_EQ(0, vpm_->SetTargetResolution(64, 48, 15));
  std::vector<bool> kept = Kept(150);
  // Once the rate is known, every second frame.
  for (int n = 100; n < 150; ++n) EXPECT_EQ(kept[n], !kept[n - 1]) << n;
  EXPECT_EQ(15u, vpm_->DecimatedFrameRate());

  vpm_->Reset();
  vpm_->SetInputFrameResampleMode(kNoRescaling);
  ASSERT_EQ(0, vpm_->SetTargetResolution(64, 48, 20));
  kept = Kept(150);
  int dropped = 0;
  // Going from 30 to 20 frames a second drops one in three, so 20 of these 60. Requiring the two
  // frames before each drop to be kept also rules out drops that come in bunches.
  for (int n = 90; n < 150; ++n) {
    if (!kept[n]) {
      dropped++;
      EXPECT_TRUE(kept[n - 1] && kept[n - 2]) << n;
    }
  }
  EXPECT_EQ(20, dropped);

  // Without decimation every frame goes on.
  vpm_->Reset();
  vpm_->EnableTemporalDecimation(false);
  // A target of 5 would drop most of a 30 frames a second input, so keeping all 60 shows that the
  // switch overrides the target.
  ASSERT_EQ(0, vpm_->SetTargetResolution(64, 48, 5));
  kept = Kept(60);
  EXPECT_EQ(60, std::count(kept.begin(), kept.end(), true));
}

TEST_F(VpmPreprocessTest, ResamplingAndBadInput) {
  EXPECT_EQ(-3, vpm_->SetTargetResolution(0, 0, 30));
  EXPECT_EQ(-3, vpm_->SetTargetResolution(320, 240, 0));
  EXPECT_EQ(-3, vpm_->SetMaxFrameRate(0));
  VideoFrame* processed = nullptr;
  EXPECT_EQ(-3, vpm_->PreprocessFrame(nullptr, &processed));
  VideoFrame empty;
  EXPECT_EQ(-3, vpm_->PreprocessFrame(&empty, &processed));
  VideoFrame shortFrame;
  VpmTestFrame(shortFrame, 64, 48, 100);
  // 3072 bytes cover the luminance but not the chroma: a 64 x 48 frame needs 4608.
  shortFrame.SetLength(64 * 48);
  EXPECT_EQ(-3, vpm_->PreprocessFrame(&shortFrame, &processed));

  // Before a target, and at it, frames go on as they are.
  VideoFrame frame;
  // Both this size and the target are odd, so the chroma planes must be rounded up at each end of
  // the resampling.
  VpmTestFrame(frame, 641, 481, 90, 1234);
  platform::AdvanceFakeClockMs(33);
  ASSERT_EQ(0, vpm_->PreprocessFrame(&frame, &processed));
  // Null with a return of 0 tells the caller to go on with its own input frame.
  EXPECT_EQ(nullptr, processed);
  ASSERT_EQ(0, vpm_->SetTargetResolution(321, 241, 30));
  EXPECT_EQ(321u, vpm_->DecimatedWidth());
  EXPECT_EQ(241u, vpm_->DecimatedHeight());
  platform::AdvanceFakeClockMs(33);
  ASSERT_EQ(0, vpm_->PreprocessFrame(&frame, &processed));
  ASSERT_NE(nullptr, processed);
  EXPECT_EQ(321u, processed->Width());
  EXPECT_EQ(241u, processed->Height());
  EXPECT_EQ(1234u, processed->TimeStamp());
  EXPECT_EQ(I420FrameLength(321, 241), processed->Length());
  // A flat picture must stay flat when scaled. The last luminance sample and the last chroma byte
  // are checked because a wrong plane size or offset would show there first.
  EXPECT_EQ(90, processed->Buffer()[321 * 241 - 1]);
  EXPECT_EQ(128, processed->Buffer()[processed->Length() - 1]);
  // Without resampling a target changes nothing.
  vpm_->SetInputFrameResampleMode(kNoRescaling);
  platform::AdvanceFakeClockMs(33);
  ASSERT_EQ(0, vpm_->PreprocessFrame(&frame, &processed));
  // The pointer still held the resampled frame from the call before, so this also shows that it is
  // set back to null.
  EXPECT_EQ(nullptr, processed);
}

TEST_F(VpmPreprocessTest, ContentMetricsEverySecondFrame) {
  EXPECT_EQ(nullptr, vpm_->ContentMetrics());
  vpm_->EnableContentAnalysis(true);
  VideoFrame frame;
  VpmTestFrame(frame, 176, 144, 0);
  platform::AdvanceFakeClockMs(33);
  VideoFrame* processed = nullptr;
  ASSERT_EQ(0, vpm_->PreprocessFrame(&frame, &processed));
  // An all-black frame: errors of 0, not a division by zero.
  VideoContentMetrics* metrics = vpm_->ContentMetrics();
  ASSERT_NE(nullptr, metrics);
  EXPECT_EQ(0.0f, metrics->spatial_pred_err);
  EXPECT_EQ(0.0f, metrics->motion_magnitude);
  // Texture and motion show on the third frame, not the second.
  for (uint32_t i = 0; i < 176 * 144; ++i) {
    // Neighbours in a row differ by 37 or, on wrapping, 214, and those in a column by 14 or 237.
    // This gives both the horizontal and the vertical error something to measure.
    frame.Buffer()[i] = static_cast<uint8_t>((i * 37) % 251);
  }
  platform::AdvanceFakeClockMs(33);
  ASSERT_EQ(0, vpm_->PreprocessFrame(&frame, &processed));
  EXPECT_EQ(0.0f, metrics->spatial_pred_err);
  platform::AdvanceFakeClockMs(33);
  ASSERT_EQ(0, vpm_->PreprocessFrame(&frame, &processed));
  EXPECT_GT(metrics->spatial_pred_err, 0.1f);
  EXPECT_GT(metrics->spatial_pred_err_h, 0.0f);
  EXPECT_GT(metrics->spatial_pred_err_v, 0.0f);
  // The second and third frames are identical, so motion can only appear if the third is compared
  // with the last analysed frame, the black first one, and not with the one just before it.
  EXPECT_GT(metrics->motion_magnitude, 0.0f);
  vpm_->Reset();
  EXPECT_EQ(nullptr, vpm_->ContentMetrics());
}

}  // namespace
}  // namespace morva
