/*
 * Exercises the shared converter steps through a minimal converter whose code is a single float,
 * the eye distance, so the stored result can be checked by eye. A second small module plays the
 * landmarker. The tests cover rejection, the landmarker's effect and its class check, and the
 * scaling of the reference graph, the last by direct calls without a module.
 */
#include "tarsel_legacy/modules/facecode/vfh_convertermodel.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/cue/evc_floatcue.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_idcue.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatobj.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/facefinder/vfr_creatortestsupport.h"

namespace {

constexpr const char* modelTestSignature = "void VfhTestConverter::inProcess() const";

// The shared steps in the converters' order: landmarker, rejection, a float
// cue of the eye distance stored as the result.
class VfhTestConverter : public epi_Module {
 public:
  void inProcess() const override {
    vfh_runLandmarker(*this, lmRefE, modelTestSignature);
    // Returning here stores nothing, so after a rejection the carrier is left without a main
    // visual cue.
    if (vfh_rejectCarrier(*this, minConfidenceE, minEyeDistanceE)) return;
    evc_FloatCue cueL;
    cueL.vecE.size(1);
    cueL.vecE[0] = vfh_eyeDistance(dcrE.spatialGraph(epi_MAIN_SPATIAL_GRAPH));
    vfh_storeCue(*this, cueL);
  }
  ebs_ObjectRef lmRefE;
  float minConfidenceE = -1.0f;
  float minEyeDistanceE = -1.0f;
};

// A landmarker that moves the graph's nodes by (10, 0).
class VfhTestShifter : public epi_Module {
 public:
  void inProcess() const override { dcrE.spatialGraph(epi_MAIN_SPATIAL_GRAPH).translate(ets_Float2DVec(10.0f, 0.0f)); }
};

class VfhConverterModelTest : public ::testing::Test {
 protected:
  // A face with eyes 20 apart, id 7, an earlier visual cue and confidence 0.5.
  epi_CommonDCR carrier() const {
    // Centred at x = 32 with half the eye distance as last argument, which puts the eyes at x = 22
    // and 42.
    const egp_SpatialGraph graphL = vfrTestFaceGraph(32.0f, 32.0f, 10.0f);
    epi_CommonDCR dcrL = vfrTestCarrier(vfrTestFaceImage(64, graphL), graphL);
    // Without an earlier cue a rejection that removed nothing would look the same as a correct
    // one.
    dcrL.set(epi_MAIN_VISUAL_CUE, evc_IdCue());
    dcrL.confidence(0.5f);
    return dcrL;
  }
  static float storedValue(const epi_CommonDCR& dcrA) {
    const auto& idCueL = dynamic_cast<const evc_IdCue&>(dcrA.get(epi_MAIN_VISUAL_CUE));
    EXPECT_EQ(idCueL.idE, 7);
    return dynamic_cast<const evc_FloatCue&>(idCueL.wrapped("test")).vecE[0];
  }
};

TEST_F(VfhConverterModelTest, RejectionRemovesTheVisualCue) {
  struct Case {
    float minConfidence;
    float minEyeDistance;
    bool rejected;
  };
  // Measured against confidence 0.5 and eye distance 20. The last case passes the confidence check
  // and fails the distance check, so one failure is enough.
  const Case casesL[] = {
      {-1.0f, -1.0f, false}, {0.4f, -1.0f, false}, {0.6f, -1.0f, true},
      {-1.0f, 20.5f, true},  {-1.0f, 19.5f, false}, {0.4f, 21.0f, true},
  };
  for (const Case& c : casesL) {
    VfhTestConverter converterL;
    converterL.minConfidenceE = c.minConfidence;
    converterL.minEyeDistanceE = c.minEyeDistance;
    epi_CommonDCR dcrL = carrier();
    epi_runModule(converterL, dcrL);
    EXPECT_EQ(!dcrL.isId(epi_MAIN_VISUAL_CUE), c.rejected) << c.minConfidence << " " << c.minEyeDistance;
    if (!c.rejected) {
      EXPECT_NEAR(storedValue(dcrL), 20.0f, 1e-4f);
    }
  }
  // Both tests off: a carrier without any confidence is coded.
  VfhTestConverter converterL;
  // Built without the fixture's carrier() because that sets a confidence.
  const egp_SpatialGraph graphL = vfrTestFaceGraph(32.0f, 32.0f, 10.0f);
  epi_CommonDCR dcrL = vfrTestCarrier(vfrTestFaceImage(64, graphL), graphL);
  epi_runModule(converterL, dcrL);
  EXPECT_TRUE(dcrL.isId(epi_MAIN_VISUAL_CUE));
}

TEST_F(VfhConverterModelTest, LandmarkerRunsFirstAndMustBeAModule) {
  VfhTestConverter converterL;
  converterL.lmRefE.ptrE.adoptNew(new VfhTestShifter);
  // Below the distance of 20, so the shifted carrier is not rejected.
  converterL.minEyeDistanceE = 19.0f;
  epi_CommonDCR dcrL = carrier();
  epi_runModule(converterL, dcrL);
  // The left eye at 22 moved by the landmarker.
  EXPECT_NEAR(dcrL.spatialGraph(epi_MAIN_SPATIAL_GRAPH).position(0).xE, 32.0f, 1e-4f);
  // Both eyes moved by the same 10, which leaves their distance as it was.
  EXPECT_NEAR(storedValue(dcrL), 20.0f, 1e-4f);

  converterL.lmRefE.assign(ebs_FloatObj(1.0f));
  dcrL = carrier();
  EXPECT_NE(tarselThrownText<ert_Error>([&] { epi_runModule(converterL, dcrL); })
                .find(std::string(modelTestSignature) + ":\nlm ref missing or of class 'ebs_FloatObj'"),
            std::string::npos);
}

TEST_F(VfhConverterModelTest, ScaledReference) {
  egp_SpatialGraph workL;
  ebs_ObjectRef refL;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { vfh_scaledReference(refL, 40.0f, workL, "sig"); }),
            "ert_Error sig:\nref graph missing or of class 'NULL'");
  // Eyes 10 apart, so a target of 40 scales the graph by 4.
  refL.assign(vfrTestFaceGraph(30.0f, 20.0f, 5.0f));
  vfh_scaledReference(refL, 40.0f, workL, "sig");
  EXPECT_NEAR(vfh_eyeDistance(workL), 40.0f, 1e-4f);
  // Scaled about the centre of all nodes.
  const ets_Float3DVec centerL = static_cast<const egp_SpatialGraph&>(*refL.ptrE).center();
  EXPECT_NEAR(workL.center().xE, centerL.xE, 1e-4f);
  EXPECT_NEAR(workL.center().yE, centerL.yE, 1e-4f);
  // Ids 2 and 1: the node with id 0 is missing.
  refL.assign(vfrTestGraph({{2, 1.0f, 1.0f}, {1, 5.0f, 1.0f}}));
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { vfh_scaledReference(refL, 40.0f, workL, "sig"); }),
            "ert_Error sig:\nreference graph has no eye nodes");
  // The eyes in workL were 40 apart after the earlier call. The -1 shows that the new graph had
  // already been copied in when the error was thrown.
  EXPECT_EQ(vfh_eyeDistance(workL), -1.0f);
}

}  // namespace
