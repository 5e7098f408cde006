/*
 * Runs the line filters, the plane resizer and the frame resizer on small synthetic pictures and
 * compares the output with worked values or with source pixels. The 4/5 planes are checked against
 * a reference built from the linear line filter, which the first test pins down by itself. Every
 * call that should succeed gets a scratch area whose lines are at least as wide as the
 * destination. Later tests cover row limits, flipped input, refused arguments and the filling of a
 * frame past its scaled size.
 */
#include "vpk/dsp/vp8_resize.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A plane of exactly width × height bytes (no slack: reads past it show up
// under the address checker).
struct TestPlane {
  // The width is also the row stride, so the first pixel of row y + 1 directly follows the last
  // pixel of row y.
  int width;
  int height;
  std::vector<uint8_t> pixels;
  TestPlane(int w, int h, uint8_t fill = 0) : width(w), height(h), pixels(w * h, fill) {}
  uint8_t& at(int x, int y) { return pixels[y * width + x]; }
};

// The y * y and x * y terms make the step between neighbours change over the plane, so a shifted
// row or column tends to alter the result. The modulus keeps each value within a byte.
TestPlane Texture(int w, int h) {
  TestPlane p(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) p.at(x, y) = static_cast<uint8_t>((x * 37 + y * y * 11 + x * y) % 251);
  }
  return p;
}

struct Temp {
  std::vector<uint8_t> bytes;
  // Points into bytes without owning anything, so the Temp must outlive the calls that use it. A
  // copied Temp would still point into the original's bytes.
  vp8_resize_temp area;
  Temp(int stride, int lines) : bytes(stride * lines) {
    area.buffer = bytes.data();
    area.stride = stride;
    area.lines = lines;
  }
};

// Rounds up, so that a partial group of source pixels still gets an output: 37 pixels at 4/5 give
// (148 + 4) / 5 = 30.
int Scaled(int size, int num, int den) { return (size * num + den - 1) / den; }

TEST(Vp8ResizeTest, LineFilters) {
  const uint8_t ramp[6] = {0, 40, 80, 120, 160, 200};
  uint8_t out[6] = {};
  vp8_resize_line_linear(ramp, 1, 5, 6, out, 1, 4, 5);
  // Output i sits at source position i * 5 / 4. Output 1 is at 1.25, a quarter of the way from 40
  // to 80, which is 50.
  EXPECT_EQ(std::vector<uint8_t>(out, out + 5), (std::vector<uint8_t>{0, 50, 100, 150, 200}));
  // 3/5 between neighbours: (1 × 40 + 2 × 80 + 1) / 3.
  vp8_resize_line_linear(ramp, 1, 5, 5, out, 1, 3, 3);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{0, 67, 133}));
  vp8_resize_line_decimate(ramp, 1, 2, 6, out, 1, 1, 3);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{0, 80, 160}));
  const uint8_t steps[5] = {0, 16, 160, 16, 0};
  vp8_resize_line_3_10_3(steps, 1, 2, 5, out, 1, 1, 3);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 3),
            (std::vector<uint8_t>{0, (3 * 16 + 1600 + 3 * 16 + 8) >> 4, (3 * 16 + 8) >> 4}));
  // Outputs past the source repeat its last pixel; a column walk by step.
  const uint8_t column[3] = {10, 20, 30};
  uint8_t tall[8] = {};
  // The destination step of 2 leaves every odd byte of tall at zero, and the fourth output lies
  // past the three source pixels.
  vp8_resize_line_linear(column, 1, 1, 3, tall, 2, 1, 4);
  EXPECT_EQ(std::vector<uint8_t>(tall, tall + 8),
            (std::vector<uint8_t>{10, 0, 20, 0, 30, 0, 30, 0}));
  vp8_resize_line_3_10_3(column, 1, 2, 3, out, 1, 1, 2);
  // The centre is source pixel 2, the last one, so it also stands in for its missing right
  // neighbour: 458 >> 4 = 28.
  EXPECT_EQ(out[1], (3 * 20 + 300 + 3 * 30 + 8) >> 4);
}

// Whole-plane separable linear filtering: what the band kernels of 4/5 must
// equal, since their taps are the linear filter's.
TestPlane LinearReference(TestPlane& src, int dw, int dh, int num, int den) {
  // Holds every source row already shrunk to dw pixels. Each pass rounds to whole bytes, so
  // running the columns first could give slightly different values.
  TestPlane rows(dw, src.height);
  for (int y = 0; y < src.height; ++y) {
    vp8_resize_line_linear(&src.at(0, y), 1, den, src.width, &rows.at(0, y), 1, num, dw);
  }
  TestPlane out(dw, dh);
  for (int x = 0; x < dw; ++x) {
    // Walks down one column: the step between samples is dw, the row stride of both planes.
    vp8_resize_line_linear(&rows.at(x, 0), dw, den, src.height, &out.at(x, 0), dw, num, dh);
  }
  return out;
}

TEST(Vp8ResizeTest, FourFifthsKernelsEqualTheLinearFilter) {
  // The first size is made of whole groups of five. The other two leave remainders both ways, 37 =
  // 7 * 5 + 2 and 23 = 4 * 5 + 3, so the edge handling is compared as well.
  for (const auto& [w, h] : {std::pair{40, 30}, std::pair{37, 23}, std::pair{7, 6}}) {
    TestPlane src = Texture(w, h);
    const int dw = Scaled(w, 4, 5);
    const int dh = Scaled(h, 4, 5);
    TestPlane dst(dw, dh, 0xee);
    Temp temp(dw, 11);
    ASSERT_EQ(vp8_resize_plane(src.pixels.data(), w, w, h, dst.pixels.data(), dw, dw, dh,
                               temp.area, 5, 4, 5, 4, 0),
              0);
    EXPECT_EQ(dst.pixels, LinearReference(src, dw, dh, 4, 5).pixels) << w << "x" << h;
  }
}

TEST(Vp8ResizeTest, HalvesByKernelsAndByFilters) {
  TestPlane src = Texture(20, 11);
  // Both ratios 1/2: the band kernels, the filtered rows interpolating
  // across bands (the first band's row above is its own first row).
  TestPlane dst(10, 6);
  Temp temp(10, 9);
  ASSERT_EQ(vp8_resize_plane(src.pixels.data(), 20, 20, 11, dst.pixels.data(), 10, 10, 6,
                             temp.area, 2, 1, 2, 1, 0),
            0);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 10; ++x) {
      const int above = src.at(2 * x, y == 0 ? 0 : 2 * y - 1);
      // Output row 5 is centred on source row 10, the last of eleven, so the clamp makes that row
      // its own lower neighbour. Columns are only point sampled, hence 2 * x without horizontal
      // neighbours.
      const int below = src.at(2 * x, std::min(2 * y + 1, 10));
      EXPECT_EQ(dst.at(x, y), (3 * (above + below) + 10 * src.at(2 * x, 2 * y) + 8) >> 4)
          << x << "," << y;
    }
  }
  // Interlaced: the first row of each pair.
  ASSERT_EQ(vp8_resize_plane(src.pixels.data(), 20, 20, 11, dst.pixels.data(), 10, 10, 6,
                             temp.area, 2, 1, 2, 1, 1),
            0);
  // Column 3 and row 4 map to source column 6 and row 8, and the value must arrive unfiltered.
  EXPECT_EQ(dst.at(3, 4), src.at(6, 8));
  // 1/2 across, 1/1 down: no band kernel, so each row is point sampled.
  TestPlane wide(10, 11);
  ASSERT_EQ(vp8_resize_plane(src.pixels.data(), 20, 20, 11, wide.pixels.data(), 10, 10, 11,
                             temp.area, 2, 1, 1, 1, 0),
            0);
  for (int y = 0; y < 11; ++y) {
    for (int x = 0; x < 10; ++x) ASSERT_EQ(wide.at(x, y), src.at(2 * x, y));
  }
  // 1/1 across, 1/2 down: the 3-10-3 filter in bands of eight rows, each
  // band's first row taken as it is.
  TestPlane tall(20, 6);
  Temp full(20, 9);
  ASSERT_EQ(vp8_resize_plane(src.pixels.data(), 20, 20, 11, tall.pixels.data(), 20, 20, 6,
                             full.area, 1, 1, 2, 1, 0),
            0);
  EXPECT_EQ(tall.at(5, 0), src.at(5, 0));
  // Eight source rows make four output rows, so output row 4 opens the second band and is copied
  // like row 0.
  EXPECT_EQ(tall.at(5, 4), src.at(5, 8));
  EXPECT_EQ(tall.at(5, 1), (3 * src.at(5, 1) + 10 * src.at(5, 2) + 3 * src.at(5, 3) + 8) >> 4);
  // Source row 11 does not exist, so row 10 is counted both as centre and as lower neighbour.
  EXPECT_EQ(tall.at(5, 5), (3 * src.at(5, 9) + 10 * src.at(5, 10) + 3 * src.at(5, 10) + 8) >> 4);
}

// A row is read over its own width only: the pixel after it (here the
// next row's first) never enters the last output of a row.
TEST(Vp8ResizeTest, RowsOfTheGeneralPathStayInsideTheirWidth) {
  TestPlane src(8, 2, 10);
  // The seventh output lies at 6 * 5 / 4 = 7.5, halfway between pixel 7 and a pixel 8 that is
  // outside the row. Reading on in memory would blend in this 250 and give about 130 instead of
  // 10.
  src.at(0, 1) = 250;
  TestPlane dst(Scaled(8, 4, 5), 2);
  Temp temp(dst.width, 11);
  ASSERT_EQ(vp8_resize_plane(src.pixels.data(), 8, 8, 2, dst.pixels.data(), dst.width,
                             dst.width, 2, temp.area, 5, 4, 1, 1, 0),
            0);
  for (int x = 0; x < dst.width; ++x) EXPECT_EQ(dst.at(x, 0), 10) << x;
}

TEST(Vp8ResizeTest, NegativeStrideStartsAtTheLastRow) {
  TestPlane src = Texture(10, 10);
  TestPlane flipped(10, 10);
  for (int y = 0; y < 10; ++y) memcpy(&flipped.at(0, 9 - y), &src.at(0, y), 10);
  TestPlane a(8, 8), b(8, 8);
  Temp temp(8, 11);
  ASSERT_EQ(vp8_resize_plane(src.pixels.data(), 10, 10, 10, a.pixels.data(), 8, 8, 8, temp.area,
                             5, 4, 5, 4, 0),
            0);
  // Starting at row 9 of the flipped copy and stepping back 10 bytes per row visits the rows in
  // the order of the unflipped plane, so both outputs must match.
  ASSERT_EQ(vp8_resize_plane(&flipped.at(0, 9), -10, 10, 10, b.pixels.data(), 8, 8, 8, temp.area,
                             5, 4, 5, 4, 0),
            0);
  EXPECT_EQ(a.pixels, b.pixels);
}

TEST(Vp8ResizeTest, RefusedArgumentsWriteNothing) {
  TestPlane src = Texture(10, 10);
  TestPlane dst(8, 8, 0xee);
  Temp narrow(6, 11);
  Temp few(8, 9);
  Temp ok(8, 11);
  struct Case {
    const vp8_resize_temp* temp;
    int h_den, h_num, v_den, v_num;
  } cases[] = {
      {&narrow.area, 5, 4, 5, 4},  // lines narrower than the destination
      {&few.area, 5, 4, 5, 4},     // 4/5 bands need ten lines
      {&ok.area, 0, 4, 5, 4},
      {&ok.area, 5, 4, 5, -1},
      {&ok.area, 5, 1 << 20, 5, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vp8_resize_plane(src.pixels.data(), 10, 10, 10, dst.pixels.data(), 8, 8, 8, *c.temp,
                               c.h_den, c.h_num, c.v_den, c.v_num, 0),
              -1);
  }
  EXPECT_EQ(vp8_resize_plane(src.pixels.data(), 10, 0, 10, dst.pixels.data(), 8, 8, 8, ok.area, 5,
                             4, 5, 4, 0),
            -1);
  // Checked once after all the refused calls, so a write by any one of them would show here.
  EXPECT_EQ(dst.pixels, std::vector<uint8_t>(64, 0xee));
}

TEST(Vp8ResizeTest, FrameFillsPastTheScaledSize) {
  vp8_frame_buffer src, dst;
  ASSERT_EQ(vp8_frame_buffer_alloc(&src, 48, 32, 32), 0);
  ASSERT_EQ(vp8_frame_buffer_alloc(&dst, 48, 32, 32), 0);
  for (int y = 0; y < 32; ++y) {
    // The largest value is 47 + 3 * 31 = 140, so the ramp never wraps and interpolation stays easy
    // to predict.
    for (int x = 0; x < 48; ++x) src.y_buffer[y * src.y_stride + x] = static_cast<uint8_t>(x + 3 * y);
  }
  for (int y = 0; y < 16; ++y) {
    memset(src.u_buffer + y * src.uv_stride, 60 + y, 24);
    memset(src.v_buffer + y * src.uv_stride, 200 - y, 24);
  }
  Temp temp(dst.y_stride, 11);
  // 3/5 both ways: 29 × 20 luma, 14 × 10 chroma.
  ASSERT_EQ(vp8_resize_frame(&src, &dst, temp.area, 5, 3, 5, 3, 0), 0);
  const uint8_t* y = dst.y_buffer;
  EXPECT_EQ(y[0], 0);
  EXPECT_EQ(y[1], (85 * 1 + 171 * 2 + 128) >> 8);
  // The scaled width is (48 * 3 + 4) / 5 = 29, so column 28 is the last scaled one. It and the
  // columns after it repeat column 27.
  for (int x = 28; x < 48; ++x) EXPECT_EQ(y[x], y[27]) << x;
  // The scaled height is (32 * 3 + 4) / 5 = 20, so the repetition starts at row 19 and copies row
  // 18.
  for (int r = 19; r < 32; ++r) {
    EXPECT_EQ(memcmp(y + r * dst.y_stride, y + 18 * dst.y_stride, 48), 0) << r;
  }
  for (int r = 0; r < 16; ++r) {
    const uint8_t* u = dst.u_buffer + r * dst.uv_stride;
    EXPECT_EQ(u[23], u[12]) << r;
  }
  // Chroma is 20 / 2 = 10 rows high, so rows 9 to 15 repeat row 8.
  EXPECT_EQ(memcmp(dst.v_buffer + 15 * dst.uv_stride, dst.v_buffer + 8 * dst.uv_stride, 24), 0);
  // Modes 1/2 across, 1/1 down on a 640 × 480 picture: 320 × 480 by point
  // sampling each row.
  ASSERT_EQ(vp8_frame_buffer_alloc(&src, 640, 480, 32), 0);
  ASSERT_EQ(vp8_frame_buffer_alloc(&dst, 320, 480, 32), 0);
  for (int r = 0; r < 480; ++r) {
    for (int x = 0; x < 640; ++x) src.y_buffer[r * src.y_stride + x] = static_cast<uint8_t>(x ^ r);
  }
  // Built from the stride of the newly allocated destination, since the lines must cover its 320
  // pixels.
  Temp wide(dst.y_stride, 11);
  ASSERT_EQ(vp8_resize_frame(&src, &dst, wide.area, 2, 1, 1, 1, 0), 0);
  EXPECT_EQ(dst.y_buffer[100 * dst.y_stride + 7], static_cast<uint8_t>(14 ^ 100));
  EXPECT_EQ(dst.y_buffer[479 * dst.y_stride + 319], static_cast<uint8_t>(638 ^ 479));
  vp8_frame_buffer_free(&src);
  vp8_frame_buffer_free(&dst);
}

}  // namespace
