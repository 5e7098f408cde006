// The scalar maps and the scalar-map relator.
#include "tarsel_legacy/modules/featurespace/vfs_cascademap.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/GaborCue/est_gaussiankernel.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuetestsupport.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_idcue.h"
#include "tarsel_legacy/Kernel/common/src/estimation/est_identitykernel.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_testmatrices.h"
#include "tarsel_legacy/modules/featurespace/vfs_hist2dscalarmap.h"
#include "tarsel_legacy/modules/featurespace/vfs_kernelscalarmap.h"
#include "tarsel_legacy/modules/featurespace/vfs_scalarmaprelator.h"

namespace {

// A stage that scores x · (1, 0).
vfs_KernelScalarMap vfsFirstElementStage() {
  vfs_KernelScalarMap stageL;
  stageL.kernelE.assign(est_IdentityKernel());
  stageL.vecE = etsVec({1, 0});
  return stageL;
}

// A 5 × 3 table whose pixel (x, y) holds 10 y + x, and 255 at the corner.
vfs_Hist2DScalarMap vfsHistMap() {
  vfs_Hist2DScalarMap mapL;
  mapL.vxE = etsVec({1, 0});
  mapL.vyE = etsVec({0, 1});
  mapL.confImageE.size(5, 3);
  for (int32 y = 0; y < 3; ++y) {
    for (int32 x = 0; x < 5; ++x) mapL.confImageE.row(y)[x] = static_cast<uint8>(10 * y + x);
  }
  mapL.confImageE.row(2)[4] = 255;
  return mapL;
}

}  // namespace

TEST(VfsScalarMapTest, CascadeStages) {
  vfs_CascadeMap cascadeL;
  EXPECT_EQ(cascadeL.map(etsVec({5, 5})), 1.0f);
  cascadeL.mapArrE.append().assign(vfsFirstElementStage());
  cascadeL.mapArrE.append().assign(vfsFirstElementStage());
  cascadeL.thrArrE = etsVec({0.5f, 1.5f});
  const struct {
    float x;
    float want;
  } casesL[] = {
      {0.0f, -1.0f},             // rejected by the first stage: (0 − 2) / 2
      {1.0f, (0.25f - 2) / 2},   // passes one, rejected by the second
      {3.5f, (1.5f + 1.0f) / 2}, // passes both: the mean half-margin
  };
  for (const auto& caseL : casesL) EXPECT_FLOAT_EQ(cascadeL.map(etsVec({caseL.x, 0})), caseL.want);
  cascadeL.thrArrE = etsVec({2, 2});
  EXPECT_EQ(cascadeL.map(etsVec({2, 0})), 0.0f);  // values at the thresholds pass
  evcTestRoundTrip(cascadeL);
  // Fewer thresholds than stages, empty stages and stages of other classes.
  vfs_CascadeMap badL;
  badL.mapArrE = cascadeL.mapArrE;
  badL.thrArrE = etsVec({1});
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { cascadeL = badL; }),
            "ert_Error vfs_CascadeMap& vfs_CascadeMap::operator=( const vfs_CascadeMap& mapA ):\n"
            "thr arr has 1 values for 2 stages");
  EXPECT_EQ(cascadeL.thrArrE.sizeE, 2);
  // More thresholds than stages: the surplus is never read.
  vfs_CascadeMap longerL;
  longerL.mapArrE = cascadeL.mapArrE;
  longerL.thrArrE = etsVec({2, 2, 9});
  vfs_CascadeMap assignedL;
  assignedL = longerL;
  EXPECT_EQ(assignedL.map(etsVec({2, 0})), 0.0f);
  evcTestRoundTrip(longerL);
  badL.thrArrE = etsVec({1, 1, 1});
  badL.mapArrE.append();
  EXPECT_NE(tarselThrownText<ert_Error>([&] { cascadeL = badL; }).find("map arr element 2 missing"),
            std::string::npos);
  std::string textL = tarselObjectBytes(cascadeL, esm_IO_ASCII);
  textL.replace(textL.find("thr arr = ebs_FloatArr size = 2"), 32, "thr arr = ebs_FloatArr size = 1");
  textL.replace(textL.find("2, 2 )"), 6, "2 )");
  vfs_CascadeMap readL;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselReadValue(readL, textL, esm_IO_ASCII); })
                .find("thr arr has 1 values for 2 stages"),
            std::string::npos)
      << textL;
  EXPECT_EQ(readL.mapArrE.size(), 0);
}

TEST(VfsScalarMapTest, KernelAndHistogramMaps) {
  vfs_KernelScalarMap kernelMapL;
  kernelMapL.kernelE.assign(est_GaussianKernel());
  kernelMapL.vecE = etsVec({0, 0});
  EXPECT_FLOAT_EQ(kernelMapL.map(etsVec({0, 0})), 1.0f);
  // The kernel's table: e^(−j/8) at ‖a − b‖² = j / 8, j = 4.
  EXPECT_NEAR(kernelMapL.map(etsVec({0.5f, 0.5f})), std::exp(-0.5), 1e-6);
  evcTestRoundTrip(kernelMapL);
  vfs_KernelScalarMap noKernelL;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { noKernelL.map(etsVec({1})); }),
            "ert_Error float vfs_KernelScalarMap::map( const ets_FloatVec& vecA ) const:\nkernel "
            "missing");
  noKernelL.vecE = etsVec({1});
  EXPECT_NE(tarselThrownText<ert_Error>([&] { kernelMapL = noKernelL; }).find("kernel missing"),
            std::string::npos);

  const vfs_Hist2DScalarMap histL = vfsHistMap();
  const struct {
    float x, y;
    float want;
  } casesL[] = {
      {1, 1, 255 / 256.0f},    // corner (w − 1, h − 1)
      {-1, -1, 0},             // corner (0, 0)
      {0, 0, 12 / 256.0f},     // the middle column 2 and row 1
      {0.25f, 2, 22 / 256.0f}, // u = 0.625: 2.5 rounds to even 2; v clamps to 1
      {7, -7, 4 / 256.0f},
  };
  for (const auto& caseL : casesL) {
    EXPECT_EQ(histL.map(etsVec({caseL.x, caseL.y})), caseL.want) << caseL.x << " " << caseL.y;
  }
  evcTestRoundTrip(histL);
  // A table wider than 32767 columns: its last column is read, not a
  // 16-bit index wrapped below the image.
  vfs_Hist2DScalarMap wideL;
  wideL.vxE = etsVec({1});
  wideL.vyE = etsVec({0});
  wideL.confImageE.size(40000, 1);
  wideL.confImageE.row(0)[39999] = 128;
  EXPECT_EQ(wideL.map(etsVec({1})), 0.5f);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { histL.map(etsVec({1})); }),
            "ert_Error float vfs_Hist2DScalarMap::map( const ets_FloatVec& vecA ) const:\nsizes 1 "
            "and 2 differ");
  vfs_Hist2DScalarMap emptyL;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { emptyL.map(etsVec({1})); }).find("conf image empty"),
            std::string::npos);
  emptyL.vxE = etsVec({1});
  vfs_Hist2DScalarMap copyL = vfsHistMap();
  EXPECT_NE(tarselThrownText<ert_Error>([&] { copyL = emptyL; }).find("conf image empty"),
            std::string::npos);
  EXPECT_EQ(copyL.vxE.sizeE, 2);
}

TEST(VfsScalarMapTest, RelatorThroughTheVectorRelation) {
  const evc_FloatCue aL = evcTestFloatCue({1, 2});
  const evc_FloatCue bL = evcTestFloatCue({3, 5});
  ets_FloatVec relationL;
  aL.vec(bL, relationL);
  vfs_ScalarMapRelator relatorL;
  EXPECT_FLOAT_EQ(relatorL.sim(aL, bL), static_cast<float>(relationL.sum()));
  vfs_CascadeMap rejectL;
  rejectL.mapArrE.append().assign(vfsFirstElementStage());
  rejectL.thrArrE = etsVec({1e9f});
  relatorL.scalarMapE.assign(rejectL);
  EXPECT_EQ(relatorL.sim(aL, bL), 0.0f);  // a map giving −1 gives 0
  evcTestRoundTrip(relatorL);
  // A cue without a vector relation raises its own error.
  EXPECT_NE(tarselThrownText<ert_Error>([&] { relatorL.sim(evc_IdCue(), bL); })
                .find("cannot compute vector relation"),
            std::string::npos);
}
