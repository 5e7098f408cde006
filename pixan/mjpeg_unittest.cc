/*
 * Tests the decoder class directly and then the two conversion functions built on it, using JPEG
 * images generated in memory. The decoder tests record the row counts and first luma rows that
 * reach the callback, which shows how a frame is cut into blocks and centred. The conversion tests
 * compare whole planes with a separate raw decode of the same bytes, measure the distance from the
 * source picture, and check result codes for samples that must be refused. One decoder object is
 * deliberately carried through several frames, so each step has to leave it idle for the next
 * load.
 */
#include "pixan/mjpeg.h"
#include "pixan/test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "pixan/argb_convert.h"
#include "pixan/jpeg_test_util.h"
#include "pixan/mjpeg_decoder.h"
#include "pixan/yuv_to_i420.h"

namespace pixan {
namespace {

using Bytes = std::vector<uint8_t>;
using testing_util::JpegSpec;
using testing_util::MakeJpeg;
using testing_util::RawDecode;

using testing_util::I420;

// The destination strides equal the plane widths, so the planes have no padding and can be
// compared as whole vectors. The destination width is always that of the output picture; only its
// height is passed separately.
int Decode(const Bytes& jpeg, I420& out, int src_w, int src_h, int dst_h) {
  return MJPGToI420(jpeg.data(), static_cast<int64_t>(jpeg.size()), out.y.data(), out.w,
                    out.u.data(), out.cw, out.v.data(), out.cw, src_w, src_h, out.w, dst_h);
}

// Rows |first|..|first + rows - 1| of a raw plane cut to |width| bytes.
Bytes Cut(const testing_util::RawPlanes& raw, int c, int width, int first, int rows) {
  Bytes out;
  for (int r = first; r < first + rows; ++r) {
    const uint8_t* p = raw.planes[c].data() + static_cast<size_t>(r) * raw.widths[c];
    out.insert(out.end(), p, p + width);
  }
  return out;
}

// width must be set before decoding, because Record copies that many bytes from the start of each
// delivery.
struct Delivery {
  std::vector<int> rows;
  std::vector<Bytes> first_luma_rows;
  int width;
};

// The row is copied, not pointed to, since the decoder reuses its row buffers for the next block.
void Record(void* opaque, const uint8_t* const* planes, const int*, int rows) {
  auto* d = static_cast<Delivery*>(opaque);
  d->rows.push_back(rows);
  d->first_luma_rows.emplace_back(planes[0], planes[0] + d->width);
}

TEST(MJpegDecoderTest, MarkerTest) {
  Bytes jpeg = MakeJpeg({});
  EXPECT_TRUE(ValidateJpeg(jpeg.data(), jpeg.size()));
  // The generated image ends with the end marker, which the last check of this test relies on when
  // it drops two bytes.
  EXPECT_EQ(jpeg[jpeg.size() - 2], 0xff);
  EXPECT_EQ(jpeg.back(), 0xd9);
  Bytes trailing = jpeg;
  trailing.insert(trailing.end(), {1, 2, 3});
  EXPECT_TRUE(ValidateJpeg(trailing.data(), trailing.size()));
  // 63 bytes with both markers in place fail on length alone; one more zero byte reaches the
  // minimum of 64, and the same markers then pass.
  Bytes small(63, 0);
  small[0] = 0xff, small[1] = 0xd8, small[61] = 0xff, small[62] = 0xd9;
  EXPECT_FALSE(ValidateJpeg(small.data(), small.size()));
  small.push_back(0);
  EXPECT_TRUE(ValidateJpeg(small.data(), small.size()));
  Bytes no_start = jpeg;
  no_start[1] = 0xd7;
  EXPECT_FALSE(ValidateJpeg(no_start.data(), no_start.size()));
  Bytes no_end(jpeg.begin(), jpeg.end() - 2);
  EXPECT_FALSE(ValidateJpeg(no_end.data(), no_end.size()));
}

TEST(MJpegDecoderTest, RowBlocksAndStrides) {
  MJpegDecoder decoder;
  const Bytes frame420 = MakeJpeg({.width = 640, .height = 480});
  ASSERT_TRUE(decoder.LoadFrame(frame420.data(), frame420.size()));
  EXPECT_EQ(decoder.GetComponentStride(0), 640);
  EXPECT_EQ(decoder.GetComponentStride(1), 320);
  EXPECT_EQ(decoder.GetVertSubSampFactor(1), 2);
  Delivery all{{}, {}, 640};
  ASSERT_TRUE(decoder.DecodeToCallback(Record, &all, 640, 480));
  // 480 rows in blocks of 16 make 30 deliveries.
  EXPECT_EQ(all.rows, std::vector<int>(30, 16));

  // 470 of 480 rows: 5 rows skipped; 11, 28 times 16, 11.
  ASSERT_TRUE(decoder.LoadFrame(frame420.data(), frame420.size()));
  Delivery centre{{}, {}, 640};
  ASSERT_TRUE(decoder.DecodeToCallback(Record, &centre, 640, 470));
  std::vector<int> want = {11};
  want.insert(want.end(), 28, 16);
  want.push_back(11);
  EXPECT_EQ(centre.rows, want);
  const testing_util::RawPlanes raw = RawDecode(frame420);
  // The first delivery starts inside block 0, at row 5; the second starts at row 16, the top of
  // the next block.
  EXPECT_EQ(centre.first_luma_rows[0], Cut(raw, 0, 640, 5, 1));
  EXPECT_EQ(centre.first_luma_rows[1], Cut(raw, 0, 640, 16, 1));

  // Wrong sizes are refused; the decoder can load again afterwards.
  ASSERT_TRUE(decoder.LoadFrame(frame420.data(), frame420.size()));
  EXPECT_FALSE(decoder.DecodeToCallback(Record, &all, 642, 480));
  EXPECT_FALSE(decoder.DecodeToCallback(Record, &all, 640, 481));
  // A refused size leaves the frame loaded, so it must be unloaded before the next LoadFrame.
  EXPECT_TRUE(decoder.UnloadFrame());

  // Minus the frame's height reads every row block (so a frame cut short
  // fails) and delivers none; a height of 0 reads the blocks above the
  // centre and delivers none; other negative heights are refused.
  Bytes cut = MakeJpeg({.width = 64, .height = 48, .comment_with_end_marker = true});
  // The cut removes the final end marker, yet LoadFrame must still succeed below, so the marker in
  // the comment has to satisfy ValidateJpeg. The failure must then come from reading the blocks.
  cut.resize(cut.size() * 3 / 4);
  // The skip is half of frame height minus requested height. Frame height 75 with -75 gives 75:
  // four blocks of 16, then a fifth block for the remaining 11 rows. The 4:4:4 frame has blocks of
  // 8, so 31 rows take three blocks and a fourth for the last 7. Height 0 of 40 skips 20, one
  // block and 4 rows of the second.
  const struct {
    const char* name;
    Bytes frame;
    int width, height;
    bool want;
  } kSkips[] = {
      {"whole 640x480", frame420, 640, -480, true},
      {"whole 101x75, a part block", MakeJpeg({.width = 101, .height = 75}), 101, -75, true},
      {"whole 4:4:4", MakeJpeg({.width = 45, .height = 31, .h0 = 1, .v0 = 1}), 45, -31, true},
      {"whole, cut short", cut, 64, -48, false},
      {"zero", frame420, 640, 0, true},
      {"zero, a part block skipped", MakeJpeg({.width = 64, .height = 40}), 64, 0, true},
      {"minus one", frame420, 640, -1, false},
      {"minus one less", frame420, 640, -479, false},
      {"minus one more", frame420, 640, -481, false},
  };
  for (const auto& c : kSkips) {
    ASSERT_TRUE(decoder.LoadFrame(c.frame.data(), c.frame.size())) << c.name;
    Delivery none{{}, {}, c.width};
    EXPECT_EQ(decoder.DecodeToCallback(Record, &none, c.width, c.height), c.want) << c.name;
    EXPECT_TRUE(none.rows.empty()) << c.name;
    // Needed after the refused heights, which leave the frame loaded; after a finished or failed
    // decode the library is already idle and this must still return true.
    EXPECT_TRUE(decoder.UnloadFrame()) << c.name;
  }

  // 4:2:2 of width 642 in the same decoder.
  const Bytes frame422 = MakeJpeg({.width = 642, .height = 32, .h0 = 2, .v0 = 1});
  ASSERT_TRUE(decoder.LoadFrame(frame422.data(), frame422.size()));
  // 642 rounds up to 648, the next multiple of 8; half of it, 321, rounds up to 328.
  EXPECT_EQ(decoder.GetComponentStride(0), 648);
  EXPECT_EQ(decoder.GetComponentStride(1), 328);
  EXPECT_EQ(decoder.GetVertSubSampFactor(1), 1);
  EXPECT_TRUE(decoder.UnloadFrame());
}

// The planes equal the library's own raw decode: copied for 4:2:0 and
// converted by the 4:2:2, 4:4:4, 4:1:1 and grey rules from the whole raw
// planes otherwise.
TEST(MJpegTest, PlanesEqualTheLibrarysRawDecode) {
  struct Case {
    JpegSpec spec;
    const char* name;
  };
  // The odd sizes leave partly covered blocks at the right and bottom edges, where padding could
  // leak into the result.
  const Case cases[] = {
      {{.width = 640, .height = 480}, "420"},
      {{.width = 101, .height = 75}, "420 odd"},
      {{.width = 96, .height = 70, .restart_rows = 1}, "420 restart"},
      {{.width = 90, .height = 66, .progressive = true}, "420 progressive"},
      {{.width = 102, .height = 37, .h0 = 2, .v0 = 1}, "422"},
      {{.width = 45, .height = 31, .h0 = 1, .v0 = 1}, "444"},
      {{.width = 84, .height = 20, .h0 = 4, .v0 = 1}, "411"},
      {{.width = 50, .height = 41, .components = 1}, "grey"},
  };
  for (const Case& c : cases) {
    const JpegSpec& s = c.spec;
    const Bytes jpeg = MakeJpeg(s);
    const testing_util::RawPlanes raw = RawDecode(jpeg);
    I420 got(s.width, s.height), want(s.width, s.height);
    ASSERT_EQ(Decode(jpeg, got, s.width, s.height, s.height), 0) << c.name;
    // A grey frame has a single raw plane, so the expected chroma comes from the grey conversion.
    if (s.components == 1) {
      I400ToI420(raw.planes[0].data(), raw.widths[0], want.y.data(), want.w, want.u.data(),
                 want.cw, want.v.data(), want.cw, s.width, s.height);
    } else {
      using Convert = int (*)(const uint8_t*, int, const uint8_t*, int, const uint8_t*, int,
                              uint8_t*, int, uint8_t*, int, uint8_t*, int, int, int);
      // Null stands for 4:2:0, which needs no conversion. The order matters: 2 by 2 is tested
      // before the plain horizontal factor of 2, which then means 4:2:2.
      const Convert convert = s.h0 == 2 && s.v0 == 2 ? nullptr
                              : s.h0 == 2            ? I422ToI420
                              : s.h0 == 1            ? I444ToI420
                                                     : I411ToI420;
      if (convert == nullptr) {
        // Raw planes have their own widths, which may exceed the picture's, so each row is cut
        // before comparing.
        want.y = Cut(raw, 0, s.width, 0, s.height);
        want.u = Cut(raw, 1, want.cw, 0, want.ch);
        want.v = Cut(raw, 2, want.cw, 0, want.ch);
      } else {
        convert(raw.planes[0].data(), raw.widths[0], raw.planes[1].data(), raw.widths[1],
                raw.planes[2].data(), raw.widths[2], want.y.data(), want.w, want.u.data(),
                want.cw, want.v.data(), want.cw, s.width, s.height);
      }
    }
    EXPECT_EQ(got.y, want.y) << c.name;
    EXPECT_EQ(got.u, want.u) << c.name;
    EXPECT_EQ(got.v, want.v) << c.name;

    // ARGB is the I420 picture converted.
    Bytes argb(4 * s.width * s.height), want_argb(argb.size());
    ASSERT_EQ(MJPGToARGB(jpeg.data(), static_cast<int64_t>(jpeg.size()), argb.data(),
                         4 * s.width, s.width, s.height, s.width, s.height),
              0);
    // Only 4:2:0 frames are compared byte for byte in ARGB; for the other layouts the result code
    // alone is checked.
    if (s.h0 == 2 && s.v0 == 2 && s.components == 3) {
      I420ToARGB(got.y.data(), got.w, got.u.data(), got.cw, got.v.data(), got.cw,
                 want_argb.data(), 4 * s.width, s.width, s.height);
      EXPECT_EQ(argb, want_argb) << c.name;
    }
  }
}

TEST(MJpegTest, CloseToTheSourceAndCentred) {
  const JpegSpec spec{.width = 64, .height = 48, .quality = 90};
  const Bytes jpeg = MakeJpeg(spec);
  I420 full(64, 48);
  ASSERT_EQ(Decode(jpeg, full, 64, 48, 48), 0);
  double error = 0;
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      const double d = full.y[y * 64 + x] - testing_util::JpegSourceValue(0, x, y);
      error += d * d;
    }
  }
  // error divided by the 3072 pixels is the mean squared error. The limit of 30 dB allows a mean
  // of about 65, that is, a typical difference of about 8 levels.
  const double psnr = 10 * std::log10(255.0 * 255.0 / (error / (64 * 48)));
  EXPECT_GE(psnr, 30.0);
  // 24 of 48 rows: the middle ones.
  I420 middle(64, 24);
  ASSERT_EQ(Decode(jpeg, middle, 64, 48, 24), 0);
  // 24 rows are left out, 12 above and 12 below, so rows 12 to 35 remain. They reach the output as
  // 4, 16 and 4 rows, which also covers a start and an end inside a block.
  EXPECT_EQ(middle.y, Bytes(full.y.begin() + 12 * 64, full.y.begin() + 36 * 64));
}

TEST(MJpegTest, ResultsForBadFrames) {
  const Bytes good = MakeJpeg({.width = 64, .height = 48});
  struct Case {
    const char* name;
    Bytes sample;
    int64_t size;  // -2: the sample's own size
    int src_w, src_h, dst_h;
    int want;
  };
  // Half the file keeps a readable header and an end marker inside the comment, so the sample is
  // meant to fail in the decode and not in the marker test.
  Bytes truncated = MakeJpeg({.width = 64, .height = 48, .comment_with_end_marker = true});
  truncated.resize(truncated.size() / 2);
  Bytes corrupt = good;
  // Finds the baseline frame header: two marker bytes and two length bytes come before the
  // precision byte, hence the offset of 4.
  for (size_t i = 0; i + 4 < corrupt.size(); ++i) {
    if (corrupt[i] == 0xff && corrupt[i + 1] == 0xc0) {
      corrupt[i + 4] = 3;  // a sample precision the library does not decode
      break;
    }
  }
  // Results of -1 are for unusable samples or destinations, results of 1 for frames that can be
  // read but have another size or layout than expected.
  const Case cases[] = {
      {"unknown size", good, -1, 64, 48, 48, -1},
      {"negative size", good, -5, 64, 48, 48, -1},
      {"not a JPEG", Bytes(200, 7), -2, 64, 48, 48, -1},
      {"short", Bytes(good.begin(), good.begin() + 63), -2, 64, 48, 48, -1},
      {"truncated", truncated, -2, 64, 48, 48, -1},
      {"corrupt", corrupt, -2, 64, 48, 48, -1},
      {"wrong size", good, -2, 64, 36, 36, 1},
      {"cmyk", MakeJpeg({.width = 64, .height = 48, .components = 4}), -2, 64, 48, 48, 1},
      {"two components", MakeJpeg({.width = 64, .height = 48, .components = 2}), -2, 64, 48,
       48, 1},
      {"bottom-up destination", good, -2, 64, 48, -48, -1},
  };
  for (const Case& c : cases) {
    // The fill value makes any write to the destination visible.
    I420 out(64, 48, 0x5a);
    const int64_t size = c.size == -2 ? static_cast<int64_t>(c.sample.size()) : c.size;
    EXPECT_EQ(MJPGToI420(c.sample.data(), size, out.y.data(), 64, out.u.data(), 32,
                         out.v.data(), 32, c.src_w, c.src_h, 64, c.dst_h),
              c.want)
        << c.name;
    // A truncated frame may deliver rows before its data runs out, so its destination is not
    // compared. In the other cases the luma plane must be untouched.
    if (c.want == 1 || std::string(c.name) != "truncated") {
      EXPECT_EQ(out.y, Bytes(64 * 48, 0x5a)) << c.name;
    }
    Bytes argb(4 * 64 * 48, 0x5a);
    EXPECT_EQ(MJPGToARGB(c.sample.data(), size, argb.data(), 256, c.src_w, c.src_h, 64, c.dst_h),
              c.want)
        << c.name;
  }
}

}  // namespace
}  // namespace pixan
