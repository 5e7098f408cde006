/*
 * Checks the plain block metrics, the 32-wide copy and the block function table. Expected values
 * come from closed-form results on flat blocks, from sums recomputed in the test, or from a
 * simpler metric run on the same data. Random blocks use fixed seeds, so a failure repeats. The
 * tests share no block data: each fills its own buffers before calling a metric. Two of them run
 * the dispatch setup first.
 */
#include "vpk/dsp/vp8_dispatch_setup.h"
#include "vpk/dsp/vp8_variance.h"

#include <cstring>
#include <random>

#include <gtest/gtest.h>

namespace {

constexpr int kMetricStride = 64;

// The 64-byte stride and 48 rows leave room around a 16x16 block for shifted candidates and for
// the extra row and column that sub-pixel filters read.
struct Blocks {
  uint8_t a[48 * kMetricStride];
  uint8_t b[48 * kMetricStride];
};

TEST(Vp8MetricsTest, WhiteAgainstBlack) {
  Blocks k;
  memset(k.a, 255, sizeof(k.a));
  memset(k.b, 0, sizeof(k.b));
  // 16 * 16 * 255 = 65280, the largest 16x16 SAD, which still fits the uint16_t results of the
  // eight-position form.
  EXPECT_EQ(vp8_sad_16x16_plain(k.a, kMetricStride, k.b, kMetricStride, kVp8SadNoLimit), 65280u);
  alignas(16) uint16_t x8[8];
  vp8_sad_16x16_x8_plain(k.a, kMetricStride, k.b, kMetricStride, x8);
  for (uint16_t v : x8) EXPECT_EQ(v, 65280);
  uint32_t sse = 0;
  // The squared sum over 256 pixels, 65280 * 65280 / 256, equals the SSE of 16646400, so the
  // variance is 0. The MSE call below returns the same undivided figure.
  EXPECT_EQ(vp8_variance_16x16_plain(k.a, kMetricStride, k.b, kMetricStride, &sse), 0u);
  EXPECT_EQ(sse, 16646400u);
  EXPECT_EQ(vp8_mse_16x16_plain(k.a, kMetricStride, k.b, kMetricStride, &sse), 16646400u);
  EXPECT_EQ(vp8_sse_4x4_plain(k.a, kMetricStride, k.b, kMetricStride), 16u * 255 * 255);
  // Identical blocks: zero everywhere.
  EXPECT_EQ(vp8_sad_8x16_plain(k.a, kMetricStride, k.a, kMetricStride, kVp8SadNoLimit), 0u);
  EXPECT_EQ(vp8_variance_4x4_plain(k.b, kMetricStride, k.b, kMetricStride, &sse), 0u);
  EXPECT_EQ(sse, 0u);
}

TEST(Vp8MetricsTest, SadLimitAndCandidates) {
  Blocks k;
  std::mt19937 rng(3);
  for (uint8_t& v : k.a) v = static_cast<uint8_t>(rng());
  for (uint8_t& v : k.b) v = static_cast<uint8_t>(rng());
  uint32_t exact = vp8_sad_16x8_plain(k.a, kMetricStride, k.b, kMetricStride, kVp8SadNoLimit);
  // A limit of 0 lets the function stop early, so any partial sum from 1 up to the exact one is
  // accepted.
  uint32_t limited = vp8_sad_16x8_plain(k.a, kMetricStride, k.b, kMetricStride, 0);
  EXPECT_GT(limited, 0u);
  EXPECT_LE(limited, exact);
  // A limit equal to the exact SAD must not cut the sum short.
  EXPECT_EQ(vp8_sad_16x8_plain(k.a, kMetricStride, k.b, kMetricStride, exact), exact);

  uint32_t x3[3], x4d[4];
  alignas(16) uint16_t x8[8];
  vp8_sad_8x8_x3_plain(k.a, kMetricStride, k.b, kMetricStride, x3);
  vp8_sad_8x8_x8_plain(k.a, kMetricStride, k.b, kMetricStride, x8);
  // The references are neither in order nor evenly spaced, so a result stored in the wrong slot
  // would show up.
  const uint8_t* refs[4] = {k.b + 5, k.b + kMetricStride, k.b + 2 * kMetricStride + 3, k.b};
  vp8_sad_8x8_x4d_plain(k.a, kMetricStride, refs, kMetricStride, x4d);
  for (int i = 0; i < 8; ++i) {
    uint32_t want = vp8_sad_8x8_plain(k.a, kMetricStride, k.b + i, kMetricStride, kVp8SadNoLimit);
    EXPECT_EQ(x8[i], want);
    if (i < 3) {
      EXPECT_EQ(x3[i], want);
    }
  }
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(x4d[i], vp8_sad_8x8_plain(k.a, kMetricStride, refs[i], kMetricStride, kVp8SadNoLimit));
}

TEST(Vp8MetricsTest, UniformDifferenceAndSumOfSquares) {
  Blocks k;
  memset(k.a, 90, sizeof(k.a));
  memset(k.b, 83, sizeof(k.b));
  uint32_t sse;
  EXPECT_EQ(vp8_variance_8x16_plain(k.a, kMetricStride, k.b, kMetricStride, &sse), 0u);
  // Each pixel differs by 90 - 83 = 7, so the SSE is 49 * 128 = 6272. The summed difference is
  // 896, and 896 * 896 / 128 is also 6272, which leaves no variance.
  EXPECT_EQ(sse, 49u * 128);
  alignas(16) int16_t values[256];
  // Half of the 256 values are -255 and half are 3, so negative input is squared too.
  for (int i = 0; i < 256; ++i) values[i] = static_cast<int16_t>(i % 2 ? -255 : 3);
  EXPECT_EQ(vp8_sum_squares_16x16_plain(values), 128u * 255 * 255 + 128u * 9);
}

// The variance of a block against a flat prediction is the block's own,
// whatever the level (the fast mode choice measures DC prediction so); the
// SSE against zeros is the sum of squares.
TEST(Vp8MetricsTest, VarianceAgainstAFlatBlockIsTheBlocksOwn) {
  Blocks k;
  std::mt19937 rng(3);
  alignas(16) static constexpr uint8_t kZeros[16] = {};
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < 16 * kMetricStride; ++i) {
      // Random, then the extremes: all 255, then all 0.
      k.a[i] = round < 2 ? static_cast<uint8_t>(rng()) : round == 2 ? 255 : 0;
    }
    uint32_t squares = 0;
    for (int r = 0; r < 16; ++r) {
      for (int c = 0; c < 16; ++c) squares += k.a[r * kMetricStride + c] * k.a[r * kMetricStride + c];
    }
    uint32_t sse = 0;
    // Stride 0 makes all 16 rows reuse the one row of zeros.
    const uint32_t own = vp8_variance_16x16_plain(k.a, kMetricStride, kZeros, 0, &sse);
    EXPECT_EQ(sse, squares) << round;
    for (int level : {0, 1, 127, 128, 200, 255}) {
      memset(k.b, level, sizeof(k.b));
      // A flat level shifts every difference equally, so the SSE changes but the variance must
      // not.
      EXPECT_EQ(vp8_variance_16x16_plain(k.a, kMetricStride, k.b, kMetricStride, &sse), own)
          << round << " level " << level;
    }
  }
}

TEST(Vp8MetricsTest, SubpixelVariance) {
  vp8_dispatch_setup_once();
  Blocks k;
  std::mt19937 rng(5);
  for (uint8_t& v : k.a) v = static_cast<uint8_t>(rng());
  for (uint8_t& v : k.b) v = static_cast<uint8_t>(rng());
  uint32_t s1, s2;
  // At offset (0, 0) the filter changes nothing, so both the variance and the SSE must match the
  // unfiltered metric.
  EXPECT_EQ(vp8_subpixel_variance_16x8_plain(k.a, kMetricStride, 0, 0, k.b, kMetricStride, &s1),
            vp8_variance_16x8_plain(k.a, kMetricStride, k.b, kMetricStride, &s2));
  EXPECT_EQ(s1, s2);
  // (4, 4): horizontal averages first, then vertical averages of those.
  uint8_t avg[16 * 16];
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) {
      // Each step rounds up by itself, and one rounding over four pixels would differ: for 0, 1
      // above 0, 0 the two steps give 1, but (1 + 2) >> 2 gives 0.
      auto h = [&](int rr) { return (k.a[rr * kMetricStride + c] + k.a[rr * kMetricStride + c + 1] + 1) >> 1; };
      avg[r * 16 + c] = static_cast<uint8_t>((h(r) + h(r + 1) + 1) >> 1);
    }
  uint32_t want = vp8_variance_16x16_plain(avg, 16, k.b, kMetricStride, &s2);
  EXPECT_EQ(vp8_halfpixel_variance_hv_16x16_plain(k.a, kMetricStride, k.b, kMetricStride, &s1), want);
  EXPECT_EQ(s1, s2);
  // Offset 4 weighs both neighbours equally, so each half-pixel function must agree with the
  // general one at (4, 0) or (0, 4).
  const struct {
    int x, y;
    vp8_halfpixel_variance_fn half;
  } halves[] = {{4, 0, vp8_halfpixel_variance_h_16x16_plain},
                {0, 4, vp8_halfpixel_variance_v_16x16_plain}};
  for (const auto& h : halves) {
    EXPECT_EQ(h.half(k.a, kMetricStride, k.b, kMetricStride, &s1),
              vp8_subpixel_variance_16x16_plain(k.a, kMetricStride, h.x, h.y, k.b, kMetricStride, &s2));
    EXPECT_EQ(s1, s2);
  }
}

TEST(Vp8MetricsTest, CopyAndTheBlockTable) {
  vp8_dispatch_setup_once();
  // The destination has one row more than the largest copy, to catch writes past row n.
  uint8_t src[22 * 40], dst[23 * 32];
  // Source rows start 40 apart modulo 256, so no two of the 22 rows are alike and a misplaced row
  // is caught.
  for (int i = 0; i < 22 * 40; ++i) src[i] = static_cast<uint8_t>(i);
  for (int n : {16, 18, 22}) {
    memset(dst, 0, sizeof(dst));
    vp8_copy_32xn_plain(src, 40, dst, 32, n);
    for (int r = 0; r < n; ++r) ASSERT_EQ(memcmp(dst + r * 32, src + r * 40, 32), 0);
    // With n = 16, an extra row would begin with 640 mod 256 = 128 and break this check.
    EXPECT_EQ(dst[n * 32], 0);
  }
  vp8_block_fn_table table;
  vp8_block_fn_table_init(&table);
  EXPECT_EQ(table.fn[VP8_BLOCK_16X8].sdf, vp8_sad_16x8);
  EXPECT_EQ(table.fn[VP8_BLOCK_4X4].svf_halfpix_h, nullptr);
  EXPECT_EQ(table.fn[VP8_BLOCK_16X16].svf_halfpix_hv, vp8_halfpixel_variance_hv_16x16);
  EXPECT_EQ(table.fn[VP8_BLOCK_8X16].sdx4df, vp8_sad_8x16_x4d);
  EXPECT_EQ(table.fn[VP8_BLOCK_8X8].copymem, vp8_copy_32xn);
}

}  // namespace
