// The node-scanning local detector: the weighted node search and its
// window, the node selection, the confidence, the refused configurations
// and the stored forms.
#include "tarsel_legacy/modules/facefinder/vlf_localdetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_floatobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectlist.h"
#include "tarsel_legacy/Kernel/common/src/ebs_shortarr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/detector/vde_nodeframe.h"
#include "tarsel_legacy/modules/detector/vde_testsupport.h"
#include "tarsel_legacy/modules/facefinder/vlf_compactrectfeature.h"
#include "tarsel_legacy/modules/facefinder/vlf_startup.h"
#include "tarsel_legacy/modules/facefinder/vlf_testsupport.h"

namespace {

// An 8 × 8 feature of 2 active stages that reads the pixel v at the patch
// centre: above 128 it passes with confidence v, else it is rejected after
// stage 1 with confidence v. It counts its evaluations.
class vlf_LocalBlob : public VlfFixedFeature {
 public:
  vlf_LocalBlob() : VlfFixedFeature(0.0f, -1, 2) { activeE = 2; }
  vlf_LocalBlob(const vlf_LocalBlob& featureA) : ert_RefCounted(), VlfFixedFeature(featureA) {}
  int32 patchWidth() const override { return 8; }
  int32 patchHeight() const override { return 8; }
  int32 evaluate(const vlf_Patch& patchA, vlf_Opinion& opinionA) const override {
    if (evaluationsE != nullptr) ++*evaluationsE;
    const int32 vL = patchA.pixelE[4 * patchA.imgWidthE + 4];
    opinionA.confidenceE = static_cast<float>(vL);
    opinionA.stagesE = 2;
    opinionA.stageE = vL > 128 ? 2 : 1;
    opinionA.statusE = vL > 128 ? 0 : -1;
    return opinionA.statusE;
  }
  ebs_ObjectPtr clone() const override {
    ebs_ObjectPtr ptrL;
    ptrL.adoptNew(new vlf_LocalBlob(*this));
    return ptrL;
  }
};

// A one-stage 8 × 8 rectangle cascade (it has a stored form).
vlf_CompactRectFeature vlfLocalRect(float panA) {
  vlf_CompactRectFeature fL;
  fL.patchWidthE = 8;
  fL.patchHeightE = 8;
  fL.stageSizeArrE = tarselArrayOf<ebs_ShortArr>({1});
  fL.rejThrArrE = tarselArrayOf<ebs_FloatArr>({-1000.0f});
  fL.fprArrE = fL.rejThrArrE;
  fL.atomArrE.size(1);
  fL.atomArrE[0].x = 1;
  fL.atomArrE[0].y = 2;
  fL.atomArrE[0].w = 3;
  fL.atomArrE[0].h = 2;
  fL.atomArrE[0].argWeight = 1;
  fL.invAreaE = 1.0f / 64.0f;
  fL.specsE.tiltE = 5.0f;
  fL.specsE.panE = panA;
  fL.resetActiveStages();
  return fL;
}

// Four nodes 40 apart, tagged "n0" ... "n3", scan nodes at the graph's
// nodes, one feature each (copies of |featureA|).
vlf_LocalDetector vlfLocalDetector(const vlf_Feature& featureA) {
  vlf_LocalDetector detL;
  detL.patchSizeE.widthE = 8;
  detL.patchSizeE.heightE = 8;
  detL.scanWidthE = 6;
  detL.scanHeightE = 6;
  const egp_SpatialGraph refL =
      vdeTestGraph({{0, 60, 50, 0}, {1, 100, 50, 0}, {2, 60, 90, 0}, {3, 100, 90, 0}});
  detL.refGraphE.assign(refL);
  ebs_ObjectArr featuresL;
  for (int32 i = 0; i < refL.size(); ++i) {
    detL.scanNodeArrE.append(ets_Float2DVec(refL.position(i).xE, refL.position(i).yE));
    detL.nodeTagListE.append(ebs_String(("n" + std::to_string(i)).c_str()));
    featuresL.append().assign(featureA);
  }
  detL.featureArrE.assign(featuresL);
  return detL;
}

// The detector with the blob feature (it has no specs of its own).
vlf_LocalDetector vlfLocalBlobDetector() {
  vlf_LocalDetector detL = vlfLocalDetector(vlf_LocalBlob());
  detL.specsE.assign(vlf_Specs());
  return detL;
}

// A dark noisy image with bright spots near two of the nodes.
VlfTestImage vlfLocalScene() {
  VlfTestImage sceneL(160, 140, 11, 0, 40, 8, 8);
  const int32 spotsL[][2] = {{62, 51}, {63, 52}, {98, 49}, {97, 49}};
  for (const auto& sL : spotsL) sceneL.image.dataE[sL[1] * 160 + sL[0]] = 230;
  return sceneL;
}

}  // namespace

TEST(VlfLocalDetectorTest, WeightedNodeSearchAndConfidence) {
  const VlfTestImage sceneL = vlfLocalScene();
  const egp_SpatialGraph inL = static_cast<const egp_SpatialGraph&>(
      *vlfLocalDetector(vlf_LocalBlob()).refGraphE.ptrE);
  struct Case {
    const char* what;
    int32 stride;
    float denseThr;
    bool reset;
    // Evaluations per node (inner nodes, window 7 × 7 at stride 1).
    int32 perNode;
  };
  // Stride 1 never searches densely; stride 2 tests 4 × 4 positions
  // (half 1: from x0 + 1 to x0 + 6), each with its 8 neighbours when the
  // threshold lets every position through.
  const Case casesL[] = {{"stride 1", 1, -1e9f, true, 49},
                         {"stride 2", 2, 1e9f, true, 9},
                         {"stride 2 dense", 2, -1e9f, true, 81},
                         {"stride 1 no reset", 1, -1e9f, false, 49}};
  for (const Case& caseL : casesL) {
    vlf_LocalDetector detL = vlfLocalBlobDetector();
    detL.strideE = caseL.stride;
    detL.denseConfThrE = caseL.denseThr;
    detL.resetUndetectedE = caseL.reset;
    int32 countL = 0;
    for (int32 i = 0; i < 4; ++i) {
      static_cast<vlf_LocalBlob&>(
          *static_cast<ebs_ObjectArr&>(*detL.featureArrE.ptrE)[i]).evaluationsE = &countL;
    }
    std::vector<vlf_LocalDetector::ScoreRecord> traceL;
    detL.scoreTraceE = &traceL;
    egp_SpatialGraph outL;
    const float confL = detL.process(sceneL.image, inL, outL);
    EXPECT_EQ(countL, 4 * (caseL.stride == 2 ? caseL.perNode : 49)) << caseL.what;
    ASSERT_EQ(static_cast<int32>(traceL.size()), countL) << caseL.what;

    // Recomputed from the scores: weights, hits, means, confidence.
    std::map<int32, double> totalL, sxL, syL;
    std::map<int32, bool> hitL;
    for (const auto& rL : traceL) {
      totalL[rL.node] += rL.score;
      sxL[rL.node] += rL.score * rL.x;
      syL[rL.node] += rL.score * rL.y;
      hitL[rL.node] = hitL[rL.node] || rL.score > 128.0;
    }
    const ebs_FloatArr weightsL = detL.activities();
    double hitSumL = 0.0;
    for (int32 i = 0; i < 4; ++i) {
      EXPECT_NEAR(weightsL[i], totalL[i], 1e-3 * totalL[i]) << caseL.what << " node " << i;
      if (hitL[i]) hitSumL += totalL[i];
    }
    const double xL = 0.002 * hitSumL / 4;
    EXPECT_NEAR(confL, (1 - std::exp(-xL)) / (1 + std::exp(-xL)), 1e-5) << caseL.what;
    EXPECT_LT(confL, 1.0f);
    if (!caseL.reset) continue;
    // With every node kept, the result passes through the found positions
    // in image coordinates: for a node with a hit the weighted mean corner
    // + half a patch, else its prediction (the work frame's corner is the
    // nodes' box less 7 + 1: (52, 42)).
    ASSERT_EQ(outL.size(), 4) << caseL.what;
    for (int32 i = 0; i < 4; ++i) {
      const double xL = hitL[i] ? sxL[i] / totalL[i] + 4 + 52 : inL.position(i).xE;
      const double yL = hitL[i] ? syL[i] / totalL[i] + 4 + 42 : inL.position(i).yE;
      EXPECT_NEAR(outL.position(i).xE, xL, 0.02) << caseL.what << " node " << i;
      EXPECT_NEAR(outL.position(i).yE, yL, 0.02) << caseL.what << " node " << i;
    }
  }
}

TEST(VlfLocalDetectorTest, EmptyWindowOutliersAndSelection) {
  const VlfTestImage sceneL = vlfLocalScene();
  const egp_SpatialGraph inL = static_cast<const egp_SpatialGraph&>(
      *vlfLocalDetector(vlf_LocalBlob()).refGraphE.ptrE);
  // Stride 16 (half 8) over a 6-wide window: nothing to test, every node
  // stays at its prediction with weight 0, confidence 0.
  vlf_LocalDetector detL = vlfLocalBlobDetector();
  detL.strideE = 16;
  detL.resetUndetectedE = true;
  egp_SpatialGraph outL;
  EXPECT_FLOAT_EQ(detL.process(sceneL.image, inL, outL), 0.0f);
  for (int32 i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(detL.activities()[i], 0.0f);
    EXPECT_NEAR(outL.position(i).xE, inL.position(i).xE, 0.01f);
    EXPECT_NEAR(outL.position(i).yE, inL.position(i).yE, 0.01f);
  }
  // The outlier test: disabled at 0 and below; a tiny limit drops the hits.
  for (float distL : {-1.0f, 0.0f, 1e-6f}) {
    vlf_LocalDetector runL = vlfLocalBlobDetector();
    runL.outlierDistanceE = distL;
    const float confL = runL.process(sceneL.image, inL, outL);
    if (distL <= 0.0f) {
      EXPECT_GT(confL, 0.0f) << distL;
    } else {
      EXPECT_FLOAT_EQ(confL, 0.0f) << distL;
    }
  }
  // Six nodes, weights 6 ... 1: half always stays, then hit nodes in order.
  struct Case {
    std::vector<bool> hits;
    int32 kept;
  };
  const Case casesL[] = {{{true, true, false, false, false, false}, 3},
                         {{true, true, true, true, false, false}, 4},
                         {{true, true, true, true, true, true}, 6},
                         {{false, false, false, false, false, false}, 3}};
  for (const Case& caseL : casesL) {
    ebs_FloatArr weightsL;
    ebs_BoolArr hitsL;
    weightsL.size(6);
    hitsL.size(6);
    // Stored in a scrambled order: node j has weight orderL[j].
    const int32 weightOfL[6] = {3, 6, 1, 5, 2, 4};
    for (int32 j = 0; j < 6; ++j) {
      weightsL[j] = static_cast<float>(weightOfL[j]);
      hitsL[j] = caseL.hits[static_cast<size_t>(6 - weightOfL[j])];
    }
    ebs_IntArr orderL;
    EXPECT_EQ(vde_keptNodes(weightsL, hitsL, orderL), caseL.kept);
    EXPECT_EQ(orderL.dataE[0], 1);
    EXPECT_EQ(orderL.dataE[5], 2);
  }
}

TEST(VlfLocalDetectorTest, RefusedConfigurations) {
  const VlfTestImage sceneL = vlfLocalScene();
  const egp_SpatialGraph inL = static_cast<const egp_SpatialGraph&>(
      *vlfLocalDetector(vlf_LocalBlob()).refGraphE.ptrE);
  struct Case {
    const char* what;
    int32 kind;
    const char* text;
  };
  const Case casesL[] = {
      {"feature arr of a float", 0, "featureArrE contains wrong object (ebs_FloatObj)"},
      {"collection shorter than the nodes", 1, "no feature for tag 'n3' available"},
      {"empty entry", 2, "no feature for tag 'n1' available"},
      {"tag list shorter", 3, "no feature for tag '' available"},
      {"no features at all", 4, "no feature for tag 'n0' available"},
      {"shape map of a float", 5, "wrong shape map attached (ebs_FloatObj)"},
      {"feature wider than the patch", 6, "feature for tag 'n0' exceeds the patch size 6 x 8"},
      {"stride 0", 7, "stride 0 out of range"},
  };
  for (const Case& caseL : casesL) {
    vlf_LocalDetector detL = vlfLocalBlobDetector();
    auto& arrL = static_cast<ebs_ObjectArr&>(*detL.featureArrE.ptrE);
    if (caseL.kind == 0) detL.featureArrE.assign(ebs_FloatObj(1.0f));
    if (caseL.kind == 1) arrL.size(3);
    if (caseL.kind == 2) arrL.arrE.dataE[1].clear();
    if (caseL.kind == 3) detL.nodeTagListE.size(3);
    if (caseL.kind == 4) detL.featureArrE.clear();
    if (caseL.kind == 5) detL.shapeMapE.assign(ebs_FloatObj(1.0f));
    if (caseL.kind == 6) detL.patchSizeE.widthE = 6;
    if (caseL.kind == 7) detL.strideE = 0;
    egp_SpatialGraph outL;
    EXPECT_NE(tarselThrownText<ert_Error>([&] { detL.process(sceneL.image, inL, outL); })
                  .find(caseL.text),
              std::string::npos)
        << caseL.what;
    // The shape map is judged once the nodes are found.
    if (caseL.kind == 5) EXPECT_EQ(detL.activities().sizeE, 4);
    // A detector that cannot run is not stored either.
    if (caseL.kind <= 4) {
      EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselObjectBytes(detL, esm_IO_ASCII); })
                    .find(caseL.text),
                std::string::npos)
          << caseL.what;
    }
  }
  // The feature and specs lookups.
  vlf_LocalDetector detL = vlfLocalDetector(vlfLocalRect(20.0f));
  EXPECT_EQ(detL.feature(ebs_String("n2")).patchWidth(), 8);
  EXPECT_FLOAT_EQ(detL.refPose().yE, 20.0f);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { detL.feature(ebs_String("nose")); })
                .find("could not find tag 'nose'"),
            std::string::npos);
  static_cast<ebs_ObjectArr&>(*detL.featureArrE.ptrE).arrE.dataE[2].clear();
  EXPECT_NE(tarselThrownText<ert_Error>([&] { detL.feature(ebs_String("n2")); })
                .find("no feature for tag 'n2' available"),
            std::string::npos);
  detL.featureArrE.clear();
  EXPECT_NE(tarselThrownText<ert_Error>([&] { detL.feature(ebs_String("n2")); })
                .find("no features specified"),
            std::string::npos);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { detL.refPose(); }).find("detector has no features"),
            std::string::npos);
  vlf_Specs specsL;
  specsL.panE = -30.0f;
  detL.specsE.assign(specsL);
  EXPECT_FLOAT_EQ(detL.refPose().yE, -30.0f);
}

TEST(VlfLocalDetectorTest, StoredForms) {
  vlf_LocalDetector detL = vlfLocalDetector(vlfLocalRect(10.0f));
  detL.strideE = 2;
  detL.denseConfThrE = 1.5f;
  detL.outlierDistanceE = 3.0f;
  detL.keepInputNodesE = true;
  const std::string textL = tarselObjectBytes(detL, esm_IO_ASCII);
  for (const char* lineL :
       {"\nscan width =           6\n", "\nstride =               2\n",
        "\nref graph =         ebs_ObjectRef", "\nscan nodes:\n\"n0\" ", "\nend_of_nodes\n",
        "\nfeature arr =       ebs_ObjectRef", "\nstage base = 0.5\n", "\noutlier distance =  3\n",
        "\nreset undetected positions = false\n", "\nkeep input nodes =           true\n",
        "\nspecs =     ebs_ObjectRef", "\nshape map = ebs_ObjectRef"}) {
    EXPECT_NE(textL.find(lineL), std::string::npos) << lineL << "\n" << textL;
  }
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const vlf_LocalDetector backL =
        tarselValueRead<vlf_LocalDetector>(tarselObjectBytes(detL, typeL), typeL);
    EXPECT_EQ(tarselObjectBytes(backL, typeL), tarselObjectBytes(detL, typeL));
    EXPECT_EQ(backL.nodeTagListE.at(3), ebs_String("n3"));
  }

  // Version 1.00 has no stride and no dense threshold: they keep their
  // values.
  std::string oldL = textL;
  oldL.replace(oldL.find("1.01"), 4, "1.00");
  oldL.erase(oldL.find("stride ="), oldL.find("interpolated warping") - oldL.find("stride ="));
  const vlf_LocalDetector oldDetL = tarselValueRead<vlf_LocalDetector>(oldL, esm_IO_ASCII);
  EXPECT_EQ(oldDetL.strideE, 1);
  EXPECT_FLOAT_EQ(oldDetL.denseConfThrE, 0.0f);
  EXPECT_EQ(oldDetL.scanNodeArrE.size(), 4);

  // The older "scan data:" section: a feature per entry, a detector whose
  // feature of the tag is taken, or none.
  const std::string nodesL = textL.substr(
      textL.find("scan nodes:"), textL.find("stage base") - textL.find("scan nodes:"));
  vlf_LocalDetector sourceL = vlfLocalDetector(vlfLocalRect(40.0f));
  const std::string dataL =
      "scan data:\n\"n0\" ( 60, 50 ) feature = " + tarselValueBytes(ebs_ObjectRef(vlfLocalRect(10.0f)), esm_IO_ASCII) +
      "\n\"n1\" ( 100, 50 ) feature = " +
      tarselValueBytes(ebs_ObjectRef(sourceL), esm_IO_ASCII) +
      "\n\"n2\" ( 60, 90 )\nend_of_data\n";
  std::string scanDataL = textL;
  scanDataL.replace(scanDataL.find(nodesL), nodesL.size(), dataL);
  const vlf_LocalDetector dataDetL = tarselValueRead<vlf_LocalDetector>(scanDataL, esm_IO_ASCII);
  ASSERT_EQ(dataDetL.scanNodeArrE.size(), 3);
  const auto& listL = dynamic_cast<const ebs_ObjectList&>(*dataDetL.featureArrE.ptrE);
  ASSERT_EQ(listL.size(), 3);
  EXPECT_FLOAT_EQ(dataDetL.feature(ebs_String("n0")).specs().panE, 10.0f);
  EXPECT_FLOAT_EQ(dataDetL.feature(ebs_String("n1")).specs().panE, 40.0f);
  EXPECT_EQ(listL[2], nullptr);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselObjectBytes(dataDetL, esm_IO_ASCII); })
                .find("no feature for tag 'n2' available"),
            std::string::npos);
  // Detectors nested in the older section are bounded.
  std::string nestedL = "ebs_ObjectRef to NULL ";
  for (int32 i = 0; i < 300; ++i) {
    std::string levelL = textL;
    levelL.replace(levelL.find(nodesL), nodesL.size(),
                   "scan data:\n\"n0\" ( 60, 50 ) feature = ebs_ObjectRef to " +
                       (i == 0 ? tarselObjectBytes(vlfLocalRect(1.0f), esm_IO_ASCII) : nestedL) +
                       "\nend_of_data\n");
    nestedL = levelL;
  }
  EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselValueRead<vlf_LocalDetector>(nestedL, esm_IO_ASCII); })
                .find("features nested deeper than 256"),
            std::string::npos);

  // Neither section: no nodes, on with "stage base =".
  std::string noneL = textL;
  noneL.erase(noneL.find("scan nodes:"), noneL.find("stage base") - noneL.find("scan nodes:"));
  const vlf_LocalDetector noneDetL = tarselValueRead<vlf_LocalDetector>(noneL, esm_IO_ASCII);
  EXPECT_EQ(noneDetL.scanNodeArrE.size(), 0);
  EXPECT_TRUE(noneDetL.featureArrE.empty());
  // Read into a configured detector, its nodes, tags and features stay.
  vlf_LocalDetector configuredL = detL;
  tarselReadValue(configuredL, noneL, esm_IO_ASCII);
  EXPECT_EQ(configuredL.scanNodeArrE.size(), 4);
  EXPECT_EQ(configuredL.nodeTagListE.at(3), ebs_String("n3"));
  EXPECT_FALSE(configuredL.featureArrE.empty());

  // A bad stride is refused and the detector stays as it was.
  std::string badL = textL;
  badL.replace(badL.find("stride =               2"), 24, "stride =               0");
  vlf_LocalDetector keptL = detL;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselReadValue(keptL, badL, esm_IO_ASCII); })
                .find("stride 0 out of range"),
            std::string::npos);
  EXPECT_EQ(keptL.strideE, 2);
  EXPECT_EQ(keptL.scanNodeArrE.size(), 4);
}
