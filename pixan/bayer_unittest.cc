/*
 * Checks the mosaic conversions from the smallest step to the whole image. Selectors and single
 * rows are compared with values worked out by hand, and the SSSE3 row with the portable one. Whole
 * images are compared with ARGBToI420 as an independent reference, or with the original after a
 * round trip within a tolerance. The last test covers refused and empty calls. Random input comes
 * from fixed seeds, so a failure can be repeated.
 */
#include "pixan/bayer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "pixan/cpuid.h"
#include "pixan/fourcc.h"
#include "pixan/rgb_to_i420.h"
#include "pixan/test_util.h"

namespace pixan {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kCodes[] = {FOURCC_BGGR, FOURCC_GBRG, FOURCC_GRBG, FOURCC_RGGB};

using testing_util::I420;

TEST(BayerTest, SelectorsOfEachCode) {
  struct Case {
    uint32_t code;
    uint32_t even, odd;
  };
  // The first argument becomes the lowest byte, so the arguments read in the order of the mosaic
  // pixels.
  auto word = [](int a, int b, int c, int d) {
    return static_cast<uint32_t>(a | b << 8 | c << 16 | d << 24);
  };
  // Each entry is 4 * pixel + channel. BGGR starts with blue, 0, then the green of pixel 1, 4 + 1
  // = 5. GRBG has the two rows of BGGR exchanged, and RGGB those of GBRG.
  const Case cases[] = {
      {FOURCC_BGGR, word(0, 5, 8, 13), word(1, 6, 9, 14)},
      {FOURCC_GBRG, word(1, 4, 9, 12), word(2, 5, 10, 13)},
      {FOURCC_GRBG, word(1, 6, 9, 14), word(0, 5, 8, 13)},
      {FOURCC_RGGB, word(2, 5, 10, 13), word(1, 4, 9, 12)},
  };
  for (const Case& c : cases) {
    uint32_t even = 0, odd = 0;
    ASSERT_EQ(MakeSelectors(0, 1, 2, c.code, &even, &odd), 0);
    EXPECT_EQ(even, c.even);
    EXPECT_EQ(odd, c.odd);
  }
  // The value 7 is a marker: finding it again shows that a refused code leaves the output alone.
  uint32_t even = 7, odd = 7;
  EXPECT_EQ(MakeSelectors(0, 1, 2, FOURCC_I420, &even, &odd), -1);
  EXPECT_EQ(even, 7u);

  // The "RGGB" even selector picks red, green, red, green.
  alignas(16) const uint8_t argb[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  uint8_t mosaic[4];
  // Each ARGB byte holds its index plus 1, so the expected bytes are the selector bytes 2, 5, 10
  // and 13 plus 1.
  ARGBToBayerRow(argb, mosaic, word(2, 5, 10, 13), 4);
  EXPECT_EQ(Bytes(mosaic, mosaic + 4), Bytes({3, 6, 11, 14}));
}

#if defined(__x86_64__) || defined(__i386__)
TEST(BayerTest, SimdMosaicRowMatchesPortable) {
  if (!TestCpuFlag(kCpuFlagSSSE3)) GTEST_SKIP();
  std::mt19937 rng(3);
  // The SSSE3 row works in groups of 4 pixels, so other widths are outside its contract.
  for (int w = 4; w <= 64; w += 4) {
    testing_util::CanaryRows argb(4 * w, 1, 0);
    argb.FillRandom(rng);
    for (uint32_t code : kCodes) {
      uint32_t even, odd;
      MakeSelectors(0, 1, 2, code, &even, &odd);
      for (uint32_t selector : {even, odd}) {
        testing_util::CanaryRows got(w, 1, 1), want(w, 1, 1);
        ARGBToBayerRow_SSSE3(argb.row(0), got.row(0), selector, w);
        ARGBToBayerRow(argb.row(0), want.row(0), selector, w);
        EXPECT_EQ(got.Contents(), want.Contents()) << w;
        EXPECT_TRUE(got.CanariesIntact());
      }
    }
  }
}
#endif

TEST(BayerTest, DemosaicReplicatesEdgesAndKeepsGreenInItsRow) {
  // B 200, greens 100 (row 0) and 60 (row 1), R 20.
  const uint8_t mosaic[4] = {200, 100, 60, 20};
  uint8_t row0[8], row1[8];
  // Column 0 has no left neighbour, so its green is the 100 on its right and its red the 20 at
  // column 1 of the other row. Both columns come out equal.
  BayerRowBG(mosaic, 2, row0, 2);
  // The offset -2 leads back to row 0 for the missing blue. Green stays 60, the row's own value,
  // and is not mixed with the 100 above.
  BayerRowGR(mosaic + 2, -2, row1, 2);
  EXPECT_EQ(Bytes(row0, row0 + 8), Bytes({200, 100, 20, 255, 200, 100, 20, 255}));
  EXPECT_EQ(Bytes(row1, row1 + 8), Bytes({200, 60, 20, 255, 200, 60, 20, 255}));
  // One pixel and one row: the missing neighbours are the pixel and the row
  // themselves.
  uint8_t single[4];
  const uint8_t one = 90;
  // With a width of 1 and an offset of 0 the three channels can come only from this pixel, even
  // though it is a red one.
  BayerRowRG(&one, 0, single, 1);
  EXPECT_EQ(Bytes(single, single + 4), Bytes({90, 90, 90, 255}));
}

// A mosaic of one colour demosaics to that colour everywhere, so its I420
// image is that of the colour, for every code, size and flip.
TEST(BayerTest, UniformMosaicGivesTheColour) {
  const uint8_t colour[4] = {40, 150, 220, 255};  // B, G, R, A
  for (uint32_t code : kCodes) {
    // Widths 16 and 32 can take the SSSE3 kernels, the others cannot; 3 and 17 also end in half a
    // chroma pair. The odd heights reach the branch for a last row without a partner.
    for (int w : {2, 3, 16, 17, 32}) {
      for (int h : {-3, 2, 3, 4, 5}) {
        const int rows = std::abs(h);
        Bytes argb(4 * w * rows);
        for (size_t i = 0; i < argb.size(); ++i) argb[i] = colour[i % 4];
        I420 want(w, rows), got(w, rows), image(w, rows);
        // The reference is made with the positive row count, because an image of one colour looks
        // the same flipped.
        ASSERT_EQ(ARGBToI420(argb.data(), 4 * w, want.y.data(), w, want.u.data(), want.cw,
                             want.v.data(), want.cw, w, rows),
                  0);
        // Mosaic of the colour: the channel each pixel carries.
        uint32_t even, odd;
        MakeSelectors(0, 1, 2, code, &even, &odd);
        Bytes mosaic(w * rows);
        for (int r = 0; r < rows; ++r) {
          // The portable row function is called directly, as it accepts the odd widths and
          // unaligned rows used here.
          ARGBToBayerRow(argb.data() + 4 * w * r, mosaic.data() + w * r, r & 1 ? odd : even, w);
        }
        ASSERT_EQ(BayerToI420(mosaic.data(), w, got.y.data(), w, got.u.data(), got.cw,
                              got.v.data(), got.cw, w, h, code),
                  0);
        EXPECT_EQ(got.y, want.y) << w << "x" << h;
        EXPECT_EQ(got.u, want.u) << w << "x" << h;
        EXPECT_EQ(got.v, want.v) << w << "x" << h;
      }
    }
  }
}

TEST(BayerTest, OddHeightTakesTheLastChromaRowFromTheLastRow) {
  std::mt19937 rng(9);
  const int w = 6;
  Bytes mosaic(w * 3);
  // Only the low 8 bits of each random number are kept.
  for (uint8_t& b : mosaic) b = static_cast<uint8_t>(rng());
  I420 out(w, 3);
  ASSERT_EQ(BayerToI420(mosaic.data(), w, out.y.data(), w, out.u.data(), out.cw, out.v.data(),
                        out.cw, w, 3, FOURCC_GRBG),
            0);
  // Row 2 (GR) with row 1 as its neighbour, then I420 of that row alone.
  uint8_t argb[4 * w];
  // In GRBG the even rows are G R and the odd ones B G, so row 2 takes its blue from row 1, one
  // stride back.
  BayerRowGR(mosaic.data() + 2 * w, -w, argb, w);
  I420 last(w, 1);
  // A height of 1 makes the reference derive its chroma from this row alone, which is what the
  // converter has to do for the last row.
  ARGBToI420(argb, 4 * w, last.y.data(), w, last.u.data(), last.cw, last.v.data(), last.cw, w,
             1);
  // A width of 6 has 3 chroma columns, so the second chroma row starts at index 3. Row 2 of the
  // luma starts at 2 * w in the same way.
  EXPECT_EQ(Bytes(out.u.begin() + 3, out.u.end()), last.u);
  EXPECT_EQ(Bytes(out.v.begin() + 3, out.v.end()), last.v);
  EXPECT_EQ(Bytes(out.y.begin() + 2 * w, out.y.end()), last.y);
}

TEST(BayerTest, MosaicRoundTripStaysClose) {
  // A smooth picture into each mosaic and back: luma within 6 and chroma
  // within 12 of the original (the ramp of luma leaks into the demosaiced
  // chroma at the cell edges).
  const int w = 64, h = 48;
  I420 src(w, h);
  for (int y = 0; y < h; ++y) {
    // The largest value is 40 + 2 * 63 + 47 = 213, so the ramp never wraps around, which would
    // create an edge the tolerance does not allow for. Chroma stays between 100 and 150.
    for (int x = 0; x < w; ++x) src.y[y * w + x] = static_cast<uint8_t>(40 + 2 * x + y);
  }
  for (int y = 0; y < src.ch; ++y) {
    for (int x = 0; x < src.cw; ++x) {
      src.u[y * src.cw + x] = static_cast<uint8_t>(100 + x);
      src.v[y * src.cw + x] = static_cast<uint8_t>(150 - y);
    }
  }
  for (uint32_t code : kCodes) {
    Bytes mosaic(w * h);
    ASSERT_EQ(I420ToBayer(src.y.data(), w, src.u.data(), src.cw, src.v.data(), src.cw,
                          mosaic.data(), w, w, h, code),
              0);
    I420 back(w, h);
    ASSERT_EQ(BayerToI420(mosaic.data(), w, back.y.data(), w, back.u.data(), back.cw,
                          back.v.data(), back.cw, w, h, code),
              0);
    auto max_diff = [](const Bytes& a, const Bytes& b) {
      int m = 0;
      // The bytes are promoted to int before the subtraction, so negative differences are taken
      // correctly.
      for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(a[i] - b[i]));
      return m;
    };
    EXPECT_LE(max_diff(back.y, src.y), 6) << code;
    EXPECT_LE(max_diff(back.u, src.u), 12) << code;
    EXPECT_LE(max_diff(back.v, src.v), 12) << code;
  }
}

TEST(BayerTest, RefusesWideRowsAndUnknownCodes) {
  // This width has to lie above kMaxRowBufferPixels, as both calls below must refuse it. If that
  // limit is raised, the number has to grow with it.
  const int w = 2561;
  Bytes mosaic(w * 2, 0), y(w * 2, 0), u(w, 0), v(w, 0);
  EXPECT_EQ(BayerToI420(mosaic.data(), w, y.data(), w, u.data(), w, v.data(), w, w, 2,
                        FOURCC_BGGR),
            -1);
  EXPECT_EQ(I420ToBayer(y.data(), w, u.data(), w, v.data(), w, mosaic.data(), w, w, 2,
                        FOURCC_RGGB),
            -1);
  // An empty image converts to nothing; a negative width is refused.
  const struct {
    // A zero in either dimension gives 0, as there is nothing to convert, while -8 is an error in
    // both directions.
    int width, height, result;
  } kSizes[] = {{8, 0, 0}, {0, 2, 0}, {0, 0, 0}, {-8, 2, -1}};
  for (const auto& c : kSizes) {
    EXPECT_EQ(BayerRGGBToI420(mosaic.data(), 8, y.data(), 8, u.data(), 4, v.data(), 4, c.width,
                              c.height),
              c.result)
        << c.width << "x" << c.height;
    EXPECT_EQ(I420ToBayerRGGB(y.data(), 8, u.data(), 4, v.data(), 4, mosaic.data(), 8, c.width,
                              c.height),
              c.result)
        << c.width << "x" << c.height;
  }
  // An unknown code is refused also for an empty image.
  EXPECT_EQ(BayerToI420(mosaic.data(), 8, y.data(), 8, u.data(), 4, v.data(), 4, 0, 0,
                        FOURCC_I420),
            -1);
  EXPECT_EQ(I420ToBayer(y.data(), 8, u.data(), 4, v.data(), 4, mosaic.data(), 8, 0, 0,
                        FOURCC_I420),
            -1);
  // Here the size is valid, so the code is the only reason for the refusal.
  EXPECT_EQ(BayerToI420(mosaic.data(), 8, y.data(), 8, u.data(), 4, v.data(), 4, 8, 2,
                        FOURCC_I420),
            -1);
  EXPECT_EQ(I420ToBayer(y.data(), 8, u.data(), 4, v.data(), 4, mosaic.data(), 8, 8, 2,
                        FOURCC_YUY2),
            -1);
  // Both buffers are destinations in some of the calls above, so they must still be all zero after
  // the refused and the empty ones.
  EXPECT_EQ(y, Bytes(w * 2, 0));
  EXPECT_EQ(mosaic, Bytes(w * 2, 0));
  // The per-pattern entry points use their code.
  Bytes m2(64), a(64), b(64);
  const I420 grey(8, 8);
  // The GBRG entry point must give the same mosaic as the general function called with that code.
  I420ToBayerGBRG(grey.y.data(), 8, grey.u.data(), 4, grey.v.data(), 4, m2.data(), 8, 8, 8);
  I420ToBayer(grey.y.data(), 8, grey.u.data(), 4, grey.v.data(), 4, a.data(), 8, 8, 8,
              FOURCC_GBRG);
  EXPECT_EQ(m2, a);
}

}  // namespace
}  // namespace pixan
