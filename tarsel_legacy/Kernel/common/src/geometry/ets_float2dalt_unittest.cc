// 2D matrices, affine maps, the map interface and the kinds of map.
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dalt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_alttype.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dalt.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_startup.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// The ASCII form shows all four elements and the sign of a zero, which a comparison with == would
// not tell apart.
std::string alt2DText(const ets_Float2DMat& matA) { return tarselValueBytes(matA, esm_IO_ASCII); }

TEST(EtsFloat2DAltTest, MatrixInverseAndProducts) {
  // The -0 entries follow from the arithmetic of invert(): {2, 0, 0, 4} has determinant 8, and its
  // off-diagonal elements are -(0 × 0.125) = -0. For {0, 1, 1, 0} the determinant is -1, so the
  // diagonal becomes 0 × -1 = -0.
  const struct {
    ets_Float2DMat mat;
    const char* inverse;
  } casesL[] = {
      {{1, 2, 2, 4}, "ets_Float2DMat ( ( 0, 0 ), ( 0, 0 ) )"},  // singular
      {{2, 0, 0, 4}, "ets_Float2DMat ( ( 0.5, -0 ), ( -0, 0.25 ) )"},
      {{0, 1, 1, 0}, "ets_Float2DMat ( ( -0, 1 ), ( 1, -0 ) )"},
      {{4, 7, 2, 6}, "ets_Float2DMat ( ( 0.6, -0.7 ), ( -0.2, 0.4 ) )"},
  };
  for (const auto& c : casesL) {
    // invert() works in place, so it gets a copy and the failure message can still print the
    // matrix as it was.
    ets_Float2DMat matL = c.mat;
    EXPECT_EQ(alt2DText(matL.invert()), c.inverse) << alt2DText(c.mat);
  }
  ets_Float2DMat aL(1, 2, 3, 4);
  EXPECT_EQ(aL.det(), -2);
  // Multiplying by the exchange matrix on the right swaps the columns; on the left it would swap
  // the rows and give ( 3, 4 ), ( 1, 2 ), so this also fixes the order of the factors.
  EXPECT_EQ(alt2DText(aL * ets_Float2DMat(0, 1, 1, 0)), "ets_Float2DMat ( ( 2, 1 ), ( 4, 3 ) )");
  EXPECT_EQ(alt2DText(aL * 0.5f), "ets_Float2DMat ( ( 0.5, 1 ), ( 1.5, 2 ) )");
  ets_Float2DVec imageL = aL * ets_Float2DVec(1, -1);
  EXPECT_EQ(imageL.xE, -1);
  EXPECT_EQ(imageL.yE, -1);
  // Input and output may be one vector.
  ets_Float2DVec sameL(1, 1);
  // The image is (1 + 2, 3 + 4) = (3, 7). If x were stored before y was computed, y would come out
  // as 3 × 3 + 4 × 1 = 13.
  aL.map(sameL, sameL);
  EXPECT_EQ(sameL.xE, 3);
  EXPECT_EQ(sameL.yE, 7);
  // Matrix equality is exact, unlike the vectors'.
  EXPECT_TRUE(aL == ets_Float2DMat(1, 2, 3, 4));
  EXPECT_FALSE(aL == ets_Float2DMat(1, 2, 3, std::nextafter(4.0f, 5.0f)));
}

TEST(EtsFloat2DAltTest, AffineMaps) {
  ets_Float2DAlt altL;
  ets_Float2DVec pointL = altL * ets_Float2DVec(5, 7);
  EXPECT_EQ(pointL.xE, 0);  // a new map is all zero
  EXPECT_EQ(pointL.yE, 0);
  altL.setIdentity();
  EXPECT_TRUE(altL.map(ets_Float2DVec(5, 7)) == ets_Float2DVec(5, 7));
  // As a float this is not exactly a quarter turn, so the cosine is not exactly 0; the checks
  // below rely on the tolerance of the vectors' ==.
  const float halfPiL = static_cast<float>(std::numbers::pi / 2);
  altL.setRotation(halfPiL, ets_Float2DVec(1, 1));
  // The offset (1, 0) from the center turns into (0, 1), so a positive angle turns the x axis
  // towards the y axis.
  EXPECT_TRUE(altL * ets_Float2DVec(2, 1) == ets_Float2DVec(1, 2));
  EXPECT_TRUE(altL * ets_Float2DVec(1, 1) == ets_Float2DVec(1, 1));
  altL.setScale(3, ets_Float2DVec(1, 2));
  // The offset (1, 0) from the center grows to (3, 0).
  EXPECT_TRUE(altL * ets_Float2DVec(2, 2) == ets_Float2DVec(4, 2));
  ets_Float2DAlt scaleL(ets_Float2DVec(4, 6), ets_Float2DMat(2, 0, 0, 2));
  ets_Float2DAlt inverseL = scaleL.inverted();
  EXPECT_EQ(tarselValueBytes(inverseL, esm_IO_ASCII),
            "ets_Float2DAlt mat = ets_Float2DMat ( ( 0.5, -0 ), ( -0, 0.5 ) )\n"
            "vec = ( -2, -3 )\n");
  EXPECT_EQ(scaleL.vecE.xE, 4);  // inverted() leaves the map itself
  // The determinant is 1 × 4 - 2 × 2 = 0. The matrix becomes zero first, and the new translation,
  // computed with it, is then zero too.
  ets_Float2DAlt singularL(ets_Float2DVec(1, 1), ets_Float2DMat(1, 2, 2, 4));
  singularL.invert();
  EXPECT_TRUE(singularL.vecE == ets_Float2DVec(0, 0));
  // Equality: relative for the translation, exact for the matrix.
  ets_Float2DAlt nearL(ets_Float2DVec(4.00002f, 6), scaleL.matE);
  // 4.00002 differs from 4 by about 5 parts in a million, which the translation's comparison
  // accepts.
  EXPECT_TRUE(scaleL == nearL);
  // One float step away in a single element is enough to make the maps unequal.
  nearL.matE.a22E = std::nextafter(2.0f, 3.0f);
  EXPECT_FALSE(scaleL == nearL);
  // Holds the same elements as the matrix of scaleL, so the difference in class alone decides the
  // result.
  const ets_Float2DMat matrixL(2, 0, 0, 2);
  EXPECT_FALSE(scaleL == static_cast<const ebs_Object&>(matrixL));
}

TEST(EtsFloat2DAltTest, AssignmentsBetweenMaps) {
  ets_Float3DAlt alt3DL(ets_Float3DVec(1, 2, 3), ets_Float3DMat(1, 2, 3, 4, 5, 6, 7, 8, 9));
  ets_Float2DAlt alt2DL;
  // The cast selects the virtual assignment from an ebs_Object; without it the overload for
  // ets_Float3DAlt would be called directly and the class dispatch would not be tested.
  static_cast<ebs_Object&>(alt2DL) = alt3DL;
  EXPECT_EQ(tarselValueBytes(alt2DL, esm_IO_ASCII),
            "ets_Float2DAlt mat = ets_Float2DMat ( ( 1, 2 ), ( 4, 5 ) )\nvec = ( 1, 2 )\n");
  ets_Float2DAlt throughMapL;
  // Goes through the map interface, whose assignment forwards to the one from an ebs_Object.
  static_cast<ets_VectorMap2D&>(throughMapL) = alt2DL;
  EXPECT_TRUE(throughMapL == alt2DL);
  ets_Float2DMat matL(1, 1, 1, 1);
  // The targets are references, so the checks after the loop see the very objects that refused the
  // assignment.
  const struct {
    ebs_Object& target;
    const char* text;
  } refusalsL[] = {
      {matL,
       "ert_Error ebs_Object& ets_Float2DMat::operator=( const ebs_Object& objectA ) "
       ": cannot convert class 'ebs_IntObj&' into 'ets_Float2DMat&'"},
      {alt2DL,
       "ert_Error ebs_Object& ets_Float2DAlt::operator=( const ebs_Object& objectA "
       "): cannot convert class 'ebs_IntObj&' into 'ets_Float2DAlt&'"},
  };
  ebs_IntObj otherL;
  for (const auto& c : refusalsL) {
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { c.target = otherL; }), c.text);
  }
  // The conversion is refused here although both classes are 2D maps: the matrix accepts matrices,
  // not affine maps.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { static_cast<ets_VectorMap2D&>(matL) = alt2DL; }),
            "ert_Error ebs_Object& ets_Float2DMat::operator=( const ebs_Object& objectA ) "
            ": cannot convert class 'ets_Float2DAlt&' into 'ets_Float2DMat&'");
  EXPECT_TRUE(matL == ets_Float2DMat(1, 1, 1, 1));  // the targets are unchanged
  // 5 is a22 of the 3D map assigned at the start of the test.
  EXPECT_EQ(alt2DL.matE.a22E, 5);
}

TEST(EtsFloat2DAltTest, StoredForms) {
  ets_init();
  ets_Float2DAlt identityL;
  identityL.setIdentity();
  const std::string textL = tarselValueBytes(identityL, esm_IO_ASCII);
  EXPECT_EQ(textL, "ets_Float2DAlt mat = ets_Float2DMat ( ( 1, 0 ), ( 0, 1 ) )\nvec = ( 0, 0 )\n");
  ets_Float2DAlt altL(ets_Float2DVec(-1.5f, 2), ets_Float2DMat(0.25f, 1, -3, 1e-5f));
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    // The matrices are compared exactly, so the text form has to carry enough digits to restore
    // the same floats, 1e-5f included; the translation has some tolerance.
    ets_Float2DAlt backL = tarselValueRead<ets_Float2DAlt>(tarselValueBytes(altL, typeL), typeL);
    EXPECT_TRUE(backL == altL) << typeL;
  }
  // Header, the matrix's header and four floats, two floats.
  EXPECT_EQ(tarselValueBytes(altL, esm_IO_BINARY).size(), 6u + 6u + 16u + 8u);
  // Each text breaks one fixed part of the form: the matrix label, the comma between the rows, the
  // vector label.
  const struct {
    const char* text;
    const char* error;
  } badL[] = {
      {"ets_Float2DAlt matrix = ets_Float2DMat ( ( 1, 0 ), ( 0, 1 ) ) vec = ( 0, 0 )",
       "string 'mat =' does not match with stream content 'matr'"},
      {"ets_Float2DAlt mat = ets_Float2DMat ( ( 1, 0 ) ( 0, 1 ) ) vec = ( 0, 0 )",
       "string '),' does not match with stream content ')'"},
      {"ets_Float2DAlt mat = ets_Float2DMat ( ( 1, 0 ), ( 0, 1 ) ) v = ( 0, 0 )",
       "string 'vec =' does not match with stream content 'v = '"},
  };
  for (const auto& c : badL) {
    // A new target for each text, so that nothing stored by an earlier failed read carries over.
    ets_Float2DAlt targetL;
    std::string errorL =
        tarselThrownText<ert_Error>([&] { tarselReadValue(targetL, c.text, esm_IO_ASCII); });
    EXPECT_NE(errorL.find(c.error), std::string::npos) << errorL;
  }
}

TEST(EtsFloat2DAltTest, TypeNames) {
  // In the order of the enum values, which run from 1 to 9; hence the i + 1 below.
  const char* namesL[] = {"ets_IDENTITY",     "ets_TRANS",    "ets_TRANS_SCALE",
                          "ets_RIGID",        "ets_LINEAR",   "ets_TRANS_SCALE_XYZ",
                          "ets_RIGID_MIRROR", "ets_RIGID_L2", "ets_RIGID_MIRROR_L2"};
  for (int32 i = 0; i < 9; ++i) {
    ets_AltType typeL = static_cast<ets_AltType>(i + 1);
    EXPECT_STREQ(ets_string(typeL).cStr(), namesL[i]);
    EXPECT_EQ(ets_altType(namesL[i]), typeL);
    for (esm_IOType ioL : {esm_IO_ASCII, esm_IO_BINARY}) {
      esm_OutMemStream outL(ioL);
      ets_writeAltType(outL, typeL);
      // Some names begin with another whole name, such as ets_RIGID and ets_RIGID_MIRROR, so a
      // space marks the end.
      outL.write(" ");
      std::string bytesL(reinterpret_cast<const char*>(outL.buffer()),
                         static_cast<size_t>(outL.size()));
      // The binary form is the name as well, not the number.
      EXPECT_EQ(bytesL, std::string(namesL[i]) + " ");
      esm_InMemStream inL(bytesL.data(), static_cast<int64>(bytesL.size()), ioL);
      ets_AltType readL = ets_IDENTITY;
      ets_readAltType(inL, readL);
      EXPECT_EQ(readL, typeL);
    }
  }
  // The nearest values outside the valid range 1 to 9, one on either side.
  for (int32 valueL : {0, 10}) {
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { ets_string(static_cast<ets_AltType>(valueL)); }),
              "ert_Error ebs_String ets_string( ets_AltType altTypeA ): invalid type number '" +
                  std::to_string(valueL) + "'");
  }
  // Names are matched with their case, so a lower-case spelling is refused.
  EXPECT_EQ(tarselThrownText<ert_Error>([] { ets_altType("ets_rigid"); }),
            "ert_Error ets_AltType ets_altType( ebs_String stringA ): invalid string "
            "'ets_rigid'");
}

}  // namespace
