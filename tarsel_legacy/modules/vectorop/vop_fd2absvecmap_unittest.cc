/*
 * Checks the ring map on small patches: the number and norm of the collected values, agreement
 * with its twin class, the size errors and the stored forms. One helper supplies either a constant
 * patch or a repeatable uneven one, so expected results follow from geometry and not from recorded
 * data.
 */
#include "tarsel_legacy/modules/vectorop/vop_fd2absvecmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/quantcode/vqc_fd2absvecmap.h"

namespace {

// The uneven pattern depends on the index alone: element 1 is 37 % 11 + 0.25 = 4.25. Two calls
// with the same arguments give equal patches.
ets_FloatVec fd2Patch(int32 sideA, bool constantA) {
  ets_FloatVec vecL;
  vecL.size(sideA * sideA);
  for (int32 i = 0; i < vecL.sizeE; ++i) {
    vecL[i] = constantA ? 7.0f : static_cast<float>((i * 37) % 11) + 0.25f * static_cast<float>(i % 5);
  }
  return vecL;
}

}  // namespace

TEST(VopFd2AbsVecMapTest, BandOfAnEightByEightPatch) {
  vop_Fd2AbsVecMap mapL;
  // d = 4: the points of the upper half within radius 4 about (4, 4) (the
  // band's upper limit is π as a float, a little above the double).
  int32 expectedL = 0;
  // Rows 0 to 3 contribute 1, 5, 7 and 7 points, so 20 values are expected.
  for (int32 l = 0; l < 4; ++l) {
    for (int32 m = 0; m < 8; ++m) expectedL += (4 - m) * (4 - m) + (4 - l) * (4 - l) <= 16 ? 1 : 0;
  }
  const ets_FloatVec outL = mapL.map(fd2Patch(8, false));
  ASSERT_EQ(outL.sizeE, expectedL);
  double normL = 0.0;
  for (int32 i = 0; i < outL.sizeE; ++i) normL += static_cast<double>(outL[i]) * outL[i];
  EXPECT_NEAR(normL, 1.0, 1e-5);
  vqc_Fd2AbsVecMap twinL;
  const ets_FloatVec twinOutL = twinL.map(fd2Patch(8, false));
  // The comparison is exact on purpose: both twins should carry out the same arithmetic.
  for (int32 i = 0; i < outL.sizeE; ++i) EXPECT_EQ(outL[i], twinOutL[i]);
  // A constant patch: every magnitude of the band is 0, nothing scaled.
  const ets_FloatVec zeroL = mapL.map(fd2Patch(8, true));
  ASSERT_EQ(zeroL.sizeE, expectedL);
  for (int32 i = 0; i < zeroL.sizeE; ++i) EXPECT_EQ(zeroL[i], 0.0f);
  // With equal limits no radius can be at or above the lower and below the upper one, so the
  // result is empty.
  mapL.fMinE = mapL.fMaxE = 1.0f;
  EXPECT_EQ(mapL.map(fd2Patch(8, false)).sizeE, 0);
}

TEST(VopFd2AbsVecMapTest, SizesAndStoredForms) {
  vop_Fd2AbsVecMap mapL;
  // With width 8, 60 elements give the height 60 / 8 = 7, and 8 * 7 = 56 leaves four over.
  mapL.widthE = 8;
  const std::string signatureL =
      "ert_Error const ets_VectorMap& vop_Fd2AbsVecMap::map( const ets_FloatVec& inVecA, ets_FloatVec& outVecA "
      ") const:\n";
  ets_FloatVec oddL;
  oddL.size(60);
  oddL.fill(1.0f);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { mapL.map(oddL); }), signatureL + "input size 60 is not 8 x 7");
  // The root of 60 rounds up to 8, which would need 64 elements.
  mapL.widthE = -1;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { mapL.map(oddL); }), signatureL + "input size 60 is not 8 x 8");
  mapL.widthE = 0;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { mapL.map(oddL); }), signatureL + "input size 60 is not 0 x 0");
  // Not square: the transform's own error.
  mapL.widthE = 16;
  // 128 elements at width 16 make 16 x 8, which passes the map's own size check, so the error has
  // to come from the transform.
  ets_FloatVec wideL;
  wideL.size(128);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { mapL.map(wideL); }).find("!= ( inImageA.height() = 8 )"),
            std::string::npos);
  mapL.widthE = -1;
  mapL.fMinE = 0.5f;
  // The width is -1 here, so the text has no width line; with 16 below, both formats must carry
  // it.
  EXPECT_EQ(tarselObjectBytes(mapL, esm_IO_ASCII), "vop_Fd2AbsVecMap 1.00\nf min = 0.5\nf max = 3.14159\n");
  mapL.widthE = 16;
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const auto readL = tarselValueRead<vop_Fd2AbsVecMap>(tarselObjectBytes(mapL, typeL), typeL);
    EXPECT_EQ(readL.widthE, 16);
    EXPECT_FLOAT_EQ(readL.fMinE, 0.5f);
  }
  // Without the width line the width keeps its value.
  const auto bareL = tarselValueRead<vop_Fd2AbsVecMap>("vop_Fd2AbsVecMap 1.00\nf min = 0\nf max = 1\n",
                                                       esm_IO_ASCII);
  // The reading object starts with the default width, and a text without that line must not alter
  // it.
  EXPECT_EQ(bareL.widthE, -1);
  EXPECT_FLOAT_EQ(bareL.fMaxE, 1.0f);
}
