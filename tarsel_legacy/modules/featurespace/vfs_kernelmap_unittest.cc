// The composite vector maps: blend, local parts, split parts and the kernel
// mixture.
#include "tarsel_legacy/modules/featurespace/vfs_kernelmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/GaborCue/est_gaussiankernel.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuetestsupport.h"
#include "tarsel_legacy/Kernel/common/src/estimation/est_fermikernel.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_testmatrices.h"
#include "tarsel_legacy/modules/featurespace/vfs_bimap.h"
#include "tarsel_legacy/modules/featurespace/vfs_cascademap.h"
#include "tarsel_legacy/modules/featurespace/vfs_identitymap.h"
#include "tarsel_legacy/modules/featurespace/vfs_localmaparr.h"
#include "tarsel_legacy/modules/featurespace/vfs_splitmap.h"
#include "tarsel_legacy/modules/featurespace/vfs_transvecmap.h"

namespace {

std::vector<float> vfsCompElements(const ets_FloatVec& vecA) {
  return std::vector<float>(vecA.dataE, vecA.dataE + vecA.sizeE);
}

vfs_TransVecMap vfsShift(std::initializer_list<float> byA) {
  vfs_TransVecMap mapL;
  mapL.vecE = etsVec(byA);
  return mapL;
}

}  // namespace

TEST(VfsCompositeMapTest, BlendOfTwoMaps) {
  vfs_BiMap biL;
  biL.mapQE.assign(vfsShift({10, 10}));
  vfs_CascadeMap oneL;  // no stages: always 1
  biL.scalarMapE.assign(oneL);
  const ets_FloatVec xL = etsVec({1, 2});
  // Map R missing: refused even though a = 1.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { biL.map(xL); }),
            "ert_Error const ets_VectorMap& vfs_BiMap::map( const ets_FloatVec& inVecA, "
            "ets_FloatVec& outVecA ) const:\nMissing or incorrect vector map 2");
  biL.mapRE.assign(vfs_IdentityMap());
  EXPECT_EQ(vfsCompElements(biL.map(xL)), (std::vector<float>{11, 12}));
  vfs_CascadeMap nothingL;  // one stage at its threshold: 0
  nothingL.mapArrE.append().assign(oneL);
  nothingL.thrArrE = etsVec({1});
  biL.scalarMapE.assign(nothingL);
  EXPECT_EQ(vfsCompElements(biL.map(xL)), (std::vector<float>{1, 2}));
  vfs_CascadeMap zeroL;  // a rejecting stage: (0 − 1) / 1 = −1
  zeroL.mapArrE.append().assign(oneL);
  zeroL.thrArrE = etsVec({3});
  biL.scalarMapE.assign(zeroL);
  biL.weightPreMapE.assign(vfs_IdentityMap());
  // a = −1: −1 · Q + 2 · R.
  EXPECT_EQ(vfsCompElements(biL.map(xL)), (std::vector<float>{-9, -8}));
  evcTestRoundTrip(biL);
  vfs_BiMap emptyL;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { emptyL.map(xL); })
                .find("Missing or incorrect scalar map"),
            std::string::npos);
  emptyL.scalarMapE.assign(oneL);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { emptyL.map(xL); })
                .find("Missing or incorrect vector map 1"),
            std::string::npos);
  // Members of other classes are stored and read as they are and reported
  // on use.
  vfs_BiMap foreignL = biL;
  foreignL.scalarMapE.assign(vfs_IdentityMap());
  foreignL.mapRE.assign(oneL);
  const vfs_BiMap readL = tarselValueRead<vfs_BiMap>(tarselObjectBytes(foreignL, esm_IO_ASCII), esm_IO_ASCII);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { readL.map(xL); }).find("Missing or incorrect scalar map"),
            std::string::npos);
  foreignL.scalarMapE.assign(oneL);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { foreignL.map(xL); })
                .find("Missing or incorrect vector map 2"),
            std::string::npos);
}

TEST(VfsCompositeMapTest, LocalAndSplitParts) {
  vfs_LocalMapArr localL;
  localL.sizeArrE.append(2);
  localL.sizeArrE.append(3);
  localL.mapArrE.append().assign(vfs_IdentityMap());
  localL.mapArrE.append();
  const ets_FloatVec fiveL = etsVec({1, 2, 3, 4, 5});
  ets_FloatVec outL;
  localL.map(fiveL, outL);
  EXPECT_EQ(vfsCompElements(outL), (std::vector<float>{1, 2}));
  // Warm: the output keeps its storage.
  const float* storageL = outL.dataE;
  localL.map(fiveL, outL);
  EXPECT_EQ(outL.dataE, storageL);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { localL.map(etsVec({1, 2, 3, 4}), outL); }),
            "ert_Error const ets_VectorMap& vfs_LocalMapArr::map( const ets_FloatVec& inVecA, "
            "ets_FloatVec& outVecA ) const:\n input vector size (4) differs from local size sum (5)");
  localL.mapArrE.set(1, vfsShift({1, 1, 1}));
  EXPECT_EQ(vfsCompElements(localL.map(fiveL)), (std::vector<float>{1, 2, 4, 5, 6}));
  evcTestRoundTrip(localL);
  // A negative part size is taken as stored and refused where it is used.
  vfs_LocalMapArr negativeL;
  negativeL.sizeArrE.append(-1);
  negativeL.sizeArrE.append(2);
  vfs_LocalMapArr takenL;
  takenL = negativeL;
  EXPECT_EQ(takenL.sizeArrE.sizeE, 2);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { takenL.map(etsVec({1})); }).find("size arr element 0 negative"),
            std::string::npos);

  vfs_SplitMap splitL;
  splitL.size1E = 2;
  splitL.offs2E = 1;
  splitL.size2E = 2;
  const ets_FloatVec threeL = etsVec({1, 2, 3});
  EXPECT_TRUE(vfsCompElements(splitL.map(threeL)).empty());
  splitL.map2E.assign(vfs_IdentityMap());
  EXPECT_EQ(vfsCompElements(splitL.map(threeL)), (std::vector<float>{2, 3}));
  splitL.map1E.assign(vfs_IdentityMap());
  EXPECT_EQ(vfsCompElements(splitL.map(threeL)), (std::vector<float>{1, 2, 2, 3}));
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { splitL.map(etsVec({1, 2})); }),
            "ert_Error const ets_VectorMap& vfs_SplitMap::map( const ets_FloatVec& inVecA, "
            "ets_FloatVec& outVecA ) const:\ninput vector size too small");
  evcTestRoundTrip(splitL);
  // A part longer than the room the previous output left.
  ets_FloatVec splitOutL;
  splitL.map(threeL, splitOutL);
  splitL.size2E = 3;
  splitL.map(etsVec({1, 2, 3, 4}), splitOutL);
  EXPECT_EQ(vfsCompElements(splitOutL), (std::vector<float>{1, 2, 2, 3, 4}));
  // Negative offsets and sizes are taken as stored; an offset below 0 is
  // refused where the part is taken, a part of negative size is empty.
  vfs_SplitMap badL;
  badL.offs1E = -1;
  splitL = badL;
  EXPECT_EQ(splitL.offs1E, -1);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { splitL.map(threeL); }).find("negative offset"), std::string::npos);
  vfs_SplitMap emptyPartL;
  emptyPartL.offs1E = 1;
  emptyPartL.size1E = -1;
  emptyPartL.map1E.assign(vfs_IdentityMap());
  EXPECT_TRUE(vfsCompElements(emptyPartL.map(threeL)).empty());
}

TEST(VfsCompositeMapTest, KernelMixture) {
  vfs_KernelMap mixL;
  mixL.vecArrE = etsMat({{0, 0}, {1, 1}});
  mixL.kernelArrE.append().assign(est_GaussianKernel());
  mixL.mapArrE.append().assign(vfsShift({1, 0}));
  mixL.mapArrE.append().assign(vfsShift({0, 1}));
  const ets_FloatVec xL = etsVec({0, 0});
  // Weights 1 and e^(−2), normalised: the last kernel serves both maps.
  const double w0L = 1.0 / (1.0 + std::exp(-2.0));
  const double w1L = std::exp(-2.0) / (1.0 + std::exp(-2.0));
  std::vector<float> gotL = vfsCompElements(mixL.map(xL));
  ASSERT_EQ(gotL.size(), 2u);
  EXPECT_NEAR(gotL[0], w0L, 1e-6);
  EXPECT_NEAR(gotL[1], w1L, 1e-6);
  // Concatenated, with the bypass part after the map parts.
  mixL.additiveE = false;
  mixL.bypassWeightE = 1.0f;
  gotL = vfsCompElements(mixL.map(etsVec({0, 0})));
  ASSERT_EQ(gotL.size(), 6u);
  const double normL = 1.0 / (1.0 + std::exp(-2.0) + 1.0);
  EXPECT_NEAR(gotL[0], normL, 1e-6);
  EXPECT_NEAR(gotL[3], std::exp(-2.0) * normL, 1e-6);
  EXPECT_EQ(gotL[4], 0.0f);
  evcTestRoundTrip(mixL);
  // The kernels relate over the input's elements, a longer centre
  // included; the member maps' size errors pass through.
  EXPECT_NE(tarselThrownText<ert_Error>([&] { mixL.map(etsVec({1})); }).find("floatVecA.sizeE (2) != sizeE (1)"),
            std::string::npos);
  // All kernel responses 0: a zero vector of the maps' output size.
  vfs_KernelMap zeroL;
  est_FermiKernel flatL;
  flatL.factorE = 1e6f;
  flatL.thresholdE = 1.0f;
  zeroL.vecArrE = etsMat({{1, 0}});
  zeroL.kernelArrE.append().assign(flatL);
  zeroL.mapArrE.append().assign(vfsShift({5, 5}));
  EXPECT_EQ(vfsCompElements(zeroL.map(etsVec({0, 0}))), (std::vector<float>{0, 0}));
  // Spheric: unit parts, a unit result.
  zeroL.kernelArrE.set(0, est_GaussianKernel());
  zeroL.sphericE = true;
  gotL = vfsCompElements(zeroL.map(etsVec({1, 0})));
  EXPECT_NEAR(gotL[0], 6 / std::sqrt(61.0), 1e-6);  // (6, 5) at unit length
  EXPECT_NEAR(gotL[1], 5 / std::sqrt(61.0), 1e-6);
  // Members that do not fit.
  vfs_KernelMap badL;
  badL.mapArrE.append().assign(vfs_IdentityMap());
  EXPECT_NE(tarselThrownText<ert_Error>([&] { mixL = badL; }).find("kernel arr empty for 1 maps"),
            std::string::npos);
  badL.kernelArrE.append().assign(est_GaussianKernel());
  EXPECT_NE(tarselThrownText<ert_Error>([&] { mixL = badL; }).find("vec arr has 0 centres for 1 maps"),
            std::string::npos);
  badL.kernelArrE.append();
  EXPECT_NE(tarselThrownText<ert_Error>([&] { mixL = badL; }).find("kernel arr element 1 missing"),
            std::string::npos);
  EXPECT_EQ(mixL.mapArrE.size(), 2);
}
