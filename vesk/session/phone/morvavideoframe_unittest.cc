/*
 * Checks the shared I420 frame and the pass-through renderer against small pictures with known
 * bytes. The frame tests cover the plane layout, centre cutting, sharing between copies, export to
 * flat and RGB buffers, and wrapping memory the caller owns. Sample pictures come from one helper
 * whose luma depends on x and y, so a misplaced crop or row shows up as a wrong value. The
 * renderer test walks one stream through adding, starting, stopping and deletion, and counts the
 * frames that get through at each stage.
 */
#include "vesk/session/phone/morvavideoframe.h"

#include <cstring>
#include <memory>
#include <vector>

#include "gtest/gtest.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/session/phone/morvapassthroughrender.h"
#include "vesk/session/phone/videocommon.h"

namespace phone {
namespace {

// A packed I420 picture whose luma is (x + 3y) and whose chroma is fixed.
std::vector<uint8_t> MorvaFrameSample(int w, int h) {
  std::vector<uint8_t> sample(VideoFrame::SizeOf(w, h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) sample[y * w + x] = static_cast<uint8_t>((x + 3 * y) & 0xFF);
  }
  // Each chroma side is rounded up so that an odd size still covers its last column and row: 5x3
  // has 15 luma bytes and 3 * 2 = 6 bytes in each chroma plane, 27 in all.
  const size_t chroma = ((w + 1) / 2) * ((h + 1) / 2);
  std::memset(sample.data() + w * h, 90, chroma);
  std::memset(sample.data() + w * h + chroma, 160, chroma);
  return sample;
}

TEST(MorvaVideoFrameTest, LayoutOfAnOddFrame) {
  MorvaVideoFrame frame;
  // Before any Init there is no buffer, so the planes, Copy and CopyToBuffer must answer null or 0
  // instead of reading through a null pointer.
  EXPECT_EQ(nullptr, frame.GetYPlane());
  EXPECT_EQ(nullptr, frame.GetUPlane());
  EXPECT_EQ(nullptr, frame.Copy());
  EXPECT_EQ(0u, frame.CopyToBuffer(nullptr, 0));
  ASSERT_TRUE(frame.InitToEmptyBuffer(5, 3, 1, 1, 0, 0));
  EXPECT_EQ(27u, frame.frame_buffer()->length());
  EXPECT_EQ(27u, frame.frame_buffer()->record().Length());
  EXPECT_EQ(frame.GetYPlane(), frame.frame_buffer()->record().Buffer());
  EXPECT_EQ(5, frame.GetYPitch());
  EXPECT_EQ(3, frame.GetUPitch());
  EXPECT_EQ(3, frame.GetVPitch());
  // U begins after the 15 luma bytes and V after 6 more, with no padding between the planes.
  EXPECT_EQ(frame.GetYPlane() + 15, frame.GetUPlane());
  EXPECT_EQ(frame.GetYPlane() + 21, frame.GetVPlane());
  ASSERT_TRUE(frame.InitToBlack(5, 3, 1, 1, 0, 0));
  // Index 14 is the last luma byte and index 5 the last V byte, so the fill is checked up to the
  // plane ends.
  EXPECT_EQ(16, frame.GetYPlane()[14]);
  EXPECT_EQ(128, frame.GetUPlane()[0]);
  EXPECT_EQ(128, frame.GetVPlane()[5]);
}

TEST(MorvaVideoFrameTest, ResetSizesRotationAndCentreCut) {
  // The frame sizes are those expected after cutting and rotation: the quarter turn in the last
  // case swaps 640x480 to 480x640.
  struct Case {
    int width, height, desired_width, desired_height, rotation;
    size_t frame_width, frame_height;
  } cases[] = {
      {800, 600, 641, 362, 0, 640, 360},
      {8, 8, 3, 3, 0, 3, 3},
      {640, 480, 640, 480, 90, 480, 640},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> sample = MorvaFrameSample(c.width, c.height);
    MorvaVideoFrame frame;
    ASSERT_TRUE(frame.Reset(FOURCC_I420, c.width, c.height, c.desired_width, c.desired_height,
                            sample.data(), sample.size(), 1, 1, 5, 6, c.rotation));
    EXPECT_EQ(c.frame_width, frame.GetWidth());
    EXPECT_EQ(c.frame_height, frame.GetHeight());
    EXPECT_EQ(c.rotation, frame.GetRotation());
    EXPECT_EQ(6, frame.GetTimeStamp());
  }
  // The centre 320x240 of a 640x480 sample, not scaled: crop 160, 120.
  std::vector<uint8_t> sample = MorvaFrameSample(640, 480);
  MorvaVideoFrame frame;
  ASSERT_TRUE(frame.Reset(FOURCC_I420, 640, 480, 320, 240, sample.data(), sample.size(), 1, 1,
                          0, 0, 0));
  for (int y : {0, 17, 239}) {
    for (int x : {0, 5, 319}) {
      // For x = 5 and y = 17 the expected byte is sample[137 * 640 + 165].
      EXPECT_EQ(sample[(y + 120) * 640 + x + 160], frame.GetYPlane()[y * 320 + x]);
    }
  }
  // A sample the checks refuse, and one the converter refuses.
  vesk_base::testing_util::LogCapture log;
  // A 640x480 picture needs 460800 bytes, so 1000 are refused up front; the next call asks for 800
  // columns out of 640.
  EXPECT_FALSE(frame.Reset(FOURCC_I420, 640, 480, 320, 240, sample.data(), 1000, 1, 1, 0, 0, 0));
  EXPECT_FALSE(frame.Reset(FOURCC_I420, 640, 480, 800, 480, sample.data(), sample.size(), 1, 1,
                           0, 0, 0));
  EXPECT_TRUE(log.Has("Error parsing format: I420 return code : "));
}

TEST(MorvaVideoFrameTest, CopiesShareUntilMadeExclusive) {
  std::vector<uint8_t> sample = MorvaFrameSample(16, 8);
  MorvaVideoFrame frame;
  ASSERT_TRUE(frame.Reset(FOURCC_I420, 16, 8, 16, 8, sample.data(), sample.size(), 2, 3, 7, 8,
                          0));
  std::unique_ptr<VideoFrame> copy(frame.Copy());
  ASSERT_TRUE(copy);
  // Equal plane pointers prove that the pixels are shared. Pixel sizes and times belong to each
  // frame and have to be carried over separately.
  EXPECT_EQ(frame.GetYPlane(), copy->GetYPlane());
  EXPECT_EQ(2u, copy->GetPixelWidth());
  EXPECT_EQ(3u, copy->GetPixelHeight());
  EXPECT_EQ(7, copy->GetElapsedTime());
  EXPECT_EQ(8, copy->GetTimeStamp());
  ASSERT_TRUE(copy->MakeExclusive());
  EXPECT_NE(frame.GetYPlane(), copy->GetYPlane());
  // Writing to the exclusive copy must leave the first frame with the sample's values in both
  // planes.
  copy->GetYPlane()[0] = 250;
  copy->GetVPlane()[0] = 1;
  EXPECT_EQ(sample[0], frame.GetYPlane()[0]);
  EXPECT_EQ(160, frame.GetVPlane()[0]);
  // The first frame may go first: the copy keeps its own pixels alive.
  std::unique_ptr<VideoFrame> second(frame.Copy());
  // InitToBlack gives the frame another buffer instead of painting the shared one, so the second
  // copy still reads the sample.
  frame.InitToBlack(2, 2, 1, 1, 0, 0);
  EXPECT_EQ(sample[5], second->GetYPlane()[5]);
}

TEST(MorvaVideoFrameTest, CopyToBufferAndRgbSizes) {
  std::vector<uint8_t> sample = MorvaFrameSample(640, 480);
  MorvaVideoFrame frame;
  ASSERT_TRUE(frame.Reset(FOURCC_I420, 640, 480, 640, 480, sample.data(), sample.size(), 1, 1,
                          0, 0, 0));
  std::vector<uint8_t> out(sample.size(), 0);
  // One byte short, the needed size is still returned but nothing is written: byte 100 would be
  // 100 after a copy, so 0 shows it untouched.
  EXPECT_EQ(sample.size(), frame.CopyToBuffer(out.data(), out.size() - 1));
  EXPECT_EQ(0, out[100]);
  EXPECT_EQ(sample.size(), frame.CopyToBuffer(out.data(), out.size()));
  EXPECT_EQ(sample, out);

  vesk_base::testing_util::LogCapture log;
  // A row of 640 ARGB pixels takes 2560 bytes and 480 rows make 1228800; the size is returned even
  // without a buffer.
  EXPECT_EQ(1228800u, frame.ConvertToRgbBuffer(FOURCC_ARGB, nullptr, 0, -2560));
  EXPECT_TRUE(log.Has("RGB buffer is not large enough"));
  // Bottom-up rows: the picture's first row is the buffer's last, and
  // nothing is written outside the buffer.
  std::vector<uint8_t> rgb(1228800, 0);
  EXPECT_EQ(1228800u, frame.ConvertToRgbBuffer(FOURCC_ARGB, rgb.data(), rgb.size(), -2560));
  std::vector<uint8_t> top_down(1228800, 0);
  EXPECT_EQ(1228800u,
            frame.ConvertToRgbBuffer(FOURCC_ARGB, top_down.data(), top_down.size(), 2560));
  EXPECT_EQ(0, std::memcmp(rgb.data() + 479 * 2560, top_down.data(), 2560));
  EXPECT_EQ(0u, frame.ConvertToRgbBuffer(FOURCC_MJPG, rgb.data(), rgb.size(), 2560));
  EXPECT_TRUE(log.Has("RGB type not supported: "));
}

TEST(MorvaVideoFrameTest, AttachWrapsWithoutCopying) {
  std::vector<uint8_t> pixels = MorvaFrameSample(32, 16);
  MorvaVideoFrame frame;
  frame.Attach(pixels.data(), pixels.size(), 32, 16, 1, 1, 9, 10, 0);
  EXPECT_EQ(pixels.data(), frame.GetYPlane());
  EXPECT_EQ(pixels.data() + 512, frame.GetUPlane());
  EXPECT_EQ(pixels.data(), frame.frame_buffer()->record().Buffer());
  uint8_t* back = nullptr;
  size_t size = 0;
  // The vector owns this memory. Without Detach the frame's buffer would delete it as its own when
  // the last reference goes.
  frame.Detach(&back, &size);
  EXPECT_EQ(pixels.data(), back);
  EXPECT_EQ(pixels.size(), size);
  EXPECT_EQ(nullptr, frame.GetYPlane());
}

// Counts the frames a stream hands on.
class MorvaRenderCounter : public morva::VideoRenderCallback {
 public:
  int32_t RenderFrame(const uint32_t, morva::VideoFrame&) override {
    ++frames;
    return 0;
  }
  int frames = 0;
};

TEST(MorvaPassthroughRenderTest, StreamsAndFrames) {
  MorvaPassthroughRender render;
  vesk_base::testing_util::LogCapture log;
  morva::VideoRenderCallback* stream = render.AddIncomingRenderStream(4, 0, 0, 0, 1, 1);
  ASSERT_NE(nullptr, stream);
  EXPECT_EQ(nullptr, render.AddIncomingRenderStream(4, 0, 0, 0, 1, 1));
  EXPECT_TRUE(log.Has("AddIncomingRenderStream - Stream already exists: 4"));
  EXPECT_EQ(-1, render.StartRender(9));
  EXPECT_TRUE(log.Has("StartRender - Failed to find stream: 9"));
  EXPECT_EQ(-1, render.StopRender(9));
  EXPECT_EQ(-1, render.AddExternalRenderCallback(9, nullptr));
  EXPECT_EQ(-1, render.DeleteIncomingRenderStream(9));
  EXPECT_EQ(1u, render.GetNumIncomingRenderStreams());
  EXPECT_TRUE(render.HasIncomingRenderStream(4));

  MorvaRenderCounter counter;
  // A frame reaches the callback only while the stream is started and has one, so the count goes
  // 0, 0, 1 and stays at 1 after the stop.
  morva::VideoFrame frame;
  stream->RenderFrame(4, frame);
  ASSERT_EQ(0, render.StartRender(4));
  stream->RenderFrame(4, frame);
  EXPECT_EQ(0, counter.frames);  // started, but no callback yet
  ASSERT_EQ(0, render.AddExternalRenderCallback(4, &counter));
  stream->RenderFrame(4, frame);
  EXPECT_EQ(1, counter.frames);
  ASSERT_EQ(0, render.StopRender(4));
  stream->RenderFrame(4, frame);
  EXPECT_EQ(1, counter.frames);

  EXPECT_EQ(morva::kVideoI420, render.PreferredVideoType());
  int window = 0;
  EXPECT_EQ(0, render.ChangeWindow(&window));
  EXPECT_EQ(&window, render.Window());
  EXPECT_EQ(0, render.DeleteIncomingRenderStream(4));
  EXPECT_EQ(0u, render.GetNumIncomingRenderStreams());
}

}  // namespace
}  // namespace phone
