/*
 * Checks the portable row functions against fixed expected values and, on x86, some SIMD forms
 * against the portable rows or values of their own. YUV to RGB comes first, with RowPixel as its
 * one-pixel reference; RGB and packed YUV to planar, 16-bit formats, copying and mirroring, and
 * the any-width wrappers follow. The tests share small helpers that build pixels and words, but no
 * state, so their order does not matter.
 */
#include "pixan/row.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pixan/cpuid.h"

namespace pixan {
namespace {

using Bytes = std::vector<uint8_t>;

// Runs YuvPixel once and returns its four bytes. The last four arguments place the channels: 24,
// 16, 8, 0 puts blue in byte 0 and alpha in byte 3.
Bytes RowPixel(uint8_t y, uint8_t u, uint8_t v, int a, int r, int g, int b) {
  Bytes out(4);
  YuvPixel(y, u, v, out.data(), a, r, g, b);
  return out;
}

TEST(YuvToRgbRowTest, PixelRule) {
  EXPECT_EQ(Bytes({0, 0, 0, 255}), RowPixel(16, 128, 128, 24, 16, 8, 0));
  // 219 * 74 >> 6 = 253: studio white does not reach 255.
  EXPECT_EQ(Bytes({253, 253, 253, 255}), RowPixel(235, 128, 128, 24, 16, 8, 0));
  // With chroma at 0, red and blue fall below the range and clamp to 0, while green rises to 135
  // although luma is 0.
  EXPECT_EQ(Bytes({0, 135, 0, 255}), RowPixel(0, 0, 0, 24, 16, 8, 0));
}

#if defined(PIXAN_X86)
TEST(YuvToRgbRowTest, SaturatedBlueAgreesInBothForms) {
  if (!TestCpuFlag(kCpuFlagSSSE3)) GTEST_SKIP() << "no SSSE3";
  uint8_t y[8], u[8], v[8];
  memset(y, 255, 8);
  memset(u, 255, 8);
  memset(v, 128, 8);
  // I444ToARGBRow_SSSE3 is the aligned form, so its destination is placed on a 16-byte boundary.
  alignas(16) uint8_t portable[32], simd[32];
  I444ToARGBRow(y, u, v, portable, 8);
  I444ToARGBRow_SSSE3(y, u, v, simd, 8);
  EXPECT_EQ(255, portable[0]);
  EXPECT_EQ(0, memcmp(portable, simd, 32));
}
#endif

TEST(YuvToRgbRowTest, ChromaSamplesOfOddRowsAndByteOrders) {
  // U = 16 * sample index + 128 offsets nothing else: read blue to see which
  // sample a pixel used.
  const uint8_t y[8] = {128, 128, 128, 128, 128, 128, 128, 128};
  const uint8_t u[4] = {100, 140, 180, 220};
  const uint8_t v[4] = {128, 128, 128, 128};
  auto blue_of = [&](uint8_t sample) {
    return RowPixel(128, sample, 128, 24, 16, 8, 0)[0];
  };
  uint8_t out[32];
  I422ToARGBRow(y, u, v, out, 5);
  // Pixel x uses sample x / 2, so the odd fifth pixel has sample 2 to itself.
  const int k422[5] = {0, 0, 1, 1, 2};
  for (int x = 0; x < 5; ++x) EXPECT_EQ(blue_of(u[k422[x]]), out[4 * x]) << x;
  I411ToARGBRow(y, u, v, out, 7);
  const int k411[7] = {0, 0, 0, 0, 1, 1, 1};
  for (int x = 0; x < 7; ++x) EXPECT_EQ(blue_of(u[k411[x]]), out[4 * x]) << x;

  // One pixel with distinct channels in the three byte orders.
  const uint8_t py = 120, pu = 90, pv = 170;
  uint8_t argb[4], bgra[4], abgr[4];
  I422ToARGBRow(&py, &pu, &pv, argb, 1);
  I422ToBGRARow(&py, &pu, &pv, bgra, 1);
  I422ToABGRRow(&py, &pu, &pv, abgr, 1);
  const uint8_t b = argb[0], g = argb[1], r = argb[2];
  // Equal channels would let a wrong byte order pass, so the test stops here unless all three
  // differ.
  ASSERT_TRUE(b != g && g != r && b != r);
  EXPECT_EQ(Bytes({255, r, g, b}), Bytes(bgra, bgra + 4));
  EXPECT_EQ(Bytes({r, g, b, 255}), Bytes(abgr, abgr + 4));
}

TEST(YuvToRgbRowTest, GreyRow) {
  const uint8_t y[2] = {77, 0};
  uint8_t out[8];
  I400ToARGBRow(y, out, 2);
  // Grey is copied without stretching the studio range: 77 stays 77, and alpha is filled with 255.
  EXPECT_EQ(Bytes({77, 77, 77, 255, 0, 0, 0, 255}), Bytes(out, out + 8));
}

// 16 ARGB pixels of one colour (bytes B, G, R, A).
Bytes Uniform(uint8_t b, uint8_t g, uint8_t r) {
  Bytes row;
  for (int i = 0; i < 16; ++i) row.insert(row.end(), {b, g, r, 0x80});
  return row;
}

// Each colour has two expected values because the two forms compute luma by different rules: white
// gives 235 in the portable form and 237 in SIMD.
TEST(RgbToYuvRowTest, LumaOfPrimariesInBothForms) {
  const struct {
    uint8_t b, g, r;
    int portable, simd;
  } kCases[] = {{255, 255, 255, 235, 237}, {0, 0, 0, 16, 16},     {0, 0, 255, 82, 81},
                {0, 255, 0, 144, 145},     {255, 0, 0, 41, 41}};
  for (const auto& c : kCases) {
    const Bytes row = Uniform(c.b, c.g, c.r);
    uint8_t y[16];
    ARGBToYRow(row.data(), y, 16);
    EXPECT_EQ(c.portable, y[15]);
#if defined(PIXAN_X86)
    if (TestCpuFlag(kCpuFlagSSSE3)) {
      ARGBToYRow_Unaligned_SSSE3(row.data(), y, 16);
      EXPECT_EQ(c.simd, y[0]);
    }
#endif
  }
}

TEST(RgbToYuvRowTest, Chroma) {
  uint8_t u[8], v[8];
  // Pure blue: U 240 portable, 239 SIMD; V 110 in both.
  const Bytes blue = Uniform(255, 0, 0);
  ARGBToUVRow(blue.data(), 0, u, v, 16);
  EXPECT_EQ(240, u[0]);
  EXPECT_EQ(110, v[0]);
#if defined(PIXAN_X86)
  if (TestCpuFlag(kCpuFlagSSSE3)) {
    ARGBToUVRow_Unaligned_SSSE3(blue.data(), 0, u, v, 16);
    EXPECT_EQ(239, u[7]);
    EXPECT_EQ(110, v[7]);
  }
#endif
  // Grey gives 128 from both forms.
  const Bytes grey = Uniform(90, 90, 90);
  ARGBToUVRow(grey.data(), 0, u, v, 16);
  EXPECT_EQ(128, u[3]);
  EXPECT_EQ(128, v[3]);

  // Stride 0 pairs the row with itself: a row of two colours averages only
  // across columns.
  const uint8_t two[8] = {200, 0, 0, 0, 100, 0, 0, 0};
  // Width 2 gives one sample, whose blue averages (200 + 100) / 2 = 150, the value avg holds in
  // both columns.
  ARGBToUVRow(two, 0, u, v, 2);
  uint8_t u_ref, v_ref;
  const uint8_t avg[8] = {150, 0, 0, 0, 150, 0, 0, 0};
  ARGBToUVRow(avg, 0, &u_ref, &v_ref, 2);
  EXPECT_EQ(u_ref, u[0]);

  // Width 5: three samples, the third from column 4 of both rows alone.
  uint8_t rows[2][20] = {};
  rows[0][16] = 255;  // blue of column 4, row 0
  rows[1][16] = 55;   // blue of column 4, row 1
  // The fill lets the check on u[3] show that width 5 writes (5 + 1) / 2 = 3 samples and no
  // fourth.
  memset(u, 0xee, sizeof(u));
  ARGBToUVRow(rows[0], 20, u, v, 5);
  // Blue is (255 + 55) / 2 = 155. The sum is even, so rounding plays no part in the comparison.
  const uint8_t col4[4] = {155, 0, 0, 0};
  ARGBToUVRow(col4, 0, &u_ref, &v_ref, 1);
  EXPECT_EQ(u_ref, u[2]);
  EXPECT_EQ(v_ref, v[2]);
  EXPECT_EQ(0xee, u[3]);
}

TEST(RgbToYuvRowTest, PackedYuv) {
  const uint8_t rows[2][4] = {{10, 20, 30, 40}, {50, 60, 70, 80}};
  uint8_t y[2], u, v;
  YUY2ToYRow(rows[0], y, 2);
  EXPECT_EQ(10, y[0]);
  EXPECT_EQ(30, y[1]);
  // U averages byte 1 of both rows, (20 + 60) / 2 = 40, and V averages byte 3, (40 + 80) / 2 = 60.
  YUY2ToUVRow(rows[0], 4, &u, &v, 2);
  EXPECT_EQ(40, u);
  EXPECT_EQ(60, v);
  UYVYToYRow(rows[0], y, 2);
  EXPECT_EQ(20, y[0]);
  EXPECT_EQ(40, y[1]);
  UYVYToUVRow(rows[0], 4, &u, &v, 2);
  EXPECT_EQ(30, u);
  EXPECT_EQ(50, v);
}

// Takes byte 0 as the low byte whatever the host order, so B, G, R, A in memory reads as
// 0xAARRGGBB.
uint32_t WordOf(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (p[3] << 24); }

Bytes Half(uint16_t w) { return {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8)}; }

TEST(PackedRowTest, WideningAndNarrowing) {
  using RowFn = void (*)(const uint8_t*, uint8_t*, int);
  // Short fields fill 8 bits by repeating their top bits, so a full field reaches 0xff. 0x0821 has
  // 1 in each field, which gives 1 << 3 = 8 for red and blue and 1 << 2 = 4 for green.
  const struct {
    RowFn widen;
    uint16_t in;
    uint32_t argb;  // 0xAARRGGBB
  } kWiden[] = {{RGB565ToARGBRow, 0xffff, 0xffffffff}, {RGB565ToARGBRow, 0x0821, 0xff080408},
                {ARGB1555ToARGBRow, 0x8000, 0xff000000}, {ARGB1555ToARGBRow, 0x7fff, 0x00ffffff},
                {ARGB4444ToARGBRow, 0x1234, 0x11223344}};
  for (const auto& c : kWiden) {
    uint8_t out[4];
    c.widen(Half(c.in).data(), out, 1);
    EXPECT_EQ(c.argb, WordOf(out)) << std::hex << c.in;
  }
  const uint8_t pixel[4] = {0xff, 0x80, 0x01, 0x7f};
  // Narrowing drops low bits without rounding: green 0x80 becomes 0x20 in six bits, or 0x400 in
  // place, and blue 0xff becomes 0x1f, so RGB565 gives 0x041f.
  const struct {
    RowFn narrow;
    uint16_t out;
  } kNarrow[] = {{ARGBToRGB565Row, 0x041f}, {ARGBToARGB1555Row, 0x021f},
                 {ARGBToARGB4444Row, 0x708f}};
  for (const auto& c : kNarrow) {
    uint8_t out[2];
    c.narrow(pixel, out, 1);
    EXPECT_EQ(Half(c.out), Bytes(out, out + 2));
  }
  // Every 16-bit word survives widening and narrowing.
  const struct {
    RowFn widen, narrow;
  } kTrips[] = {{RGB565ToARGBRow, ARGBToRGB565Row},
                {ARGB1555ToARGBRow, ARGBToARGB1555Row},
                {ARGB4444ToARGBRow, ARGBToARGB4444Row}};
  std::vector<uint8_t> words(2 * 65536), argb(4 * 65536), back(2 * 65536);
  // The counter is an int because a uint16_t would wrap before 65536 and the loop would not end.
  for (int w = 0; w < 65536; ++w) memcpy(&words[2 * w], Half(static_cast<uint16_t>(w)).data(), 2);
  for (const auto& t : kTrips) {
    t.widen(words.data(), argb.data(), 65536);
    t.narrow(argb.data(), back.data(), 65536);
    // Holds because widening keeps the original bits at the top of each byte and narrowing takes
    // just those back.
    EXPECT_EQ(words, back);
  }
  // Byte orders.
  const uint8_t abgr[4] = {10, 20, 30, 40}, raw[3] = {1, 2, 3};
  uint8_t out[4];
  ABGRToARGBRow(abgr, out, 1);
  EXPECT_EQ(Bytes({30, 20, 10, 40}), Bytes(out, out + 4));
  RAWToARGBRow(raw, out, 1);
  EXPECT_EQ(Bytes({3, 2, 1, 255}), Bytes(out, out + 4));
  RGB24ToARGBRow(raw, out, 1);
  EXPECT_EQ(Bytes({1, 2, 3, 255}), Bytes(out, out + 4));
}

TEST(CopyMirrorRowTest, Cases) {
  const uint8_t five[5] = {1, 2, 3, 4, 5};
  uint8_t out[12];
  MirrorRow(five, out, 5);
  EXPECT_EQ(Bytes({5, 4, 3, 2, 1}), Bytes(out, out + 5));
  const uint8_t pixels[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  ARGBMirrorRow(pixels, out, 3);
  EXPECT_EQ(Bytes({9, 10, 11, 12, 5, 6, 7, 8, 1, 2, 3, 4}), Bytes(out, out + 12));
  const uint8_t uv[6] = {10, 20, 11, 21, 12, 22};
  uint8_t u[3], v[3];
  MirrorRowUV(uv, u, v, 3);
  EXPECT_EQ(Bytes({12, 11, 10}), Bytes(u, u + 3));
  EXPECT_EQ(Bytes({22, 21, 20}), Bytes(v, v + 3));
  SplitUV(uv, u, v, 3);
  EXPECT_EQ(Bytes({10, 11, 12}), Bytes(u, u + 3));
  EXPECT_EQ(Bytes({20, 21, 22}), Bytes(v, v + 3));
#if defined(PIXAN_X86)
  uint8_t src[40], dst[40];
  for (int i = 0; i < 40; ++i) src[i] = static_cast<uint8_t>(i + 1);
  memset(dst, 0, sizeof(dst));
  // The source starts at 1, so a copy running past 36 bytes would put 37 in dst[36] instead of
  // leaving 0.
  CopyRow_X86(src, dst, 36);
  EXPECT_EQ(0, memcmp(src, dst, 36));
  EXPECT_EQ(0, dst[36]);
#endif
}

#if defined(PIXAN_X86)
TEST(AnyWidthTest, SplitOverlapAndStaged) {
  if (!TestCpuFlag(kCpuFlagSSSE3)) GTEST_SKIP() << "no SSSE3";
  // Split, width 13: the portable part starts at chroma sample 4. Equal to
  // the portable row because both forms agree.
  uint8_t y[13], u[7], v[7];
  for (int i = 0; i < 13; ++i) y[i] = static_cast<uint8_t>(17 * i);
  for (int i = 0; i < 7; ++i) {
    u[i] = static_cast<uint8_t>(40 * i);
    v[i] = static_cast<uint8_t>(255 - 30 * i);
  }
  uint8_t any[52], portable[52];
  I422ToARGBRow_Any_SSSE3(y, u, v, any, 13);
  I422ToARGBRow(y, u, v, portable, 13);
  EXPECT_EQ(0, memcmp(any, portable, 52));

  // Overlap, width 17: every pixel carries the SIMD value (white 237).
  Bytes white(4 * 17, 255);
  uint8_t luma[17];
  ARGBToYRow_Any_SSSE3(white.data(), luma, 17);
  // A portable last pixel would be 235, so 237 at index 16 shows that SIMD covered the final 16
  // pixels, overlapping the first step.
  for (int i = 0; i < 17; ++i) EXPECT_EQ(237, luma[i]) << i;

  // Staged, width 5: exactly 15 (RGB24) or 10 (RGB565) bytes written.
  alignas(16) uint8_t src[64];
  for (int i = 0; i < 64; ++i) src[i] = static_cast<uint8_t>(i);
  uint8_t dst[32];
  for (int offset : {0, 1, 3}) {
    memset(dst, 0xcc, sizeof(dst));
    // The staged form may read a whole 16-pixel step, so src holds 64 aligned bytes although 5
    // pixels use 20.
    ARGBToRGB24Row_Any_SSSE3(src, dst + offset, 5);
    EXPECT_EQ(0xcc, dst[offset + 15]);
    EXPECT_EQ(18, dst[offset + 14]);  // red of pixel 4
    memset(dst, 0xcc, sizeof(dst));
    ARGBToRGB565Row_Any_SSE2(src, dst + offset, 5);
    EXPECT_EQ(0xcc, dst[offset + 10]);
    // Pixel 4 has B 16, G 17, R 18, which packs to 0x1082, so a written byte 9 is 0x10 and differs
    // from the fill.
    EXPECT_NE(0xcc, dst[offset + 9]);
  }
}
#endif

}  // namespace
}  // namespace pixan
