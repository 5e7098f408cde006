#include "morva/media_file/videoframesqueue.h"

#include "gtest/gtest.h"
#include "platform/clock.h"

namespace morva {
namespace {

class VideoFramesQueueTest : public ::testing::Test {
 protected:
  VideoFramesQueueTest() { platform::SetFakeClockMs(100000); }
  ~VideoFramesQueueTest() override { platform::ClearFakeClock(); }

  void Add(int64_t renderTimeMs, uint32_t length = 16) {
    frame_.VerifyAndAllocate(length);
    frame_.SetLength(length);
    frame_.SetWidth(4);
    frame_.SetHeight(4);
    frame_.SetRenderTime(renderTimeMs);
    ASSERT_EQ(queue_.AddFrame(frame_), 0);
  }

  VideoFramesQueue queue_;
  VideoFrame frame_;
};

TEST_F(VideoFramesQueueTest, TheNewestDueFrameStaysUntilANewerOneIsDue) {
  EXPECT_EQ(queue_.FrameToRecord(), nullptr);
  Add(100000 - 50);
  Add(100000 - 10);
  Add(100000 + 10);  // due by the render delay
  Add(100000 + 11);  // not yet
  VideoFrame* due = queue_.FrameToRecord();
  ASSERT_NE(due, nullptr);
  EXPECT_EQ(due->RenderTimeMs(), 100000 + 10);
  // Asked again, the same frame is written again.
  EXPECT_EQ(queue_.FrameToRecord(), due);
  platform::AdvanceFakeClockMs(1);
  VideoFrame* next = queue_.FrameToRecord();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->RenderTimeMs(), 100000 + 11);
  // The frames passed over were recycled, cleared: new frames reuse them.
  Add(200000);
  EXPECT_EQ(queue_.FrameToRecord(), next);
}

TEST_F(VideoFramesQueueTest, AtMostThreeHundredAndOneFramesExist) {
  for (int i = 0; i < 301; ++i)
    Add(500000 + i);
  EXPECT_EQ(queue_.AddFrame(frame_), -1);
  // Once frames are recycled there is room again.
  platform::AdvanceFakeClockMs(500000);
  ASSERT_NE(queue_.FrameToRecord(), nullptr);
  EXPECT_EQ(queue_.AddFrame(frame_), 0);
}

}  // namespace
}  // namespace morva
