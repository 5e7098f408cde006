/*
 * Checks the face finder with a scan feature whose answers are set by hand, so the expected
 * windows follow from plain arithmetic and not from image content. The first test follows windows
 * from the bordered table through ranking to the graph, box and confidence handed out, then covers
 * an image with negative answers only. The second covers a missing feature, the stored form and
 * borders that the table refuses.
 */
#include "tarsel_legacy/modules/facefinder/vfr_facefinder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "tarsel_legacy/Kernel/common/src/cue/evc_cuetestsupport.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectlist.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatrect.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialnode.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/facefinder/vfr_facefindertestsupport.h"
#include "tarsel_legacy/modules/processing/epi_types.h"

namespace {

// A 20 × 10 scan feature with reference points (5, 5) and (15, 5) (ids 7
// and 8) that fires at set table windows and answers -0.5 elsewhere.
class FaceFinderFeature : public erf_ScanFeature {
 public:
  FaceFinderFeature() {
    clusterE.append(ets_Float2DVec(5, 5));
    clusterE.append(ets_Float2DVec(15, 5));
    idsE.append(7);
    idsE.append(8);
    // The minimum equals the 10 pixels between the two reference points. One step of 1.5 leads to
    // 15, beyond both the 11 here and the 12 set by the first test.
    preferredE.minRefDistanceE = 10.0f;
    preferredE.maxRefDistanceE = 11.0f;
    preferredE.scaleStepFactorE = 1.5f;
  }
  // ert_RefCounted is a virtual base, so this class initialises it itself; the copy starts with a
  // fresh one instead of taking over the source's.
  FaceFinderFeature(const FaceFinderFeature& otherA)
      : ert_RefCounted(),
        erf_ScanFeature(),
        clusterE(otherA.clusterE),
        idsE(otherA.idsE),
        preferredE(otherA.preferredE),
        hotE(otherA.hotE) {}
  ebs_ObjectPtr clone() const override {
    ebs_ObjectPtr ptrL;
    ptrL.adoptNew(new FaceFinderFeature(*this));
    return ptrL;
  }
  const ege_Cluster2D& refCluster() const override { return clusterE; }
  const ebs_IntArr& refIdArr() const override { return idsE; }
  int32 patchWidth() const override { return 20; }
  int32 patchHeight() const override { return 10; }
  const erf_ScanParam& preferredScanParam() const override { return preferredE; }
  using erf_ScanFeature::activity;
  // Image and scale are ignored; only the window's position in the bordered table counts. The
  // negative default drops out of the ranking as soon as one window answers positively.
  float activity(const eim_IntImage&, int32 xA, int32 yA, float) const override {
    const auto itL = hotE.find({xA, yA});
    return itL == hotE.end() ? -0.5f : itL->second;
  }

  ege_Cluster2D clusterE;
  ebs_IntArr idsE;
  erf_ScanParam preferredE;
  std::map<std::pair<int32, int32>, float> hotE;
};

}  // namespace

TEST(VfrFaceFinderTest, ScansWithTheBorderAndHandsOutNodesOfTheFeature) {
  FaceFinderFeature featureL;
  // Table windows; with a border of 6 × 4 they sit at (34, 16) and (4, 6).
  featureL.hotE = {{{40, 20}, 0.8f}, {{10, 10}, 0.3f}};
  vfr_FaceFinder finderL;
  finderL.scanFeatureE.assign(featureL);
  finderL.scanImageBorderFractionE = 0.1f;
  finderL.minEyeDistanceE = 4.0f;  // below the feature's minimum: raised
  finderL.maxEyeDistanceE = 12.0f;
  finderL.in(vfrTestCarrier(64, 48));
  EXPECT_FLOAT_EQ(10.0f, finderL.scanParamE.minRefDistanceE);
  // The feature's own maximum of 11 is no cap: the larger of 10 and 12 is taken.
  EXPECT_FLOAT_EQ(12.0f, finderL.scanParamE.maxRefDistanceE);
  const float expectedL[2][3] = {{34, 16, 0.8f}, {4, 6, 0.3f}};
  for (const auto& e : expectedL) {
    const epi_CommonDCR outL = finderL.out();
    EXPECT_TRUE(outL.approved());
    // Maps an activity from -1 to 1 onto 0 to 1, so 0.8 gives 0.9 and 0.3 gives 0.65.
    EXPECT_FLOAT_EQ((e[2] + 1) / 2, outL.confidence());
    const egp_SpatialGraph& graphL = outL.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
    ASSERT_EQ(2, graphL.size());
    // Node 1 lies at x = 15 in the patch, so the window at 34 puts it at 49.
    EXPECT_FLOAT_EQ(e[0] + 15, graphL.position(1).xE);
    EXPECT_EQ(8, graphL.spatialNode(1).idE);
    EXPECT_EQ(8u, graphL.spatialNode(1).groupsE.value());
    const auto& boxL = static_cast<const ets_FloatRect&>(outL.get(epi_TOOLKIT_BOUNDING_BOX));
    // The patch is 10 high, so the window at y = 16 ends at 26.
    EXPECT_FLOAT_EQ(e[1] + 10, boxL.vecMaxE.yE);
  }
  // Only negative windows: the best one, unapproved.
  finderL.scanFeatureE.assign(FaceFinderFeature());
  // The feature was assigned directly to the field, which leaves the flag of the first run set.
  finderL.invalidate();
  finderL.in(vfrTestCarrier(64, 48));
  // With -0.5 everywhere, the ranking is cut down to a single window.
  EXPECT_EQ(1, finderL.rankArrE.size());
  EXPECT_FALSE(finderL.out().approved());
}

TEST(VfrFaceFinderTest, FeatureErrorsCommandsAndStoredForm) {
  vfr_FaceFinder finderL;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { finderL.in(vfrTestCarrier(32, 32)); })
                .find("void vfr_FaceFinder::init() const:\n: Wrong or missing scan feature"),
            std::string::npos);
  ebs_ObjectList listL;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { finderL.execute("set range", listL); })
                .find("Function is not implemented"),
            std::string::npos);
  // Values other than the defaults, so that a field lost in the round trip would show.
  finderL.denseScanIfNoDetectionE = true;
  finderL.slantStepAngleDegE = 22.5f;
  evcTestRoundTrip(finderL);
  std::string textL = tarselObjectBytes(finderL, esm_IO_ASCII);
  EXPECT_NE(textL.find("scan image border fraction = 0"), std::string::npos);
  // The searched text is 30 characters long including its 0, so only the digit changes.
  textL.replace(textL.find("scan image border fraction = 0"), 30, "scan image border fraction = 2");
  // Any fraction reads; the bordered table refuses a border it cannot hold.
  vfr_FaceFinder readL;
  tarselReadValue(readL, textL, esm_IO_ASCII);
  EXPECT_EQ(readL.scanImageBorderFractionE, 2.0f);
  EXPECT_TRUE(readL.denseScanIfNoDetectionE);
  readL.scanFeatureE.assign(FaceFinderFeature());
  // On 32 pixels, -0.5 gives a border of -16, while 1.0e9 exceeds int32 and saturates at its
  // maximum; both reach the table and are refused there.
  for (float fractionL : {-0.5f, 1.0e9f}) {
    readL.scanImageBorderFractionE = fractionL;
    EXPECT_NE(tarselThrownText<ert_Error>([&] { readL.in(vfrTestCarrier(32, 32)); }).find("out of range"),
              std::string::npos)
        << fractionL;
  }
}
