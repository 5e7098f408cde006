/*
 * These tests check the landmarker with detector doubles that shift each node by a fixed distance
 * and return a fixed score, so the expected positions and confidence follow by simple addition and
 * averaging. They cover a collection against a single detector, the template fit, the error texts
 * for unsuitable detectors, and that collectivate stops at the module.
 */
#include "tarsel_legacy/modules/facefinder/vfr_vbflandmarker.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/cue/evc_cuetestsupport.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectlist.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/bitfeature/vbf_localdetector.h"
#include "tarsel_legacy/modules/detector/vde_testsupport.h"
#include "tarsel_legacy/modules/facefinder/vfr_facefindertestsupport.h"

namespace {

// Moves every node by (dx, 0) and answers a set score.
class VbfLandmarkerDetector : public vbf_LocalDetector {
 public:
  VbfLandmarkerDetector(float dxA, float confA) : dxE(dxA), confE(confA) {}
  ebs_ObjectPtr clone() const override {
    ebs_ObjectPtr ptrL;
    ptrL.adoptNew(new VbfLandmarkerDetector(*this));
    return ptrL;
  }
  float process(const eim_ByteImage&, const egp_SpatialGraph& inA,
                egp_SpatialGraph& outA) const override {
    // The whole input is copied first, so ids and y positions pass through unchanged and only x
    // moves.
    outA = inA;
    for (int32 i = 0; i < outA.size(); ++i) outA.position(i).xE += dxE;
    return confE;
  }
  float dxE, confE;
};

// Counts the collectivate calls that reach it.
class VbfLandmarkerCollectProbe : public VbfLandmarkerDetector {
 public:
  explicit VbfLandmarkerCollectProbe(int* countA) : VbfLandmarkerDetector(0, 1.0f), countE(countA) {}
  ebs_ObjectPtr clone() const override {
    ebs_ObjectPtr ptrL;
    ptrL.adoptNew(new VbfLandmarkerCollectProbe(*this));
    return ptrL;
  }
  void collectivate() override { ++*countE; }
  // A pointer to the test's own counter, so that copies made by clone add to the same count.
  int* countE;
};

epi_CommonDCR vbfLandmarkerCarrier() {
  epi_CommonDCR dcrL = vfrTestCarrier(64, 48);
  // Three nodes spanning 20 by 20 px; the template used in the first test is the same triangle at
  // half the size with its first node at the origin.
  dcrL.set(epi_MAIN_SPATIAL_GRAPH, vdeTestGraph({{0, 10, 10, 0}, {1, 30, 10, 0}, {2, 20, 30, 0}}));
  return dcrL;
}

}  // namespace

TEST(VfrVbfLandmarkerTest, CollectionRunsInTurnAndAveragesTheScores) {
  vfr_VbfLandmarker landmarkerL;
  ebs_ObjectList listL;
  listL.append(VbfLandmarkerDetector(1, 0.2f));
  listL.append(VbfLandmarkerDetector(2, 0.6f));
  landmarkerL.detectorE.assign(listL);
  // Doubling this triangle and moving it by (10, 10) gives the carrier's graph: node 1 goes from
  // (10, 0) to (30, 10), node 2 from (5, 10) to (20, 30). An exact fit is therefore possible.
  landmarkerL.sdkGraphE.assign(vdeTestGraph({{0, 0, 0, 0}, {1, 10, 0, 0}, {2, 5, 10, 0}}));
  landmarkerL.in(vbfLandmarkerCarrier());
  const epi_CommonDCR outL = landmarkerL.out();
  EXPECT_TRUE(outL.approved());
  EXPECT_FLOAT_EQ(0.4f, outL.confidence());
  // Node 1 starts at x = 30 and is moved by 1 and then by 2. A second detector working on the
  // original graph would give 32 instead.
  EXPECT_FLOAT_EQ(33.0f, outL.spatialGraph(epi_MAIN_SPATIAL_GRAPH).position(1).xE);
  EXPECT_NEAR(33.0f, outL.spatialGraph(epi_TOOLKIT_GRAPH).position(1).xE, 1e-3f);

  vfr_VbfLandmarker singleL;
  singleL.detectorE.assign(VbfLandmarkerDetector(-1, 0.7f));
  singleL.in(vbfLandmarkerCarrier());
  const epi_CommonDCR singleOutL = singleL.out();
  EXPECT_FLOAT_EQ(0.7f, singleOutL.confidence());
  // Without a stored template no toolkit graph is set.
  EXPECT_FALSE(singleOutL.isId(epi_TOOLKIT_GRAPH));
  landmarkerL.detectorE.clear();
  evcTestRoundTrip(landmarkerL);
}

TEST(VfrVbfLandmarkerTest, DetectorErrors) {
  ebs_ObjectList emptyL, wrongL;
  // The first element is valid, so the error has to come from checking the second one when its
  // turn comes.
  wrongL.append(VbfLandmarkerDetector(1, 0.2f));
  wrongL.append(egp_SpatialGraph());
  struct Case {
    const ebs_Object* detector;
    const char* expected;
  };
  const egp_SpatialGraph graphL;
  const Case casesL[] = {{nullptr, "detector is missing"},
                         {&emptyL, "detector is missing"},
                         {&wrongL, "Incorrect detector attached 'egp_SpatialGraph'"},
                         {&graphL, "Incorrect detector attached 'egp_SpatialGraph'"}};
  for (const Case& c : casesL) {
    vfr_VbfLandmarker landmarkerL;
    // The null case leaves detectorE empty, which must give the same text as a collection without
    // elements.
    if (c.detector != nullptr) landmarkerL.detectorE.assign(*c.detector);
    const std::string errorL =
        tarselThrownText<ert_Error>([&] { landmarkerL.in(vbfLandmarkerCarrier()); });
    EXPECT_NE(errorL.find(c.expected), std::string::npos) << errorL;
  }
}

// The module keeps the object model's collectivate, which does nothing: the
// detectors it refers to are not reached.
TEST(VfrVbfLandmarkerTest, CollectivateIsTheModuleDefault) {
  int countL = 0;
  vfr_VbfLandmarker singleL;
  // The single reference and the list are tried separately, as they are the two forms detectorE
  // may take.
  singleL.detectorE.assign(VbfLandmarkerCollectProbe(&countL));
  singleL.collectivate();
  vfr_VbfLandmarker listedL;
  ebs_ObjectList listL;
  listL.append(VbfLandmarkerCollectProbe(&countL));
  listedL.detectorE.assign(listL);
  listedL.collectivate();
  EXPECT_EQ(countL, 0);
}
