/*
 * Checks that a cluster of discs keeps one radius per point through appending, resizing,
 * transforms, storage and assignment, and that arrays of clusters store, copy and compare by
 * value. The helpers build clusters with points (0, 0), (1, 2), (2, 4) and so on, and read the
 * radii back as a vector, so expected values can be worked out by hand. ege_init() runs first in
 * each test, before any cluster is built. Stored forms are compared as exact text, so a changed
 * space or line break in a write method fails here.
 */
#include "tarsel_legacy/Kernel/common/src/graph/ege_ballcluster2d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/Graphics/egr_recordinggraphics.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dalt.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster2darr.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster3darr.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_startup.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// Points (i, 2 i) with the given radii.
ege_BallCluster2D ballTestCluster(std::initializer_list<float> radiiA) {
  ege_BallCluster2D clusterL;
  int32 iL = 0;
  for (float radiusL : radiiA) {
    // The append must come before the radius is set, because it is what makes room in radiusArrE.
    // The new radius starts at 0 and is then overwritten.
    clusterL.append(ets_Float2DVec(static_cast<float>(iL), static_cast<float>(2 * iL)));
    clusterL.radiusArrE[iL++] = radiusL;
  }
  return clusterL;
}

std::vector<float> ballTestRadii(const ege_BallCluster2D& clusterA) {
  return std::vector<float>(clusterA.radiusArrE.dataE,
                            clusterA.radiusArrE.dataE + clusterA.radiusArrE.sizeE);
}

TEST(EgeBallCluster2DTest, RadiiFollowThePoints) {
  ege_init();
  ege_BallCluster2D clusterL = ballTestCluster({1, 2});
  clusterL.append(ets_Float2DVec(5, 5));
  EXPECT_EQ(ballTestRadii(clusterL), (std::vector<float>{1, 2, 0}));

  ege_BallCluster2D oneL = ballTestCluster({1});
  oneL.append(ballTestCluster({5, 6}));
  EXPECT_EQ(ballTestRadii(oneL), (std::vector<float>{1, 5, 6}));
  ege_Cluster2D plainL;
  plainL.append(ets_Float2DVec(1, 1));
  plainL.append(ets_Float2DVec(2, 2));
  ege_BallCluster2D withPlainL = ballTestCluster({1});
  withPlainL.append(plainL);
  EXPECT_EQ(ballTestRadii(withPlainL), (std::vector<float>{1, 0, 0}));
  // Appending a cluster to itself must stop at the count it had at the start: three points become
  // six, not an endless loop.
  withPlainL.append(withPlainL);
  EXPECT_EQ(ballTestRadii(withPlainL), (std::vector<float>{1, 0, 0, 1, 0, 0}));
  // Point 2 of oneL is the last one appended there, with radius 6. Both the point and its radius
  // must arrive in slot 1.
  withPlainL.copyVec(1, oneL, 2);
  EXPECT_EQ(withPlainL.radiusArrE[1], 6);
  EXPECT_TRUE(withPlainL[1] == oneL[2]);

  // Shrinking keeps the radii; growing past the room sets all to 0.
  ege_BallCluster2D sizedL;
  sizedL.size(5);
  for (int32 i = 0; i < 5; ++i) sizedL.radiusArrE[i] = static_cast<float>(i + 1);
  // Going from 5 to 3 stays within the allocated room, so the first three radii survive. The later
  // growth to 8 exceeds the room for 5 and clears them all.
  sizedL.size(3);
  EXPECT_EQ(ballTestRadii(sizedL), (std::vector<float>{1, 2, 3}));
  sizedL.size(8);
  EXPECT_EQ(ballTestRadii(sizedL), std::vector<float>(8, 0));
  // The grid has 2 by 2 points. It frees the cluster first, so no earlier radius can show up in
  // the four new ones.
  sizedL.grid(0, 0, 2, 2, 1);
  EXPECT_EQ(ballTestRadii(sizedL), std::vector<float>(4, 0));

  // Two ball clusters of the same points are equal whatever the radii.
  EXPECT_TRUE(ballTestCluster({1, 2}) == ballTestCluster({3, 4}));
}

TEST(EgeBallCluster2DTest, TransformsScaleTheRadii) {
  ege_init();
  ege_BallCluster2D clusterL = ballTestCluster({1, 2, 3});
  // The centre of (0, 0), (1, 2), (2, 4) is (1, 2). Point 0 therefore moves to 1 + 0.5 * (0 - 1) =
  // 0.5 and 2 + 0.5 * (0 - 2) = 1.
  clusterL.scale(0.5f);
  EXPECT_EQ(ballTestRadii(clusterL), (std::vector<float>{0.5f, 1, 1.5f}));
  EXPECT_TRUE(clusterL[0] == ets_Float2DVec(0.5f, 1));
  EXPECT_TRUE(clusterL[2] == ets_Float2DVec(1.5f, 3));

  ets_Float2DAlt doubleL;
  // The determinant is 2 * 2 = 4 and its root is 2, so the radii double just as the distances do.
  doubleL.matE = ets_Float2DMat(2, 0, 0, 2);
  ege_BallCluster2D mappedL = ballTestCluster({1, 2});
  mappedL.map(doubleL);
  EXPECT_EQ(ballTestRadii(mappedL), (std::vector<float>{2, 4}));
  // A reflection keeps the radii (|det| = 1) instead of turning them into
  // NaN.
  mappedL.map(ets_Float2DMat(-1, 0, 0, 1));
  EXPECT_EQ(ballTestRadii(mappedL), (std::vector<float>{2, 4}));
  EXPECT_TRUE(mappedL[1] == ets_Float2DVec(-2, 4));

  // The radii of rescale are this cluster's, times the mean of the axis
  // factors (1.5 here); the points come from the source.
  ege_BallCluster2D rescaledL = ballTestCluster({2, 4});
  ege_Cluster2D sourceL;
  sourceL.grid(0, 0, 2, 1, 1);
  // The axis factors are 20 / 10 = 2 and 20 / 20 = 1. Their mean 1.5 turns the radii 2 and 4 into
  // 3 and 6.
  rescaledL.rescale(sourceL, ets_FloatRect(0, 0, 10, 20), 20, 20);
  EXPECT_EQ(ballTestRadii(rescaledL), (std::vector<float>{3, 6}));
  // A source with more points: one radius per point again.
  sourceL.grid(0, 0, 3, 1, 1);
  rescaledL.rescale(sourceL, ets_FloatRect(0, 0, 10, 20), 20, 20);
  EXPECT_EQ(rescaledL.radiusArrE.sizeE, 3);
  ege_BallCluster2D backL = ballTestCluster({3, 6});
  // The cluster is its own source here, so each point must be read before it is overwritten. The
  // inverse factors are 10 / 20 = 0.5 and 20 / 20 = 1 with mean 0.75, hence 3 * 0.75 = 2.25. This
  // is not the reciprocal of 1.5, so rescale followed by invRescale does not restore the radii
  // when the axes differ.
  backL.invRescale(backL, ets_FloatRect(0, 0, 10, 20), 20, 20);
  EXPECT_EQ(ballTestRadii(backL), (std::vector<float>{2.25f, 4.5f}));

  egr_RecordingGraphics targetL;
  // Radius 2.7 is cut to 2, not rounded to 3. The colour is set on the clone g1, so the caller's
  // target g0 keeps its own.
  ballTestCluster({2.7f, 1}).paint(targetL, 10, 20);
  EXPECT_EQ(targetL.calls(),
            (std::vector<std::string>{"g0 clone -> g1", "g1 setColor 0 255 0",
                                      "g1 drawCircle 10 20 2", "g1 drawCircle 11 22 1"}));
}

TEST(EgeBallCluster2DTest, StoredFormsAndAssignments) {
  ege_init();
  const ege_BallCluster2D clusterL = ballTestCluster({1.5f, 2});
  const std::string textL = tarselValueBytes(clusterL, esm_IO_ASCII);
  EXPECT_EQ(textL.substr(0, textL.find("radius arr")),
            "ege_BallCluster2D 1.00 size = 2\n( 0, 0 )\n( 1, 2 )\nege_BallCluster2D version = 1.00 "
            "\n");
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const ege_BallCluster2D readL =
        tarselValueRead<ege_BallCluster2D>(tarselValueBytes(clusterL, typeL), typeL);
    EXPECT_TRUE(readL == clusterL);
    EXPECT_EQ(ballTestRadii(readL), ballTestRadii(clusterL));
  }
  // A radius count other than the point count is refused.
  const std::string shortL = tarselValueBytes(ballTestCluster({1}), esm_IO_ASCII);
  // Joins the header and two points of one cluster to the radius part of a one-point cluster,
  // which gives 1 radius for 2 points.
  std::string mixedL = textL.substr(0, textL.find("radius arr")) +
                       shortL.substr(shortL.find("radius arr"));
  ege_BallCluster2D targetL;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { tarselReadValue(targetL, mixedL, esm_IO_ASCII); }),
            "ert_Error esm_InStream& ege_BallCluster2D::read( esm_InStream& inA ): radius arr has "
            "1 elements for 2 points");
  // A refused read leaves the target empty, with points and radii both gone, so the two counts
  // still agree.
  EXPECT_EQ(targetL.size(), 0);
  EXPECT_EQ(targetL.radiusArrE.sizeE, 0);

  // Radii come with ball clusters; plain clusters bring radius 0.
  ege_BallCluster2D copyL;
  static_cast<ebs_Object&>(copyL) = clusterL;
  EXPECT_EQ(ballTestRadii(copyL), ballTestRadii(clusterL));
  ege_Cluster2D plainL;
  plainL.append(ets_Float2DVec(1, 1));
  // The target shrinks from two points to one within its room, so its first radius 1.5 stays. The
  // fresh target below has no earlier radius and gets 0.
  static_cast<ebs_Object&>(copyL) = plainL;
  EXPECT_EQ(ballTestRadii(copyL), (std::vector<float>{1.5f}));
  const ege_BallCluster2D& sameL = copyL;
  copyL = sameL;
  ege_BallCluster2D freshL;
  static_cast<ebs_Object&>(freshL) = plainL;
  EXPECT_EQ(ballTestRadii(freshL), (std::vector<float>{0}));
  ebs_IntObj otherL;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { static_cast<ebs_Object&>(copyL) = otherL; }),
            "ert_Error ebs_Object& ege_BallCluster2D::operator=( const ebs_Object& objectA ): "
            "cannot convert class 'ebs_IntObj&' into 'ege_BallCluster2D&'");
  ebs_ObjectPtr cloneL = clusterL.clone();
  // The cast is valid only if clone() yields a ball cluster even though it returns a base object
  // pointer.
  EXPECT_EQ(ballTestRadii(static_cast<const ege_BallCluster2D&>(*cloneL)), ballTestRadii(clusterL));
}

TEST(EgeClusterArrTest, StoredFormsCopiesAndComparisons) {
  ege_init();
  ege_Cluster2DArr emptyL;
  EXPECT_EQ(tarselValueBytes(emptyL, esm_IO_ASCII),
            "ege_Cluster2DArr ege_Cluster2DArr version = 1.00 \nsize = 0 (  )");
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    EXPECT_EQ(tarselValueRead<ege_Cluster2DArr>(tarselValueBytes(emptyL, typeL), typeL).size(), 0);
  }
  ege_Cluster2DArr arrL;
  arrL.size(2);
  arrL[0].append(ets_Float2DVec(1, 2));
  arrL[1].append(ets_Float2DVec(3, 4));
  arrL[1].append(ets_Float2DVec(5, 6));
  EXPECT_EQ(tarselValueBytes(arrL, esm_IO_ASCII),
            "ege_Cluster2DArr ege_Cluster2DArr version = 1.00 \nsize = 2 ( ege_Cluster2D 1.00 "
            "size = 1\n( 1, 2 )\n, ege_Cluster2D 1.00 size = 2\n( 3, 4 )\n( 5, 6 )\n )");
  ege_Cluster3DArr arr3DL;
  arr3DL.size(1);
  arr3DL[0].append(ets_Float3DVec(1, 2, 3));
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    EXPECT_TRUE(tarselValueRead<ege_Cluster2DArr>(tarselValueBytes(arrL, typeL), typeL) == arrL);
    EXPECT_TRUE(tarselValueRead<ege_Cluster3DArr>(tarselValueBytes(arr3DL, typeL), typeL) ==
                arr3DL);
  }
  // Assignment, copy and clone carry the clusters.
  ege_Cluster2DArr copyL;
  static_cast<ebs_Object&>(copyL) = arrL;
  EXPECT_TRUE(copyL == arrL);
  ebs_ObjectPtr cloneL = arr3DL.clone();
  EXPECT_TRUE(*cloneL == arr3DL);
  ege_Cluster2DArr copiedL;
  copiedL.copy(arrL);
  EXPECT_TRUE(copiedL == arrL);
  // Changing one coordinate of the copy must make the arrays differ. If the copy shared its points
  // with the source, they would still be equal.
  copyL[1][0].xE = 9;
  EXPECT_FALSE(copyL == arrL);
  EXPECT_FALSE(sameObject(arrL, arr3DL));
  EXPECT_FALSE(sameObject(arrL, emptyL));
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { static_cast<ebs_Object&>(copyL) = arr3DL; }),
            "ert_Error ebs_Object& ege_Cluster2DArr::operator=( const ebs_Object& objectA ): "
            "cannot convert class 'ege_Cluster3DArr&' into 'ege_Cluster2DArr&'");
  // A semicolon stands where the comma between the two elements belongs.
  const std::string badL =
      "ege_Cluster2DArr ege_Cluster2DArr version = 1.00 \nsize = 2 ( ege_Cluster2D 1.00 size = "
      "0\n; ege_Cluster2D 1.00 size = 0\n )";
  ege_Cluster2DArr targetL;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselReadValue(targetL, badL, esm_IO_ASCII); })
                .find("does not match"),
            std::string::npos);
  // The array takes its stored size before the elements are read, so this failed read leaves two
  // clusters behind, unlike the ball cluster above.
  EXPECT_EQ(targetL.size(), 2);
}

}  // namespace
