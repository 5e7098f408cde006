/*
 * Tests the base class through the screen and window capturers, on virtual screens and windows
 * given to the kit before a capturer is initialised. Frames come from a running capture, so the
 * first test polls and sleeps, while window events are made by calling the static callback
 * directly. Failures are checked by the return value and, in the last two tests, by the captured
 * log.
 */
#include "vesk/session/phone/dezcapturerbase.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "gtest/gtest.h"
#include "platform/dez/dez.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/session/phone/veskdezdesktopcapturer.h"
#include "vesk/session/phone/veskdezwindowcapturer.h"

namespace phone {
namespace {

using vesk_base::testing_util::LogCapture;

// Collects what the capturers signal. The fields are atomic because frames arrive on the kit's
// thread while the test reads them on its own; frames is raised last, so a test that sees the new
// count also sees the width and fourcc stored before it.
class FrameCounter : public sig::has_slots<> {
 public:
  void OnFrame(VideoCapturer*, const CapturedFrame* f) {
    width = f->width;
    fourcc = f->fourcc;
    ++frames;
  }
  void OnEvent(VideoCapturer*, WindowEvent e) { last_event = e; }
  std::atomic<int> frames{0};
  std::atomic<int> width{0};
  std::atomic<uint32_t> fourcc{0};
  std::atomic<int> last_event{0};
};

TEST(DezCapturerTest, DesktopCapturerDeliversArgbFramesOfItsScreen) {
  platform::DezVirtualScreen screen;
  screen.width = 48;
  screen.height = 16;
  platform::DezSetDesktopForTesting({screen}, {});
  VeskDezDesktopCapturer capturer;
  EXPECT_EQ(CR_NO_DEVICE, capturer.Start(VideoFormat()));  // before Init
  // A refused screen number does not use up the capturer, so Init(0) can still succeed after it.
  EXPECT_FALSE(capturer.Init(-1));
  ASSERT_TRUE(capturer.Init(0));
  EXPECT_FALSE(capturer.Init(0));  // a screen is set
  EXPECT_EQ("0", capturer.GetId());
  std::vector<uint32_t> fourccs;
  ASSERT_TRUE(capturer.GetPreferredFourccs(&fourccs));
  EXPECT_EQ(std::vector<uint32_t>{FOURCC_ARGB}, fourccs);

  // The only format: 0x0 ARGB at one frame a second, for any or ARGB.
  const int64_t fps30 = VideoFormat::FpsToInterval(30);
  VideoFormat best;
  for (uint32_t fourcc : {static_cast<uint32_t>(FOURCC_ANY),
                          static_cast<uint32_t>(FOURCC_ARGB)}) {
    ASSERT_TRUE(capturer.GetBestCaptureFormat(
        VideoFormat(1280, 720, fps30, fourcc), &best));
    EXPECT_EQ(VideoFormat(0, 0, 1000000000, FOURCC_ARGB), best);
  }
  // I420 finds no match, since ARGB is the one format on offer.
  EXPECT_FALSE(capturer.GetBestCaptureFormat(
      VideoFormat(1280, 720, fps30, FOURCC_I420), &best));

  FrameCounter counter;
  capturer.SignalFrameCaptured.connect(&counter, &FrameCounter::OnFrame);
  // 10000000 ns asks for a frame every 10 ms. The loop below waits up to 200 times 5 ms, one
  // second, for two of them.
  ASSERT_EQ(CR_SUCCESS, capturer.Start(VideoFormat(0, 0, 10000000, 0)));
  EXPECT_EQ(CR_FAILURE, capturer.Start(VideoFormat(0, 0, 10000000, 0)));
  for (int i = 0; i < 200 && counter.frames < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GE(counter.frames.load(), 2);
  EXPECT_EQ(48, counter.width.load());
  EXPECT_EQ(static_cast<uint32_t>(FOURCC_ARGB), counter.fourcc.load());
  capturer.Stop();
  EXPECT_FALSE(capturer.IsRunning());
  EXPECT_EQ(nullptr, capturer.GetCaptureFormat());
  // Counted after Stop has returned. The 30 ms that follow would have room for about three more
  // frames at the 10 ms interval.
  const int after = counter.frames;
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(after, counter.frames.load());
}

TEST(DezCapturerTest, WindowCapturerInitRulesAndUnknownEvents) {
  platform::DezVirtualWindow w;
  w.id = 0x42;
  platform::DezSetDesktopForTesting({platform::DezVirtualScreen()}, {w});
  LogCapture log;
  VeskDezWindowCapturer capturer;
  // Id 0 is refused before a kit capturer is kept, so the Init with 0x42 still works; after that
  // even another id is refused.
  EXPECT_FALSE(capturer.Init(0));
  EXPECT_TRUE(log.Contains("Cannot initialize VeskDezWindowCapturer with an "
                           "invalid ScreencastId."));
  ASSERT_TRUE(capturer.Init(0x42));
  EXPECT_FALSE(capturer.Init(0x43));
  EXPECT_TRUE(log.Contains("Cannot reinitialize VeskDezWindowCapturer."));
  // The window id becomes eight hexadecimal digits, padded with zeros.
  EXPECT_EQ("00000042", capturer.GetId());

  FrameCounter counter;
  capturer.SignalWindowEvent.connect(&counter, &FrameCounter::OnEvent);
  // Not running: the event is dropped.
  DezCapturerBase::OnKitWindowEvent(nullptr, WE_CLOSE, &capturer);
  EXPECT_EQ(0, counter.last_event.load());
  ASSERT_EQ(CR_SUCCESS, capturer.Start(VideoFormat(0, 0, 50000000, 0)));
  // 4 is none of the three known events, so it is logged and not signalled, and last_event keeps
  // its 0.
  DezCapturerBase::OnKitWindowEvent(nullptr, 4, &capturer);
  EXPECT_TRUE(log.Contains("Unknown window event"));
  EXPECT_EQ(0, counter.last_event.load());
  DezCapturerBase::OnKitWindowEvent(nullptr, WE_RESTORE, &capturer);
  EXPECT_EQ(WE_RESTORE, counter.last_event.load());
}

TEST(DezCapturerTest, KitConstructionFailureIsReported) {
  LogCapture log;
  // Has to come before Init, which is where the kit capturer is constructed.
  platform::DezFailNextConstructionForTesting();
  VeskDezDesktopCapturer capturer;
  EXPECT_FALSE(capturer.Init(0));
  EXPECT_TRUE(log.Contains("Failed to create DEZ capturer"));
  // The failed Init kept no kit capturer, so Start finds no device.
  EXPECT_EQ(CR_NO_DEVICE, capturer.Start(VideoFormat()));
}

}  // namespace
}  // namespace phone
