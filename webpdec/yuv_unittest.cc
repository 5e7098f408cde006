// YUV to RGB: worked values of the conversion and the layouts, the fancy
// upsampler against a model of its 9-3-3-1 weights, the edge cases of its
// rows, and SSE2 = plain at widths 1 .. 67.
#include "webpdec/yuv.h"
#include "webpdec/testing/decoder_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace webpdec {
namespace {

using Bytes = std::vector<uint8_t>;

using testing::NoFeatures;

TEST(WebpYuvTest, ConversionValues) {
  struct Case {
    int y, r, g, b;
  };
  // With u = v = 128 all chroma offsets are 0, so these check the clip table alone: y = 0 clamps
  // from below, 16 and 235 are the ends of the luma range, and 126 gives (110 * 76283 + 32768) >>
  // 16 = 128.
  for (const Case& c : {Case{0, 0, 0, 0}, Case{16, 0, 0, 0}, Case{235, 255, 255, 255},
                        Case{255, 255, 255, 255}, Case{126, 128, 128, 128}}) {
    const Rgb rgb = YuvToRgb(c.y, 128, 128);
    EXPECT_EQ(rgb.r, c.r) << c.y;
    EXPECT_EQ(rgb.g, c.g) << c.y;
    EXPECT_EQ(rgb.b, c.b) << c.y;
  }
  // Every sample near BT.601 in floating point (the fixed point floors twice).
  for (int y = 0; y < 256; y += 5) {
    // Steps of 15 for chroma and 5 for luma include both 0 and 255, so the extreme sums that index
    // the clip tables are reached.
    for (int u = 0; u < 256; u += 15) {
      for (int v = 0; v < 256; v += 15) {
        // The factors here are the products of the fixed-point ones: red's 89858 / 65536 is 1.371,
        // and the clip table's 76283 / 65536 = 1.164 scales it to 1.596.
        const double l = 1.164 * (y - 16);
        auto clamp = [](double x) { return std::min(255.0, std::max(0.0, x)); };
        const Rgb rgb = YuvToRgb(y, u, v);
        ASSERT_NEAR(rgb.r, clamp(l + 1.596 * (v - 128)), 1.6) << y << " " << u << " " << v;
        ASSERT_NEAR(rgb.g, clamp(l - 0.391 * (u - 128) - 0.813 * (v - 128)), 1.6);
        ASSERT_NEAR(rgb.b, clamp(l + 2.018 * (u - 128)), 1.6);
      }
    }
  }
  // Both ends of the tables, a little beyond what PutPixel can reach, to pin the pointer offset as
  // well as the clamping.
  EXPECT_EQ(kClipRgb[-227], 0);
  EXPECT_EQ(kClipRgb[481], 255);
  EXPECT_EQ(kClipRgb4[481], 15);
}

TEST(WebpYuvTest, LayoutsAndAlpha) {
  // y = 235, u = v = 128 is white; y = 16 black.
  const uint8_t y[2] = {235, 16}, u[1] = {128}, v[1] = {128};
  struct Case {
    int layout;
    Bytes want;
  };
  // Two pixels per layout, white then black, so half of each expected array is one pixel. Black
  // with opaque alpha shows which byte or nibble holds the alpha.
  const Case cases[] = {
      {kLayoutRGB, {255, 255, 255, 0, 0, 0}},
      {kLayoutRGBA, {255, 255, 255, 255, 0, 0, 0, 255}},
      {kLayoutBGR, {255, 255, 255, 0, 0, 0}},
      {kLayoutBGRA, {255, 255, 255, 255, 0, 0, 0, 255}},
      {kLayoutARGB, {255, 255, 255, 255, 255, 0, 0, 0}},
      {kLayoutRGBA4444, {0xff, 0xff, 0x00, 0x0f}},
      {kLayoutRGB565, {0xff, 0xff, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    // The filler 0x55 differs from every expected byte, so a byte left unwritten fails the
    // comparison.
    Bytes top(c.want.size(), 0x55), bottom(c.want.size(), 0x55);
    PointSamplers[c.layout](y, y, u, v, top.data(), bottom.data(), 2);
    EXPECT_EQ(top, c.want) << c.layout;
    Bytes row(c.want.size(), 0x55);
    // 4:4:4 input needs one chroma sample per pixel and u and v hold one, so only the white pixel
    // is converted.
    Yuv444Converters[c.layout](y, u, v, row.data(), 1);
    EXPECT_EQ(Bytes(row.begin(), row.begin() + c.want.size() / 2),
              Bytes(c.want.begin(), c.want.begin() + c.want.size() / 2))
        << c.layout;
    // Keep-alpha leaves the alpha bytes (the 4444 low nibble) alone.
    Bytes kept(c.want.size(), 0x55);
    PointSamplersKeepAlpha[c.layout](y, y, u, v, kept.data(), bottom.data(), 2);
    for (size_t i = 0; i < kept.size(); ++i) {
      // Position of the alpha byte within a pixel: last for RGBA and BGRA, first for ARGB. Layouts
      // without one expect every byte to be written.
      const bool alpha = (c.layout == kLayoutRGBA || c.layout == kLayoutBGRA) ? i % 4 == 3
                         : c.layout == kLayoutARGB                          ? i % 4 == 0
                                                                            : false;
      // The second byte of a 4444 pixel holds blue above alpha: blue must be new while the low
      // nibble keeps the filler's 5.
      if (c.layout == kLayoutRGBA4444 && i % 2 == 1) {
        EXPECT_EQ(kept[i] & 0x0f, 0x05);
        EXPECT_EQ(kept[i] & 0xf0, c.want[i] & 0xf0);
      } else {
        EXPECT_EQ(kept[i], alpha ? 0x55 : c.want[i]) << c.layout << " byte " << i;
      }
    }
  }
  // RGB 565 packing and the 4444 nibbles of a colour.
  const Rgb rgb = YuvToRgb(100, 90, 200);
  uint8_t packed[2];
  // Both output rows may share the buffer here because both are made from the same input.
  PointSamplers[kLayoutRGB565](y, y, u, v, packed, packed, 1);
  const uint8_t grey = 255;
  EXPECT_EQ(packed[0], (grey & 0xf8) | (grey >> 5));
  const uint8_t c100[1] = {100}, c90[1] = {90}, c200[1] = {200};
  Yuv444Converters[kLayoutRGB565](c100, c90, c200, packed, 1);
  EXPECT_EQ(packed[0], (rgb.r & 0xf8) | (rgb.g >> 5));
  EXPECT_EQ(packed[1], ((rgb.g << 3) & 0xe0) | (rgb.b >> 3));
  Yuv444Converters[kLayoutRGBA4444](c100, c90, c200, packed, 1);
  EXPECT_EQ(packed[1] & 0x0f, 0x0f);
}

// The fancy rule per channel: (9 nearest + 3 + 3 + 1 farthest + 8) >> 4 in
// the interior, (3 near + 1 far + 2) >> 2 at the first and (even) last pixel.
int FancyModel(const Bytes& near, const Bytes& far, int x, int width) {
  // Edge pixels have a single chroma column, so only the rows are blended. Width 1 is covered by x
  // == 0.
  if (x == 0 || (width % 2 == 0 && x == width - 1)) {
    const int c = x == 0 ? 0 : (width - 1) / 2;
    return (3 * near[c] + far[c] + 2) >> 2;
  }
  // Pixel 2c - 1 is nearest column c - 1, pixel 2c nearest column c.
  const int nearest = x % 2 ? (x - 1) / 2 : x / 2;
  // Pixel 3 has nearest column 1 and other column 2; pixel 4 has nearest 2 and other 1. The last
  // pixel of an odd width is even, so its other column lies to the left and stays in range.
  const int other = x % 2 ? nearest + 1 : nearest - 1;
  return (9 * near[nearest] + 3 * near[other] + 3 * far[nearest] + far[other] + 8) >> 4;
}

TEST(WebpYuvTest, FancyUpsamplerModelAndEdges) {
  std::mt19937 rng(4);
  // InitUpsamplers consults the query only while it runs, so the real one can be put back straight
  // away; the slots keep what was stored until the next call.
  CpuFeatureQuery.store(NoFeatures);
  InitUpsamplers();
  CpuFeatureQuery.store(CpuHasFeature);
  // Width 1 has only the first pixel, 2 only the two edge pixels, and 3 is the first with an
  // interior pair.
  for (int width : {1, 2, 3, 4, 7, 8, 33}) {
    const int cw = (width + 1) / 2;
    Bytes ty(width), by(width), tu(cw), tv(cw), bu(cw), bv(cw);
    for (Bytes* b : {&ty, &by, &tu, &tv, &bu, &bv}) {
      for (auto& x : *b) x = static_cast<uint8_t>(rng());
    }
    Bytes top(3 * width), bottom(3 * width);
    FancyUpsamplers[kLayoutRGB](ty.data(), by.data(), tu.data(), tv.data(), bu.data(), bv.data(),
                                top.data(), bottom.data(), width);
    for (int x = 0; x < width; ++x) {
      // The near and far chroma rows swap between the two output rows: the top row leans on tu and
      // tv, the bottom row on bu and bv.
      const Rgb t = YuvToRgb(ty[x], FancyModel(tu, bu, x, width), FancyModel(tv, bv, x, width));
      const Rgb b = YuvToRgb(by[x], FancyModel(bu, tu, x, width), FancyModel(bv, tv, x, width));
      ASSERT_EQ(Bytes(top.begin() + 3 * x, top.begin() + 3 * x + 3), (Bytes{t.r, t.g, t.b}))
          << width << " x " << x;
      ASSERT_EQ(Bytes(bottom.begin() + 3 * x, bottom.begin() + 3 * x + 3), (Bytes{b.r, b.g, b.b}))
          << width << " x " << x;
    }
    // A null luma row leaves its output row untouched.
    Bytes untouched(3 * width, 0x33);
    FancyUpsamplers[kLayoutRGB](nullptr, by.data(), tu.data(), tv.data(), bu.data(), bv.data(),
                                untouched.data(), bottom.data(), width);
    EXPECT_EQ(untouched, Bytes(3 * width, 0x33));
  }
}

TEST(WebpYuvTest, Sse2UpsamplersEqualPlain) {
  // Without SSE2 the slots hold the plain forms, and the comparison would test them against
  // themselves.
  if (CpuHasFeature(0) == 0) GTEST_SKIP() << "no SSE2";
  // Needed again because the slots may still hold what an earlier test stored under another query.
  InitUpsamplers();
  std::mt19937 rng(8);
  // 33 is the first width with a full 16-column block, 35 the first with a block and a remainder,
  // and 67 has two blocks and a remainder.
  for (int width = 1; width <= 67; ++width) {
    const int cw = (width + 1) / 2;
    Bytes ty(width), by(width), tu(cw), tv(cw), bu(cw), bv(cw);
    for (Bytes* b : {&ty, &by, &tu, &tv, &bu, &bv}) {
      for (auto& x : *b) x = static_cast<uint8_t>(rng());
    }
    // Layouts 4 to 6 have no SSE2 form, so there both pointers are the same plain function.
    for (int layout = 0; layout <= kLayoutRGB565; ++layout) {
      for (bool keep : {false, true}) {
        const FancyUpsamplerFn simd =
            keep ? FancyUpsamplersKeepAlpha[layout].Get() : FancyUpsamplers[layout].Get();
        const FancyUpsamplerFn plain = PlainFancyUpsampler(layout, keep);
        for (int rows = 0; rows < 3; ++rows) {  // both, top only, bottom only
          // Four bytes per pixel fit the widest layout, with at least 8 to spare. Whole buffers
          // are compared, so a stray write past the row, into a skipped row or over a kept alpha
          // byte shows up as a difference.
          Bytes a_top(4 * width + 8, 0x5a), a_bottom = a_top, b_top = a_top, b_bottom = a_top;
          const uint8_t* top_y = rows == 2 ? nullptr : ty.data();
          const uint8_t* bottom_y = rows == 1 ? nullptr : by.data();
          simd(top_y, bottom_y, tu.data(), tv.data(), bu.data(), bv.data(), a_top.data(),
               a_bottom.data(), width);
          plain(top_y, bottom_y, tu.data(), tv.data(), bu.data(), bv.data(), b_top.data(),
                b_bottom.data(), width);
          ASSERT_EQ(a_top, b_top) << "width " << width << " layout " << layout << " keep " << keep;
          ASSERT_EQ(a_bottom, b_bottom) << "width " << width << " layout " << layout;
        }
      }
    }
  }
}

}  // namespace
}  // namespace webpdec
