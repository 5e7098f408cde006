// The local scan detectors and the sequential search record: the score
// and selection rule, refinement of a displaced graph on a scene of known
// landmark patches, the shape step, the level search forms, the errors and
// the stored forms.
#include "tarsel_legacy/modules/bitfeature/vbf_localscandetector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectset.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatmat.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvec.h"
#include "tarsel_legacy/modules/bitfeature/testing/vbf_referencefeatures.h"
#include "tarsel_legacy/modules/bitfeature/vbf_advancedlocalscandetector.h"
#include "tarsel_legacy/modules/bitfeature/vbf_fullfeature.h"
#include "tarsel_legacy/modules/bitfeature/vbf_localscaninfo.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"

namespace {

// Edge length of the square patches in pixels, shared by the templates and the full-resolution
// detectors. A patch line has to fit one 32-bit word, as the templates build their masks as (1u <<
// 12) − 1 = 4095.
constexpr int32 vbfLsdPatch = 12;
// The landmarks of the scene (image = reference coordinates).
const std::vector<ets_Float2DVec>& vbfLsdLandmarks() {
  // These are patch centres. With half a patch of 6 the corners fall on whole pixels, (24, 24) for
  // the first, and each patch lies inside the 110 x 100 scene image.
  static const std::vector<ets_Float2DVec> landmarksL = {
      ets_Float2DVec(30, 30), ets_Float2DVec(70, 32), ets_Float2DVec(32, 70), ets_Float2DVec(72, 68)};
  return landmarksL;
}

// A full feature that scores 1 where the patch's 12 x 12 bits equal those
// of |sceneA| at |cornerA|, else −1.
ebs_ObjectPtr vbfLsdTemplate(const eim_ByteImage& sceneA, const ets_Float2DVec& cornerA, const vbf_BitParam& paramA) {
  // The reference bits come from the same kind of scanner the search uses. The order matters:
  // patch size first, then the image, then the position, and only then do the patch words belong
  // to the wanted corner.
  vbf_Scanner scannerL;
  scannerL.patchWidthE = vbfLsdPatch;
  scannerL.patchHeightE = vbfLsdPatch;
  scannerL.setImage(sceneA, paramA);
  EXPECT_TRUE(scannerL.goTo(static_cast<int32>(cornerA.xE), static_cast<int32>(cornerA.yE)));
  auto* featureL = new vbf_FullFeature;
  featureL->patchWidthE = vbfLsdPatch;
  featureL->patchHeightE = vbfLsdPatch;
  for (int32 c = 0; c < vbfLsdPatch; ++c) {
    // The array holds pairs, first the mask of the bits to compare and then their expected values.
    // A full mask makes each of the 12 bits count.
    featureL->mpArrE.append(static_cast<int32>((1u << vbfLsdPatch) - 1));
    featureL->mpArrE.append(static_cast<int32>(scannerL.patchWords()[c] & ((1u << vbfLsdPatch) - 1)));
  }
  // One threshold goes with one coefficient. Threshold 0 tolerates no differing bit, so the
  // coefficient 1 is given for an exact match only.
  featureL->thrArrE.size(1);
  featureL->thrArrE.dataE[0] = 0;
  featureL->ffcArrE.append(1.0f);
  ebs_ObjectPtr ptrL;
  ptrL.adoptNew(featureL);
  return ptrL;
}

// Builds the landmark graph moved by the shift. Node numbers equal the landmark indices, which
// lets an output graph be compared by index and leaves a number such as 9 free for a node the
// reference graph lacks.
egp_SpatialGraph vbfLsdGraph(const ets_Float2DVec& shiftA) {
  egp_SpatialGraph graphL;
  for (size_t i = 0; i < vbfLsdLandmarks().size(); ++i) {
    const ets_Float2DVec pL = vbfLsdLandmarks()[i] + shiftA;
    vde_appendNode(graphL, static_cast<int32>(i), ets_Float3DVec(pL.xE, pL.yE, 0.0f));
  }
  return graphL;
}

// The image and bit parameters are initialized before the constructor body runs, which needs both
// to cut the templates. Feature i, centre i and label i belong together throughout.
struct vbfLsdScene {
  eim_ByteImage imageE = vbfNoiseImage(110, 100, 31);
  vbf_BitParam paramE = vbf_BitParam(1, 0);
  ebs_ObjectArr featuresE;
  vbfLsdScene() {
    // The landmarks are centres while the template is cut at a corner, hence the half patch: (30,
    // 30) becomes corner (24, 24).
    const ets_Float2DVec halfL(vbfLsdPatch / 2.0f, vbfLsdPatch / 2.0f);
    for (const ets_Float2DVec& pL : vbfLsdLandmarks()) featuresE.append().ptrE = vbfLsdTemplate(imageE, pL - halfL, paramE);
  }
  vbf_LocalScanDetector detector() const {
    vbf_LocalScanDetector detectorL;
    detectorL.patchWidthE = detectorL.patchHeightE = vbfLsdPatch;
    // With a patch of 12 and no reduction the search half-size is (12 + 8) / 2 = 10. The patch
    // itself takes 6 of it, which leaves about 4 pixels of play each way, enough for the
    // displacement (3, -2) used by the tests.
    detectorL.scanWidthE = detectorL.scanHeightE = 8;
    detectorL.refGraphE.assign(vbfLsdGraph(ets_Float2DVec(0, 0)));
    detectorL.featureArrE.assign(featuresE);
    detectorL.bitParamE.assign(paramE);
    for (size_t i = 0; i < vbfLsdLandmarks().size(); ++i) {
      // A centre is added together with one label of each kind, since a stored form must hold
      // equal numbers of the three.
      detectorL.nodeClusterE.append(vbfLsdLandmarks()[i]);
      detectorL.nodeStr1ListE.append(ebs_String(("n" + std::to_string(i)).c_str()));
      detectorL.nodeStr2ListE.append(ebs_String("x"));
    }
    return detectorL;
  }
  // The same setup for the advanced detector, taken over from the plain one so that both search
  // the same scene. The features stay a flat list here, without a list of levels around them.
  vbf_AdvancedLocalScanDetector advanced() const {
    const vbf_LocalScanDetector plainL = detector();
    vbf_AdvancedLocalScanDetector detectorL;
    detectorL.patchWidthE = detectorL.patchHeightE = vbfLsdPatch;
    detectorL.scanWidthE = detectorL.scanHeightE = 8;
    detectorL.refGraphE = plainL.refGraphE;
    detectorL.featureArrE = plainL.featureArrE;
    detectorL.bitParamE = plainL.bitParamE;
    detectorL.nodeClusterE = plainL.nodeClusterE;
    detectorL.nodeStr1ListE = plainL.nodeStr1ListE;
    detectorL.nodeStr2ListE = plainL.nodeStr2ListE;
    return detectorL;
  }
};

void vbfLsdExpectOnLandmarks(const egp_SpatialGraph& graphA, const char* whatA) {
  // The fatal check leaves only this helper, before the loop could index a landmark that does not
  // exist. The calling test goes on.
  ASSERT_EQ(graphA.size(), static_cast<int32>(vbfLsdLandmarks().size())) << whatA;
  for (int32 i = 0; i < graphA.size(); ++i) {
    EXPECT_NEAR(graphA.position(i).xE, vbfLsdLandmarks()[static_cast<size_t>(i)].xE, 0.01f) << whatA << " " << i;
    EXPECT_NEAR(graphA.position(i).yE, vbfLsdLandmarks()[static_cast<size_t>(i)].yE, 0.01f) << whatA << " " << i;
  }
}

}  // namespace

TEST(VbfLocalScanDetector, ScoreAndSelection) {
  struct Case {
    std::vector<float> actE;
    float scoreE;
  };
  // In the first case P = 4 and C = 2.5 / 4 = 0.625, so the score is (4 − 1 + 0.625) / 8 =
  // 0.453125. Activities of exactly 0 count as detected: (2 − 1 + 0) / 2 = 0.5. With no detected
  // node, or no node at all, the score is 0.
  const Case casesL[] = {
      {{0.9f, 0.8f, 0.7f, 0.1f, -0.1f, -0.2f, -0.3f, -0.4f}, 0.453125f},
      {{-0.5f, -0.1f, -0.9f, -0.2f}, 0.0f},
      {{0.0f, 0.0f}, 0.5f},
      {{}, 0.0f},
  };
  for (const Case& caseL : casesL) {
    // The work graph stays empty, so the deformation has nothing to move and only the returned
    // score is examined.
    vbf_LocalFrame frameL;
    ege_Cluster2D foundL;
    ebs_FloatArr actL;
    for (size_t i = 0; i < caseL.actE.size(); ++i) {
      // The second coordinate runs 0, 1, 4, 2, 2, 4, 1, 0, which keeps the longer point sets off a
      // single line. The found points are the same set moved by one pixel.
      const ets_Float2DVec pL(static_cast<float>(10 * i), static_cast<float>((i * i) % 7));
      frameL.predictedE.append(pL);
      foundL.append(pL + ets_Float2DVec(1.0f, 0.0f));
      actL.append(caseL.actE[i]);
    }
    EXPECT_FLOAT_EQ(vbf_localDeform(frameL, foundL, actL, false), caseL.scoreE) << caseL.actE.size();
  }
}

TEST(VbfLocalScanDetector, RefinesADisplacedGraph) {
  const vbfLsdScene sceneL;
  const vbf_LocalScanDetector detectorL = sceneL.detector();
  egp_SpatialGraph outL;
  // Four exact matches give (4 − 1 + 1) / 4 = 1. The displacement is in whole pixels, so the
  // warped patches can still equal the templates bit for bit.
  EXPECT_FLOAT_EQ(detectorL.process(sceneL.imageE, vbfLsdGraph(ets_Float2DVec(3, -2)), outL), 1.0f);
  vbfLsdExpectOnLandmarks(outL, "plain");
  // The activities are a by-product that the const call leaves in the detector, so they are read
  // before the next run replaces them.
  ASSERT_EQ(detectorL.actArr().size(), 4);
  for (int32 i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(detectorL.actArr()[i], 1.0f);

  // The shape step with no component kept gives the mean shape laid onto
  // the refined graph, with the shape graph's nodes.
  vbf_LocalScanDetector pcaL = detectorL;
  ebs_ObjectSet setL;
  // The 8 stands for x and y of the four nodes. The fill value has no influence on the result, as
  // the number of kept components is still 0.
  ets_FloatMat matL(8, 2);
  matL.fill(0.25f);
  ets_FloatVec meanL;
  meanL.size(8);
  // The mean shape lies 40 pixels away from the landmarks on both axes. The check passes only if
  // the step really fits it onto the refined graph instead of copying its coordinates.
  const egp_SpatialGraph shapeL = vbfLsdGraph(ets_Float2DVec(-40, -40));
  for (int32 i = 0; i < 4; ++i) {
    // The mean vector interleaves the coordinates: x of node i at 2i, y at 2i + 1.
    meanL.dataE[2 * i] = shapeL.position(i).xE;
    meanL.dataE[2 * i + 1] = shapeL.position(i).yE;
  }
  setL.set(515, matL);
  setL.set(516, meanL);
  setL.set(2, shapeL);
  pcaL.pcaMapE.assign(setL);
  pcaL.process(sceneL.imageE, vbfLsdGraph(ets_Float2DVec(3, -2)), outL);
  vbfLsdExpectOnLandmarks(outL, "pca");

  // Without scan width the search region is one patch wide and high, so it
  // holds no position by the strict rule; its first position is still
  // evaluated (here by features that score 0.5 everywhere).
  vbf_LocalScanDetector exactL = detectorL;
  exactL.scanWidthE = exactL.scanHeightE = 0;
  // The scene templates would not serve here: the displaced input puts the true patches 3 and 2
  // pixels off the single position evaluated.
  ebs_ObjectArr flatL;
  for (int32 i = 0; i < 4; ++i) {
    auto* featureL = new vbf_FullFeature;
    featureL->patchWidthE = featureL->patchHeightE = vbfLsdPatch;
    // Twelve pairs of mask 0 and value 0 compare no bit, so the count of differences is 0 at any
    // position and passes threshold 0.
    featureL->mpArrE.size(2 * vbfLsdPatch);
    featureL->mpArrE.fill(0);
    featureL->thrArrE.size(1);
    featureL->thrArrE.dataE[0] = 0;
    featureL->ffcArrE.append(0.5f);
    flatL.append().ptrE.adoptNew(featureL);
  }
  exactL.featureArrE.assign(flatL);
  exactL.process(sceneL.imageE, vbfLsdGraph(ets_Float2DVec(3, -2)), outL);
  ASSERT_EQ(exactL.actArr().size(), 4);
  for (int32 i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(exactL.actArr()[i], 0.5f) << i;
  // A feature beyond the scan nodes is left unused.
  vbf_LocalScanDetector extraL = detectorL;
  // Works on a copy of the list, leaving the shared scene as it is. Five features for four nodes
  // are accepted, whereas too few are an error, as the bad detector further down shows.
  ebs_ObjectArr moreL = sceneL.featuresE;
  moreL.append().ptrE = sceneL.featuresE.ptr(0);
  extraL.featureArrE.assign(moreL);
  EXPECT_FLOAT_EQ(extraL.process(sceneL.imageE, vbfLsdGraph(ets_Float2DVec(3, -2)), outL), 1.0f);

  // Errors: no bit parameters, a missing feature.
  vbf_LocalScanDetector badL = detectorL;
  // An empty object list is attached, but it is not a bit parameter object, so the check of its
  // class has to refuse it.
  badL.bitParamE.assign(ebs_ObjectArr());
  EXPECT_NE(vbfErrorText([&] { badL.process(sceneL.imageE, vbfLsdGraph(ets_Float2DVec(0, 0)), outL); })
                .find("Incorrect bit parameter attached"),
            std::string::npos);
  // Starts again from the good detector so that the missing feature is the only cause of the next
  // error.
  badL = detectorL;
  badL.nodeClusterE.append(ets_Float2DVec(50, 50));
  EXPECT_NE(vbfErrorText([&] { badL.process(sceneL.imageE, vbfLsdGraph(ets_Float2DVec(0, 0)), outL); })
                .find("4 features for 5 scan nodes"),
            std::string::npos);
  // The cast selects the assignment from a general object, which accepts any class at compile time
  // and has to reject a foreign one at run time.
  EXPECT_NE(vbfErrorText([&] { badL = static_cast<const ebs_Object&>(sceneL.paramE); })
                .find("ebs_Object& vbf_LocalScanDetector::operator=( const ebs_Object& objectA ) : cannot convert class "
                      "'vbf_BitParam&' into 'vbf_LocalScanDetector&'"),
            std::string::npos);
}

TEST(VbfAdvancedLocalScanDetector, AlternativeAndSequentialSearch) {
  const vbfLsdScene sceneL;
  egp_SpatialGraph outL;
  // One level, two equal levels as alternatives, and as a sequential filter.
  vbf_AdvancedLocalScanDetector oneL = sceneL.advanced();
  vbf_AdvancedLocalScanDetector twoL = sceneL.advanced();
  ebs_ObjectArr levelsL;
  // Features and bit parameters are parallel lists with one entry a level. As both levels are
  // equal, searching them as alternatives or one after the other must give the result of a single
  // level.
  levelsL.append().assign(sceneL.featuresE);
  levelsL.append().assign(sceneL.featuresE);
  ebs_ObjectArr paramsL;
  paramsL.append().assign(sceneL.paramE);
  paramsL.append().assign(sceneL.paramE);
  twoL.featureArrE.assign(levelsL);
  twoL.bitParamE.assign(paramsL);
  // Copied only after the levels are in place, so the sequential form, and the weighted one copied
  // from it, inherit them.
  vbf_AdvancedLocalScanDetector seqL = twoL;
  seqL.sequentialFilterE = true;
  vbf_AdvancedLocalScanDetector weightedL = seqL;
  weightedL.weightedPositionE = true;
  const std::pair<const char*, const vbf_AdvancedLocalScanDetector*> formsL[] = {
      {"one level", &oneL}, {"alternatives", &twoL}, {"sequential", &seqL}, {"weighted", &weightedL}};
  for (const auto& [nameL, detectorL] : formsL) {
    EXPECT_FLOAT_EQ(detectorL->process(sceneL.imageE, vbfLsdGraph(ets_Float2DVec(3, -2)), outL), 1.0f) << nameL;
    vbfLsdExpectOnLandmarks(outL, nameL);
  }

  // Reduced by 2: placed to the input pixel through the phases.
  vbf_AdvancedLocalScanDetector halfL = sceneL.advanced();
  halfL.scaleExpE = 1;
  // A reduced patch of 6 covers 6 << 1 = 12 input pixels, so the search half-size (12 + 8) / 2 =
  // 10 is the same as at full resolution.
  halfL.patchWidthE = halfL.patchHeightE = 6;
  ebs_ObjectArr halfFeaturesL;
  // Node i's patch at half resolution: any feature of 6 x 6 scores.
  for (int32 i = 0; i < 4; ++i) {
    auto* fL = new vbf_FullFeature;
    fL->patchWidthE = fL->patchHeightE = 6;
    halfFeaturesL.append().ptrE.adoptNew(fL);
  }
  halfL.featureArrE.assign(halfFeaturesL);
  // Features without thresholds and coefficients give activity 0, which still counts as detected:
  // (4 − 1 + 0) / 4 = 0.75.
  EXPECT_FLOAT_EQ(halfL.process(sceneL.imageE, vbfLsdGraph(ets_Float2DVec(0, 0)), outL), 0.75f);
  // The sequential search works at full resolution only and refuses a scale exponent other than 0.
  halfL.sequentialFilterE = true;
  EXPECT_NE(vbfErrorText([&] { halfL.process(sceneL.imageE, vbfLsdGraph(ets_Float2DVec(0, 0)), outL); })
                .find("void vbf_AdvancedLocalScanDetector::sequentialScan( const eim_ByteImage& imageA, const "
                      "ebs_ObjectArr& bitParamArrA, const ebs_ObjectArr& featureArrArrA, const ege_Cluster2D& "
                      "inClusterA, ege_Cluster2D& outClusterA, ebs_FloatArr& actArrA ) const:\nscannerE.scaleExp() != 0"),
            std::string::npos);

  // Outliers: a fifth node with node 3's feature, predicted 8 pixels
  // above node 3's patch, finds it there (far from the rigid fit of the
  // others): undetected, and with reset undetected positions it stays at
  // its prediction.
  vbf_AdvancedLocalScanDetector outlierL = sceneL.advanced();
  // The half-size becomes (12 + 20) / 2 = 16, which leaves about 10 pixels of play. The fifth node
  // needs 8 to reach the patch of node 3; a scan size of 8 would not get there.
  outlierL.scanWidthE = outlierL.scanHeightE = 20;
  ebs_ObjectArr fiveL = sceneL.featuresE;
  fiveL.append().ptrE = sceneL.featuresE.ptr(3);
  // Predicted at (72, 60), while its feature matches at (72, 68). The scan nodes may outnumber the
  // graph nodes, so the reference graph keeps its four.
  outlierL.nodeClusterE.append(vbfLsdLandmarks()[3] + ets_Float2DVec(0, -8));
  outlierL.nodeStr1ListE.append(ebs_String("n4"));
  outlierL.nodeStr2ListE.append(ebs_String("x"));
  outlierL.featureArrE.assign(fiveL);
  // The negative distance leaves the outlier test off, so the node keeps its activity of 1. At 5
  // the offset of 8 is too far and the activity becomes −1.
  for (float distanceL : {-1.0f, 5.0f}) {
    outlierL.outlierDistanceE = distanceL;
    outlierL.resetUndetectedPositionsE = distanceL > 0;
    outlierL.process(sceneL.imageE, vbfLsdGraph(ets_Float2DVec(0, 0)), outL);
    ASSERT_EQ(outlierL.actArr().size(), 5);
    EXPECT_FLOAT_EQ(outlierL.actArr()[3], 1.0f);
    EXPECT_FLOAT_EQ(outlierL.actArr()[4], distanceL > 0 ? -1.0f : 1.0f);
  }
  // Checks the graph of the last run, the one with outlier distance 5.
  vbfLsdExpectOnLandmarks(outL, "outlier");

  // Keep input nodes: a node the reference graph lacks comes out as it
  // went in, groups included.
  vbf_AdvancedLocalScanDetector keepL = sceneL.advanced();
  keepL.keepInputNodesE = true;
  egp_SpatialGraph extraL = vbfLsdGraph(ets_Float2DVec(0, 0));
  vde_appendNode(extraL, 9, ets_Float3DVec(50, 40, 2));
  // Index 4 is the node just appended behind the four landmarks. Its group flags and its third
  // coordinate are given values other than 0 so that a loss would show.
  extraL.spatialNode(4).groupsE = ebs_Flags32(0x5u);
  keepL.process(sceneL.imageE, extraL, outL);
  ASSERT_EQ(outL.size(), 5);
  // Looked up by its number, as the place of a kept node in the output is not taken for granted.
  // The coordinates are compared exactly because the node must not pass through the alignment and
  // back.
  const egp_SpatialNode& keptL = outL.spatialNode(outL.nodeIndex(9));
  EXPECT_EQ(keptL.groupsE.value(), 0x5u);
  EXPECT_EQ(keptL.positionE.xE, 50.0f);
  EXPECT_EQ(keptL.positionE.zE, 2.0f);

  // Nodes whose feature never scores above −1 keep activity −1 and start
  // at their prediction; with three of four such nodes one of them drives
  // the deformation, which must leave the graph where it is.
  vbf_AdvancedLocalScanDetector blindL = sceneL.advanced();
  ebs_ObjectArr blindFeaturesL;
  blindFeaturesL.append().ptrE = sceneL.featuresE.ptr(0);
  for (int32 i = 1; i < 4; ++i) {
    auto* neverL = new vbf_FullFeature;
    neverL->patchWidthE = neverL->patchHeightE = vbfLsdPatch;
    neverL->mpArrE.size(2 * vbfLsdPatch);
    for (int32 k = 0; k < 2 * vbfLsdPatch; ++k) neverL->mpArrE[k] = 0;
    neverL->thrArrE.size(1);
    // The empty masks yield 0 differences everywhere, and 0 is already above a threshold of −1, so
    // the coefficient is never given.
    neverL->thrArrE.dataE[0] = -1;
    neverL->ffcArrE.append(1.0f);
    blindFeaturesL.append().ptrE.adoptNew(neverL);
  }
  blindL.featureArrE.assign(blindFeaturesL);
  EXPECT_FLOAT_EQ(blindL.process(sceneL.imageE, vbfLsdGraph(ets_Float2DVec(0, 0)), outL), (1.0f - 1.0f + 1.0f) / 4.0f);
  for (int32 i = 1; i < 4; ++i) EXPECT_FLOAT_EQ(blindL.actArr()[i], -1.0f);
  // Half of four nodes is two: node 0 and, as the first of the equal ones, node 1. The input is
  // not displaced and both stand at their predictions, so the deformation is the identity.
  vbfLsdExpectOnLandmarks(outL, "blind");

  vbf_AdvancedLocalScanDetector badL = sceneL.advanced();
  // The features are attached as bit parameters: a list as expected, but with elements of the
  // wrong class.
  badL.bitParamE.assign(sceneL.featuresE);
  EXPECT_NE(vbfErrorText([&] { badL.process(sceneL.imageE, vbfLsdGraph(ets_Float2DVec(0, 0)), outL); })
                .find("void vbf_AdvancedLocalScanDetector::init() const:\nIncorrect bit parameter attached"),
            std::string::npos);
}

TEST(VbfLocalScanInfo, SequentialRecord) {
  vbf_LocalScanner scannerL;
  scannerL.patchWidthE = scannerL.patchHeightE = 4;
  // The record stores candidates as position indices. The scanner is needed when a level is
  // finished, to turn the best index into a point.
  scannerL.setImage(vbfNoiseImage(20, 20, 5), vbf_BitParam(1, 0));
  // Level 0: two candidates pass; level 1: both fail, the best of them is
  // -0.25, so the node scores (a + 1 + 1) / 2 - 1.
  vbf_LocalScanInfo infoL;
  infoL.reset();
  infoL.add(3, 0.5f);
  // A negative activity does not enter the candidate list, which is why two of the three remain.
  infoL.add(7, -0.2f);
  infoL.add(9, 0.75f);
  EXPECT_EQ(infoL.idxArrE.size(), 2);
  EXPECT_EQ(infoL.bestIdxE, 9);
  infoL.finishLevel(0, scannerL);
  EXPECT_FLOAT_EQ(infoL.score(), 0.75f);
  // The second argument is the slot in the candidate list, not the position index: slot 0 is
  // position 3 and slot 1 is position 9.
  infoL.update(1, 0, -0.5f);
  infoL.update(1, 1, -0.25f);
  infoL.finishLevel(1, scannerL);
  EXPECT_EQ(infoL.idxArrE.size(), 0);
  // The candidate list is empty now, yet the best failed candidate is kept, so the node still has
  // a position and a score: (−0.25 + 2) / 2 − 1 = −0.125.
  EXPECT_EQ(infoL.bestIdxE, 9);
  EXPECT_EQ(infoL.bestLvlE, 1);
  EXPECT_FLOAT_EQ(infoL.score(), (-0.25f + 1.0f + 1.0f) / 2.0f - 1.0f);
  // A later candidate passes: it stays, and the best of the level wins.
  infoL.reset();
  infoL.add(3, 0.5f);
  infoL.add(9, 0.75f);
  infoL.update(1, 0, 0.25f);
  infoL.update(1, 1, -0.5f);
  // Position 3 passes with 0.25 and position 9 drops out, although it led on level 0 with 0.75.
  // The score is the activity of the last level, not the earlier maximum.
  infoL.finishLevel(1, scannerL);
  ASSERT_EQ(infoL.idxArrE.size(), 1);
  EXPECT_EQ(infoL.idxArrE[0], 3);
  EXPECT_FLOAT_EQ(infoL.score(), 0.25f);
  // The best position is a patch centre: the scanner's corner plus half the patch size of 4.
  EXPECT_FLOAT_EQ(infoL.bestPosE.xE, scannerL.position(3).xE + 2.0f);
}

TEST(VbfLocalScanDetector, StoredForms) {
  const vbfLsdScene sceneL;
  vbf_LocalScanDetector plainL = sceneL.detector();
  plainL.dimPcaSubSpaceE = 2;
  vbf_AdvancedLocalScanDetector advancedL = sceneL.advanced();
  // The fields get values that differ from those of a fresh detector, so that one lost in writing
  // or reading changes the text compared below.
  advancedL.scaleExpE = 1;
  advancedL.outlierDistanceE = 4.5f;
  advancedL.keepInputNodesE = true;
  advancedL.warpScaleThresholdE = 3.0f;
  // Read forms hold the features by level.
  ebs_ObjectArr oneLevelL;
  oneLevelL.append().assign(sceneL.featuresE);
  advancedL.featureArrE.assign(oneLevelL);
  vbf_LocalScanInfo infoL;
  infoL.reset();
  infoL.add(4, 0.5f);
  infoL.bestPosE = ets_Float2DVec(3.5f, 4.0f);
  infoL.weightedBestPositionE = true;
  const std::pair<ebs_Object*, ebs_ObjectPtr> formsL[] = {
      {&plainL, ebs_ObjectPtr().adoptNew(new vbf_LocalScanDetector)},
      {&advancedL, ebs_ObjectPtr().adoptNew(new vbf_AdvancedLocalScanDetector)},
      {&infoL, ebs_ObjectPtr().adoptNew(new vbf_LocalScanInfo)}};
  for (const auto& [objectL, readPtrL] : formsL) {
    // The text form serves as the yardstick for both encodings. The same target object is read
    // twice, so the binary read must also replace what the text read left in it.
    const std::string textL = vbfWriteForm(*objectL, esm_IO_ASCII);
    for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
      vbfReadForm(*readPtrL, vbfWriteForm(*objectL, typeL), typeL);
      EXPECT_EQ(vbfWriteForm(*readPtrL, esm_IO_ASCII), textL) << objectL->classId().nameE;
    }
  }
  const std::string plainTextL = vbfWriteForm(plainL, esm_IO_ASCII);
  EXPECT_NE(plainTextL.find("dim pca sub space = 2\nnodes = 4\n"), std::string::npos) << plainTextL;

  // The older node list, and nodes labelled "-" dropped with their features.
  std::string textL = vbfWriteForm(advancedL, esm_IO_ASCII);
  const size_t fromL = textL.find("nodes = 4\n");
  // The node list ends where this label begins, so the span from the count line up to here can be
  // exchanged as a whole.
  const size_t toL = textL.find("weighted position");
  ASSERT_NE(fromL, std::string::npos);
  // Only the nodes are replaced. The form still carries four features, which the reader has to
  // thin out together with the nodes marked "-".
  textL.replace(fromL, toL - fromL,
                "scan nodes:\n\"a\" \"x\" ( 30, 30 )\n\"-\" \"x\" ( 70, 32 )\n\"c\" \"y\" ( 32, 70 )\n"
                "\"-\" \"y\" ( 72, 68 )\nend_of_nodes\n");
  vbf_AdvancedLocalScanDetector readL;
  const std::string errorL = vbfErrorText([&] { vbfReadForm(readL, textL, esm_IO_ASCII); });
  ASSERT_EQ(errorL, "") << textL;
  // Nodes 0 and 2 remain, so index 1 is now the centre (32, 70) with the second label "y".
  ASSERT_EQ(readL.nodeClusterE.size(), 2);
  EXPECT_FLOAT_EQ(readL.nodeClusterE[1].yE, 70.0f);
  EXPECT_EQ(std::string(readL.nodeStr2ListE.at(1).cStr()), "y");
  const auto& levelsL = dynamic_cast<const ebs_ObjectCollection&>(*readL.featureArrE.ptrE);
  ASSERT_EQ(levelsL.size(), 1);
  const auto& keptL = dynamic_cast<const ebs_ObjectCollection&>(*levelsL[0]);
  ASSERT_EQ(keptL.size(), 2);
  // The second kept feature must be the original feature 2. Dropping nodes alone would leave
  // feature 1 here and pair it with the wrong landmark.
  EXPECT_EQ(vbfWriteForm(*keptL[1], esm_IO_ASCII), vbfWriteForm(*sceneL.featuresE[2], esm_IO_ASCII));
  // A version 1.00 form keeps the later fields' values.
  std::string oldL = vbfWriteForm(sceneL.advanced(), esm_IO_ASCII);
  const size_t versionL = oldL.find("1.05");
  ASSERT_NE(versionL, std::string::npos);
  oldL.replace(versionL, 4, "1.00");
  for (const char* labelL : {"interpolated warping", "warp scale threshold", "outlier distance", "sequential filter",
                             "weighted position", "reset undetected positions", "keep input nodes"}) {
    const size_t atL = oldL.find(labelL);
    ASSERT_NE(atL, std::string::npos) << labelL;
    // Removes the whole line including its line break, so that no blank line is left for the
    // reader.
    oldL.erase(atL, oldL.find('\n', atL) + 1 - atL);
  }
  vbf_AdvancedLocalScanDetector olderL;
  // Set before reading. The older form has no such field, so the value must survive while the rest
  // of the detector is filled.
  olderL.outlierDistanceE = 7.0f;
  ASSERT_EQ(vbfErrorText([&] { vbfReadForm(olderL, oldL, esm_IO_ASCII); }), "") << oldL;
  EXPECT_FLOAT_EQ(olderL.outlierDistanceE, 7.0f);
  EXPECT_EQ(olderL.nodeClusterE.size(), 4);
}
