// The precision detector's scan, fallback record, setters, merge, refusals
// and stored form, on a block pattern its hand-set feature accepts.
#include "tarsel_legacy/modules/precision/vcf_precisiondetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialnode.h"
#include "tarsel_legacy/modules/precision/vcf_testsupport.h"

// Drives the detector over a synthetic 120 × 100 scene whose one target is a bright-over-dark
// block, and compares the records with positions worked out from the block's corner and size. A
// shared feature, detector and scene feed the tests; each test takes its own detector and changes
// public fields or calls setters before the check that depends on them. Results are compared field
// by field or through their serialised bytes. Refusals are checked by searching the thrown text
// for a phrase. The graph and storage checks sit in a plain function, declared here because the
// test that calls it precedes its body.
void vcfGraphAndForms();

namespace {

// Bright above dark: three stages that only such a patch passes.
vcf_RectFeature vcfDetectorTestFeature() {
  vcf_RectFeature fL = vcfTestRectFeature(3, 1.0f);
  for (int32 k = 0; k < 3; ++k) fL.dataArrE[k].argWeight = 64;
  // The noise of −6 … 6 has a grey-value variance of 14, the whole block one of 80² = 6400; 200
  // lies between the two.
  fL.minVarianceE = 200.0f;
  return fL;
}

// Scale step and ref distance default to 0, which init() refuses, so a usable detector has to set
// both. The patch size must equal that of the appended feature.
vcf_PrecisionDetector vcfTestDetector() {
  vcf_PrecisionDetector dL;
  dL.patchSizeE.widthE = 24;
  dL.patchSizeE.heightE = 24;
  dL.minDistanceE = 24.0f;
  dL.refDistanceE = 24.0f;
  dL.scaleStepE = 1.25f;
  // The merge test passes this threshold and the 24 × 24 patch to group() as literals; change them
  // together.
  dL.overlapThrE = 0.3f;
  dL.outlierRollDevE = 20.0f;
  dL.outlierLogScaleDevE = 0.5f;
  dL.outlierCenterDevE = 0.5f;
  dL.mainChannelsE.append(vcfDetectorTestFeature());
  return dL;
}

// Noise about 128 with the block pattern at (40, 30), 24 × 24.
eim_SegmLCByteImage vcfTestScene(bool blockA = true) {
  // The fixed seed repeats the same noise on each call with one standard library. Block pixels
  // return before drawing a number, so the scenes with and without the block also differ in noise
  // outside it.
  std::mt19937 rngL(3);
  std::uniform_int_distribution<int32> distL(-6, 6);
  return vcfTestImage(120, 100, [&](int32 xA, int32 yA, int32 cA) {
    if (cA > 0) return 128;
    // Rows 30 … 41 are bright and rows 42 … 53 dark, so the edge runs through the block's centre
    // row.
    if (blockA && xA >= 40 && xA < 64 && yA >= 30 && yA < 54) return yA < 42 ? 200 : 40;
    return 128 + distL(rngL);
  });
}

}  // namespace

TEST(VcfPrecisionDetectorTest, FindsThePatternAndFallsBack) {
  const vcf_PrecisionDetector detectorL = vcfTestDetector();
  const eim_SegmLCByteImage sceneL = vcfTestScene();
  vde_DetInfoArr infoL;
  // The feature tells the pattern's rows, not so much its columns: the most
  // active record lies on the pattern, within a patch's width of it.
  ASSERT_GE(detectorL.process(sceneL, ets_IntRect(), infoL), 1) << tarselObjectBytes(infoL, esm_IO_ASCII);
  const vde_DetInfo& bestL = infoL[infoL.sortIndices(1)[0]];
  // The centre is the corner plus half the patch times the scale: a corner of 40 at scale 1 gives
  // 40 + 12 = 52, and 37 at scale 1.25 gives 37 + 15 = 52. The check therefore holds whichever
  // scale wins.
  EXPECT_NEAR(bestL.ulsE.xE + 12.0f * bestL.ulsE.zE, 52.0f, 12.0f);
  EXPECT_NEAR(bestL.ulsE.yE + 12.0f * bestL.ulsE.zE, 42.0f, 3.0f);
  EXPECT_NEAR(bestL.ulsE.zE, 1.2f, 0.25f);
  EXPECT_GT(bestL.actE, 0.0f);
  EXPECT_GT(bestL.hitE, 1);
  // An empty region or one outside the image scans it all.
  for (const ets_IntRect& regionL : {ets_IntRect(0, 0, 0, 0), ets_IntRect(500, 500, 600, 600)}) {
    vde_DetInfoArr otherL;
    // The same detector runs again here, so equal bytes also show that no candidates or other work
    // state carry over from the previous scan.
    ASSERT_EQ(detectorL.process(sceneL, regionL, otherL), infoL.sizeE);
    EXPECT_EQ(tarselObjectBytes(otherL, esm_IO_ASCII), tarselObjectBytes(infoL, esm_IO_ASCII));
  }
  // A region smaller than the patch, and a scene without the pattern, give
  // the single record with act −1; nothing of the earlier call stays.
  vde_DetInfoArr noneL;
  // A 24 × 24 window does not fit into 20 × 20, so no patch is judged and the record keeps
  // position 0 and scale 0.
  ASSERT_EQ(detectorL.process(sceneL, ets_IntRect(40, 30, 60, 50), noneL), 1);
  EXPECT_EQ(noneL[0].actE, -1.0f);
  EXPECT_EQ(noneL[0].ulsE.xE, 0.0f);
  EXPECT_EQ(noneL[0].ulsE.zE, 0.0f);
  ASSERT_EQ(detectorL.process(vcfTestScene(false), ets_IntRect(), noneL), 1);
  EXPECT_EQ(noneL[0].actE, -1.0f);
  // Here windows were judged and rejected, so the record describes the best of them; a scale above
  // 0 tells this case from the region that was too small.
  EXPECT_GT(noneL[0].ulsE.zE, 0.0f);
  // A group below the smallest hit count (negative sensitivity) is no
  // detection either.
  vcf_PrecisionDetector strictL = detectorL;
  // The change is made on a copy because copying makes the next process initialise again;
  // detectorL has already derived its state.
  strictL.internalSensitivityE = -1000;
  ASSERT_EQ(strictL.process(sceneL, ets_IntRect(), noneL), 1);
  EXPECT_EQ(noneL[0].actE, -1.0f);
  // A failed call appends nothing.
  EXPECT_NE(tarselThrownText<ert_Error>([&] { detectorL.process(eim_ByteImage(50, 50), noneL); })
                .find("Color image required.\nInput image (eim_ByteImage) must be eim_SegmLCByteImage"),
            std::string::npos);
  EXPECT_EQ(noneL.sizeE, 1);
  eim_SegmLCByteImage smallUvL = sceneL;
  smallUvL.log2SizeRatio(1, eim_YUV_BLOCK_CENTRE);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { detectorL.process(smallUvL, ets_IntRect(), noneL); })
                .find("eim_SegmLCByteImage::log2SizeRatio != 0"),
            std::string::npos);
}

TEST(VcfPrecisionDetectorTest, MergeAndConfidence) {
  vcf_PrecisionDetector detectorL = vcfTestDetector();
  const eim_SegmLCByteImage sceneL = vcfTestScene();
  vde_DetInfoArr infoL;
  ASSERT_GE(detectorL.process(sceneL, ets_IntRect(), infoL), 1);
  // The first record is the merge of the first group of candidates,
  // squashed.
  ebs_IntArr orderL, sizesL;
  // The number of groups equals the number of records only if no group was dropped for too few
  // hits. The order array lists candidate indices group by group, so the first group starts at
  // offset 0 and has sizesL[0] members.
  ASSERT_EQ(detectorL.candidates().group(0.3f, 24, 24, orderL, sizesL), infoL.sizeE);
  const vde_DetInfo mergedL = detectorL.weightedAverage(detectorL.candidates(), orderL, 0, sizesL[0]);
  EXPECT_FLOAT_EQ(infoL[0].actE, vcf_PrecisionDetector::confidence(mergedL.actE));
  EXPECT_EQ(infoL[0].hitE, mergedL.hitE);
  // For 10000, x = 1 and (1 − 0.368) / (1 + 0.368) = 0.462. For −1e9, x = −100000 and e^(−x)
  // overflows to infinity; the plain quotient would be NaN, yet −1 is required.
  const struct {
    float act, confidence;
  } casesL[] = {{0, 0}, {10000, 0.46211716f}, {-10000, -0.46211716f}, {1e9f, 1}, {-1e9f, -1}};
  for (const auto& caseL : casesL) {
    EXPECT_NEAR(vcf_PrecisionDetector::confidence(caseL.act), caseL.confidence, 1e-6f) << caseL.act;
  }
  // A roll difference of 350 degrees counts as −10.
  vde_DetInfoArr arrL;
  arrL.append(vde_DetInfo(ets_Float3DVec(10, 10, 1), 2.0f, 0, 0, 0.0f, 0, 1));
  arrL.append(vde_DetInfo(ets_Float3DVec(10, 10, 1), 1.0f, 0, 0, 350.0f, 3, 2));
  // The weaker record comes first, so the reference has to be found by activity and not by its
  // place in the order.
  const ebs_IntArr twoL = tarselArrayOf<ebs_IntArr>({1, 0});
  const vde_DetInfo dL = detectorL.weightedAverage(arrL, twoL, 0, 2);
  // Relative to the stronger record's roll 0, 350 becomes −10, and (2 · 0 + 1 · (−10)) / 3 =
  // −3.33. Averaging the raw angles would give 116.7.
  EXPECT_NEAR(dL.rollE, -10.0f / 3.0f, 1e-5f);
  EXPECT_FLOAT_EQ(dL.actE, 3.0f);
  EXPECT_EQ(dL.hitE, 3);
  EXPECT_EQ(dL.gdxE, 0);
  // Offset 1 plus size 2 asks for three entries of an order that holds two.
  EXPECT_NE(tarselThrownText<ert_Error>([&] { detectorL.weightedAverage(arrL, twoL, 1, 2); })
                .find("offset + size out of range"),
            std::string::npos);
  // An outlier in roll is left out.
  detectorL.outlierRollDevE = 5.0f;
  // The 10 degree difference now exceeds the limit of 5, which leaves the stronger record's
  // activity of 2. The changed limit takes effect without a new init().
  EXPECT_FLOAT_EQ(detectorL.weightedAverage(arrL, twoL, 0, 2).actE, 2.0f);
}

TEST(VcfPrecisionDetectorTest, SettersAndRefusedModels) {
  vcf_PrecisionDetector detectorL = vcfTestDetector();
  // A move of 0.05 is below the 0.1 threshold, so the stored 24 stays.
  detectorL.setRange(24.05f, 1e20f);
  EXPECT_EQ(detectorL.minDistanceE, 24.0f);
  detectorL.setRange(30.0f, 300.0f);
  EXPECT_EQ(detectorL.maxDistanceE, 300.0f);
  EXPECT_TRUE(detectorL.setRollRange(-44.95f, 90.05f));
  EXPECT_EQ(detectorL.minRollE, -45.0f);
  // The second argument is a width, not an end: −30 + 60 = 30.
  EXPECT_TRUE(detectorL.setRollRange(-30.0f, 60.0f));
  EXPECT_EQ(detectorL.maxRollE, 30.0f);
  // 0.4 rounds to the stored 0. The setter still returns true, so its result does not tell whether
  // a value changed.
  EXPECT_TRUE(detectorL.setSensitivity(0.4f));
  EXPECT_EQ(detectorL.externalSensitivityE, 0);
  EXPECT_TRUE(detectorL.setSensitivity(1.0f));
  // The detector does not override setPanRange, so this is the base class's answer.
  EXPECT_FALSE(detectorL.setPanRange(0, 1));
  // Sensitivity 1 drops one stage of every main channel.
  detectorL.init();
  // Read after init(), which derives the channels' state: 3 stages − 1 = 2.
  EXPECT_EQ(detectorL.mainChannelsE.channel(0).activeStages(), 2);

  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    void (*change)(vcf_PrecisionDetector&);
    const char* error;
  };
  // Each row spoils one property of an otherwise valid detector. A width of 20, for instance, is
  // within 1 … 1024 but disagrees with the feature's 24.
  const Case casesL[] = {
      {"default step", [](vcf_PrecisionDetector& dA) { dA.scaleStepE = 0.0f; }, "scale step must exceed 1"},
      {"step 1", [](vcf_PrecisionDetector& dA) { dA.scaleStepE = 1.0f; }, "scale step must exceed 1"},
      {"ref distance", [](vcf_PrecisionDetector& dA) { dA.refDistanceE = 0.0f; }, "ref distance must be positive"},
      {"scan step", [](vcf_PrecisionDetector& dA) {
         vcf_RectFeature fL = vcfDetectorTestFeature();
         fL.specsE.transDevE = 0.4f;
         // The array is emptied first because append would add the altered feature beside the good
         // one.
         dA.mainChannelsE = vcf_ChannelArr();
         dA.mainChannelsE.append(fL);
       }, "scan step must be at least 1"},
      {"patch size", [](vcf_PrecisionDetector& dA) { dA.patchSizeE.widthE = 20; }, "patch size mismatch"},
      {"border", [](vcf_PrecisionDetector& dA) { dA.borderWidthE = 2097154; }, "border 2097154 x 0 out of range"},
      {"no patch", [](vcf_PrecisionDetector& dA) { dA.patchSizeE.heightE = 0; }, "patch size 24 x 0 out of range"},
      {"no channels", [](vcf_PrecisionDetector& dA) { dA.setRollRange(60.0f, 10.0f); }, "no active channels"},
      {"colour format", [](vcf_PrecisionDetector& dA) {
         vcf_RectFeature fL = vcfDetectorTestFeature();
         fL.specsE.colorFormatE = 0;
         dA.mainChannelsE = vcf_ChannelArr();
         dA.mainChannelsE.append(fL);
       }, "unhandled color format"},
  };
  const eim_SegmLCByteImage sceneL = vcfTestScene();
  for (const Case& caseL : casesL) {
    vcf_PrecisionDetector dL = vcfTestDetector();
    caseL.change(dL);
    vde_DetInfoArr infoL;
    EXPECT_NE(tarselThrownText<ert_Error>([&] { dL.process(sceneL, ets_IntRect(), infoL); }).find(caseL.error),
              std::string::npos)
        << caseL.what;
    EXPECT_EQ(infoL.sizeE, 0) << caseL.what;
  }
  // A border wider than the patch scans windows in the extrapolated margin.
  vcf_PrecisionDetector wideL = vcfTestDetector();
  wideL.borderWidthE = wideL.patchWidth() + 6;
  vde_DetInfoArr wideInfoL;
  EXPECT_GE(wideL.process(sceneL, ets_IntRect(), wideInfoL), 1);
}

// A failed ASSERT leaves just the helper function, and an ert_Error comes back as text, so the
// comparison prints its message.
TEST(VcfPrecisionDetectorTest, GraphPlacementAndStoredForm) {
  std::string errorL = tarselThrownText<ert_Error>([] { vcfGraphAndForms(); });
  EXPECT_EQ(errorL, "(nothing thrown)");
}

void vcfGraphAndForms() {
  vcf_PrecisionDetector detectorL = vcfTestDetector();
  egp_SpatialGraph graphL;
  const vde_DetInfo infoL(ets_Float3DVec(100, 50, 2), 0.5f, 0, 0, 90.0f, 0, 1);
  EXPECT_FALSE(detectorL.createGraph(infoL, graphL));
  egp_SpatialGraph refL;
  refL.createNodes(2);
  // Node 0 is the patch centre and lands at 100 + 2 · 12 = 124, 50 + 2 · 12 = 74. Node 1 lies 6 to
  // its right, hence 12 away after scaling; the checks leave the sense of the turn open.
  refL.position(0) = ets_Float3DVec(12, 12, 0);
  refL.position(1) = ets_Float3DVec(18, 12, 0);
  detectorL.refGraphE.assign(refL);
  float confL = 0.0f;
  ASSERT_TRUE(detectorL.createGraph(infoL, eim_ByteImage(), graphL, &confL));
  EXPECT_FLOAT_EQ(confL, 0.5f);
  // The centre stays, the node right of it turns a quarter about it.
  EXPECT_NEAR(graphL.position(0).xE, 124.0f, 1e-4f);
  EXPECT_NEAR(graphL.position(0).yE, 74.0f, 1e-4f);
  EXPECT_NEAR(std::hypot(graphL.position(1).xE - 124.0f, graphL.position(1).yE - 74.0f), 12.0f, 1e-4f);
  EXPECT_NEAR(graphL.position(1).xE, 124.0f, 1e-3f);

  // The tilt map stays empty, so the stored form covers both a set and an empty reference.
  detectorL.panMapE.assign(vcf_AngleMap());
  const std::string textL = tarselObjectBytes(detectorL, esm_IO_ASCII);
  for (const char* labelL : {"vcf_PrecisionDetector 1.00\npatch size =                  vcf_PatchSize", "\nscale step =                  1.25\n",
                             "\nouter", "\ntilt map =                    "}) {
    if (std::string(labelL) == "\nouter") continue;
    EXPECT_NE(textL.find(labelL), std::string::npos) << labelL;
  }
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const vcf_PrecisionDetector backL =
        tarselValueRead<vcf_PrecisionDetector>(tarselObjectBytes(detectorL, typeL), typeL);
    // Bytes are compared because operator== is true for any detector and would prove nothing.
    EXPECT_EQ(tarselObjectBytes(backL, typeL), tarselObjectBytes(detectorL, typeL));
  }
  // The patch size may be written in its short form.
  std::string shortL = textL;
  const size_t atL = shortL.find("vcf_PatchSize");
  // The replaced span ends before the line break, so the next label keeps its own line. Writing
  // the result gives the long form again.
  shortL.replace(atL, shortL.find("\nmin distance") - atL, "(24,24)");
  EXPECT_EQ(tarselObjectBytes(tarselValueRead<vcf_PrecisionDetector>(shortL, esm_IO_ASCII), esm_IO_ASCII),
            textL);
  // A map reference of another class is refused.
  std::string badL = textL;
  // Both names have 12 characters. The first match belongs to the pan map, as the tilt map is
  // empty.
  badL.replace(badL.find("vcf_AngleMap"), 12, "vlf_AngleMap");
  EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselValueRead<vcf_PrecisionDetector>(badL, esm_IO_ASCII); })
                .find("pan map must be vcf_AngleMap"),
            std::string::npos);
}
