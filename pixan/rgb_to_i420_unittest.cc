/*
 * Checks the RGB to I420 conversions where row pairing and kernel choice matter most: an odd last
 * row, a stride of 0, widths beyond the row buffer and images that end with their allocation.
 * Targets start as 0xcc, so unchanged planes prove that a refused call wrote nothing. Expected
 * bytes come mostly from the single-row kernels or from a second conversion of related input, so
 * the tests compare paths with each other and hold few fixed colour values.
 */
#include "pixan/rgb_to_i420.h"
#include "pixan/test_util.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "pixan/row.h"

namespace pixan {
namespace {

using Bytes = std::vector<uint8_t>;

// Output planes of 0xcc, so that bytes a conversion leaves alone show.
struct I420Out : testing_util::I420 {
  I420Out(int w, int h) : I420(w, h, 0xcc) {}
};

TEST(RgbToI420Test, OddHeightPairsTheLastRowWithItself) {
  // Width 2, height 3: rows of grey 40, 80 and 200.
  Bytes argb;
  for (uint8_t g : {40, 80, 200}) {
    for (int x = 0; x < 2; ++x) argb.insert(argb.end(), {g, g, g, 255});
  }
  I420Out out(2, 3);
  ASSERT_EQ(0, ARGBToI420(argb.data(), 8, out.y.data(), 2, out.u.data(), 1, out.v.data(), 1, 2,
                          3));
  uint8_t y_of[3], u_ref, v_ref;
  // Both pixels of a row are equal, so the luma of one pixel stands for the row and appears twice
  // in the expected plane.
  for (int i = 0; i < 3; ++i) ARGBToYRow(argb.data() + 8 * i, &y_of[i], 1);
  EXPECT_EQ(Bytes({y_of[0], y_of[0], y_of[1], y_of[1], y_of[2], y_of[2]}), out.y);
  // Grey chroma is 128 whatever the pairing; use colour to see it: row 2
  // alone gives chroma row 1.
  Bytes colour = argb;
  // Row 2 starts at byte 2 * 8 = 16 and pixels are stored B, G, R, A, so the blues are at 16 and
  // 20 and the reds at 18 and 22.
  colour[16] = colour[20] = 255;  // blue of row 2
  colour[18] = colour[22] = 0;    // red of row 2
  ASSERT_EQ(0, ARGBToI420(colour.data(), 8, out.y.data(), 2, out.u.data(), 1, out.v.data(), 1,
                          2, 3));
  // A stride of 0 makes the kernel average the row with itself, just as the conversion pairs an
  // odd last row.
  ARGBToUVRow(colour.data() + 16, 0, &u_ref, &v_ref, 2);
  EXPECT_EQ(u_ref, out.u[1]);
  EXPECT_EQ(v_ref, out.v[1]);
  // Chroma row 0 comes from rows 0 and 1, which are still grey; colour leaking in from row 2 would
  // move it off 128.
  EXPECT_EQ(128, out.u[0]);
}

TEST(RgbToI420Test, StrideZeroRepeatsTheRow) {
  Bytes argb;
  for (int x = 0; x < 4; ++x) argb.insert(argb.end(), {uint8_t(60 * x), 90, 200, 255});
  I420Out out(4, 2);
  ASSERT_EQ(0, ARGBToI420(argb.data(), 0, out.y.data(), 4, out.u.data(), 2, out.v.data(), 2, 4,
                          2));
  EXPECT_EQ(Bytes(out.y.begin(), out.y.begin() + 4), Bytes(out.y.begin() + 4, out.y.end()));
  // The two halves would also be equal if neither had been written, so the last byte must have
  // changed.
  EXPECT_NE(0xcc, out.y[7]);
}

TEST(RgbToI420Test, WidenedSourcesAreBoundedByTheRowBuffer) {
  // Accepting 2560 and refusing 2561 pins the value of kMaxRowBufferPixels.
  const int kWidth = 2560;
  Bytes src(3 * (kWidth + 1) * 2, 100);
  I420Out ok(kWidth, 2), refused(kWidth + 1, 2);
  EXPECT_EQ(0, RGB24ToI420(src.data(), 3 * kWidth, ok.y.data(), kWidth, ok.u.data(), ok.cw,
                           ok.v.data(), ok.cw, kWidth, 2));
  EXPECT_NE(0xcc, ok.y.back());
  using Op = int (*)(const uint8_t*, int, uint8_t*, int, uint8_t*, int, uint8_t*, int, int, int);
  // The 16-bit formats get a 3-byte stride too, which does not matter because the width is refused
  // before the source is read.
  for (Op op : {RGB24ToI420, RAWToI420, RGB565ToI420, ARGB1555ToI420, ARGB4444ToI420}) {
    EXPECT_EQ(-1, op(src.data(), 3 * (kWidth + 1), refused.y.data(), kWidth + 1,
                     refused.u.data(), refused.cw, refused.v.data(), refused.cw, kWidth + 1, 2));
    EXPECT_EQ(Bytes(refused.y.size(), 0xcc), refused.y);
    EXPECT_EQ(Bytes(refused.u.size(), 0xcc), refused.u);
  }
}

TEST(RgbToI420Test, BadArgumentsWriteNothing) {
  uint8_t src[64] = {};
  I420Out out(4, 2);
  using Op = int (*)(const uint8_t*, int, uint8_t*, int, uint8_t*, int, uint8_t*, int, int, int);
  for (Op op : {ARGBToI420, BGRAToI420, ABGRToI420, RGB24ToI420, RAWToI420, RGB565ToI420,
                ARGB1555ToI420, ARGB4444ToI420}) {
    EXPECT_EQ(-1, op(nullptr, 16, out.y.data(), 4, out.u.data(), 2, out.v.data(), 2, 4, 2));
    EXPECT_EQ(-1, op(src, 16, out.y.data(), 4, nullptr, 2, out.v.data(), 2, 4, 2));
    EXPECT_EQ(-1, op(src, 16, out.y.data(), 4, out.u.data(), 2, out.v.data(), 2, 0, 2));
    EXPECT_EQ(-1, op(src, 16, out.y.data(), 4, out.u.data(), 2, out.v.data(), 2, 4, 0));
  }
  // A null U must be noticed before the first Y row is written, so Y is the plane to check.
  EXPECT_EQ(Bytes(8, 0xcc), out.y);
}

TEST(RgbToI420Test, AlphaOfARGB1555NeverReachesTheImage) {
  std::mt19937 rng(5);
  // Width 24 is a whole number of 8-pixel widening steps but not of 16, and the height is odd, so
  // the SIMD widening, where available, handles the last row as well.
  const int w = 24, h = 3;
  std::vector<uint16_t> with_alpha(w * h), without(w * h);
  for (int i = 0; i < w * h; ++i) {
    without[i] = static_cast<uint16_t>(rng() & 0x7fff);
    // Only odd pixels get bit 15, so pixels with and without alpha sit side by side.
    with_alpha[i] = static_cast<uint16_t>(without[i] | ((i & 1) ? 0x8000 : 0));
  }
  I420Out a(w, h), b(w, h);
  const auto* pa = reinterpret_cast<const uint8_t*>(with_alpha.data());
  const auto* pb = reinterpret_cast<const uint8_t*>(without.data());
  ASSERT_EQ(0, ARGB1555ToI420(pa, 2 * w, a.y.data(), w, a.u.data(), a.cw, a.v.data(), a.cw, w, h));
  ASSERT_EQ(0, ARGB1555ToI420(pb, 2 * w, b.y.data(), w, b.u.data(), b.cw, b.v.data(), b.cw, w, h));
  EXPECT_EQ(a.y, b.y);
  EXPECT_EQ(a.u, b.u);
  EXPECT_EQ(a.v, b.v);
}

TEST(RgbToI420Test, OddHeightNeverReadsPastTheLastRow) {
  // Widths that are not whole steps of the SIMD widening, odd heights and
  // images that end exactly at the end of their allocation: the last row
  // must not be read in whole steps.
  using Op = int (*)(const uint8_t*, int, uint8_t*, int, uint8_t*, int, uint8_t*, int, int, int);
  // These rows are long enough for SIMD widening despite the partial step. 20 RGB24 pixels are 60
  // bytes, above the minimum of 48; two steps of 16 pixels read 96, so 36 bytes come from the row
  // below.
  const struct {
    Op op;
    int bpp, width;
  } kCases[] = {{RGB24ToI420, 3, 20},  {RAWToI420, 3, 17},       {RGB565ToI420, 2, 9},
                {ARGB1555ToI420, 2, 13}, {ARGB4444ToI420, 2, 30}};
  for (const auto& c : kCases) {
    for (int h : {1, 3, 5}) {
      const size_t bytes = static_cast<size_t>(c.bpp) * c.width * h;
      // The allocation has no slack, so a memory checker can report a read past the last row,
      // which the comparisons below might not reveal.
      std::unique_ptr<uint8_t[]> src(new uint8_t[bytes]);
      for (size_t i = 0; i < bytes; ++i) src[i] = static_cast<uint8_t>(i * 7);
      I420Out out(c.width, h), flipped(c.width, h);
      ASSERT_EQ(0, c.op(src.get(), c.bpp * c.width, out.y.data(), c.width, out.u.data(), out.cw,
                        out.v.data(), out.cw, c.width, h));
      // Flipped: the last row of the result is the first of the source.
      ASSERT_EQ(0, c.op(src.get(), c.bpp * c.width, flipped.y.data(), c.width,
                        flipped.u.data(), flipped.cw, flipped.v.data(), flipped.cw, c.width, -h));
      // Only luma is compared, because flipping an odd height changes the chroma pairs: with 3
      // rows, row 0 pairs with row 1 upright but with itself when flipped. The flipped call has a
      // negative stride and so widens portably.
      EXPECT_TRUE(std::equal(out.y.begin(), out.y.begin() + c.width,
                             flipped.y.end() - c.width));
    }
  }
}

}  // namespace
}  // namespace pixan
