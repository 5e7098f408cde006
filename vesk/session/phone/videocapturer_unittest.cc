/*
 * Checks how FOURCC aliases fold, how formats print, and how a capturer measures and picks
 * formats, using a capturer without a device behind it. Expected distances are written as shifted
 * terms, the way GetFormatDistance packs them: width from bit 28, height from bit 16, frame rate
 * from bit 8 and the FOURCC index at the bottom. A mismatch therefore points at the term that
 * changed.
 */
#include "vesk/session/phone/videocapturer.h"

#include <gtest/gtest.h>

#include <vector>

#include "vesk/base/socketadapters_testutil.h"

namespace phone {
namespace {

using vesk_base::testing_util::LogCapture;

// A capturer that only has formats and preferences.
class FormatsCapturer : public VideoCapturer {
 public:
  // The stored capture format is the only running state: Start sets it, Stop clears it and
  // IsRunning tests it for null.
  CaptureResult Start(const VideoFormat& format) override {
    SetCaptureFormat(&format);
    return CR_SUCCESS;
  }
  void Stop() override { SetCaptureFormat(nullptr); }
  bool IsRunning() override { return GetCaptureFormat() != nullptr; }
  bool GetPreferredFourccs(std::vector<uint32_t>* fourccs) override {
    // With no preferences, a request for FOURCC_ANY has nothing to rank by, so GetFormatDistance
    // finds every format unusable.
    if (!has_preferences) return false;
    *fourccs = preferred;
    return true;
  }

  // The order matters: the index is the FOURCC term of the distance, so I420 costs 0 and YUY2
  // costs 1.
  std::vector<uint32_t> preferred{FOURCC_I420, FOURCC_YUY2};
  bool has_preferences = true;
};

// Takes a frame rate where VideoFormat itself holds an interval in nanoseconds, so the tests can
// speak in frames per second.
VideoFormat Format(int w, int h, int fps, uint32_t fourcc) {
  return VideoFormat(w, h, VideoFormat::FpsToInterval(fps), fourcc);
}

TEST(VideoCommonTest, CanonicalFourCC) {
  const struct {
    uint32_t alias;
    uint32_t canonical;
  } cases[] = {
      {FOURCC_IYUV, FOURCC_I420}, {FOURCC_YU12, FOURCC_I420},
      {FOURCC_YU16, FOURCC_I422}, {FOURCC_YU24, FOURCC_I444},
      {FOURCC_YUYV, FOURCC_YUY2}, {FOURCC_YUVS, FOURCC_YUY2},
      {FOURCC_HDYC, FOURCC_UYVY}, {FOURCC_2VUY, FOURCC_UYVY},
      {FOURCC_BA81, FOURCC_BGGR}, {FOURCC_JPEG, FOURCC_MJPG},
      {FOURCC_DMB1, FOURCC_MJPG}, {FOURCC_RGB3, FOURCC_RAW},
      {FOURCC_BGR3, FOURCC_24BG},
      // Canonical and unknown codes stay as they are.
      {FOURCC_I420, FOURCC_I420}, {FOURCC_MJPG, FOURCC_MJPG},
      {MakeFourCC('A', 'B', 'C', 'D'), MakeFourCC('A', 'B', 'C', 'D')},
      {FOURCC_ANY, FOURCC_ANY},
  };
  for (const auto& c : cases) EXPECT_EQ(c.canonical, CanonicalFourCC(c.alias));
  EXPECT_EQ(0x30323449u, FOURCC_I420);  // first character in the low byte
}

TEST(VideoCommonTest, FrameRateAndText) {
  EXPECT_EQ("I420 640x480x30", Format(640, 480, 30, FOURCC_I420).ToString());
  EXPECT_EQ("640x480x30", Format(640, 480, 30, FOURCC_ANY).ToString());
  // An interval of 0, like the negative one below, prints as the top rate of 10000 instead of
  // dividing by zero.
  EXPECT_EQ("0x0x10000", VideoFormat(0, 0, 0, 0).ToString());
  EXPECT_EQ("raw  1x1x10000", VideoFormat(1, 1, -5, FOURCC_RAW).ToString());
  // An interval of 1000000000 ns is one frame per second. The code ending in 0x7F, which is not
  // printable, is left out of the text.
  EXPECT_EQ("1x1x1",
            VideoFormat(1, 1, 1000000000, MakeFourCC('A', 'B', 'C', 0x7F))
                .ToString());
  // One nanosecond would be a billion frames per second; the rate is capped at 10000.
  EXPECT_EQ(10000, VideoFormat::IntervalToFps(1));
  EXPECT_EQ(10000, VideoFormat::IntervalToFps(0));

  CapturedFrame frame;
  uint32_t size = 7;
  // A fresh frame has no known size, so the call fails and must leave the 7 in place.
  EXPECT_FALSE(frame.GetDataSize(&size));
  EXPECT_EQ(7u, size);
  frame.data_size = 1000;
  EXPECT_TRUE(frame.GetDataSize(&size));
  EXPECT_EQ(1000u, size);
}

TEST(VideoCapturerTest, FormatDistance) {
  FormatsCapturer capturer;
  const VideoFormat vga_any = Format(640, 480, 30, FOURCC_ANY);
  const VideoFormat vga_i420 = Format(640, 480, 30, FOURCC_I420);
  // FOURCC term: the index in the preferred list, aliases folded.
  EXPECT_EQ(0, capturer.GetFormatDistance(vga_any, vga_i420));
  // YUYV is not in the preferred list itself; it matches because both sides fold to YUY2, at index
  // 1.
  EXPECT_EQ(1, capturer.GetFormatDistance(
                   vga_any, Format(640, 480, 30, FOURCC_YUYV)));
  EXPECT_EQ(VideoCapturer::kUnusableDistance,
            capturer.GetFormatDistance(vga_any,
                                       Format(640, 480, 30, FOURCC_MJPG)));
  EXPECT_EQ(0, capturer.GetFormatDistance(
                   vga_i420, Format(640, 480, 30, FOURCC_IYUV)));
  EXPECT_EQ(VideoCapturer::kUnusableDistance,
            capturer.GetFormatDistance(vga_i420,
                                       Format(640, 480, 30, FOURCC_YUY2)));
  capturer.has_preferences = false;
  EXPECT_EQ(VideoCapturer::kUnusableDistance,
            capturer.GetFormatDistance(vga_any, vga_i420));
  capturer.has_preferences = true;

  // Smaller costs three times as much; the height is aspect-corrected.
  EXPECT_EQ(int64_t{960} << 28, capturer.GetFormatDistance(
                                    vga_i420, Format(320, 240, 30, FOURCC_I420)));
  // Going up is not tripled: 1280 - 640 = 640. The aspect height is 1280 * 480 / 640 = 960, equal
  // to the supported one, so the height adds nothing.
  EXPECT_EQ(int64_t{640} << 28,
            capturer.GetFormatDistance(vga_i420,
                                       Format(1280, 960, 30, FOURCC_I420)));
  EXPECT_EQ(int64_t{120} << 16, capturer.GetFormatDistance(
                                    vga_i420, Format(640, 440, 30, FOURCC_I420)));
  // A lower rate: bit 15 at 14 frames per second or more, bit 62 below.
  EXPECT_EQ((int64_t{15} << 8) | (int64_t{1} << 15),
            capturer.GetFormatDistance(vga_i420,
                                       Format(640, 480, 15, FOURCC_I420)));
  // The rate falls short by 30 - 10 = 20, and 10 is below 14, so bit 62 outweighs the size terms
  // of ordinary formats.
  EXPECT_EQ((int64_t{20} << 8) | (int64_t{1} << 62),
            capturer.GetFormatDistance(vga_i420,
                                       Format(640, 480, 10, FOURCC_I420)));
  // An interval of 0 counts as 10000 frames per second.
  EXPECT_EQ(int64_t{9970} << 8,
            capturer.GetFormatDistance(vga_i420,
                                       VideoFormat(640, 480, 0, FOURCC_I420)));
  // A desired width of 0 takes the desired height as it is.
  EXPECT_EQ(int64_t{480} << 16,
            capturer.GetFormatDistance(Format(0, 480, 30, FOURCC_I420),
                                       Format(0, 960, 30, FOURCC_I420)));
}

TEST(VideoCapturerTest, BestCaptureFormat) {
  FormatsCapturer capturer;
  // Recognizable values that show whether a failed call wrote to the output.
  VideoFormat best(1, 2, 3, 4);
  EXPECT_FALSE(capturer.GetBestCaptureFormat(Format(640, 480, 30, FOURCC_ANY),
                                             &best));  // no supported list
  EXPECT_EQ(VideoFormat(1, 2, 3, 4), best);

  // YUY2 comes first in the list, so I420 can win only by its smaller distance, 0 against 1.
  capturer.SetSupportedFormats({Format(640, 480, 30, FOURCC_YUY2),
                                Format(640, 480, 30, FOURCC_I420)});
  {
    LogCapture log;
    ASSERT_TRUE(capturer.GetBestCaptureFormat(Format(640, 480, 30, FOURCC_ANY),
                                              &best));
    EXPECT_EQ(Format(640, 480, 30, FOURCC_I420), best);
    EXPECT_TRUE(log.Contains(" Capture Requested 640x480x30"));
    EXPECT_TRUE(log.Contains(" Supported YUY2 640x480x30 distance 1"));
    EXPECT_TRUE(log.Contains(" Best I420 640x480x30 distance 0"));
  }

  // Up in size beats down; a slow rate loses to any rate of 14 or more; of
  // equal distances the earlier wins.
  capturer.SetSupportedFormats(
      {Format(320, 240, 30, FOURCC_I420), Format(640, 480, 10, FOURCC_I420),
       Format(1280, 960, 30, FOURCC_I420), Format(1280, 960, 30, FOURCC_IYUV)});
  // The costs are 960 << 28 for the small format, bit 62 for the slow one and 640 << 28 for both
  // large ones. The strict comparison keeps the first of the two equals.
  ASSERT_TRUE(
      capturer.GetBestCaptureFormat(Format(640, 480, 30, FOURCC_I420), &best));
  EXPECT_EQ(Format(1280, 960, 30, FOURCC_I420), best);
  capturer.SetSupportedFormats(
      {Format(640, 480, 10, FOURCC_I420), Format(320, 240, 15, FOURCC_I420)});
  // The right size at 10 frames per second carries bit 62, so the smaller picture at 15, with 960
  // << 28 and bit 15, is still cheaper.
  ASSERT_TRUE(
      capturer.GetBestCaptureFormat(Format(640, 480, 30, FOURCC_I420), &best));
  EXPECT_EQ(Format(320, 240, 15, FOURCC_I420), best);

  // Never a shorter interval than asked for.
  capturer.SetSupportedFormats({Format(640, 480, 30, FOURCC_I420)});
  // The camera offers 30 frames per second but 15 were asked for; the longer interval is kept, so
  // the result says 15.
  ASSERT_TRUE(
      capturer.GetBestCaptureFormat(Format(640, 480, 15, FOURCC_I420), &best));
  EXPECT_EQ(Format(640, 480, 15, FOURCC_I420), best);
  EXPECT_TRUE(
      capturer.GetBestCaptureFormat(Format(640, 480, 15, FOURCC_I420), nullptr));

  // Nothing usable.
  capturer.SetSupportedFormats({Format(640, 480, 30, FOURCC_MJPG)});
  LogCapture log;
  // The earlier successes overwrote the marker values, so they are set again before the failing
  // call.
  best = VideoFormat(1, 2, 3, 4);
  EXPECT_FALSE(
      capturer.GetBestCaptureFormat(Format(640, 480, 30, FOURCC_ANY), &best));
  EXPECT_EQ(VideoFormat(1, 2, 3, 4), best);
  EXPECT_TRUE(log.Contains(" No acceptable camera format found"));
}

TEST(VideoCapturerTest, CaptureFormatIsACopy) {
  FormatsCapturer capturer;
  // The list is null until SetSupportedFormats is called for the first time.
  EXPECT_EQ(nullptr, capturer.GetSupportedFormats());
  VideoFormat format = Format(640, 480, 30, FOURCC_I420);
  EXPECT_EQ(CR_SUCCESS, capturer.Start(format));
  // Changing the caller's format after Start must not reach the capturer, which still reports a
  // width of 640.
  format.width = 1;
  ASSERT_TRUE(capturer.IsRunning());
  EXPECT_EQ(640, capturer.GetCaptureFormat()->width);
  capturer.Stop();
  EXPECT_FALSE(capturer.IsRunning());
}

}  // namespace
}  // namespace phone
