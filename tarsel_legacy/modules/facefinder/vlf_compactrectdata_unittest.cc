// The three grey atom kinds against sums taken straight from the pixels.
#include "tarsel_legacy/modules/facefinder/vlf_compactrectdata.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <utility>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/facefinder/vlf_atomkernels.h"
#include "tarsel_legacy/modules/facefinder/vlf_compactquaddata.h"
#include "tarsel_legacy/modules/facefinder/vlf_compactwavedata.h"
#include "tarsel_legacy/modules/facefinder/vlf_testsupport.h"

namespace {

// The image turned or mirrored as the atom transform |opA| turns a patch
// (0 right, 1 left, 2 left-right, 3 top-bottom).
VlfTestImage vlfAtomTurned(const VlfTestImage& imageA, int32 opA) {
  const int32 wL = imageA.image.width(), hL = imageA.image.height();
  // Only the quarter turns (0 and 1) exchange width and height.
  const bool swapL = opA < 2;
  VlfTestImage outL(swapL ? hL : wL, swapL ? wL : hL, 0);
  for (int32 y = 0; y < hL; ++y) {
    for (int32 x = 0; x < wL; ++x) {
      int32 xL = x, yL = y;
      // In a 30 × 26 image a right turn takes pixel (0, 0) to (25, 0), and a left turn takes it to
      // (0, 29).
      if (opA == 0) xL = hL - 1 - y, yL = x;
      if (opA == 1) xL = y, yL = wL - 1 - x;
      if (opA == 2) xL = wL - 1 - x;
      if (opA == 3) yL = hL - 1 - y;
      outL.image.row(yL)[xL] = imageA.image.row(y)[x];
    }
  }
  // The pixels changed after construction, so reset() comes last: the responses compared later
  // read the patch's sum tables, not the pixels.
  outL.reset(outL.image.width(), outL.image.height());
  return outL;
}

// wA and hA are the sides before the transform. Operations 0 and 3 reflect the row coordinate and
// need the height; 1 and 2 reflect the column and need the width.
void vlfAtomTransform(vlf_CompactRectData& atomA, int32 opA, int32 wA, int32 hA) {
  if (opA == 0) atomA.rotateRight(hA);
  if (opA == 1) atomA.rotateLeft(wA);
  if (opA == 2) atomA.mirrorX(wA);
  if (opA == 3) atomA.mirrorY(hA);
}

// The row step of the sum table is intWidthE, one more than the image width: 33 for the 32-pixel
// image below.
int32 vlfAtomRect(const VlfTestImage& imageA, const vlf_CompactRectData& atomA) {
  return atomA.response(imageA.patch.sumE, imageA.patch.intWidthE);
}

}  // namespace

TEST(VlfCompactAtomTest, RectShapesAgainstPixels) {
  VlfTestImage imageL(30, 26, 7);
  for (int32 shapeL = 0; shapeL < 19; ++shapeL) {
    const vlf_RectShape& sL = vlf_rectShapeArr[shapeL];
    vlf_CompactRectData atomL;
    // Position and cell size differ in x and y, so a mix-up of the axes changes the sums.
    atomL.x = 3;
    atomL.y = 2;
    atomL.w = 3;
    atomL.h = 2;
    atomL.type = static_cast<uint8>(shapeL);
    atomL.argWeight = 3;
    int64 wantL = 0, weightSumL = 0;
    for (int32 r = 0; r < sL.rows; ++r) {
      for (int32 c = 0; c < sL.cols; ++c) {
        // Cell (r, c) starts at (3 + 3c, 2 + 2r); row 1, column 2 is the 3 × 2 box at (9, 4).
        wantL += sL.weights[r * sL.cols + c] * imageL.box(3 + 3 * c, 2 + 2 * r, 3, 2);
        weightSumL += sL.weights[r * sL.cols + c];
      }
    }
    EXPECT_EQ(vlfAtomRect(imageL, atomL), 3 * wantL) << shapeL;
    // Shapes 0 to 17 have weights that add up to 0, so a constant added to all pixels of the
    // equal-sized cells cancels. Shape 18 is the exception with sum 1, and its response is just
    // argWeight times one cell sum.
    EXPECT_EQ(weightSumL, shapeL == 18 ? 1 : 0) << shapeL;
    if (shapeL == 18) {
      EXPECT_EQ(vlfAtomRect(imageL, atomL), 3 * imageL.box(3, 2, 3, 2));
    }
    // The smallest patch that holds the pattern is accepted, and one column less is refused, which
    // pins the bound to the pixel.
    EXPECT_TRUE(atomL.inside(3 + sL.cols * 3, 2 + sL.rows * 2));
    EXPECT_FALSE(atomL.inside(2 + sL.cols * 3, 2 + sL.rows * 2));

    // Each transform of atom and image keeps the response, negated where
    // the shape table inverts the atom.
    for (int32 opL = 0; opL < 4; ++opL) {
      // Works on a copy, so each operation starts from the untouched atom and its zero argOffset;
      // an inverted atom then shows exactly 0x0FFFFFFF.
      vlf_CompactRectData turnedL = atomL;
      vlfAtomTransform(turnedL, opL, 30, 26);
      bool invertL;
      vlf_rectShapeAfter(shapeL, opL, invertL);
      EXPECT_EQ(turnedL.argOffset, invertL ? 0x0FFFFFFF : 0) << shapeL << " " << opL;
      EXPECT_EQ(vlfAtomRect(vlfAtomTurned(imageL, opL), turnedL),
                (invertL ? -3 : 3) * wantL)
          << shapeL << " " << opL;
    }
    // Four right turns of a W × H patch (heights H, W, H, W) restore it.
    vlf_CompactRectData roundL = atomL;
    // Values that invert() would visibly change: an odd number of inversions over the four turns
    // would leave 77 or the 5 in entry 0 altered.
    roundL.actArr[0] = 5;
    roundL.argOffset = 77;
    const vlf_CompactRectData startL = roundL;
    // The side passed is the height before that turn: 26 for the 30 × 26 patch, 30 once it has
    // become 26 × 30, and so on.
    for (int32 k = 0; k < 4; ++k) roundL.rotateRight(k % 2 == 0 ? 26 : 30);
    EXPECT_EQ(tarselValueBytes(roundL, esm_IO_BINARY), tarselValueBytes(startL, esm_IO_BINARY))
        << shapeL;
  }
  // Shape 0 is two cells wide, so x = 250 with w = 3 ends at 250 + 6 = 256, one past a patch of
  // 255, while x = 249 ends at exactly 255. The sum 256 also shows that the bound is not computed
  // in a byte, where it would wrap to 0.
  vlf_CompactRectData atomL;
  atomL.x = 250;
  atomL.w = 3;
  atomL.h = 1;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { atomL.checkIntegrity(255, 255); })
                .find("Integrity test failed"),
            std::string::npos);
  atomL.x = 249;
  atomL.checkIntegrity(255, 255);
  // 19 is the first value past the shape table. inside() and the turns throw on it, but response()
  // returns 0.
  atomL.type = 19;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { atomL.inside(255, 255); }).find("invalid type"),
            std::string::npos);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { atomL.rotateRight(255); })
                .find("unhandled type '19'"),
            std::string::npos);
  EXPECT_EQ(vlfAtomRect(imageL, atomL), 0);

  // invert twice restores offset and activations.
  for (int32 k = 0; k < 16; ++k) atomL.actArr[k] = static_cast<int8>(k * 7 - 50);
  // A negative offset checks the wrap in invert(): 268435455 + 12345 = 268447800, and a second
  // call brings −12345 back.
  atomL.argOffset = -12345;
  const std::string beforeL = tarselValueBytes(atomL, esm_IO_BINARY);
  atomL.invert();
  EXPECT_EQ(atomL.argOffset, 0x0FFFFFFF + 12345);
  // Old entry 15, 15 · 7 − 50 = 55, has moved to the front.
  EXPECT_EQ(atomL.actArr[0], 15 * 7 - 50);
  atomL.invert();
  EXPECT_EQ(tarselValueBytes(atomL, esm_IO_BINARY), beforeL);
}

TEST(VlfCompactAtomTest, QuadAgainstPixels) {
  VlfTestImage imageL(32, 28, 9);
  vlf_CompactQuadData quadL;
  quadL.x = 2;
  quadL.y = 3;
  quadL.w = 3;
  quadL.h = 2;
  quadL.setSig(0xA5C3);
  // The region has 16 cells of 3 × 2 pixels, 96 in all, which is the 12 × 8 box used for the two
  // sums.
  const double aL = 16.0 * 6;
  const double sL = static_cast<double>(imageL.box(2, 3, 12, 8));
  const double qL = static_cast<double>(imageL.box(2, 3, 12, 8, true));
  double wantL = 0;
  for (int32 r = 0; r < 4; ++r) {
    for (int32 c = 0; c < 4; ++c) {
      // A set sign bit counts its cell positively and a clear one negatively.
      wantL += (quadL.getSig(&quadL.sig, r, c) ? 1 : -1) *
               static_cast<double>(imageL.box(2 + 3 * c, 3 + 2 * r, 3, 2));
    }
  }
  // aL · qL − sL² is the squared area times the variance, so its root is area times deviation; the
  // expected value is the signed sum divided by that.
  wantL /= std::sqrt(aL * qL - sL * sL);
  const float gotL = quadL.response(imageL.patch.sumE, imageL.patch.sqSumE, 33, 1.0f);
  EXPECT_NEAR(gotL, wantL, 1e-5 * std::fabs(wantL));
  // Flat regions: at most the minimum variance gives 0.
  const double varL = (aL * qL - sL * sL) / (aL * aL);
  // The minimum is set 0.1 % above the region's own variance, so a region that gave a response a
  // moment ago must now give exactly 0.
  EXPECT_EQ(quadL.response(imageL.patch.sumE, imageL.patch.sqSumE, 33,
                           static_cast<float>(varL) * 1.001f),
            0.0f);
  // With variance 0 and a minimum of 0 the normalisation would divide by zero; the response has to
  // be 0 instead.
  VlfTestImage flatL(32, 28, 1, 90, 90);
  EXPECT_EQ(quadL.response(flatL.patch.sumE, flatL.patch.sqSumE, 33, 0.0f), 0.0f);

  // Transforms keep the response; four right turns restore the atom.
  for (int32 opL = 0; opL < 4; ++opL) {
    // Turns a copy by the sides of the 32 × 28 patch: height 28 for the right turn and top-bottom
    // mirror, width 32 for the other two.
    vlf_CompactQuadData turnedL = quadL;
    if (opL == 0) turnedL.rotateRight(28);
    if (opL == 1) turnedL.rotateLeft(32);
    if (opL == 2) turnedL.mirrorX(32);
    if (opL == 3) turnedL.mirrorY(28);
    const VlfTestImage turnedImageL = vlfAtomTurned(imageL, opL);
    // The turned image may have another width, so its own intWidthE is passed here rather than the
    // fixed 33.
    EXPECT_NEAR(turnedL.response(turnedImageL.patch.sumE, turnedImageL.patch.sqSumE,
                                 turnedImageL.patch.intWidthE, 1.0f),
                gotL, 1e-5)
        << opL;
  }
  vlf_CompactQuadData roundL = quadL;
  for (int32 k = 0; k < 4; ++k) roundL.rotateRight(k % 2 == 0 ? 28 : 32);
  EXPECT_EQ(tarselValueBytes(roundL, esm_IO_ASCII), tarselValueBytes(quadL, esm_IO_ASCII));

  // Sign bits: bit r · 4 + c; out of range refused.
  uint16 sigL = 0;
  // Row 2, column 1 is bit 2 · 4 + 1 = 9, giving 512.
  quadL.setSig(&sigL, 2, 1, true);
  EXPECT_EQ(sigL, 1u << 9);
  EXPECT_TRUE(quadL.getSig(&sigL, 2, 1));
  quadL.setSig(&sigL, 2, 1, false);
  EXPECT_EQ(sigL, 0u);
  // One case past the last row, one below the first column and one below the first row. Row and
  // column are tested separately: (−1, 2) has a valid column and still has to throw.
  for (auto rc : {std::pair{4, 0}, std::pair{0, -1}, std::pair{-1, 2}}) {
    EXPECT_NE(tarselThrownText<ert_Error>([&] { quadL.getSig(&sigL, rc.first, rc.second); })
                  .find("row or column out of range"),
              std::string::npos);
  }
  // The grid ends at 2 + 4 · 3 = 14 and 3 + 4 · 2 = 11, so 14 × 11 just fits and width 13 does
  // not.
  quadL.checkIntegrity(14, 11);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { quadL.checkIntegrity(13, 11); })
                .find("Integrity test failed"),
            std::string::npos);
}

TEST(VlfCompactAtomTest, WaveAgainstPixels) {
  VlfTestImage imageL(30, 30, 11);
  vlf_CompactWaveData waveL;
  waveL.x = 1;
  waveL.y = 2;
  waveL.w = 2;
  waveL.h = 3;
  const int32 nL = 5;
  // The 5 × 5 grid of 2 × 3 cells covers 150 pixels, the 10 × 15 box summed below.
  const double aL = nL * nL * 6.0;
  const double sL = static_cast<double>(imageL.box(1, 2, 10, 15));
  const double qL = static_cast<double>(imageL.box(1, 2, 10, 15, true));
  const double fL = aL * qL - sL * sL;
  // The wave energy from the pixels: phases centred on the grid.
  auto wantL = [&](int32 kxA, int32 kyA, int32 startA, int32 stepA) {
    double snL = 0, csL = 0;
    for (int32 i = 0; i < nL; ++i) {
      for (int32 j = 0; j < nL; ++j) {
        // Subtracts the mean cell sum, so the 25 differences add up to 0 and brightness alone
        // yields no energy.
        const double dL =
            static_cast<double>(imageL.box(1 + 2 * j, 2 + 3 * i, 2, 3)) - sL / (nL * nL);
        // The window peaks with 1 at index 128 and falls to e^−9 at index 0; index 64 gives
        // e^−2.25, about 0.105.
        auto gL = [](int32 kA) { return std::exp(-9.0 * std::pow((kA - 128) / 128.0, 2)); };
        // A step of 0 switches the window off, whatever the start. Start 40 with step 30 reads
        // indices 40, 70, 100, 130 and 160.
        const double wL = stepA == 0 ? 1.0 : gL(startA + i * stepA) * gL(startA + j * stepA);
        // The phase is 0 at the middle cell (2, 2). A frequency of 64 advances it by a quarter
        // period per cell.
        const double phiL = 2 * 3.14159265358979323846 / 256 * ((j - nL / 2) * kxA + (i - nL / 2) * kyA);
        snL += wL * dL * std::sin(phiL);
        csL += wL * dL * std::cos(phiL);
      }
    }
    // Squared sine and cosine sums make the result independent of the wave's phase; dividing by fL
    // removes the contrast.
    return (snL * snL + csL * csL) / fL;
  };
  struct Case {
    int32 kx, ky, start, step;
  };
  // Covers no wave with and without a window, a quarter period per column, a negative frequency
  // under a window, and both ends of the int8 range. The windows stay in the table: 20 + 4 · 50 =
  // 220.
  for (const Case& c : {Case{0, 0, 0, 0}, Case{0, 0, 40, 30}, Case{64, 0, 0, 0},
                        Case{-37, 90, 20, 50}, Case{127, -128, 0, 0}}) {
    waveL.kx = static_cast<int8>(c.kx);
    waveL.ky = static_cast<int8>(c.ky);
    waveL.gaussStart = static_cast<uint8>(c.start);
    waveL.gaussStep = static_cast<uint8>(c.step);
    const double gotL = waveL.response(imageL.patch.sumE, imageL.patch.sqSumE, 31, nL, 1.0f,
                                       1.0f / (nL * nL));
    const double refL = wantL(c.kx, c.ky, c.start, c.step);
    // The absolute 1e-9 is needed where the reference is about 0 and the relative tolerance
    // vanishes.
    EXPECT_NEAR(gotL, refL, 1e-5 * std::fabs(refL) + 1e-9) << c.kx << " " << c.ky;
    // kx = ky = 0 without a window: the cell sums are mean-free, so 0.
    if (c.kx == 0 && c.ky == 0 && c.step == 0) {
      EXPECT_NEAR(gotL, 0.0, 1e-9);
    }
  }
  VlfTestImage flatL(30, 30, 1, 40, 40);
  EXPECT_EQ(waveL.response(flatL.patch.sumE, flatL.patch.sqSumE, 31, nL, 0.0f, 0.04f), 0.0f);

  // Turns keep the energy of an unwindowed wave; (kx, ky) follow.
  waveL.kx = 30;
  waveL.ky = -20;
  // A window such as 20, 70, 120, 170, 220 is not symmetric about 128, so mirrored cells would get
  // other weights; step 0 leaves it out.
  waveL.gaussStep = 0;
  const float baseL = waveL.response(imageL.patch.sumE, imageL.patch.sqSumE, 31, nL, 1.0f, 0.04f);
  for (int32 opL = 0; opL < 4; ++opL) {
    vlf_CompactWaveData turnedL = waveL;
    // The patch is 30 × 30, so each operation takes side 30 and the table step stays 31.
    if (opL == 0) turnedL.rotateRight(30, nL);
    if (opL == 1) turnedL.rotateLeft(30, nL);
    if (opL == 2) turnedL.mirrorX(30, nL);
    if (opL == 3) turnedL.mirrorY(30, nL);
    const VlfTestImage turnedImageL = vlfAtomTurned(imageL, opL);
    EXPECT_NEAR(turnedL.response(turnedImageL.patch.sumE, turnedImageL.patch.sqSumE, 31, nL,
                                 1.0f, 0.04f),
                baseL, 1e-5 * baseL)
        << opL;
  }
  // The window must stay in its table; the grid in the patch.
  waveL.gaussStart = 200;
  waveL.gaussStep = 13;  // 200 + 4 · 13 = 252
  // The tightest patch: 1 + 2 · 5 = 11 wide and 2 + 3 · 5 = 17 high.
  waveL.checkIntegrity(11, 17, nL);
  waveL.gaussStep = 14;  // 256: one past the table
  // The first case fails through the window although the grid fits; the second has a grid count of
  // 0, refused even in a roomy patch.
  for (auto sizes : {std::array<int32, 3>{11, 17, nL}, std::array<int32, 3>{30, 30, 0}}) {
    EXPECT_NE(tarselThrownText<ert_Error>(
                  [&] { waveL.checkIntegrity(sizes[0], sizes[1], sizes[2]); })
                  .find("Integrity test failed"),
              std::string::npos);
  }
  waveL.gaussStep = 0;
  // With the window off again, a width of 10 is one column short.
  EXPECT_NE(tarselThrownText<ert_Error>([&] { waveL.checkIntegrity(10, 17, nL); })
                .find("Integrity test failed"),
            std::string::npos);
}

TEST(VlfCompactAtomTest, StreamForms) {
  vlf_CompactRectData rectL;
  rectL.x = 1;
  rectL.y = 2;
  rectL.w = 3;
  rectL.h = 4;
  rectL.type = 7;
  // A negative offset and a weight above 255 would show a lost sign or a value cut to a byte; the
  // −3 in the last entry would show a list that stops early.
  rectL.argOffset = -9;
  rectL.argWeight = 600;
  rectL.actArr[15] = -3;
  rectL.actShift = 2;
  EXPECT_EQ(tarselValueBytes(rectL, esm_IO_ASCII),
            "x = 1 y = 2 w = 3 h = 4 type = 7\narg offset = -9 arg weight = 600\n"
            "act arr = (0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,-3)\nact shift = 2\n");
  // Five single bytes, the 4-byte offset, the 2-byte weight, 16 activations and the shift: 28
  // bytes without padding.
  EXPECT_EQ(tarselValueBytes(rectL, esm_IO_BINARY).size(), 5u + 4 + 2 + 16 + 1);
  vlf_CompactQuadData quadL;
  quadL.setSig(0x1234);
  quadL.argWeight = 2.5f;
  quadL.thrArr[14] = 200;
  vlf_CompactWaveData waveL;
  waveL.kx = -5;
  waveL.gaussStep = 9;
  waveL.argOffset = -0.5f;
  EXPECT_EQ(tarselValueBytes(waveL, esm_IO_BINARY).size(), 8u + 8 + 15 + 16 + 1);
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string rL = tarselValueBytes(rectL, typeL);
    EXPECT_EQ(tarselValueBytes(tarselValueRead<vlf_CompactRectData>(rL, typeL), typeL), rL);
    const std::string qL = tarselValueBytes(quadL, typeL);
    // Kept as an object because coef is not covered by comparing the streams and is checked
    // separately.
    const vlf_CompactQuadData quadBackL = tarselValueRead<vlf_CompactQuadData>(qL, typeL);
    EXPECT_EQ(tarselValueBytes(quadBackL, typeL), qL);
    // The corner factors are rebuilt from the mask.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(quadBackL.coef), 25),
              std::string(reinterpret_cast<const char*>(quadL.coef), 25));
    const std::string wL = tarselValueBytes(waveL, typeL);
    EXPECT_EQ(tarselValueBytes(tarselValueRead<vlf_CompactWaveData>(wL, typeL), typeL), wL);
  }
  // The fifth label is "kind =" where "type =" is expected, so the reader must throw rather than
  // take the 7.
  EXPECT_NE(tarselThrownText<ert_Error>([] {
              tarselValueRead<vlf_CompactRectData>("x = 1 y = 2 w = 3 h = 4 kind = 7", esm_IO_ASCII);
            }).find("does not match"),
            std::string::npos);
}
