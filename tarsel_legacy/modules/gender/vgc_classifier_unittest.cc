/*
 * Tests the gender module: the sigmoid, the three feature classes and the two classifier modules
 * built on them. Small helpers build an eye graph, a grey image in a data carrier and a feature
 * that scores 0, so that expected values can be worked out by hand. The cases cover computed
 * values, stored forms that must survive a round trip in ASCII and binary, and the error text for
 * incomplete or inconsistent settings. Several cases change one object step by step, so the order
 * of their statements matters.
 */
#include "tarsel_legacy/modules/gender/vgc_classifier.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_floatobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectset.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/classifier/vcl_testsupport.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"
#include "tarsel_legacy/modules/gender/vgc_bipolarsigmoid.h"
#include "tarsel_legacy/modules/gender/vgc_gaborgenderfeature.h"
#include "tarsel_legacy/modules/gender/vgc_loglossgaborfeature.h"
#include "tarsel_legacy/modules/gender/vgc_rectgenderfeature.h"
#include "tarsel_legacy/modules/gender/vgc_startup.h"
#include "tarsel_legacy/modules/gender/vgc_vclclassifier.h"
#include "tarsel_legacy/modules/processing/epi_types.h"
#include "tarsel_legacy/modules/scanfeature/vpf_pixelfeature.h"

namespace {

// Nodes 0 and 1 are the eyes, at equal height, so a rigid map between two such graphs needs no
// rotation.
egp_SpatialGraph vgcEyes(float leftXA, float rightXA, float yA) {
  egp_SpatialGraph graphL;
  vde_appendNode(graphL, 0, ets_Float3DVec(leftXA, yA, 0.0f));
  vde_appendNode(graphL, 1, ets_Float3DVec(rightXA, yA, 0.0f));
  return graphL;
}

// A grey face: the image and the eyes of the work image's layout.
epi_CommonDCR vgcCarrier(bool graphA = true) {
  epi_CommonDCR dcrL;
  eim_ByteImage imageL(96, 96);
  // A varied pattern with values from 0 to 250, so the image is not flat.
  for (int32 i = 0; i < imageL.size(); ++i) imageL.dataE[i] = static_cast<uint8>((i * 7) % 251);
  dcrL.set(epi_MAIN_BYTE_IMAGE, imageL);
  // Without the graph, the carrier serves the tests for a missing landmarker.
  if (graphA) dcrL.set(epi_MAIN_SPATIAL_GRAPH, vgcEyes(30.0f, 66.0f, 40.0f));
  dcrL.approved(true);
  return dcrL;
}

// A log-loss feature with no pairs: it scores 0 on any face.
vgc_LogLossGaborFeature vgcSilentLogLoss() {
  vgc_LogLossGaborFeature featureL;
  // One location with 2 levels and 2 orientations makes 1 * 2 * 2 = 4 magnitudes, which the
  // feature dimension below has to match.
  featureL.levelsE = 2;
  featureL.orientationsE = 2;
  featureL.workSizeE = 32;
  featureL.gaborLocationsE.size(1);
  featureL.gaborLocationsE.dataE[0] = ets_Float2DVec(16.0f, 16.0f);
  featureL.featureDimensionE = 4;
  featureL.refGraphE = vgcEyes(8.0f, 24.0f, 12.0f);
  return featureL;
}

// Reads one class value, key 1 or 2. The casts are unchecked, so call it only on a carrier that a
// classifier module has filled.
float vgcInfo(const epi_CommonDCR& dcrA, int32 keyA) {
  const auto& setL = static_cast<const ebs_ObjectSet&>(dcrA.get(epi_CLASS_INFO));
  return static_cast<const ebs_FloatObj&>(*setL[keyA]).valueE;
}

}  // namespace

TEST(VgcGenderTest, BipolarSigmoid) {
  // 0.7615942 is tanh(1), the value for x = 2. The inputs of +-1e6 would overflow a plain
  // exponential and must still give exactly +-1.
  const float casesL[][2] = {{0.0f, 0.0f}, {2.0f, 0.7615942f}, {-2.0f, -0.7615942f},
                             {1e6f, 1.0f}, {-1e6f, -1.0f}};
  for (const auto& c : casesL) EXPECT_FLOAT_EQ(vgc_bipolarSigmoid(c[0]), c[1]) << c[0];
}

TEST(VgcGenderTest, GaborLayoutAndMagnitudeBytes) {
  vgc_init();
  vgc_GaborGenderFeature featureL;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { featureL.prepare(); }).find("feature missing"),
            std::string::npos);
  vpf_PixelFeature pixelL;
  featureL.featureArrE.append().assign(pixelL);
  featureL.prepare();
  const ege_Cluster2D& gridL = featureL.gridPoints();
  ASSERT_EQ(gridL.sizeE, 16);
  // Four points per axis, 32 apart and starting at 16. Entry i steps along x and entry 4 * i along
  // y, so the grid is stored row by row.
  const float placesL[] = {16.0f, 48.0f, 80.0f, 112.0f};
  for (int32 i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(gridL.dataE[i].xE, placesL[i]);
    EXPECT_FLOAT_EQ(gridL.dataE[4 * i].yE, placesL[i]);
  }
  // Kernel (O = 2, L = 5) fills rows 8 ... 11, columns 20 ... 23.
  std::vector<float> magnitudesL(16 * 64, 0.0f);
  // The index is point * 64 + orientation * 8 + level. Each kernel owns a 4 x 4 block with one
  // cell per point: orientation 2 starts at row 2 * 4 = 8 and level 5 at column 5 * 4 = 20.
  for (int32 p = 0; p < 16; ++p) magnitudesL[static_cast<size_t>(p * 64 + 2 * 8 + 5)] = p == 0 ? 1.5f : 0.5f;
  featureL.fillPatch(magnitudesL);
  const ebs_ByteArr& patchL = featureL.magnitudePatch();
  int32 setL = 0;
  for (int32 i = 0; i < patchL.sizeE; ++i) setL += patchL.dataE[i] != 0 ? 1 : 0;
  // All other magnitudes are 0, so just the 16 cells of this one block may be set.
  EXPECT_EQ(setL, 16);
  // Point 0 is the block's first cell: 1.5 * 255 exceeds a byte and is limited to 255. Point 15 is
  // the last: 0.5 * 255 = 127.5 is cut to 127.
  EXPECT_EQ(patchL.dataE[8 * 32 + 20], 255);
  EXPECT_EQ(patchL.dataE[11 * 32 + 23], 127);
  // Layouts that would write beside the patch are refused.
  struct Case {
    int32 width, height, levels, orientations;
  };
  // At 4 cells per kernel and axis, 8 levels need 32 columns, so 30 are too few, and 8
  // orientations need 32 rows, so 16 are too few.
  const Case badL[] = {{30, 32, 8, 8}, {32, 32, 8, 4}, {32, 16, 8, 8}, {32, 32, 0, 0}};
  for (const Case& c : badL) {
    vgc_GaborGenderFeature layoutL = featureL;
    layoutL.patchWidthE = c.width;
    layoutL.patchHeightE = c.height;
    layoutL.levelsE = c.levels;
    layoutL.orientationsE = c.orientations;
    EXPECT_NE(tarselThrownText<ert_Error>([&] { layoutL.prepare(); }).find("invalid patch layout"),
              std::string::npos)
        << c.width << " " << c.levels;
  }
}

TEST(VgcGenderTest, LogLossScoreAndChecks) {
  vgc_init();
  vgc_LogLossGaborFeature featureL;
  featureL.gaborLocationsE.size(1);
  featureL.featureDimensionE = 64;
  featureL.featureIndicesE.size(2);
  // A second index of -1 is accepted and names no second magnitude; the last case below shows that
  // -2 is refused.
  featureL.featureIndicesE.dataE[0] = ets_Int2DVec(3, -1);
  featureL.featureIndicesE.dataE[1] = ets_Int2DVec(3, 5);
  featureL.featureWeightsE.size(2);
  featureL.featureWeightsE.dataE[0] = 2.0f;
  featureL.featureWeightsE.dataE[1] = 1.0f;
  std::vector<float> mL(64, 0.0f);
  // Entries 3 and 5 are the ones the two pairs name; the rest stay 0.
  mL[3] = 0.5f;
  mL[5] = 4.0f;
  EXPECT_FLOAT_EQ(featureL.score(mL), 0.3f);
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselObjectBytes(featureL, typeL);
    // Written, read and written again, the bytes must be the same, which compares every stored
    // field without listing them.
    EXPECT_EQ(tarselObjectBytes(tarselValueRead<vgc_LogLossGaborFeature>(bytesL, typeL), typeL), bytesL);
  }
  const char* prefixL = "void vgc_LogLossGaborFeature::prepare() const:\nvgc_LogLossGaborFeature:: ";
  struct Case {
    void (*change)(vgc_LogLossGaborFeature&);
    const char* text;
  };
  // Each case breaks one condition of the valid feature. Index 64 is one past the last of the 64
  // magnitudes.
  const Case casesL[] = {
      {[](vgc_LogLossGaborFeature& fA) { fA.featureDimensionE = 63; }, "parameters dimension do not match\n"},
      {[](vgc_LogLossGaborFeature& fA) { fA.featureWeightsE.size(1); },
       "featureIndicesE.size() != featureWeightsE.size() \n"},
      {[](vgc_LogLossGaborFeature& fA) { fA.featureIndicesE.dataE[1] = ets_Int2DVec(64, 0); },
       "featureIndicesE contains invalid index\n"},
      {[](vgc_LogLossGaborFeature& fA) { fA.featureIndicesE.dataE[1] = ets_Int2DVec(0, -2); },
       "featureIndicesE contains invalid index\n"},
  };
  for (const Case& c : casesL) {
    vgc_LogLossGaborFeature badL = featureL;
    c.change(badL);
    // Writing accepts the broken feature; the refusal comes on reading, from prepare(), as the
    // expected text shows.
    const std::string bytesL = tarselObjectBytes(badL, esm_IO_ASCII);
    vgc_LogLossGaborFeature keptL = featureL;
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { tarselReadValue(keptL, bytesL, esm_IO_ASCII); }),
              std::string("ert_Error ") + prefixL + c.text);
    // The first case stores 63, so finding 64 here shows that a refused read did not reach the
    // target.
    EXPECT_EQ(keptL.featureDimensionE, 64);
  }
}

TEST(VgcGenderTest, ClassifierVoteAndModules) {
  vgc_init();
  vgc_Classifier classifierL;
  for (int32 i = 0; i < 3; ++i) classifierL.genderFeatureArrE.append().assign(vgcSilentLogLoss());
  // Read with three features and no weights: 1/3 each.
  const auto readL = tarselValueRead<vgc_Classifier>(tarselObjectBytes(classifierL, esm_IO_ASCII), esm_IO_ASCII);
  ASSERT_EQ(readL.weightArrE.sizeE, 3);
  EXPECT_FLOAT_EQ(readL.weightArrE.dataE[1], 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(readL.weightSum(), 1.0f);
  EXPECT_NE(tarselObjectBytes(readL, esm_IO_ASCII).find("vgc_Classifier version = 1.00"), std::string::npos);
  // Reading into a prepared module prepares the weights of what was read:
  // keeping the old ones would vote with weights of another feature count.
  vgc_Classifier preparedL = readL;
  ASSERT_FLOAT_EQ(preparedL.weightSum(), 1.0f);
  vgc_Classifier oneL;
  oneL.genderFeatureArrE.append().assign(vgcSilentLogLoss());
  // One weight for one feature matches the count, so prepare() keeps the 4 instead of replacing it
  // with 1 / 1. The sum of 4 differs from the earlier 1 and so reveals a stale value.
  oneL.weightArrE = tarselArrayOf<ebs_FloatArr>({4.0f});
  tarselReadValue(preparedL, tarselObjectBytes(oneL, esm_IO_BINARY), esm_IO_BINARY);
  ASSERT_EQ(preparedL.weightArrE.sizeE, 1);
  EXPECT_FLOAT_EQ(preparedL.weightSum(), 4.0f);
  // Weights 2 and 1, scores 0.5 and -1: s = 0.
  vgc_Classifier twoL;
  twoL.genderFeatureArrE.append().assign(vgcSilentLogLoss());
  twoL.genderFeatureArrE.append().assign(ebs_FloatObj(1.0f));  // scores nothing, weight counts
  twoL.weightArrE.size(2);
  twoL.weightArrE.dataE[0] = 2.0f;
  twoL.weightArrE.dataE[1] = 1.0f;
  const float scoresL[] = {0.5f, -1.0f};
  // (2 * 0.5 + 1 * -1) / 3 = 0.
  EXPECT_FLOAT_EQ(twoL.vote(scoresL), 0.0f);
  const epi_CommonDCR outL = twoL.in(vgcCarrier()).out();
  // Both objects score 0 on the carrier's face, so the vote is 0 and the two entries are (1 - 0) /
  // 2 and (1 + 0) / 2.
  EXPECT_FLOAT_EQ(vgcInfo(outL, 1), 0.5f);
  EXPECT_FLOAT_EQ(vgcInfo(outL, 2), 0.5f);
  epi_CommonDCR noGraphL = vgcCarrier(false);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { twoL.in(noGraphL); })
                .find("Graph missing!\nThis module should be placed behind a landmarker module.\n"),
            std::string::npos);
  EXPECT_FALSE(noGraphL.isId(epi_CLASS_INFO));
  // The weights now sum to 2 - 2 = 0, but the module still holds the prepared sum of 3. Without
  // the reset, prepare() would return early and the new weights would not be refused.
  twoL.weightArrE.dataE[1] = -2.0f;
  static_cast<epi_Module&>(twoL).reset();
  EXPECT_NE(tarselThrownText<ert_Error>([&] { twoL.in(vgcCarrier()); }).find("weights sum to 0"),
            std::string::npos);
  // The binary classifier module: class type 2 swaps.
  vgc_VclClassifier vclL;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { vclL.in(vgcCarrier()); }).find("detector is missing"),
            std::string::npos);
  // The fixed classifier answers 0.8. With class type 2 that value goes to entry 2, and entry 1
  // gets 1 - 0.8 = 0.2.
  vclL.binClassifierE.assign(VclFixedBinClassifier(0.8f));
  vclL.classTypeE = 2;
  const epi_CommonDCR vclOutL = vclL.in(vgcCarrier()).out();
  EXPECT_FLOAT_EQ(vgcInfo(vclOutL, 1), 0.2f);
  EXPECT_FLOAT_EQ(vgcInfo(vclOutL, 2), 0.8f);
  // A colour image only when asked and a UV image is there.
  vclL.passColorImageE = true;
  // The flag alone changes nothing: this carrier has no UV image, so the classifier still receives
  // the grey one. The class name is kept in a static member, which the test can read without
  // reaching the classifier inside the module.
  vclL.in(vgcCarrier());
  EXPECT_EQ(VclFixedBinClassifier::lastImageClassE, "eim_ByteImage");
  epi_CommonDCR colourL = vgcCarrier();
  // The UV image has half the width and height of the 96 x 96 grey image.
  colourL.set(epi_MAIN_UV_IMAGE, eim_UVByteImage(48, 48));
  vclL.in(colourL);
  EXPECT_EQ(VclFixedBinClassifier::lastImageClassE, "eim_SegmLCByteImage");
  EXPECT_NE(tarselThrownText<ert_Error>([&] { vclL.in(vgcCarrier(false)); })
                .find("epi_MAIN_SPATIAL_GRAPH missing in dcr"),
            std::string::npos);
  // An attached object of the wrong class gets its own message, which names that class, unlike the
  // missing classifier above.
  vclL.binClassifierE.assign(ebs_FloatObj(1.0f));
  EXPECT_NE(tarselThrownText<ert_Error>([&] { vclL.in(vgcCarrier()); })
                .find("incorrect classifier attached (ebs_FloatObj); must be vcl_BinClassifier"),
            std::string::npos);
  // The wrong object is removed first, so the round trip below covers a module without a
  // classifier but with both settings changed.
  vclL.binClassifierE.clear();
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselObjectBytes(vclL, typeL);
    EXPECT_EQ(tarselObjectBytes(tarselValueRead<vgc_VclClassifier>(bytesL, typeL), typeL), bytesL);
  }
  EXPECT_NE(tarselObjectBytes(vclL, esm_IO_ASCII).find("class type =       2\n"), std::string::npos);
}

TEST(VgcGenderTest, RectFeatureSmallFaceAndStoredForm) {
  vgc_init();
  vgc_RectGenderFeature featureL;
  featureL.featureArrE.append().assign(vpf_PixelFeature());
  featureL.refGraphE = vgcEyes(8.0f, 20.0f, 10.0f);
  vde_appendNode(featureL.refGraphE, 45, ets_Float3DVec(14.0f, 22.0f, 0.0f));
  // The eyes are 6 apart instead of 12, and node 45 lies 6 below them instead of 12, so both
  // directions shrink alike. Such a face is expected to score 0.
  egp_SpatialGraph faceL = vgcEyes(20.0f, 26.0f, 20.0f);  // half the reference size
  vde_appendNode(faceL, 45, ets_Float3DVec(23.0f, 26.0f, 0.0f));
  eim_ByteImage imageL(64, 64);
  EXPECT_FLOAT_EQ(featureL.score(imageL, faceL), 0.0f);
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselObjectBytes(featureL, typeL);
    EXPECT_EQ(tarselObjectBytes(tarselValueRead<vgc_RectGenderFeature>(bytesL, typeL), typeL), bytesL);
  }
  // The same image and face, but no feature attached: this must throw and not pass for a score of
  // 0.
  vgc_RectGenderFeature emptyL;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { emptyL.score(imageL, faceL); }).find("feature missing"),
            std::string::npos);
  // The window's corner is rounded halves to even: a face at x + 10.5
  // reads input columns 10 and 11 (not 11 and 12) of columns that
  // alternate bright (even) and dark (odd). The 2 x 1 feature answers +1
  // when its left pixel is the brighter one, else -1.
  vpf_PixelFeature pairL;
  pairL.patchWidthE = 2;
  pairL.patchHeightE = 1;
  pairL.thrArrE = tarselArrayOf<ebs_FloatArr>({0.0f, 0.0f});
  pairL.wgtArrE = tarselArrayOf<ebs_FloatArr>({1.0f, 0.0f});
  vgc_RectGenderFeature halfL;
  halfL.featureArrE.append().assign(pairL);
  halfL.patchWidthE = 4;
  halfL.patchHeightE = 4;
  halfL.refGraphE = featureL.refGraphE;
  egp_SpatialGraph shiftedL = halfL.refGraphE;
  shiftedL.translate(ets_Float3DVec(10.5f, 20.0f, 0.0f));
  eim_ByteImage stripesL(64, 64);
  // i % 64 is the column, so the stripes are vertical and the whole-number shift in y cannot
  // affect the answer.
  for (int32 i = 0; i < stripesL.size(); ++i) stripesL.dataE[i] = (i % 64) % 2 == 0 ? 200 : 0;
  // 10.5 rounds to 10, an even and bright column, so the answer is +1. Rounding halves up would
  // start at the dark column 11 and flip the sign, about 0.01 away and far outside the tolerance.
  EXPECT_NEAR(halfL.score(stripesL, shiftedL), vgc_bipolarSigmoid(0.01f), 1e-6f);
  // Cutting off the fraction would also pass at 10.5, but here it would give the dark column 11;
  // the two positions together pin down the rounding rule.
  shiftedL.translate(ets_Float3DVec(1.0f, 0.0f, 0.0f));  // 11.5 rounds to 12
  EXPECT_NEAR(halfL.score(stripesL, shiftedL), vgc_bipolarSigmoid(0.01f), 1e-6f);
}
