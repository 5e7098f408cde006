// The single-feature scale-space detector: the pyramid steps, the scan and
// its defaults, the refused scale ranges and the stored forms.
#include "tarsel_legacy/modules/facefinder/vlf_singlelocaldetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_floatobj.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/detector/vde_testsupport.h"
#include "tarsel_legacy/modules/facefinder/vlf_patchimagetrafo.h"
#include "tarsel_legacy/modules/facefinder/vlf_startup.h"
#include "tarsel_legacy/modules/facefinder/vlf_testsupport.h"
#include "tarsel_legacy/modules/vectorop/vop_logitsclop.h"

namespace {

// An 8 × 8 feature reaching |stageA| of its 2 active stages with
// |confA| wherever it looks; it counts its evaluations.
class vlf_SingleFixed : public VlfFixedFeature {
 public:
  vlf_SingleFixed(float confA, int32 stageA) : VlfFixedFeature(0.0f, -1, 2), confE(confA) {
    activeE = 2;
    stageE = stageA;
  }
  vlf_SingleFixed(const vlf_SingleFixed& featureA)
      : ert_RefCounted(), VlfFixedFeature(featureA), confE(featureA.confE), stageE(featureA.stageE) {}
  int32 patchWidth() const override { return 8; }
  int32 patchHeight() const override { return 8; }
  int32 evaluate(const vlf_Patch&, vlf_Opinion& opinionA) const override {
    if (evaluationsE != nullptr) ++*evaluationsE;
    opinionA.stageE = static_cast<uint32>(stageE);
    opinionA.confidenceE = confE;
    return -1;
  }
  ebs_ObjectPtr clone() const override {
    ebs_ObjectPtr ptrL;
    ptrL.adoptNew(new vlf_SingleFixed(*this));
    return ptrL;
  }
  float confE;
  int32 stageE;
};

egp_SpatialGraph vlfSingleModel() {
  return vdeTestGraph({{0, -20, -15, 0}, {1, 20, -15, 0}, {2, 0, 5, 0}, {3, -14, 20, 0},
                       {4, 14, 20, 0}});
}

// A 64 × 64 patch transform for a face of eye distance 40 at (100, 80),
// and a fixed 8 × 8 feature of confidence |confA| and stage |stageA| of 2.
vlf_SingleLocalDetector vlfSingleDetector(float confA, int32 stageA) {
  vlf_SingleLocalDetector detL;
  vlf_PatchImageTrafo trafoL(vlfSingleModel(), false, 64, 64, vde_RefDistance(0, 1, 40), {0, 0});
  trafoL.depthFitE = false;
  detL.imageTrafoE.assign(trafoL);
  vlf_SingleFixed featureL(confA, stageA);
  detL.featureE.assign(featureL);
  detL.stageBaseE = 0.5f;
  return detL;
}

}  // namespace

TEST(VlfSingleLocalDetectorTest, ScanDefaultsAndDenseSearch) {
  VlfTestImage sceneL(200, 160, 3);
  const egp_SpatialGraph faceL = vdeTestGraph(
      {{0, 80, 65, 0}, {1, 120, 65, 0}, {2, 100, 85, 0}, {3, 86, 100, 0}, {4, 114, 100, 0}});
  // The defaults scan nothing: sigma 1, confidence 0.
  vlf_SingleLocalDetector detL = vlfSingleDetector(100.0f, 2);
  egp_SpatialGraph outL;
  EXPECT_FLOAT_EQ(detL.process(sceneL.image, faceL, outL), 0.0f);
  struct Case {
    const char* what;
    int32 stride, denseDrop, stage;
    int64 evaluations;
  };
  // 64 × 64 work image at scale 1: positions 0 ... 56 with stride 1 (one
  // column and row fewer than the image: the resampler's width is 63), 1
  // ... 54 in steps of 2 with stride 2; dense search adds 8 around each.
  const Case casesL[] = {{"stride 1", 1, 5, 2, 56 * 56},
                         {"stride 2 no dense", 2, -1, 2, 27 * 27},
                         {"stride 2 dense", 2, 0, 2, 27 * 27 * 9},
                         {"stride 2 dense too far", 2, 0, 1, 27 * 27}};
  for (const Case& caseL : casesL) {
    vlf_SingleLocalDetector runL = vlfSingleDetector(100.0f, caseL.stage);
    int32 countL = 0;
    static_cast<vlf_SingleFixed&>(*runL.featureE.ptrE).evaluationsE = &countL;
    runL.minScaleE = 1.0f;
    runL.maxScaleE = 1.1f;
    runL.scaleStepE = 1.19f;
    runL.strideE = caseL.stride;
    runL.denseStageDropE = caseL.denseDrop;
    runL.refGraphE.assign(vdeTestGraph({{0, 0, 0, 0}, {1, 8, 8, 6}}));
    const float confL = runL.process(sceneL.image, faceL, outL);
    EXPECT_EQ(countL, caseL.evaluations) << caseL.what;
    // Every position weighs alike: confidence = weight, sigma 1.
    EXPECT_NEAR(confL, caseL.stage == 2 ? 100.0f : 50.0f, 1e-3f) << caseL.what;
    ASSERT_EQ(outL.size(), 2) << caseL.what;
    const float spanL = outL.position(1).xE - outL.position(0).xE;
    EXPECT_NEAR(spanL, 8.0f * 40.0f / 40.0f, 0.05f) << caseL.what;
    // Placed by the graph's own scale, shift and 2D map, which leaves z 0.
    EXPECT_EQ(outL.position(1).zE, 0.0f) << caseL.what;
  }
  // A confidence map turns the mean weight into the returned confidence.
  vlf_SingleLocalDetector mappedL = vlfSingleDetector(100.0f, 2);
  mappedL.minScaleE = 1.0f;
  mappedL.maxScaleE = 1.1f;
  mappedL.scaleStepE = 1.19f;
  mappedL.strideE = 2;
  const vop_LogitSclOp logitL(0.02f, -1.0f, 0.0f, 1.0f);
  mappedL.confMapE.assign(logitL);
  EXPECT_NEAR(mappedL.process(sceneL.image, faceL, outL), logitL.map(100.0f), 1e-5f);
  EXPECT_NEAR(logitL.map(100.0f), 1.0f / (1.0f + std::exp(-1.0f)), 1e-5f);
}

TEST(VlfSingleLocalDetectorTest, PyramidSteps) {
  vlf_SingleLocalDetector detL;
  struct Case {
    float scale;
    int32 halvings, width;
  };
  // 64 wide: 2^k exactly does not halve, 2^k + e does; width = largest k
  // with k * step < 64 * 65536 at step = s / 2^halvings.
  const Case casesL[] = {{1.0f, 0, 63}, {2.0f, 0, 31}, {2.001f, 1, 31}, {4.0f, 1, 15},
                         {4.5f, 2, 14}, {0.5f, 0, 127}};
  for (const Case& caseL : casesL) {
    detL.workImageE.size(64, 48);
    for (int32 i = 0; i < 64 * 48; ++i) detL.workImageE.dataE[i] = static_cast<uint8>(i * 7);
    detL.downscaleCountE = 0;
    detL.setScale(caseL.scale);
    EXPECT_EQ(detL.downscaleCountE, caseL.halvings) << caseL.scale;
    EXPECT_EQ(detL.scaledImageE.width(), caseL.width) << caseL.scale;
  }
  // Scale 1.5 over 4 × 2: step 98304 gives 2 × 1 pixels; the second
  // lies halfway between columns 1 and 2: (2 + 10) / 2.
  const uint8 rowL[8] = {1, 2, 10, 20, 3, 5, 30, 41};
  detL.workImageE.size(4, 2);
  for (int32 i = 0; i < 8; ++i) detL.workImageE.dataE[i] = rowL[i];
  detL.downscaleCountE = 0;
  detL.setScale(1.5f);
  ASSERT_EQ(detL.scaledImageE.width(), 2);
  ASSERT_EQ(detL.scaledImageE.height(), 1);
  EXPECT_EQ(detL.scaledImageE.dataE[0], 1);
  EXPECT_EQ(detL.scaledImageE.dataE[1], 6);
  // One halving: (a + b + c + d + 2) >> 2.
  detL.workImageE.size(4, 2);
  const uint8 pixL[8] = {1, 2, 10, 20, 3, 5, 30, 41};
  for (int32 i = 0; i < 8; ++i) detL.workImageE.dataE[i] = pixL[i];
  detL.downscaleCountE = 0;
  detL.setScale(2.5f);
  ASSERT_EQ(detL.workImageE.width(), 2);
  EXPECT_EQ(detL.workImageE.dataE[0], (1 + 2 + 3 + 5 + 2) >> 2);
  EXPECT_EQ(detL.workImageE.dataE[1], (10 + 20 + 30 + 41 + 2) >> 2);
}

TEST(VlfSingleLocalDetectorTest, BadConfigurationsAndForms) {
  VlfTestImage sceneL(64, 64, 3);
  const egp_SpatialGraph faceL = vdeTestGraph({{0, 10, 20, 0}, {1, 50, 20, 0}, {2, 30, 40, 0}});
  egp_SpatialGraph outL;
  struct Case {
    const char* what;
    int32 kind;
    const char* text;
  };
  const Case casesL[] = {{"no trafo", 0, "missing or invalid image trafo"},
                         {"no feature", 1, "missing or invalid feature"},
                         {"conf map", 2, "invalid confidence map"},
                         {"min scale 0", 3, "min scale must be positive"},
                         {"step 1", 4, "scale step must exceed 1"},
                         {"endless", 5, "more than 1024 scales"},
                         {"huge upsampling", 6, "enlarges the 64 x 64 work image too much"}};
  for (const Case& caseL : casesL) {
    vlf_SingleLocalDetector detL = vlfSingleDetector(1.0f, 2);
    detL.minScaleE = 1.0f;
    detL.maxScaleE = 2.0f;
    detL.scaleStepE = 1.19f;
    if (caseL.kind == 0) detL.imageTrafoE.assign(ebs_FloatObj(1.0f));
    if (caseL.kind == 1) detL.featureE.clear();
    if (caseL.kind == 2) detL.confMapE.assign(ebs_FloatObj(1.0f));
    if (caseL.kind == 3) detL.minScaleE = 0.0f;
    if (caseL.kind == 4) detL.scaleStepE = 1.0f;
    if (caseL.kind == 5) detL.scaleStepE = 1.0001f;
    if (caseL.kind == 6) detL.minScaleE = 1e-3f;
    EXPECT_NE(tarselThrownText<ert_Error>([&] { detL.process(sceneL.image, faceL, outL); })
                  .find(caseL.text),
              std::string::npos)
        << caseL.what;
  }
  // Stored forms (the fixed test feature has no stored form: none here).
  vlf_SingleLocalDetector detL;
  detL.minScaleE = 1.0f;
  detL.maxScaleE = 4.0f;
  detL.scaleStepE = 1.19f;
  detL.strideE = 2;
  detL.refGraphE.assign(vlfSingleModel());
  const std::string textL = tarselObjectBytes(detL, esm_IO_ASCII);
  EXPECT_NE(textL.find("\nmin scale =   1\n"), std::string::npos) << textL;
  EXPECT_NE(textL.find("\nref graph =    ebs_ObjectRef"), std::string::npos) << textL;
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const vlf_SingleLocalDetector backL =
        tarselValueRead<vlf_SingleLocalDetector>(tarselObjectBytes(detL, typeL), typeL);
    EXPECT_EQ(tarselObjectBytes(backL, typeL), tarselObjectBytes(detL, typeL));
  }
  // Optional labels absent keep their values; an endless scale loop is
  // refused and the detector stays as it was.
  std::string shortL = textL;
  shortL.erase(shortL.find("dense stage drop"), shortL.find("ref graph") - shortL.find("dense stage drop"));
  EXPECT_EQ(tarselValueRead<vlf_SingleLocalDetector>(shortL, esm_IO_ASCII).denseStageDropE, -1);
  vlf_SingleLocalDetector badL = detL;
  badL.scaleStepE = 0.5f;
  vlf_SingleLocalDetector keptL = detL;
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              tarselReadValue(keptL, tarselObjectBytes(badL, esm_IO_BINARY), esm_IO_BINARY);
            }).find("scale step must exceed 1"),
            std::string::npos);
  EXPECT_FLOAT_EQ(keptL.scaleStepE, 1.19f);
}
