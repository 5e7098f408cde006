/*
 * Exercises the plane and space maps through their public calls and their stored forms. Plane maps
 * are built with setters and fit on first use; space maps have no setters, so their settings
 * arrive as text that is read in, and a fit follows on assignment or on the first map() call. The
 * cases cover the landing of centres, fits without weights, automatic widths, singular kernels,
 * refitting after changes, and the errors of reading, fitting and assigning.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_rbfmap2d.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_rbfmap3d.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_startup.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// Points keep the order of the list, and that order pairs point i of a source with point i of a
// target.
ege_Cluster2D rbfTestCluster(std::initializer_list<ets_Float2DVec> pointsA) {
  ege_Cluster2D clusterL;
  for (const ets_Float2DVec& pointL : pointsA) clusterL.append(pointL);
  return clusterL;
}

// Six centres are more than the two at which a plane map stops at its affine part, so kernels and
// weights come into play.
const ege_Cluster2D rbfTestSource =
    rbfTestCluster({{0, 0}, {4, 0}, {0, 4}, {4, 4}, {2, 1.5f}, {1, 3}});
const ege_Cluster2D rbfTestTarget =
    rbfTestCluster({{0.5f, 0}, {4, 0.5f}, {0, 4.5f}, {4.5f, 4}, {2.5f, 2}, {1, 2.5f}});

// Returns a map that is not fitted yet: the setters do no fitting, and copying a map leaves the
// copy stale. The affine kind stays ets_LINEAR and sigma stays 1, the defaults.
ege_RBFMap2D rbfTestMap(ege_RBFType typeA, const ege_Cluster2D& srcA = rbfTestSource,
                        const ege_Cluster2D& dstA = rbfTestTarget) {
  ege_RBFMap2D mapL;
  mapL.setSrcCluster(srcA);
  mapL.setDstCluster(dstA);
  mapL.setType(typeA);
  return mapL;
}

// The tolerance holds for each coordinate separately, not for the distance, and a NaN in either
// one makes the check fail.
bool rbfTestClose(const ets_Float2DVec& aA, const ets_Float2DVec& bA, float toleranceA = 1e-4f) {
  return std::fabs(aA.xE - bA.xE) <= toleranceA && std::fabs(aA.yE - bA.yE) <= toleranceA;
}

TEST(EgeRBFMapTest, CentresLandOnTheirTargets) {
  ege_init();
  // Stepping through the kernels as integers relies on their enum values being consecutive.
  for (int32 typeL = ege_RBF_LINEAR; typeL <= ege_RBF_HAIRY_AUTO_LOCAL; ++typeL) {
    ege_RBFMap2D mapL = rbfTestMap(static_cast<ege_RBFType>(typeL));
    for (int32 i = 0; i < rbfTestSource.size(); ++i) {
      // The first map() call of each kernel fits and the other five reuse that fit. Weights and
      // matrix entries are kept as floats, hence the wider tolerance of 2e-3.
      EXPECT_TRUE(rbfTestClose(mapL.map(rbfTestSource[i]), rbfTestTarget[i], 2e-3f))
          << ets_string(static_cast<ege_RBFType>(typeL)).cStr() << " centre " << i;
    }
    // One weight per centre shows that the kernel system was solved and not just the affine part.
    EXPECT_EQ(mapL.xCoeffs().sizeE, rbfTestSource.size());
  }
  // In place: input and output are the same vector.
  ege_RBFMap2D mapL = rbfTestMap(ege_RBF_THIN_PLATE_SPLINE);
  ets_Float2DVec pointL(1, 1);
  const ets_Float2DVec expectedL = mapL.map(pointL);
  // The comparison below can be exact, because both calls run the same arithmetic on the same fit.
  mapL.map(pointL, pointL);
  EXPECT_TRUE(pointL == expectedL);
}

TEST(EgeRBFMapTest, AffinePartAlone) {
  ege_init();
  // Two centres in 2D, three in 3D, or the identity kernel: the affine fit,
  // and the weights stay untouched.
  const ege_Cluster2D twoL = rbfTestCluster({{0, 0}, {2, 1}});
  const ege_Cluster2D twoTargetL = rbfTestCluster({{1, 1}, {3, 3}});
  ege_RBFMap2D pairL = rbfTestMap(ege_RBF_LINEAR, twoL, twoTargetL);
  // The same call that the fit makes for its affine part, so the map has to agree with it at a
  // point that is no centre.
  const ets_Float2DAlt pairAltL = twoL.alt(twoTargetL, ets_LINEAR);
  EXPECT_TRUE(rbfTestClose(pairL.map(ets_Float2DVec(5, -1)), pairAltL * ets_Float2DVec(5, -1)));
  // Two centres do not exceed the two dimensions, so the solver is skipped and the weight array
  // keeps its initial size of 0.
  EXPECT_EQ(pairL.xCoeffs().sizeE, 0);
  // Six centres would be enough for weights; here it is the kernel type that makes the fit skip
  // them.
  ege_RBFMap2D identityL = rbfTestMap(ege_RBF_IDENTITY);
  const ets_Float2DAlt affineL = rbfTestSource.alt(rbfTestTarget, ets_LINEAR);
  EXPECT_TRUE(rbfTestClose(identityL.map(ets_Float2DVec(7, 3)), affineL * ets_Float2DVec(7, 3)));
  EXPECT_EQ(identityL.xCoeffs().sizeE, 0);
  EXPECT_TRUE(identityL.alt() == affineL);

  ege_Cluster3D threeL, threeTargetL;
  for (const ets_Float3DVec& pointL :
       {ets_Float3DVec(0, 0, 0), ets_Float3DVec(1, 0, 2), ets_Float3DVec(0, 3, 1)}) {
    threeL.append(pointL);
    // The targets are an affine image of the sources: (1, 0, 2) goes to (3, 0, 4).
    threeTargetL.append(pointL * 2 + ets_Float3DVec(1, 0, 0));
  }
  ege_RBFMap3D source3DL;
  std::string formL =
      "ege_RBFMap3D ege_RBFMap3D version = 1.01 \nsrc cluster = " +
      tarselValueBytes(threeL, esm_IO_ASCII) + "\ndst cluster = " +
      tarselValueBytes(threeTargetL, esm_IO_ASCII) +
      "\ntype = ege_RBF_GAUSSIAN\nalt type = ets_LINEAR\nsigma = 1\n";
  tarselReadValue(source3DL, formL, esm_IO_ASCII);
  ege_RBFMap3D map3DL;
  // This assignment does the fitting. The alt() call below needs it, since alt() of a 3D map
  // returns what is stored without fitting first.
  map3DL = source3DL;
  const ets_Float3DAlt alt3DL = threeL.alt(threeTargetL, ets_LINEAR);
  EXPECT_TRUE(map3DL.alt() == alt3DL);
  EXPECT_TRUE(map3DL.map(ets_Float3DVec(1, 1, 1)) == alt3DL * ets_Float3DVec(1, 1, 1));
  EXPECT_EQ(map3DL.zCoeffs().sizeE, 0);
  // The settings come back byte for byte after reading, assigning and fitting, as this kernel
  // leaves sigma alone.
  EXPECT_EQ(tarselValueBytes(map3DL, esm_IO_ASCII), formL);
}

TEST(EgeRBFMapTest, AutomaticWidthsAndSingularKernels) {
  ege_init();
  ege_RBFMap2D gaussL = rbfTestMap(ege_RBF_GAUSSIAN_AUTO);
  // Still the default: the automatic width is found while the kernel matrix is built, which the
  // next map() call triggers.
  EXPECT_FLOAT_EQ(gaussL.sigma(), 1);
  gaussL.map(ets_Float2DVec(1, 1));
  // The closest centres: (0, 4) and (1, 3), d² = 2.
  EXPECT_FLOAT_EQ(gaussL.sigma(), std::sqrt(2.0f));
  // The stored sigma is the one the fit derived, so writing before and after the first use gives
  // different text for an automatic kernel.
  const std::string textL = tarselValueBytes(gaussL, esm_IO_ASCII);
  EXPECT_NE(textL.find("\nsigma = 1.41421"), std::string::npos) << textL;

  // Two coinciding centres: both solves fail, the map still gives values.
  TarselMessageSink sinkL;
  // Centres 1 and 2 are both (1, 0), which gives the kernel matrix two equal rows. Four centres
  // exceed two, so the solver does run.
  ege_RBFMap2D twinL = rbfTestMap(ege_RBF_LINEAR, rbfTestCluster({{0, 0}, {1, 0}, {1, 0}, {0, 2}}),
                                  rbfTestCluster({{0, 0}, {1, 1}, {1, 1}, {0, 2}}));
  EXPECT_NO_THROW(twinL.map(ets_Float2DVec(0.5f, 0.5f)));
  // One message per coordinate, both printed during the single fit. The assertion stops the test
  // here if there are fewer, before texts()[1] is touched.
  ASSERT_EQ(sinkL.texts().size(), 2u);
  EXPECT_EQ(sinkL.texts()[0], "init: matrix inversion failed for xCoeffs.\n");
  EXPECT_EQ(sinkL.texts()[1], "init: matrix inversion failed for yCoeffs.\n");
  // A failed solve still counts as a fit, so later calls do not repeat the solve or its messages.
  EXPECT_TRUE(twinL.initialized());
}

TEST(EgeRBFMapTest, ChangesAndRefits) {
  ege_init();
  ege_RBFMap2D mapL = rbfTestMap(ege_RBF_LINEAR);
  mapL.map(ets_Float2DVec(1, 1));
  ASSERT_TRUE(mapL.initialized());
  // Setting values that are already present must keep the fit; each of these three setters returns
  // before it clears the flag.
  mapL.setType(ege_RBF_LINEAR);
  mapL.setAltType(ets_LINEAR);
  mapL.setSrcCluster(rbfTestSource);
  EXPECT_TRUE(mapL.initialized());
  // Forcing skips the comparison, so even an equal cluster makes the fit stale.
  mapL.setSrcCluster(rbfTestSource, true);
  EXPECT_FALSE(mapL.initialized());
  mapL.map(ets_Float2DVec(1, 1));
  // Held as an object of its own: a reference would follow the refit below and be compared with
  // itself.
  const ebs_FloatArr linearWeightsL = mapL.xCoeffs();
  mapL.setType(ege_RBF_HAIRY);
  EXPECT_FALSE(mapL.initialized());
  mapL.map(ets_Float2DVec(1, 1));
  EXPECT_FALSE(mapL.xCoeffs().isEqual(linearWeightsL));

  // Reading into a map that was used refits to what was read.
  const ege_RBFMap2D otherL = rbfTestMap(ege_RBF_LINEAR, rbfTestTarget, rbfTestSource);
  // Fitted in the forward direction first, so that weights left over from it would show up in the
  // check after reading.
  ege_RBFMap2D reusedL = rbfTestMap(ege_RBF_LINEAR);
  reusedL.map(ets_Float2DVec(1, 1));
  tarselReadValue(reusedL, tarselValueBytes(otherL, esm_IO_BINARY), esm_IO_BINARY);
  EXPECT_FALSE(reusedL.initialized());
  // otherL has the clusters swapped, so centre (2.5, 2) has to land on (2, 1.5).
  EXPECT_TRUE(rbfTestClose(reusedL.map(rbfTestTarget[4]), rbfTestSource[4]));

  // A 3D map that was only read fits on its first use.
  ege_Cluster3D srcL, dstL;
  for (int32 i = 0; i < rbfTestSource.size(); ++i) {
    // The source z values run 0, 1, 0, 1, 0, 1 and the target ones 0, 1, 2, 0, 1, 2, so z moves by
    // a pattern of its own and its weights are tested along with those of x.
    srcL.append(ets_Float3DVec(rbfTestSource[i].xE, rbfTestSource[i].yE, static_cast<float>(i % 2)));
    dstL.append(ets_Float3DVec(rbfTestTarget[i].xE, rbfTestTarget[i].yE, static_cast<float>(i % 3)));
  }
  const std::string formL =
      "ege_RBFMap3D ege_RBFMap3D version = 1.01 \nsrc cluster = " +
      tarselValueBytes(srcL, esm_IO_ASCII) + "\ndst cluster = " + tarselValueBytes(dstL, esm_IO_ASCII) +
      "\ntype = ege_RBF_THIN_PLATE_SPLINE\nalt type = ets_RIGID\nsigma = 1\n";
  ege_RBFMap3D readL;
  tarselReadValue(readL, formL, esm_IO_ASCII);
  for (int32 i = 0; i < srcL.size(); ++i) {
    const ets_Float3DVec imageL = readL.map(srcL[i]);
    EXPECT_NEAR(imageL.xE, dstL[i].xE, 2e-3) << i;
    EXPECT_NEAR(imageL.zE, dstL[i].zE, 2e-3) << i;
  }
  // The copy constructor goes through the typed assignment, so copyL is fitted without any map()
  // call, as its six z weights show.
  ege_RBFMap3D copyL(readL);
  EXPECT_TRUE(copyL == readL);
  EXPECT_EQ(copyL.zCoeffs().sizeE, srcL.size());
  // Weights are not stored and this kernel does not change sigma, so the fits leave both binary
  // forms equal.
  EXPECT_EQ(tarselValueBytes(copyL, esm_IO_BINARY), tarselValueBytes(readL, esm_IO_BINARY));
}

TEST(EgeRBFMapTest, StoredFormsAndErrors) {
  ege_init();
  // A single centre leaves the map with its affine part, here the shift by (2, 2) that takes (1,
  // 2) to (3, 4).
  ege_RBFMap2D mapL = rbfTestMap(ege_RBF_TRANS_FUNC, rbfTestCluster({{1, 2}}),
                                 rbfTestCluster({{3, 4}}));
  mapL.setAltType(ets_TRANS);
  EXPECT_EQ(tarselValueBytes(mapL, esm_IO_ASCII),
            "ege_RBFMap2D ege_RBFMap2D version = 1.01 \nsrc cluster = ege_Cluster2D 1.00 size = "
            "1\n( 1, 2 )\n\ndst cluster = ege_Cluster2D 1.00 size = 1\n( 3, 4 )\n\ntype = "
            "ege_RBF_TRANS_FUNC\nalt type = ets_TRANS\nsigma = 1\n");
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    ege_RBFMap2D readL;
    tarselReadValue(readL, tarselValueBytes(mapL, typeL), typeL);
    EXPECT_TRUE(readL == mapL);
    EXPECT_TRUE(readL.map(ets_Float2DVec(1, 2)) == ets_Float2DVec(3, 4));
  }
  ege_RBFMap2D changedL(mapL);
  EXPECT_TRUE(changedL == mapL);
  // The copy holds its own settings, so this change must not reach mapL, which the cases below
  // still use.
  changedL.setType(ege_RBF_HAIRY);
  EXPECT_FALSE(changedL == mapL);

  const std::string textL = tarselValueBytes(mapL, esm_IO_ASCII);
  // Swaps the first occurrence of fromA. It has to occur in the text, because replace() throws
  // std::out_of_range when find() returns npos.
  const auto replacedL = [&](const char* fromA, const char* toA) {
    std::string bytesL = textL;
    bytesL.replace(bytesL.find(fromA), std::strlen(fromA), toA);
    return bytesL;
  };
  // Each entry spoils one spot of a valid text form: kernel name, version, label and affine kind,
  // paired with a piece of the expected message.
  const struct {
    std::string bytes;
    const char* error;
  } badL[] = {
      {replacedL("ege_RBF_TRANS_FUNC", "ege_rbf_trans_func"),
       "ert_Error ege_RBFType( ebs_String stringA ): invalid string 'ege_rbf_trans_func'"},
      {replacedL("version = 1.01", "version = 1.02"), "higher version number '1.02'"},
      {replacedL("dst cluster", "target cluster"), "does not match"},
      {replacedL("ets_TRANS\n", "ets_LINEAR_FIT\n"), "invalid string 'ets_LINEAR_FIT'"},
  };
  for (const auto& c : badL) {
    // A new map for each case, so that a read that threw halfway cannot affect the next one.
    ege_RBFMap2D readL;
    std::string errorL =
        tarselThrownText<ert_Error>([&] { tarselReadValue(readL, c.bytes, esm_IO_ASCII); });
    EXPECT_NE(errorL.find(c.error), std::string::npos) << errorL;
  }
  // The valid kernel numbers end at 11, so 12 is the first one past the table.
  EXPECT_EQ(tarselThrownText<ert_Error>([] { ets_string(static_cast<ege_RBFType>(12)); }),
            "ert_Error ets_string( ege_RBFType ): invalid type number '12'");
  // The longest of three names that begin alike: ege_RBF_HAIRY and ege_RBF_HAIRY_AUTO are both
  // prefixes of it, so a match on the beginning would pick the wrong kernel.
  EXPECT_EQ(ege_rbfType("ege_RBF_HAIRY_AUTO_LOCAL"), ege_RBF_HAIRY_AUTO_LOCAL);

  // Clusters of different sizes, found on the first use.
  ege_RBFMap2D unevenL = rbfTestMap(ege_RBF_LINEAR, rbfTestSource, rbfTestCluster({{1, 1}}));
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { unevenL.map(ets_Float2DVec(0, 0)); }),
            "ert_Error void ege_RBFMap2D::init() const: source and destination clusters have "
            "incompatible size '6' '1'");
  // The failed fit left the flag cleared, so alt() tries again and throws again instead of
  // returning a half-made result.
  EXPECT_NE(tarselThrownText<ert_Error>([&] { unevenL.alt(); }).find("incompatible size"),
            std::string::npos);
  ege_RBFMap3D uneven3DL;
  // Reading accepts clusters of sizes 1 and 0, since the sizes are compared in the fit.
  tarselReadValue(uneven3DL,
                  "ege_RBFMap3D ege_RBFMap3D version = 1.01 \nsrc cluster = ege_Cluster3D "
                  "ege_Object3D version = 1.00 \nversion nr. of ege_Cluster3D = 1.00 \nsize = "
                  "1\n( 1, 2, 3 )\n\ndst cluster = ege_Cluster3D ege_Object3D version = 1.00 "
                  "\nversion nr. of ege_Cluster3D = 1.00 \nsize = 0\n\ntype = ege_RBF_LINEAR\nalt "
                  "type = ets_LINEAR\nsigma = 1\n",
                  esm_IO_ASCII);
  ege_RBFMap3D target3DL;
  // The assignment copies the settings first and then fits, so the error comes from the target's
  // init().
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { target3DL = uneven3DL; }),
            "ert_Error void ege_RBFMap3D::init() const: source and destination clusters have "
            "incompatible size '1' '0'");
  // A kernel type outside the table, stored in the binary form.
  ege_RBFMap2D undefinedL = rbfTestMap(static_cast<ege_RBFType>(99));
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { undefinedL.map(ets_Float2DVec(0, 0)); }),
            "ert_Error estimateRBFTransform: undefined radial basis function type '99'");
  ebs_IntObj otherL;
  // The cast makes the call go through the base class, so the virtual operator has to reach the
  // map's override, which rejects the foreign class.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { static_cast<ebs_Object&>(undefinedL) = otherL; }),
            "ert_Error ebs_Object& ege_RBFMap2D::operator=( const ebs_Object& objectA ): cannot "
            "convert class 'ebs_IntObj&' into 'ege_RBFMap2D&'");
}

}  // namespace
