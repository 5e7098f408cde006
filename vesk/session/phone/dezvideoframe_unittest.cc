/*
 * Checks sample validation, the ways a frame gets its picture, image ownership, and conversion and
 * stretching of the result. Helper pictures carry luma x + y, so the first luma byte of a cropped
 * frame tells where the crop began. Tests of lent images keep a slot variable that stands for the
 * capturer's pointer; after a take it holds the frame's former image, which the test then
 * destroys. Refusals are checked by looking for the old image, size or times.
 */
#include "vesk/session/phone/dezvideoframe.h"

#include <cstring>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/dez/dezimage.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/session/phone/videocommon.h"

namespace phone {
namespace {

using vesk_base::testing_util::LogCapture;

// A packed I420 picture whose luma is x + y and whose chroma planes hold
// fixed values.
std::vector<uint8_t> MakeI420(int w, int h) {
  // Chroma dimensions round up, so 13x9 has 117 luma bytes and two planes of 7 x 5 = 35, 187 in
  // all. Luma wraps at 256: positions with x + y of 0 and 256 look alike.
  std::vector<uint8_t> sample(VideoFrame::SizeOf(w, h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) sample[y * w + x] = static_cast<uint8_t>((x + y) & 0xFF);
  }
  const size_t chroma = ((w + 1) / 2) * ((h + 1) / 2);
  std::memset(sample.data() + w * h, 90, chroma);
  std::memset(sample.data() + w * h + chroma, 160, chroma);
  return sample;
}

// The sample may die with this function because Reset copies its pixels. Elapsed time 33 and time
// stamp 44 are what later tests look for to see that a frame was left alone or its times carried
// over.
std::unique_ptr<DezVideoFrame> MakeFrame(int w, int h) {
  std::vector<uint8_t> sample = MakeI420(w, h);
  auto frame = std::make_unique<DezVideoFrame>();
  EXPECT_TRUE(frame->Reset(FOURCC_I420, w, h, w, h, sample.data(), sample.size(), 1, 1, 33, 44,
                           0));
  return frame;
}

TEST(VideoFrameValidateTest, BitsPerPixelAndSizes) {
  struct Case {
    uint32_t fourcc;
    int w, h;
    size_t size;
    bool ok;
  };
  // The byte counts sit on the smallest accepted size or one below it: 2x2 I420 needs 4 + 2 = 6,
  // 3x-2 24BG needs 3 x 2 x 3 = 18. For MJPG, a compressed format, the limit is far lower: 921600
  // pixels pass with 1800 bytes, one per 512 pixels.
  const Case cases[] = {
      {FOURCC_I420, 2, 2, 6, true},
      {FOURCC_I420, 2, 2, 5, false},
      {FOURCC_YUYV, 4, 2, 16, true},  // folded into YUY2, 16 bpp
      {FOURCC_YUYV, 4, 2, 15, false},
      {FOURCC_MJPG, 1280, 720, 1800, true},
      {FOURCC_MJPG, 1280, 720, 1799, false},
      {FOURCC_ARGB, 3, 1, 12, true},
      {FOURCC_24BG, 3, -2, 18, true},  // bottom-up: the height's magnitude counts
      {MakeFourCC('V', '2', '1', '0'), 6, 1, 17, true},
      {MakeFourCC('V', '2', '1', '0'), 6, 1, 16, false},
      {FOURCC_BGGR, 4, 4, 16, true},  // 8 bpp
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> sample(c.size + 1);
    for (size_t i = 0; i < sample.size(); ++i) sample[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(c.ok, VideoFrame::Validate(c.fourcc, c.w, c.h, sample.data(), c.size))
        << FourccText(c.fourcc) << " " << c.w << "x" << c.h << " " << c.size;
  }
}

TEST(VideoFrameValidateTest, DimensionsAndBadSamples) {
  std::vector<uint8_t> sample(16384 * 2, 7);
  sample[1] = 8;
  LogCapture log;
  EXPECT_FALSE(VideoFrame::Validate(FOURCC_BGGR, 16385, 1, sample.data(), sample.size()));
  EXPECT_TRUE(log.Contains("Invalid dimensions: 16385x1"));
  EXPECT_TRUE(VideoFrame::Validate(FOURCC_BGGR, 16384, 1, sample.data(), sample.size()));
  EXPECT_FALSE(VideoFrame::Validate(FOURCC_I420, 0, 2, sample.data(), sample.size()));

  EXPECT_FALSE(VideoFrame::Validate(FOURCC_I420, 2, 2, nullptr, 6));
  EXPECT_TRUE(log.Contains("NULL sample pointer. format: I420 bpp: 12 size: 2x2 expected: 6 6"));

  // The array holds five bytes, one short of the six a 2x2 I420 picture needs; the log quotes just
  // the first four.
  const uint8_t four[] = {1, 2, 3, 4, 5};
  EXPECT_FALSE(VideoFrame::Validate(FOURCC_I420, 2, 2, four, 5));
  EXPECT_TRUE(log.Contains("Size field is too small. format: I420 bpp: 12 size: 2x2 5 "
                           "expected: 6 sample[0..3]: 1, 2, 3, 4, "));
  // A sample shorter than four bytes: only the bytes it holds are shown.
  EXPECT_FALSE(VideoFrame::Validate(FOURCC_I420, 2, 2, four, 2));
  EXPECT_TRUE(log.Contains("2 expected: 6 sample[0..3]: 1, 2, "));

  // The claimed size is far beyond the real buffer, so this refusal has to rest on the number and
  // not on reading the data.
  EXPECT_FALSE(VideoFrame::Validate(FOURCC_I420, 2, 2, sample.data(), 1000000001));
  EXPECT_TRUE(log.Contains("Size field is invalid."));
}

TEST(VideoFrameValidateTest, SuspiciousSamplesOnlyWarn) {
  std::vector<uint8_t> big(64 * 16, 0);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i);
  LogCapture log;
  // 2x2 I420 needs 6 bytes and is offered 1024, which is accepted with a warning. From a fresh
  // counter, calls 1, 101 and 201 would log; from another starting point, 201 calls in a row still
  // cross two.
  for (int i = 0; i < 201; ++i) {
    EXPECT_TRUE(VideoFrame::Validate(FOURCC_I420, 2, 2, big.data(), big.size()));
  }
  // First occurrence, then once every 100 (the counter may have started
  // earlier in the process, so 2 or 3 lines).
  const size_t warnings = log.Count("Size field is too large.");
  EXPECT_GE(warnings, 2u);
  EXPECT_LE(warnings, 3u);

  std::vector<uint8_t> flat(24, 0);
  // Bytes run 0, 1, 2, 3 and repeat, so neighbours differ while each group of four is the same.
  // That is what the duplicate check reports, still returning true.
  for (size_t i = 0; i < flat.size(); ++i) flat[i] = static_cast<uint8_t>(i % 4);
  EXPECT_TRUE(VideoFrame::Validate(FOURCC_BGGR, 4, 4, flat.data(), 16));
  EXPECT_TRUE(log.Contains("Duplicate value for all pixels."));
  // Below 8 bytes the check is not made.
  const size_t before = log.Count("Duplicate value");
  std::vector<uint8_t> six(6, 9);
  EXPECT_TRUE(VideoFrame::Validate(FOURCC_I420, 2, 2, six.data(), 6));
  EXPECT_EQ(before, log.Count("Duplicate value"));
}

TEST(DezVideoFrameTest, ResetCopiesPictureAndValues) {
  std::vector<uint8_t> sample = MakeI420(64, 48);
  DezVideoFrame frame;
  ASSERT_TRUE(frame.Reset(FOURCC_I420, 64, 48, 64, 48, sample.data(), sample.size(), 2, 3, 10,
                          20, 0));
  EXPECT_EQ(64u, frame.GetWidth());
  EXPECT_EQ(48u, frame.GetHeight());
  EXPECT_EQ(2u, frame.GetPixelWidth());
  EXPECT_EQ(3u, frame.GetPixelHeight());
  EXPECT_EQ(10, frame.GetElapsedTime());
  EXPECT_EQ(20, frame.GetTimeStamp());
  std::vector<uint8_t> out(VideoFrame::SizeOf(64, 48));
  EXPECT_EQ(out.size(), frame.CopyToBuffer(out.data(), out.size()));
  EXPECT_EQ(sample, out);
  EXPECT_TRUE(frame.MakeExclusive());

  std::unique_ptr<VideoFrame> copy(frame.Copy());
  ASSERT_NE(nullptr, copy);
  EXPECT_NE(frame.GetYPlane(), copy->GetYPlane());
  std::vector<uint8_t> copied(out.size());
  copy->CopyToBuffer(copied.data(), copied.size());
  EXPECT_EQ(sample, copied);
  EXPECT_EQ(20, copy->GetTimeStamp());
}

TEST(DezVideoFrameTest, ResetRotatesAndCrops) {
  std::vector<uint8_t> sample = MakeI420(640, 480);
  DezVideoFrame frame;
  ASSERT_TRUE(frame.Reset(FOURCC_I420, 640, 480, 640, 480, sample.data(), sample.size(), 1, 1,
                          0, 0, 90));
  // A quarter turn swaps the size, and the rotation stays readable afterwards though the pixels
  // are already turned.
  EXPECT_EQ(480u, frame.GetWidth());
  EXPECT_EQ(640u, frame.GetHeight());
  EXPECT_EQ(90, frame.GetRotation());

  // A display size smaller than the sample keeps its centre: crop origin
  // (8, 4) for 64x48 shown at 48x40.
  std::vector<uint8_t> small = MakeI420(64, 48);
  ASSERT_TRUE(frame.Reset(FOURCC_I420, 64, 48, 48, 40, small.data(), small.size(), 1, 1, 0, 0,
                          0));
  EXPECT_EQ(48u, frame.GetWidth());
  EXPECT_EQ(40u, frame.GetHeight());
  EXPECT_EQ(8 + 4, frame.GetYPlane()[0]);
  // A display larger than the sample is refused.
  EXPECT_FALSE(frame.Reset(FOURCC_I420, 64, 48, 66, 48, small.data(), small.size(), 1, 1, 0, 0,
                           0));
}

// A kit image of that size whose bytes all differ from their neighbours',
// as a kit camera lends it with |captured|.
platform::DezImage420* LendImage(int w, int h, platform::DezImage420** slot,
                                 CapturedFrame* captured) {
  // The caller keeps |slot| alive while |captured| is in use, since captured->kit_image points at
  // it, and destroys whatever image it holds in the end.
  platform::DezImage420* image = platform::DezImage420Construct(w, h);
  EXPECT_TRUE(platform::DezImage420Valid(image));
  const size_t size = VideoFrame::SizeOf(w, h);
  // Written as one run from the Y plane, which relies on the planes following each other without
  // row padding. That is also the layout expected of captured->data when it is read as a plain
  // sample.
  for (size_t i = 0; i < size; ++i) image->y[i] = static_cast<uint8_t>(i * 7 + i / 251);
  *slot = image;
  captured->width = w;
  captured->height = h;
  captured->fourcc = FOURCC_I420;
  captured->pixel_width = 2;
  captured->pixel_height = 3;
  captured->elapsed_time = 11;
  captured->time_stamp = 22;
  captured->data_size = static_cast<uint32_t>(size);
  captured->data = image->y;
  captured->kit_image = slot;
  return image;
}

std::vector<uint8_t> Packed(const VideoFrame& frame) {
  // Row pitch drops out here, so a cropped image and a freshly copied one of the same shown size
  // can be compared byte by byte.
  std::vector<uint8_t> out(VideoFrame::SizeOf(frame.GetWidth(), frame.GetHeight()));
  frame.CopyToBuffer(out.data(), out.size());
  return out;
}

TEST(DezVideoFrameTest, ALentKitImageIsTakenAsResetWouldCutIt) {
  // Crop origins by case: (0, 40), (0, 0), (8, 4), (2, 2) and (0, 0). In the last, 13 shown as 12
  // leaves one spare column, whose half rounds to 0, so just the last column goes.
  const struct {
    int w, h, display_w, display_h;
  } cases[] = {{640, 480, 640, 400}, {640, 480, 640, 480}, {64, 48, 48, 40}, {13, 9, 9, 5},
               {13, 9, 12, 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " as " +
                 std::to_string(c.display_w) + "x" + std::to_string(c.display_h));
    platform::DezImage420* slot = nullptr;
    CapturedFrame captured;
    platform::DezImage420* image = LendImage(c.w, c.h, &slot, &captured);
    // The same frame without a kit image goes down the copying path and gives the picture the take
    // must match.
    CapturedFrame copied = captured;
    copied.kit_image = nullptr;
    DezVideoFrame want;
    ASSERT_TRUE(want.InitFromCapturedFrame(&copied, c.display_w, c.display_h));
    EXPECT_FALSE(want.TakeCapturedImage(&copied, c.display_w, c.display_h));

    DezVideoFrame frame;
    // A small image held beforehand shows the swap: it must turn up in the slot afterwards.
    ASSERT_TRUE(frame.InitToBlack(4, 4, 1, 1, 0, 0));
    platform::DezImage420* held = frame.image();
    ASSERT_TRUE(frame.TakeCapturedImage(&captured, c.display_w, c.display_h));
    EXPECT_EQ(image, frame.image());
    EXPECT_EQ(held, slot);  // the capturer's now
    EXPECT_EQ(static_cast<size_t>(c.display_w), frame.GetWidth());
    EXPECT_EQ(static_cast<size_t>(c.display_h), frame.GetHeight());
    EXPECT_EQ(2u, frame.GetPixelWidth());
    EXPECT_EQ(3u, frame.GetPixelHeight());
    EXPECT_EQ(11, frame.GetElapsedTime());
    EXPECT_EQ(22, frame.GetTimeStamp());
    EXPECT_EQ(0, frame.GetRotation());
    EXPECT_EQ(Packed(want), Packed(frame));
    std::unique_ptr<VideoFrame> copy(frame.Copy());
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(Packed(want), Packed(*copy));
    // A copy into the taken image, as when it cannot be taken, writes the
    // part it shows.
    std::vector<uint8_t> sample = MakeI420(c.display_w, c.display_h);
    ASSERT_TRUE(frame.Reset(FOURCC_I420, c.display_w, c.display_h, c.display_w, c.display_h,
                            sample.data(), sample.size(), 1, 1, 0, 0, 0));
    EXPECT_EQ(image, frame.image());
    EXPECT_EQ(sample, Packed(frame));
    platform::DezImage420Destruct(slot);
  }
}

TEST(DezVideoFrameTest, AKitImageIsNotTakenWhereResetWouldDoMoreThanCut) {
  platform::DezImage420* slot = nullptr;
  CapturedFrame lent;
  platform::DezImage420* image = LendImage(64, 48, &slot, &lent);
  std::unique_ptr<DezVideoFrame> frame = MakeFrame(16, 16);
  platform::DezImage420* held = frame->image();
  // Checks both sides of the swap: after a refusal the slot still has the lent image and the frame
  // its 16x16 one.
  auto refused = [&](CapturedFrame captured, int display_w, int display_h) {
    EXPECT_FALSE(frame->TakeCapturedImage(&captured, display_w, display_h));
    EXPECT_EQ(image, slot);
    EXPECT_EQ(held, frame->image());
    EXPECT_EQ(16u, frame->GetWidth());
  };
  CapturedFrame c = lent;
  c.fourcc = FOURCC_YV12;
  refused(c, 64, 48);
  c = lent;
  c.rotation = 90;
  refused(c, 48, 64);
  c = lent;
  c.height = -48;
  refused(c, 64, 48);
  c = lent;
  c.kit_image = nullptr;
  refused(c, 64, 48);
  c = lent;
  // One byte off, the data is no longer the image's own Y plane, so taking the image could show
  // another picture than the sample.
  c.data = image->y + 1;
  refused(c, 64, 48);
  c = lent;
  c.data_size -= 1;
  refused(c, 64, 48);
  c = lent;
  c.width = 32;
  refused(c, 32, 48);
  refused(lent, 66, 48);
  refused(lent, 0, 48);
  refused(lent, 64, 49);
  // A cropped image is no whole picture to take.
  ASSERT_TRUE(platform::DezImage420Crop(image, 0, 0, 32, 24));
  // The frame's size agrees with the crop, but the image was built as 64x48, and that mismatch
  // marks it as cropped.
  c = lent;
  c.width = 32;
  c.height = 24;
  refused(c, 32, 24);
  platform::DezImage420Uncrop(image);
  // Nor is a record the kit did not build.
  platform::DezImage420 loose = *image;
  // The stack copy shares the planes of |image|. With built sizes of 0 it no longer matches its
  // own width and height, so it is refused and does not reach a frame that would destroy it.
  loose.built_width = 0;
  loose.built_height = 0;
  platform::DezImage420* loose_image = &loose;
  c = lent;
  c.kit_image = &loose_image;
  EXPECT_FALSE(frame->TakeCapturedImage(&c, 64, 48));
  EXPECT_EQ(&loose, loose_image);
  // An empty slot lends nothing.
  platform::DezImage420* none = nullptr;
  c = lent;
  c.kit_image = &none;
  EXPECT_FALSE(frame->TakeCapturedImage(&c, 64, 48));
  EXPECT_TRUE(frame->TakeCapturedImage(&lent, 64, 48));
  EXPECT_EQ(held, slot);
  platform::DezImage420Destruct(slot);
}

TEST(DezVideoFrameTest, FailedResetKeepsPreviousPicture) {
  std::unique_ptr<DezVideoFrame> frame = MakeFrame(16, 16);
  const uint8_t* y = frame->GetYPlane();
  uint8_t two[2] = {1, 2};
  EXPECT_FALSE(frame->Reset(FOURCC_I420, 16, 16, 16, 16, two, 2, 1, 1, 0, 0, 0));
  EXPECT_EQ(y, frame->GetYPlane());
  EXPECT_EQ(33, frame->GetElapsedTime());

  // An MJPG sample that is not a picture: the conversion's error is logged.
  std::vector<uint8_t> junk(64, 0x55);
  LogCapture log;
  EXPECT_FALSE(frame->Reset(FOURCC_MJPG, 16, 16, 16, 16, junk.data(), junk.size(), 1, 1, 0, 0,
                            0));
  EXPECT_TRUE(log.Contains("Error parsing format: MJPG return code: "));
  EXPECT_EQ(16u, frame->GetWidth());
  EXPECT_EQ(33, frame->GetElapsedTime());

  // The kit cannot build the image: the failed record is released, the
  // frame unchanged.
  platform::DezImage420FailNextConstructionForTesting();
  // Another size is needed here: for 16x16 the held image would be reused and nothing constructed.
  std::vector<uint8_t> other = MakeI420(8, 8);
  EXPECT_FALSE(frame->Reset(FOURCC_I420, 8, 8, 8, 8, other.data(), other.size(), 1, 1, 0, 0, 0));
  EXPECT_EQ(16u, frame->GetWidth());
  platform::DezImage420FailNextConstructionForTesting();
  EXPECT_EQ(nullptr, frame->CreateEmptyFrame(8, 8, 1, 1, 0, 0));
}

TEST(DezVideoFrameTest, BlackAndEmptyFrames) {
  DezVideoFrame frame;
  EXPECT_EQ(0u, frame.GetWidth());
  EXPECT_EQ(nullptr, frame.GetYPlane());
  EXPECT_FALSE(frame.MakeExclusive());
  std::unique_ptr<VideoFrame> empty_copy(frame.Copy());
  ASSERT_NE(nullptr, empty_copy);
  EXPECT_EQ(0u, empty_copy->GetWidth());
  ASSERT_TRUE(frame.InitToBlack(5, 3, 1, 1, 7, 8));
  std::vector<uint8_t> out(VideoFrame::SizeOf(5, 3));
  // Luma takes 5 x 3 bytes and each chroma plane 3 x 2. Black is 16 in luma and 128 in both chroma
  // planes.
  EXPECT_EQ(15u + 2 * 6, frame.CopyToBuffer(out.data(), out.size()));
  for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(i < 15 ? 16 : 128, out[i]) << i;
  const uint8_t* y = frame.GetYPlane();
  ASSERT_TRUE(frame.InitToBlack(5, 3, 1, 1, 9, 10));
  EXPECT_EQ(y, frame.GetYPlane());  // same size: the image is reused
  EXPECT_EQ(9, frame.GetElapsedTime());
}

TEST(DezVideoFrameTest, RgbConversion) {
  std::unique_ptr<DezVideoFrame> frame = MakeFrame(4, 2);
  std::vector<uint8_t> rgb(4 * 4 * 2);
  LogCapture log;
  // 4 pixels of 4 bytes in 2 rows make 32. The same 32 comes back for a short buffer, so the
  // return value alone does not tell whether the conversion was made.
  EXPECT_EQ(32u, frame->ConvertToRgbBuffer(FOURCC_ARGB, rgb.data(), 31, 16));
  EXPECT_TRUE(log.Contains("RGB buffer is not large enough"));
  EXPECT_EQ(32u, frame->ConvertToRgbBuffer(FOURCC_ARGB, rgb.data(), rgb.size(), 16));
  EXPECT_EQ(255, rgb[3]);  // opaque alpha
  // A negative stride writes the rows bottom-up inside the buffer.
  std::vector<uint8_t> bottom_up(rgb.size());
  EXPECT_EQ(32u, frame->ConvertToRgbBuffer(FOURCC_ARGB, bottom_up.data(), bottom_up.size(), -16));
  EXPECT_TRUE(std::equal(rgb.begin(), rgb.begin() + 16, bottom_up.begin() + 16));
  EXPECT_TRUE(std::equal(rgb.begin() + 16, rgb.end(), bottom_up.begin()));
  EXPECT_EQ(0u, frame->ConvertToRgbBuffer(MakeFourCC('Z', 'Z', 'Z', 'Z'), rgb.data(),
                                          rgb.size(), 16));
  EXPECT_TRUE(log.Contains("RGB type not supported: "));
}

TEST(VideoFrameStretchTest, BufferSizeAndCrop) {
  std::unique_ptr<DezVideoFrame> frame = MakeFrame(640, 360);
  const size_t needed = VideoFrame::SizeOf(320, 240);
  std::vector<uint8_t> buffer(needed, 0xEE);
  // A null buffer yields 0 here, unlike CopyToBuffer, which returns the needed size for one.
  EXPECT_EQ(0u, frame->StretchToBuffer(320, 240, nullptr, needed, false, true));
  EXPECT_EQ(needed, frame->StretchToBuffer(320, 240, buffer.data(), needed - 1, false, true));
  for (uint8_t b : buffer) ASSERT_EQ(0xEE, b);  // one byte short: nothing written

  // 640x360 into 320x240 with crop keeps 480x360 from x = 80: point
  // sampling at 2/3 reads luma x + y from column 80 on.
  EXPECT_EQ(needed, frame->StretchToBuffer(320, 240, buffer.data(), needed, false, true));
  std::unique_ptr<VideoFrame> cropped(frame->Stretch(320, 240, false, true));
  ASSERT_NE(nullptr, cropped);
  EXPECT_EQ(320u, cropped->GetWidth());
  EXPECT_EQ(33, cropped->GetElapsedTime());
  EXPECT_EQ(44, cropped->GetTimeStamp());
  EXPECT_EQ(0, std::memcmp(buffer.data(), cropped->GetYPlane(), 320));
  // The same through a 480x360 window cut by hand.
  std::vector<uint8_t> window = MakeI420(640, 360);
  // Reset picks the 480 middle columns, starting at (640 - 480) / 2 = 80, so a stretch without
  // crop has to match the cropped one.
  DezVideoFrame cut;
  ASSERT_TRUE(cut.Reset(FOURCC_I420, 640, 360, 480, 360, window.data(), window.size(), 1, 1, 0,
                        0, 0));
  EXPECT_EQ(80, cut.GetYPlane()[0]);
  std::unique_ptr<VideoFrame> scaled(cut.Stretch(320, 240, false, false));
  ASSERT_NE(nullptr, scaled);
  // Spot-checks seven rows, 0 to 222; each frame's own pitch is used because the two need not be
  // equal.
  for (int row = 0; row < 240; row += 37) {
    ASSERT_EQ(0, std::memcmp(scaled->GetYPlane() + row * scaled->GetYPitch(),
                             cropped->GetYPlane() + row * cropped->GetYPitch(), 320))
        << row;
  }

  // A taller source keeps its centre rows.
  std::unique_ptr<DezVideoFrame> tall = MakeFrame(360, 640);
  std::unique_ptr<VideoFrame> wide(tall->Stretch(360, 320, false, true));
  ASSERT_NE(nullptr, wide);
  // kept height 320, k = (640 - 320) / 4 = 80: the Y plane starts 160 rows down.
  EXPECT_EQ(160, wide->GetYPlane()[0]);
}

}  // namespace
}  // namespace phone
