/*
 * Checks the weighting and depth-limit helpers on hand-computed poses, then runs the patch and the
 * Gabor creator on a synthetic face. The creator tests change one object step by step, so each
 * expectation depends on the fields set before it. Errors are compared as full text, which pins
 * the signature prefix as well as the order in which the checks fire.
 */
#include "tarsel_legacy/modules/facevector/vfv_patchfvc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tarsel_legacy/Kernel/common/src/image/eim_floatimage.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/facevector/vfv_advancedfvc.h"
#include "tarsel_legacy/modules/facevector/vfv_testsupport.h"

namespace {

// Length of one slice of the output. The slice must lie inside the vector, so the tests assert the
// total size first.
float patchNorm(const ets_FloatVec& vecA, int32 fromA, int32 countA) {
  double sumL = 0.0;
  for (int32 i = fromA; i < fromA + countA; ++i) sumL += static_cast<double>(vecA[i]) * vecA[i];
  return static_cast<float>(std::sqrt(sumL));
}

}  // namespace

TEST(VfvPatchFvcTest, WeightsAndDepthLimit) {
  // A pan of -45 degrees: the cue's normal turns onto the camera (z = -1),
  // its mirror's across it (z = 0). A normal is a direction: the pose's
  // translation, where the face lies in the work image, plays no part.
  const float cL = std::sqrt(0.5f);
  // With c² = 0.5 the third row (c, 0, c) gives z = -0.5 - 0.5 = -1 for the cue and 0.5 - 0.5 = 0
  // for its mirror.
  ets_Float3DAlt poseL(ets_Float3DVec(100.0f, 50.0f, 0.0f), ets_Float3DMat(cL, 0, -cL, 0, 1, 0, cL, 0, cL));
  const ets_Float3DVec surfaceL(-cL, 0.0f, -cL);
  const ets_Float3DVec mirrorL(cL, 0.0f, -cL);
  EXPECT_NEAR(vfv_facingZ(poseL, surfaceL), -1.0f, 1e-6);
  EXPECT_NEAR(vfv_facingZ(poseL, mirrorL), 0.0f, 1e-6);
  // Exponent 1 gives the weights e and 1, so the cue's share is 2.71828 / 3.71828 = 0.7310586.
  // Exponent 0 makes both weights 1, whatever the pose.
  for (const auto& [exponent, expected] : {std::pair<float, float>{1.0f, 0.7310586f}, {0.0f, 0.5f}}) {
    // Both vectors are made anew in each round because vfv_weighPair scales them in place.
    ets_FloatVec aL = tarselArrayOf<ets_FloatVec>({1.0f});
    ets_FloatVec bL = tarselArrayOf<ets_FloatVec>({1.0f});
    vfv_weighPair(poseL, surfaceL, mirrorL, exponent, aL, bL);
    EXPECT_NEAR(aL[0], expected, 1e-6);
    EXPECT_NEAR(bL[0], 1.0f - expected, 1e-6);
  }
  // A viewing direction 60 degrees off the axis comes back to 30.
  ets_Float3DMat turnL;
  turnL.setRotation(ets_Float3DVec(0.0f, static_cast<float>(M_PI / 3.0), 0.0f));
  ets_Float3DMat limitedL = turnL;
  vfv_limitDepth(limitedL, 30.0f);
  const ets_Float3DVec viewL = limitedL * ets_Float3DVec(0.0f, 0.0f, 1.0f);
  EXPECT_NEAR(std::acos(viewL.zE / viewL.norm()) * 180.0 / M_PI, 30.0, 1e-3);
  // No direction lies more than 180 degrees off the axis, so these limits must leave the matrix
  // exactly equal. 200 is also the default of maxDepthAngleE, which therefore limits nothing.
  for (float offL : {180.0f, 200.0f}) {
    limitedL = turnL;
    vfv_limitDepth(limitedL, offL);
    EXPECT_TRUE(limitedL == turnL);
  }
}

TEST(VfvPatchFvcTest, PatchesOfASyntheticFace) {
  const egp_SpatialGraph faceL = vfrTestFaceGraph(60.0f, 55.0f, 15.0f);
  const eim_ByteImage imageL = vfrTestFaceImage(120, faceL, 3);
  vfv_PatchFvc creatorL;
  ets_FloatVec vecL;
  const std::string signatureL =
      "ert_Error float vfv_PatchFvc::process( const eim_Image& imageA, const egp_SpatialGraph& "
      "graphA, ets_FloatVec& vecA ) const:\n";
  // The following steps each supply what the last error asked for, so that the next check is
  // reached: cue model, reference graph, eye nodes, common nodes.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { creatorL.process(imageL, faceL, vecL); }),
            signatureL + "cue model missing");
  // An empty model is not a missing one: process succeeds with an empty vector, although no
  // reference graph has been set yet.
  creatorL.setCueModel(vfv_CueInfoList());
  EXPECT_FLOAT_EQ(creatorL.process(imageL, faceL, vecL), 1.0f);
  EXPECT_EQ(vecL.sizeE, 0);
  vfv_CueInfoList modelL = vfvTestModel(1, 1, 4.0f);
  creatorL.setCueModel(modelL);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { creatorL.process(imageL, faceL, vecL); }),
            signatureL + "reference graph missing");
  // Ids 2 and 3 only; the eyes are looked up as ids 0 and 1.
  creatorL.refGraphE.assign(vfrTestGraph({{2, 0.0f, 0.0f}, {3, 5.0f, 5.0f}}));
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { creatorL.process(imageL, faceL, vecL); }),
            signatureL + "reference graph has no eye nodes");
  // Now the eyes exist, but the ids 0, 1 and 7 share nothing with the 5 and 6 of the face graph
  // below.
  creatorL.refGraphE.assign(vfrTestGraph({{0, -10.0f, 0.0f}, {1, 10.0f, 0.0f}, {7, 0.0f, 8.0f}}));
  EXPECT_EQ(tarselThrownText<ert_Error>([&] {
              creatorL.process(imageL, vfrTestGraph({{5, 1.0f, 2.0f}, {6, 9.0f, 2.0f}}), vecL);
            }),
            signatureL + "no common nodes");
  creatorL.refGraphE.assign(vfvTestReference());
  creatorL.eyeDistanceE = 30.0f;
  creatorL.borderE = 6.0f;
  EXPECT_FLOAT_EQ(creatorL.process(imageL, faceL, vecL), 1.0f);
  // Three cues, two halves each, and 8 x 8 pixels for radius 4: 384 values. Each cue thus takes
  // 128 values, its mirror starting 64 after it.
  ASSERT_EQ(vecL.sizeE, 3 * 2 * 64);
  for (int32 j = 0; j < 3; ++j) {
    // Frontal cues: both halves weigh 0.5.
    EXPECT_NEAR(patchNorm(vecL, 128 * j, 64), 0.5f, 1e-4);
    EXPECT_NEAR(patchNorm(vecL, 128 * j + 64, 64), 0.5f, 1e-4);
  }
  // Twice the single dimension the base class reports for this cue; the 128 values per pair in the
  // vector are not what is counted here.
  EXPECT_EQ(creatorL.cueDimension(0), 2);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { creatorL.process(eim_FloatImage(), faceL, vecL); }),
            signatureL + "imageA must be eim_ByteImage");
  // The radii are compared exactly, so one cue of 4.5 among cues of 4 is enough to throw.
  static_cast<vfv_CueInfo&>(*modelL.listE[1]).radiusE = 4.5f;
  creatorL.setCueModel(modelL);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { creatorL.process(imageL, faceL, vecL); }),
            signatureL + "radius mismatch");
  // Still the 384 values of the last successful call, as a failing one leaves the caller's vector
  // alone.
  EXPECT_EQ(vecL.sizeE, 384);
  // The radii are compared once the frame is built: its errors come first.
  vfv_PatchFvc noReferenceL(creatorL);
  // This copy has both faults, mixed radii and no reference, so the message shows which check runs
  // first.
  noReferenceL.refGraphE.clear();
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { noReferenceL.process(imageL, faceL, vecL); }),
            signatureL + "reference graph missing");
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    // Writing, reading and writing again must give the same bytes, which covers every stored field
    // without comparing them one by one.
    const std::string bytesL = tarselObjectBytes(creatorL, typeL);
    EXPECT_EQ(tarselObjectBytes(tarselValueRead<vfv_PatchFvc>(bytesL, typeL), typeL), bytesL);
  }
  // The label has 17 characters and is padded to 20, hence the three blanks.
  EXPECT_NE(tarselObjectBytes(creatorL, esm_IO_ASCII).find("\nmax depth angle =   200\n"),
            std::string::npos);
}

TEST(VfvPatchFvcTest, GaborJetsOfASyntheticFace) {
  const egp_SpatialGraph faceL = vfrTestFaceGraph(60.0f, 55.0f, 15.0f);
  const eim_ByteImage imageL = vfrTestFaceImage(120, faceL, 3);
  vfv_AdvancedFvc creatorL;
  creatorL.refGraphE.assign(vfvTestReference());
  creatorL.eyeDistanceE = 30.0f;
  creatorL.borderE = 4.0f;
  vfv_CueInfoList oneL;
  oneL.append(vfvTestCue(-5.0f, -2.5f, 0.0f, 3, 8));
  creatorL.setCueModel(oneL);
  ets_FloatVec vecL;
  EXPECT_FLOAT_EQ(creatorL.process(imageL, faceL, vecL), 1.0f);
  // One cue and its mirror with 24 values each, the product of the 3 and 8 given to the test cue.
  ASSERT_EQ(vecL.sizeE, 48);
  EXPECT_NEAR(patchNorm(vecL, 0, 24), 0.5f, 1e-4);
  EXPECT_NEAR(patchNorm(vecL, 24, 24), 0.5f, 1e-4);
  EXPECT_EQ(creatorL.cueDimension(0), 48);
  // A uniform face: every jet is zero and stays zero.
  eim_ByteImage flatL(120, 120);
  flatL.fill(140);
  // Without equalisation the uniform image reaches the jets unchanged. The pair weights only
  // multiply, so the zeros can be compared exactly.
  creatorL.histEqualizationE = false;
  EXPECT_FLOAT_EQ(creatorL.process(flatL, faceL, vecL), 1.0f);
  ASSERT_EQ(vecL.sizeE, 48);
  for (int32 i = 0; i < 48; ++i) EXPECT_EQ(vecL[i], 0.0f);
  vfv_CueInfo badL = vfvTestCue(0.0f, 0.0f, 0.0f, 1, 1);
  badL.sigmaE = 0.0f;
  badL.precisionE = 0.5f;
  ets_FloatVec jetL;
  vfv_Gabor gaborL;
  gaborL.initTables();
  ets_Float3DAlt poseL;
  poseL.setIdentity();
  ets_Float2DAlt warpL;
  warpL.setIdentity();
  // getJet is called directly with an identity pose and warp, so no frame is built and the error
  // carries getJet's own signature.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] {
              creatorL.getJet(badL, imageL, poseL, warpL, gaborL, jetL);
            }),
            "ert_Error void vfv_AdvancedFvc::getJet(....):\nsigma == 0");
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselObjectBytes(creatorL, typeL);
    EXPECT_EQ(tarselObjectBytes(tarselValueRead<vfv_AdvancedFvc>(bytesL, typeL), typeL), bytesL);
  }
  // Here the label has 23 characters and the padding goes to 26.
  EXPECT_NE(tarselObjectBytes(creatorL, esm_IO_ASCII).find("\nmax gabor depth angle =   200\n"),
            std::string::npos);
}
