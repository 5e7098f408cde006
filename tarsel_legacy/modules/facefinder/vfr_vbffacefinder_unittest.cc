/*
 * These tests drive the finder module through its public path, command, in and out, with a
 * detector double whose answer can be computed by hand. The double reports one window around the
 * bright blob, so a box in the output can be traced back to the blob's centre, and the two
 * template nodes show which roll was applied to the graph. The second test covers the errors for a
 * missing or unsuitable detector and the stored form.
 */
#include "tarsel_legacy/modules/facefinder/vfr_vbffacefinder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tarsel_legacy/Kernel/common/src/cue/evc_cuetestsupport.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatrect.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/detector/vde_testsupport.h"
#include "tarsel_legacy/modules/facefinder/vfr_facefindertestsupport.h"
#include "tarsel_legacy/modules/processing/epi_types.h"

namespace {

// A 20 × 20 bit detector double: one window centred on the bright blob,
// activity its box share less 0.5 (see vfrBrightBlob); template nodes
// (5, 10) id 0 and (15, 10) id 1.
class VbfFinderDetector : public vbf_Detector {
 public:
  VbfFinderDetector() { templateE = vdeTestGraph({{0, 5, 10, 0}, {1, 15, 10, 0}}); }
  VbfFinderDetector(const VbfFinderDetector& otherA)
      : ert_RefCounted(), vbf_Detector(), templateE(otherA.templateE) {}
  ebs_ObjectPtr clone() const override {
    ebs_ObjectPtr ptrL;
    ptrL.adoptNew(new VbfFinderDetector(*this));
    return ptrL;
  }
  int32 patchWidth() const override { return 20; }
  int32 patchHeight() const override { return 20; }
  using vde_Detector::templateGraph;
  const egp_SpatialGraph& templateGraph() const override { return templateE; }
  using vbf_Detector::process;
  int32 process(const eim_ByteImage& imageA, ets_Float3DVecArr& ulsA,
                ebs_FloatArr& actA) const override {
    const VfrBlob blobL = vfrBrightBlob(imageA);
    // Both arrays are reset to hold exactly one entry, so window 0 and activity 0 belong together
    // whatever the caller passed in.
    ulsA.size(1);
    ulsA[0] = ets_Float3DVec(blobL.cx - 10.0f, blobL.cy - 10.0f, 1.0f);
    actA.size(0);
    // An upright square fills its box and scores 0.5, while one turned by 45 degrees fills half of
    // it and scores 0, so the slant step that best straightens the blob wins.
    actA.append(blobL.fill - 0.5f);
    return 1;
  }
  egp_SpatialGraph templateE;
};

}  // namespace

TEST(VfrVbfFaceFinderTest, SlantStepsFindTheRolledBlobAndTurnTheGraph) {
  for (float rollL : {0.0f, 20.0f, -40.0f}) {
    vfr_VbfFaceFinder finderL;
    finderL.detectorE.assign(VbfFinderDetector());
    float argsL[2] = {22.5f, 45.0f};
    finderL.execute("set roll step range", argsL);
    finderL.in(vfrRolledRectCarrier(160, 120, 70.0f, 55.0f, 30.0f, rollL));
    const epi_CommonDCR outL = finderL.out();
    EXPECT_TRUE(outL.approved()) << rollL;
    const auto& boxL = static_cast<const ets_FloatRect&>(outL.get(epi_TOOLKIT_BOUNDING_BOX));
    // The window has scale 1 and starts 10 px before the centre, so adding 10 to its corner gives
    // the centre back: 60 + 10 = 70.
    EXPECT_NEAR(70.0f, boxL.xMin() + 10.0f, 1.0f) << rollL;
    EXPECT_NEAR(55.0f, boxL.vecMinE.yE + 10.0f, 1.0f) << rollL;
    // Node 1 lies 5 px right of the centre, turned by the found roll.
    const egp_SpatialGraph& graphL = outL.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
    const float angleL = std::atan2(graphL.position(1).yE - graphL.position(0).yE,
                                    graphL.position(1).xE - graphL.position(0).xE);
    // The tolerance is half of the 22.5 passed to the command, since a roll between two steps can
    // only be matched to the nearer one.
    EXPECT_NEAR(rollL, angleL * 57.29578f, 11.25f) << rollL;
  }
}

TEST(VfrVbfFaceFinderTest, DetectorErrorsAndStoredForm) {
  vfr_VbfFaceFinder finderL;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { finderL.in(vfrTestCarrier(32, 32)); })
                .find("detector is missing"),
            std::string::npos);
  finderL.detectorE.assign(egp_SpatialGraph());
  EXPECT_NE(tarselThrownText<ert_Error>([&] { finderL.in(vfrTestCarrier(32, 32)); })
                .find("incorrect detector attached (egp_SpatialGraph); must inherit vbf_Detector\nYou "
                      "might want to use vfr_VdeFaceFinder instead of this class\n"),
            std::string::npos);
  finderL.detectorE.clear();
  // Values other than the defaults of 0 make a field lost in the round trip visible.
  finderL.slantStepAngleDegE = 30.0f;
  finderL.slantStepsE = 3;
  evcTestRoundTrip(finderL);
  EXPECT_NE(tarselObjectBytes(finderL, esm_IO_ASCII).find("slant step angle deg =  30"),
            std::string::npos);
}
