// 3D matrices, their rotations and pose angles, 3D affine maps and arrays
// of matrices.
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dmat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dalt.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dalt.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dmatarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_startup.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

constexpr float mat3DHalfPi = static_cast<float>(std::numbers::pi / 2);

// Every element within |toleranceA| of |expectedA|'s.
void mat3DExpectNear(const ets_Float3DMat& actualA, const ets_Float3DMat& expectedA,
                     float toleranceA) {
  auto actualL = actualA.elements();
  auto expectedL = expectedA.elements();
  for (size_t i = 0; i < actualL.size(); ++i) {
    // EXPECT does not stop the test, so each differing element is reported with its index in the
    // row-by-row order of elements().
    EXPECT_NEAR(actualL[i], expectedL[i], toleranceA) << "element " << i;
  }
}

TEST(EtsFloat3DMatTest, DeterminantAndInverse) {
  ets_Float3DMat diagonalL(2, 0, 0, 0, 4, 0, 0, 0, 8);
  EXPECT_EQ(diagonalL.det(), 64);
  EXPECT_TRUE(diagonalL.inverted() == ets_Float3DMat(0.5f, 0, 0, 0, 0.25f, 0, 0, 0, 0.125f));
  EXPECT_EQ(diagonalL.a11E, 2);  // inverted() leaves the matrix
  // Rows 0 and 1 are equal, so the terms 10 + 0 + 3 - 3 - 10 - 0 cancel exactly and invert() takes
  // its zero-determinant branch.
  ets_Float3DMat equalRowsL(1, 2, 3, 1, 2, 3, 0, 1, 5);
  EXPECT_EQ(equalRowsL.det(), 0);
  EXPECT_TRUE(equalRowsL.invert() == ets_Float3DMat());
  // The determinant is 8 - 2 - 2 = 4, so an inverse exists and multiplying back must give the
  // identity.
  ets_Float3DMat generalL(2, -1, 0, -1, 2, -1, 0, -1, 2);
  mat3DExpectNear(generalL.inverted() * generalL, ets_Float3DMat().setIdentity(), 1e-6f);
  // The right factor swaps columns 0 and 2, which would expose a mix-up of rows and columns or of
  // the operand order.
  ets_Float3DMat productL =
      ets_Float3DMat(1, 2, 3, 4, 5, 6, 7, 8, 9) * ets_Float3DMat(0, 0, 1, 0, 1, 0, 1, 0, 0);
  EXPECT_TRUE(productL == ets_Float3DMat(3, 2, 1, 6, 5, 4, 9, 8, 7));
  ets_Float3DMat sumL = 2.0f * productL + productL * -1.0f;
  EXPECT_TRUE(sumL == productL);
  // A factor of 1.001 already lies outside the relative tolerance.
  EXPECT_TRUE(sumL != productL * 1.001f);
  ets_Float3DVec sameL(1, 1, 1);
  // Input and output are the same object, so map() must finish the product before it writes. The
  // result holds the row sums, such as 3 + 2 + 1 = 6.
  productL.map(sameL, sameL);
  EXPECT_TRUE(sameL == ets_Float3DVec(6, 15, 24));
  // Column 0 is (3, 4, 0) with length 5, column 1 is zero and must stay zero rather than become
  // NaN, and column 2 has length 2.
  ets_Float3DMat columnsL(3, 0, 0, 4, 0, 2, 0, 0, 0);
  EXPECT_TRUE(columnsL.normalizedColumns() == ets_Float3DMat(0.6f, 0, 0, 0.8f, 0, 1, 0, 0, 0));
  EXPECT_TRUE(columnsL.row0() == ets_Float3DVec(3, 0, 0));
}

TEST(EtsFloat3DMatTest, Rotations) {
  ets_Float3DMat rotationL;
  // A zero vector has no axis, so this takes the early return of setRotation().
  rotationL.setRotation(ets_Float3DVec(0, 0, 0));
  EXPECT_TRUE(rotationL == ets_Float3DMat().setIdentity());
  rotationL.setRotation(ets_Float3DVec(0, 0, mat3DHalfPi));
  mat3DExpectNear(rotationL, ets_Float3DMat().setRotationZ(mat3DHalfPi), 1e-6f);
  // About the x axis by 0.4: Rodrigues against the closed form.
  rotationL.setRotation(ets_Float3DVec(0.4f, 0, 0));
  mat3DExpectNear(rotationL,
                  ets_Float3DMat(1, 0, 0, 0, std::cos(0.4f), -std::sin(0.4f), 0, std::sin(0.4f),
                                 std::cos(0.4f)),
                  1e-6f);
  const float thetaL = 0.7f;
  ets_Float3DMat axisL;
  // With phi 0 the axis (-sin phi, cos phi, 0) is the y axis.
  axisL.setAxisRotation(0, thetaL);
  mat3DExpectNear(axisL,
                  ets_Float3DMat(std::cos(thetaL), 0, std::sin(thetaL), 0, 1, 0, -std::sin(thetaL),
                                 0, std::cos(thetaL)),
                  1e-6f);
  // The rotation vector's axis in the xy plane gives the same matrix.
  ets_Float3DMat viaVectorL;
  viaVectorL.setRotation(ets_Float3DVec(-std::sin(0.3f), std::cos(0.3f), 0) * thetaL);
  mat3DExpectNear(ets_Float3DMat().setAxisRotation(0.3f, thetaL), viaVectorL, 1e-6f);
}

TEST(EtsFloat3DMatTest, PoseAngles) {
  // The first three matrices have no tilt, so the direction is 0 by convention and the whole z
  // rotation counts as roll; -2 also checks the sign of a roll beyond a quarter turn. In the last
  // case the tilt is the left factor because rollAngle() removes it from the left. The z rotation
  // on the right leaves column 2, and with it tilt and direction, unchanged.
  const struct {
    ets_Float3DMat mat;
    float tilt, direction, roll;
  } casesL[] = {
      {ets_Float3DMat().setIdentity(), 0, 0, 0},
      {ets_Float3DMat().setRotationZ(0.3f), 0, 0, 0.3f},
      {ets_Float3DMat().setRotationZ(-2.0f), 0, 0, -2.0f},
      {ets_Float3DMat().setAxisRotation(0.5f, 0.2f), 0.2f, 0.5f, 0},
      {ets_Float3DMat().setAxisRotation(-1.0f, 0.4f) * ets_Float3DMat().setRotationZ(0.25f), 0.4f,
       -1.0f, 0.25f},
  };
  for (const auto& c : casesL) {
    EXPECT_NEAR(c.mat.tiltAngle(), c.tilt, 1e-5);
    EXPECT_NEAR(c.mat.tiltDirection(), c.direction, 1e-5);
    // The roll is an arc cosine of a float dot product, coarse near 0.
    EXPECT_NEAR(c.mat.rollAngle(), c.roll, 1e-3);
  }
}

TEST(EtsFloat3DMatTest, AffineMaps) {
  ets_Float3DAlt altL;
  EXPECT_TRUE(altL * ets_Float3DVec(1, 2, 3) == ets_Float3DVec(0, 0, 0));
  // Scaling about (1, 2, 3) keeps that point fixed. The inverse halves distances from it: (3, 2,
  // 1) has the offset (2, 0, -2) and lands at (1, 2, 3) + (1, 0, -1) = (2, 2, 2).
  altL.setScale(2, ets_Float3DVec(1, 2, 3));
  EXPECT_TRUE(altL.map(ets_Float3DVec(1, 2, 3)) == ets_Float3DVec(1, 2, 3));
  altL.invert();
  EXPECT_TRUE(altL * ets_Float3DVec(3, 2, 1) == ets_Float3DVec(2, 2, 2));
  // The embedding of a 2D map and back.
  ets_Float2DAlt alt2DL(ets_Float2DVec(5, 6), ets_Float2DMat(1, 2, 3, 4));
  ets_Float3DAlt embeddedL(alt2DL);
  EXPECT_TRUE(embeddedL.matE == ets_Float3DMat(1, 2, 0, 3, 4, 0, 0, 0, 1));
  EXPECT_TRUE(embeddedL.vecE == ets_Float3DVec(5, 6, 0));
  // Filled with nines so that an element missed by the assignment would show in the comparison
  // with embeddedL.
  ets_Float3DAlt assignedL(ets_Float3DVec(9, 9, 9), ets_Float3DMat(9, 9, 9, 9, 9, 9, 9, 9, 9));
  static_cast<ebs_Object&>(assignedL) = alt2DL;
  EXPECT_TRUE(assignedL == embeddedL);
  EXPECT_TRUE(assignedL.alt2D() == alt2DL);
  ebs_IntObj otherL;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { assignedL = otherL; }),
            "ert_Error ebs_Object& ets_Float3DAlt::operator=( const ebs_Object& objectA ): "
            "cannot convert class 'ebs_IntObj&' into 'ets_Float3DAlt&'");
  ets_Float3DMat matL(1, 1, 1, 1, 1, 1, 1, 1, 1);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { matL = static_cast<const ebs_Object&>(altL); }),
            "ert_Error ebs_Object& ets_Float3DMat::operator=( const ebs_Object& objectA ) : "
            "cannot convert class 'ets_Float3DAlt&' into 'ets_Float3DMat&'");
  // Assigned through a base class reference; the message shows that the matrix's own override
  // runs.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { static_cast<ets_VectorMap3D&>(matL) = otherL; }),
            "ert_Error ebs_Object& ets_Float3DMat::operator=( const ebs_Object& objectA ) : "
            "cannot convert class 'ebs_IntObj&' into 'ets_Float3DMat&'");
  // The refused assignments must leave their targets as they were.
  EXPECT_TRUE(assignedL == embeddedL);
  EXPECT_EQ(matL.a33E, 1);
  // Equality is relative for both parts.
  ets_Float3DAlt nearL(embeddedL);
  // A relative difference of 2.5e-5 still counts as equal.
  nearL.matE.a12E = 2.00005f;
  EXPECT_TRUE(nearL == embeddedL);
  // The tolerance has no absolute floor that would cover this case: 1e-30 differs from 0.
  nearL.vecE.zE = 1e-30f;
  EXPECT_FALSE(nearL == embeddedL);
}

TEST(EtsFloat3DMatTest, StoredForms) {
  ets_init();
  ets_Float3DAlt altL(ets_Float3DVec(1, -2, 0.5f), ets_Float3DMat(1, 2, 3, 4, 5, 6, 7, 8, 9.5f));
  const std::string textL = tarselValueBytes(altL, esm_IO_ASCII);
  // The matrix writes its own class name, while the vector appears as bare components.
  EXPECT_EQ(textL,
            "ets_Float3DAlt mat = ets_Float3DMat ( ( 1, 2, 3 ), ( 4, 5, 6 ), ( 7, 8, 9.5 ) )\n"
            "vec = ( 1, -2, 0.5 )\n");
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    EXPECT_TRUE(tarselValueRead<ets_Float3DAlt>(tarselValueBytes(altL, typeL), typeL) == altL);
  }
  // The older form by centre and scale.
  ets_Float3DAlt scaledL = tarselValueRead<ets_Float3DAlt>(
      "ets_Float3DAlt center = ( 1, 2, 3 ) scale = 2", esm_IO_ASCII);
  EXPECT_TRUE(scaledL.matE == ets_Float3DMat(2, 0, 0, 0, 2, 0, 0, 0, 2));
  // A centre c and a scale s become the translation c - s * c, here (1, 2, 3) - (2, 4, 6).
  EXPECT_TRUE(scaledL.vecE == ets_Float3DVec(-1, -2, -3));
  ets_Float3DAlt untouchedL(altL);
  // The text says 'centre' where the form above has 'center', so it is taken for the matrix form
  // and the error names that form's keyword.
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              tarselReadValue(untouchedL, "ets_Float3DAlt centre = ( 1, 2, 3 )", esm_IO_ASCII);
            }).find("string 'mat =' does not match"),
            std::string::npos);
  // A matrix without its header, as another object stores it.
  ets_Float3DMat bareL =
      tarselValueRead<ets_Float3DMat>("( ( 1, 0, 0 ), ( 0, 1, 0 ), ( 0, 0, 1 ) )", esm_IO_ASCII);
  EXPECT_TRUE(bareL == ets_Float3DMat().setIdentity());
  // The comma after the first row is left out on purpose.
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              tarselReadValue(bareL, "( ( 1, 0, 0 ) ( 0, 1, 0 ), ( 0, 0, 1 ) )", esm_IO_ASCII);
            }).find("string '),' does not match"),
            std::string::npos);
  ets_Float3DMatArr arrL;
  arrL.size(2);
  arrL[0].setRotationZ(0.5f);
  arrL[1] = altL.matE;
  // rfind from position 0 can match only at the start, so this checks the prefix: the count, then
  // the first matrix with its own class name.
  EXPECT_EQ(
      tarselValueBytes(arrL, esm_IO_ASCII).rfind("ets_Float3DMatArr size = 2\nets_Float3DMat ", 0),
      0u);
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    ets_Float3DMatArr backL =
        tarselValueRead<ets_Float3DMatArr>(tarselValueBytes(arrL, typeL), typeL);
    // Stops the test on a wrong size, before the elements are indexed.
    ASSERT_EQ(backL.size(), 2);
    EXPECT_TRUE(backL[0] == arrL[0]);
    EXPECT_TRUE(backL[1] == arrL[1]);
  }
}

}  // namespace
