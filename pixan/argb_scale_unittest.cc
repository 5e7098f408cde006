// ARGB scaler: the path each ratio and mode takes, seen through an image
// whose pixels carry their own coordinates; the 2 by 2 averages, flips,
// in-place reduction, the argument checks and the SSE2 row rules.
#include "pixan/argb_scale.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "pixan/cpuid.h"
#include "pixan/kernel_choice.h"
#include "pixan/test_util.h"

namespace pixan {
namespace {

using Bytes = std::vector<uint8_t>;
using testing_util::CanaryRows;

// Pixel (x, y): B = x & 255, G = x >> 8, R = y & 255, A = y >> 8 | 0x80.
struct Coded {
  Coded(int w, int h) : rows(4 * w, h, 0), w(w), h(h) {
    for (int y = 0; y < h; ++y) {
      // The alpha byte has bit 7 free for the 0x80 marker as long as y stays below 32768, because
      // y >> 8 is then at most 127. Row 300, for example, has R = 44 and A = 0x81.
      for (int x = 0; x < w; ++x) {
        uint8_t* p = rows.row(y) + 4 * x;
        p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(x >> 8);
        p[2] = static_cast<uint8_t>(y), p[3] = static_cast<uint8_t>((y >> 8) | 0x80);
      }
    }
  }
  Bytes At(int x, int y) const { return Bytes(rows.row(y) + 4 * x, rows.row(y) + 4 * x + 4); }
  CanaryRows rows;
  int w, h;
};

Bytes CodeOf(int x, int y) {
  return {static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(y),
          static_cast<uint8_t>((y >> 8) | 0x80)};
}

// The source pixel that point sampling takes for destination (j, i).
int PointSample(int src, int dst, int j) {
  // The step is a 16.16 source distance per destination pixel, rounded down. The shift is done in
  // 64 bits, so it cannot overflow before the division.
  const int step = static_cast<int>((static_cast<int64_t>(src) << 16) / dst);
  // When shrinking, the start is moved back by half a pixel so that samples sit at block centres.
  // 300 to 100 gives step 196608 and start 65536, so j = 0 and 1 take pixels 1 and 4. 640 to 320
  // gives start 32768, which the final shift turns into pixel 0.
  const int start = step < 65536 ? step / 2 : step / 2 - 32768;
  return (start + j * step) >> 16;
}

TEST(ARGBScaleTest, PathsByRatioAndMode) {
  struct Case {
    int sw, sh, dw, dh, mode;
    // The path is the expectation only. It is not passed to the scaler, which has to arrive at the
    // same pixels from the sizes and the mode.
    enum { kEven2, kEven4, kPoint, kBilinear } path;
  };
  // 300 to 100 expects the same pixels in both modes: its positions are 65536 + j * 196608, whose
  // low 16 bits are 0, so a blend has no weight on the next pixel. 640 x 480 to 320 x 160 has
  // ratios 2 and 3, so neither whole-number reduction with one even step fits. In the last case
  // the two columns around a position differ by 1 in B, and half of 1 truncates to 0, so pixel 2j
  // is expected.
  const Case cases[] = {
      {640, 480, 320, 240, 0, Case::kEven2},   {640, 480, 160, 120, 0, Case::kEven4},
      {300, 300, 100, 100, 0, Case::kPoint},   {300, 300, 100, 100, 1, Case::kPoint},
      {640, 480, 320, 160, 0, Case::kPoint},   {640, 480, 320, 160, 1, Case::kBilinear},
      {3000, 100, 1500, 100, 1, Case::kPoint},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh
                                    << " mode " << c.mode);
    Coded src(c.sw, c.sh);
    CanaryRows dst(4 * c.dw, c.dh, 0);
    ASSERT_EQ(ARGBScale(src.rows.row(0), src.rows.stride(), c.sw, c.sh, dst.row(0), dst.stride(),
                        c.dw, c.dh, c.mode),
              0);
    ASSERT_TRUE(dst.CanariesIntact());
    // Steps 7 and 5 check a sample of the pixels, with both odd and even rows and columns among
    // them.
    for (int i = 0; i < c.dh; i += 7) {
      for (int j = 0; j < c.dw; j += 5) {
        const Bytes got(dst.row(i) + 4 * j, dst.row(i) + 4 * j + 4);
        switch (c.path) {
          case Case::kEven2:
            ASSERT_EQ(got, CodeOf(2 * j, 2 * i)) << j << "," << i;
            break;
          case Case::kEven4:
            // Step 4 starts at 131072 - 32768 = 98304, which is 1.5 pixels, so the first sample is
            // pixel 1 in both directions and not the corner of the block.
            ASSERT_EQ(got, CodeOf(4 * j + 1, 4 * i + 1)) << j << "," << i;
            break;
          case Case::kPoint:
            ASSERT_EQ(got, CodeOf(PointSample(c.sw, c.dw, j), PointSample(c.sh, c.dh, i)));
            break;
          case Case::kBilinear:
            break;  // checked below on a random image
        }
      }
    }
  }
}

// 640 x 480 -> 320 x 160 in mode 1: rows 3i + 1 exactly (weight 0), columns
// 2j and 2j + 1 halved: a + (((b - a) * 32768) >> 16); mode 0 takes a.
TEST(ARGBScaleTest, BilinearBetweenColumns) {
  std::mt19937 rng(2);
  CanaryRows src(4 * 640, 480, 0), dst(4 * 320, 160, 0);
  src.FillRandom(rng);
  for (int mode : {0, 1}) {
    ASSERT_EQ(ARGBScale(src.row(0), src.stride(), 640, 480, dst.row(0), dst.stride(), 320, 160,
                        mode),
              0);
    for (int i = 0; i < 160; i += 3) {
      // Step 7 shares no factor with the 4 bytes of a pixel, so k % 4 goes through 0, 3, 2, 1 and
      // each channel gets compared.
      for (int k = 0; k < 4 * 320; k += 7) {
        // Destination byte k belongs to pixel k / 4, whose left source pixel starts 8 bytes
        // further on per destination pixel. Byte 7 is channel 3 of pixel 1, so a is source byte 11
        // and b is byte 15.
        const int a = src.row(3 * i + 1)[k / 4 * 8 + k % 4];
        const int b = src.row(3 * i + 1)[k / 4 * 8 + k % 4 + 4];
        // The shift rounds down for negative differences too: a = 10, b = 7 gives 10 - 2 = 8, and
        // a = 7, b = 10 gives 7 + 1 = 8. The rounded averages of the reduction kernels would give
        // 9.
        const int want = mode == 0 ? a : static_cast<uint8_t>(a + (((b - a) * 32768) >> 16));
        ASSERT_EQ(dst.row(i)[k], want) << "mode " << mode << " row " << i << " byte " << k;
      }
    }
    ASSERT_TRUE(dst.CanariesIntact());
  }
}

TEST(ARGBScaleTest, HalvingAveragesIncludingAlpha) {
  // A half-transparent edge: 2 by 2 blocks of alpha 255 and 0 give 128.
  for (int mode : {1, 2}) {
    CanaryRows src(4 * 8, 4, 0), dst(4 * 4, 2, 0);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 8; ++x) {
        uint8_t* p = src.row(y) + 4 * x;
        // The checkerboard puts two 255s on a diagonal of each 2 by 2 block, so sampling a single
        // pixel could give only 0 or 255 and never 128.
        const uint8_t v = (x + y) % 2 ? 255 : 0;
        p[0] = p[1] = p[2] = p[3] = v;
      }
    }
    ASSERT_EQ(ARGBScale(src.row(0), src.stride(), 8, 4, dst.row(0), dst.stride(), 4, 2, mode), 0);
    // 2 x 255 + 2 x 0: exact (510 + 2) >> 2 = 128; the SSE2 pairwise rounding
    // gives (128 + 128 + 1) >> 1 = 128 too.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(dst.row(1)[i], 128) << i;
  }
}

TEST(ARGBScaleTest, FlipChecksAndInPlace) {
  Coded src(64, 48);
  CanaryRows flipped(4 * 32, 24, 0);
  // With a negative height the source is read from its last row upwards. The 2-to-1 reduction
  // takes row 0 of that flipped view, which is row 47 of the image.
  ASSERT_EQ(ARGBScale(src.rows.row(0), src.rows.stride(), 64, -48, flipped.row(0),
                      flipped.stride(), 32, 24, 0),
            0);
  EXPECT_EQ(Bytes(flipped.row(0), flipped.row(0) + 4), CodeOf(0, 47));

  uint8_t* p = src.rows.row(0);
  const int s = src.rows.stride();
  // Each call has one unacceptable argument and otherwise valid ones, so a -1 points at a single
  // check.
  const int failures[] = {ARGBScale(nullptr, s, 64, 48, p, s, 32, 24, 0),
                          ARGBScale(p, s, 64, 48, nullptr, s, 32, 24, 0),
                          ARGBScale(p, s, 0, 48, p, s, 32, 24, 0),
                          ARGBScale(p, s, 64, 0, p, s, 32, 24, 0),
                          ARGBScale(p, s, 64, 48, p, s, 0, 24, 0),
                          ARGBScale(p, s, 64, 48, p, s, 32, -24, 0),
                          ARGBScale(p, s, 64, 48, p, s, 40000, 24, 1)};
  for (size_t i = 0; i < std::size(failures); ++i) EXPECT_EQ(failures[i], -1) << i;
  EXPECT_EQ(src.At(63, 47), CodeOf(63, 47));

  // Every reduction path, in place and into a separate image.
  std::mt19937 rng(5);
  // From 64 x 48 the first two sizes are reductions by 2 and by 4. The others have ratios of about
  // 3.05 by 3, 1.6 by 3 and 1.28 by 1.2, which leaves them to point sampling or interpolation
  // according to the mode.
  const int sizes[][2] = {{32, 24}, {16, 12}, {21, 16}, {40, 16}, {50, 40}};
  for (const auto& size : sizes) {
    for (int mode : {0, 1}) {
      // The image is made anew for each mode because the in-place call overwrites it.
      CanaryRows a(4 * 64, 48, 0);
      a.FillRandom(rng);
      CanaryRows separate(4 * size[0], size[1], 0);
      // The separate result has to be made first, while the source is still complete.
      ASSERT_EQ(ARGBScale(a.row(0), a.stride(), 64, 48, separate.row(0), separate.stride(),
                          size[0], size[1], mode),
                0);
      ASSERT_EQ(ARGBScale(a.row(0), a.stride(), 64, 48, a.row(0), a.stride(), size[0], size[1],
                          mode),
                0);
      for (int y = 0; y < size[1]; ++y) {
        // Only the first 4 * size[0] bytes of a row are compared, since the in-place image keeps
        // its wider rows and the rest is not part of the result.
        ASSERT_EQ(Bytes(a.row(y), a.row(y) + 4 * size[0]),
                  Bytes(separate.row(y), separate.row(y) + 4 * size[0]))
            << size[0] << "x" << size[1] << " mode " << mode << " row " << y;
      }
    }
  }
}

#if defined(PIXAN_X86)
TEST(ARGBScaleTest, Sse2RowKernelsFollowTheirRules) {
  if (!TestCpuFlag(kCpuFlagSSE2)) return;
  std::mt19937 rng(9);
  // The SSE2 kernels write whole groups of 4 pixels, so only multiples of 4 are tried.
  for (int dw = 4; dw <= 64; dw += 4) {
    for (int k : {2, 4, 6}) {
      // The 8 spare bytes are for the Int calls, which start one pixel in. With k = 2 their last
      // block covers pixels 2 * dw - 1 and 2 * dw, the second of which lies past the k * dw pixels
      // of the row.
      CanaryRows src(4 * k * dw + 8, 2, 0), want(4 * dw, 1, 0), got(4 * dw, 1, 0);
      src.FillRandom(rng);
      const ptrdiff_t stride = src.stride();
      ScaleARGBRowDownByEven(src.row(0), stride, k, want.row(0), dw);
      ScaleARGBRowDownByEven_SSE2(src.row(0), stride, k, got.row(0), dw);
      ASSERT_EQ(got.Contents(), want.Contents()) << dw << " step " << k;
      ScaleARGBRowDownByEvenInt(src.row(0) + 4, stride, k, want.row(0), dw);
      ScaleARGBRowDownByEvenInt_SSE2(src.row(0) + 4, stride, k, got.row(0), dw);
      ASSERT_EQ(got.Contents(), want.Contents()) << dw << " step " << k;
      if (k == 2) {
        ScaleARGBRowDown2(src.row(0), stride, want.row(0), dw);
        ScaleARGBRowDown2_SSE2(src.row(0), stride, got.row(0), dw);
        ASSERT_EQ(got.Contents(), want.Contents()) << dw;
        // This form is checked against its own rule and not against the portable one, as rounding
        // twice can give more. For a block of 0, 0, 0 and 1 the portable sum is (1 + 2) >> 2 = 0,
        // while the paired averages give 0 and 1, then 1.
        ScaleARGBRowDown2Int_SSE2(src.row(0), stride, got.row(0), dw);
        auto avg = [](int a, int b) { return (a + b + 1) >> 1; };
        for (int i = 0; i < 4 * dw; ++i) {
          const int x = i / 4 * 8 + i % 4;
          const uint8_t* t = src.row(0);
          const uint8_t* b = src.row(1);
          ASSERT_EQ(got.row(0)[i], avg(avg(t[x], b[x]), avg(t[x + 4], b[x + 4]))) << i;
        }
      }
      ASSERT_TRUE(got.CanariesIntact() && src.CanariesIntact());
    }
  }
}
#endif

}  // namespace
}  // namespace pixan
