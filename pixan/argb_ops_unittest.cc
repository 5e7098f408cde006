// ARGB effect operations: argument checks, the worked values through the
// entry points with whatever kernel the processor gets, rectangles that
// leave the rest of the image alone, flips, and interpolation that writes
// nothing past a destination row.
#include "pixan/argb_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "pixan/argb_row.h"
#include "pixan/cpuid.h"
#include "pixan/test_util.h"

namespace pixan {
namespace {

using testing_util::CanaryRows;
using Bytes = std::vector<uint8_t>;

// An image of |w| x |h| pixels, every pixel |px|, 16-byte aligned rows.
struct Image {
  // The pixel is copied whole at every position, so |px| must hold exactly four bytes: a longer
  // one would run past the last pixel of a row.
  Image(int w, int h, std::vector<uint8_t> px) : rows(4 * w, h, 0), width(w), height(h) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) std::copy(px.begin(), px.end(), rows.row(y) + 4 * x);
    }
  }
  uint8_t* data() { return rows.row(0); }
  int stride() const { return rows.stride(); }
  Bytes Pixel(int x, int y) const { return Bytes(rows.row(y) + 4 * x, rows.row(y) + 4 * x + 4); }
  CanaryRows rows;
  int width, height;
};

// A call that wrongly ran would change the shared image, so one look at its last pixel and the
// canaries after all the calls covers the whole list.
TEST(ARGBOpsTest, BadArgumentsWriteNothing) {
  Image img(8, 2, {1, 2, 3, 4});
  uint8_t* p = img.data();
  const int s = img.stride();
  // A valid matrix and table leave the zero size as the one fault in their calls. Being all zero,
  // they would also blacken the pixels if a kernel ran.
  const int8_t m[12] = {};
  const uint8_t table[1024] = {};
  // Each entry has a single bad argument, so a pass cannot come from some other check. The calls
  // run while the array is filled, and the index printed on failure is the position in this list.
  // A height of -2 fails for grey, which works in place and has no side to flip.
  const int failures[] = {
      ARGBBlend(nullptr, s, p, s, p, s, 8, 2),
      ARGBBlend(p, s, p, s, p, s, 0, 2),
      ARGBBlend(p, s, p, s, p, s, 8, 0),
      ARGBAttenuate(p, s, nullptr, s, 8, 2),
      ARGBAttenuate(p, s, p, s, 8, 0),
      ARGBUnattenuate(nullptr, s, p, s, 8, 2),
      ARGBUnattenuate(p, s, p, s, -1, 2),
      ARGBGray(p, s, -1, 0, 8, 2),
      ARGBGray(p, s, 0, -1, 8, 2),
      ARGBGray(p, s, 0, 0, 8, -2),
      ARGBGray(nullptr, s, 0, 0, 8, 2),
      ARGBColorMatrix(p, s, nullptr, 0, 0, 8, 2),
      ARGBColorMatrix(p, s, m, 0, 0, 0, 2),
      ARGBColorTable(p, s, nullptr, 0, 0, 8, 2),
      ARGBColorTable(p, s, table, 0, 0, 8, 0),
      ARGBQuantize(p, s, 2048, 0, 16, 0, 0, 8, 2),
      ARGBQuantize(p, s, 2048, 256, 16, 0, 0, 8, 2),
      ARGBQuantize(p, s, 2048, 32, 16, 0, -1, 8, 2),
      ARGBInterpolate(p, s, nullptr, s, p, s, 8, 2, 128),
      ARGBInterpolate(p, s, p, s, p, s, 8, 0, 128),
      ARGBInterpolate(p, s, p, s, p, s, 8, 2, 257),
      ARGBInterpolate(p, s, p, s, p, s, 8, 2, -1),
  };
  for (size_t i = 0; i < std::size(failures); ++i) EXPECT_EQ(failures[i], -1) << i;
  EXPECT_EQ(img.Pixel(7, 1), Bytes({1, 2, 3, 4}));
  EXPECT_TRUE(img.rows.CanariesIntact());
}

// Each worked value on images of widths that take the SIMD kernels (8) and
// those that do not (5).
TEST(ARGBOpsTest, WorkedValuesAtEveryKernelChoice) {
  // 8 is a multiple of both the 4-pixel and the 8-pixel step; 5 is a multiple of neither. The last
  // pixel of the second row is the one checked, so the row end and the stride both matter.
  for (int w : {5, 8}) {
    SCOPED_TRACE(w);
    // Foreground alpha 0 gives the background the full weight 256: 10 + (100 * 256 >> 8) = 110.
    // The destination starts at zero, so its alpha of 255 must come from the blend.
    Image fg(w, 2, {10, 20, 30, 0}), bg(w, 2, {100, 100, 100, 255}), dst(w, 2, {0, 0, 0, 0});
    ASSERT_EQ(ARGBBlend(fg.data(), fg.stride(), bg.data(), bg.stride(), dst.data(), dst.stride(),
                        w, 2),
              0);
    EXPECT_EQ(dst.Pixel(w - 1, 1), Bytes({110, 120, 130, 255}));

    // 200 * 128 * 66049 >> 24 = 100, the fraction dropped.
    Image a(w, 2, {200, 100, 50, 128});
    ASSERT_EQ(ARGBAttenuate(a.data(), a.stride(), dst.data(), dst.stride(), w, 2), 0);
    EXPECT_EQ(dst.Pixel(w - 1, 1), Bytes({100, 50, 25, 128}));

    // The factor for alpha 128 is 512, so 100 * 512 >> 8 = 200. The SSE2 rule gives 100 * 257 *
    // 512 >> 16 = 200 as well, so one expected value serves both.
    Image u(w, 2, {100, 50, 25, 128});
    ASSERT_EQ(ARGBUnattenuate(u.data(), u.stride(), dst.data(), dst.stride(), w, 2), 0);
    EXPECT_EQ(dst.Pixel(w - 1, 1), Bytes({200, 100, 50, 128}));

    // Red alone: 255 * 76 >> 8 = 75.
    Image g(w, 2, {0, 0, 255, 7});
    ASSERT_EQ(ARGBGray(g.data(), g.stride(), 0, 0, w, 2), 0);
    EXPECT_EQ(g.Pixel(w - 1, 1), Bytes({75, 75, 75, 7}));

    // 1.0 would be 128, which a signed byte cannot hold, so 127 stands nearest: 255 * 127 >> 7 =
    // 253. No pair sum passes 32767 here, so the saturating forms agree with the portable one.
    const int8_t m[12] = {127, 0, 0, 0, 0, 127, 0, 0, 0, 0, 127, 0};
    Image c(w, 2, {255, 128, 0, 9});
    ASSERT_EQ(ARGBColorMatrix(c.data(), c.stride(), m, 0, 0, w, 2), 0);
    EXPECT_EQ(c.Pixel(w - 1, 1), Bytes({253, 127, 0, 9}));

    // 31 * 2048 >> 16 = 0 gives 16, while 32 and 63 both give 1 and so 32 + 16 = 48.
    Image q(w, 2, {31, 32, 63, 200});
    ASSERT_EQ(ARGBQuantize(q.data(), q.stride(), 65536 / 32, 32, 16, 0, 0, w, 2), 0);
    EXPECT_EQ(q.Pixel(w - 1, 1), Bytes({16, 48, 48, 200}));
  }
}

TEST(ARGBOpsTest, RectangleLeavesTheRestAlone) {
  Image img(12, 6, {0, 0, 255, 7});
  // The rectangle starts 8 bytes into its rows, off 16-byte alignment, although its width of 8 is
  // a whole step.
  ASSERT_EQ(ARGBGray(img.data(), img.stride(), 2, 1, 8, 3), 0);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 12; ++x) {
      const bool inside = x >= 2 && x < 10 && y >= 1 && y < 4;
      EXPECT_EQ(img.Pixel(x, y), inside ? Bytes({75, 75, 75, 7}) : Bytes({0, 0, 255, 7}))
          << x << "," << y;
    }
  }
  Bytes table(1024);
  // Entry v holds 255 - v in all four columns, so the table inverts. Pixel (0, 0) lay outside the
  // grey rectangle and still has its first value.
  for (int i = 0; i < 1024; ++i) table[i] = static_cast<uint8_t>(255 - i / 4);
  ASSERT_EQ(ARGBColorTable(img.data(), img.stride(), table.data(), 0, 0, 1, 1), 0);
  EXPECT_EQ(img.Pixel(0, 0), Bytes({255, 255, 0, 248}));  // alpha through its column too
  EXPECT_EQ(img.Pixel(1, 0), Bytes({0, 0, 255, 7}));
  EXPECT_TRUE(img.rows.CanariesIntact());
}

TEST(ARGBOpsTest, NegativeHeightFlipsTheNamedSide) {
  Image src(4, 2, {200, 100, 50, 128}), dst(4, 2, {0, 0, 0, 0});
  std::fill(src.rows.row(1), src.rows.row(1) + 16, 255);  // row 1 opaque white
  ASSERT_EQ(ARGBAttenuate(src.data(), src.stride(), dst.data(), dst.stride(), 4, -2), 0);
  EXPECT_EQ(dst.Pixel(0, 0), Bytes({255, 255, 255, 255}));
  EXPECT_EQ(dst.Pixel(0, 1), Bytes({100, 50, 25, 128}));
  // The destination keeps the attenuated rows from above, which differ from both results expected
  // below, so a blend that skipped a row would show.
  Image fg(4, 2, {1, 2, 3, 255}), bg(4, 2, {0, 0, 0, 0});
  std::fill(fg.rows.row(1), fg.rows.row(1) + 16, 0);
  ASSERT_EQ(ARGBBlend(fg.data(), fg.stride(), bg.data(), bg.stride(), dst.data(), dst.stride(), 4,
                      -2),
            0);
  EXPECT_EQ(dst.Pixel(0, 1), Bytes({1, 2, 3, 255}));  // foreground row 0 lands at the bottom
  EXPECT_EQ(dst.Pixel(0, 0), Bytes({0, 0, 0, 255}));
}

// f = 0 and 256 give the sources, f = 64 the weighted mean, for widths taking
// either kernel; the pixel after each destination row stays untouched.
TEST(ARGBOpsTest, InterpolateWeightsAndRowEnds) {
  std::mt19937 rng(7);
  // 1 and 3 are shorter than a 4-pixel step, 4, 8 and 300 are whole steps, and 257 leaves one
  // pixel over.
  for (int w : {1, 3, 4, 8, 257, 300}) {
    // The destination rows are one pixel wider than the operation is told. ARGBFilterRowsBounded
    // puts a copy of the last pixel in that place, so its output must not reach the caller's row
    // directly.
    CanaryRows s0(4 * w, 3, 0), s1(4 * w, 3, 0), d(4 * (w + 1), 3, 0);
    s0.FillRandom(rng);
    s1.FillRandom(rng);
    // These weights are even and not 128, so the 7-bit and 8-bit rules agree. At 128 they can
    // differ: for 1 and 2 the SSSE3 form gives 2, the portable form 1.
    for (int f : {0, 64, 256}) {
      d.Fill(0x5a);
      ASSERT_EQ(ARGBInterpolate(s0.row(0), s0.stride(), s1.row(0), s1.stride(), d.row(0),
                                d.stride(), w, 3, f),
                0);
      for (int y = 0; y < 3; ++y) {
        for (int i = 0; i < 4 * w; ++i) {
          const int want = (s0.row(y)[i] * (256 - f) + s1.row(y)[i] * f) >> 8;
          ASSERT_EQ(d.row(y)[i], want) << "w " << w << " f " << f << " at " << i;
        }
        for (int i = 4 * w; i < 4 * w + 4; ++i) ASSERT_EQ(d.row(y)[i], 0x5a) << "w " << w;
      }
      ASSERT_TRUE(s0.CanariesIntact() && s1.CanariesIntact() && d.CanariesIntact());
    }
  }
}

#if defined(PIXAN_X86)
// The SSSE3 filter against its 7-bit rule at every width, with the four
// pixels after the row copies of the last one; the portable filter against
// its own rule with its copy after the computed pixels.
TEST(ARGBOpsTest, FilterRowKernelsFollowTheirRules) {
  std::mt19937 rng(11);
  for (int width = 1; width <= testing_util::kSweepMaxWidth; ++width) {
    // Width 5 becomes 8, the pixels the 4-pixel step really computes. The source has that many,
    // and the destination four more for the trailing copies.
    const int padded = (width + 3) / 4 * 4;
    CanaryRows src(4 * padded, 2, 0), dst(4 * (padded + 4), 1, 0);
    src.FillRandom(rng);
    // 0 and 1 both halve to 0, a plain copy; 128 and 129 both halve to 64, the rounded average;
    // 256 halves to 128, the second row alone.
    for (int f : {0, 1, 2, 77, 128, 129, 200, 255, 256}) {
      if (TestCpuFlag(kCpuFlagSSSE3)) {
        ScaleARGBFilterRows_SSSE3(dst.row(0), src.row(0), src.stride(), width, f);
        const int g = f >> 1;
        for (int i = 0; i < 4 * padded; ++i) {
          const int a = src.row(0)[i], b = src.row(1)[i];
          const int want = g == 0    ? a
                           : g == 64 ? (a + b + 1) >> 1
                                     : (a * (128 - g) + b * g) >> 7;
          ASSERT_EQ(dst.row(0)[i], want) << width << " f " << f;
        }
        for (int i = 0; i < 16; ++i) {
          ASSERT_EQ(dst.row(0)[4 * padded + i], dst.row(0)[4 * padded - 4 + i % 4]);
        }
      }
      // Two pixels per step, so width 5 computes 6. This is at most |padded|, which keeps the
      // reads inside the source row.
      const int computed = (width + 1) / 2 * 2;
      ScaleARGBFilterRows(dst.row(0), src.row(0), src.stride(), width, f);
      for (int i = 0; i < 4 * computed; ++i) {
        ASSERT_EQ(dst.row(0)[i], (src.row(0)[i] * (256 - f) + src.row(1)[i] * f) >> 8);
      }
      for (int c = 0; c < 4; ++c) {
        ASSERT_EQ(dst.row(0)[4 * computed + c], dst.row(0)[4 * computed - 4 + c]);
      }
      ASSERT_TRUE(dst.CanariesIntact());
    }
  }
}
#endif

}  // namespace
}  // namespace pixan
