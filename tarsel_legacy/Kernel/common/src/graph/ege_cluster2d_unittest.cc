/*
 * Checks 2D clusters from several sides: estimating the map between two clusters, transforms in
 * place, growth and grids, drawing, and the stored and assigned forms. Small clusters are built
 * from literal points, changed or mapped, and compared through the cluster's own tolerant
 * equality, while capacities, signs of zero and some matrix entries are compared exactly. The
 * helpers at the top supply clusters, their images and a foreign 2D shape for the refusals. The
 * tests share one constant five-point source cluster.
 */
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster2d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/Graphics/egr_recordinggraphics.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster3d.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_startup.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

constexpr float cluster2DTestPi = static_cast<float>(std::numbers::pi);

// Appends the points one by one, so the capacity is the one that repeated growth leaves (8 for 5
// points), not the exact count.
ege_Cluster2D clusterOf(std::initializer_list<ets_Float2DVec> pointsA) {
  ege_Cluster2D clusterL;
  for (const ets_Float2DVec& pointL : pointsA) clusterL.append(pointL);
  return clusterL;
}

// The image of |clusterA| under |altA|.
ege_Cluster2D clusterMapped(const ege_Cluster2D& clusterA, const ets_Float2DAlt& altA) {
  ege_Cluster2D imageL;
  altA.map(clusterA, imageL);
  return imageL;
}

// Matrices and translations within |toleranceA|, element by element.
bool cluster2DAltsClose(const ets_Float2DAlt& aA, const ets_Float2DAlt& bA,
                        float toleranceA = 1e-4f) {
  const float differencesL[] = {aA.matE.a11E - bA.matE.a11E, aA.matE.a12E - bA.matE.a12E,
                                aA.matE.a21E - bA.matE.a21E, aA.matE.a22E - bA.matE.a22E,
                                aA.vecE.xE - bA.vecE.xE,     aA.vecE.yE - bA.vecE.yE};
  for (float differenceL : differencesL) {
    // The comparison is negated so that a NaN difference counts as not close; testing for > would
    // let it pass.
    if (!(std::fabs(differenceL) <= toleranceA)) return false;
  }
  return true;
}

// A 2D object that is no cluster.
class cluster2DTestShape : public ege_Object2D {
 public:
  ets_Float2DVec center() const override { return {0, 0}; }
  void translate(const ets_Float2DVec&) override {}
  void scale(float, const ets_Float2DVec&) override {}
  void rotate(float, const ets_Float2DVec&) override {}
  void rescale(const ege_Object2D&, const ets_FloatRect&, float, float) override {}
  void invRescale(const ege_Object2D&, const ets_FloatRect&, float, float) override {}
  void map(const ets_VectorMap2D&) override {}
};

// The centre is (5 / 5, 3 / 5) = (1, 0.6). The points do not lie on one line, so they also
// determine the full linear fit.
const ege_Cluster2D cluster2DSource = clusterOf({{0, 0}, {3, 0.5f}, {1, 2}, {-1, 1.5f}, {2, -1}});

TEST(EgeCluster2DTest, AltOfTheRotationsAndReflections) {
  // Each of the eight candidate forms wins for the map it describes: the
  // rotations by angles in the four quadrants, the reflections whose first
  // column lies in the four quadrants.
  const float cL = std::cos(0.3f);
  const float sL = std::sin(0.3f);
  // Entries are a11, a12, a21, a22. The first four matrices have the determinant cos² + sin² = 1
  // and the last four −1; the split at index 4 below relies on that order.
  const ets_Float2DMat mapsL[] = {
      {cL, -sL, sL, cL},   {cL, sL, -sL, cL}, {-cL, -sL, sL, -cL}, {-cL, sL, -sL, -cL},
      {-cL, -sL, -sL, cL}, {-cL, sL, sL, cL}, {cL, -sL, -sL, -cL}, {cL, sL, sL, -cL},
  };
  for (size_t i = 0; i < std::size(mapsL); ++i) {
    // The scale of 1.5 and the shift make the fit recover every part of the map, not just its
    // direction.
    const ets_Float2DAlt trueL(ets_Float2DVec(4, -2), mapsL[i] * 1.5f);
    const ege_Cluster2D targetL = clusterMapped(cluster2DSource, trueL);
    EXPECT_TRUE(cluster2DAltsClose(cluster2DSource.alt(targetL, ets_RIGID_MIRROR), trueL))
        << "candidate " << i;
    EXPECT_TRUE(cluster2DAltsClose(cluster2DSource.alt(targetL, ets_RIGID_MIRROR_L2), trueL))
        << "candidate " << i;
    EXPECT_TRUE(cluster2DAltsClose(cluster2DSource.alt(targetL, ets_LINEAR), trueL)) << i;
    // A rotation with a positive scale cannot reproduce a reflection, so the types without a
    // mirror are held to the four rotations only.
    if (i < 4) {
      EXPECT_TRUE(cluster2DAltsClose(cluster2DSource.alt(targetL, ets_RIGID), trueL))
          << "candidate " << i;
      EXPECT_TRUE(cluster2DAltsClose(cluster2DSource.alt(targetL, ets_RIGID_L2), trueL))
          << "candidate " << i;
    }
  }
  // A quarter turn: A is 0, so the terms are (0, 1) and the better of the
  // two quarter turns is taken.
  // (The points and their centre are exact in float, so A is exactly 0.)
  const ege_Cluster2D squareL = clusterOf({{0, 0}, {2, 0}, {0, 1}, {3, 3}});
  // Each (x, y) becomes (−y, x), so (0, 1) goes to (−1, 0). The centres are (1.25, 1) and (−1,
  // 1.25).
  const ege_Cluster2D turnedL = clusterOf({{0, 0}, {0, 2}, {-1, 0}, {-3, 3}});
  ets_Float2DAlt rigidL = squareL.alt(turnedL, ets_RIGID);
  EXPECT_TRUE(clusterMapped(squareL, rigidL) == turnedL);
  // Exact comparison works because the two spreads are equal, which makes the scale 1, and the
  // cosine term is a true zero.
  EXPECT_EQ(rigidL.matE.a11E, 0);
  EXPECT_EQ(rigidL.matE.a21E, 1);
  // Onto its mirror image (x negated) the least-squares fit reflects; onto
  // a rotation it rotates.
  ets_Float2DAlt mirrorL(ets_Float2DVec(0, 0), ets_Float2DMat(-1, 0, 0, 1));
  EXPECT_LT(
      cluster2DSource.alt(clusterMapped(cluster2DSource, mirrorL), ets_RIGID_MIRROR_L2).matE.det(),
      0);
  EXPECT_GT(squareL.alt(turnedL, ets_RIGID_MIRROR_L2).matE.det(), 0);
}

TEST(EgeCluster2DTest, AltOfFewOrEqualPoints) {
  // The distance grows from 1 to 2 and the direction turns from x to y, so the map is a quarter
  // turn scaled by 2 with the shift (5, 5). Two points cannot fix a full matrix or tell a
  // reflection from a rotation, so those types must give the rigid result.
  ege_Cluster2D twoL = clusterOf({{0, 0}, {1, 0}});
  ege_Cluster2D twoTargetL = clusterOf({{5, 5}, {5, 7}});
  const ets_Float2DAlt rigidL = twoL.alt(twoTargetL, ets_RIGID);
  EXPECT_TRUE(twoL.alt(twoTargetL, ets_LINEAR) == rigidL);
  EXPECT_TRUE(twoL.alt(twoTargetL, ets_RIGID_MIRROR) == rigidL);
  EXPECT_TRUE(clusterMapped(twoL, rigidL) == twoTargetL);
  ege_Cluster2D oneL = clusterOf({{1, 2}});
  ege_Cluster2D oneTargetL = clusterOf({{4, 0}});
  // A single point has no spread, so each listed type comes down to the shift (4 − 1, 0 − 2) = (3,
  // −2) with the unit matrix.
  for (ets_AltType typeL : {ets_TRANS, ets_TRANS_SCALE, ets_RIGID, ets_LINEAR, ets_RIGID_MIRROR}) {
    ets_Float2DAlt altL = oneL.alt(oneTargetL, typeL);
    EXPECT_TRUE(altL == ets_Float2DAlt(ets_Float2DVec(3, -2), ets_Float2DMat(1, 0, 0, 1))) << typeL;
  }
  // Empty clusters give the identity for any type, even one without a name.
  ets_Float2DAlt identityL;
  identityL.setIdentity();
  // Type 10 is accepted here but throws for five points in AltRefusals: the empty case returns
  // before the type is examined.
  for (int32 typeL : {0, 1, 6, 8, 10}) {
    EXPECT_TRUE(ege_Cluster2D().alt(ege_Cluster2D(), static_cast<ets_AltType>(typeL)) == identityL);
  }
  // Coinciding points: Spp is 0, the scale sqrt(Sqq × 1e20).
  ege_Cluster2D sameL = clusterOf({{2, 2}, {2, 2}, {2, 2}});
  // The centre is (0, 0) and the summed squared distance 1 + 1 = 2, which is the Sqq expected
  // below.
  ege_Cluster2D spreadL = clusterOf({{0, 0}, {1, 0}, {-1, 0}});
  EXPECT_FLOAT_EQ(sameL.alt(spreadL, ets_TRANS_SCALE).matE.a11E, std::sqrt(2.0f * 1e20f));
  // Coinciding source points give no direction to fit, so these two types return the unit matrix
  // and not the huge scale.
  EXPECT_TRUE(sameL.alt(spreadL, ets_RIGID_L2).matE == ets_Float2DMat(1, 0, 0, 1));
  EXPECT_TRUE(sameL.alt(spreadL, ets_LINEAR).matE == ets_Float2DMat(1, 0, 0, 1));
  // The shift is the target centre minus the matrix times the source centre, so the huge scale
  // enters it as well.
  EXPECT_TRUE(sameL.alt(spreadL, ets_TRANS_SCALE).vecE ==
              ets_Float2DVec(0, 0) - ets_Float2DVec(2, 2) * std::sqrt(2.0f * 1e20f));
}

TEST(EgeCluster2DTest, AltRefusals) {
  ege_Cluster2D fiveL = cluster2DSource;
  ege_Cluster2D sixL = clusterOf({{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 2}, {3, 3}});
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { fiveL.alt(sixL, ets_RIGID); }),
            "ert_Error ets_Float2DAlt ege_Cluster2D::alt( const ege_Cluster2D& clusterA, "
            "ets_AltType altTypeA ) const: clusterA.size() = '6' differs from size() = '5' ");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { fiveL.alt(fiveL, ets_TRANS_SCALE_XYZ); }),
            "ert_Error ets_Float2DAlt ege_Cluster2D::alt( const ege_Cluster2D& clusterA, "
            "ets_AltType altTypeA ) const: altType 'ets_TRANS_SCALE_XYZ' is not handled");
  // The error comes from the name lookup: composing the message for an unhandled type already
  // fails on a number without a name.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { fiveL.alt(fiveL, static_cast<ets_AltType>(10)); }),
            "ert_Error ebs_String ets_string( ets_AltType altTypeA ): invalid type number '10'");
}

TEST(EgeCluster2DTest, GeometryInPlace) {
  EXPECT_TRUE(ege_Cluster2D().center() == ets_Float2DVec(0, 0));
  EXPECT_TRUE(ege_Cluster2D().boundingBox() == ets_FloatRect(0, 0, 0, 0));
  EXPECT_EQ(clusterOf({{5, 5}}).rmsRadius(), 0);
  // Both points are 1 away from the centre (0, 3), and sqrt((1 + 1) / 2) = 1.
  EXPECT_EQ(clusterOf({{-1, 3}, {1, 3}}).rmsRadius(), 1);
  EXPECT_TRUE(cluster2DSource.center() == ets_Float2DVec(1, 0.6f));
  EXPECT_TRUE(cluster2DSource.boundingBox() == ets_FloatRect(-1, -1, 3, 2));
  // A zero offset leaves the coordinate untouched, even a negative zero.
  ege_Cluster2D zerosL = clusterOf({{-0.0f, -0.0f}, {1, 2}});
  zerosL.translate(ets_Float2DVec(0, 0));
  // The sign bit is read because −0 == 0 holds; adding +0 to −0 would give +0 and lose it.
  EXPECT_TRUE(std::signbit(zerosL[0].xE) && std::signbit(zerosL[0].yE));
  zerosL.translate(ets_Float2DVec(0, 3));
  EXPECT_TRUE(std::signbit(zerosL[0].xE));
  EXPECT_EQ(zerosL[1].yE, 5);
  ege_Cluster2D movedL = clusterOf({{1, 1}, {3, 1}});
  // (3, 1) lies 2 to the right of the centre and goes to x = 1 + 2 × 2 = 5.
  movedL.scale(2, ets_Float2DVec(1, 1));
  EXPECT_TRUE(movedL == clusterOf({{1, 1}, {5, 1}}));
  // (5, 1) is (4, 0) from the centre; a positive quarter turn makes that (0, 4), hence (1, 5). The
  // float cosine of π / 2 is not exactly 0, so the check needs the tolerant equality.
  movedL.rotate(cluster2DTestPi / 2, ets_Float2DVec(1, 1));
  EXPECT_TRUE(movedL == clusterOf({{1, 1}, {1, 5}}));
  ets_Float2DAlt shiftL(ets_Float2DVec(1, -1), ets_Float2DMat(1, 0, 0, 1));
  movedL.map(shiftL);
  EXPECT_TRUE(movedL == clusterOf({{2, 0}, {2, 4}}));
  ege_Cluster2D gridL;
  // The section runs from 10 to 20 in x and from 20 to 40 in y: (15 − 10) / 10 × 100 = 50 and (30
  // − 20) / 20 × 50 = 25.
  gridL.rescale(clusterOf({{15, 30}}), ets_FloatRect(10, 20, 20, 40), 100, 50);
  EXPECT_TRUE(gridL == clusterOf({{50, 25}}));
  // Source and target are the same cluster here, so the way back has to work in place.
  gridL.invRescale(gridL, ets_FloatRect(10, 20, 20, 40), 100, 50);
  EXPECT_TRUE(gridL == clusterOf({{15, 30}}));
  cluster2DTestShape shapeL;
  // The shape defines no class id of its own, so the text names its base class.
  EXPECT_EQ(
      tarselThrownText<ert_Error>([&] { gridL.rescale(shapeL, ets_FloatRect(0, 0, 1, 1), 1, 1); }),
      "ert_Error ege_Cluster2D::rescale( const ege_Object2D& object2DA, const "
      "ets_FloatRect& sectionA, int32 tgtWidthA, int32 tgtHeightA ): object2DA "
      "'ege_Object2D' is not an ege_Cluster2D ");
  EXPECT_EQ(tarselThrownText<ert_Error>(
                [&] { gridL.invRescale(shapeL, ets_FloatRect(0, 0, 1, 1), 1, 1); }),
            "ert_Error ege_Cluster2D::invRescale( const ege_Object2D& object2DA, const "
            "ets_FloatRect& sectionA, int32 srcWidthA, int32 srcHeightA ): object2DA "
            "'ege_Object2D' is not an ege_Cluster2D ");
  // Both refusals must come before the target is resized or written.
  EXPECT_TRUE(gridL == clusterOf({{15, 30}}));
}

TEST(EgeCluster2DTest, AppendAndGrids) {
  ege_Cluster2D clusterL;
  std::vector<int32> capacitiesL;
  // Growth happens only when the array is full: the fourth point still fits into 4, the fifth
  // doubles it to 8.
  for (int32 i = 0; i < 5; ++i) {
    clusterL.append(ets_Float2DVec(static_cast<float>(i), 0));
    capacitiesL.push_back(clusterL.allocatedSizeE);
  }
  EXPECT_EQ(capacitiesL, (std::vector<int32>{1, 2, 4, 4, 8}));
  EXPECT_EQ(clusterL[4].xE, 4);
  ege_Cluster2D exactL;
  // With the flag set, size(2) leaves no spare room. The append then has to clear the flag so that
  // the capacity can double from 2 to 4.
  exactL.exactSizeE = true;
  exactL.size(2);
  exactL.append(ets_Float2DVec(1, 1));
  EXPECT_FALSE(exactL.exactSizeE);
  EXPECT_EQ(exactL.allocatedSizeE, 4);
  ege_Cluster2D sumL = clusterOf({{1, 1}});
  // Room for 1 + 5 points is reserved at once; doubling point by point would end at 8.
  sumL.append(clusterL);
  EXPECT_EQ(sumL.size(), 6);
  EXPECT_EQ(sumL.allocatedSizeE, 6);  // exactly the sum
  // Appending a cluster to itself only ends if the count is fixed beforehand. Index 11 is the copy
  // of index 5, the last point, with x = 4.
  sumL.append(sumL);
  EXPECT_EQ(sumL.size(), 12);
  EXPECT_EQ(sumL[11].xE, 4);
  ege_Cluster2D gridL;
  gridL.grid(ets_FloatRect(2, 3, 10, 10), 1, 1);
  EXPECT_TRUE(gridL == clusterOf({{2, 3}}));
  // The steps are 4 / (3 − 1) = 2 in x and 1 / (2 − 1) = 1 in y.
  gridL.grid(ets_FloatRect(0, 0, 4, 1), 3, 2);
  EXPECT_TRUE(gridL == clusterOf({{0, 0}, {2, 0}, {4, 0}, {0, 1}, {2, 1}, {4, 1}}));
  gridL.grid(1, 1, 2, 1, 0.5f);
  EXPECT_TRUE(gridL == clusterOf({{1, 1}, {1.5f, 1}}));
  // The product of the two counts is +6, so a check of the product alone would create points.
  gridL.grid(0, 0, -2, -3, 1);
  EXPECT_EQ(gridL.size(), 0);
  clusterL.copyVec(0, sumL, 0);
  EXPECT_EQ(clusterL[0].xE, 1);
}

TEST(EgeCluster2DTest, PaintsGreenDotsOnACopy) {
  egr_RecordingGraphics targetL;
  // Coordinates are rounded as floor(v + 0.5) and then moved: 2.5 gives 3 + 20 = 23, −0.5 gives 0
  // + 10 = 10 and −1.6 gives −2 + 20 = 18.
  clusterOf({{1.4f, 2.5f}, {-0.5f, -1.6f}}).paint(targetL, ets_Int2DVec(10, 20));
  EXPECT_EQ(targetL.calls(),
            (std::vector<std::string>{"g0 clone -> g1", "g1 setColor 0 255 0", "g1 drawDot 11 23 2",
                                      "g1 drawDot 10 18 2"}));
  // The copy must be released by the time paint returns.
  EXPECT_EQ(targetL.liveCopies(), 0);
  cluster2DTestShape shapeL;
  EXPECT_EQ(tarselThrownText<ert_NotImplementedError>([&] { shapeL.paint(targetL, 0, 0); }),
            "ert_NotImplementedError ege_Object2D::paint( egr_Graphics&, int32, int32 ): not "
            "implemented");
}

TEST(EgeCluster2DTest, StoredFormsAndAssignments) {
  ege_init();
  ege_Cluster2D clusterL = clusterOf({{1, 2}, {3.5f, 4}});
  EXPECT_EQ(tarselValueBytes(clusterL, esm_IO_ASCII),
            "ege_Cluster2D 1.00 size = 2\n( 1, 2 )\n( 3.5, 4 )\n");
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    EXPECT_TRUE(tarselValueRead<ege_Cluster2D>(tarselValueBytes(clusterL, typeL), typeL) ==
                clusterL);
  }
  const std::string binaryL = tarselValueBytes(clusterL, esm_IO_BINARY);
  // Each row damages the form in one place: a version above 1.00, a missing equals sign, a
  // negative count, a count far beyond the points that follow, a missing bracket, a cut last byte,
  // and a binary count of INT32_MAX. Excessive counts must be refused as counts, not later at the
  // first missing point.
  const struct {
    std::string bytes;
    esm_IOType type;
    const char* error;
  } badL[] = {
      {"ege_Cluster2D 1.01 size = 0\n", esm_IO_ASCII,
       "Detected data block with higher version number '1.01'"},
      {"ege_Cluster2D 1.00 size 2\n( 1, 2 )\n( 3, 4 )\n", esm_IO_ASCII,
       "string 'size = ' does not match"},
      {"ege_Cluster2D 1.00 size = -1\n", esm_IO_ASCII,
       "ege_Cluster2D::read( esm_InStream& inA ): stored count -1 is out of range"},
      {"ege_Cluster2D 1.00 size = 9000\n( 1, 2 )\n", esm_IO_ASCII,
       "ege_Cluster2D::read( esm_InStream& inA ): stored count 9000 is out of range"},
      {"ege_Cluster2D 1.00 size = 2\n( 1, 2 )\n 3, 4 )\n", esm_IO_ASCII,
       "string '(' does not match"},
      {binaryL.substr(0, binaryL.size() - 1), esm_IO_BINARY, "could not read binary value"},
      {binaryL.substr(0, 10) + std::string("\xff\xff\xff\x7f", 4), esm_IO_BINARY,
       "stored count 2147483647 is out of range"},
  };
  for (const auto& c : badL) {
    ege_Cluster2D targetL;
    std::string errorL =
        tarselThrownText<ert_Error>([&] { tarselReadValue(targetL, c.bytes, c.type); });
    EXPECT_NE(errorL.find(c.error), std::string::npos) << errorL;
  }
  // Assignment: clusters only; the target stays as it was otherwise.
  ege_Cluster2D copyL;
  // The cast selects the overload for general objects, which must end in the same copy as the
  // typed one.
  static_cast<ebs_Object&>(copyL) = clusterL;
  EXPECT_TRUE(copyL == clusterL);
  const ege_Cluster2D& sameL = copyL;
  // Assigning a cluster to itself must keep its points.
  copyL = sameL;
  EXPECT_EQ(copyL.size(), 2);
  // 1.00005 differs from 1 by a relative 0.00005, which the tolerance accepts; a different count
  // is unequal whatever the points are.
  EXPECT_TRUE(clusterL == clusterOf({{1.00005f, 2}, {3.5f, 4}}));
  EXPECT_FALSE(clusterL == clusterOf({{1, 2}}));
  ebs_IntObj otherL;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { copyL = otherL; }),
            "ert_Error ebs_Object& ege_Cluster2D::operator=( const ebs_Object& objectA ): "
            "cannot convert class 'ebs_IntObj&' into 'ege_Cluster2D&'");
  cluster2DTestShape shapeL;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { static_cast<ebs_Object&>(shapeL) = otherL; }),
            "ert_Error ebs_Object& ege_Object2D::operator=( const ebs_Object& objectA ): "
            "cannot convert class 'ebs_IntObj&' into 'ege_Object2D&'");
  EXPECT_TRUE(copyL == clusterL);
  EXPECT_EQ(ege_Cluster2D(clusterL).size(), 2);
  // A 3D cluster gives its points' x and y, by assignment and construction.
  ege_Cluster3D spaceL;
  spaceL.size(2);
  spaceL[0] = ets_Float3DVec(1, 2, 7);
  spaceL[1] = ets_Float3DVec(3.5f, 4, -1);
  // The target starts with three points, so the assignment also has to shrink it to two.
  ege_Cluster2D flatL = clusterOf({{9, 9}, {9, 9}, {9, 9}});
  static_cast<ebs_Object&>(flatL) = spaceL;
  EXPECT_TRUE(flatL == clusterL);
  EXPECT_TRUE(ege_Cluster2D(spaceL) == clusterL);
}

}  // namespace
