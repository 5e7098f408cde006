/*
 * Tests the render manager directly, without an engine around it, together with the adapter that
 * hands frames to an external renderer. A recording sink notes size changes and frames in order,
 * so a test can compare the whole sequence. The manager tests follow the lifetime of modules and
 * streams: who shares a module, when it goes, and what holds back a deregistration.
 */
#include "morva/video_engine/vierendermanager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "morva/system/generouswait_testutil.h"
#include "morva/system/ticktime.h"
#include "morva/system/tracetestsupport.h"
#include "morva/video_engine/externalrenderer.h"
#include "morva/video_engine/vieexternalrendererimpl.h"
#include "morva/video_engine/vierenderer.h"
#include "morva/video_modules/video_render/videorender.h"

namespace morva {
namespace {

// Size changes and frames go into one list, which keeps their order relative to each other. The
// last buffer pointer is stored to tell a passed-through frame from a converted one.
class VieRenderTestSink : public ExternalRenderer {
 public:
  int FrameSizeChange(unsigned int width, unsigned int height,
                      unsigned int) override {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back("size " + std::to_string(width) + "x" +
                     std::to_string(height));
    return 0;
  }
  int DeliverFrame(unsigned char* buffer, int size, uint32_t timeStamp,
                   int64_t) override {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back("frame " + std::to_string(size));
    lastBuffer = buffer;
    lastTimeStamp = timeStamp;
    cond.notify_all();
    return 0;
  }
  // Waits for a non-null buffer, so a size change alone does not end it.
  bool WaitForFrame() {
    std::unique_lock<std::mutex> lock(mutex);
    return cond.wait_for(lock, std::chrono::milliseconds(kGenerousMs),
                         [&] { return lastBuffer != nullptr; });
  }
  std::mutex mutex;
  std::condition_variable cond;
  std::vector<std::string> events;
  unsigned char* lastBuffer = nullptr;
  uint32_t lastTimeStamp = 0;
};

// Builds an I420 picture, one and a half bytes a pixel: 640x480 gives 460800. Returns void because
// the fatal assertion inside needs that.
void VieRenderTestFrame(VideoFrame& frame, uint32_t width, uint32_t height) {
  const uint32_t length = width * height * 3 / 2;
  ASSERT_EQ(0, frame.VerifyAndAllocate(length));
  std::memset(frame.Buffer(), 0x80, length);
  frame.SetLength(length);
  frame.SetWidth(width);
  frame.SetHeight(height);
  frame.SetTimeStamp(9000);
}

TEST(ViEExternalRendererImplTest, FormatsSizesAndSizeChanges) {
  VieRenderTestSink sink;
  ViEExternalRendererImpl impl;
  VideoFrame frame;
  VieRenderTestFrame(frame, 640, 480);
  // Leaves no event behind, as the sink is not yet known to the adapter.
  EXPECT_EQ(-1, impl.RenderFrame(1, frame));  // no renderer yet
  // I420: the frame's own buffer and length.
  impl.SetViEExternalRenderer(&sink, kVideoI420);
  ASSERT_EQ(0, impl.RenderFrame(1, frame));
  EXPECT_EQ(frame.Buffer(), sink.lastBuffer);
  EXPECT_EQ(9000u, sink.lastTimeStamp);
  // RGB565: two bytes a pixel, converted.
  impl.SetViEExternalRenderer(&sink, kVideoRGB565);
  ASSERT_EQ(0, impl.RenderFrame(1, frame));
  EXPECT_NE(frame.Buffer(), sink.lastBuffer);
  VieRenderTestFrame(frame, 320, 240);
  ASSERT_EQ(0, impl.RenderFrame(1, frame));
  // 614400 is 640x480 at two bytes a pixel and 153600 is 320x240. The size is reported once for
  // the first two frames, so a change of format alone does not repeat it.
  EXPECT_EQ((std::vector<std::string>{"size 640x480", "frame 460800",
                                      "frame 614400", "size 320x240",
                                      "frame 153600"}),
            sink.events);
  // No size for an unknown format, and no picture in a short frame.
  impl.SetViEExternalRenderer(&sink, kVideoMJPEG);
  EXPECT_EQ(-1, impl.RenderFrame(1, frame));
  // Back to a known format, so that the short length is the one cause of the next failure. 320x240
  // needs 115200 bytes.
  impl.SetViEExternalRenderer(&sink, kVideoI420);
  frame.SetLength(100);
  EXPECT_EQ(-1, impl.RenderFrame(1, frame));
}

TEST(ViERenderManagerTest, WindowStreamsShareAModuleUntilTheLastGoes) {
  ViERenderManager manager(0);
  int window = 0;
  // Creates the module for this window; the next call finds it and adds a second stream to it. The
  // address of a local int is enough to act as the window.
  ViERenderer* first = manager.AddRenderStream(1, &window, 0, 0, 0, 1, 1);
  ViERenderer* second = manager.AddRenderStream(2, &window, 1, 0, 0, 1, 1);
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(manager.AddRenderStream(1, &window, 0, 0, 0, 1, 1));
  EXPECT_EQ(&first->RenderModule(), &second->RenderModule());
  // Made for the same window but not yet registered, so it can probe whether the manager still has
  // a module there.
  VideoRender* own = VideoRender::CreateVideoRender(9, &window, false);
  ASSERT_EQ(0, manager.RemoveRenderStream(1));
  // The window still has the manager's module.
  EXPECT_EQ(-1, manager.RegisterVideoRenderModule(*own));
  ASSERT_EQ(0, manager.RemoveRenderStream(2));
  EXPECT_EQ(0, manager.RemoveRenderStream(2));  // gone already
  // Its module went with the last stream.
  EXPECT_EQ(0, manager.RegisterVideoRenderModule(*own));
  ASSERT_EQ(0, manager.DeRegisterVideoRenderModule(*own));
  VideoRender::DestroyVideoRender(own);
}

TEST(ViERenderManagerTest, RegisteredModulesStayUntilDeregistered) {
  TraceLines lines;
  ViERenderManager manager(0);
  int window = 0;
  VideoRender* own = VideoRender::CreateVideoRender(9, &window, false);
  ASSERT_EQ(0, manager.RegisterVideoRenderModule(*own));
  ViERenderer* stream = manager.AddRenderStream(5, &window, 0, 0, 0, 1, 1);
  ASSERT_TRUE(stream);
  EXPECT_EQ(own, &stream->RenderModule());
  // Empties the trace collected so far, so the count below covers just the refused call.
  lines.Drain();
  EXPECT_EQ(-1, manager.DeRegisterVideoRenderModule(*own));
  EXPECT_EQ(1, TraceLines::Count(lines.Drain(), "There are still 1 streams in "
                                                "this module, cannot de-register"));
  ASSERT_EQ(0, manager.RemoveRenderStream(5));
  // Calls into the module after its last stream went, which needs it to be still alive: a
  // registered module is not destroyed with its streams.
  ASSERT_EQ(0, manager.DeRegisterVideoRenderModule(*own));
  EXPECT_EQ(-1, manager.DeRegisterVideoRenderModule(*own));
  EXPECT_EQ(1, TraceLines::Count(lines.Drain(), "Module not registered"));
  // The test created the module, so it destroys it, after the manager has dropped its pointer.
  VideoRender::DestroyVideoRender(own);
}

TEST(ViERenderManagerTest, FramesReachAnExternalRenderer) {
  VieRenderTestSink sink;
  ViERenderManager manager(0);
  // Null window, as the external form of AddRenderer passes it.
  ViERenderer* stream = manager.AddRenderStream(7, nullptr, 0, 0, 0, 1, 1);
  ASSERT_TRUE(stream);
  ASSERT_EQ(0, stream->SetExternalRenderer(7, kVideoI420, &sink));
  ASSERT_EQ(0, stream->StartRender());
  VideoFrame frame;
  VieRenderTestFrame(frame, 32, 16);
  frame.SetRenderTime(TickTime::Now());  // due at once
  stream->DeliverFrame(7, frame);
  ASSERT_TRUE(sink.WaitForFrame());
  // The sink hears the size before the first frame, so it can prepare for the picture.
  EXPECT_EQ("size 32x16", sink.events.front());
  ASSERT_EQ(0, stream->StopRender());
  // The provider goes: its stream is removed.
  stream->ProviderDestroyed(7);
  // Taken after the removal, which needs write access and would otherwise wait for this shared
  // one.
  ViEScopedRenderAccess scoped(manager);
  EXPECT_FALSE(scoped.Renderer(7));
}

}  // namespace
}  // namespace morva
