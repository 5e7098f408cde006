// The kit's cameras over the PipeWire graph: a daemon of the test's own with
// a camera source of known content.
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "gtest/gtest.h"
#include "platform/dez/dez.h"
#include "platform/dez/dezimage.h"
#include "platform/pipewire/pwcamerasource.h"
#include "platform/pipewire/pwgraph.h"
#include "platform/pipewire/pwtestdaemon_testutil.h"
#include "platform/testing/missing.h"
#include "platform/testsupport.h"

namespace platform {
namespace {

using DezGraphClock = std::chrono::steady_clock;

PwVideoFormat DezGraphFormat(PwPixels pixels, int width, int height) {
  PwVideoFormat f;
  f.pixels = pixels;
  f.width = width;
  f.height = height;
  f.rate_num = 30;
  return f;
}

struct DezGraphSink {
  std::mutex mu;
  int frames = 0;
  int64_t last_stamp = 0;
  bool stamps_rise = true;
  std::vector<uint8_t> last;
  int width = 0, height = 0;
  // Frames that came as a kit image of their own, which the sink takes,
  // lending the capturer the one it took before.
  int lent = 0;
  DezImage420* kept = nullptr;
  ~DezGraphSink() { DezImage420Destruct(kept); }
};

void DezGraphFrame(DezCapturer*, const DezFrame* frame, void* context) {
  auto* sink = static_cast<DezGraphSink*>(context);
  std::lock_guard<std::mutex> lock(sink->mu);
  ++sink->frames;
  sink->stamps_rise &= frame->time_stamp > sink->last_stamp;
  sink->last_stamp = frame->time_stamp;
  sink->last.assign(frame->buffer, frame->buffer + frame->data_size);
  sink->width = frame->width;
  sink->height = frame->height;
  if (frame->image != nullptr && DezImage420Whole(*frame->image) &&
      (*frame->image)->y == frame->buffer && (*frame->image)->width == frame->width &&
      (*frame->image)->height == frame->height) {
    ++sink->lent;
    std::swap(*frame->image, sink->kept);
  }
}

// The number a test picture's blocks carry.
uint32_t DezGraphNumber(const std::vector<uint8_t>& luma, int width) {
  uint32_t number = 0;
  for (int bit = 0; bit < 16; ++bit) {
    number = (number << 1) | (luma[static_cast<size_t>(240) * width + 200 + bit * 16] > 128);
  }
  return number;
}

int DezGraphFrames(DezGraphSink* sink) {
  std::lock_guard<std::mutex> lock(sink->mu);
  return sink->frames;
}

bool DezGraphWaitFrames(DezGraphSink* sink, int count, int ms) {
  const auto end = DezGraphClock::now() + std::chrono::milliseconds(ms);
  while (DezGraphFrames(sink) < count && DezGraphClock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return DezGraphFrames(sink) >= count;
}

// The luma PSNR of the sink's last frame against the test picture whose
// number its blocks carry.
double DezGraphPsnr(DezGraphSink* sink) {
  std::lock_guard<std::mutex> lock(sink->mu);
  const int w = sink->width, h = sink->height;
  std::vector<uint8_t> want;
  PwTestPicture(w, h, DezGraphNumber(sink->last, w), &want);
  double sum = 0;
  for (int i = 0; i < w * h; ++i) sum += std::pow(double(sink->last[i]) - want[i], 2);
  return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * w * h / sum);
}

std::vector<DezVirtualCamera> DezGraphCamerasNamed(const std::string& id, bool present) {
  std::vector<DezVirtualCamera> cameras;
  for (int i = 0; i < 100; ++i) {
    cameras = DezCameras();
    bool found = false;
    for (const DezVirtualCamera& c : cameras) found |= c.id == id;
    if (found == present) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return cameras;
}

class DezGraphTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!daemon_.Start(&why)) VESK_TEST_MISSING() << why;
    PwGraph::ResetProcessForTesting(daemon_.Socket());
  }
  void TearDown() override { PwGraph::DropProcessForTesting(); }

  ScopedEnv fixture_{"VESK_CAMERA_FIXTURE", std::nullopt};
  PwTestDaemon daemon_;
};

TEST_F(DezGraphTest, AGraphCameraIsListedAndCapturedAsI420OfItsPicture) {
  PwFrameStamps stamped;
  PwCameraSource::Options options;
  options.formats = {DezGraphFormat(PwPixels::kYUY2, 640, 480),
                     DezGraphFormat(PwPixels::kMJPG, 1280, 720)};
  options.on_frame = PwFrameStamps::Record;
  options.context = &stamped;
  auto source = std::make_unique<PwCameraSource>(daemon_.Socket(), options);
  std::string why;
  ASSERT_TRUE(source->Start(&why)) << why;
  EXPECT_GE(DezCameraChangeFd(), 0);
  const std::vector<DezVirtualCamera> cameras = DezGraphCamerasNamed("vesk_test_camera", true);
  ASSERT_EQ(cameras.size(), 1u);
  const DezVirtualCamera& cam = cameras[0];
  EXPECT_EQ(cam.name, "Test Camera");
  EXPECT_TRUE(cam.graph);
  ASSERT_EQ(cam.formats.size(), 2u);
  EXPECT_EQ(cam.formats[0].subtype, "YUY2");
  EXPECT_EQ(cam.formats[0].frame_duration, 333333);
  EXPECT_EQ(cam.formats[1].subtype, "MJPG");
  EXPECT_EQ(cam.formats[1].width, 1280);

  DezCapturer* c = DezVideoCapturerConstruct(cam.name, cam.id, "");
  ASSERT_FALSE(DezConstructionFailedRecord(c));
  // The raw form's size only: MJPG is taken where it is all a node has.
  std::vector<DezCapability> caps;
  ASSERT_TRUE(DezVideoCapturerGetCapabilities(c, &caps));
  ASSERT_EQ(caps.size(), 1u);
  EXPECT_EQ(caps[0].width, 640);
  EXPECT_EQ(caps[0].height, 480);
  EXPECT_EQ(caps[0].frame_interval, 33333300);
  EXPECT_EQ(caps[0].format, DEZ_FORMAT_I420);
  EXPECT_NE(DezVideoCapturerStart(c, 320, 240, DEZ_FORMAT_I420, 33333333, DezGraphFrame, nullptr),
            0);

  DezGraphSink sink;
  ASSERT_EQ(DezVideoCapturerStart(c, 640, 480, DEZ_FORMAT_I420, 33333333, DezGraphFrame, &sink),
            0);
  ASSERT_TRUE(DezGraphWaitFrames(&sink, 1, 10000));
  // The frames the node sends, at its own pace (a loaded machine slows it
  // too); the newest is kept when the capturer falls behind, so a second
  // in which it did is measured again, up to three.
  int delivered = 0, sent = 0;
  for (int second = 0; second < 3 && !(sent >= 15 && delivered >= sent * 3 / 4 - 2); ++second) {
    const int before = DezGraphFrames(&sink);
    const uint64_t sent_before = source->Sent();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    delivered = DezGraphFrames(&sink) - before;
    sent = static_cast<int>(source->Sent() - sent_before);
    EXPECT_LE(delivered, sent + 1) << sent << " sent";
  }
  EXPECT_GE(sent, 15);
  EXPECT_GE(delivered, sent * 3 / 4 - 2) << sent << " sent";
  EXPECT_GE(DezGraphPsnr(&sink), 99);
  {
    std::lock_guard<std::mutex> lock(sink.mu);
    EXPECT_TRUE(sink.stamps_rise);
    // Each frame was converted into an image of its own, handed over.
    EXPECT_EQ(sink.lent, sink.frames);
    // A frame's time is the instant its source stamped it with.
    std::lock_guard<std::mutex> sent_lock(stamped.mu);
    const uint32_t number = DezGraphNumber(sink.last, sink.width);
    ASSERT_EQ(stamped.at.count(number), 1u) << "frame " << number;
    EXPECT_EQ(sink.last_stamp, stamped.at[number]) << "frame " << number;
  }

  // The node goes: its frames end, the capturer stays started until it is
  // stopped, and the stop does not wait.
  source.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const int after = DezGraphFrames(&sink);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(DezGraphFrames(&sink), after);
  EXPECT_TRUE(DezVideoCapturerIsStarted(c));
  const auto stop = DezGraphClock::now();
  DezVideoCapturerStop(c);
  EXPECT_LT(DezGraphClock::now() - stop, std::chrono::milliseconds(500));
  {
    // The capturer wrote nothing more into the image the sink took last.
    std::lock_guard<std::mutex> lock(sink.mu);
    EXPECT_NE(sink.kept, nullptr);
    EXPECT_EQ(sink.last.size(), size_t{640} * 480 * 3 / 2);
    if (sink.kept != nullptr && sink.last.size() == size_t{640} * 480 * 3 / 2) {
      EXPECT_EQ(0, std::memcmp(sink.kept->y, sink.last.data(), sink.last.size()));
    }
  }
  EXPECT_TRUE(DezGraphCamerasNamed("vesk_test_camera", false).empty());
  EXPECT_NE(DezVideoCapturerStart(c, 640, 480, DEZ_FORMAT_I420, 33333333, DezGraphFrame, &sink),
            0);
  DezDestruct(c);
}

TEST_F(DezGraphTest, AnMjpgOnlyCameraIsDecoded) {
  PwCameraSource::Options options;
  options.name = "mjpg_camera";
  options.description = "MJPG Camera";
  options.formats = {DezGraphFormat(PwPixels::kMJPG, 640, 480)};
  PwCameraSource source(daemon_.Socket(), options);
  std::string why;
  ASSERT_TRUE(source.Start(&why)) << why;
  ASSERT_EQ(DezGraphCamerasNamed("mjpg_camera", true).size(), 1u);
  DezCapturer* c = DezVideoCapturerConstruct("MJPG Camera", "mjpg_camera", "");
  std::vector<DezCapability> caps;
  ASSERT_TRUE(DezVideoCapturerGetCapabilities(c, &caps));
  ASSERT_EQ(caps.size(), 1u);
  DezGraphSink sink;
  ASSERT_EQ(DezVideoCapturerStart(c, 640, 480, DEZ_FORMAT_I420, 33333333, DezGraphFrame, &sink),
            0);
  ASSERT_TRUE(DezGraphWaitFrames(&sink, 5, 10000));
  EXPECT_GE(DezGraphPsnr(&sink), 38);
  {
    std::lock_guard<std::mutex> lock(sink.mu);
    EXPECT_EQ(sink.lent, sink.frames);  // decoded straight into their images
  }
  DezDestruct(c);
}

}  // namespace
}  // namespace platform
