#include "morva/video_engine/viecapturer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "morva/system/generouswait_testutil.h"
#include "morva/system/processthread.h"
#include "morva/system/tracetestsupport.h"
#include "morva/video_engine/vieframecallback.h"
#include "morva/video_modules/video_capture/refcountedmodule.h"
#include "morva/video_modules/video_capture/videocaptureimpl.h"

namespace morva {
namespace {

constexpr int kVieCapturerTestId = 4097;

// An external module that also plays a camera: it starts and stops and
// reports the format it was started with.
class VieCapturerTestCamera : public videocapturemodule::VideoCaptureImpl {
 public:
  VieCapturerTestCamera() : VideoCaptureImpl(1) {}
  int32_t StartCapture(const VideoCaptureCapability& capability) override {
    settings = capability;
    started = true;
    ++starts;
    return 0;
  }
  int32_t StopCapture() override {
    started = false;
    return 0;
  }
  bool CaptureStarted() override { return started; }
  int32_t CaptureSettings(VideoCaptureCapability& out) override {
    out = settings;
    return 0;
  }
  VideoCaptureCapability settings;
  bool started = false;
  int starts = 0;
};

// Records the first byte of every frame; can hold a delivery until released.
class VieCapturerTestSink : public ViEFrameCallback {
 public:
  VieCapturerTestSink(int width = 0, int height = 0, int rate = 0)
      : width_(width), height_(height), rate_(rate) {}
  void DeliverFrame(int, VideoFrame& frame, int, const uint32_t*) override {
    std::unique_lock<std::mutex> lock(mutex);
    firsts.push_back(frame.Buffer()[0]);
    frame.Buffer()[0] = 0xEE;  // must not reach another callback
    cond.notify_all();
    cond.wait(lock, [&] { return !hold; });
  }
  void DelayChanged(int, int) override {}
  int GetPreferedFrameSettings(int& width, int& height, int& rate) override {
    if (width_ == 0)
      return -1;
    width = width_;
    height = height_;
    rate = rate_;
    return 0;
  }
  void ProviderDestroyed(int) override { destroyed = true; }
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    return cond.wait_for(lock, std::chrono::milliseconds(kGenerousMs),
                         [&] { return firsts.size() >= count; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex);
    hold = false;
    cond.notify_all();
  }
  std::mutex mutex;
  std::condition_variable cond;
  std::vector<uint8_t> firsts;
  bool hold = false;
  bool destroyed = false;

 private:
  int width_, height_, rate_;
};

class VieCapturerTestObserver : public ViECaptureObserver {
 public:
  void BrightnessAlarm(const int, const Brightness brightness) override {
    std::lock_guard<std::mutex> lock(mutex);
    levels.push_back(brightness);
  }
  void CapturedFrameRate(const int, const unsigned char) override {}
  void NoPictureAlarm(const int, const CaptureAlarm) override {}
  std::vector<Brightness> Levels() {
    std::lock_guard<std::mutex> lock(mutex);
    return levels;
  }
  std::mutex mutex;
  std::vector<Brightness> levels;
};

class ViECapturerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    thread_.reset(ProcessThread::CreateProcessThread());
    camera_ = new videocapturemodule::RefCountedModule<VieCapturerTestCamera>();
    capturer_.reset(ViECapturer::CreateViECapture(kVieCapturerTestId, 0,
                                                  *camera_, *thread_));
    ASSERT_TRUE(capturer_);
  }
  void TearDown() override { capturer_.reset(); }

  // A 16x16 I420 frame of luma |luma| with |first| in its first byte.
  void Push(uint8_t first, uint8_t luma = 128) {
    std::vector<uint8_t> frame(16 * 16 * 3 / 2, 128);
    std::memset(frame.data(), luma, 16 * 16);
    frame[0] = first;
    VideoCaptureCapability capability;
    capability.width = 16;
    capability.height = 16;
    capability.rawType = kVideoI420;
    // Frames of one capture time are passed on once: each gets its own.
    ASSERT_EQ(0, camera_->IncomingFrame(frame.data(),
                                        static_cast<int32_t>(frame.size()),
                                        capability, ++captureTimeMs_));
  }

  std::unique_ptr<ProcessThread> thread_;
  VieCapturerTestCamera* camera_ = nullptr;
  std::unique_ptr<ViECapturer> capturer_;
  int64_t captureTimeMs_ = 1000;
};

TEST_F(ViECapturerTest, StartFollowsTheCallbacksUnlessFixed) {
  // Frames are pushed only into a device of its own external module.
  uint8_t pixels[16 * 16 * 3 / 2] = {};
  EXPECT_EQ(-1, capturer_->IncomingFrame(pixels, sizeof(pixels), 16, 16,
                                         kVideoI420));
  ASSERT_EQ(0, capturer_->Start(CaptureCapability()));
  EXPECT_EQ(352, camera_->settings.width);
  EXPECT_EQ(288, camera_->settings.height);
  EXPECT_EQ(30, camera_->settings.maxFPS);
  // A renderer that prefers 640x480 at 15 restarts the camera in it.
  VieCapturerTestSink renderer(640, 480, 15);
  ASSERT_EQ(0, capturer_->RegisterFrameCallback(1, &renderer));
  EXPECT_EQ(640, camera_->settings.width);
  EXPECT_EQ(480, camera_->settings.height);
  EXPECT_EQ(15, camera_->settings.maxFPS);
  EXPECT_EQ(-1, capturer_->RegisterFrameCallback(1, &renderer));
  ASSERT_EQ(0, capturer_->DeregisterFrameCallback(&renderer));
  EXPECT_EQ(-1, capturer_->DeregisterFrameCallback(&renderer));
  // An explicit format stays.
  CaptureCapability fixed;
  fixed.width = 320;
  fixed.height = 240;
  fixed.maxFPS = 15;
  ASSERT_EQ(0, capturer_->Stop());
  ASSERT_EQ(0, capturer_->Start(fixed));
  const int starts = camera_->starts;
  ASSERT_EQ(0, capturer_->RegisterFrameCallback(1, &renderer));
  EXPECT_EQ(starts, camera_->starts);
  EXPECT_EQ(320, camera_->settings.width);
  ASSERT_EQ(0, capturer_->DeregisterFrameCallback(&renderer));
}

TEST_F(ViECapturerTest, ProcessingModuleLivesWhileAFeatureNeedsIt) {
  EXPECT_FALSE(capturer_->HasProcessingModule());
  ASSERT_EQ(0, capturer_->EnableDeflickering(true));
  EXPECT_EQ(-1, capturer_->EnableDeflickering(true));
  ASSERT_EQ(0, capturer_->EnableDenoising(true));
  EXPECT_EQ(0, capturer_->EnableDenoising(true));  // already on
  ASSERT_EQ(0, capturer_->EnableDeflickering(false));
  EXPECT_TRUE(capturer_->HasProcessingModule());
  EXPECT_EQ(-1, capturer_->EnableBrightnessAlarm(false));  // was off
  EXPECT_TRUE(capturer_->HasProcessingModule());
  // Denoising still runs on the frames.
  VieCapturerTestSink sink;
  ASSERT_EQ(0, capturer_->RegisterFrameCallback(1, &sink));
  Push(7);
  ASSERT_TRUE(sink.WaitFor(1));
  ASSERT_EQ(0, capturer_->EnableDenoising(false));
  EXPECT_FALSE(capturer_->HasProcessingModule());
  EXPECT_EQ(-1, capturer_->EnableDeflickering(false));
  ASSERT_EQ(0, capturer_->DeregisterFrameCallback(&sink));
}

TEST_F(ViECapturerTest, BrightnessIsReportedOncePerChange) {
  VieCapturerTestObserver observer;
  ASSERT_EQ(0, capturer_->EnableBrightnessAlarm(true));
  EXPECT_EQ(-1, capturer_->EnableBrightnessAlarm(true));
  VieCapturerTestSink sink;
  ASSERT_EQ(0, capturer_->RegisterFrameCallback(1, &sink));
  size_t delivered = 0;
  for (int i = 0; i < 8; ++i) {
    Push(static_cast<uint8_t>(i), 10);
    ASSERT_TRUE(sink.WaitFor(++delivered));
  }
  // An observer that comes after the change hears of it with the next frame:
  // rounds that time out without a frame report nothing. The sink has the
  // last frame before its round ends (the round looks for a change after
  // the delivery): a while lets a capture thread held up on a busy machine
  // finish it before the observer comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(0, capturer_->RegisterObserver(observer));
  EXPECT_EQ(-1, capturer_->RegisterObserver(observer));
  std::this_thread::sleep_for(std::chrono::milliseconds(350));
  EXPECT_TRUE(observer.Levels().empty());
  Push(8, 10);
  ASSERT_TRUE(sink.WaitFor(++delivered));
  for (int i = 0; i < 8; ++i) {
    Push(static_cast<uint8_t>(i), 128);
    ASSERT_TRUE(sink.WaitFor(++delivered));
  }
  // The capture thread reports after the delivery round; one more round.
  Push(0, 128);
  ASSERT_TRUE(sink.WaitFor(++delivered));
  Push(0, 128);
  ASSERT_TRUE(sink.WaitFor(++delivered));
  EXPECT_EQ((std::vector<Brightness>{Dark, Normal}), observer.Levels());
  ASSERT_EQ(0, capturer_->DeregisterFrameCallback(&sink));
  ASSERT_EQ(0, capturer_->DeRegisterObserver());
  EXPECT_EQ(-1, capturer_->DeRegisterObserver());
}

TEST_F(ViECapturerTest, FramesArrivingWhileBusyLeaveTheNewest) {
  VieCapturerTestSink first;
  VieCapturerTestSink second;
  ASSERT_EQ(0, capturer_->RegisterFrameCallback(1, &first));
  ASSERT_EQ(0, capturer_->RegisterFrameCallback(2, &second));
  first.hold = true;
  Push(1);
  ASSERT_TRUE(first.WaitFor(1));  // busy in the first delivery
  Push(2);
  Push(3);
  first.Release();
  ASSERT_TRUE(second.WaitFor(2));
  EXPECT_EQ((std::vector<uint8_t>{1, 3}), first.firsts);
  // Each callback got its own copy: the first one's change did not reach it.
  EXPECT_EQ((std::vector<uint8_t>{1, 3}), second.firsts);
  // Destroyed with callbacks: they hear of it.
  capturer_.reset();
  EXPECT_TRUE(first.destroyed);
  EXPECT_TRUE(second.destroyed);
}

TEST(ViECapturerExternalTest, PushedFramesAreChecked) {
  TraceLines lines;
  std::unique_ptr<ProcessThread> thread(ProcessThread::CreateProcessThread());
  std::unique_ptr<ViECapturer> capturer(
      ViECapturer::CreateViECapture(kVieCapturerTestId, 0, nullptr, 0, *thread));
  ASSERT_TRUE(capturer);
  VieCapturerTestSink sink;
  ASSERT_EQ(0, capturer->RegisterFrameCallback(1, &sink));
  std::vector<uint8_t> frame(16 * 16 * 3 / 2, 9);
  lines.Drain();
  EXPECT_EQ(-1, capturer->IncomingFrame(frame.data(), 100, 16, 16, kVideoI420));
  EXPECT_EQ(1, TraceLines::Count(lines.Drain(), "Wrong incoming frame length."));
  ASSERT_EQ(0, capturer->IncomingFrame(frame.data(),
                                       static_cast<unsigned>(frame.size()), 16,
                                       16, kVideoI420, 1000));
  ViEVideoFrameI420 planes;
  planes.y_plane = frame.data();
  planes.u_plane = frame.data() + 256;
  planes.v_plane = frame.data() + 320;
  planes.y_pitch = 16;
  planes.u_pitch = 8;
  planes.v_pitch = 8;
  planes.width = 16;
  planes.height = 16;
  ASSERT_TRUE(sink.WaitFor(1));
  ASSERT_EQ(0, capturer->IncomingFrameI420(planes, 1001));
  ASSERT_TRUE(sink.WaitFor(2));
  EXPECT_EQ(9, sink.firsts[1]);
  ASSERT_EQ(0, capturer->DeregisterFrameCallback(&sink));
}

}  // namespace
}  // namespace morva
