// The bit-image scan detector: full scan with and without pre-scan, the
// final patch feature, the region form, verification, the settings taken
// from a bit-feature scan detector, errors and the stored forms.
#include "tarsel_legacy/modules/scanfeature/vpf_scandetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tarsel_legacy/modules/bitfeature/testing/vbf_referencefeatures.h"
#include "tarsel_legacy/modules/bitfeature/vbf_cascade.h"
#include "tarsel_legacy/modules/bitfeature/vbf_l00tld1x1ftr.h"
#include "tarsel_legacy/modules/detector/vde_detinfoarr.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"
#include "tarsel_legacy/modules/scanfeature/vpf_feature.h"

namespace {

// A patch feature of fixed raw activity.
class vpfScanDetTestPatch : public vpf_Feature {
 public:
  explicit vpfScanDetTestPatch(float activityA) : activityE(activityA) {}
  int32 patchWidth() const override { return 24; }
  int32 patchHeight() const override { return 24; }
  // Both forms ignore the pixels and the normalisation values, so the raw value a test passes in
  // is what the detector gets to work with.
  float activity(const uint8*, int32) const override { return activityE; }
  float activity(const uint8*, int32, float, float) const override { return activityE; }
  float activityE;
};

// A one-stage cascade that accepts the bit patch of |sceneA| at (|xA|,
// |yA|) at scale 1 with borders 6 and 8, and patches within 10 % of its
// bits.
ebs_ObjectPtr vpfScanDetTestCascade(const eim_ByteImage& sceneA, int32 xA, int32 yA) {
  vbf_Scanner scannerL;
  scannerL.borderWidthE = 6;
  scannerL.borderHeightE = 8;
  scannerL.setImage(sceneA, vbf_BitParam(2, 0));
  // Scanner positions count the border: image position (41, 27) is bit position (47, 35) with
  // borders 6 and 8.
  EXPECT_TRUE(scannerL.goTo(xA + 6, yA + 8));
  auto* stageL = new vbf_L00Tld1x1Ftr;
  stageL->patchWidthE = stageL->patchHeightE = 24;
  stageL->dataArrE.size(24);
  for (int32 c = 0; c < 24; ++c) stageL->dataArrE[c] = static_cast<int32>(scannerL.patchWords()[c]);
  // 576 is 24 · 24, the bits of one patch, so the factor turns a count of differing bits into
  // minus their share. 57 differing bits give −0.099 and pass the threshold of −0.1 set below; 58
  // give −0.1007 and fail.
  stageL->activityFactorE = -1.0f / 576.0f;
  auto* cascadeL = new vbf_Cascade;
  cascadeL->featureArrE.append().ptrE.adoptNew(stageL);
  cascadeL->thrArrE.append(-0.1f);
  ebs_ObjectPtr ptrL;
  ptrL.adoptNew(cascadeL);
  return ptrL;
}

// A detector whose cascade knows just the window at (41, 27). Its bit parameters must equal the
// (2, 0) the template was cut with, or the scanned bits would differ from the stored ones. It has
// neither a reference graph nor a scale range.
vbf_ScanDetector vpfScanDetTestBitDetector(const eim_ByteImage& sceneA) {
  vbf_ScanDetector detectorL;
  detectorL.featureE.ptrE = vpfScanDetTestCascade(sceneA, 41, 27);
  detectorL.bitParamE.assign(vbf_BitParam(2, 0));
  detectorL.maxDefScaleE = 1.3f;
  return detectorL;
}

}  // namespace

TEST(VpfScanDetector, TakesTheBitDetectorsSettingsAndFindsItsWindow) {
  const eim_ByteImage sceneL = vbfNoiseImage(120, 90, 21);
  vbf_ScanDetector bitL = vpfScanDetTestBitDetector(sceneL);
  egp_SpatialGraph graphL;
  // The nodes lie 20 apart (22 − 2 at equal y), so the range 20 … 26 set below corresponds to
  // scales 1.0 … 1.3, with the same upper end as the helper's maxDefScaleE.
  vde_appendNode(graphL, 0, ets_Float3DVec(2.0f, 5.0f, 0.0f));
  vde_appendNode(graphL, 1, ets_Float3DVec(22.0f, 5.0f, 0.0f));
  bitL.refGraphE.assign(graphL);
  bitL.setRange(20.0f, 26.0f);
  for (int32 strideL : {1, 2, 4}) {
    bitL.preScanStrideE = strideL;
    vpf_ScanDetector detectorL;
    // A bit parameter object is put in as a marker: the assignment from the bit detector has to
    // clear it, which the check for an empty patch feature shows.
    detectorL.patchFeatureE.assign(vbf_BitParam(1, 0));
    detectorL = static_cast<const ebs_Object&>(bitL);
    EXPECT_EQ(detectorL.patchWidthE, 24);
    EXPECT_TRUE(detectorL.patchFeatureE.empty());
    // The range set on the bit detector is not taken over; the minimum scale stays at −1 although
    // the graph does arrive.
    EXPECT_FLOAT_EQ(detectorL.minScaleE, -1.0f);
    EXPECT_EQ(detectorL.preScanStrideE, strideL);
    EXPECT_EQ(detectorL.refGraph().size(), 2);
    ets_Float3DVecArr ulsL, bitUlsL;
    ebs_FloatArr actL, bitActL;
    // The reference is a fresh bit detector without graph or range. Equal counts and equal first
    // activities show that neither of them influences the converted detector's scan.
    vbf_ScanDetector plainL = vpfScanDetTestBitDetector(sceneL);
    plainL.preScanStrideE = strideL;
    ASSERT_EQ(detectorL.process(sceneL, ulsL, actL), plainL.process(sceneL, bitUlsL, bitActL));
    ASSERT_GE(ulsL.size(), 1);
    EXPECT_FLOAT_EQ(ulsL[0].xE, 41.0f) << strideL;
    EXPECT_FLOAT_EQ(ulsL[0].yE, 27.0f) << strideL;
    EXPECT_FLOAT_EQ(actL[0], bitActL[0]) << strideL;
    // The detection-record forms are refused, not answered.
    vde_DetInfoArr infoL;
    ets_IntRect regionL;
    regionL.set(20, 10, 110, 85);
    for (int32 formL = 0; formL < 2; ++formL) {
      const std::string errorL = tarselThrownText<ert_Error>([&] {
        if (formL == 0) {
          detectorL.process(sceneL, regionL, infoL);
        } else {
          // The image-only form is called through the base class, yet its message must name
          // vpf_ScanDetector.
          static_cast<const vde_Detector&>(detectorL).process(sceneL, infoL);
        }
      });
      EXPECT_NE(errorL.find("function is not implemented in vpf_ScanDetector"), std::string::npos) << errorL;
    }
    // Verification at 1.5, 1.5 and 2.0 and at the window's own scale.
    ets_Float3DVecArr inL;
    inL.size(3);
    // The scales 1.0, 1.0, 1.2 ascend, as verification demands. Only the first window is where the
    // template was cut, so one of the three is confirmed.
    inL[0] = ets_Float3DVec(41.0f, 27.0f, 1.0f);
    inL[1] = ets_Float3DVec(10.0f, 20.0f, 1.0f);
    inL[2] = ets_Float3DVec(0.0f, 0.0f, 1.2f);
    ets_Float3DVecArr outL;
    ebs_FloatArr outActL;
    ASSERT_EQ(detectorL.process(sceneL, inL, outL, outActL), 1);
    EXPECT_FLOAT_EQ(outL[0].xE, 41.0f);
  }
}

TEST(VpfScanDetector, PatchFeatureConfirmsOrRejects) {
  const eim_ByteImage sceneL = vbfNoiseImage(120, 90, 21);
  const vbf_ScanDetector bitL = vpfScanDetTestBitDetector(sceneL);
  struct Case {
    float rawE;
    bool foundE;
  };
  // A raw activity of 2 squashes to 0.7616 and confirms the window; −1 squashes to −0.4621 and
  // rejects it.
  for (const Case& caseL : {Case{2.0f, true}, Case{-1.0f, false}}) {
    vpf_ScanDetector detectorL;
    detectorL = static_cast<const ebs_Object&>(bitL);
    // The patch feature has to be set after the assignment above, which would otherwise clear it
    // again.
    detectorL.patchFeatureE.ptrE.adoptNew(new vpfScanDetTestPatch(caseL.rawE));
    ets_Float3DVecArr ulsL;
    ebs_FloatArr actL;
    ets_Float3DVecArr plainUlsL;
    ebs_FloatArr plainActL;
    bitL.process(sceneL, plainUlsL, plainActL);
    // At least one window is expected in both cases: a rejected scan still reports its near miss.
    ASSERT_GE(detectorL.process(sceneL, ulsL, actL), 1);
    // The squashing is computed on the absolute value and the sign put back, so raw values of
    // equal size and opposite sign give opposite results.
    const float squashedL = (1.0f - std::exp(-std::fabs(caseL.rawE))) / (1.0f + std::exp(-std::fabs(caseL.rawE))) *
                            (caseL.rawE > 0 ? 1.0f : -1.0f);
    if (caseL.foundE) {
      EXPECT_FLOAT_EQ(ulsL[0].xE, 41.0f);
      // A confirmed window carries the mean of its bit activity and the squashed patch activity,
      // whereas the rejected one below carries the squashed value alone.
      EXPECT_NEAR(actL[0], (plainActL[0] + squashedL) / 2.0f, 1e-6f);
    } else {
      // The near miss is the best activity of the last check.
      ASSERT_EQ(ulsL.size(), 1);
      EXPECT_NEAR(actL[0], squashedL, 1e-6f);
      EXPECT_FLOAT_EQ(ulsL[0].xE, 41.0f);
    }
  }
}

TEST(VpfScanDetector, RefinementRegionAndErrors) {
  // Stride 4: a grid hit at column c is refined over c − 2 .. c + 3.
  vpf_Scanner scannerL;
  scannerL.assign(vbfNoiseImage(100, 80, 2), vbf_BitParam(1, 0));
  const int32 cL = 30;
  // An index is row · bit width + column, here row 20 and column 30. 4 | 1 makes the extent 5, and
  // the walk is expected to cover the six columns 28 … 33.
  scannerL.setRegionAround(20 * scannerL.bitWidth() + cL, 4 | 1, 4 | 1);
  std::vector<int32> columnsL;
  // The scanner already stands on the first window of the region, so that window is recorded
  // before the first step.
  do {
    // Each row repeats the same columns; collecting them in the top row alone gives the list once.
    if (scannerL.y() == scannerL.region().y1()) columnsL.push_back(scannerL.x());
  } while (scannerL.next(1));
  EXPECT_EQ(columnsL, (std::vector<int32>{cL - 2, cL - 1, cL, cL + 1, cL + 2, cL + 3}));
  scannerL.minScaleE = 0.5f;
  EXPECT_NE(vbfErrorText([&] { scannerL.assign(vbfNoiseImage(100, 80, 2), vbf_BitParam(1, 0)); })
                .find("minScaleE == 0.500000 < 1.0 is not allowed"),
            std::string::npos);
  // The minimum scale is checked before the bit parameters, so it has to be valid again for the
  // second error to be reached.
  scannerL.minScaleE = 1.0f;
  EXPECT_NE(vbfErrorText([&] { scannerL.assign(vbfNoiseImage(100, 80, 2), vbf_BitParam(1, 1)); })
                .find(" outer radius <= inner radius"),
            std::string::npos);

  const eim_ByteImage sceneL = vbfNoiseImage(120, 90, 21);
  vpf_ScanDetector detectorL;
  detectorL = static_cast<const ebs_Object&>(vpfScanDetTestBitDetector(sceneL));
  ets_Float3DVecArr inL;
  inL.size(2);
  // 2.0 before 1.5 breaks the ascending order of scales.
  inL[0] = ets_Float3DVec(10.0f, 10.0f, 2.0f);
  inL[1] = ets_Float3DVec(10.0f, 10.0f, 1.5f);
  ets_Float3DVecArr outL;
  ebs_FloatArr actL;
  EXPECT_NE(vbfErrorText([&] { detectorL.process(sceneL, inL, outL, actL); })
                .find("int32 vpf_ScanDetector::process( const eim_ByteImage& imageA, const ets_Float3DVecArr& "
                      "inUlsArrA, ets_Float3DVecArr& outUlsArrA, ebs_FloatArr& actArrA ) const:\nScales in inUlsArrA "
                      "are not sorted in ascending order"),
            std::string::npos);
  // The faulty settings go into copies, so that detectorL stays usable for the checks that follow.
  vpf_ScanDetector stepL = detectorL;
  stepL.scaleStepE = 0.9f;
  EXPECT_NE(vbfErrorText([&] { stepL.process(sceneL, outL, actL); }).find("scale step must exceed 1"),
            std::string::npos);
  vpf_ScanDetector rangeL = detectorL;
  // The helper's detector has no reference graph, so there is no node distance from which a range
  // of distances could be turned into scales.
  EXPECT_NE(vbfErrorText([&] { rangeL.setRange(30.0f, 60.0f); })
                .find("Could not determine reference distance in reference graph"),
            std::string::npos);
  // A bit parameter object is an ebs_Object and compiles here, but it is no detector; the refusal
  // comes at run time and names both classes.
  EXPECT_NE(vbfErrorText([&] { detectorL = static_cast<const ebs_Object&>(vbf_BitParam(1, 0)); })
                .find("ebs_Object& vpf_ScanDetector::operator=( const ebs_Object& objectA ) : cannot convert class "
                      "'vbf_BitParam&' into 'vpf_ScanDetector&'"),
            std::string::npos);
  // A default detector has no patch size. Setup runs inside the const process call, so the error
  // carries the name of init and not that of process.
  const vpf_ScanDetector emptyL;
  EXPECT_NE(vbfErrorText([&] { emptyL.process(sceneL, outL, actL); })
                .find("void vpf_ScanDetector::init() const:\npatch width not specified"),
            std::string::npos);
  // Verifying no window outputs nothing, even without a bit feature.
  vpf_ScanDetector bareL;
  bareL.patchWidthE = 24;
  bareL.patchHeightE = 24;
  // Both outputs start with one element, so the zero sizes below prove that the call empties them
  // and does not merely leave them alone.
  outL.size(1);
  actL.size(1);
  EXPECT_EQ(bareL.process(sceneL, ets_Float3DVecArr(), outL, actL), 0);
  EXPECT_EQ(outL.size(), 0);
  EXPECT_EQ(actL.size(), 0);
}

TEST(VpfScanDetector, StoredForms) {
  const eim_ByteImage sceneL = vbfNoiseImage(120, 90, 21);
  vpf_ScanDetector detectorL;
  detectorL = static_cast<const ebs_Object&>(vpfScanDetTestBitDetector(sceneL));
  detectorL.preScanStrideE = 3;
  detectorL.preFilterE = true;
  vpf_Scanner scannerL;
  scannerL.minWidthE = 40;
  scannerL.borderHeightE = 4;
  scannerL.preFilterE = true;
  const std::string textL = vbfWriteForm(detectorL, esm_IO_ASCII);
  EXPECT_NE(textL.find("bit feature =   ebs_ObjectRef to vbf_Cascade"), std::string::npos) << textL;
  EXPECT_NE(textL.find("patch feature = ebs_ObjectRef to NULL"), std::string::npos) << textL;
  EXPECT_NE(textL.find("\npre filter = true\n"), std::string::npos) << textL;
  const std::string scannerTextL = vbfWriteForm(scannerL, esm_IO_ASCII);
  // The minimum height was not set above, so −1 is its default as stored; the other two lines
  // carry values the test changed.
  for (const char* lineL : {"\npre filter = true\n", "\nmin width =  40\n", "\nmin height = -1\n"}) {
    EXPECT_NE(scannerTextL.find(lineL), std::string::npos) << lineL;
  }
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    vpf_ScanDetector readL;
    // A value other than −1 is set before reading, as otherwise the check further down could not
    // tell a reset from a field left untouched.
    readL.minScaleE = 2.0f;
    vbfReadForm(readL, vbfWriteForm(detectorL, typeL), typeL);
    // Whatever form was read, the result is compared as text, so a binary round trip has to
    // restore every field the text shows.
    EXPECT_EQ(vbfWriteForm(readL, esm_IO_ASCII), textL);
    // No scale range after reading: a default changed later is the one
    // the next scan starts from.
    EXPECT_EQ(readL.minScaleE, -1.0f);
    EXPECT_EQ(readL.maxScaleE, -1.0f);
    vpf_Scanner readScannerL;
    vbfReadForm(readScannerL, vbfWriteForm(scannerL, typeL), typeL);
    EXPECT_EQ(vbfWriteForm(readScannerL, esm_IO_ASCII), vbfWriteForm(scannerL, esm_IO_ASCII));
  }
  // Init runs at the next scan, not while reading: a window its bit
  // features cannot scan reads, and the scan refuses it.
  vpf_ScanDetector tallL = detectorL;
  tallL.patchHeightE = 16;  // below its features' 24
  vpf_ScanDetector readTallL;
  // The round trip itself must succeed and keep the height of 16; the mismatch with the 24-high
  // stage surfaces when process is called.
  vbfReadForm(readTallL, vbfWriteForm(tallL, esm_IO_ASCII), esm_IO_ASCII);
  EXPECT_EQ(readTallL.patchHeightE, 16);
  ets_Float3DVecArr ulsL;
  ebs_FloatArr actL;
  EXPECT_NE(vbfErrorText([&] { readTallL.process(sceneL, ulsL, actL); }).find("patch height inconsistent"),
            std::string::npos);
}
