/*
 * Drives the capturer against one virtual camera, so that no real device is needed. The fixture
 * installs that camera, and its two slots record start results and frames while the test thread
 * pumps messages. Results are compared only on the starting thread, but frames arrive on the
 * capture thread, so the frame counters are atomic and the result vector is not.
 */
#include "vesk/session/phone/veskdezvideocapturer.h"

#include <atomic>

#include "gtest/gtest.h"
#include "platform/dez/dez.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/base/thread.h"
#include "vesk/base/timeutils.h"

namespace phone {
namespace {

using vesk_base::testing_util::LogCapture;

class CameraTest : public ::testing::Test, public sig::has_slots<> {
 public:
  void OnStart(VideoCapturer*, CaptureResult r) {
    EXPECT_EQ(thread_, vesk_base::Thread::Current());
    results.push_back(r);
  }
  // Runs on the capture thread, so it touches nothing but the atomics.
  void OnFrame(VideoCapturer*, const CapturedFrame* f) {
    width = f->width;
    ++frames;
  }

 protected:
  CameraTest() : thread_(vesk_base::Thread::Current()) {
    std::vector<platform::DezVirtualCamera> cams(1);
    cams[0].name = "Desk Camera";
    cams[0].id = "cam-7";
    cams[0].width = 32;
    cams[0].height = 16;
    // 50 frames a second give an interval of 1000000000 / 50 = 20000000 ns, the interval the tests
    // ask for.
    cams[0].fps = 50;
    platform::DezSetCamerasForTesting(&cams);
  }
  // Locals of a test body are destroyed before the fixture, so no capturer of a test outlives the
  // camera list.
  ~CameraTest() override { platform::DezSetCamerasForTesting(nullptr); }
  // Gives up after 200 rounds without reporting it; the assertions after each call catch a
  // condition that never came true.
  void PumpUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 200 && !done(); ++i) thread_->ProcessMessages(10);
  }

  vesk_base::Thread* thread_;
  std::vector<CaptureResult> results;
  std::atomic<int> frames{0};
  std::atomic<int> width{0};
};

TEST_F(CameraTest, PendingStartReportsOnTheStartingThread) {
  LogCapture log;
  VeskDezVideoCapturer camera;
  // Start before Init has no camera to open and is refused at once, not left pending.
  EXPECT_EQ(CR_NO_DEVICE, camera.Start(VideoFormat()));
  ASSERT_TRUE(camera.Init(Device("Desk Camera", "cam-7")));
  EXPECT_EQ("cam-7", camera.GetId());
  ASSERT_EQ(2u, camera.GetSupportedFormats()->size());
  EXPECT_EQ(VideoFormat(32, 16, 20000000, FOURCC_I420),
            camera.GetSupportedFormats()->front());
  std::vector<uint32_t> fourccs;
  ASSERT_TRUE(camera.GetPreferredFourccs(&fourccs));
  EXPECT_EQ(19u, fourccs.size());

  // Connected before Start, so that neither the result nor the first frames can be missed.
  camera.SignalStartResult.connect(this, &CameraTest::OnStart);
  camera.SignalFrameCaptured.connect(this, &CameraTest::OnFrame);
  ASSERT_EQ(CR_PENDING,
            camera.Start(VideoFormat(32, 16, 20000000, FOURCC_I420)));
  EXPECT_TRUE(log.Contains("Camera 'cam-7' pending to start at format"));
  // The second Start is refused while the first is pending and must not disturb it: below, exactly
  // one result arrives, a success.
  EXPECT_EQ(CR_FAILURE, camera.Start(VideoFormat(32, 16, 20000000, FOURCC_I420)));
  EXPECT_TRUE(log.Contains("The video capturer is already running"));
  // Waits for both, since the result and the frames come from different threads in no fixed order.
  PumpUntil([&] { return !results.empty() && frames >= 2; });
  ASSERT_EQ(std::vector<CaptureResult>{CR_SUCCESS}, results);
  EXPECT_EQ(32, width.load());
  EXPECT_TRUE(log.Contains("Captured frame size 32x16 pixel aspect ratio 1x1"));

  // A frame of another kit capturer is dropped. The frame signal stays
  // connected: it fires on the capture thread, which a disconnection here
  // would race with.
  const int before = frames;
  platform::DezFrame frame;
  // Lends only its address, which differs from that of the camera's own kit capturer.
  int other = 0;
  VeskDezVideoCapturer::OnKitFrame(
      reinterpret_cast<platform::DezCapturer*>(&other), &frame, &camera);
  EXPECT_TRUE(log.Contains("Frame was captured by another camera"));
  camera.Stop();
  EXPECT_FALSE(camera.IsRunning());
  EXPECT_TRUE(log.Contains("Camera 'cam-7' stopped after capturing"));
  // Not an equality: real frames may still arrive between reading the count and Stop.
  EXPECT_GE(frames.load(), before);
}

TEST_F(CameraTest, UnknownCameraAndFailedStart) {
  LogCapture log;
  VeskDezVideoCapturer missing;
  EXPECT_FALSE(missing.Init(Device("Gone", "cam-0")));
  EXPECT_TRUE(log.Contains("Failed to create camera for id: cam-0"));

  VeskDezVideoCapturer camera;
  ASSERT_TRUE(camera.Init(Device("Desk Camera", "cam-7")));
  camera.SignalStartResult.connect(this, &CameraTest::OnStart);
  // The virtual camera gives only I420.
  ASSERT_EQ(CR_PENDING, camera.Start(VideoFormat(32, 16, 20000000, FOURCC_MJPG)));
  // An unsupported format still returns pending; the failure comes only through the signal.
  PumpUntil([&] { return !results.empty(); });
  ASSERT_EQ(std::vector<CaptureResult>{CR_FAILURE}, results);
  EXPECT_TRUE(log.Contains("Camera 'cam-7' failed to start"));
  EXPECT_FALSE(camera.IsRunning());
}

}  // namespace
}  // namespace phone
