#include "tarsel_legacy/modules/facecode/vfh_bitimgrelator.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/cue/evc_cuetestsupport.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/facecode/vfh_bitimgcue.h"
#include "tarsel_legacy/modules/facefinder/vfr_creatortestsupport.h"

namespace {

// A noise image of |sideA|² pixels, shifted by (dx, dy): pixel (x, y) is
// the unshifted noise at (x − dx, y − dy).
eim_ByteImage relatorTestNoise(int32 sideA, int32 dxA, int32 dyA, uint32 seedA = 99u) {
  eim_ByteImage imageL;
  imageL.size(sideA, sideA);
  for (int32 y = 0; y < sideA; ++y) {
    for (int32 x = 0; x < sideA; ++x) {
      uint32 hL = static_cast<uint32>(x - dxA) * 73856093u ^ static_cast<uint32>(y - dyA) * 19349663u ^ seedA;
      hL ^= hL >> 13;
      hL *= 0x5bd1e995u;
      hL ^= hL >> 15;
      imageL.row(y)[x] = static_cast<uint8>(hL >> 24);
    }
  }
  return imageL;
}

// A grid of |colsA| × |rowsA| nodes 20 apart from (xA, yA), ids from 100,
// in group 12, and two eye nodes outside the group.
egp_SpatialGraph relatorTestGrid(int32 colsA, int32 rowsA, float xA, float yA) {
  std::vector<VfrTestNode> nodesL = {{0, xA, yA - 10.0f}, {1, xA + 40.0f, yA - 10.0f}};
  for (int32 r = 0; r < rowsA; ++r) {
    for (int32 c = 0; c < colsA; ++c) {
      nodesL.push_back({100 + r * colsA + c, xA + 20.0f * c, yA + 20.0f * r, 1u << 12});
    }
  }
  return vfrTestGraph(nodesL);
}

vfh_BitImgCue relatorTestCue(const eim_ByteImage& imageA, const egp_SpatialGraph* graphA) {
  vfh_BitImgCue cueL;
  cueL.binarize(imageA, 3);
  if (graphA != nullptr) cueL.refGraphE.assign(*graphA);
  return cueL;
}

vfh_BitImgRelator relatorTestRelator(int32 patchA, int32 searchA, int32 maxDevA, int32 colsA,
                                     const egp_SpatialGraph& gridA) {
  vfh_BitImgRelator relatorL;
  relatorL.patchWidthE = patchA;
  relatorL.searchWidthE = searchA;
  relatorL.maxDevE = maxDevA;
  relatorL.colsE = colsA;
  relatorL.refGraphE.assign(gridA);
  return relatorL;
}

class VfhBitImgRelatorTest : public ::testing::Test {
 protected:
};

TEST_F(VfhBitImgRelatorTest, CoherenceCountsComponentsOfThreeAndMore) {
  // Displacements of a 3 × 4 grid; equal letters are equal vectors.
  struct Case {
    const char* layout;
    int32 maxDev;
    float score;
  };
  const std::vector<Case> casesL = {
      // One component of 12: (12 − 2) / 12.
      {"aaaa aaaa aaaa", 1, 10.0f / 12.0f},
      // Nothing is ever linked with max dev 0.
      {"aaaa aaaa aaaa", 0, 0.0f},
      // A pair adds nothing, a triple 1, single points nothing.
      {"aabc dbbe fghi", 1, 1.0f / 12.0f},
      // Two columns of three: 1 each.
      {"abcd abce abfg", 1, 2.0f / 12.0f},
      // The vertical pass joins two labelled parts: the lower part's label
      // becomes the upper one's everywhere, 6 points adding 4.
      {"aaca defa aaaa", 1, 4.0f / 12.0f},
  };
  const auto dispL = [](char cA) {
    return cA == 'a' ? ets_Int2DVec(0, 0) : ets_Int2DVec(10 * (cA - 'a'), 3 * (cA - 'a'));
  };
  for (const Case& c : casesL) {
    ets_Int2DVecArr arrL;
    arrL.size(12);
    int32 iL = 0;
    for (const char* p = c.layout; *p != 0; ++p) {
      if (*p != ' ') arrL[iL++] = dispL(*p);
    }
    ebs_IntArr labelsL;
    EXPECT_FLOAT_EQ(vfh_coherenceScore(arrL, 3, 4, c.maxDev, labelsL), c.score) << c.layout;
  }
  // Linked means a squared length below max dev²: (1, 1) is linked under
  // max dev 2, not under 1.
  ets_Int2DVecArr nearL;
  nearL.size(3);
  for (int32 i = 0; i < 3; ++i) nearL[i] = ets_Int2DVec(i, i);
  ebs_IntArr labelsL;
  EXPECT_FLOAT_EQ(vfh_coherenceScore(nearL, 1, 3, 2, labelsL), 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(vfh_coherenceScore(nearL, 1, 3, 1, labelsL), 0.0f);
  EXPECT_EQ(vfh_coherenceScore(nearL, 0, 3, 2, labelsL), 0.0f);
}

TEST_F(VfhBitImgRelatorTest, IdenticalAndShiftedCues) {
  const egp_SpatialGraph gridL = relatorTestGrid(4, 3, 70.0f, 70.0f);
  const vfh_BitImgCue cueL = relatorTestCue(relatorTestNoise(200, 0, 0), &gridL);
  const vfh_BitImgCue shiftedL = relatorTestCue(relatorTestNoise(200, 3, -2), nullptr);
  const vfh_BitImgCue otherL = relatorTestCue(relatorTestNoise(200, 0, 0, 5u), nullptr);
  for (int32 patchL : {32, 16}) {
    const vfh_BitImgRelator relatorL = relatorTestRelator(patchL, 48, 1, 4, gridL);
    // Patches found at their own place: one component of 12.
    EXPECT_FLOAT_EQ(relatorL.sim(cueL, cueL), 10.0f / 12.0f) << patchL;
    for (int32 i = 0; i < 12; ++i) {
      EXPECT_EQ(relatorL.displacements()[i].xE, 0);
      EXPECT_EQ(relatorL.displacements()[i].yE, 0);
    }
    EXPECT_EQ(relatorL.gridRows(), 3);
    EXPECT_FLOAT_EQ(relatorL.sim(cueL, shiftedL), 10.0f / 12.0f) << patchL;
    for (int32 i = 0; i < 12; ++i) {
      EXPECT_EQ(relatorL.displacements()[i].xE, 3) << patchL << " " << i;
      EXPECT_EQ(relatorL.displacements()[i].yE, -2) << patchL << " " << i;
    }
    EXPECT_LT(relatorL.sim(cueL, otherL), 0.3f) << patchL;
    EXPECT_EQ(relatorL.callCount(), 3);
    // Max dev 0 links nothing.
    const vfh_BitImgRelator strictL = relatorTestRelator(patchL, 48, 0, 4, gridL);
    EXPECT_EQ(strictL.sim(cueL, cueL), 0.0f);
  }
}

TEST_F(VfhBitImgRelatorTest, GridFollowsTheFirstCueAndIsClamped) {
  // The reference grid lies at (10, 10); the cue's graph puts it at
  // (70, 70) .. (130, 110) through the eye nodes and the grid nodes.
  const egp_SpatialGraph refL = relatorTestGrid(4, 3, 10.0f, 10.0f);
  const egp_SpatialGraph cueGraphL = relatorTestGrid(4, 3, 70.0f, 70.0f);
  const vfh_BitImgCue cueL = relatorTestCue(relatorTestNoise(200, 0, 0), &cueGraphL);
  vfh_BitImgRelator relatorL = relatorTestRelator(32, 48, 1, 4, refL);
  // (Positions are truncated: a hair below an integer gives the one below.)
  relatorL.sim(cueL, cueL);
  EXPECT_NEAR(relatorL.gridPositions()[0].xE, 70, 1);
  EXPECT_NEAR(relatorL.gridPositions()[11].xE, 130, 1);
  EXPECT_NEAR(relatorL.gridPositions()[11].yE, 110, 1);
  // l = (96 + 32) / 2 = 64: x and y in 65 .. side − 65.
  relatorL.searchWidthE = 96;
  relatorL.sim(cueL, cueL);
  EXPECT_NEAR(relatorL.gridPositions()[11].xE, 130, 1);
  const vfh_BitImgCue smallL = relatorTestCue(relatorTestNoise(180, 0, 0), &cueGraphL);
  relatorL.sim(smallL, smallL);
  EXPECT_NEAR(relatorL.gridPositions()[0].xE, 70, 1);
  EXPECT_EQ(relatorL.gridPositions()[11].xE, 115);
  EXPECT_NEAR(relatorL.gridPositions()[11].yE, 110, 1);
  const vfh_BitImgCue tinyL = relatorTestCue(relatorTestNoise(140, 0, 0), &cueGraphL);
  relatorL.sim(tinyL, tinyL);
  EXPECT_NEAR(relatorL.gridPositions()[0].xE, 70, 1);
  EXPECT_EQ(relatorL.gridPositions()[11].xE, 75);
  EXPECT_EQ(relatorL.gridPositions()[11].yE, 75);
  // patch bit -1 takes every node: 14 do not fill rows of 4.
  relatorL.patchBitE = -1;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { relatorL.sim(cueL, cueL); }).find("cols, rows mismatch"),
            std::string::npos);
  relatorL.colsE = 7;
  EXPECT_FLOAT_EQ(relatorL.sim(cueL, cueL), 12.0f / 14.0f);
}

TEST_F(VfhBitImgRelatorTest, RefusesWhatItCannotCompare) {
  const egp_SpatialGraph gridL = relatorTestGrid(4, 3, 70.0f, 70.0f);
  const egp_SpatialGraph grid24L = relatorTestGrid(6, 4, 60.0f, 60.0f);
  const vfh_BitImgCue cueL = relatorTestCue(relatorTestNoise(200, 0, 0), &gridL);
  const vfh_BitImgCue bareL = relatorTestCue(relatorTestNoise(200, 0, 0), nullptr);
  const vfh_BitImgCue cue24L = relatorTestCue(relatorTestNoise(200, 0, 0), &grid24L);
  const evc_FloatCue floatL = evcTestFloatCue({1.0f});
  const std::string sigL = "float vfh_BitImgRelator::sim( const evc_Cue& cue1A, const evc_Cue& cue2A ) const";
  struct Case {
    const char* what;
    std::function<void(vfh_BitImgRelator&)> change;
    const evc_Cue* cue1;
    const evc_Cue* cue2;
    std::string text;
  };
  const std::vector<Case> casesL = {
      {"float cue", [](vfh_BitImgRelator&) {}, &cueL, &floatL, sigL + ": cues must be vfh_BitImgCue"},
      {"patch 24", [](vfh_BitImgRelator& r) { r.patchWidthE = 24; }, &cueL, &cueL,
       sigL + ":\npatch width 24 is not supported"},
      {"cols 0", [](vfh_BitImgRelator& r) { r.colsE = 0; }, &cueL, &cueL, sigL + ":\ncols (0) must not be 0"},
      {"no grid", [](vfh_BitImgRelator& r) { r.refGraphE.clear(); }, &cueL, &cueL,
       sigL + ":\nref graph missing or of class 'NULL'"},
      {"no graph", [](vfh_BitImgRelator&) {}, &bareL, &cueL, sigL + ":\ncue1A has no graph"},
      {"24 nodes, cols 5", [&](vfh_BitImgRelator& r) { r.refGraphE.assign(grid24L); r.colsE = 5; }, &cue24L,
       &cue24L, sigL + ":\ncols, rows mismatch"},
  };
  for (const Case& c : casesL) {
    vfh_BitImgRelator relatorL = relatorTestRelator(32, 48, 1, 4, gridL);
    c.change(relatorL);
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { relatorL.sim(*c.cue1, *c.cue2); }), "ert_Error " + c.text)
        << c.what;
    EXPECT_EQ(relatorL.callCount(), 0);
  }
  // Negative cols divide the nodes without remainder into negative rows:
  // the grid is matched, but no two points are neighbours.
  vfh_BitImgRelator negativeL = relatorTestRelator(32, 48, 1, -4, gridL);
  EXPECT_FLOAT_EQ(negativeL.sim(cueL, cueL), 0.0f);
  EXPECT_EQ(negativeL.gridRows(), -3);
  EXPECT_EQ(negativeL.callCount(), 1);
}

TEST_F(VfhBitImgRelatorTest, StoredForm) {
  vfh_BitImgRelator relatorL = relatorTestRelator(16, 40, 2, 4, relatorTestGrid(4, 3, 10.0f, 10.0f));
  relatorL.patchBitE = 5;
  evcTestRoundTrip(relatorL);
  evcTestRoundTrip(vfh_BitImgRelator());
  const std::string textL = tarselObjectBytes(relatorL, esm_IO_ASCII);
  for (const char* lineL : {" 1.00\npatch width =  16\n", "\nsearch width = 40\n", "\nmax dev =      2\n",
                            "\npatch bit =    5\n", "\ncols =         4\n"}) {
    EXPECT_NE(textL.find(lineL), std::string::npos) << lineL << textL;
  }
  vfh_BitImgRelator backL;
  tarselReadValue(backL, textL, esm_IO_ASCII);
  EXPECT_EQ(backL.searchWidthE, 40);
  EXPECT_FALSE(backL.refGraphE.empty());
  std::string wrongL = textL;
  wrongL.replace(wrongL.find("max dev"), 7, "max rev");
  EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselReadValue(backL, wrongL, esm_IO_ASCII); }), "(nothing thrown)");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { backL = vfh_BitImgCue(); }),
            "ert_Error ebs_Object& vfh_BitImgRelator::operator=( const ebs_Object& objectA ) : cannot convert "
            "class 'vfh_BitImgCue&' into 'vfh_BitImgRelator&'");
}

}  // namespace
