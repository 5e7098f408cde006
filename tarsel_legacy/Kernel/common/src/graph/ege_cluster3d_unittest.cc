/*
 * Exercises the 3D cluster: affine maps estimated between paired points, transforms in place,
 * growth of the array, drawing and both stored forms. The fitting tests push known points through
 * a known map and compare the estimate with that map or with the estimate of a simpler kind. One
 * constant source of five points is shared and only read, so the tests don't depend on each
 * other's order. Each test calls ege_init before anything else.
 */
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/Graphics/egr_recordinggraphics.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster2d.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_startup.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

ege_Cluster3D cluster3DOf(std::initializer_list<ets_Float3DVec> pointsA) {
  ege_Cluster3D clusterL;
  for (const ets_Float3DVec& pointL : pointsA) clusterL.append(pointL);
  return clusterL;
}

// The map works in place, so it is applied to a copy and the source stays usable as the other half
// of the pair.
ege_Cluster3D cluster3DMapped(const ege_Cluster3D& clusterA, const ets_Float3DAlt& altA) {
  ege_Cluster3D imageL(clusterA);
  imageL.map(altA);
  return imageL;
}

// The tolerance is absolute and applies to each matrix element and each shift component by itself.
bool cluster3DAltsClose(const ets_Float3DAlt& aA, const ets_Float3DAlt& bA,
                        float toleranceA = 1e-4f) {
  const auto aL = aA.matE.elements();
  const auto bL = bA.matE.elements();
  for (size_t i = 0; i < aL.size(); ++i) {
    // Written as a negated <= so that a NaN element, for which every comparison is false, counts
    // as a mismatch.
    if (!(std::fabs(aL[i] - bL[i]) <= toleranceA)) return false;
  }
  return std::fabs(aA.vecE.xE - bA.vecE.xE) <= toleranceA &&
         std::fabs(aA.vecE.yE - bA.vecE.yE) <= toleranceA &&
         std::fabs(aA.vecE.zE - bA.vecE.zE) <= toleranceA;
}

// Takes the matrix first, while the constructor takes the vector first.
ets_Float3DAlt cluster3DAltOf(const ets_Float3DMat& matA, const ets_Float3DVec& vecA) {
  return ets_Float3DAlt(vecA, matA);
}

// The points don't lie in one plane: the second to fourth, seen from the first at the origin, have
// determinant 19.5. The linear fit therefore has an inverse to work with.
const ege_Cluster3D cluster3DSource =
    cluster3DOf({{0, 0, 0}, {3, 0.5f, 1}, {1, 2, -1}, {-1, 1.5f, 2}, {2, -1, 0.5f}});

TEST(EgeCluster3DTest, AltRecoversTheMapsOfEachKind) {
  ege_init();
  ets_Float3DMat rotationL;
  rotationL.setRotation(ets_Float3DVec(0.2f, -0.4f, 0.3f));
  const ets_Float3DVec shiftL(4, -2, 1);
  const struct {
    ets_AltType type;
    ets_Float3DAlt map;
  } casesL[] = {
      {ets_TRANS, cluster3DAltOf({1, 0, 0, 0, 1, 0, 0, 0, 1}, shiftL)},
      {ets_TRANS_SCALE, cluster3DAltOf({2, 0, 0, 0, 2, 0, 0, 0, 2}, shiftL)},
      {ets_TRANS_SCALE_XYZ, cluster3DAltOf({2, 0, 0, 0, 0.5f, 0, 0, 0, 3}, shiftL)},
      {ets_RIGID, cluster3DAltOf(rotationL * 1.5f, shiftL)},
      {ets_LINEAR, cluster3DAltOf({1, 0.5f, -0.2f, 0.3f, 2, 0.1f, -1, 0, 0.7f}, shiftL)},
  };
  // Each target is an exact image under a map of the requested kind, so the fit must return the
  // map itself. The rigid case carries a factor 1.5, which shows that ets_RIGID also estimates a
  // uniform scale.
  for (const auto& c : casesL) {
    const ege_Cluster3D targetL = cluster3DMapped(cluster3DSource, c.map);
    EXPECT_TRUE(cluster3DAltsClose(cluster3DSource.alt(targetL, c.type), c.map))
        << ets_string(c.type).cStr();
  }
  ets_Float3DAlt identityL = cluster3DSource.alt(cluster3DSource, ets_IDENTITY);
  EXPECT_TRUE(cluster3DAltsClose(identityL, cluster3DAltOf({1, 0, 0, 0, 1, 0, 0, 0, 1}, {})));
  // Two empty clusters have equal sizes, so they are accepted, and even the linear kind then
  // yields the identity.
  EXPECT_TRUE(cluster3DAltsClose(ege_Cluster3D().alt(ege_Cluster3D(), ets_LINEAR), identityL));
  // The rotation is taken as the decomposition gives it: a mirrored copy
  // is fitted by a reflection.
  const ets_Float3DAlt mirrorL = cluster3DAltOf({-1, 0, 0, 0, 1, 0, 0, 0, 1}, {});
  const ets_Float3DAlt fittedL =
      cluster3DSource.alt(cluster3DMapped(cluster3DSource, mirrorL), ets_RIGID);
  EXPECT_TRUE(cluster3DAltsClose(fittedL, mirrorL));
  // The determinant tells the two cases apart: a proper rotation would give +1.
  EXPECT_NEAR(fittedL.matE.det(), -1, 1e-4);
}

// With too few points a simpler kind is estimated: linear needs more than three points, rigid more
// than two, and a scale more than one.
TEST(EgeCluster3DTest, AltDowngradesAndRefusals) {
  ege_init();
  const ets_Float3DAlt mapL = cluster3DAltOf({1, 0.5f, -0.2f, 0.3f, 2, 0.1f, -1, 0, 0.7f}, {1, 2, 3});
  // (points, requested type, the type whose estimate comes back)
  const struct {
    int32 points;
    ets_AltType requested;
    ets_AltType given;
  } casesL[] = {
      {3, ets_LINEAR, ets_RIGID},
      {2, ets_RIGID, ets_TRANS_SCALE},
      {2, ets_LINEAR, ets_TRANS_SCALE},
      {1, ets_LINEAR, ets_TRANS},
      {1, ets_TRANS_SCALE, ets_TRANS},
  };
  for (const auto& c : casesL) {
    ege_Cluster3D sourceL;
    for (int32 i = 0; i < c.points; ++i) sourceL.append(cluster3DSource[i]);
    const ege_Cluster3D targetL = cluster3DMapped(sourceL, mapL);
    // Compares two estimates from the same points, not with mapL, because so few points don't
    // determine a general linear map.
    EXPECT_TRUE(cluster3DAltsClose(sourceL.alt(targetL, c.requested), sourceL.alt(targetL, c.given)))
        << c.points << " points";
  }
  EXPECT_EQ(tarselThrownText<ert_Error>([] { cluster3DSource.alt(cluster3DSource, ets_RIGID_L2); }),
            "ert_Error ets_Float3DAlt ege_Cluster3D::alt( const ege_Cluster3D& clusterA, "
            "ets_AltType altTypeA ) const: altType 'ets_RIGID_L2' is not handled");
  // The empty cluster differs from the five source points in size, and pairing needs equal counts.
  EXPECT_EQ(tarselThrownText<ert_Error>([] { cluster3DSource.alt(ege_Cluster3D(), ets_TRANS); }),
            "ert_Error ets_Float3DAlt ege_Cluster3D::alt( const ege_Cluster3D& clusterA, "
            "ets_AltType altTypeA ) const: clusterA.size() = '0' differs from size() = '5' ");
  // 12 is cast past the named kinds; only the part of the message with the number is compared.
  EXPECT_NE(tarselThrownText<ert_Error>(
                [] { cluster3DSource.alt(cluster3DSource, static_cast<ets_AltType>(12)); })
                .find("invalid type number '12'"),
            std::string::npos);
}

TEST(EgeCluster3DTest, FlatClusters) {
  ege_init();
  // Four points in the plane z = 1: the linear fit has no inverse, says so
  // on the standard output and falls back to the spread ratio.
  const ege_Cluster3D flatL = cluster3DOf({{0, 0, 1}, {2, 0, 1}, {0, 1, 1}, {3, 3, 1}});
  ege_Cluster3D targetL(flatL);
  // The centre is (1.25, 1, 1), so doubling about it and then adding (1, 1, 1) maps p to 2p +
  // (-0.25, 0, 0).
  targetL.scale(2, flatL.center());
  targetL.translate({1, 1, 1});
  // Capturing has to start before the fit, which prints its notice while it runs.
  testing::internal::CaptureStdout();
  const ets_Float3DAlt linearL = flatL.alt(targetL, ets_LINEAR);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "no success\n");
  const ets_Float3DVec centerL = flatL.center();
  ets_Float3DAlt expectedL;
  expectedL.setScale(2, centerL);
  expectedL.vecE += ets_Float3DVec(1, 1, 1);
  EXPECT_TRUE(cluster3DAltsClose(linearL, expectedL));
  // One scale per axis: no spread in z, so sz = sqrt(Qz × 1e20).
  ege_Cluster3D liftedL(flatL);
  // Lifting one point gives the target a z spread that the source lacks. The mean z becomes 1.125,
  // so Qz = 0.375² + 3 × 0.125² = 0.1875 and sz is about 4.33e9.
  liftedL[0].zE = 1.5f;
  const ets_Float3DAlt axesL = flatL.alt(liftedL, ets_TRANS_SCALE_XYZ);
  float qzL = 0;
  for (int32 i = 0; i < 4; ++i) {
    float dzL = liftedL[i].zE - liftedL.center().zE;
    qzL += dzL * dzL;
  }
  EXPECT_FLOAT_EQ(axesL.matE.a33E, std::sqrt(qzL * 1e20f));
  // The x coordinates were not touched, so the huge z factor must not leak into the x axis.
  EXPECT_FLOAT_EQ(axesL.matE.a11E, 1);
}

TEST(EgeCluster3DTest, TransformsGridsAndAppends) {
  ege_init();
  ege_Cluster3D gridL;
  // With ny = 1 the y step of 9 never shows, while z goes from 3 to 7 after both x values are
  // done.
  gridL.grid(1, 2, 3, 2, 1, 2, 0.5f, 9, 4);
  const ets_Float3DVec orderL[] = {{1, 2, 3}, {1.5f, 2, 3}, {1, 2, 7}, {1.5f, 2, 7}};
  ASSERT_EQ(gridL.size(), 4);
  for (int32 i = 0; i < 4; ++i) EXPECT_TRUE(gridL[i] == orderL[i]) << i;
  // A zero count along one axis empties the cluster, including the four points it held before.
  gridL.grid(0, 0, 0, 2, 0, 2, 1);
  EXPECT_EQ(gridL.size(), 0);

  // A negative zero counts as zero: only the third coordinate moves.
  ege_Cluster3D movedL = cluster3DOf({{1, 2, 3}});
  movedL.translate({-0.0f, 0, 5});
  EXPECT_TRUE(movedL[0] == ets_Float3DVec(1, 2, 8));
  movedL.translate({1, 1, 1});
  EXPECT_TRUE(movedL[0] == ets_Float3DVec(2, 3, 9));
  // Only the distance from the centre is scaled: z = 1 + 2 × (9 - 1) = 17.
  movedL.scale(2, {0, 0, 1});
  EXPECT_TRUE(movedL[0] == ets_Float3DVec(4, 6, 17));
  EXPECT_TRUE(cluster3DOf({{0, 0, 0}, {2, 4, -6}}).center() == ets_Float3DVec(1, 2, -3));
  EXPECT_TRUE(ege_Cluster3D().center() == ets_Float3DVec(0, 0, 0));

  ege_Cluster3D appendedL;
  appendedL.append(ets_Float3DVec(1, 1, 1));
  EXPECT_EQ(appendedL.allocatedSizeE, 1);
  appendedL.append(ets_Float3DVec(2, 2, 2));
  appendedL.append(ets_Float3DVec(3, 3, 3));
  // Capacity went 1, 2, 4, so three points leave one free place.
  EXPECT_EQ(appendedL.allocatedSizeE, 4);
  // Appending a cluster to itself needs six places where four exist, so the source points must
  // survive the reallocation of their own array.
  appendedL.append(appendedL);
  ASSERT_EQ(appendedL.size(), 6);
  EXPECT_TRUE(appendedL[5] == ets_Float3DVec(3, 3, 3));
  appendedL.copyVec(0, cluster3DSource, 1);
  EXPECT_TRUE(appendedL[0] == cluster3DSource[1]);

  // The projection onto the plane: green dots at the rounded x and y.
  egr_RecordingGraphics targetL;
  // z plays no part. Halves go up: y = 2.5 with offset 20 gives 23, and x = -0.5 with offset 10
  // gives 10. The colour is set on the clone g1, which leaves g0 as it was.
  cluster3DOf({{1.4f, 2.5f, 9}, {-0.5f, -1.6f, -3}}).paint(targetL, ets_Int2DVec(10, 20));
  EXPECT_EQ(targetL.calls(),
            (std::vector<std::string>{"g0 clone -> g1", "g1 setColor 0 255 0", "g1 drawDot 11 23 2",
                                      "g1 drawDot 10 18 2"}));
}

TEST(EgeCluster3DTest, StoredFormsAndAssignments) {
  ege_init();
  const ege_Cluster3D clusterL = cluster3DOf({{1, 2, 3}, {3.5f, 4, -1}});
  // The text nests from the outside in: class header, version of the base, version of the cluster,
  // then count and points.
  EXPECT_EQ(tarselValueBytes(clusterL, esm_IO_ASCII),
            "ege_Cluster3D ege_Object3D version = 1.00 \nversion nr. of ege_Cluster3D = 1.00 "
            "\nsize = 2\n( 1, 2, 3 )\n( 3.5, 4, -1 )\n");
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    EXPECT_TRUE(tarselValueRead<ege_Cluster3D>(tarselValueBytes(clusterL, typeL), typeL) ==
                clusterL);
  }
  const struct {
    std::string bytes;
    const char* error;
  } badL[] = {
      {"ege_Cluster3D ege_Object3D version = 1.01 \nversion nr. of ege_Cluster3D = 1.00 \nsize "
       "= 0\n",
       "higher version number '1.01'"},
      {"ege_Cluster3D ege_Object3D version = 1.00 \nversion nr. of ege_Cluster3D = 1.01 \nsize "
       "= 0\n",
       "higher version number '1.01'"},
      {"ege_Cluster3D ege_Object3D version = 1.00 \nversion of ege_Cluster3D = 1.00 \nsize = 0\n",
       "does not match"},
      {"ege_Cluster3D ege_Object3D version = 1.00 \nversion nr. of ege_Cluster3D = 1.00 \nsize "
       "= 7000\n( 1, 2, 3 )\n",
       "stored count 7000 is out of range"},
  };
  // The rows break one part each: the base version, the cluster version, the label text, and a
  // count far beyond the points that follow.
  for (const auto& c : badL) {
    ege_Cluster3D targetL;
    std::string errorL =
        tarselThrownText<ert_Error>([&] { tarselReadValue(targetL, c.bytes, esm_IO_ASCII); });
    EXPECT_NE(errorL.find(c.error), std::string::npos) << errorL;
  }
  // From a 2D cluster: z = 0.
  ege_Cluster2D flatL;
  flatL.append(ets_Float2DVec(1, 2));
  ege_Cluster3D liftedL;
  // The cast to the base reference selects the virtual assignment, which looks at the class of its
  // argument at run time.
  static_cast<ebs_Object&>(liftedL) = flatL;
  EXPECT_TRUE(liftedL == cluster3DOf({{1, 2, 0}}));
  static_cast<ebs_Object&>(liftedL) = clusterL;
  EXPECT_TRUE(liftedL == clusterL);
  ebs_IntObj otherL;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { static_cast<ebs_Object&>(liftedL) = otherL; }),
            "ert_Error ebs_Object& ege_Cluster3D::operator=( const ebs_Object& objectA ): "
            "cannot convert class 'ebs_IntObj&' into 'ege_Cluster3D&'");
  // The refused assignment must leave the earlier points in place.
  EXPECT_TRUE(liftedL == clusterL);
  // The first points agree, so the count alone makes these unequal.
  EXPECT_FALSE(liftedL == cluster3DOf({{1, 2, 3}}));
}

}  // namespace
