/*
 * Checks the plane scaler from the row kernels up to the three-plane entry points. SIMD kernels
 * run on random rows beside a scalar function with the same rounding, and the outputs must match
 * byte for byte. Whole-plane tests compare the dispatching call with the individual paths, or with
 * values worked out from the pixels. Planes are allocated at their exact size, so a sanitizer
 * build turns a stray read into a failure even where a test asserts little. Random input comes
 * from fixed seeds, and kernel checks are skipped when the CPU lacks the feature.
 */
#include "pixan/scale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "pixan/cpuid.h"
#include "pixan/scale_row.h"
#include "pixan/test_util.h"

namespace pixan {
namespace {

using testing_util::CanaryRows;
using testing_util::RoundingAverage;

// A plane of |w| by |h| bytes with stride |w| in a buffer of exactly that
// size, so that the sanitizer sees any read outside it.
struct Plane {
  // The cast comes before the multiply so that the size is computed in size_t. The vector starts
  // zeroed, which makes untouched output bytes read as 0.
  Plane(int w, int h) : w(w), h(h), bytes(static_cast<size_t>(w) * h) {}
  uint8_t& at(int x, int y) { return bytes[static_cast<size_t>(y) * w + x]; }
  uint8_t at(int x, int y) const { return bytes[static_cast<size_t>(y) * w + x]; }
  int w, h;
  std::vector<uint8_t> bytes;
};

// The standard fixes the sequence of mt19937, so a seed gives the same pixels on every platform
// and a failure can be repeated.
Plane RandomPlane(int w, int h, uint32_t seed) {
  std::mt19937 rng(seed);
  Plane p(w, h);
  for (uint8_t& b : p.bytes) b = static_cast<uint8_t>(rng());
  return p;
}

// Runs the public plane call with strides equal to the widths, leaving no padding between rows to
// absorb an overrun.
Plane Scaled(const Plane& src, int dw, int dh, int mode) {
  Plane out(dw, dh);
  ScalePlane(src.bytes.data(), src.w, src.w, src.h, out.bytes.data(), dw, dw, dh, mode);
  return out;
}

// Sets the variable for one scope. The destructor also runs when a failed ASSERT returns early, so
// the setting cannot leak into later tests.
class ScopedFilterEnv {
 public:
  explicit ScopedFilterEnv(const char* value) { setenv("PIXAN_FILTER", value, 1); }
  ~ScopedFilterEnv() { unsetenv("PIXAN_FILTER"); }
};

// ---- Models of the SIMD averaging rules ------------------------------------

int Src(const uint8_t* s, ptrdiff_t stride, int row, int col) { return s[row * stride + col]; }

// Rounding pairwise averages of 2^k rows of one column.
int RowTreeModel(const uint8_t* s, ptrdiff_t stride, int col, int rows) {
  // Reduces level by level as the SIMD tree does: rows 0, 1, 0, 0 become 1, 0 and then 1. |rows|
  // must be a power of two, or v[i + 1] would run off an odd level.
  std::vector<int> v;
  for (int r = 0; r < rows; ++r) v.push_back(Src(s, stride, r, col));
  while (v.size() > 1) {
    std::vector<int> next;
    for (size_t i = 0; i < v.size(); i += 2) next.push_back(RoundingAverage(v[i], v[i + 1]));
    v = next;
  }
  return v[0];
}

// Averages down the rows before going across. Since each stage rounds up, this differs from (sum +
// 2) >> 2: 0 0 over 0 1 gives 1 here and 0 there.
void Down2IntModel(const uint8_t* s, ptrdiff_t stride, uint8_t* d, int w) {
  for (int x = 0; x < w; ++x) {
    d[x] = static_cast<uint8_t>(RoundingAverage(RowTreeModel(s, stride, 2 * x, 2),
                                                RowTreeModel(s, stride, 2 * x + 1, 2)));
  }
}

void Down4IntModel(const uint8_t* s, ptrdiff_t stride, uint8_t* d, int w) {
  for (int x = 0; x < w; ++x) {
    int c[4];
    for (int k = 0; k < 4; ++k) c[k] = RowTreeModel(s, stride, 4 * x + k, 4);
    // The pairing has to match the kernel, because rounding averages are not associative.
    d[x] = static_cast<uint8_t>(
        RoundingAverage(RoundingAverage(c[0], c[1]), RoundingAverage(c[2], c[3])));
  }
}

void Down8IntModel(const uint8_t* s, ptrdiff_t stride, uint8_t* d, int w) {
  for (int x = 0; x < w; ++x) {
    int sum = 0;
    for (int k = 0; k < 8; ++k) sum += RowTreeModel(s, stride, 8 * x + k, 8);
    // The row stages round up but this final division truncates: columns of 1 1 1 1 1 1 1 0 sum to
    // 7 and give 0.
    d[x] = static_cast<uint8_t>(sum >> 3);
  }
}

// The 3/4 SIMD kernels blend the rows first, then apply the column rule.
template <bool kFirst>
void Down34IntModel(const uint8_t* s, ptrdiff_t stride, uint8_t* d, int w) {
  // |w| must be a multiple of 3, as each three outputs use four inputs: 24 needs 32 blended bytes.
  std::vector<uint8_t> t(static_cast<size_t>(w / 3 * 4));
  for (size_t x = 0; x < t.size(); ++x) {
    const int r0 = s[x], r1 = s[stride + static_cast<ptrdiff_t>(x)];
    const int avg = RoundingAverage(r0, r1);
    // |kFirst| leans the blend about three to one towards the first row by averaging it in twice.
    t[x] = static_cast<uint8_t>(kFirst ? RoundingAverage(r0, avg) : avg);
  }
  for (int x = 0; x < w; ++x) {
    const uint8_t* g = t.data() + (x / 3) * 4;
    const int k = x % 3;
    // The middle case is written as a plain rounding average. It equals the kernel's (2a + 2b + 2)
    // >> 2, so the two forms agree for all bytes.
    d[x] = static_cast<uint8_t>(k == 0   ? (3 * g[0] + g[1] + 2) >> 2
                                : k == 1 ? (g[1] + g[2] + 1) >> 1
                                         : (g[2] + 3 * g[3] + 2) >> 2);
  }
}

void Down38TwoRowModel(const uint8_t* s, ptrdiff_t stride, uint8_t* d, int w) {
  for (int x = 0; x < w; ++x) {
    // Maps an output to its first source column: x = 0, 1, 2 start at 0, 3, 6 and x = 5 at 8 + 6 =
    // 14. The third group of each eight has two columns left, which the count below follows.
    const int first = (x / 3) * 8 + (x % 3) * 3;
    const int cols = x % 3 == 2 ? 2 : 3;
    int sum = 0;
    for (int c = 0; c < cols; ++c) sum += RoundingAverage(s[first + c], s[stride + first + c]);
    d[x] = static_cast<uint8_t>((sum * (cols == 3 ? 21845 : 32768)) >> 16);
  }
}

#if defined(PIXAN_X86)
// One row of the kernel table. |model| is the portable row function where its rounding equals the
// SIMD one, and a model from above where the SIMD kernel rounds in stages. |aligned_dst| marks
// kernels that cannot take a misaligned destination, and |feature| is the CPU flag that must be
// present before |simd| is called.
struct DownKernelCase {
  const char* name;
  ScaleRowDownFn simd;
  ScaleRowDownFn model;
  int step;              // destination bytes per SIMD step
  int src_num, src_den;  // source bytes per destination byte
  int rows;              // source rows read
  bool aligned_dst;
  int feature;
};

TEST(ScaleRowTest, SimdReductionKernelsMatchTheirRules) {
  const DownKernelCase cases[] = {
      {"Down2", ScaleRowDown2_SSE2, ScaleRowDown2, 16, 2, 1, 1, true, kCpuFlagSSE2},
      {"Down2Unaligned", ScaleRowDown2_Unaligned_SSE2, ScaleRowDown2, 16, 2, 1, 1, false,
       kCpuFlagSSE2},
      {"Down2Int", ScaleRowDown2Int_SSE2, Down2IntModel, 16, 2, 1, 2, true, kCpuFlagSSE2},
      {"Down2IntUnaligned", ScaleRowDown2Int_Unaligned_SSE2, Down2IntModel, 16, 2, 1, 2, false,
       kCpuFlagSSE2},
      {"Down4", ScaleRowDown4_SSE2, ScaleRowDown4, 8, 4, 1, 1, false, kCpuFlagSSE2},
      {"Down4Int", ScaleRowDown4Int_SSE2, Down4IntModel, 8, 4, 1, 4, false, kCpuFlagSSE2},
      {"Down8", ScaleRowDown8_SSE2, ScaleRowDown8, 4, 8, 1, 1, false, kCpuFlagSSE2},
      {"Down8Int", ScaleRowDown8Int_SSE2, Down8IntModel, 4, 8, 1, 8, false, kCpuFlagSSE2},
      {"Down34", ScaleRowDown34_SSSE3, ScaleRowDown34, 24, 4, 3, 1, false, kCpuFlagSSSE3},
      {"Down34_0", ScaleRowDown34_0_Int_SSSE3, Down34IntModel<true>, 24, 4, 3, 2, false,
       kCpuFlagSSSE3},
      {"Down34_1", ScaleRowDown34_1_Int_SSSE3, Down34IntModel<false>, 24, 4, 3, 2, false,
       kCpuFlagSSSE3},
      {"Down38", ScaleRowDown38_SSSE3, ScaleRowDown38, 24, 8, 3, 1, false, kCpuFlagSSSE3},
      {"Down38_3", ScaleRowDown38_3_Int_SSSE3, ScaleRowDown38_3_Int, 24, 8, 3, 3, false,
       kCpuFlagSSSE3},
      {"Down38_2", ScaleRowDown38_2_Int_SSSE3, Down38TwoRowModel, 24, 8, 3, 2, false,
       kCpuFlagSSSE3},
  };
  // One generator feeds all cases in turn, so adding or skipping a case changes the pixels that
  // later ones see.
  std::mt19937 rng(7);
  for (const DownKernelCase& c : cases) {
    if (!TestCpuFlag(c.feature)) continue;
    for (int steps = 1; steps <= 3; ++steps) {
      // Widths are whole steps because the kernels write whole steps. One to three of them check
      // that the pointers advance correctly between steps.
      const int w = c.step * steps;
      // The multiply comes first to keep the ratio exact: 24 * 8 / 3 is 64 source bytes.
      CanaryRows src(w * c.src_num / c.src_den, c.rows, 0);
      src.FillRandom(rng);
      // An offset of 3 breaks any 8- or 16-byte alignment of the destination, which kernels with
      // aligned stores must not be given.
      for (int offset : {0, 3}) {
        if (offset != 0 && c.aligned_dst) continue;
        CanaryRows got(w, 1, offset), want(w, 1, offset);
        c.simd(src.row(0), src.stride(), got.row(0), w);
        c.model(src.row(0), src.stride(), want.row(0), w);
        EXPECT_EQ(got.Contents(), want.Contents()) << c.name << " width " << w;
        EXPECT_TRUE(got.CanariesIntact()) << c.name << " width " << w;
      }
    }
  }
}

TEST(ScaleRowTest, SimdFilterRowsAndAddRowsMatchTheirRules) {
  std::mt19937 rng(11);
  // The widths reach each branch of the loop: 8 is a tail alone, 16 a full vector alone, 24 and 40
  // are full vectors followed by a tail.
  for (int w : {8, 16, 24, 40}) {
    if (!TestCpuFlag(kCpuFlagSSSE3)) break;
    CanaryRows src(w, 2, 0);
    src.FillRandom(rng);
    // Halving maps these to g = 0, 0, 1, 38, 64, 64 and 127: the copy, the rounding average, and
    // the weighted blend at both ends of its range and inside it.
    for (int fraction : {0, 1, 2, 77, 128, 129, 255}) {
      // The extra 16 bytes receive the repeated last pixel, which is compared along with the row.
      CanaryRows got(w + 16, 1, 0);
      ScaleFilterRows_SSSE3(got.row(0), src.row(0), src.stride(), w, fraction);
      const int g = fraction >> 1;
      std::vector<uint8_t> want(w + 16);
      for (int x = 0; x < w; ++x) {
        const int a = src.row(0)[x], b = src.row(1)[x];
        want[x] = static_cast<uint8_t>(g == 0    ? a
                                       : g == 64 ? RoundingAverage(a, b)
                                                 : (a * (128 - g) + b * g) >> 7);
      }
      for (int x = w; x < w + 16; ++x) want[x] = want[w - 1];
      EXPECT_EQ(got.Contents(), want) << "width " << w << " fraction " << fraction;
      EXPECT_TRUE(got.CanariesIntact());
    }
  }
  // Column sums: equal to the portable ones below 16 bits, saturated above.
  if (!TestCpuFlag(kCpuFlagSSE2)) return;
  CanaryRows rows(32, 300, 0);
  rows.Fill(255);
  // One zero makes column 5 differ from its neighbours, so the comparison would notice swapped or
  // shifted lanes.
  rows.row(0)[5] = 0;
  std::vector<uint16_t> simd(32), portable(32);
  // 257 * 255 is 65535, the largest exact total, and column 5 holds 256 * 255 = 65280. At 300 rows
  // both columns pass the limit, with 76500 and 76245, and must stop at 65535.
  ScaleAddRows_SSE2(rows.row(0), rows.stride(), simd.data(), 32, 257);
  ScaleAddRows(rows.row(0), rows.stride(), portable.data(), 32, 257);
  EXPECT_EQ(simd, portable);
  ScaleAddRows_SSE2(rows.row(0), rows.stride(), simd.data(), 32, 300);
  EXPECT_EQ(simd[0], 65535);
  EXPECT_EQ(simd[5], 65535);
}
#endif  // PIXAN_X86

TEST(ScaleRowTest, PortableAveragingRules) {
  // 10 20 / 30 40: point sampling keeps 10, the 2 by 2 average is 25.
  const uint8_t two_by_two[] = {10, 20, 30, 40};
  uint8_t out[1];
  ScaleRowDown2(two_by_two, 2, out, 1);
  EXPECT_EQ(out[0], 10);
  ScaleRowDown2Int(two_by_two, 2, out, 1);
  EXPECT_EQ(out[0], 25);

  // 3/8 of a uniform 90: the truncating factors give 89.
  std::vector<uint8_t> uniform(8 * 3, 90);
  uint8_t three[3];
  ScaleRowDown38_3_Int(uniform.data(), 8, three, 3);
  EXPECT_EQ(std::vector<uint8_t>(three, three + 3), std::vector<uint8_t>({89, 89, 89}));

  // 1/8 with the destination width of 640 averages every block.
  Plane src = RandomPlane(5120, 8, 3);
  std::vector<uint8_t> eighth(640);
  ScaleRowDown8Int(src.bytes.data(), src.w, eighth.data(), 640);
  // A stride of 97 samples seven blocks spread over the row, from x = 0 to x = 582.
  for (int x = 0; x < 640; x += 97) {
    // The expected value is built in two rounding stages: four 4 by 4 quadrants, then their
    // average. One sum over 64 pixels could differ by a rounding step. Bit 0 of k picks the left
    // or right half, k / 2 the upper or lower.
    int q[4];
    for (int k = 0; k < 4; ++k) {
      int sum = 0;
      for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) sum += src.at(8 * x + (k % 2) * 4 + c, (k / 2) * 4 + r);
      }
      q[k] = (sum + 8) >> 4;
    }
    EXPECT_EQ(eighth[x], (q[0] + q[1] + q[2] + q[3] + 2) >> 2) << x;
  }
}

// ---- Paths -------------------------------------------------------------------

TEST(ScalePlaneTest, HalfPointSamplesAndBoxAverages) {
  const Plane src = RandomPlane(640, 480, 1);
  const Plane point = Scaled(src, 320, 240, kFilterNone);
  const Plane box = Scaled(src, 320, 240, kFilterBox);
  // Without SSE2 the single-rounding formula must match exactly. The SIMD kernel rounds once per
  // direction and may land one higher.
  const bool exact = !TestCpuFlag(kCpuFlagSSE2);
  for (int y = 0; y < 240; y += 7) {
    for (int x = 0; x < 320; x += 5) {
      const Plane& s = src;
      EXPECT_EQ(point.at(x, y), s.at(2 * x, 2 * y));
      const int want =
          (s.at(2 * x, 2 * y) + s.at(2 * x + 1, 2 * y) + s.at(2 * x, 2 * y + 1) +
           s.at(2 * x + 1, 2 * y + 1) + 2) >> 2;
      const int got = box.at(x, y);
      if (exact) {
        EXPECT_EQ(got, want);
      } else {
        EXPECT_LE(std::abs(got - want), 1);
      }
    }
  }
}

// Each size and mode goes through the dispatching call and through the path it is expected to
// choose, and the bytes must agree. The same 160 by 120 appears with two modes, and 300 by 200
// likewise, because the mode takes part in the choice.
TEST(ScalePlaneTest, RatiosPickTheirPaths) {
  const Plane src = RandomPlane(640, 480, 2);
  struct Case {
    int dw, dh, mode;
    // The paths take different parameter lists, so each is wrapped in a lambda without captures,
    // which converts to this one pointer type.
    void (*path)(const Plane&, Plane&, int);
  };
  const Case cases[] = {
      {480, 360, kFilterBox,
       [](const Plane& s, Plane& d, int m) {
         ScalePlaneDown34(d.w, d.h, s.w, d.w, s.bytes.data(), d.bytes.data(), m);
       }},
      {240, 180, kFilterBox,
       [](const Plane& s, Plane& d, int m) {
         ScalePlaneDown38(d.w, d.h, s.w, d.w, s.bytes.data(), d.bytes.data(), m, s.h);
       }},
      {160, 120, kFilterBilinear,
       [](const Plane& s, Plane& d, int) {
         ScalePlaneBilinear(s.w, s.h, d.w, d.h, s.w, d.w, s.bytes.data(), d.bytes.data());
       }},
      {160, 120, kFilterBox,
       [](const Plane& s, Plane& d, int m) {
         ScalePlaneDown4(d.w, d.h, s.w, d.w, s.bytes.data(), d.bytes.data(), m);
       }},
      {80, 60, kFilterBox,
       [](const Plane& s, Plane& d, int m) {
         ScalePlaneDown8(d.w, d.h, s.w, d.w, s.bytes.data(), d.bytes.data(), m);
       }},
      {300, 200, kFilterBox,
       [](const Plane& s, Plane& d, int) {
         ScalePlaneBox(s.w, s.h, d.w, d.h, s.w, d.w, s.bytes.data(), d.bytes.data());
       }},
      {300, 200, kFilterNone,
       [](const Plane& s, Plane& d, int) {
         ScalePlaneSimple(s.w, d.h, s.h, d.w, s.w, d.w, s.bytes.data(), d.bytes.data());
       }},
      {700, 500, kFilterBox,
       [](const Plane& s, Plane& d, int) {
         ScalePlaneBilinear(s.w, s.h, d.w, d.h, s.w, d.w, s.bytes.data(), d.bytes.data());
       }},
  };
  for (const Case& c : cases) {
    Plane want(c.dw, c.dh);
    c.path(src, want, c.mode);
    EXPECT_EQ(Scaled(src, c.dw, c.dh, c.mode).bytes, want.bytes) << c.dw << "x" << c.dh;
  }
  // 1/4 by bilinear differs from the 1/4 block average.
  Plane quarter(160, 120);
  ScalePlaneDown4(160, 120, 640, 160, src.bytes.data(), quarter.bytes.data(), kFilterBox);
  EXPECT_NE(Scaled(src, 160, 120, kFilterBilinear).bytes, quarter.bytes);
}

TEST(ScalePlaneTest, EnlargingCopyingAndTheFilterVariable) {
  Plane src = RandomPlane(320, 240, 3);
  Plane twice = Scaled(src, 640, 480, kFilterNone);
  // Without filtering, doubling repeats each source pixel in a 2 by 2 block, so halving the
  // coordinates finds the origin.
  for (int y = 0; y < 480; y += 3) {
    for (int x = 0; x < 640; x += 7) ASSERT_EQ(twice.at(x, y), src.at(x / 2, y / 2));
  }
  // At equal sizes no mode may alter a pixel.
  for (int mode : {kFilterNone, kFilterBilinear, kFilterBox}) {
    EXPECT_EQ(Scaled(src, 320, 240, mode).bytes, src.bytes);
  }
  {
    // With the variable at 0, a bilinear request falls back to point sampling, visible as the
    // exact top left pixel of each 4 by 4 block.
    ScopedFilterEnv env("0");
    Plane point = Scaled(src, 80, 60, kFilterBilinear);
    for (int y = 0; y < 60; ++y) {
      for (int x = 0; x < 80; ++x) ASSERT_EQ(point.at(x, y), src.at(4 * x, 4 * y));
    }
  }
  {
    // Text that does not parse as a number acts like no filtering. The previous block has ended by
    // now, so its value is gone before this one is set.
    ScopedFilterEnv env("not a number");
    EXPECT_EQ(Scaled(src, 80, 60, kFilterBox).bytes, Scaled(src, 80, 60, kFilterNone).bytes);
  }
}

TEST(ScalePlaneTest, BilinearFollowsARamp) {
  // Both bilinear forms follow a ramp; the clamped last positions stop one
  // step of 1/65536 short of the last sample, which truncates twice.
  for (int sw : {32, 33}) {
    Plane src(sw, 4);
    for (int y = 0; y < 4; ++y) {
      // The largest value is 4 * 32 + 16 * 3 = 176, so the ramp never wraps in a byte.
      for (int x = 0; x < sw; ++x) src.at(x, y) = static_cast<uint8_t>(4 * x + 16 * y);
    }
    Plane out = Scaled(src, 2 * sw, 8, kFilterBilinear);
    const double dx = static_cast<double>(sw) / (2 * sw), dy = 4.0 / 8;
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 2 * sw; ++x) {
        // Sample centres map to centres: with dx = 0.5 the first positions are 0.25 and 0.75.
        // Positions past the last sample clamp to it, and the ramp being linear makes 4 * px + 16
        // * py the ideal result.
        const double px = std::min(dx / 2 + x * dx, sw - 1.0);
        const double py = std::min(dy / 2 + y * dy, 3.0);
        EXPECT_NEAR(out.at(x, y), 4 * px + 16 * py, 2.01) << sw << " " << x << "," << y;
      }
    }
  }
}

TEST(ScalePlaneTest, BoxAveragesWholeBoxes) {
  // 64 by 48 to 20 by 15 (fast path) and 60 by 48 to 20 by 15 (per box):
  // within one of the true mean, and exact for the per-box path.
  for (int sw : {64, 60}) {
    Plane src = RandomPlane(sw, 48, 4);
    Plane out = Scaled(src, 20, 15, kFilterBox);
    // Positions are 16.16 fixed point. For 48 rows to 15, dy is 209715, just under 3.2 rows.
    const int64_t dx = (static_cast<int64_t>(sw) << 16) / 20, dy = (48 << 16) / 15;
    for (int i = 0; i < 15; ++i) {
      // Half a step minus half a pixel (32768) gives the first start: 104857 - 32768 = 72089, row
      // 1. Its end, 281804, falls in row 4, so the first box covers rows 1 to 3. The last end
      // would pass row 48 and is clamped, which keeps the sum inside the plane.
      const int64_t y = dy / 2 - 32768 + i * dy;
      const int top = static_cast<int>(y >> 16);
      const int bottom = static_cast<int>(std::min<int64_t>(y + dy, 48 << 16) >> 16);
      for (int j = 0; j < 20; ++j) {
        const int64_t x = dx / 2 - 32768 + j * dx;
        const int left = static_cast<int>(x >> 16);
        const int64_t x_end = static_cast<int64_t>(sw) << 16;
        const int right = static_cast<int>(std::min<int64_t>(x + dx, x_end) >> 16);
        int sum = 0;
        for (int r = top; r < bottom; ++r) {
          for (int c = left; c < right; ++c) sum += src.at(c, r);
        }
        // The integer division truncates, as the per-box path must do to match exactly at width
        // 60.
        const int mean = sum / ((bottom - top) * (right - left));
        if (sw == 60) {
          EXPECT_EQ(out.at(j, i), mean);
        } else {
          EXPECT_LE(std::abs(out.at(j, i) - mean), 1);
        }
      }
    }
  }
  // Boxes taller than 257 rows of white would wrap 16-bit sums.
  Plane white(16, 600);
  std::fill(white.bytes.begin(), white.bytes.end(), 255);
  EXPECT_EQ(Scaled(white, 8, 2, kFilterBox).bytes, std::vector<uint8_t>(16, 255));
}

TEST(ScalePlaneTest, ReadsStayInsideTheSource) {
  // Each source sits in a buffer of exactly its size.
  struct Case {
    int sw, sh, dw, dh, mode;
  };
  const Case cases[] = {
      {8, 1, 16, 3, kFilterBilinear},   // one row: no second row to blend
      {5, 1, 9, 2, kFilterBilinear},    // one row, per-pixel form
      {16, 11, 6, 5, kFilterBox},       // 3/8 groups past the last row
      {16, 14, 6, 6, kFilterBox},       //
      {16, 15, 6, 6, kFilterNone},      //
      {9, 6, 3, 2, kFilterBox},         // the last box column ends at the width
      {48, 6, 16, 2, kFilterBox},       // likewise on the summed rows
      {7, 7, 2, 2, kFilterBox},
      {1, 1, 5, 5, kFilterBilinear},
      {3, 3, 1, 1, kFilterBilinear},
  };
  // The size check is a formality; the value of this loop lies in running each shape under a
  // sanitizer with no slack around the source.
  for (const Case& c : cases) {
    Plane src = RandomPlane(c.sw, c.sh, 5);
    Plane out = Scaled(src, c.dw, c.dh, c.mode);
    EXPECT_EQ(out.bytes.size(), static_cast<size_t>(c.dw) * c.dh);
  }
  // 9 to 3: the boxes start at column 1 (positions 1, 4, 7); the last one
  // ends at the width.
  Plane ramp(9, 1);
  for (int x = 0; x < 9; ++x) ramp.at(x, 0) = static_cast<uint8_t>(10 * x);
  // The pixels run from 0 to 80. The boxes average 10 20 30, then 40 50 60, then just 70 and 80,
  // because the third is cut off at the width.
  EXPECT_EQ(Scaled(ramp, 3, 1, kFilterBox).bytes, std::vector<uint8_t>({20, 50, 75}));
}

TEST(ScalePlaneTest, FixedRatioRowWalks) {
  // 3/4 of a 4 by 4 block of 0 with a last row of 255.
  std::vector<uint8_t> block(16, 0);
  // The bottom output row mixes three parts of 255 with one of 0, which is 191.25 and gives 191.
  // The staged average of the SIMD kernels would give 192 instead: 255 and 0 make 128, then 255
  // and 128 make 192.
  std::fill(block.begin() + 12, block.end(), 255);
  std::vector<uint8_t> out(9);
  ScalePlaneDown34(3, 3, 4, 3, block.data(), out.data(), kFilterBox);
  EXPECT_EQ(out, std::vector<uint8_t>({0, 0, 0, 0, 0, 0, 191, 191, 191}));

  // 3/8 of 16 by 10 into 6 by 4: the last row is source row 8 alone.
  Plane src = RandomPlane(16, 10, 6);
  Plane got = Scaled(src, 6, 4, kFilterBox);
  uint8_t row8[6];
  // A stride of 0 makes all three row reads hit row 8, so the three-row average becomes that row
  // averaged with itself. Offset 18 in the result is the start of the fourth row of six.
  ScaleRowDown38_3_Int(&src.at(0, 8), 0, row8, 6);
  EXPECT_EQ(std::vector<uint8_t>(got.bytes.begin() + 18, got.bytes.end()),
            std::vector<uint8_t>(row8, row8 + 6));
}

// ---- Entry points ------------------------------------------------------------

TEST(I420ScaleTest, ArgumentsAndOddChroma) {
  // The rejected calls are, in turn, a destination height of 0, a null chroma plane and a source
  // height of 0.
  std::vector<uint8_t> y(64, 1), u(16, 2), v(16, 3), dy(64), du(16), dv(16);
  EXPECT_EQ(I420Scale(y.data(), 8, u.data(), 4, v.data(), 4, 8, 8, dy.data(), 8, du.data(), 4,
                      dv.data(), 4, 8, 0, kFilterBox),
            -1);
  EXPECT_EQ(I420Scale(y.data(), 8, nullptr, 4, v.data(), 4, 8, 8, dy.data(), 8, du.data(), 4,
                      dv.data(), 4, 8, 8, kFilterBox),
            -1);
  EXPECT_EQ(Scale(y.data(), u.data(), v.data(), 8, 4, 4, 8, 0, dy.data(), du.data(), dv.data(),
                  8, 4, 4, 8, 8, true),
            -1);
  // The luma output is still zero, so the rejected calls returned before writing to it.
  EXPECT_EQ(dy, std::vector<uint8_t>(64, 0));

  // Width 5 with chroma rows of 2 bytes: the chroma width is 2, not 3.
  std::vector<uint8_t> sy(20, 9), su(4, 7), sv(4, 8), ty(20), tu(4 + 4, 0xa5), tv(4 + 4, 0xa5);
  ASSERT_EQ(I420Scale(sy.data(), 5, su.data(), 2, sv.data(), 2, 5, 4, ty.data(), 5, tu.data(),
                      2, tv.data(), 2, 5, 4, kFilterBox),
            0);
  EXPECT_EQ(tu, std::vector<uint8_t>({7, 7, 7, 7, 0xa5, 0xa5, 0xa5, 0xa5}));
  EXPECT_EQ(tv, std::vector<uint8_t>({8, 8, 8, 8, 0xa5, 0xa5, 0xa5, 0xa5}));
}

// A negative source height means the rows are stored bottom up. Source and destination sizes are
// equal, so no filtering blurs the result and row r must equal row h - 1 - r exactly.
TEST(I420ScaleTest, FlipsANegativeSourceHeight) {
  const int w = 8, h = 6;
  Plane y = RandomPlane(w, h, 8), u = RandomPlane(4, 3, 9), v = RandomPlane(4, 3, 10);
  Plane oy(w, h), ou(4, 3), ov(4, 3);
  ASSERT_EQ(Scale(y.bytes.data(), u.bytes.data(), v.bytes.data(), w, 4, 4, w, -h,
                  oy.bytes.data(), ou.bytes.data(), ov.bytes.data(), w, 4, 4, w, h, false),
            0);
  for (int r = 0; r < h; ++r) {
    for (int x = 0; x < w; ++x) EXPECT_EQ(oy.at(x, r), y.at(x, h - 1 - r));
  }
  for (int r = 0; r < 3; ++r) {
    // Chroma flips within its own three rows, so its mirror index is 2 - r and not one derived
    // from the luma height.
    for (int x = 0; x < 4; ++x) EXPECT_EQ(ov.at(x, r), v.at(x, 2 - r));
  }
}

}  // namespace
}  // namespace pixan
