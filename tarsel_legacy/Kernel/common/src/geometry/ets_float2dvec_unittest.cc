// The light value classes: vectors, the light matrices and the line.
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dvec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numbers>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_double2dmat.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_double2dvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_double3dmat.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_double3dvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_int2dvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_int3dvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_isequal.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_line.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// The float angles below are compared with pi narrowed to float, the precision angle() returns.
constexpr float smallVecPi = static_cast<float>(std::numbers::pi);

// The table brackets the relative tolerance: 10000 against 10000.5 differs by 5e-5 and 7 against
// 7.0005 by about 7e-5, and both count as equal, while 1 against 1.0002 differs by 2e-4 and does
// not.
TEST(EtsSmallVecTest, RelativeEquality) {
  const struct {
    ets_Float2DVec a, b;
    bool equal;
  } casesL[] = {
      {{0, 0}, {0, 0}, true},
      {{0, 0}, {0, 1e-9f}, false},  // relative only: 0 equals nothing else
      {{10000, 1}, {10000.5f, 1}, true},
      {{1, 1}, {1.0002f, 1}, false},
      {{1, 1}, {1, -1}, false},
      {{-3, 7}, {-3.0002f, 7.0005f}, true},
  };
  // Both orders are tried, because a tolerance scaled by only one operand could make the
  // comparison asymmetric.
  for (const auto& c : casesL) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.a.xE << "," << c.a.yE << " vs " << c.b.xE;
    EXPECT_EQ(c.b == c.a, c.equal);
  }
  EXPECT_TRUE(ets_Float3DVec(1, 2, 3) == ets_Float3DVec(1, 2, 3.0001f));
  EXPECT_FALSE(ets_Float3DVec(1, 2, 3) == ets_Float3DVec(1, 2, 3.01f));
  // The absolute gap here is about 1e295, so only a tolerance scaled to the operands can accept
  // it. The next check shows that doubles follow the same rule for zero as floats.
  EXPECT_TRUE(ets_isEqual(1e300, 1.00001e300));
  EXPECT_FALSE(ets_isEqual(0.0, 1e-300));
  // The magnitude is compared, and strictly: 0.4 is below 0.5, but -0.5 has exactly the limit's
  // magnitude and fails.
  EXPECT_TRUE(ets_isAbsLess(-0.4f, 0.5f));
  EXPECT_FALSE(ets_isAbsLess(-0.5f, 0.5f));
}

TEST(EtsSmallVecTest, NormsAnglesAndProducts) {
  // Dividing by a zero length would give NaN, which fails both comparisons with 0.
  ets_Float2DVec zeroL(0, 0);
  zeroL.normalize();
  EXPECT_EQ(zeroL.xE, 0);
  EXPECT_EQ(zeroL.yE, 0);
  ets_Float2DVec unitL = ets_Float2DVec(3, 4).normalize();
  EXPECT_FLOAT_EQ(unitL.xE, 0.6f);
  EXPECT_FLOAT_EQ(unitL.yE, 0.8f);
  // Exact comparison works here because 9 + 16 = 25 has an exact square root.
  EXPECT_EQ(ets_Float2DVec(3, 4).norm(), 5);
  const struct {
    ets_Float2DVec from, to;
    float angle;
  } anglesL[] = {
      {{1, 0}, {0, 1}, smallVecPi / 2},
      {{1, 0}, {0, -1}, -smallVecPi / 2},
      {{1, 0}, {-1, 0}, smallVecPi},
      {{1, 0}, {1, 0}, 0},
      {{2, 0}, {3, 3}, smallVecPi / 4},
      {{0, 0}, {0, 1}, 0},
      {{1, 0}, {0, 0}, 0},
  };
  // The sign follows the turn from the first vector to the second, so (1, 0) to (0, -1) is
  // negative. The pair (2, 0) and (3, 3) shows that lengths do not matter, and the zero vectors
  // must give 0 on either side.
  for (const auto& c : anglesL) {
    EXPECT_NEAR(c.from.angle(c.to), c.angle, 1e-6) << c.to.xE << "," << c.to.yE;
  }
  EXPECT_EQ(ets_Float2DVec(1, 2) * ets_Float2DVec(3, -4), -5);
  // (1, 2) becomes (2, -1); the dot product of the two is 2 - 2 = 0.
  ets_Float2DVec perpendicularL = ets_Float2DVec(1, 2).perpendicular();
  EXPECT_EQ(perpendicularL.xE, 2);
  EXPECT_EQ(perpendicularL.yE, -1);
  // (1, 2) + (2, 2) - (0, 1) = (3, 3), which the unary minus turns into (-3, -3).
  ets_Float2DVec sumL =
      -(ets_Float2DVec(1, 2) + 2.0f * ets_Float2DVec(1, 1) - ets_Float2DVec(0, 1));
  EXPECT_EQ(sumL.xE, -3);
  EXPECT_EQ(sumL.yE, -3);
  // x cross y must be +z, which fixes the order of the operands and the sign of the result.
  ets_Float3DVec crossL = ets_Float3DVec(1, 0, 0).cross(ets_Float3DVec(0, 1, 0));
  EXPECT_TRUE(crossL == ets_Float3DVec(0, 0, 1));
  EXPECT_EQ(ets_Float3DVec(1, 2, 2).norm(), 3);
  // The tolerance absorbs the rounding of 0.6 and 0.8, but x has to be exactly 0, since zero
  // equals nothing else.
  EXPECT_TRUE(ets_Float3DVec(0, 3, 4).normalize() == ets_Float3DVec(0, 0.6f, 0.8f));
  ets_Double2DVec doubleL(ets_Float2DVec(3, 4));
  doubleL.normalize();
  EXPECT_DOUBLE_EQ(doubleL.yE, 0.8);
  EXPECT_DOUBLE_EQ((ets_Double2DVec(1, 2) * 2.0) * ets_Double2DVec(1, 1), 6);
  // (1, 2, 3) - (1, 1, 1) = (0, 1, 2), so y is 1 after dropping z, and z is 2 after narrowing back
  // to float.
  ets_Double3DVec backL(ets_Float3DVec(1, 2, 3));
  backL -= ets_Double3DVec(ets_Float3DVec(1, 1, 1));
  EXPECT_EQ(backL.xy().yE, 1);
  EXPECT_EQ(ets_Float3DVec(backL).zE, 2);
}

TEST(EtsSmallVecTest, IntegerConversions) {
  const ets_Float2DVec sourceL(-1.5f, 2.5f);
  const struct {
    ebs_FloatConvType type;
    int32 x, y;
  } importsL[] = {{ebs_ROUND, -1, 3}, {ebs_FLOOR, -2, 2}, {ebs_CEIL, -1, 3}};
  // Both inputs are halves, which shows the tie rule: ebs_ROUND takes them upwards, -1.5 to -1 and
  // 2.5 to 3, rather than away from zero. ebs_FLOOR gives -2 for -1.5, so it is not truncation.
  for (const auto& c : importsL) {
    ets_Int2DVec vecL;
    vecL.import(sourceL, c.type);
    EXPECT_EQ(vecL.xE, c.x) << c.type;
    EXPECT_EQ(vecL.yE, c.y) << c.type;
  }
  // Types 0 and 4 are not handled. The vector still holds (5, 6) after the throw, so a refused
  // import must not write either component first.
  for (int32 typeL : {0, 4}) {
    ets_Int2DVec vecL(5, 6);
    EXPECT_EQ(tarselThrownText<ert_Error>(
                  [&] { vecL.import(sourceL, static_cast<ebs_FloatConvType>(typeL)); }),
              "ert_Error ets_Int2DVec& ets_Int2DVec::import( const ets_Float2DVec& "
              "float2DVecA, ebs_FloatConvType convTypeA ): unhandled conversion type");
    EXPECT_EQ(vecL.xE, 5);
    EXPECT_EQ(vecL.yE, 6);
  }
  // Plain assignment takes no conversion type and cuts towards zero: -1.5 gives -1, where
  // ebs_FLOOR gives -2. Construction from doubles does the same with -2.7.
  ets_Int2DVec truncatedL;
  truncatedL = sourceL;
  EXPECT_EQ(truncatedL.xE, -1);
  EXPECT_EQ(truncatedL.yE, 2);
  EXPECT_EQ(ets_Int2DVec(ets_Double2DVec(-2.7, 2.7)).xE, -2);
  // Outside int32 the conversion saturates instead of being undefined.
  EXPECT_EQ(ets_Int2DVec(ets_Double2DVec(1e12, -1e12)).xE, INT32_MAX);
  EXPECT_EQ(ets_Int2DVec(ets_Double2DVec(1e12, -1e12)).yE, INT32_MIN);
  // The scaled values 3.5 and -3.5 are truncated too, giving 3 and -3; flooring would make the
  // second -4.
  ets_Int2DVec scaledL(7, -7);
  scaledL *= 0.5;
  EXPECT_EQ(scaledL.xE, 3);
  EXPECT_EQ(scaledL.yE, -3);
  // (1, 2) + (10, 20) - (1, 1) = (10, 21); the two in-place steps then lead through (11, 22) to
  // (11, 20).
  ets_Int2DVec movedL = ets_Int2DVec(1, 2) + ets_Int2DVec(10, 20) - ets_Int2DVec(1, 1);
  movedL += ets_Int2DVec(1, 1);
  movedL -= ets_Int2DVec(0, 2);
  EXPECT_EQ(movedL.xE, 11);
  EXPECT_EQ(movedL.yE, 20);
  EXPECT_EQ(ets_Int2DVec(3, 4).sqrNorm(), 25.0f);
  EXPECT_EQ(ets_Int2DVec(3, 4).sqrLength(), 25.0f);
  // Past 2^31 - 1 the sum stays defined.
  EXPECT_EQ(ets_Int2DVec(40000, 40000).sqrNorm(), 3.2e9f);
  EXPECT_EQ(ets_Float2DVec(ets_Int2DVec(-3, 4)).xE, -3.0f);
}

// Writes |valueA| in both forms, reads each back into a fresh value and
// returns the text written by the copy read from binary.
template <class Value>
std::string smallVecRoundTrip(const Value& valueA) {
  // The text copy is compared by writing it again, so the helper needs no equality operator on the
  // value class.
  std::string textL = tarselValueBytes(valueA, esm_IO_ASCII);
  Value fromTextL = tarselValueRead<Value>(textL, esm_IO_ASCII);
  EXPECT_EQ(tarselValueBytes(fromTextL, esm_IO_ASCII), textL);
  // The binary copy is returned as text, so a caller's single literal checks both the binary
  // values and the text layout.
  Value fromBinaryL =
      tarselValueRead<Value>(tarselValueBytes(valueA, esm_IO_BINARY), esm_IO_BINARY);
  return tarselValueBytes(fromBinaryL, esm_IO_ASCII);
}

TEST(EtsSmallVecTest, StoredForms) {
  EXPECT_EQ(smallVecRoundTrip(ets_Float2DVec(0.5f, -2)), "( 0.5, -2 )");
  EXPECT_EQ(smallVecRoundTrip(ets_Double2DVec(0.25, 1e10)), "( 0.25, 1e+10 )");
  EXPECT_EQ(smallVecRoundTrip(ets_Int2DVec(-3, 4)), "( -3, 4 )");
  EXPECT_EQ(smallVecRoundTrip(ets_Float3DVec(1, -2, 3.5f)), "( 1, -2, 3.5 )");
  ets_Double3DVec doubleL(ets_Float3DVec(1, 2, 3));
  EXPECT_EQ(smallVecRoundTrip(doubleL), "( 1, 2, 3 )");
  EXPECT_EQ(smallVecRoundTrip(ets_Int3DVec(7, 0, -7)), "( 7, 0, -7 )");
  EXPECT_EQ(smallVecRoundTrip(ets_Double2DMat(1, 2, 3, 4)), "( ( 1, 2 ), ( 3, 4 ) )");
  // Only three elements are set; the zeros expected below come from the default constructor.
  ets_Double3DMat matL;
  matL.a11E = 1;
  matL.a23E = -0.5;
  matL.a33E = 9;
  EXPECT_EQ(smallVecRoundTrip(matL), "( ( 1, 0, 0 ), ( 0, 0, -0.5 ), ( 0, 0, 9 ) )");
  // This compares the values read back rather than their printed digits.
  EXPECT_TRUE(tarselValueRead<ets_Double3DMat>(tarselValueBytes(matL, esm_IO_BINARY),
                                               esm_IO_BINARY) == matL);
  EXPECT_EQ(smallVecRoundTrip(ets_Line({1, 2}, {0.5, -1})),
            "start = ( 1, 2 )\ndirection = ( 0.5, -1 )\n");
  // Binary widths: 4 bytes per float and int component, 8 per double.
  EXPECT_EQ(tarselValueBytes(ets_Float2DVec(1, 2), esm_IO_BINARY).size(), 8u);
  // The sizes are exactly components times width, such as 9 × 8 = 72 for the 3D matrix and 4 × 8 =
  // 32 for the line, so these forms carry no header.
  EXPECT_EQ(tarselValueBytes(ets_Double2DVec(1, 2), esm_IO_BINARY).size(), 16u);
  EXPECT_EQ(tarselValueBytes(ets_Int3DVec(1, 2, 3), esm_IO_BINARY).size(), 12u);
  EXPECT_EQ(tarselValueBytes(ets_Double3DMat(), esm_IO_BINARY).size(), 72u);
  EXPECT_EQ(tarselValueBytes(ets_Line(), esm_IO_BINARY).size(), 32u);
  EXPECT_STREQ(ets_Double2DMat().classId().nameE, "ets_Double2DMat");
  EXPECT_STREQ(ets_Line().classId().nameE, "ets_Line");
  EXPECT_EQ(ets_Int3DVec().classId().idE, 0x1017u);
  // Each row is multiplied with the vector: 1 + 2 = 3 and 3 + 4 = 7. A transposed product would
  // give 4 and 6.
  ets_Double2DVec productL = ets_Double2DMat(1, 2, 3, 4) * ets_Double2DVec(1, 1);
  EXPECT_EQ(productL.xE, 3);
  EXPECT_EQ(productL.yE, 7);
}

TEST(EtsSmallVecTest, BadStoredForms) {
  // A truncated binary vector keeps the components read so far.
  ets_Float2DVec vecL(9, 9);
  std::string bytesL = tarselValueBytes(ets_Float2DVec(1, 2), esm_IO_BINARY);
  // Six bytes hold the first float and half of the second, so x is already stored as 1 when the
  // read of y throws.
  EXPECT_EQ(tarselThrownText<ert_Error>(
                [&] { tarselReadValue(vecL, bytesL.substr(0, 6), esm_IO_BINARY); }),
            "ert_Error void esm_InStream::read( float& floatA ): could not read binary "
            "value");
  EXPECT_EQ(vecL.xE, 1);
  const struct {
    const char* text;
    const char* error;
  } casesL[] = {
      {"1, 2 )",
       "ert_Error void esm_InStream::check( const char* stringA ): string '(' "
       "does not match with stream content ''"},
      {"( 1; 2 )",
       "ert_Error void esm_InStream::check( const char* stringA ): string ',' "
       "does not match with stream content ''"},
      {"( 1, 2 ]",
       "ert_Error void esm_InStream::check( const char* stringA ): string ')' "
       "does not match with stream content ''"},
  };
  // Each text spoils one delimiter: the opening bracket, the comma or the closing bracket. The
  // reported stream content is one character shorter than the expected string, hence empty for
  // these.
  for (const auto& c : casesL) {
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { tarselReadValue(vecL, c.text, esm_IO_ASCII); }),
              c.error);
  }
  ets_Double2DMat matL;
  // The separator between rows is matched as one string of four characters, so a missing comma
  // fails the whole of it and three characters are reported.
  EXPECT_EQ(tarselThrownText<ert_Error>(
                [&] { tarselReadValue(matL, "( ( 1, 2 ) ( 3, 4 ) )", esm_IO_ASCII); }),
            "ert_Error void esm_InStream::check( const char* stringA ): string '), (' "
            "does not match with stream content ') ('");
  ets_Line lineL;
  EXPECT_EQ(tarselThrownText<ert_Error>(
                [&] { tarselReadValue(lineL, "start = ( 1, 2 ) dir = ( 0, 1 )", esm_IO_ASCII); }),
            "ert_Error void esm_InStream::check( const char* stringA ): string "
            "'direction = ' does not match with stream content 'dir = ( 0, '");
}

TEST(EtsSmallVecTest, ParallelLinesMeetAtTheLargestFloat) {
  ets_Line xAxisL({0, 0}, {1, 0});
  // Opposite directions count as parallel. The result is a double that holds the largest float,
  // not infinity, so exact comparison is right.
  EXPECT_EQ(xAxisL.intersectionParam(ets_Line({0, 5}, {-3, 0})), 3.4028234663852886e38);
  EXPECT_DOUBLE_EQ(xAxisL.intersectionParam(ets_Line({4, 5}, {0, 1})), 4);
  // The lines meet at (2, 2), which is one whole direction vector from the start: the parameter
  // counts in units of the direction as given, not of its length.
  EXPECT_DOUBLE_EQ(ets_Line({0, 0}, {2, 2}).intersectionParam(ets_Line({0, 4}, {1, -1})), 1);
}

}  // namespace
