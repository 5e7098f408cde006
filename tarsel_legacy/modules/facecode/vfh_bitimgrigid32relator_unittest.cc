/*
 * Checks the 32×32 block search and the displacement coherence score of vfh_BitImgRigid32Relator
 * on generated bit images. The images come from a hash of the pixel coordinates, so the content of
 * a shifted image is known exactly, and vfh_rigid32BlockMatch is held against a pixel-by-pixel
 * search with the same tie rule. The later tests set a grid on a relator, run sim and look at the
 * score, the displacements it kept, the thrown texts and the stored form.
 */
#include "tarsel_legacy/modules/facecode/vfh_bitimgrigid32relator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/cue/evc_cuetestsupport.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/facecode/vfh_bitimgcue.h"

namespace {

// Random words of a |wprA| × |heightA| bit image, shifted by (dx, dy):
// bit (x, y) is the unshifted bit at (x − dx, y − dy).
vfh_BitImgCue rigidTestCue(int32 wprA, int32 heightA, int32 dxA, int32 dyA, uint32 seedA = 7u) {
  vfh_BitImgCue cueL;
  cueL.widthE = 32 * wprA;
  cueL.imageE.size(wprA, heightA);
  cueL.imageE.fill(0);
  for (int32 y = 0; y < heightA; ++y) {
    for (int32 x = 0; x < 32 * wprA; ++x) {
      // A negative x − dx wraps to a well-defined uint32, so pixels shifted in from outside the
      // image are hashed like the rest and no blank border arises: with dx = 3, pixel 0 hashes −3
      // as 4294967293.
      uint32 hL = static_cast<uint32>(x - dxA) * 2654435761u ^ static_cast<uint32>(y - dyA) * 40503u ^ seedA;
      hL ^= hL >> 15;
      hL *= 0x2c1b3c6du;
      hL ^= hL >> 12;
      // Pixel x is bit x & 31 of word x >> 5, lowest bit first: x = 37 sets bit 5 of word 1. The
      // shift is done on uint32 because bit 31 does not fit a signed 1.
      if ((hL >> 20) & 1u) cueL.imageE.row(y)[x >> 5] |= static_cast<int32>(uint32{1} << (x & 31));
    }
  }
  return cueL;
}

bool rigidTestBit(const vfh_BitImgCue& cueA, int32 xA, int32 yA) {
  return ((cueA.row(yA)[xA >> 5] >> (xA & 31)) & 1u) != 0;
}

// The plain search of one block: every shift, pixel by pixel, dx then dy
// ascending, the first smallest error kept.
ets_Int2DVec rigidTestPlainMatch(const vfh_BitImgCue& aA, const vfh_BitImgCue& bA, int32 columnA, int32 rowA) {
  // Above the largest possible error of 32 · 32 = 1024, so the first shift is always taken.
  int32 bestErrL = 1 << 30;
  ets_Int2DVec bestL;
  for (int32 dx = -32; dx <= 32; ++dx) {
    for (int32 dy = -32; dy <= 32; ++dy) {
      int32 errL = 0;
      for (int32 v = 0; v < 32; ++v) {
        for (int32 u = 0; u < 32; ++u) {
          errL += rigidTestBit(aA, 32 * columnA + u, 32 * rowA + v) !=
                  rigidTestBit(bA, 32 * columnA + u + dx, 32 * rowA + v + dy);
        }
      }
      if (errL < bestErrL) {
        bestErrL = errL;
        bestL = ets_Int2DVec(dx, dy);
      }
    }
  }
  return bestL;
}

vfh_BitImgRigid32Relator rigidTestRelator(int32 xbA, int32 ybA, int32 colsA, int32 rowsA, int32 maxDevA,
                                          bool symmetricA = false) {
  vfh_BitImgRigid32Relator relatorL;
  relatorL.xbE = xbA;
  relatorL.ybE = ybA;
  relatorL.colsE = colsA;
  relatorL.rowsE = rowsA;
  relatorL.maxDevE = maxDevA;
  relatorL.symmetricE = symmetricA;
  return relatorL;
}

class VfhBitImgRigid32RelatorTest : public ::testing::Test {
 protected:
};

TEST_F(VfhBitImgRigid32RelatorTest, BlocksMatchAsThePlainSearch) {
  const vfh_BitImgCue cueL = rigidTestCue(5, 160, 0, 0);
  const vfh_BitImgCue unrelatedL = rigidTestCue(5, 160, 0, 0, 1u);
  vfh_BitImgCue zerosL = cueL;
  zerosL.imageE.fill(0);
  // Pairs of a cue with itself, shifted, unrelated and blank, both ways.
  const std::vector<std::pair<const vfh_BitImgCue*, const vfh_BitImgCue*>> pairsL = {
      {&cueL, &cueL}, {&cueL, &unrelatedL}, {&zerosL, &cueL}, {&cueL, &zerosL}};
  for (const auto& [aL, bL] : pairsL) {
    // Blocks 1 and 3 are the outermost that an image of 5×5 blocks allows: from block 3 the
    // farthest pixel read is 96 + 31 + 32 = 159, the last one.
    for (const auto& [columnL, rowL] : {std::pair{1, 1}, std::pair{3, 3}, std::pair{2, 2}}) {
      const ets_Int2DVec wantL = rigidTestPlainMatch(*aL, *bL, columnL, rowL);
      const ets_Int2DVec gotL = vfh_rigid32BlockMatch(*aL, *bL, columnL, rowL);
      EXPECT_EQ(gotL.xE, wantL.xE) << columnL << " " << rowL;
      EXPECT_EQ(gotL.yE, wantL.yE) << columnL << " " << rowL;
    }
  }
  // Against zeros every window of a blank block ties: the first shift wins.
  const ets_Int2DVec firstL = vfh_rigid32BlockMatch(zerosL, zerosL, 2, 2);
  EXPECT_EQ(firstL.xE, -32);
  EXPECT_EQ(firstL.yE, -32);
}

TEST_F(VfhBitImgRigid32RelatorTest, SelfShiftedAndSymmetricScores) {
  const vfh_BitImgCue cueL = rigidTestCue(8, 256, 0, 0);
  const vfh_BitImgCue shiftedL = rigidTestCue(8, 256, 3, -2);
  const vfh_BitImgCue otherL = rigidTestCue(8, 256, 0, 0, 12345u);
  const vfh_BitImgRigid32Relator relatorL = rigidTestRelator(1, 1, 6, 6, 1);
  EXPECT_FLOAT_EQ(relatorL.sim(cueL, cueL), 34.0f / 36.0f);
  // The cast picks the overload on evc_Cue, the one that honours symmetricE; it is false here, so
  // one direction is scored.
  EXPECT_FLOAT_EQ(relatorL.sim(static_cast<const evc_Cue&>(cueL), shiftedL), 34.0f / 36.0f);
  // displacements() holds the field of the last comparison, so this loop must run before the next
  // sim on relatorL.
  for (int32 i = 0; i < 36; ++i) {
    EXPECT_EQ(relatorL.displacements()[i].xE, 3);
    EXPECT_EQ(relatorL.displacements()[i].yE, -2);
  }
  EXPECT_LT(relatorL.sim(cueL, otherL), 0.3f);
  EXPECT_EQ(rigidTestRelator(1, 1, 6, 6, 0).sim(cueL, cueL), 0.0f);
  // Symmetric: the mean of both directions, also when one links nothing.
  vfh_BitImgCue zerosL = cueL;
  zerosL.imageE.fill(0);
  // Against zeros each shift of a block costs its count of set bits, so all shifts tie and each
  // block takes (−32, −32), a uniform field that scores like a true match. The other way round a
  // blank block takes the window with the fewest set bits, which scatters over the grid.
  const float forwardL = relatorL.sim(cueL, zerosL);
  const float backwardL = relatorL.sim(zerosL, cueL);
  EXPECT_FLOAT_EQ(forwardL, 34.0f / 36.0f);
  EXPECT_LT(backwardL, 0.3f);
  const vfh_BitImgRigid32Relator symmetricL = rigidTestRelator(1, 1, 6, 6, 1, true);
  EXPECT_FLOAT_EQ(symmetricL.sim(static_cast<const evc_Cue&>(cueL), zerosL), (forwardL + backwardL) / 2.0f);
}

TEST_F(VfhBitImgRigid32RelatorTest, GridMustFitWithAMargin) {
  // Five words by 160 rows are 5×5 blocks, so a 3×3 grid from (1, 1) fits exactly: 1 + 3 + 1 = 5.
  const vfh_BitImgCue cueL = rigidTestCue(5, 160, 0, 0);
  const evc_FloatCue floatL = evcTestFloatCue({1.0f});
  const std::string typedL =
      "ert_Error float vfh_BitImgRigid32Relator::sim( const vfh_BitImgCue& cue1A, const vfh_BitImgCue& cue2A ) "
      "const: ";
  struct Case {
    int32 xb, yb, cols, rows;
    std::string text;
  };
  const std::vector<Case> casesL = {
      {0, 1, 2, 2, typedL + "grid does not fit into image: xb = 0, cols = 2, width = 5"},
      // The last word column stays free.
      {1, 1, 4, 2, typedL + "grid does not fit into image: xb = 1, cols = 4, width = 5"},
      {1, 0, 3, 2, typedL + "grid does not fit into image: yb = 0, rows = 2, height = 160"},
      // One block row short: 32 · (1 + 4 + 1) > 160.
      {1, 1, 3, 4, typedL + "grid does not fit into image: yb = 1, rows = 4, height = 160"},
      {1, 1, 3, 3, "(nothing thrown)"},
      // Negative counts fit: nothing is matched.
      {1, 1, -1, -1, "(nothing thrown)"},
  };
  for (const Case& c : casesL) {
    const vfh_BitImgRigid32Relator relatorL = rigidTestRelator(c.xb, c.yb, c.cols, c.rows, 1);
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { relatorL.sim(cueL, cueL); }), c.text);
  }
  const vfh_BitImgRigid32Relator relatorL = rigidTestRelator(1, 1, 3, 3, 1);
  // The grid fits both images and the widths agree; only the heights, 160 and 192, differ, so the
  // size check answers.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { relatorL.sim(cueL, rigidTestCue(5, 192, 0, 0)); }),
            typedL.substr(0, typedL.size() - 1) + " cues have different size");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { relatorL.sim(floatL, cueL); }),
            "ert_Error float vfh_BitImgRigid32Relator::sim( const evc_Cue& cue1A, const evc_Cue& cue2A ) const: "
            "cues must be vfh_BitImgCue");
}

TEST_F(VfhBitImgRigid32RelatorTest, StoredFormAndVersion100) {
  // Five different numbers, and true instead of the default, make a swapped or dropped field
  // visible in the text.
  const vfh_BitImgRigid32Relator relatorL = rigidTestRelator(1, 2, 3, 4, 5, true);
  evcTestRoundTrip(relatorL);
  const std::string textL = tarselObjectBytes(relatorL, esm_IO_ASCII);
  EXPECT_NE(textL.find(" 1.01\nxb =    1\nyb =    2\ncols = 3\nrows = 4\nmax dev = 5\nsymmetric = true\n"),
            std::string::npos)
      << textL;
  // Version 1.00 has no symmetric field.
  std::string oldL = textL;
  oldL.replace(oldL.find("1.01"), 4, "1.00");
  // With only a position, erase cuts to the end of the text, so anything after the symmetric line
  // goes too.
  oldL.erase(oldL.find("symmetric = true\n"));
  vfh_BitImgRigid32Relator backL;
  tarselReadValue(backL, oldL, esm_IO_ASCII);
  EXPECT_EQ(backL.maxDevE, 5);
  EXPECT_FALSE(backL.symmetricE);
}

}  // namespace
