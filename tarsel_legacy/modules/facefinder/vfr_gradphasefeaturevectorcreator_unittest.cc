#include "tarsel_legacy/modules/facefinder/vfr_gradphasefeaturevectorcreator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_gabortestsupport.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuetestsupport.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/facefinder/vfr_creatortestsupport.h"
#include "tarsel_legacy/modules/facefinder/vfr_recognitiontestsupport.h"

namespace {

// Eyes (0, 1) and nose (2) of a face about x = 0; the left eye in the
// mirror group 4, eyes and nose in the filter group 2.
egp_SpatialGraph gradPhaseTestGraph(float cxA, float cyA, float halfA) {
  return vfrTestGraph({{0, cxA - halfA, cyA, (1u << 4) | (1u << 2)},
                       {1, cxA + halfA, cyA, 1u << 2},
                       {2, cxA, cyA + halfA, 1u << 2},
                       {3, cxA - 0.7f * halfA, cyA + 1.6f * halfA},
                       {4, cxA + 0.7f * halfA, cyA + 1.6f * halfA}});
}

vfr_GradPhaseFeatureVectorCreator gradPhaseTestCreator() {
  vfr_GradPhaseFeatureVectorCreator creatorL;
  creatorL.gaborParamE = egcTestBank(2, 4, 1.0, 0.7071);
  creatorL.refGraphE.assign(gradPhaseTestGraph(0.0f, 0.0f, 1.0f));
  creatorL.eyeDistanceE = 40.0f;
  creatorL.workWidthE = 64;
  creatorL.radiusE = 0.25f;
  creatorL.displacementsE = 4;
  return creatorL;
}

// The difference of two phases in radians, wrapped into [-pi, pi).
float gradPhaseTestWrapped(float aA) {
  const float twoPiL = 6.2831853f;
  return aA - twoPiL * std::floor((aA + 3.14159265f) / twoPiL);
}

}  // namespace

TEST(VfrGradPhaseFeatureVectorCreatorTest, PhaseGradientsWrapAndRoundHalvesToEven) {
  const double unitL = 1.0 / 10430.37835047045;  // one phase unit in radians
  const struct {
    int16 to;
    int16 from;
    float wx;
    float wy;
    float dx;
    float dy;
    int16 expected;
  } casesL[] = {
      {-32000, 32000, 0.0f, 0.0f, 0.0f, 0.0f, 1536},
      {100, 40, 1.0f, 0.0f, static_cast<float>(1.4 * unitL), 0.0f, 59},   // 1.4 -> 1
      {100, 40, 1.0f, 0.0f, static_cast<float>(1.6 * unitL), 0.0f, 58},   // 1.6 -> 2
      {100, 40, 0.0f, 1.0f, 0.0f, static_cast<float>(10 * unitL), 70},    // rows grow downwards
      {0, 0, 1.0f, 0.0f, 3.14159265f, 0.0f, -32768},                      // a half turn
  };
  for (const auto& c : casesL) {
    EXPECT_EQ(vfr_phaseGradient(c.to, c.from, ets_Float2DVec(c.wx, c.wy), c.dx, c.dy), c.expected)
        << c.to << " " << c.from << " " << c.dx << " " << c.dy;
  }
  // A damaged offset gives a value, no overflow.
  EXPECT_EQ(vfr_phaseGradient(5, 2, ets_Float2DVec(1.0f, 0.0f), INFINITY, 0.0f), 3);
}

TEST(VfrGradPhaseFeatureVectorCreatorTest, LayoutTrianglesAndMirroredNodes) {
  const egp_SpatialGraph faceL = gradPhaseTestGraph(60.0f, 50.0f, 20.0f);
  const eim_ByteImage imageL = vfrTestSymmetricImage(120, 60.0f, faceL);
  vfr_GradPhaseFeatureVectorCreator creatorL = gradPhaseTestCreator();
  EXPECT_EQ(creatorL.kernelCount(), 8);
  creatorL.filterBitE = 2;
  ets_FloatVec plainL;
  EXPECT_EQ(creatorL.process(imageL, faceL, plainL), 1.0f);
  // 3 nodes x 2 levels x 4 points x 4 directions.
  ASSERT_EQ(plainL.size(), 3 * 2 * 4 * 4);
  for (int32 i = 0; i < plainL.size(); ++i) {
    EXPECT_GE(plainL[i], -3.1415927f);
    EXPECT_LT(plainL[i], 3.1415927f);
  }
  // With triangles each point stores its centre edge, then the edge from
  // the previous point: the centre edges are those without triangles.
  creatorL.trianglesE = true;
  ets_FloatVec trianglesL;
  creatorL.process(imageL, faceL, trianglesL);
  ASSERT_EQ(trianglesL.size(), 2 * plainL.size());
  for (int32 block = 0; block < 3 * 2 * 4; ++block) {
    for (int32 t = 0; t < 4; ++t) EXPECT_EQ(trianglesL[block * 8 + t], plainL[block * 4 + t]) << block;
  }
  // Edge 1 -> 4 is the sum of the edges 4 -> 0 and 0 -> 1 with the sign
  // of 4 -> 0 reversed; only the wrap and the rounding of the predicted
  // changes differ.
  for (int32 t = 0; t < 4; ++t) {
    const float viaCentreL = plainL[t] - plainL[3 * 4 + t];
    EXPECT_NEAR(gradPhaseTestWrapped(trianglesL[4 + t] - viaCentreL), 0.0f, 1e-3f) << t;
  }
  // On a mirror-symmetric face the mirrored left eye reads the same values
  // as the right eye at the finest level (the coarser one is sampled from
  // a reduced image whose grid is not symmetric about the face's axis).
  creatorL.trianglesE = false;
  creatorL.mirrorBitE = 4;
  ets_FloatVec mirroredL;
  creatorL.process(imageL, faceL, mirroredL);
  const int32 perNodeL = 2 * 4 * 4;
  const int32 finestL = 4 * 4;
  int32 closeL = 0;
  for (int32 i = 0; i < perNodeL; ++i) {
    EXPECT_EQ(mirroredL[perNodeL + i], plainL[perNodeL + i]);  // node 1 unchanged
    if (i < finestL && std::fabs(gradPhaseTestWrapped(mirroredL[i] - mirroredL[perNodeL + i])) < 0.05f) ++closeL;
  }
  EXPECT_EQ(closeL, finestL) << "mirrored values that match the other eye";
  int32 unmirroredCloseL = 0;
  for (int32 i = 0; i < finestL; ++i) {
    if (std::fabs(gradPhaseTestWrapped(plainL[i] - plainL[perNodeL + i])) < 0.05f) ++unmirroredCloseL;
  }
  EXPECT_LT(unmirroredCloseL, closeL);
}

TEST(VfrGradPhaseFeatureVectorCreatorTest, EmptyCircleNonCompactBankAndOldVersions) {
  const egp_SpatialGraph faceL = gradPhaseTestGraph(60.0f, 50.0f, 20.0f);
  const eim_ByteImage imageL = vfrTestFaceImage(120, faceL);
  vfr_GradPhaseFeatureVectorCreator creatorL = gradPhaseTestCreator();
  creatorL.displacementsE = 0;
  ets_FloatVec vecL;
  EXPECT_EQ(creatorL.process(imageL, faceL, vecL), 1.0f);
  EXPECT_EQ(vecL.size(), 0);
  // Sizes from a damaged model end in an error, not in an overflow.
  creatorL.displacementsE = 1 << 30;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { creatorL.process(imageL, faceL, vecL); }).find("too large"),
            std::string::npos);
  creatorL.displacementsE = 2;
  creatorL.gaborParamE.parametricE = false;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { creatorL.process(imageL, faceL, vecL); })
                .find(":\ngabor parameters must be specified in compact form (levels, directions, ...)"),
            std::string::npos);
  ASSERT_EQ(vecL.size(), 8 * 5 * 2);
  EXPECT_EQ(vecL[0], 0.0f);
  creatorL.refGraphE.clear();
  EXPECT_NE(tarselThrownText<ert_Error>([&] { creatorL.process(imageL, faceL, vecL); })
                .find("reference graph missing"),
            std::string::npos);

  vfr_GradPhaseFeatureVectorCreator storedL = gradPhaseTestCreator();
  storedL.trianglesE = true;
  storedL.backgroundSuppressionE = true;
  evcTestRoundTrip(storedL);
  std::string oldL = tarselObjectBytes(storedL, esm_IO_ASCII);
  for (const char* labelL : {"triangles =", "background suppression ="}) {
    const size_t atL = oldL.find(labelL);
    ASSERT_NE(atL, std::string::npos) << labelL;
    oldL.erase(atL, oldL.find('\n', atL) + 1 - atL);
  }
  oldL.replace(oldL.find("1.02"), 4, "1.00");
  vfr_GradPhaseFeatureVectorCreator readL;
  tarselReadValue(readL, oldL, esm_IO_ASCII);
  EXPECT_FALSE(readL.trianglesE);
  EXPECT_FALSE(readL.backgroundSuppressionE);
  EXPECT_EQ(readL.displacementsE, 4);
  EXPECT_EQ(readL.radiusE, 0.25f);
}
