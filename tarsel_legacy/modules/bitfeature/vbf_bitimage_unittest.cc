// The bit image against plain box sums, its layout, its limits, and the
// bit parameters' stored forms.
#include "tarsel_legacy/modules/bitfeature/vbf_bitimage.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/bitfeature/testing/vbf_referencefeatures.h"

namespace {

// Recomputes bits straight from the grey pixels and compares them with the built words, so the
// builder's running sums are judged by arithmetic that shares no code with them. Random images go
// from vbfBitTestImage through vbf_BitImageBuilder to vbfBitTestCompare, which takes the wanted
// bit from vbfBitTestPlain and the built one from vbfBitTestAt. Refused input goes through
// vbfBitTestError, which turns the exception into text. The generators have fixed seeds, so a
// failing round can be repeated.
constexpr const char* vbfBitTestSignature = "void vbf_LocalScanner::createBitImage() const";

// Bit (x, y) of the bit image of |imageA| from plain sums over the squares
// (black outside the image).
bool vbfBitTestPlain(const eim_ByteImage& imageA, int32 xA, int32 yA, int32 outerA, int32 innerA) {
  // Pixels outside the image add nothing, yet the comparison below still weighs the sum by the
  // area of the full square; together this makes the surroundings count as black.
  auto boxSum = [&](int32 radiusA) {
    uint32 sumL = 0;
    for (int32 y = yA - radiusA; y <= yA + radiusA; ++y) {
      for (int32 x = xA - radiusA; x <= xA + radiusA; ++x) {
        if (x >= 0 && y >= 0 && x < imageA.widthE && y < imageA.heightE) sumL += imageA.row(y)[x];
      }
    }
    return sumL;
  };
  const uint32 outerSideL = static_cast<uint32>(2 * outerA + 1);
  const uint32 innerSideL = static_cast<uint32>(2 * innerA + 1);
  // The means are compared cross-multiplied, so no division rounds them. With radii 1 and 0, a
  // corner pixel of a uniform 90 image gives 90 * 9 = 810 against 4 * 90 = 360 and gets its bit;
  // in the interior both sides are 810 and the strict comparison leaves it clear.
  return boxSum(innerA) * outerSideL * outerSideL > boxSum(outerA) * innerSideL * innerSideL;
}

bool vbfBitTestAt(const eim_IntImage& bitsA, int32 columnA, int32 bitRowA) {
  // Bit row 33 lies in word row 33 >> 5 = 1, at bit 33 & 31 = 1.
  const uint32 wordL = static_cast<uint32>(bitsA.dataE[(bitRowA >> 5) * bitsA.widthE + columnA]);
  return ((wordL >> (bitRowA & 31)) & 1u) != 0;
}

// Every bit of |bitsA| (border included) against the plain bits of
// |imageA|.
void vbfBitTestCompare(const eim_IntImage& bitsA, const eim_ByteImage& imageA, int32 outerA, int32 innerA,
                       int32 bwA, int32 bhA) {
  // A wrong size ends this helper before the loops index words by these dimensions; the calling
  // test itself goes on.
  ASSERT_EQ(bitsA.widthE, imageA.widthE + 2 * bwA);
  ASSERT_EQ(bitsA.heightE, (imageA.heightE + 2 * bhA + 31) / 32);
  // Runs to the end of the last word row, beyond the bit rows in use: with 33 bit rows, rows 33 to
  // 63 are checked too and must be 0.
  for (int32 row = 0; row < 32 * bitsA.heightE; ++row) {
    for (int32 column = 0; column < bitsA.widthE; ++column) {
      const int32 xL = column - bwA;
      const int32 yL = row - bhA;
      const bool insideL = xL >= 0 && yL >= 0 && xL < imageA.widthE && yL < imageA.heightE;
      const bool wantL = insideL && vbfBitTestPlain(imageA, xL, yL, outerA, innerA);
      ASSERT_EQ(vbfBitTestAt(bitsA, column, row), wantL)
          << "column " << column << " row " << row << " ro " << outerA << " ri " << innerA;
    }
  }
}

eim_ByteImage vbfBitTestImage(int32 widthA, int32 heightA, std::mt19937& rngA, int32 levelsA = 256) {
  eim_ByteImage imageL(widthA, heightA);
  for (int32 i = 0; i < widthA * heightA; ++i) imageL.dataE[i] = static_cast<uint8>(rngA() % static_cast<uint32>(levelsA));
  return imageL;
}

// An empty result means that the build did not throw. On a refusal |bitsA| stays with the caller,
// who can check that it was left alone.
std::string vbfBitTestError(const eim_ByteImage& imageA, const vbf_BitParam& paramA, int32 bhA,
                            eim_IntImage& bitsA) {
  vbf_BitImageBuilder builderL;
  try {
    builderL.build(imageA, paramA, 0, bhA, vbfBitTestSignature, " image is too small", bitsA);
  } catch (const ert_Error& errorA) {
    return errorA.text();
  }
  return "";
}

}  // namespace

TEST(VbfBitImage, MatchesPlainBoxSumsForEveryRadius) {
  std::mt19937 rngL(17);
  // One builder serves all rounds, so sums left in its work memory by a round of another size
  // would show up as wrong bits.
  vbf_BitImageBuilder builderL;
  for (int32 round = 0; round < 24; ++round) {
    const int32 outerL = 1 + round % 4;
    const int32 innerL = static_cast<int32>(rngL() % static_cast<uint32>(outerL));
    // The smallest side, 2 * outer + 2, is the smallest the builder accepts: for outer radius 4
    // the widths run from 10 to 39.
    const int32 widthL = 2 * outerL + 2 + static_cast<int32>(rngL() % 30);
    const int32 heightL = 2 * outerL + 2 + static_cast<int32>(rngL() % 70);
    const int32 bwL = static_cast<int32>(rngL() % 7);
    // Covers the permitted border heights 0 to 31, so the first image row can start at any bit of
    // a word.
    const int32 bhL = static_cast<int32>(rngL() % 32);
    // Few grey levels make equal means (no bit) frequent.
    const eim_ByteImage imageL = vbfBitTestImage(widthL, heightL, rngL, round % 2 == 0 ? 256 : 3);
    eim_IntImage bitsL;
    const vbf_BitImageSize sizeL = builderL.build(imageL, vbf_BitParam(outerL, innerL), bwL, bhL,
                                                  vbfBitTestSignature, " image is too small", bitsL);
    EXPECT_EQ(sizeL.widthE, widthL + 2 * bwL);
    EXPECT_EQ(sizeL.heightE, heightL + 2 * bhL);
    vbfBitTestCompare(bitsL, imageL, outerL, innerL, bwL, bhL);
  }
}

TEST(VbfBitImage, ScaledImageIsTheResampledImagesBitImage) {
  std::mt19937 rngL(19);
  vbf_BitImageBuilder builderL;
  // Steps of 1, 1.25, 1.5 and just under 2 work pixels. At 98304 the height 39 divides exactly
  // into 26 and is lowered to 25, while the width gives 31 without lowering.
  for (uint32 stepL : {65536u, 81920u, 98304u, 131071u}) {
    const eim_ByteImage workL = vbfBitTestImage(47, 39, rngL);
    const vbf_BitImageSize scaledL = vbf_scaledSize(47, 39, stepL);
    // The resampling written out from its definition.
    eim_ByteImage plainL(scaledL.widthE, scaledL.heightE);
    for (int32 y = 0; y < scaledL.heightE; ++y) {
      const uint32 vL = static_cast<uint32>(y) * stepL;
      const uint32 rL = vL >> 16, fL = vL & 0xFFFF;
      for (int32 x = 0; x < scaledL.widthE; ++x) {
        const uint32 uL = static_cast<uint32>(x) * stepL;
        const uint32 qL = uL >> 16, gL = uL & 0xFFFF;
        auto rowAt = [&](uint32 iA) {
          // Rows are blended first, to 64 times the grey value, then columns; both shifts
          // truncate, so another order could differ by a grey level. A uniform 90 gives 5760 here
          // and 90 again after the shift by 22.
          return (workL.row(static_cast<int32>(rL))[iA] * (65536 - fL) + workL.row(static_cast<int32>(rL + 1))[iA] * fL) >> 10;
        };
        plainL.row(y)[x] = static_cast<uint8>(((rowAt(qL + 1) * gL + rowAt(qL) * (65536 - gL)) >> 22) & 0xFF);
      }
    }
    eim_IntImage bitsL;
    builderL.buildScaled(workL, stepL, vbf_BitParam(2, 0), 6, 8, "void vbf_Scanner::createBitImage() const",
                         " scaled image is too small", bitsL);
    vbfBitTestCompare(bitsL, plainL, 2, 0, 6, 8);
  }
  // Exact multiples are reduced by one so that row and column q + 1 stay
  // inside the work image.
  EXPECT_EQ(vbf_scaledSize(10, 20, 65536).widthE, 9);
  EXPECT_EQ(vbf_scaledSize(10, 20, 131072).heightE, 9);
}

TEST(VbfBitImage, LayoutExamples) {
  vbf_BitImageBuilder builderL;
  eim_IntImage bitsL;
  // Uniform: equal means, no bit.
  eim_ByteImage flatL(20, 20);
  flatL.fill(0);
  builderL.build(flatL, vbf_BitParam(), 0, 0, vbfBitTestSignature, " image is too small", bitsL);
  for (int32 i = 0; i < bitsL.size(); ++i) EXPECT_EQ(bitsL.dataE[i], 0);
  // One bright pixel on black: its own bit only.
  flatL.row(7)[5] = 200;
  builderL.build(flatL, vbf_BitParam(), 0, 0, vbfBitTestSignature, " image is too small", bitsL);
  for (int32 x = 0; x < 20; ++x) EXPECT_EQ(static_cast<uint32>(bitsL.dataE[x]), x == 5 ? 1u << 7 : 0u);
  // Uniform grey, radius 1: the outermost pixels compare against black.
  flatL.fill(90);
  builderL.build(flatL, vbf_BitParam(), 0, 0, vbfBitTestSignature, " image is too small", bitsL);
  for (int32 x = 0; x < 20; ++x) {
    // The 20 bit rows fill bits 0 to 19. Side columns have every row set (810 against 6 * 90 = 540
    // away from the corners); the others have just the top and bottom rows, bits 0 and 19.
    const uint32 wantL = x == 0 || x == 19 ? 0xFFFFFu : 0x80001u;
    EXPECT_EQ(static_cast<uint32>(bitsL.dataE[x]), wantL) << x;
  }
  // Border (6, 8): pixel (0, 0) is column 6, bit 8; the borders hold 0.
  eim_ByteImage spotL(10, 17);
  spotL.fill(0);
  spotL.row(0)[0] = 255;
  const vbf_BitImageSize sizeL =
      builderL.build(spotL, vbf_BitParam(), 6, 8, vbfBitTestSignature, " image is too small", bitsL);
  EXPECT_EQ(sizeL.widthE, 22);
  EXPECT_EQ(sizeL.heightE, 33);
  // H + 2·bh = 33: two word rows, the second with one valid bit row.
  ASSERT_EQ(bitsL.heightE, 2);
  for (int32 i = 0; i < bitsL.size(); ++i) EXPECT_EQ(static_cast<uint32>(bitsL.dataE[i]), i == 6 ? 1u << 8 : 0u) << i;
}

TEST(VbfBitImage, LimitsAreRefusedAndKeepTheImage) {
  std::mt19937 rngL(23);
  const eim_ByteImage imageL = vbfBitTestImage(9, 9, rngL);
  // Filled beforehand with a recognisable size and value, so that a refusal coming after a resize
  // or a clear would be noticed.
  eim_IntImage bitsL(3, 2);
  bitsL.fill(77);
  struct Case {
    vbf_BitParam paramE;
    int32 bhE;
    const char* detailE;
  };
  const Case casesL[] = {
      {vbf_BitParam(1, 0), 32, " borderHeightE >= 32"},
      {vbf_BitParam(1, 0), -1, " borderHeightE >= 32"},
      {vbf_BitParam(1, 1), 0, " outer radius <= inner radius"},
      {vbf_BitParam(2, -1), 0, " outer radius <= inner radius"},  // -1 unsigned is the largest
      {vbf_BitParam(-1, 0), 0, " image is too small"},
      {vbf_BitParam(4, 0), 0, " image is too small"},  // 9 is not above 2·4 + 1
  };
  for (const Case& c : casesL) {
    EXPECT_EQ(vbfBitTestError(imageL, c.paramE, c.bhE, bitsL),
              std::string("ert_Error ") + vbfBitTestSignature + ":\n" + c.detailE);
    ASSERT_EQ(bitsL.size(), 6);
    for (int32 i = 0; i < 6; ++i) EXPECT_EQ(bitsL.dataE[i], 77);
  }
  // Radius 3 needs a side above 7, so 9 is accepted. This stands after the loop because a
  // successful build overwrites |bitsL|.
  EXPECT_EQ(vbfBitTestError(imageL, vbf_BitParam(3, 0), 0, bitsL), "");
}

TEST(VbfBitParam, StoredFormsAndOlderVersions) {
  vbf_BitParam paramL(4, 2);
  const std::string textL = vbfWriteForm(paramL, esm_IO_ASCII);
  EXPECT_EQ(textL, "vbf_BitParam 1.01\nouter radius = 4\ninner radius = 2\n");
  vbf_BitParam readL;
  EXPECT_TRUE(readL == vbf_BitParam(1, 0));
  vbfReadForm(readL, textL, esm_IO_ASCII);
  EXPECT_TRUE(readL == paramL);
  // Version 1.00: "radius =" is the outer radius; the inner one stays.
  vbfReadForm(readL, "vbf_BitParam 1.00\nradius = 3\n", esm_IO_ASCII);
  EXPECT_EQ(readL.outerRadiusE, 3);
  EXPECT_EQ(readL.innerRadiusE, 2);
  vbfReadForm(readL, "vbf_BitParam 0.99\n", esm_IO_ASCII);
  EXPECT_EQ(readL.outerRadiusE, 3);
  // Binary below 1.01: the outer radius alone.
  std::string binaryL = vbfWriteForm(vbf_BitParam(5, 1), esm_IO_BINARY);
  // The form ends in version, outer and inner radius, four bytes each. Setting the version's first
  // byte to 100 makes it 1.00, and cutting four bytes drops the inner radius.
  const size_t versionAtL = binaryL.size() - 12;
  binaryL[versionAtL] = 100;
  binaryL.resize(binaryL.size() - 4);
  vbfReadForm(readL, binaryL, esm_IO_BINARY);
  EXPECT_EQ(readL.outerRadiusE, 5);
  // Still 2 from the earlier text, not the 1 that was written and cut off.
  EXPECT_EQ(readL.innerRadiusE, 2);
  std::string newerL = textL;
  newerL.replace(newerL.find("1.01"), 4, "1.02");
  EXPECT_THROW(vbfReadForm(readL, newerL, esm_IO_ASCII), ert_Error);
  // The refused text holds outer radius 4, so 5 shows that nothing was taken from it.
  EXPECT_EQ(readL.outerRadiusE, 5);
}
