// The bit-feature scan detector: full scan, pre-scan, verification, the
// failure score, the scale range and the stored form.
#include "tarsel_legacy/modules/bitfeature/vbf_scandetector.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/bitfeature/testing/vbf_referencefeatures.h"
#include "tarsel_legacy/modules/bitfeature/vbf_cascade.h"
#include "tarsel_legacy/modules/bitfeature/vbf_l00tld1x1ftr.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"

namespace {

// A stage of fixed activity.
class vbfScanDetTestStage : public vbf_Feature {
 public:
  explicit vbfScanDetTestStage(float activityA) : activityE(activityA) {}
  int32 patchWidth() const override { return 24; }
  int32 patchHeight() const override { return 24; }
  float activity(const uint32*) const override { return activityE; }
  float activityE;
};

// A one-stage cascade that accepts the bit patch of |sceneA| at (|xA|,
// |yA|) (scale 1, the detector's borders) and patches within 10 % of its
// bits (all 32 rows of each column are compared): activity (0.1 − d /
// 576) / 2.
ebs_ObjectPtr vbfScanDetTestTemplate(const eim_ByteImage& sceneA, int32 xA, int32 yA, const vbf_BitParam& paramA) {
  vbf_Scanner scannerL;
  scannerL.borderWidthE = 6;
  scannerL.borderHeightE = 8;
  scannerL.setImage(sceneA, paramA);
  EXPECT_TRUE(scannerL.goTo(xA + 6, yA + 8));
  auto* stageL = new vbf_L00Tld1x1Ftr;
  stageL->patchWidthE = 24;
  stageL->patchHeightE = 24;
  stageL->dataArrE.size(24);
  for (int32 c = 0; c < 24; ++c) stageL->dataArrE[c] = static_cast<int32>(scannerL.patchWords()[c]);
  stageL->activityFactorE = -1.0f / 576.0f;
  auto* cascadeL = new vbf_Cascade;
  cascadeL->featureArrE.append().ptrE.adoptNew(stageL);
  cascadeL->thrArrE.append(-0.1f);
  ebs_ObjectPtr ptrL;
  ptrL.adoptNew(cascadeL);
  return ptrL;
}

}  // namespace

TEST(VbfScanDetector, FindsTheTemplateWithAndWithoutPreScan) {
  const eim_ByteImage sceneL = vbfNoiseImage(120, 90, 21);
  const vbf_BitParam paramL(2, 0);
  ebs_ObjectPtr cascadeL = vbfScanDetTestTemplate(sceneL, 41, 27, paramL);
  for (int32 strideL : {1, 2, 4}) {
    vbf_ScanDetector detectorL;
    detectorL.featureE.ptrE = cascadeL;
    detectorL.bitParamE.ptrE.adoptNew(new vbf_BitParam(paramL));
    detectorL.maxDefScaleE = 1.0f;
    detectorL.preScanStrideE = strideL;
    detectorL.preScanLevelE = 0;
    ets_Float3DVecArr ulsL;
    ebs_FloatArr actL;
    ASSERT_GE(detectorL.process(sceneL, ulsL, actL), 1);
    EXPECT_FLOAT_EQ(ulsL[0].xE, 41.0f) << strideL;
    EXPECT_FLOAT_EQ(ulsL[0].yE, 27.0f) << strideL;
    EXPECT_FLOAT_EQ(ulsL[0].zE, 1.0f) << strideL;
    EXPECT_GT(actL[0], 0.0f);
    // Verification confirms it; a window far off is dropped.
    ets_Float3DVecArr inL;
    inL.size(2);
    inL[0] = ets_Float3DVec(41.0f, 27.0f, 1.0f);
    inL[1] = ets_Float3DVec(-40.0f, 5.0f, 1.0f);
    ets_Float3DVecArr outL;
    ebs_FloatArr outActL;
    ASSERT_EQ(detectorL.process(sceneL, inL, outL, outActL), 1);
    EXPECT_FLOAT_EQ(outL[0].xE, 41.0f);
    EXPECT_FLOAT_EQ(outActL[0], actL[0]);
  }
  // Another image: the single fallback entry, at most 0.
  vbf_ScanDetector detectorL;
  detectorL.featureE.ptrE = cascadeL;
  detectorL.bitParamE.ptrE.adoptNew(new vbf_BitParam(paramL));
  ets_Float3DVecArr ulsL;
  ebs_FloatArr actL;
  ASSERT_EQ(detectorL.process(vbfNoiseImage(120, 90, 22), ulsL, actL), 1);
  EXPECT_LE(actL[0], 0.0f);
  EXPECT_GT(actL[0], -1.0f);
  // No patch position at all: (0, 0, 0) with −1.
  vbf_ScanDetector tinyL;
  tinyL.featureE.ptrE = cascadeL;
  tinyL.bitParamE.ptrE.adoptNew(new vbf_BitParam(paramL));
  tinyL.borderWidthE = 0;
  tinyL.borderHeightE = 0;
  ASSERT_EQ(tinyL.process(vbfNoiseImage(20, 20, 3), ulsL, actL), 1);
  EXPECT_FLOAT_EQ(actL[0], -1.0f);
  EXPECT_FLOAT_EQ(ulsL[0].zE, 0.0f);
}

TEST(VbfScanDetector, FailureScoreOfAChain) {
  vbf_ScanDetector detectorL;
  auto* featuresL = new ebs_ObjectArr;
  auto* paramsL = new ebs_ObjectArr;
  for (float aL : {0.5f, -0.2f, 0.9f}) {
    featuresL->append().ptrE.adoptNew(new vbfScanDetTestStage(aL));
    paramsL->append().ptrE.adoptNew(new vbf_BitParam(1, 0));
  }
  detectorL.featureE.ptrE.adoptNew(featuresL);
  detectorL.bitParamE.ptrE.adoptNew(paramsL);
  detectorL.maxDefScaleE = 1.5f;
  ets_Float3DVecArr ulsL;
  ebs_FloatArr actL;
  ASSERT_EQ(detectorL.process(vbfNoiseImage(80, 60, 4), ulsL, actL), 1);
  EXPECT_FLOAT_EQ(actL[0], (1.0f - 0.2f + 1.0f - 3.0f) / 3.0f);
  // A bit parameter beyond the chain is left unused.
  vbf_ScanDetector extraL;
  extraL.featureE.ptrE = detectorL.featureE.ptrE;
  extraL.maxDefScaleE = 1.5f;
  auto* moreParamsL = new ebs_ObjectArr;
  for (int32 i = 0; i < 4; ++i) moreParamsL->append().ptrE.adoptNew(new vbf_BitParam(1 + i / 3, 0));
  extraL.bitParamE.ptrE.adoptNew(moreParamsL);
  ASSERT_EQ(extraL.process(vbfNoiseImage(80, 60, 4), ulsL, actL), 1);
  EXPECT_FLOAT_EQ(actL[0], (1.0f - 0.2f + 1.0f - 3.0f) / 3.0f);
  // One bit parameter for a chain of three.
  vbf_ScanDetector badL;
  badL.featureE.ptrE = detectorL.featureE.ptrE;
  badL.bitParamE.ptrE.adoptNew(new vbf_BitParam(1, 0));
  EXPECT_NE(vbfErrorText([&] { badL.process(vbfNoiseImage(80, 60, 4), ulsL, actL); })
                .find("Incorrect bit parameter attached"),
            std::string::npos);
}

TEST(VbfScanDetector, PreScanHitsThatTheWholeFeatureRejects) {
  // The first stage passes everywhere, the second nowhere: every grid
  // position is a hit of the one-stage pre-scan (0.25), and the whole
  // cascade rejects it ((−2 + 0.5 − 0.5) / 4 = −0.5). Without pre-scan no
  // window is found and the near miss is that activity; with it every
  // refined hit stays a candidate with its activity, whatever its sign, so
  // the windows that survive the suppression come back at −0.5.
  auto* cascadeL = new vbf_Cascade;
  ebs_ObjectPtr ptrL;
  ptrL.adoptNew(cascadeL);
  for (float aL : {0.5f, -0.5f}) {
    cascadeL->featureArrE.append().ptrE.adoptNew(new vbfScanDetTestStage(aL));
    cascadeL->thrArrE.append(0.0f);
  }
  for (int32 strideL : {1, 2, 4}) {
    vbf_ScanDetector detectorL;
    detectorL.featureE.ptrE = ptrL;
    detectorL.bitParamE.ptrE.adoptNew(new vbf_BitParam(1, 0));
    detectorL.maxDefScaleE = 1.2f;
    detectorL.preScanStrideE = strideL;
    detectorL.preScanLevelE = 1;
    ets_Float3DVecArr ulsL;
    ebs_FloatArr actL;
    const int32 countL = detectorL.process(vbfNoiseImage(60, 50, 8), ulsL, actL);
    if (strideL == 1) {
      EXPECT_EQ(countL, 1);
    } else {
      EXPECT_GT(countL, 1) << strideL;
    }
    for (int32 i = 0; i < countL; ++i) EXPECT_FLOAT_EQ(actL[i], -0.5f) << strideL;
  }
}

TEST(VbfScanDetector, RangeErrorsAndStoredForm) {
  vbf_ScanDetector detectorL;
  auto* graphL = new egp_SpatialGraph;
  vde_appendNode(*graphL, 0, ets_Float3DVec(2.0f, 5.0f, 0.0f));
  vde_appendNode(*graphL, 1, ets_Float3DVec(22.0f, 5.0f, 0.0f));
  detectorL.refGraphE.ptrE.adoptNew(graphL);
  detectorL.setRange(40.0f, 120.0f);
  EXPECT_FLOAT_EQ(detectorL.minScaleE, 2.0f);
  EXPECT_FLOAT_EQ(detectorL.maxScaleE, 6.0f);
  detectorL.refId2E = 7;
  EXPECT_NE(vbfErrorText([&] { detectorL.setRange(40.0f, 120.0f); })
                .find("Could not determine reference distance in reference graph"),
            std::string::npos);
  detectorL.refId2E = 1;

  const eim_ByteImage sceneL = vbfNoiseImage(100, 80, 6);
  detectorL.featureE.ptrE = vbfScanDetTestTemplate(sceneL, 30, 20, vbf_BitParam(1, 0));
  detectorL.bitParamE.ptrE.adoptNew(new vbf_BitParam(1, 0));
  ets_Float3DVecArr inL;
  inL.size(2);
  inL[0] = ets_Float3DVec(10.0f, 10.0f, 2.0f);
  inL[1] = ets_Float3DVec(10.0f, 10.0f, 1.5f);
  ets_Float3DVecArr outL;
  ebs_FloatArr actL;
  EXPECT_NE(vbfErrorText([&] { detectorL.process(sceneL, inL, outL, actL); })
                .find("Scales in inUlsArrA are not sorted in ascending order"),
            std::string::npos);

  vbf_ScanDetector stepL = detectorL;
  stepL.scaleStepE = 1.0f;
  EXPECT_NE(vbfErrorText([&] { stepL.process(sceneL, outL, actL); }).find("scale step must exceed 1"),
            std::string::npos);
  // A pre-scan with a feature that has no stages runs it whole.
  vbf_ScanDetector preL = detectorL;
  preL.preScanStrideE = 2;
  preL.featureE.ptrE = dynamic_cast<const vbf_Cascade&>(*detectorL.featureE.ptrE).featureArrE.ptr(0);
  EXPECT_GE(preL.process(sceneL, outL, actL), 1);
  vbf_BitParam paramL;
  EXPECT_NE(vbfErrorText([&] { detectorL = static_cast<const ebs_Object&>(paramL); })
                .find("ebs_Object& vbf_ScanDetector::operator=( const ebs_Object& objectA ) : cannot convert class"),
            std::string::npos);

  detectorL.preScanStrideE = 3;
  detectorL.preFilterE = true;
  const std::string textL = vbfWriteForm(detectorL, esm_IO_ASCII);
  EXPECT_NE(textL.find("\npre scan stride = 3\npre scan level =  0\npre filter = true\n"),
            std::string::npos)
      << textL;
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    vbf_ScanDetector readL;
    vbfReadForm(readL, vbfWriteForm(detectorL, typeL), typeL);
    EXPECT_EQ(vbfWriteForm(readL, esm_IO_ASCII), textL);
    EXPECT_FLOAT_EQ(readL.minScaleE, -1.0f);
  }
}
