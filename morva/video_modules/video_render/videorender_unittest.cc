/*
 * Exercises the render code at three levels: the frame queue alone, one stream with its own
 * thread, and the whole module through its public interface. Queue and timeout tests run on a fake
 * clock so that limits can be hit to the millisecond, while delivery still happens on a real
 * thread and is awaited by polling. Frames are recognised by their first luma byte, which a
 * recording sink stores. Each test that sets the fake clock clears it at its end, since the clock
 * is shared between tests.
 */
#include "morva/video_modules/video_render/videorender.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "morva/system/ticktime.h"
#include "morva/system/tracetestsupport.h"
#include "morva/video_modules/video_render/incomingvideostream.h"
#include "morva/video_modules/video_render/videorenderframes.h"
#include "platform/clock.h"

namespace morva {
namespace {

// A 4 x 2 I420 frame whose first luma byte is |tag|, due at |renderTime|.
void RenderTestFrame(VideoFrame* f, uint8_t tag, int64_t renderTime) {
  // For 4 x 2 pixels I420 needs 12 bytes: 8 of luma and 2 for each chroma plane. The chroma stays
  // zero.
  f->VerifyAndAllocate(static_cast<uint32_t>(I420FrameLength(4, 2)));
  f->SetLength(static_cast<uint32_t>(I420FrameLength(4, 2)));
  std::memset(f->Buffer(), 0, f->Length());
  // Eight consecutive values make each pixel distinct, so a mirrored picture can be checked byte
  // by byte.
  for (int i = 0; i < 8; ++i) f->Buffer()[i] = static_cast<uint8_t>(tag + i);
  f->SetWidth(4);
  f->SetHeight(2);
  f->SetRenderTime(renderTime);
}

// Checks the queue's limits one millisecond inside and outside, its first-in order and its cap on
// buffers. The clock must stand still, or the differences from now would drift between building a
// frame and adding it.
TEST(VideoRenderFramesTest, AgeLimitsOrderAndBufferCount) {
  platform::SetFakeClockMs(50000);
  TraceLines trace;
  const int64_t now = TickTime::Now();
  VideoRenderFrames frames;
  VideoFrame f;
  // 501 ms late is refused here, while exactly 500 ms late is accepted below; the future limit is
  // probed the same way with 10001 and 10000.
  RenderTestFrame(&f, 1, now - 501);
  EXPECT_EQ(-1, frames.AddFrame(&f));
  RenderTestFrame(&f, 1, now + 10001);
  EXPECT_EQ(-1, frames.AddFrame(&f));
  std::vector<std::string> lines = trace.Drain();
  EXPECT_EQ(1, TraceLines::Count(lines, "too old frame."));
  EXPECT_EQ(1, TraceLines::Count(lines, "frame too long into the future."));
  // Accepted at the limits; the head not due holds back a due frame.
  RenderTestFrame(&f, 10, now + 10000);
  // On success the result is the number of frames queued, hence 1 and then 2.
  EXPECT_EQ(1, frames.AddFrame(&f));
  RenderTestFrame(&f, 20, now - 500);
  EXPECT_EQ(2, frames.AddFrame(&f));
  // The queue is not sorted by render time. The first frame is due in 10000 ms, so the second,
  // already 500 ms late, has to wait behind it.
  EXPECT_EQ(nullptr, frames.TakeDueFrame());
  // Frames are released 10 ms ahead of their render time, so one due in 10000 ms leaves in 9990.
  EXPECT_EQ(10000u - 10u, frames.TimeToNextFrameRelease());
  frames.ReleaseAllFrames();
  // An empty queue answers with a fixed 200 ms.
  EXPECT_EQ(200u, frames.TimeToNextFrameRelease());

  // Three due at once: only the newest comes out, the others are kept.
  for (uint8_t tag : {30, 40, 50}) {
    // Due in 5 ms, which is within the 10 ms lead, so all three are ready at once.
    RenderTestFrame(&f, tag, now + 5);
    frames.AddFrame(&f);
  }
  VideoFrame* due = frames.TakeDueFrame();
  ASSERT_NE(nullptr, due);
  EXPECT_EQ(50, due->Buffer()[0]);
  EXPECT_EQ(nullptr, frames.TakeDueFrame());
  // A frame that was taken out must be given back, or its buffer would not be among the three free
  // ones that the next part counts on.
  frames.ReturnFrame(due);

  // 301 buffers at most: three free ones are reused, then 298 more made.
  int accepted = 0;
  // Nine more attempts than can succeed: 310 tries against 301 buffers.
  for (int i = 0; i < 310; ++i) {
    RenderTestFrame(&f, 0, now + 1000);
    if (frames.AddFrame(&f) > 0) ++accepted;
  }
  EXPECT_EQ(301, accepted);
  EXPECT_TRUE(TraceLines::Has(
      trace.Drain(), "morva::VideoRenderFrames::AddFrame: too many frames, limit: 300"));
  platform::ClearFakeClock();
}

// Records what is delivered. RenderFrame runs on the stream's thread while the test reads from its
// own, so both sides go through mu.
class RenderTestSink : public VideoRenderCallback {
 public:
  int32_t RenderFrame(const uint32_t, VideoFrame& frame) override {
    std::lock_guard<std::mutex> lock(mu);
    // An empty frame is recorded as 0, since it has no first byte to read.
    tags.push_back(frame.Length() ? frame.Buffer()[0] : 0);
    last.assign(frame.Buffer(), frame.Buffer() + frame.Length());
    return 0;
  }
  // Takes mu itself, and std::mutex is not recursive, so it must not be called while the lock is
  // held.
  size_t Count() {
    std::lock_guard<std::mutex> lock(mu);
    return tags.size();
  }
  std::mutex mu;
  std::vector<uint8_t> tags;
  std::vector<uint8_t> last;
};

// Waits (generously, for a loaded machine) until |sink| has |n| frames.
bool RenderTestWait(RenderTestSink* sink, size_t n) {
  // At most 500 rounds of 10 ms, about 5 seconds, and it ends as soon as enough frames are in.
  for (int i = 0; i < 500 && sink->Count() < n; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Counts once more, so that a frame arriving during the last sleep is not missed.
  return sink->Count() >= n;
}

TEST(VideoRenderTest, FramesReachTheExternalCallbackMirroredOnRequest) {
  VideoRender* render = VideoRender::CreateVideoRender(1, nullptr, false, kRenderDefault);
  ASSERT_NE(nullptr, render);
  EXPECT_EQ(kVideoI420, render->PreferredVideoType());
  VideoRenderCallback* in = render->AddIncomingRenderStream(5, 0, 0, 0, 1, 1);
  ASSERT_NE(nullptr, in);
  EXPECT_EQ(nullptr, render->AddIncomingRenderStream(5, 0, 0, 0, 1, 1));
  // The module keeps a pointer to this local, so the stream is stopped and the module destroyed
  // before the function returns.
  RenderTestSink external;
  EXPECT_EQ(0, render->AddExternalRenderCallback(5, &external));
  VideoFrame f;
  RenderTestFrame(&f, 1, TickTime::Now());
  EXPECT_EQ(-1, in->RenderFrame(5, f)) << "not started";
  ASSERT_EQ(0, render->StartRender(5));
  // Built anew to give the frame a current render time after the refused attempt.
  RenderTestFrame(&f, 1, TickTime::Now());
  EXPECT_EQ(0, in->RenderFrame(5, f));
  ASSERT_TRUE(RenderTestWait(&external, 1));
  // Mirrored about both axes: the luma rows reversed and turned.
  EXPECT_EQ(0, render->MirrorRenderStream(5, true, true, true));
  RenderTestFrame(&f, 1, TickTime::Now() + 20);
  EXPECT_EQ(0, in->RenderFrame(5, f));
  ASSERT_TRUE(RenderTestWait(&external, 2));
  {
    std::lock_guard<std::mutex> lock(external.mu);
    // The luma rows are 1 2 3 4 and 5 6 7 8. Swapping the rows gives 5 6 7 8, 1 2 3 4, and turning
    // each one gives 8 7 6 5, 4 3 2 1.
    const std::vector<uint8_t> want = {8, 7, 6, 5, 4, 3, 2, 1};
    EXPECT_EQ(want, std::vector<uint8_t>(external.last.begin(),
                                         external.last.begin() + 8));
  }
  VideoFrame last;
  EXPECT_EQ(0, render->GetLastRenderedFrame(5, last));
  // 8 rather than 1: the frame kept as last rendered is the mirrored one.
  EXPECT_EQ(8, last.Buffer()[0]);
  EXPECT_EQ(1u, render->GetNumIncomingRenderStreams());
  EXPECT_TRUE(render->HasIncomingRenderStream(5));
  EXPECT_EQ(0, render->StopRender(5));
  EXPECT_EQ(0, render->DeleteIncomingRenderStream(5));
  EXPECT_EQ(-1, render->DeleteIncomingRenderStream(5));
  VideoRender::DestroyVideoRender(render);
}

TEST(VideoRenderTest, StartAndTimeoutImagesGoOnlyToTheRenderCallback) {
  platform::SetFakeClockMs(70000);
  // Built directly, without the module, because SetRenderCallback is not part of the VideoRender
  // interface.
  IncomingVideoStream stream(1, 3);
  RenderTestSink renderSink, external;
  stream.SetRenderCallback(&renderSink);
  VideoFrame start, timeout, f;
  RenderTestFrame(&start, 100, 0);
  RenderTestFrame(&timeout, 200, 0);
  stream.SetStartImage(start);
  stream.SetTimeoutImage(timeout, 2000);
  ASSERT_EQ(0, stream.Start());
  // No frame has been pushed yet, so the first delivery can only be the start image.
  ASSERT_TRUE(RenderTestWait(&renderSink, 1));
  {
    std::lock_guard<std::mutex> lock(renderSink.mu);
    EXPECT_EQ(100, renderSink.tags.back());
  }
  // A real frame, then silence: the timeout image 2 s after it.
  RenderTestFrame(&f, 1, TickTime::Now());
  stream.RenderFrame(3, f);
  // Waits for tag 1 and not for a count, which could not tell the real frame from another start
  // image.
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard<std::mutex> lock(renderSink.mu);
      if (renderSink.tags.back() == 1) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  platform::AdvanceFakeClockMs(1000);
  // Real time, not fake: the stream's thread sleeps 100 ms at most, so 250 ms lets it look at the
  // advanced clock.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  {
    std::lock_guard<std::mutex> lock(renderSink.mu);
    EXPECT_EQ(1, renderSink.tags.back()) << "no timeout image before 2 s";
  }
  // Together with the earlier 1000 this makes 2001 ms since the frame, just past the timeout.
  platform::AdvanceFakeClockMs(1001);
  // Read after the clock has moved, so the wait below needs one further delivery from this point.
  const size_t before = renderSink.Count();
  ASSERT_TRUE(RenderTestWait(&renderSink, before + 1));
  {
    std::lock_guard<std::mutex> lock(renderSink.mu);
    EXPECT_EQ(200, renderSink.tags.back());
  }
  // With an external callback the images still go to the render callback.
  stream.SetExternalCallback(&external);
  // No real frame is sent after the external callback is set, so anything it received in this time
  // would be an image.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_EQ(0u, external.Count());
  // Both sinks were declared after the stream and are destroyed before it, so it is stopped while
  // they still exist.
  EXPECT_EQ(0, stream.Stop());
  platform::ClearFakeClock();
}

// First a module whose render type has no back end, then an external one asked about streams it
// does not have.
TEST(VideoRenderTest, NoRendererAndUnknownStreams) {
  TraceLines trace;
  VideoRender* none = VideoRender::CreateVideoRender(1, nullptr, false, kRenderWindows);
  ASSERT_NE(nullptr, none);
  EXPECT_EQ(nullptr, none->AddIncomingRenderStream(1, 0, 0, 0, 1, 1));
  EXPECT_EQ(-1, none->StartRender(1));
  EXPECT_EQ(-1, none->StopRender(1));
  EXPECT_EQ(-1, none->SetStartImage(1, VideoFrame()));
  EXPECT_EQ(-1, none->MirrorRenderStream(1, true, true, true));
  // Calls that need no back end still work: the id can be changed, and the two queries fall back
  // to I420 and false.
  EXPECT_EQ(0, none->ChangeUniqueId(4));
  EXPECT_EQ(kVideoI420, none->PreferredVideoType());
  EXPECT_FALSE(none->IsFullScreen());
  std::vector<std::string> lines = trace.Drain();
  EXPECT_TRUE(TraceLines::Has(
      lines, "morva::ModuleVideoRenderImpl::AddIncomingRenderStream: No renderer"));
  EXPECT_TRUE(TraceLines::Has(lines, "morva::ModuleVideoRenderImpl::StopRender(1): No renderer"));
  EXPECT_TRUE(TraceLines::Has(lines, "morva::ModuleVideoRenderImpl::StartRender: No renderer"));
  VideoRender::DestroyVideoRender(none);

  VideoRender* render = VideoRender::CreateVideoRender(1, nullptr, true, kRenderExternal);
  EXPECT_TRUE(render->IsFullScreen());
  // Empties the trace, so that the count after StopRender covers that call alone.
  trace.Drain();
  EXPECT_EQ(-1, render->StopRender(9));
  EXPECT_EQ(0u, trace.Drain().size()) << "StopRender of an unknown stream is quiet";
  // The one call here that returns 0 for an unknown stream; only the trace line shows that nothing
  // was found.
  EXPECT_EQ(0, render->MirrorRenderStream(9, true, false, false));
  EXPECT_TRUE(TraceLines::Has(
      trace.Drain(), "morva::ModuleVideoRenderImpl::MirrorRenderStream: stream doesn't exist"));
  EXPECT_EQ(0u, render->GetIncomingFrameRate(9));
  EXPECT_EQ(-1, render->ChangeWindow(nullptr));
  EXPECT_EQ(-1, render->RegisterRawFrameCallback(9, nullptr));
  EXPECT_EQ(-1, render->FullScreenRender(nullptr, true));
  EXPECT_EQ(50, render->TimeUntilNextProcess());
  VideoRender::DestroyVideoRender(render);
}

}  // namespace
}  // namespace morva
