/*
 * Checks the jet and pixel vector layouts on hand-made values, then runs the Gabor, direct and
 * array creators on a synthetic face image drawn from the same landmark graph they are given. Most
 * process() tests take one creator through a chain of settings, so a field changed in one step
 * still holds in the next and the order of the steps matters. Where two runs are compared value by
 * value, the final normalisation is off. The last test edits the stored ASCII text to stand for
 * older and newer versions. Thrown messages are matched by fragments, so their wording is part of
 * what is pinned.
 */
#include "tarsel_legacy/modules/facefinder/vfr_featurevectorcreator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_gabortestsupport.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuetestsupport.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_floatimage.h"
#include "tarsel_legacy/modules/facefinder/vfr_creatortestsupport.h"
#include "tarsel_legacy/modules/facefinder/vfr_directfeaturevectorcreator.h"
#include "tarsel_legacy/modules/facefinder/vfr_featurevectorcreatorarr.h"
#include "tarsel_legacy/modules/facefinder/vfr_gaborfeaturevectorcreator.h"
#include "tarsel_legacy/modules/facefinder/vfr_recognitiontestsupport.h"

namespace {

// The reference: the face layout with eyes 2 apart about the origin; node
// 2 and 4 in group 3, node 1 in group 5.
egp_SpatialGraph fvcTestReference() {
  return vfrTestFaceGraph(0.0f, 0.0f, 1.0f, {0u, 1u << 5, 1u << 3, 0u, 1u << 3});
}

// Two levels of eight directions give 16 kernels. The reference eyes are 2 apart, so an eye
// distance of 40 scales the reference by 20 inside the 64 x 64 work image. The filter and mirror
// bits stay at their default of -1.
vfr_GaborFeatureVectorCreator fvcTestGabor() {
  vfr_GaborFeatureVectorCreator creatorL;
  creatorL.gaborParamE = egcTestBank(2, 8);
  creatorL.refGraphE.assign(fvcTestReference());
  creatorL.eyeDistanceE = 40.0f;
  creatorL.workWidthE = 64;
  return creatorL;
}

}  // namespace

TEST(VfrFeatureVectorCreatorTest, MirroredJetsReverseTheDirectionsOfEachLevel) {
  std::vector<ebs_AbsPhase> jetL(16);
  // Magnitude i and phase 100 * i both name the element's first index, so each value shows after
  // mirroring where it came from.
  for (int32 i = 0; i < 16; ++i) jetL[static_cast<size_t>(i)] = {static_cast<float>(i), static_cast<int16>(100 * i)};
  jetL[8].phaseE = -32768;
  vfr_mirrorJet(jetL.data(), 2, 8);
  // Within a level, direction k takes the magnitude of direction (8 - k) % 8: 1 reads 7, 4 reads
  // itself and 0 stays in place.
  const std::vector<int32> orderL = {0, 7, 6, 5, 4, 3, 2, 1};
  for (int32 levelL = 0; levelL < 2; ++levelL) {
    for (int32 k = 0; k < 8; ++k) {
      EXPECT_EQ(jetL[static_cast<size_t>(8 * levelL + k)].absE, static_cast<float>(8 * levelL + orderL[static_cast<size_t>(k)]));
    }
  }
  EXPECT_EQ(jetL[0].phaseE, 0);
  // An element that changes place keeps the sign of its phase: slot 1 now holds the 700 of element
  // 7. The sign turns for direction 0, as the three-direction case shows with -5 becoming 5.
  EXPECT_EQ(jetL[1].phaseE, 700);
  EXPECT_EQ(jetL[8].phaseE, -32768);  // the 16-bit negation wraps
  // Odd direction counts keep the middle pair apart correctly.
  std::vector<ebs_AbsPhase> oddL(3);
  for (int32 i = 0; i < 3; ++i) oddL[static_cast<size_t>(i)] = {static_cast<float>(i), static_cast<int16>(-5)};
  // With three directions, 1 and 2 swap and 0 stays, so the magnitudes read 0, 2, 1.
  vfr_mirrorJet(oddL.data(), 1, 3);
  EXPECT_EQ(oddL[1].absE, 2.0f);
  EXPECT_EQ(oddL[2].absE, 1.0f);
  EXPECT_EQ(oddL[0].phaseE, 5);
}

TEST(VfrFeatureVectorCreatorTest, JetVectorLayouts) {
  // Phases are 16-bit fractions of a half turn, phase * pi / 32768: 16384 gives pi / 2 and -32768
  // gives -pi, not +pi.
  const ebs_AbsPhase elementsL[2] = {{2.0f, 16384}, {3.0f, -32768}};
  const float piL = 3.14159265f;
  const struct {
    vfr_CmplVecDataType type;
    std::vector<float> expected;
  } casesL[] = {
      {vfr_ABS_ONLY, {2.0f, 3.0f}},
      {vfr_PHS_ONLY, {piL / 2, -piL}},
      {vfr_ABS_PHS_CONCAT, {2.0f, 3.0f, piL / 2, -piL}},
      {vfr_ABS_PHS_INTERL, {2.0f, piL / 2, 3.0f, -piL}},
  };
  for (const auto& c : casesL) {
    ets_FloatVec vecL;
    vfr_jetVector(elementsL, 2, c.type, vecL);
    // A wrong length has to end the test here, because the loop below indexes the expected values
    // by the vector's own size.
    ASSERT_EQ(vecL.size(), static_cast<int32>(c.expected.size())) << vfr_name(c.type);
    for (int32 i = 0; i < vecL.size(); ++i) EXPECT_NEAR(vecL[i], c.expected[static_cast<size_t>(i)], 1e-5f) << vfr_name(c.type);
  }
  ets_FloatVec vecL;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { vfr_jetVector(elementsL, 2, static_cast<vfr_CmplVecDataType>(7), vecL); })
                .find("unhandled type value '7'"),
            std::string::npos);
}

TEST(VfrFeatureVectorCreatorTest, PixelVectorOrdersSymmetricHalves) {
  eim_ByteImage imageL;
  imageL.size(4, 4);
  // p(column, row) = 10 column + row.
  for (int32 y = 0; y < 4; ++y) {
    for (int32 x = 0; x < 4; ++x) imageL.row(y)[x] = static_cast<uint8>(10 * x + y);
  }
  ets_FloatVec vecL;
  vfr_pixelVector(imageL, true, vecL, "test");
  // The left half comes first, row by row from the outer column inwards (0, 10, then 1, 11). The
  // right half follows, also from its outer column inwards (30, 20, then 31, 21), so entry i and
  // entry i + 8 are mirror partners.
  const std::vector<float> expectedL = {0, 10, 1, 11, 2, 12, 3, 13, 30, 20, 31, 21, 32, 22, 33, 23};
  ASSERT_EQ(vecL.size(), 16);
  for (int32 i = 0; i < 16; ++i) EXPECT_EQ(vecL[i], expectedL[static_cast<size_t>(i)]) << i;
  // Without the split the order is plain row by row: index 1 is column 1 of row 0 (10), index 4 is
  // column 0 of row 1 (1). The call also reuses a filled vector, which must be overwritten.
  vfr_pixelVector(imageL, false, vecL, "test");
  EXPECT_EQ(vecL[1], 10.0f);
  EXPECT_EQ(vecL[4], 1.0f);
  // An odd width has no two equal halves, so the split is refused. The message opens with the
  // caller's signature text.
  imageL.size(5, 4);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { vfr_pixelVector(imageL, true, vecL, "sig"); })
                .find("sig:\nwidth of working image (imageWidthE) must be even"),
            std::string::npos);
}

TEST(VfrFeatureVectorCreatorTest, GaborCreatorSelectsAndMirrorsJets) {
  const egp_SpatialGraph faceL = vfrTestFaceGraph(60.0f, 55.0f, 18.0f, {0u, 1u << 5, 1u << 3, 0u, 1u << 3});
  const eim_ByteImage imageL = vfrTestFaceImage(120, faceL);
  vfr_GaborFeatureVectorCreator creatorL = fvcTestGabor();
  EXPECT_EQ(creatorL.kernelCount(), 16);
  ets_FloatVec allL;
  EXPECT_EQ(creatorL.process(imageL, faceL, allL), 1.0f);
  ASSERT_EQ(allL.size(), 5 * 16);
  EXPECT_NEAR(vfrTestNorm(allL), 1.0f, 1e-5f);
  // Group 3 holds nodes 2 and 4: their jets, in node order.
  creatorL.normalizeVectorE = false;
  creatorL.process(imageL, faceL, allL);
  creatorL.filterBitE = 3;
  ets_FloatVec someL;
  creatorL.process(imageL, faceL, someL);
  ASSERT_EQ(someL.size(), 2 * 16);
  for (int32 k = 0; k < 16; ++k) {
    // Jets are packed without gaps for nodes left out: node 2 moves from offset 32 to 0 and node 4
    // from offset 64 to 16.
    EXPECT_FLOAT_EQ(someL[k], allL[2 * 16 + k]);
    EXPECT_FLOAT_EQ(someL[16 + k], allL[4 * 16 + k]);
  }
  // A bit beyond the 32-bit group field selects no node.
  creatorL.filterBitE = 35;
  creatorL.process(imageL, faceL, someL);
  EXPECT_EQ(someL.size(), 0);
  // Node 1 mirrored: its magnitudes read 0, 7 ... 1 per level; the
  // others are unchanged.
  creatorL.filterBitE = -1;
  creatorL.mirrorBitE = 5;
  ets_FloatVec mirroredL;
  creatorL.process(imageL, faceL, mirroredL);
  const std::vector<int32> orderL = {0, 7, 6, 5, 4, 3, 2, 1};
  for (int32 k = 0; k < 16; ++k) {
    EXPECT_FLOAT_EQ(mirroredL[k], allL[k]);
    // For k = 9, level 1 and direction 1, the source is 16 + 8 + 7 = 31: the reversal stays inside
    // the level.
    EXPECT_FLOAT_EQ(mirroredL[16 + k], allL[16 + (k / 8) * 8 + orderL[static_cast<size_t>(k % 8)]]);
  }
  // Mirroring needs the bank in its compact form.
  creatorL.gaborParamE.parametricE = false;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { creatorL.process(imageL, faceL, mirroredL); })
                .find(":\nif cue mirroring is enabled, gabor param need to be compact"),
            std::string::npos);
}

TEST(VfrFeatureVectorCreatorTest, CreatorsRefuseBadInput) {
  const egp_SpatialGraph faceL = vfrTestFaceGraph(60.0f, 55.0f, 18.0f);
  const eim_ByteImage imageL = vfrTestFaceImage(120, faceL);
  eim_FloatImage floatL;
  floatL.size(8, 8);
  vfr_GaborFeatureVectorCreator gaborL = fvcTestGabor();
  vfr_DirectFeatureVectorCreator directL;
  // Both creators hold a usable reference during the loop, which leaves the class of the image as
  // the one thing to refuse.
  directL.refGraphE = gaborL.refGraphE;
  ets_FloatVec vecL;
  for (vfr_FeatureVectorCreator* creatorL : std::vector<vfr_FeatureVectorCreator*>{&gaborL, &directL}) {
    const std::string nameL = creatorL->classId().nameE;
    EXPECT_NE(tarselThrownText<ert_Error>([&] { creatorL->process(floatL, faceL, vecL); })
                  .find(":\nimageA must be eim_ByteImage"),
              std::string::npos)
        << nameL;
    EXPECT_NE(tarselThrownText<ert_Error>([&] {
                // The cast picks the assignment that takes any object, where the class can be
                // checked only at run time.
                static_cast<ebs_Object&>(*creatorL) = egp_SpatialGraph();
              }).find("cannot convert class"),
              std::string::npos)
        << nameL;
  }
  // Ids 0 and 2 leave eye node 1 out, so no eye distance can be measured. The direct creator gets
  // an empty reference instead, which is a different error.
  gaborL.refGraphE.assign(vfrTestGraph({{0, 0.0f, 0.0f}, {2, 1.0f, 0.0f}}));
  directL.refGraphE.clear();
  EXPECT_NE(tarselThrownText<ert_Error>([&] { gaborL.process(imageL, faceL, vecL); })
                .find(":\nreference graph has no eye nodes"),
            std::string::npos);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { directL.process(imageL, faceL, vecL); })
                .find(":\nreference graph missing"),
            std::string::npos);
}

TEST(VfrFeatureVectorCreatorTest, DirectCreatorGivesCentredUnitPixels) {
  const egp_SpatialGraph faceL = vfrTestFaceGraph(60.0f, 55.0f, 18.0f);
  const eim_ByteImage imageL = vfrTestFaceImage(120, faceL);
  vfr_DirectFeatureVectorCreator creatorL;
  creatorL.refGraphE.assign(fvcTestReference());
  creatorL.eyeDistanceE = 16.0f;
  creatorL.imageWidthE = 32;
  EXPECT_EQ(creatorL.kernelCount(), -1);
  // Both ways of fitting the face have to give a vector with the same properties; the flag is
  // still true for the flat image after the loop.
  for (bool landmarksL : {false, true}) {
    creatorL.normalizeLandmarksE = landmarksL;
    ets_FloatVec vecL;
    EXPECT_EQ(creatorL.process(imageL, faceL, vecL), 1.0f);
    ASSERT_EQ(vecL.size(), 32 * 32);
    EXPECT_NEAR(vfrTestNorm(vecL), 1.0f, 1e-5f);
    double sumL = 0.0;
    for (int32 i = 0; i < vecL.size(); ++i) sumL += vecL[i];
    EXPECT_NEAR(sumL, 0.0, 1e-3);
    // The eyes are dark: the eye pixel (8, 12) of the work image lies
    // below the mean.
    EXPECT_LT(vecL[12 * 32 + 8], 0.0f) << landmarksL;
  }
  // A flat face: zero norm leaves the centred zeros.
  eim_ByteImage flatL;
  flatL.size(120, 120);
  flatL.fill(77);
  ets_FloatVec vecL;
  // Removing the mean of a constant image leaves zeros. A division by their length of 0 would give
  // NaN, which would fail the comparison with 0.
  creatorL.process(flatL, faceL, vecL);
  EXPECT_EQ(vfrTestNorm(vecL), 0.0f);
  creatorL.imageWidthE = 31;
  creatorL.separateSymmetricHalvesE = true;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { creatorL.process(imageL, faceL, vecL); })
                .find("must be even"),
            std::string::npos);
}

TEST(VfrFeatureVectorCreatorTest, CreatorArrayConcatenatesAndWeighs) {
  const egp_SpatialGraph faceL = vfrTestFaceGraph(60.0f, 55.0f, 18.0f);
  const eim_ByteImage imageL = vfrTestFaceImage(120, faceL);
  vfr_FeatureVectorCreatorArr arrL;
  ets_FloatVec vecL;
  // The three entries are there to be removed: an array without members must empty the vector it
  // is given and return 0 instead of dividing 0 by 0.
  vecL.size(3);
  EXPECT_EQ(arrL.process(imageL, faceL, vecL), 0.0f);
  EXPECT_EQ(vecL.size(), 0);
  vfr_GaborFeatureVectorCreator gaborL = fvcTestGabor();
  vfr_DirectFeatureVectorCreator directL;
  directL.refGraphE.assign(fvcTestReference());
  directL.imageWidthE = 8;
  directL.eyeDistanceE = 4.0f;
  arrL.arrE.append().assign(gaborL);
  arrL.arrE.append().assign(directL);
  arrL.normalizeVectorE = false;
  arrL.weightByConfidenceE = true;
  // The members give 5 * 16 = 80 and 8 * 8 = 64 values, each with confidence 1, so the mean is (80
  // + 64) / 144 = 1. Weighting by 1 changes no value, which is why the parts can be compared
  // exactly.
  EXPECT_FLOAT_EQ(arrL.process(imageL, faceL, vecL), 1.0f);
  ets_FloatVec gaborVecL;
  ets_FloatVec directVecL;
  gaborL.process(imageL, faceL, gaborVecL);
  directL.process(imageL, faceL, directVecL);
  ASSERT_EQ(vecL.size(), gaborVecL.size() + directVecL.size());
  EXPECT_EQ(vecL[0], gaborVecL[0]);
  EXPECT_EQ(vecL[gaborVecL.size()], directVecL[0]);
  arrL.normalizeVectorE = true;
  // Two unit vectors joined have length sqrt(2), about 1.414; the array's own normalisation brings
  // the whole back to 1.
  arrL.process(imageL, faceL, vecL);
  EXPECT_NEAR(vfrTestNorm(vecL), 1.0f, 1e-5f);
}

TEST(VfrFeatureVectorCreatorTest, StoredFormsAndOlderVersions) {
  vfr_GaborFeatureVectorCreator gaborL = fvcTestGabor();
  // The stored fields are moved off their defaults, so that one lost in writing or reading shows
  // up in the round trip.
  gaborL.filterBitE = 3;
  gaborL.mirrorBitE = 5;
  gaborL.backgroundSuppressionE = true;
  gaborL.cmplVecDataTypeE = vfr_ABS_PHS_INTERL;
  vfr_DirectFeatureVectorCreator directL;
  directL.separateSymmetricHalvesE = true;
  vfr_FeatureVectorCreatorArr arrL;
  arrL.arrE.append().assign(directL);
  arrL.weightByConfidenceE = true;
  for (const ebs_Object* objectL : std::vector<const ebs_Object*>{&gaborL, &directL, &arrL}) {
    evcTestRoundTrip(*objectL);
  }
  const std::string textL = tarselObjectBytes(gaborL, esm_IO_ASCII);
  EXPECT_NE(textL.find("background suppression = true\n"), std::string::npos) << textL;
  // The label has 20 characters and is filled with blanks to 24. "background suppression ="
  // already has 24 and gets the single blank that is the minimum.
  EXPECT_NE(textL.find("cmpl vec data type =    vfr_ABS_PHS_INTERL\n"), std::string::npos);
  // Version 1.00 has none of the four later fields: they keep their
  // defaults.
  std::string oldL = textL;
  const auto dropLine = [&](const std::string& labelA) {
    const size_t atL = oldL.find(labelA);
    ASSERT_NE(atL, std::string::npos) << labelA;
    // The + 1 takes the line break too, so that no empty line is left behind. A failed assertion
    // above leaves only the lambda, not the test.
    oldL.erase(atL, oldL.find('\n', atL) + 1 - atL);
  };
  for (const char* labelL : {"filter bit =", "mirror bit =", "background suppression =", "cmpl vec data type ="}) dropLine(labelL);
  const size_t versionL = oldL.find("1.04");
  ASSERT_NE(versionL, std::string::npos);
  oldL.replace(versionL, 4, "1.00");
  // A fresh object is needed: fields that the old text lacks then show their defaults, while the
  // eye distance and the bank must come from the text.
  vfr_GaborFeatureVectorCreator readL;
  tarselReadValue(readL, oldL, esm_IO_ASCII);
  EXPECT_EQ(readL.filterBitE, -1);
  EXPECT_EQ(readL.mirrorBitE, -1);
  EXPECT_FALSE(readL.backgroundSuppressionE);
  EXPECT_EQ(readL.cmplVecDataTypeE, vfr_ABS_ONLY);
  EXPECT_EQ(readL.eyeDistanceE, 40.0f);
  EXPECT_EQ(readL.kernelCount(), 16);
  // A newer version is refused.
  std::string newerL = textL;
  newerL.replace(newerL.find("1.04"), 4, "1.05");
  EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselReadValue(readL, newerL, esm_IO_ASCII); }), "(nothing thrown)");
  // An array that holds no creator is refused.
  vfr_FeatureVectorCreatorArr badL;
  badL.arrE.append().assign(egp_SpatialGraph());
  // Writing accepts the foreign element; the refusal comes from the reading side, which checks the
  // members before it takes them over.
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              vfr_FeatureVectorCreatorArr backL;
              tarselReadValue(backL, tarselObjectBytes(badL, esm_IO_ASCII), esm_IO_ASCII);
            }).find("no feature vector creator at index 0"),
            std::string::npos);
}
