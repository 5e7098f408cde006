/*
 * Exercises the render interface from outside, on a whole engine reached through its public
 * interfaces. The fixture creates the engine and gives back what it took, and a sink stands in for
 * the application's renderer. One test walks through the error codes of adding and removing; the
 * other pushes raw frames through a capture device and checks the size of what comes out.
 */
#include "morva/video_engine/vierenderimpl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "morva/system/generouswait_testutil.h"
#include "morva/video_engine/viebase.h"
#include "morva/video_engine/viecapture.h"
#include "morva/video_engine/vierender.h"

namespace morva {
namespace {

// The mutex guards what DeliverFrame records, so a test thread can wait on the condition while
// frames arrive on another.
class VieRenderApiTestSink : public ExternalRenderer {
 public:
  int FrameSizeChange(unsigned int, unsigned int, unsigned int) override {
    return 0;
  }
  int DeliverFrame(unsigned char* buffer, int size, uint32_t,
                   int64_t) override {
    std::lock_guard<std::mutex> lock(mutex);
    firstByte = buffer[0];
    sizes.push_back(size);
    cond.notify_all();
    return 0;
  }
  // Waits up to `ms` for a frame.
  bool WaitForFrameFor(int ms) {
    std::unique_lock<std::mutex> lock(mutex);
    return cond.wait_for(lock, std::chrono::milliseconds(ms),
                         [&] { return !sizes.empty(); });
  }
  std::mutex mutex;
  std::condition_variable cond;
  std::vector<int> sizes;
  uint8_t firstByte = 0;
};

class ViERenderImplTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = VideoEngine::Create();
    base_ = ViEBase::GetInterface(engine_);
    render_ = ViERender::GetInterface(engine_);
    capture_ = ViECapture::GetInterface(engine_);
    // Fatal, since the tests call through these pointers without looking at them again.
    ASSERT_TRUE(base_ && render_ && capture_);
  }
  // The three interfaces are released before the engine they came from is deleted.
  void TearDown() override {
    EXPECT_EQ(0, capture_->Release());
    EXPECT_EQ(0, render_->Release());
    EXPECT_EQ(0, base_->Release());
    EXPECT_TRUE(VideoEngine::Delete(engine_));
  }
  VideoEngine* engine_ = nullptr;
  ViEBase* base_ = nullptr;
  ViERender* render_ = nullptr;
  ViECapture* capture_ = nullptr;
};

// Runs in order of the checks: the format is refused before the engine state is looked at, hence
// 12202 and then 12000 without Init.
TEST_F(ViERenderImplTest, FormatsIdsAndDuplicates) {
  VieRenderApiTestSink sink;
  EXPECT_EQ(-1, render_->AddRenderer(0, kVideoIYUV, &sink));
  EXPECT_EQ(12202, base_->LastError());
  EXPECT_EQ(-1, render_->AddRenderer(0, kVideoMJPEG, &sink));
  EXPECT_EQ(12202, base_->LastError());
  EXPECT_EQ(-1, render_->AddRenderer(0, kVideoI420, &sink));
  EXPECT_EQ(12000, base_->LastError());
  ASSERT_EQ(0, base_->Init());
  // The engine is ready now but has no channel 3, so the provider lookup fails.
  EXPECT_EQ(-1, render_->AddRenderer(3, kVideoI420, &sink));
  EXPECT_EQ(12200, base_->LastError());
  int channel = -1;
  ASSERT_EQ(0, base_->CreateChannel(channel));
  ASSERT_EQ(0, render_->AddRenderer(channel, kVideoI420, &sink));
  EXPECT_EQ(-1, render_->AddRenderer(channel, kVideoI420, &sink));
  EXPECT_EQ(12201, base_->LastError());
  ASSERT_EQ(0, render_->RemoveRenderer(channel));
  EXPECT_EQ(-1, render_->RemoveRenderer(channel));
  EXPECT_EQ(12200, base_->LastError());
  EXPECT_EQ(-1, render_->StartRender(channel));
  EXPECT_EQ(12200, base_->LastError());
  // Free again after the removal.
  EXPECT_EQ(0, render_->AddRenderer(channel, kVideoI420, &sink));
  EXPECT_EQ(0, render_->RemoveRenderer(channel));
}

TEST_F(ViERenderImplTest, ACaptureDeviceRendersItsRawFrames) {
  ASSERT_EQ(0, base_->Init());
  int captureId = 0;
  ExternalCapture* external = nullptr;
  ASSERT_EQ(0, capture_->AllocateExternalCaptureDevice(captureId, external));
  // Above 255, so AddRenderer takes the input manager's side of the id split.
  EXPECT_EQ(4097, captureId);
  VieRenderApiTestSink sink;
  ASSERT_EQ(0, render_->AddRenderer(captureId, kVideoRGB565, &sink));
  ASSERT_EQ(0, render_->StartRender(captureId));
  // The renderer drops a frame that reaches it more than half a second
  // after its render time, which a loaded machine can make of a single
  // pushed frame: push one every 100 ms until one is rendered.
  std::vector<uint8_t> frame(64 * 48 * 3 / 2, 200);
  bool rendered = false;
  for (unsigned long waited = 0; !rendered && waited < kGenerousMs; waited += 100) {
    ASSERT_EQ(0, external->IncomingFrame(frame.data(),
                                         static_cast<unsigned>(frame.size()),
                                         64, 48, kVideoI420));
    rendered = sink.WaitForFrameFor(100);
  }
  ASSERT_TRUE(rendered);
  ASSERT_EQ(0, render_->StopRender(captureId));
  // RGB565 takes two bytes a pixel, 6144 here. The pushed frame had 4608, so the size shows that
  // the picture was converted.
  EXPECT_EQ(64 * 48 * 2, sink.sizes.front());
  // Removed while the device still exists: RemoveRenderer looks up the provider by this id and
  // returns -1 without it.
  ASSERT_EQ(0, render_->RemoveRenderer(captureId));
  ASSERT_EQ(0, capture_->ReleaseCaptureDevice(captureId));
}

}  // namespace
}  // namespace morva
