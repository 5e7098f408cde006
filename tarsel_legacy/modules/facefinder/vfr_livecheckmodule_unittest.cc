#include "tarsel_legacy/modules/facefinder/vfr_livecheckmodule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_gabortestsupport.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuetestsupport.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectset.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatmat.h"
#include "tarsel_legacy/modules/facefinder/vfr_creatortestsupport.h"
#include "tarsel_legacy/modules/facefinder/vfr_recognitiontestsupport.h"

namespace {

// |scaleA| times the identity of 40 elements (5 nodes x 8 kernels).
ets_FloatMat liveTestScaled(float scaleA) {
  ets_FloatMat matL;
  matL.setIdentity(40);
  for (int32 i = 0; i < 40; ++i) matL[i][i] = scaleA;
  return matL;
}

vfr_LiveCheckModule liveTestModule(float secondScaleA) {
  vfr_LiveCheckModule moduleL;
  moduleL.refGraphE.assign(vfrTestFaceGraph(32.0f, 28.0f, 20.0f));
  moduleL.workWidthE = 64;
  moduleL.gaborParamE = egcTestBank(2, 4);
  ebs_ObjectSet analyzerL;
  analyzerL.element(0).assign(liveTestScaled(1.0f));
  analyzerL.element(1).assign(liveTestScaled(secondScaleA));
  moduleL.analyzerE.assign(analyzerL);
  moduleL.fermiFactorE = 50.0f;
  return moduleL;
}

// The confidences of |framesA| frames: a still face, or one whose texture
// changes from frame to frame.
std::vector<float> liveTestRun(const vfr_LiveCheckModule& moduleA, int32 framesA, bool flickerA, int32 firstA = 0) {
  const egp_SpatialGraph graphL = vfrTestFaceGraph(60.0f, 55.0f, 18.0f);
  std::vector<float> confidencesL;
  for (int32 f = 0; f < framesA; ++f) {
    epi_CommonDCR dcrL = vfrTestCarrier(vfrTestFaceImage(120, graphL, flickerA ? firstA + f : 0), graphL);
    epi_runModule(moduleA, dcrL);
    confidencesL.push_back(dcrL.confidence());
  }
  return confidencesL;
}

}  // namespace

TEST(VfrLiveCheckModuleTest, RowSpread) {
  ets_FloatVecArr rowsL(3);
  for (int32 r = 0; r < 3; ++r) rowsL[r].size(2);
  rowsL[0][0] = 0.0f, rowsL[0][1] = 1.0f;
  rowsL[1][0] = 2.0f, rowsL[1][1] = 1.0f;
  rowsL[2][0] = 4.0f, rowsL[2][1] = 1.0f;
  // Mean (2, 1): squared distances 4, 0, 4 over N - 1 = 2.
  EXPECT_FLOAT_EQ(vfr_rowSpread(rowsL, 3), 4.0f);
  EXPECT_FLOAT_EQ(vfr_rowSpread(rowsL, 2), 2.0f);
  // Far from zero the mean is a float: 1e6 + 4/3 rounds to 1e6 + 1.3125, and
  // the squared distances of 0, 1, 3 from it sum to 4.66796875 (exactly
  // 14/3 with a wider mean).
  ets_FloatVecArr farL(3);
  const float farValuesL[] = {1.0e6f, 1.0e6f + 1.0f, 1.0e6f + 3.0f};
  for (int32 r = 0; r < 3; ++r) {
    farL[r].size(1);
    farL[r][0] = farValuesL[r];
  }
  EXPECT_EQ(vfr_rowSpread(farL, 3), 4.66796875f / 2.0f);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { vfr_rowSpread(rowsL, 1); }).find("buf size must be at least 2"),
            std::string::npos);
  rowsL[1].size(3);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { vfr_rowSpread(rowsL, 3); }).find("rows differ in size"),
            std::string::npos);
}

TEST(VfrLiveCheckModuleTest, NineZerosThenAProbability) {
  // The second projection halves the vector: a changing face spreads more
  // in the first buffer (above 1/2), a still one not at all (exactly 1/2).
  const vfr_LiveCheckModule moduleL = liveTestModule(0.5f);
  const std::vector<float> flickerL = liveTestRun(moduleL, 12, true);
  for (int32 f = 0; f < 9; ++f) EXPECT_EQ(flickerL[static_cast<size_t>(f)], 0.0f) << f;
  for (int32 f = 9; f < 12; ++f) EXPECT_GT(flickerL[static_cast<size_t>(f)], 0.5f) << f;
  EXPECT_TRUE(moduleL.canExecute("reset"));
  EXPECT_FALSE(moduleL.canExecute("get template id"));
  const_cast<vfr_LiveCheckModule&>(moduleL).execute("reset", nullptr);
  EXPECT_EQ(moduleL.frameCount(), 0);
  const std::vector<float> stillL = liveTestRun(moduleL, 10, false);
  for (int32 f = 0; f < 9; ++f) EXPECT_EQ(stillL[static_cast<size_t>(f)], 0.0f) << f;
  EXPECT_EQ(stillL[9], 0.5f);
  // Equal projections: equal spreads, exactly 1/2 however the face moves.
  const vfr_LiveCheckModule equalL = liveTestModule(1.0f);
  EXPECT_EQ(liveTestRun(equalL, 10, true).back(), 0.5f);
  // The list form of reset answers an empty pointer; other commands fail.
  vfr_LiveCheckModule otherL = liveTestModule(0.5f);
  liveTestRun(otherL, 3, true);
  EXPECT_FALSE(otherL.execute("reset", ebs_ObjectList()));
  EXPECT_EQ(otherL.frameCount(), 0);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { otherL.execute("start", nullptr); }).find("no function matches"),
            std::string::npos);
  // The count stays bounded and keeps reporting once the buffers are full.
  const std::vector<float> longL = liveTestRun(otherL, 25, true, 40);
  EXPECT_LT(otherL.frameCount(), 20);
  EXPECT_GT(longL.back(), 0.5f);
}

TEST(VfrLiveCheckModuleTest, RefusalsAndStoredForms) {
  vfr_LiveCheckModule moduleL = liveTestModule(0.5f);
  moduleL.analyzerE.clear();
  // Without an analyzer the confidence stays 0.
  for (float c : liveTestRun(moduleL, 11, true)) EXPECT_EQ(c, 0.0f);
  moduleL.bufSizeE = 1;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { liveTestRun(moduleL, 1, true); }).find("buf size must be at least 2"),
            std::string::npos);
  moduleL.refGraphE.clear();
  moduleL.bufSizeE = 4;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { liveTestRun(moduleL, 1, true); }).find("reference graph missing"),
            std::string::npos);
  // An analyzer without the second map.
  moduleL = liveTestModule(0.5f);
  ebs_ObjectSet halfL;
  halfL.element(0).assign(liveTestScaled(1.0f));
  moduleL.analyzerE.assign(halfL);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { liveTestRun(moduleL, 1, true); }).find("is not contained"),
            std::string::npos);

  const vfr_LiveCheckModule storedL = liveTestModule(0.5f);
  evcTestRoundTrip(storedL);
  std::string textL = tarselObjectBytes(storedL, esm_IO_ASCII);
  EXPECT_NE(textL.find("ref graph =         "), std::string::npos);
  std::string oldL = textL;
  const size_t fermiL = oldL.find("fermi factor =");
  ASSERT_NE(fermiL, std::string::npos);
  oldL.erase(fermiL, oldL.find('\n', fermiL) + 1 - fermiL);
  oldL.replace(oldL.find("1.01"), 4, "1.00");
  vfr_LiveCheckModule readL;
  tarselReadValue(readL, oldL, esm_IO_ASCII);
  EXPECT_EQ(readL.fermiFactorE, 500.0f);
  EXPECT_EQ(readL.workWidthE, 64);
  std::string smallL = textL;
  const size_t bufL = smallL.find("buf size = 10");
  ASSERT_NE(bufL, std::string::npos);
  smallL.replace(bufL, 13, "buf size = 1");
  EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselReadValue(readL, smallL, esm_IO_ASCII); })
                .find("buf size must be at least 2"),
            std::string::npos);
}
