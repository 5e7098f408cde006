/*
 * Checks how a frame provider treats its callbacks, using a recording callback and a provider that
 * counts list changes. One test walks a single provider from the first registration to its
 * destruction, so each step builds on the callbacks left by the one before. The callbacks are
 * declared outside the provider's block, because they have to outlive it to record the notice of
 * its end.
 */
#include "morva/video_engine/vieframeproviderbase.h"

#include <gtest/gtest.h>

#include <vector>

#include "morva/video_modules/video_coding/videoframe.h"

namespace morva {
namespace {

class ViEProviderTestProvider : public ViEFrameProviderBase {
 public:
  ViEProviderTestProvider() : ViEFrameProviderBase(4097, 1) {}
  // Counts calls, so the test can tell that failed registrations and removals raise no notice.
  int FrameCallbackChanged() override {
    ++changes;
    return 0;
  }
  using ViEFrameProviderBase::DeliverFrame;
  using ViEFrameProviderBase::GetBestFormat;
  using ViEFrameProviderBase::SetFrameDelay;
  int changes = 0;
};

// Keeps the address and first byte of what it gets, then scribbles on it.
class ViEProviderTestCallback : public ViEFrameCallback {
 public:
  ViEProviderTestCallback(int w, int h, int r, int answer = 0)
      : width(w), height(h), rate(r), answer_(answer) {}
  void DeliverFrame(int, VideoFrame& frame, int, const uint32_t*) override {
    // The address is kept for comparison only; a copy belongs to the provider and must not be read
    // through it later.
    frames.push_back(&frame);
    firstBytes.push_back(frame.Buffer()[0]);
    frame.Buffer()[0] = 0xEE;
  }
  void DelayChanged(int, int frameDelay) override { delays.push_back(frameDelay); }
  int GetPreferedFrameSettings(int& w, int& h, int& r) override {
    w = width;
    h = height;
    r = rate;
    // A non-zero answer means no wish, even though the three values have been filled in.
    return answer_;
  }
  void ProviderDestroyed(int) override { destroyed = true; }
  int width, height, rate;
  std::vector<const VideoFrame*> frames;
  std::vector<int> firstBytes;
  std::vector<int> delays;
  bool destroyed = false;

 private:
  int answer_;
};

TEST(ViEFrameProviderBaseTest, OneGetsTheFrameSeveralGetCopies) {
  VideoFrame frame;
  ASSERT_EQ(0, frame.VerifyAndAllocate(16));
  frame.SetLength(16);
  frame.Buffer()[0] = 7;
  ViEProviderTestCallback a(640, 360, 15), b(320, 480, 30), c(1280, 720, 60, -1);
  {
    ViEProviderTestProvider provider;
    provider.SetFrameDelay(12);
    ASSERT_EQ(0, provider.RegisterFrameCallback(0, &a));
    EXPECT_EQ(-1, provider.RegisterFrameCallback(0, &a));  // duplicate
    EXPECT_EQ((std::vector<int>{12}), a.delays);  // told at registration
    provider.DeliverFrame(frame);
    ASSERT_EQ(1u, a.frames.size());
    EXPECT_EQ(&frame, a.frames[0]);  // the frame itself

    // The sole callback wrote 0xEE into the frame itself, so the byte has to be restored before
    // the next delivery.
    frame.Buffer()[0] = 7;
    ASSERT_EQ(0, provider.RegisterFrameCallback(0, &b));
    provider.DeliverFrame(frame);
    EXPECT_NE(&frame, a.frames[1]);
    EXPECT_EQ(7, a.firstBytes[1]);
    EXPECT_EQ(7, b.firstBytes[0]);  // a's scribble never reaches b
    EXPECT_EQ(7, frame.Buffer()[0]);

    // Largest of each, over the callbacks with a wish (c has none).
    ASSERT_EQ(0, provider.RegisterFrameCallback(0, &c));
    int w = 0, h = 0, r = 0;
    // Width comes from a (640 over 320), height and rate from b (480 over 360, 30 over 15); c's
    // 1280x720 at 60 is ignored because it answers -1.
    provider.GetBestFormat(w, h, r);
    EXPECT_EQ(640, w);
    EXPECT_EQ(480, h);
    EXPECT_EQ(30, r);
    // Three successful registrations; the rejected duplicate of a is not counted.
    EXPECT_EQ(3, provider.changes);
    ASSERT_EQ(0, provider.DeregisterFrameCallback(&c));
    EXPECT_EQ(-1, provider.DeregisterFrameCallback(&c));  // unknown
    EXPECT_FALSE(provider.IsFrameCallbackRegistered(&c));
    EXPECT_EQ(4, provider.changes);
  }
  // Still registered when the provider went away, so it was told; c had been removed before.
  EXPECT_TRUE(a.destroyed);
  EXPECT_FALSE(c.destroyed);
}

}  // namespace
}  // namespace morva
