/*
 * Checks the plane turns and the two image rotations at three levels. Small literal planes pin
 * down the direction of each turn, then random planes of many sizes are compared pixel by pixel
 * with an index formula. The NV12 path is checked against the I420 path on the same chroma, split
 * by hand, so an error common to both would show only in the literal cases. The last test covers
 * refused arguments, flipping and the row limit of the half turn.
 */
#include "pixan/rotate.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "pixan/test_util.h"

namespace pixan {
namespace {

using testing_util::CanaryRows;
using Bytes = std::vector<uint8_t>;

using PlaneTurn = void (*)(const uint8_t*, int, uint8_t*, int, int, int);

// The sizes passed are those of the source, while the quarter turns need a destination stride of
// 2. Turning 1 2 3 over 4 5 6 clockwise reads column 0 from the bottom up, so the result starts 4,
// 1.
TEST(RotateTest, QuarterAndHalfTurnsOfASmallPlane) {
  const Bytes src = {1, 2, 3, 4, 5, 6};  // 3 by 2
  struct Case {
    PlaneTurn turn;
    int dst_stride;
    Bytes want;
  };
  const Case cases[] = {
      {RotatePlane90, 2, {4, 1, 5, 2, 6, 3}},
      {RotatePlane270, 2, {3, 6, 2, 5, 1, 4}},
      {RotatePlane180, 3, {6, 5, 4, 3, 2, 1}},
      {TransposePlane, 2, {1, 4, 2, 5, 3, 6}},
  };
  for (const Case& c : cases) {
    Bytes dst(6);
    c.turn(src.data(), 3, dst.data(), c.dst_stride, 3, 2);
    EXPECT_EQ(dst, c.want);
  }
}

// Every width and height around the 8-row blocks and the SIMD steps, at
// aligned and unaligned rows, against a direct model of each turn.
TEST(RotateTest, PlaneTurnsMatchTheirModels) {
  std::mt19937 rng(21);
  struct Case {
    const char* name;
    PlaneTurn turn;
    bool quarter;
    // Packs the source position as row * 1000 + column, which needs widths below 1000. For the 90
    // degree turn of a 3 by 2 plane, destination (0, 0) gives (2 - 1 - 0) * 1000 + 0 = 1000: row
    // 1, column 0.
    int (*source_index)(int x, int y, int w, int h);  // source pixel of dst (x, y)
  };
  const Case cases[] = {
      {"transpose", TransposePlane, true, [](int x, int y, int, int) { return x * 1000 + y; }},
      {"90", RotatePlane90, true, [](int x, int y, int, int h) { return (h - 1 - x) * 1000 + y; }},
      {"270", RotatePlane270, true,
       [](int x, int y, int w, int) { return x * 1000 + (w - 1 - y); }},
      {"180", RotatePlane180, false,
       [](int x, int y, int w, int h) { return (h - 1 - y) * 1000 + (w - 1 - x); }},
  };
  const int widths[] = {1, 3, 7, 8, 9, 16, 17, 24, 32, 48};
  for (const Case& c : cases) {
    for (int w : widths) {
      for (int h = 1; h <= 19; ++h) {
        for (int offset : {0, 5}) {
          CanaryRows src(w, h, offset);
          src.FillRandom(rng);
          const int dw = c.quarter ? h : w, dh = c.quarter ? w : h;
          CanaryRows dst(dw, dh, offset);
          c.turn(src.row(0), src.stride(), dst.row(0), dst.stride(), w, h);
          // Stops both loops at the first wrong pixel, so a bad size reports one failure instead
          // of one per pixel.
          bool same = true;
          for (int y = 0; y < dh && same; ++y) {
            for (int x = 0; x < dw && same; ++x) {
              const int at = c.source_index(x, y, w, h);
              same = dst.row(y)[x] == src.row(at / 1000)[at % 1000];
            }
          }
          EXPECT_TRUE(same) << c.name << " " << w << "x" << h << " offset " << offset;
          // The loop above looks only inside dw by dh, so a write outside that area needs its own
          // check.
          EXPECT_TRUE(dst.CanariesIntact()) << c.name << " " << w << "x" << h;
        }
      }
    }
  }
}

// NV12 turned is the same as its chroma split and the I420 image turned.
TEST(RotateTest, NV12TurnsLikeI420) {
  std::mt19937 rng(5);
  for (int w : {4, 6, 16, 33}) {
    for (int h : {2, 5, 16, 18}) {
      // Chroma sizes round up: 33 by 5 luma has 17 by 3 chroma, and a quarter turn makes that 3
      // wide and 17 high.
      const int hw = (w + 1) / 2, hh = (h + 1) / 2;
      CanaryRows y(w, h, 0), uv(2 * hw, hh, 0);
      y.FillRandom(rng);
      uv.FillRandom(rng);
      Bytes u(hw * hh), v(hw * hh);
      for (int r = 0; r < hh; ++r) {
        for (int x = 0; x < hw; ++x) {
          u[r * hw + x] = uv.row(r)[2 * x];
          v[r * hw + x] = uv.row(r)[2 * x + 1];
        }
      }
      for (int mode : {0, 90, 180, 270}) {
        const bool quarter = mode == 90 || mode == 270;
        const int dw = quarter ? h : w, dcw = quarter ? hh : hw;
        // A turn swaps the sides but keeps the area, so these sizes fit every mode with tightly
        // packed rows.
        const size_t luma = static_cast<size_t>(w) * h, chroma = static_cast<size_t>(hw) * hh;
        Bytes ny(luma), nu(chroma), nv(chroma), iy(luma), iu(chroma), iv(chroma);
        ASSERT_EQ(NV12ToI420Rotate(y.row(0), y.stride(), uv.row(0), uv.stride(), ny.data(), dw,
                                   nu.data(), dcw, nv.data(), dcw, w, h, mode),
                  0);
        ASSERT_EQ(I420Rotate(y.row(0), y.stride(), u.data(), hw, v.data(), hw, iy.data(), dw,
                             iu.data(), dcw, iv.data(), dcw, w, h, mode),
                  0);
        EXPECT_EQ(ny, iy) << w << "x" << h << " mode " << mode;
        EXPECT_EQ(nu, iu) << w << "x" << h << " mode " << mode;
        EXPECT_EQ(nv, iv) << w << "x" << h << " mode " << mode;
      }
    }
  }
  // 4 by 2 by 90: U and V of 1 column by 2 rows.
  const Bytes y4 = {1, 2, 3, 4, 5, 6, 7, 8}, uv4 = {10, 20, 11, 21};
  // Only two chroma bytes are due in each plane; the two extra 0xa5 bytes reveal writes past the
  // end.
  Bytes oy(8), ou(2 + 2, 0xa5), ov(2 + 2, 0xa5);
  ASSERT_EQ(NV12ToI420Rotate(y4.data(), 4, uv4.data(), 4, oy.data(), 2, ou.data(), 1,
                             ov.data(), 1, 4, 2, 90),
            0);
  EXPECT_EQ(oy, Bytes({5, 1, 6, 2, 7, 3, 8, 4}));
  EXPECT_EQ(ou, Bytes({10, 11, 0xa5, 0xa5}));
  EXPECT_EQ(ov, Bytes({20, 21, 0xa5, 0xa5}));
}

TEST(RotateTest, I420RotateArgumentsAndFlip) {
  // The zeroed destinations let the check after the three refused calls show that luma was left
  // untouched.
  Bytes y(16), u(4), v(4), dy(16, 0), du(4, 0), dv(4, 0);
  for (int i = 0; i < 16; ++i) y[i] = static_cast<uint8_t>(i);
  auto rotate = [&](int height, int mode, const uint8_t* src_u) {
    return I420Rotate(y.data(), 4, src_u, 2, v.data(), 2, dy.data(), 4, du.data(), 2,
                      dv.data(), 2, 4, height, mode);
  };
  EXPECT_EQ(rotate(4, 45, u.data()), -1);
  EXPECT_EQ(rotate(0, 90, u.data()), -1);
  EXPECT_EQ(rotate(4, 90, nullptr), -1);
  EXPECT_EQ(dy, Bytes(16, 0));
  // A flipped source turned by 180 is the source mirrored, rows in order.
  ASSERT_EQ(rotate(-4, 180, u.data()), 0);
  // The flip and the half turn both reverse the row order and cancel out, leaving each row
  // reversed: 0 1 2 3 becomes 3 2 1 0.
  EXPECT_EQ(dy, Bytes({3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12}));

  // Rows too wide for the half turn's row buffer: refused, nothing written.
  const int wide = kMaxRotate180Row + 1;
  // The width is odd, so chroma needs (10241 + 1) / 2 = 5121 samples, which is wide / 2 + 1.
  Bytes wy(wide, 1), wu(wide / 2 + 1, 2), wv(wide / 2 + 1, 3);
  Bytes oy(wide, 0), ou(wide / 2 + 1, 0), ov(wide / 2 + 1, 0);
  EXPECT_EQ(I420Rotate(wy.data(), wide, wu.data(), wide, wv.data(), wide, oy.data(), wide,
                       ou.data(), wide, ov.data(), wide, wide, 1, 180),
            -1);
  Bytes wuv(wide + 1, 4);
  EXPECT_EQ(NV12ToI420Rotate(wy.data(), wide, wuv.data(), wide + 1, oy.data(), wide, ou.data(),
                             wide, ov.data(), wide, wide, 1, 180),
            -1);
  EXPECT_EQ(oy, Bytes(wide, 0));
  EXPECT_EQ(ou, Bytes(wide / 2 + 1, 0));
  // The row limit applies to the half turn only. A quarter turn of this single row gives a column
  // one byte wide, which at stride 1 has the same bytes as the source.
  EXPECT_EQ(I420Rotate(wy.data(), wide, wu.data(), wide, wv.data(), wide, oy.data(), 1,
                       ou.data(), 1, ov.data(), 1, wide, 1, 90),
            0);
  EXPECT_EQ(oy, wy);
}

}  // namespace
}  // namespace pixan
