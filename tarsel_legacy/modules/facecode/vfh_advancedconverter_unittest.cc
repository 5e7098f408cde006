/*
 * Runs the converter on a synthetic face and checks the resulting vector, the messages of two
 * failing set-ups and the stored form. The fixture supplies a converter with a reference graph and
 * a carrier with an image and its graph; a helper runs the one on the other and unwraps the float
 * cue from the id cue around it.
 */
#include "tarsel_legacy/modules/facecode/vfh_advancedconverter.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/cue/evc_floatcue.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_idcue.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/modules/facecode/vfh_testsupport.h"
#include "tarsel_legacy/modules/facefinder/vfr_creatortestsupport.h"

namespace {

class VfhAdvancedConverterTest : public ::testing::Test {
 protected:
  static vfh_AdvancedConverter converter() {
    vfh_AdvancedConverter converterL;
    // The third of the five node entries is 0, which is what makes a patch bit of 0 select four
    // patches instead of five.
    converterL.refGraphE.assign(vfrTestFaceGraph(40.0f, 40.0f, 10.0f, {1, 1, 0, 1, 1}));
    converterL.eyeDistanceE = 20.0f;
    converterL.patchWidthE = 10;
    return converterL;
  }
  static const evc_FloatCue& coded(const vfh_AdvancedConverter& converterA, epi_CommonDCR& dcrA) {
    epi_runModule(converterA, dcrA);
    // A cast to a reference throws std::bad_cast on a cue of another class, so a wrong result
    // cannot slip through as null.
    return dynamic_cast<const evc_FloatCue&>(
        dynamic_cast<const evc_IdCue&>(dcrA.get(epi_MAIN_VISUAL_CUE)).wrapped("test"));
  }
  static epi_CommonDCR carrier() {
    const egp_SpatialGraph graphL = vfrTestFaceGraph(64.0f, 60.0f, 10.0f);
    epi_CommonDCR dcrL = vfrTestCarrier(vfrTestFaceImage(128, graphL), graphL);
    // A confidence that would reject the carrier in the face-code converter.
    dcrL.confidence(0.0f);
    return dcrL;
  }
};

TEST_F(VfhAdvancedConverterTest, ConcatenatedUnitBlocks) {
  struct Case {
    int32 patchBit;
    bool warp;
    int32 nodes;
  };
  for (const Case& c : {Case{-1, false, 5}, Case{0, false, 4}, Case{-1, true, 5}}) {
    vfh_AdvancedConverter converterL = converter();
    converterL.patchBitE = c.patchBit;
    converterL.warpImageE = c.warp;
    // A new carrier for each case, so that a cue left by an earlier one cannot be mistaken for
    // this result.
    epi_CommonDCR dcrL = carrier();
    const evc_FloatCue& cueL = coded(converterL, dcrL);
    EXPECT_EQ(dynamic_cast<const evc_IdCue&>(dcrL.get(epi_MAIN_VISUAL_CUE)).idE, 7);
    EXPECT_FLOAT_EQ(cueL.fermiCenterE, 0.0f);
    EXPECT_FLOAT_EQ(cueL.fermiFactorE, 4.0f);
    // A patch width of 10 gives 100 values per patch, so 500 or 400 in all. The check is fatal
    // because the loops below index by this size.
    ASSERT_EQ(cueL.vecE.sizeE, c.nodes * 100);
    // Each block: zero mean and norm 1 / sqrt(nodes) after the final
    // normalisation.
    for (int32 b = 0; b < c.nodes; ++b) {
      double sumL = 0.0, squaresL = 0.0;
      for (int32 i = 0; i < 100; ++i) {
        const double vL = cueL.vecE.dataE[b * 100 + i];
        sumL += vL;
        squaresL += vL * vL;
      }
      EXPECT_NEAR(sumL, 0.0, 1e-4) << b;
      // The expected length is about 0.447 with five patches and 0.5 with four.
      EXPECT_NEAR(std::sqrt(squaresL), 1.0 / std::sqrt(c.nodes), 1e-5) << b;
    }
  }
}

TEST_F(VfhAdvancedConverterTest, MapsAndErrors) {
  vfh_AdvancedConverter converterL = converter();
  // The reference is set, but not to a vector map, so the converter has to refuse it instead of
  // skipping the step.
  converterL.globalVecMapE.assign(ebs_IntObj(2));
  epi_CommonDCR dcrL = carrier();
  EXPECT_NE(tarselThrownText<ert_Error>([&] { coded(converterL, dcrL); })
                .find("void vfh_AdvancedConverter::inProcess() const:\nglobal vec map missing or of class 'ebs_IntObj'"),
            std::string::npos);
  // Starting afresh drops the wrong map, whose error would otherwise come before the one about the
  // graph.
  converterL = converter();
  converterL.refGraphE.assign(vfrTestGraph({{3, 1.0f, 1.0f}}));
  EXPECT_NE(tarselThrownText<ert_Error>([&] { coded(converterL, dcrL); })
                .find("void vfh_AdvancedConverter::inProcess() const:\nreference graph has no eye nodes"),
            std::string::npos);
}

TEST_F(VfhAdvancedConverterTest, StoredForm) {
  vfh_AdvancedConverter converterL = converter();
  // Both values differ from the defaults, false and −1, so a field that was not read back would
  // show.
  converterL.warpImageE = true;
  converterL.patchBitE = 3;
  const vfh_AdvancedConverter readL = vfhTestRoundTrip(converterL);
  EXPECT_EQ(readL.patchBitE, 3);
  EXPECT_TRUE(readL.warpImageE);
  const std::string textL = tarselObjectBytes(converterL, esm_IO_ASCII);
  // The version stands on a line of its own, and the labels are padded to 15 characters here and
  // to 17 for the two maps below.
  EXPECT_NE(textL.find("\n1.00\nlm ref =       ebs_ObjectRef to NULL"), std::string::npos) << textL;
  EXPECT_NE(textL.find("\nlocal vec map =  ebs_ObjectRef to NULL \nglobal vec map = ebs_ObjectRef to NULL"),
            std::string::npos)
      << textL;
}

}  // namespace
