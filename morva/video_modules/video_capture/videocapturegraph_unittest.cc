// The capture module over a camera of the PipeWire graph: a daemon of the
// test's own and a camera source of known content, listed by the device
// information, captured through the capture graph and the sink filter.
#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "morva/system/ticktime.h"
#include "morva/video_modules/video_capture/videocapturefactory.h"
#include "morva/video_modules/video_capture/videocaptureimpl.h"
#include "platform/clock.h"
#include "platform/pipewire/pwcamerasource.h"
#include "platform/pipewire/pwgraph.h"
#include "platform/pipewire/pwtestdaemon_testutil.h"
#include "platform/testing/missing.h"
#include "platform/testsupport.h"
#include "platform/threads.h"

namespace morva {
namespace videocapturemodule {
namespace {

platform::PwVideoFormat GraphCaptureFormat(platform::PwPixels pixels, int w, int h) {
  platform::PwVideoFormat f;
  f.pixels = pixels;
  f.width = w;
  f.height = h;
  // Both test formats run at 30 frames a second, which the listing must report as maxFPS.
  f.rate_num = 30;
  return f;
}

class GraphCaptureSink : public CaptureDataCallback, public CaptureFeedbackCallback {
 public:
  void OnIncomingCapturedFrame(const int32_t, VideoFrame& frame, VideoCodecType) override {
    std::lock_guard<std::mutex> lock(mu);
    ++frames;
    width = static_cast<int>(frame.Width());
    height = static_cast<int>(frame.Height());
    last.assign(frame.Buffer(), frame.Buffer() + frame.Length());
    last_time_ms = frame.RenderTimeMs();
    thread = platform::CurrentThreadName();
  }
  void OnCaptureDelayChanged(const int32_t, const int32_t) override {}
  void OnCaptureFrameRate(const int32_t, const uint32_t) override {}
  void OnNoPictureAlarm(const int32_t, const VideoCaptureAlarm alarm) override {
    std::lock_guard<std::mutex> lock(mu);
    alarms.push_back(alarm);
  }
  // Takes the mutex itself, so it must not be called by a thread that already holds mu, which is
  // not recursive.
  int Frames() {
    std::lock_guard<std::mutex> lock(mu);
    return frames;
  }
  std::mutex mu;
  int frames = 0;
  int width = 0, height = 0;
  std::vector<uint8_t> last;
  int64_t last_time_ms = 0;
  std::string thread;
  std::vector<VideoCaptureAlarm> alarms;
};

TEST(VideoCaptureGraphTest, AGraphCameraIsListedWithItsFormatsAndCapturedUntilItGoes) {
  platform::PwTestDaemon daemon;
  std::string why;
  if (!daemon.Start(&why)) VESK_TEST_MISSING() << why;
  platform::ScopedEnv fixture("VESK_CAMERA_FIXTURE", std::nullopt);
  // Points the process's graph at the test's daemon. This comes before the device information and
  // the module are made, as both have to find their camera there.
  platform::PwGraph::ResetProcessForTesting(daemon.Socket());
  platform::PwCameraSource::Options options;
  options.formats = {GraphCaptureFormat(platform::PwPixels::kYUY2, 640, 480),
                     GraphCaptureFormat(platform::PwPixels::kNV12, 320, 240)};
  // Frames that spent a while in the camera: their time is the stamp's, not
  // their arrival's.
  platform::PwFrameStamps stamps;
  options.on_frame = platform::PwFrameStamps::Record;
  // The source records stamps through this pointer, so stamps is declared before the source and
  // outlives it.
  options.context = &stamps;
  // 200 ms. Were a frame's time taken on arrival, the comparison below would be off by about 200,
  // far beyond its tolerance of 2.
  options.stamp_age_ns = 200000000;
  auto source = std::make_unique<platform::PwCameraSource>(daemon.Socket(), options);
  ASSERT_TRUE(source->Start(&why)) << why;

  VideoCaptureDeviceInfo* info = VideoCaptureFactory::CreateDeviceInfo(1);
  ASSERT_NE(info, nullptr);
  // The camera shows up in the listing some time after the source starts, so the count is polled
  // for up to 100 times 50 ms, 5 seconds.
  for (int i = 0; i < 100 && info->NumberOfDevices() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(info->NumberOfDevices(), 1u);
  char name[256], id[256], product[128];
  ASSERT_EQ(info->GetDeviceName(0, name, sizeof(name), id, sizeof(id), product, sizeof(product)),
            0);
  EXPECT_STREQ(name, "Test Camera");
  EXPECT_STREQ(id, "vesk_test_camera");
  // NV12 is offered as I420, which the platform converts.
  ASSERT_EQ(info->NumberOfCapabilities(id), 2);
  const struct {
    int width, height;
    RawVideoType type;
  } want[] = {{640, 480, kVideoYUY2}, {320, 240, kVideoI420}};
  for (int i = 0; i < 2; ++i) {
    VideoCaptureCapability cap;
    ASSERT_EQ(info->GetCapability(id, static_cast<uint32_t>(i), cap), 0);
    EXPECT_EQ(cap.width, want[i].width);
    EXPECT_EQ(cap.height, want[i].height);
    EXPECT_EQ(cap.maxFPS, 30);
    EXPECT_EQ(cap.rawType, want[i].type);
  }
  // The caller owns the device information; the module opened next works without it.
  delete info;

  VideoCaptureModule* m = VideoCaptureImpl::Create(1, "vesk_test_camera");
  ASSERT_NE(m, nullptr);
  m->AddRef();
  GraphCaptureSink sink;
  m->RegisterCaptureDataCallback(sink);
  m->RegisterCaptureCallback(sink);
  m->EnableNoPictureAlarm(true);
  VideoCaptureCapability wanted;
  wanted.width = 640;
  wanted.height = 480;
  wanted.maxFPS = 30;
  // The camera offers 640x480 only as YUY2, so the module has to convert. Luma survives that
  // unchanged, which allows the exact comparison below.
  wanted.rawType = kVideoI420;
  ASSERT_EQ(m->StartCapture(wanted), 0);
  for (int i = 0; i < 500 && sink.Frames() < 10; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  {
    std::lock_guard<std::mutex> lock(sink.mu);
    ASSERT_GE(sink.frames, 10);
    EXPECT_EQ(sink.width, 640);
    EXPECT_EQ(sink.height, 480);
    EXPECT_EQ(sink.thread, "capture_thread");
    // The source's picture, the luma exact through YUY2.
    int number = 0;
    // The picture carries its own number as 16 blocks in row 240, from column 200 to 440 in steps
    // of 16, the highest bit first. A bright block is a 1: with only the last two bright, the
    // number is 3. Thus any frame can be checked, whichever happens to be the newest.
    for (int bit = 0; bit < 16; ++bit) {
      number = (number << 1) | (sink.last[240 * 640 + 200 + bit * 16] > 128);
    }
    std::vector<uint8_t> picture;
    platform::PwTestPicture(640, 480, static_cast<uint32_t>(number), &picture);
    EXPECT_TRUE(std::equal(picture.begin(), picture.begin() + 640 * 480, sink.last.begin()))
        << "frame " << number;
    // The module's clock and the source's differ in their origin alone, in
    // whole milliseconds.
    std::lock_guard<std::mutex> stamps_lock(stamps.mu);
    // Checked before the lookup, because operator[] on a missing number would insert a 0 and
    // compare against that.
    ASSERT_EQ(stamps.at.count(static_cast<uint32_t>(number)), 1u) << "frame " << number;
    const int64_t stamped_ms = stamps.at[static_cast<uint32_t>(number)] / 1000000;
    // The offset between the two clocks is taken from two readings in a row. The time between them
    // and the rounding to whole milliseconds are what the tolerance of 2 has to cover.
    const int64_t offset_ms = TickTime::Now() - platform::RealMonotonicMillis();
    EXPECT_NEAR(sink.last_time_ms, stamped_ms + offset_ms, 2) << "frame " << number;
  }
  m->Process();

  // The node goes: no more pictures, and the module's alarm says so.
  source.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  m->Process();
  // Read only after half a second, so that frames still on their way when the source went are not
  // mistaken for new ones.
  const int after = sink.Frames();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  m->Process();
  EXPECT_EQ(sink.Frames(), after);
  {
    std::lock_guard<std::mutex> lock(sink.mu);
    ASSERT_FALSE(sink.alarms.empty());
    // Only the last alarm matters; earlier ones may have come and gone.
    EXPECT_EQ(sink.alarms.back(), Raised);
  }
  // Stopping has to succeed although the camera's node is already gone.
  EXPECT_EQ(m->StopCapture(), 0);
  EXPECT_EQ(m->Release(), 0);
  // Comes after the module's release and before the daemon leaves scope, so the process's graph
  // does not outlive the daemon it was pointed at.
  platform::PwGraph::DropProcessForTesting();
}

}  // namespace
}  // namespace videocapturemodule
}  // namespace morva
