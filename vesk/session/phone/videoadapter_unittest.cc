/*
 * Checks the size arithmetic, frame dropping, black output and the three kinds of request. Most
 * cases use 640x480 input, 307200 pixels, and read the chosen size back through output_format.
 * Frames of a known grey show whether a picture was scaled or blackened, and a settable clock lets
 * the processor test cross its waits without sleeping.
 */
#include "vesk/session/phone/videoadapter.h"

#include <memory>
#include <vector>

#include "gtest/gtest.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/session/phone/dezvideoframe.h"

namespace phone {
namespace {

using vesk_base::testing_util::LogCapture;

constexpr int64_t kFps30 = VideoFormat::kNumNanosecsPerSec / 30;

class ClockedAdapter : public VideoAdapter {
 public:
  uint32_t now = 100000;

 protected:
  uint32_t NowMs() const override { return now; }
};

// Luma 99 differs from black's 16, so one pixel is enough to tell the two apart.
std::unique_ptr<DezVideoFrame> GreyFrame(int w, int h) {
  auto frame = std::make_unique<DezVideoFrame>();
  EXPECT_TRUE(frame->InitToBlack(w, h, 1, 1, 0, 0));
  for (int row = 0; row < h; ++row) {
    for (int col = 0; col < w; ++col) frame->GetYPlane()[row * frame->GetYPitch() + col] = 99;
  }
  return frame;
}

VideoFormat Vga() { return VideoFormat(640, 480, kFps30, FOURCC_I420); }

TEST(VideoAdapterTest, FindScale) {
  struct Case {
    int w, h, target;
    float scale;
  };
  const Case cases[] = {
      {640, 480, 0, 0.f},          {640, 480, 307200, 1.f},
      {1280, 720, 230400, 0.5f},   {640, 480, 16000, 0.25f},  // 19200 beats 10800
      {640, 480, 153600, 0.75f},   {640, 480, 2147483647, 1.f},
      {640, 480, 4800, 0.125f},    {640, 480, 43200, 3.f / 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.scale, VideoAdapter::FindScale(c.w, c.h, c.target))
        << c.w << "x" << c.h << " " << c.target;
  }
}

TEST(VideoAdapterTest, ViewRequests) {
  VideoAdapter adapter;
  adapter.SetInputFormat(VideoFormat(1280, 720, kFps30, FOURCC_I420));
  // 640x360 is 230400 pixels, exactly a quarter of 1280x720, so factor 1/2 fits with no
  // difference.
  adapter.OnOutputFormatRequest(VideoFormat(640, 360, kFps30, FOURCC_I420));
  EXPECT_EQ(640, adapter.output_format().width);
  EXPECT_EQ(360, adapter.output_format().height);

  VideoAdapter small;
  small.SetInputFormat(Vga());
  // 10000 pixels are raised to the minimum of 16000, and the nearest table size is 160x120 =
  // 19200. The shape follows the input, not the square that was asked for.
  small.OnOutputFormatRequest(VideoFormat(100, 100, kFps30, FOURCC_I420));
  EXPECT_EQ(160, small.output_format().width);
  EXPECT_EQ(120, small.output_format().height);

  // 0 by 0: every frame dropped.
  VideoAdapter none;
  none.SetInputFormat(Vga());
  none.OnOutputFormatRequest(VideoFormat(0, 0, kFps30, FOURCC_I420));
  std::unique_ptr<DezVideoFrame> in = GreyFrame(640, 480);
  // Starts non-null, so the null below must have been written by AdaptFrame.
  const VideoFrame* out = in.get();
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(none.AdaptFrame(in.get(), &out));
    EXPECT_EQ(nullptr, out);
  }
}

TEST(VideoAdapterTest, FramesBeforeAnyRequestAreDroppedAndRateHalves) {
  VideoAdapter adapter;
  std::unique_ptr<DezVideoFrame> in = GreyFrame(640, 480);
  const VideoFrame* out = nullptr;
  EXPECT_FALSE(adapter.AdaptFrame(in.get(), &out));  // no input format yet
  adapter.SetInputFormat(Vga());
  // With an input format but no output size yet, the frame is dropped, which counts as success.
  EXPECT_TRUE(adapter.AdaptFrame(in.get(), &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_FALSE(adapter.AdaptFrame(nullptr, &out));

  // The output interval is 66666666 ns against 33333333 for the input, so every second frame
  // completes one.
  adapter.OnOutputFormatRequest(
      VideoFormat(640, 480, VideoFormat::kNumNanosecsPerSec / 15, FOURCC_I420));
  std::vector<bool> passed;
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(adapter.AdaptFrame(in.get(), &out));
    passed.push_back(out != nullptr);
  }
  EXPECT_EQ((std::vector<bool>{false, true, false, true, false, true}), passed);
  EXPECT_EQ(640u, out->GetWidth());
  EXPECT_EQ(99, out->GetYPlane()[0]);
}

TEST(VideoAdapterTest, EncoderRequests) {
  LogCapture log(vesk_base::LS_VERBOSE);
  VideoAdapter adapter;
  adapter.SetInputFormat(Vga());
  adapter.OnOutputFormatRequest(Vga());
  // 320x240 is not the current output of 640x480, so the request changes nothing.
  adapter.OnEncoderResolutionRequest(320, 240, VideoAdapter::DOWNGRADE);
  EXPECT_TRUE(log.Contains("VAdapt GD resolution stale.  Ignored"));
  EXPECT_EQ(640, adapter.output_format().width);
  // Half of 307200 is 153600, which is nearest to 480x360 = 172800.
  adapter.OnEncoderResolutionRequest(640, 480, VideoAdapter::DOWNGRADE);
  EXPECT_TRUE(log.Contains("VAdapt GD Request: down From: 640x480 Pixels: 153600 Changed: true"));
  EXPECT_EQ(480, adapter.output_format().width);
  // Must name the size really in use, 480x360, and not the 153600 asked for; otherwise it would be
  // ignored as stale.
  adapter.OnEncoderResolutionRequest(480, 360, VideoAdapter::UPGRADE);
  EXPECT_EQ(640, adapter.output_format().width);  // 345600 is nearest to scale 1

  adapter.set_gd_adaptation(false);
  // The size matches the output, so only the switched-off flag can stop this request.
  adapter.OnEncoderResolutionRequest(640, 480, VideoAdapter::DOWNGRADE);
  EXPECT_EQ(640, adapter.output_format().width);
}

TEST(VideoAdapterTest, BlackOutputReusesOneBlackFrame) {
  VideoAdapter adapter;
  adapter.SetInputFormat(Vga());
  adapter.OnOutputFormatRequest(Vga());
  adapter.SetBlackOutput(true);
  std::unique_ptr<DezVideoFrame> in = GreyFrame(640, 480);
  in->SetTimeStamp(5);
  const VideoFrame* first = nullptr;
  ASSERT_TRUE(adapter.AdaptFrame(in.get(), &first));
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(16, first->GetYPlane()[0]);
  EXPECT_EQ(128, first->GetUPlane()[0]);
  // Blackened once: a pixel written in between survives the next frame.
  const_cast<VideoFrame*>(first)->GetYPlane()[1] = 77;
  // The times must follow the input although the black picture is not painted again.
  in->SetTimeStamp(6);
  const VideoFrame* second = nullptr;
  ASSERT_TRUE(adapter.AdaptFrame(in.get(), &second));
  EXPECT_EQ(first, second);
  EXPECT_EQ(6, second->GetTimeStamp());
  EXPECT_EQ(77, second->GetYPlane()[1]);

  adapter.SetBlackOutput(false);
  // Same size, so the same buffer is stretched into again and both the black and the 77 are
  // overwritten.
  ASSERT_TRUE(adapter.AdaptFrame(in.get(), &second));
  EXPECT_EQ(99, second->GetYPlane()[1]);
}

TEST(VideoAdapterTest, CpuSteps) {
  LogCapture log(vesk_base::LS_VERBOSE);
  ClockedAdapter adapter;
  adapter.SetInputFormat(Vga());
  adapter.OnOutputFormatRequest(Vga());
  // Off: nothing happens, nothing is logged.
  adapter.OnCpuLoadUpdated(1, 1, 0.9f, 0.9f);
  EXPECT_FALSE(log.Contains("VAdapt CPU"));
  EXPECT_EQ(640, adapter.output_format().width);

  adapter.set_cpu_adaptation(true);
  // The limit halves from 307200 to 153600, 76800, 38400 and 19200; the nearest table sizes have
  // these widths.
  const int widths[] = {480, 320, 240, 160};
  for (int width : widths) {
    adapter.OnCpuLoadUpdated(1, 1, 0.9f, 0.9f);
    EXPECT_EQ(width, adapter.output_format().width);
    // Within the wait: kept.
    adapter.now += 1999;
    adapter.OnCpuLoadUpdated(1, 1, 0.9f, 0.9f);
    EXPECT_EQ(width, adapter.output_format().width);
    // The kept request above set the wait anew: the first ends at 102000, but the call at 101999
    // moves it to 103999. A full 2000 ms is therefore needed before the next step.
    adapter.now += 2000;
  }
  EXPECT_TRUE(log.Contains("VAdapt CPU load high but do not downgrade until 1 ms."));
  EXPECT_EQ(120, adapter.output_format().height);
  // Four steps are already taken, and that cap is checked before the wait.
  adapter.OnCpuLoadUpdated(1, 1, 0.9f, 0.9f);
  EXPECT_TRUE(log.Contains("maximum downgrades reached"));
  EXPECT_EQ(160, adapter.output_format().width);
  EXPECT_TRUE(log.Contains("VAdapt CPU Request: down Process: 0.9 System: 0.9 Steps: 4"));

  // Below the process threshold or between the system thresholds: keep.
  adapter.OnCpuLoadUpdated(2, 1, 0.5f, 0.9f);
  // 0.7 lies between 0.65 and 0.85. The call before it fails on the process load: 0.5 is under
  // 0.35 times 2 processors.
  adapter.OnCpuLoadUpdated(1, 1, 0.9f, 0.7f);
  EXPECT_EQ(160, adapter.output_format().width);
  // Low load steps back up while the processor limits the size.
  adapter.OnCpuLoadUpdated(1, 1, 0.1f, 0.1f);
  EXPECT_EQ(240, adapter.output_format().width);
  // Three more steps lift the limit to 76800, 153600 and 307200 without moving the clock, as
  // upgrades have no wait.
  adapter.OnCpuLoadUpdated(1, 1, 0.1f, 0.1f);
  adapter.OnCpuLoadUpdated(1, 1, 0.1f, 0.1f);
  adapter.OnCpuLoadUpdated(1, 1, 0.1f, 0.1f);
  EXPECT_EQ(640, adapter.output_format().width);
  adapter.OnCpuLoadUpdated(1, 1, 0.1f, 0.1f);
  EXPECT_TRUE(log.Contains("minimum downgrades reached"));

  // A smaller view request is the limit: the processor does not step up.
  adapter.now += 5000;
  // The clock has passed the last wait, so this downgrade is taken at once.
  adapter.OnCpuLoadUpdated(1, 1, 0.9f, 0.9f);
  EXPECT_EQ(480, adapter.output_format().width);
  adapter.OnOutputFormatRequest(VideoFormat(160, 120, kFps30, FOURCC_I420));
  EXPECT_EQ(160, adapter.output_format().width);
  // The view holds the output at 19200, below the processor's 480x360 = 172800, so stepping up
  // would gain nothing.
  adapter.OnCpuLoadUpdated(1, 1, 0.1f, 0.1f);
  EXPECT_TRUE(log.Contains("cpu is not limiting resolution"));
}

}  // namespace
}  // namespace phone
