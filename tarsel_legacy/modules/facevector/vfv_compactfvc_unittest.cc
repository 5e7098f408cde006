/*
 * Runs vfv_CompactFvc on synthetic faces: a reference graph, an eye distance and a cue model are
 * set first, then process turns an image and its face graph into one vector. The checks look at
 * the length of that vector and at the norm of the cues' blocks, which carries their weights. The
 * second test covers faces at the image corner, unusable models and the stored forms. Within a
 * test the same creator is reconfigured step by step, so the order of the statements matters.
 */
#include "tarsel_legacy/modules/facevector/vfv_compactfvc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/facevector/vfv_testsupport.h"

TEST(VfvCompactFvcTest, ReductionAndWeights) {
  vfv_CompactFvc creatorL;
  // A scale of 3 is reduced by 2 with a margin of 0.5 and by the full 3 without one; a scale below
  // 1 still gives the factor 1.
  creatorL.scaleMarginE = 0.5f;
  EXPECT_EQ(creatorL.reductionFactor(3.0f), 2);
  creatorL.scaleMarginE = 0.0f;
  EXPECT_EQ(creatorL.reductionFactor(3.0f), 3);
  EXPECT_EQ(creatorL.reductionFactor(0.4f), 1);
  const egp_SpatialGraph faceL = vfrTestFaceGraph(60.0f, 55.0f, 15.0f);
  const eim_ByteImage imageL = vfrTestFaceImage(120, faceL, 1);
  creatorL.refGraphE.assign(vfvTestReference());
  creatorL.eyeDistanceE = 10.0f;
  creatorL.setCueModel(vfvTestModel(2, 4));
  ets_FloatVec vecL;
  // The defaults weigh every cue 0.
  EXPECT_FLOAT_EQ(creatorL.process(imageL, faceL, vecL), 1.0f);
  // Three cues of 2 levels x 4 orientations: 3 x 8 = 24 entries.
  ASSERT_EQ(vecL.sizeE, 24);
  for (int32 i = 0; i < vecL.sizeE; ++i) EXPECT_EQ(vecL[i], 0.0f);
  creatorL.weightInfluenceE = 0.0f;
  creatorL.symmetricE = true;
  creatorL.process(imageL, faceL, vecL);
  // Symmetry pairs the three cues with mirrored ones, so the vector has 6 blocks of 8.
  ASSERT_EQ(vecL.sizeE, 48);
  for (int32 k = 0; k < 6; ++k) {
    double sumL = 0.0;
    for (int32 i = 8 * k; i < 8 * k + 8; ++i) sumL += static_cast<double>(vecL[i]) * vecL[i];
    EXPECT_NEAR(sumL, 1.0, 1e-5) << k;
  }
  // A cue counts together with its mirrored partner here: 2 x 8.
  EXPECT_EQ(creatorL.cueDimension(2), 16);
  // Facing the camera with a limit of 60 degrees: w = 1 - cos 60.
  creatorL.weightInfluenceE = 1.0f;
  creatorL.maxDepthAngleE = 60.0f;
  creatorL.process(imageL, faceL, vecL);
  // The block has norm 1 before weighting, so the norm measured here is the weight itself.
  double firstL = 0.0;
  for (int32 i = 0; i < 8; ++i) firstL += static_cast<double>(vecL[i]) * vecL[i];
  EXPECT_NEAR(std::sqrt(firstL), 0.5, 0.01);
}

TEST(VfvCompactFvcTest, CropsAtTheBorderAndBadInput) {
  vfv_CompactFvc creatorL;
  creatorL.refGraphE.assign(vfvTestReference());
  creatorL.eyeDistanceE = 10.0f;
  creatorL.weightInfluenceE = 0.0f;
  creatorL.setCueModel(vfvTestModel(2, 4));
  ets_FloatVec vecL;
  // Faces at the corner, at the reference scale and three times larger:
  // the crop is clipped to the image.
  for (float halfL : {5.0f, 15.0f}) {
    const egp_SpatialGraph faceL = vfrTestFaceGraph(4.0f, 3.0f, halfL);
    const eim_ByteImage imageL = vfrTestFaceImage(60, faceL, 2);
    EXPECT_FLOAT_EQ(creatorL.process(imageL, faceL, vecL), 1.0f);
    // Clipping the crop must not shorten the vector: its length follows from the model.
    EXPECT_EQ(vecL.sizeE, 24);
  }
  const std::string signatureL =
      "ert_Error float vfv_CompactFvc::process( const eim_Image& imageA, const egp_SpatialGraph& "
      "graphA, ets_FloatVec& vecA ) const:\n";
  const egp_SpatialGraph faceL = vfrTestFaceGraph(30.0f, 30.0f, 10.0f);
  const eim_ByteImage imageL = vfrTestFaceImage(60, faceL, 2);
  // An empty model is accepted and gives an empty vector, while the cleared reference further down
  // throws.
  creatorL.setCueModel(vfv_CueInfoList());
  EXPECT_FLOAT_EQ(creatorL.process(imageL, faceL, vecL), 1.0f);
  EXPECT_EQ(vecL.sizeE, 0);
  creatorL.cueModelRefE.clear();
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { creatorL.process(imageL, faceL, vecL); }),
            signatureL + "cue model missing");
  vfv_CueInfoList badL = vfvTestModel(1, 1);
  static_cast<vfv_CueInfo&>(*badL.listE[0]).precisionE = 0.5f;
  creatorL.setCueModel(badL);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { creatorL.process(imageL, faceL, vecL); }),
            "ert_Error float vfv_CueInfo::effRadius() const:\nprecision < 1");
  // The creator still holds the cue with precision 0.5, so this also shows that storing and
  // reading do not judge a cue's values.
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselObjectBytes(creatorL, typeL);
    EXPECT_EQ(tarselObjectBytes(tarselValueRead<vfv_CompactFvc>(bytesL, typeL), typeL), bytesL);
  }
  // Version 1.00 has no weight influence: the field keeps its value.
  std::string oldL = tarselObjectBytes(vfv_CompactFvc(), esm_IO_ASCII);
  // The old form is made from the current text: the version is replaced and the one field it lacks
  // is cut out, up to the label that follows it.
  oldL.replace(oldL.find("1.01"), 4, "1.00");
  oldL.erase(oldL.find("weight influence ="), oldL.find("vector map") - oldL.find("weight influence ="));
  vfv_CompactFvc readL;
  readL.weightInfluenceE = 0.25f;
  tarselReadValue(readL, oldL, esm_IO_ASCII);
  EXPECT_FLOAT_EQ(readL.weightInfluenceE, 0.25f);
  EXPECT_NE(tarselObjectBytes(vfv_CompactFvc(), esm_IO_ASCII).find("\nscale margin =      0\n"),
            std::string::npos);
}
