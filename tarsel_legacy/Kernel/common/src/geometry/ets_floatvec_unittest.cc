// The dot-product kernels, the float and the double vector.
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_absphasevec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_compactvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_complexvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_dotproduct.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_doublevec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatmat.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_startup.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_testmatrices.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

TEST(EtsDotProductTest, LengthsAroundTheBlocks) {
  // The lengths are empty, one below, at and one above a block of 8, and two blocks with one
  // element left, so the block part and the remainder are both reached.
  for (int32 lengthL : {0, 7, 8, 9, 17}) {
    std::vector<float> aL, bL;
    std::vector<double> aDoubleL, bDoubleL;
    // The reference is added in plain order and in double. The kernel may add in another order, so
    // the comparison needs a tolerance.
    double plainL = 0;
    for (int32 i = 0; i < lengthL; ++i) {
      aL.push_back(0.5f + 0.25f * i);
      bL.push_back(1.0f - 0.125f * i);
      aDoubleL.push_back(0.1 * i - 0.3);
      bDoubleL.push_back(2.0 / (i + 1));
      plainL += static_cast<double>(aL[i]) * bL[i];
    }
    EXPECT_NEAR(ets_dotProduct(aL.data(), bL.data(), lengthL), plainL, 1e-5) << lengthL;
    double plainDoubleL = 0;
    for (int32 i = 0; i < lengthL; ++i) plainDoubleL += aDoubleL[i] * bDoubleL[i];
    EXPECT_NEAR(ets_dotProduct(aDoubleL.data(), bDoubleL.data(), lengthL), plainDoubleL, 1e-13);
  }
  const float oneL = 1;
  // A negative length gives 0, just as an empty one does.
  EXPECT_EQ(ets_dotProduct(&oneL, &oneL, -1), 0);
}

TEST(EtsDotProductTest, LaneOrderAndExtendedRemainder) {
  // Elements 0 and 4 share lane 0, where 1e8 + 1 rounds to 1e8; element 1
  // cancels it: the lanes give 0 where a plain sum gives 1.
  std::vector<float> aL = {1e8f, -1e8f, 0, 0, 1, 0, 0, 0};
  // There are eleven ones: eight for the block and three for the remainder used further down.
  std::vector<float> onesL(11, 1.0f);
  EXPECT_EQ(ets_dotProduct(aL.data(), onesL.data(), 8), 0);
  // The remainder after the block is summed in extended precision.
  aL.insert(aL.end(), {1e8f, 1, -1e8f});
  // The block contributes 0, so the three remaining terms decide. In float, 1e8 + 1 would round
  // back to 1e8 and the result would be 0; the extra precision keeps the 1.
  EXPECT_EQ(ets_dotProduct(aL.data(), onesL.data(), 11), 1);
}

TEST(EtsDotProductTest, ShortProductsWrapAround) {
  // The sum wraps modulo 2^32. 17 * 2^30 is 4 * 2^32 + 2^30, which leaves 2^30, and 3 * 2^30 minus
  // 2^32 is -2^30. The lengths 3 and 7 stay below one block, while 9 and 17 go beyond it.
  const struct {
    int32 length;
    int16 a, b;
    int32 expected;
  } casesL[] = {
      {0, 5, 5, 0},
      {7, 3, -4, -84},
      {17, -32768, -32768, 1073741824},  // 17 · 2^30 mod 2^32
      {3, -32768, -32768, -1073741824},  // 3 · 2^30 as int32
      {9, 32767, 32767, 1073152009},     // 9 · 1073676289 − 2 · 2^32
  };
  for (const auto& c : casesL) {
    std::vector<int16> aL(c.length, c.a), bL(c.length, c.b);
    EXPECT_EQ(ets_dotProduct(aL.data(), bL.data(), c.length), c.expected) << c.length;
  }
}

TEST(EtsFloatVecTest, SumsAndTheEmptyRules) {
  const ets_FloatVec threeL = etsVec({1, 2, 3});
  const ets_FloatVec emptyL;
  // The first four cases have one empty operand: an empty argument changes nothing, and an empty
  // target takes the argument or its negation.
  const struct {
    ets_FloatVec self, arg;
    bool add;
    std::vector<float> expected;
  } casesL[] = {
      {threeL, emptyL, true, {1, 2, 3}},
      {threeL, emptyL, false, {1, 2, 3}},
      {emptyL, threeL, true, {1, 2, 3}},
      {emptyL, threeL, false, {-1, -2, -3}},
      {threeL, etsVec({0.5f, 0.5f, 1}), true, {1.5f, 2.5f, 4}},
      {threeL, etsVec({0.5f, 0.5f, 1}), false, {0.5f, 1.5f, 2}},
  };
  // Each case is copied, because the operators change their left operand and the table is const.
  for (auto c : casesL) {
    (c.add ? c.self += c.arg : c.self -= c.arg);
    EXPECT_EQ(etsValues(c.self), c.expected);
  }
  ets_FloatVec fourL = etsVec({1, 1, 1, 1});
  // The message gives the size of the argument first and that of the target second.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { fourL += threeL; }),
            "ert_Error ets_FloatVec& ets_FloatVec::operator+=( const ets_FloatVec& floatVecA ):\n"
            "floatVecA.sizeE (3) != sizeE (4)");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { fourL -= threeL; }),
            "ert_Error ets_FloatVec& ets_FloatVec::operator-=( const ets_FloatVec& floatVecA ):\n"
            "floatVecA.sizeE (3) != sizeE (4)");
  // Neither refused call has changed an element.
  EXPECT_EQ(etsValues(fourL), (std::vector<float>{1, 1, 1, 1}));
  EXPECT_EQ(etsValues(threeL + threeL), (std::vector<float>{2, 4, 6}));
  EXPECT_EQ(etsValues(threeL - etsVec({1, 1, 1})), (std::vector<float>{0, 1, 2}));
  EXPECT_EQ(etsValues(-threeL), (std::vector<float>{-1, -2, -3}));
  EXPECT_EQ(etsValues(2.0f * threeL), etsValues(threeL * 2.0f));
  // Different sizes make the vectors unequal, while 0.00001 on a value of 3 is within the
  // tolerance of the comparison.
  EXPECT_TRUE(threeL != etsVec({1, 2}));
  EXPECT_FALSE(threeL != etsVec({1, 2, 3.00001f}));
}

TEST(EtsFloatVecTest, NormalizeAndSubVec) {
  EXPECT_EQ(etsValues(etsVec({3, 4}).normalize()), (std::vector<float>{0.6f, 0.8f}));
  // A vector of length 0 has no direction and must come back as zeros, not as the result of a
  // division by zero.
  EXPECT_EQ(etsValues(etsVec({0, 0}).normalize()), (std::vector<float>{0, 0}));
  EXPECT_EQ(ets_FloatVec().normalize().sizeE, 0);
  ets_FloatVec tenL;
  tenL.size(10);
  // Each element equals its index, so the expected values show which positions were taken.
  for (int32 i = 0; i < 10; ++i) tenL[i] = static_cast<float>(i);
  // The requests run past the end, have a negative count, start below 0, lie inside, and start
  // behind the end. The negative start still gives the full three elements.
  const struct {
    int32 count, start;
    std::vector<float> expected;
  } casesL[] = {
      {5, 8, {8, 9}}, {-1, 2, {}}, {3, -4, {0, 1, 2}}, {2, 3, {3, 4}}, {4, 12, {}},
  };
  for (const auto& c : casesL) {
    EXPECT_EQ(etsValues(tenL.subVec(c.count, c.start)), c.expected) << c.count << " " << c.start;
  }
}

TEST(EtsFloatVecTest, Conversions) {
  ets_init();
  ets_DoubleVec doubleL;
  doubleL.size(2);
  doubleL[0] = 1.5;
  doubleL[1] = 2.25;
  ets_ComplexVec complexL;
  complexL.size(1);
  complexL[0] = {3, 4};
  ets_AbsPhaseVec absPhaseL;
  absPhaseL.size(1);
  absPhaseL[0].absE = 7;
  // The phase is set to a nonzero value to show that it has no influence on the result.
  absPhaseL[0].phaseE = 100;
  // The expected values are multiples of 1/127: -0.5 * 127 = -63.5 goes to -64, and 0.25 * 127 =
  // 31.75 goes to 32.
  const ets_CompactVec compactL(etsVec({1, -0.5f, 0.25f}), 8);
  const struct {
    const ebs_Object* source;
    std::vector<float> expected;
  } casesL[] = {
      {&doubleL, {1.5f, 2.25f}},
      {&complexL, {5}},
      {&absPhaseL, {7}},
      {&compactL, {1, -64.0f / 127, 32.0f / 127}},
  };
  for (const auto& c : casesL) {
    // The source is known only as an ebs_Object here, so its run-time class has to select the
    // conversion.
    ets_FloatVec vecL(*c.source);
    // A wrong size must end the test, since the loop below indexes the expected values by the
    // vector's size.
    ASSERT_EQ(vecL.sizeE, static_cast<int32>(c.expected.size())) << c.source->classId().nameE;
    for (int32 i = 0; i < vecL.sizeE; ++i) EXPECT_NEAR(vecL[i], c.expected[i], 1e-7);
  }
  ets_FloatVec targetL = etsVec({9});
  ebs_FloatArr baseL;
  // A plain float array is refused although it is the base class of the vector and holds the same
  // elements.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { static_cast<ebs_Object&>(targetL) = baseL; }),
            "ert_Error ets_FloatVec& ets_FloatVec::operator=( const ebs_Object& objectA ): cannot "
            "convert class 'ebs_FloatArr&' into 'ets_FloatVec&'");
  // The vector keeps its old content after the refusal.
  EXPECT_EQ(etsValues(targetL), std::vector<float>{9});
}

TEST(EtsDoubleVecTest, ConversionsAndNormalize) {
  ets_init();
  ets_DoubleVec vecL;
  static_cast<ebs_Object&>(vecL) = etsVec({0.1f, 2});
  ASSERT_EQ(vecL.sizeE, 2);
  // Widening keeps the exact value of the float 0.1f, which is not the double closest to 0.1.
  EXPECT_EQ(vecL[0], 0.100000001490116119384765625);
  EXPECT_EQ(vecL[1], 2);
  ets_ComplexVec complexL;
  complexL.size(1);
  complexL[0] = {-6, 8};
  static_cast<ebs_Object&>(vecL) = complexL;
  // The target shrinks from two elements to the one of the source, whose magnitude is the root of
  // 36 + 64.
  EXPECT_EQ(vecL.sizeE, 1);
  EXPECT_EQ(vecL[0], 10);
  // A matrix is no accepted source for a double vector.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { static_cast<ebs_Object&>(vecL) = ets_FloatMat(); }),
            "ert_Error ets_DoubleVec& ets_DoubleVec::operator=( const ebs_Object& objectA ): "
            "cannot convert class 'ets_FloatMat&' into 'ets_DoubleVec&'");
  vecL.size(2);
  vecL[0] = 0;
  vecL[1] = 0;
  // The zero vector has to pass through unchanged here as well.
  vecL.normalize();
  EXPECT_EQ(vecL[0], 0);
  vecL[0] = 3;
  vecL[1] = -4;
  // The length is 5, and the division keeps the sign of the second element.
  vecL.normalize();
  EXPECT_DOUBLE_EQ(vecL[0], 0.6);
  EXPECT_DOUBLE_EQ(vecL[1], -0.8);
  EXPECT_EQ(ets_DoubleVec().normalize().sizeE, 0);
}

}  // namespace
