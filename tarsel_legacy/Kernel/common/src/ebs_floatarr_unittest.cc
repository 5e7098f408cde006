/*
 * Checks the float array's statistics, growth, sorting, class checks and conversions, with small
 * literal arrays built by one helper. Error cases compare the full text of the thrown error, and
 * the empty-array case compares the collected warnings in call order, so rewording a message in
 * the class breaks these tests. The conversion test feeds double, complex and absolute-value/phase
 * arrays through the generic object path and compares with special handling for NaN.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_absphasearr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_bytearr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_complexarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_doublearr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// Appends one value at a time, so every array built here also depends on the growth code, and its
// allocation may exceed its size.
ebs_FloatArr floatsOf(std::initializer_list<float> valuesA) {
  ebs_FloatArr arrL;
  for (float v : valuesA) arrL.append(v);
  return arrL;
}

TEST(EbsFloatArrTest, Statistics) {
  ebs_FloatArr arrL = floatsOf({1, 5, 5, -2});
  // The maximum 5 stands at positions 1 and 2, and the first one must win.
  EXPECT_EQ(arrL.maxIndex(), 1);
  EXPECT_EQ(arrL.max(), 5);
  EXPECT_EQ(arrL.min(), -2);
  EXPECT_DOUBLE_EQ(arrL.sum(), 9);
  EXPECT_FLOAT_EQ(arrL.mean(), 2.25f);
  // The comparison is strict, so the element equal to 1 is not counted, only the two fives.
  EXPECT_EQ(arrL.countGreater(1), 2);
  ebs_FloatArr fourL = floatsOf({4, 2, 3, 1});
  EXPECT_EQ(fourL.percentile(0.5f), 3);
  EXPECT_EQ(fourL.percentile(0), 1);
  EXPECT_EQ(fourL.percentile(1), 4);
  EXPECT_EQ(fourL[0], 4);  // the array itself stays unsorted
  EXPECT_EQ(tarselThrownText<ert_RangeError>([&] { fourL.percentile(1.5f); }),
            "ert_RangeError float ebs_FloatArr::percentile( float fractionA ) "
            "const: fractionA ( 1.500000 ) is out of range [0, 1]");
  EXPECT_EQ(tarselThrownText<ert_Error>([] { ebs_FloatArr().percentile(0.5f); }),
            "ert_Error float ebs_FloatArr::percentile( float fractionA ) const: "
            "size 0 is too small");
  // A difference of about 0.05 lies within 0.0001 × 1000.05, roughly 0.1.
  EXPECT_TRUE(floatsOf({1000}).isEqual(floatsOf({1000.05f})));
  EXPECT_FALSE(floatsOf({0}).isEqual(floatsOf({0.00001f})));
  EXPECT_FALSE(floatsOf({1, 2}).isEqual(floatsOf({1})));
}

TEST(EbsFloatArrTest, EmptyArraysWarnAndGiveZero) {
  // The sink has to exist before the calls whose messages it collects. sum adds no message, since
  // an empty total is a valid 0.
  TarselMessageSink sinkL;
  ebs_FloatArr emptyL;
  EXPECT_EQ(emptyL.mean(), 0);
  EXPECT_EQ(emptyL.min(), 0);
  EXPECT_EQ(emptyL.max(), 0);
  EXPECT_EQ(emptyL.maxIndex(), 0);
  EXPECT_EQ(emptyL.sum(), 0);
  EXPECT_EQ(sinkL.texts(),
            (std::vector<std::string>{
                "float ebs_FloatArr::mean() const: array is empty",
                "float ebs_FloatArr::min() const: array is empty",
                "float ebs_FloatArr::max() const: array is empty",
                "int32 ebs_FloatArr::maxIndex() const: array is empty"}));
}

TEST(EbsFloatArrTest, AppendSortAndSortIndex) {
  ebs_FloatArr arrL;
  arrL.append(1);
  EXPECT_EQ(arrL.allocatedSizeE, 1);
  arrL.append(2);
  arrL.append(3);
  // The allocation goes 1, 2, 4: the third element finds both slots in use and doubles them.
  EXPECT_EQ(arrL.allocatedSizeE, 4);
  // Self-append must add the original three elements once, giving 1, 2, 3, 1, 2, 3.
  arrL.append(arrL);
  EXPECT_EQ(arrL.sizeE, 6);
  EXPECT_EQ(arrL[5], 3);
  ebs_FloatArr exactL;
  // With this flag set the allocation follows the size, so three appends leave 3 slots rather than
  // 4.
  exactL.exactSizeE = true;
  exactL.append(1);
  exactL.append(2);
  exactL.append(3);
  EXPECT_EQ(exactL.allocatedSizeE, 3);
  ebs_FloatArr sortedL;
  sortedL.sort(floatsOf({30, 10, 20}), 1);
  EXPECT_TRUE(sortedL.isEqual(floatsOf({30, 20, 10})));
  sortedL.sort(floatsOf({30, 10, 20}), 7);  // other orders: a plain copy
  EXPECT_TRUE(sortedL.isEqual(floatsOf({30, 10, 20})));
  ebs_IntArr indexL = ebs_sortIndex(floatsOf({30, 10, 20}), 0);
  ASSERT_EQ(indexL.sizeE, 3);
  EXPECT_EQ(indexL[0], 1);
  EXPECT_EQ(indexL[1], 2);
  EXPECT_EQ(indexL[2], 0);
}

TEST(EbsFloatArrTest, AssignmentChecksTheClass) {
  ebs_FloatArr arrL;
  // The base-class reference makes the assignment below take the ebs_Object overload, and it keeps
  // the temporary alive until the end of the test.
  const ebs_Object& sourceL = floatsOf({1.5f});
  arrL = sourceL;
  EXPECT_EQ(arrL.sizeE, 1);
  // Integer arrays are not among the convertible sources, so this must throw rather than convert.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { arrL.copy(ebs_IntArr()); }),
            "ert_Error ebs_Object& ebs_FloatArr::operator=( const ebs_Object& "
            "objectA ) : cannot convert class 'ebs_IntArr&' into "
            "'ebs_FloatArr&'");
  // The opposite direction is refused too, and the message names the target's own operator.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { ebs_ByteArr().copy(arrL); }),
            "ert_Error ebs_Object& ebs_ByteArr::operator=( const ebs_Object& "
            "objectA ) : cannot convert class 'ebs_FloatArr&' into "
            "'ebs_ByteArr&'");
  ebs_ObjectPtr createdL;
  createdL.create(ebs_classId("ebs_FloatArr"));
  ASSERT_TRUE(createdL);
  EXPECT_EQ(static_cast<ebs_FloatArr&>(*createdL).sizeE, 0);
  ebs_ObjectPtr cloneL = floatsOf({2, 3}).clone();
  // The cast relies on the clone having the same dynamic class as its source.
  EXPECT_TRUE(static_cast<ebs_FloatArr&>(*cloneL).isEqual(floatsOf({2, 3})));
  arrL.free();
  EXPECT_EQ(arrL.dataE, nullptr);
  EXPECT_EQ(arrL.allocatedSizeE, 0);
}

// Equal values, or both NaN.
bool sameFloat(float aA, float bA) {
  // NaN differs from itself, hence the second test. Equal infinities pass here, whereas isEqual
  // would reject them.
  return aA == bA || (std::isnan(aA) && std::isnan(bA));
}

TEST(EbsFloatArrTest, ConversionsFromDoubleComplexAndAbsPhaseArrays) {
  const float nanL = std::nanf("");
  const float infL = HUGE_VALF;
  // Doubles are rounded to float; beyond the float range they become
  // infinite, below it zero.
  const std::vector<std::pair<double, float>> doubleCasesL = {
      {0.1, 0.1f},    {-2.5, -2.5f}, {1e300, infL}, {-1e300, -infL},
      {1e-300, 0.0f}, {std::nan(""), nanL}};
  ebs_DoubleArr doublesL;
  doublesL.size(static_cast<int32>(doubleCasesL.size()));
  for (size_t i = 0; i < doubleCasesL.size(); ++i) {
    doublesL[static_cast<int32>(i)] = doubleCasesL[i].first;
  }
  // This goes through the explicit constructor from ebs_Object, which hands over to the converting
  // assignment.
  ebs_FloatArr fromDoublesL(doublesL);
  ASSERT_EQ(fromDoublesL.sizeE, static_cast<int32>(doubleCasesL.size()));
  for (size_t i = 0; i < doubleCasesL.size(); ++i) {
    EXPECT_TRUE(sameFloat(fromDoublesL[static_cast<int32>(i)], doubleCasesL[i].second))
        << doubleCasesL[i].first;
  }

  // Complex values become their magnitudes; large parts whose squares
  // exceed the float range still give the finite magnitude.
  struct ComplexCase {
    ebs_Complex valueE;
    float expectedE;
  };
  // The square of 1e20 is 1e40, past the float limit of about 3.4e38, yet the magnitude 1.41e20
  // fits. For parts of 3e38 the magnitude itself, about 4.24e38, is too large and must become
  // infinite.
  const std::vector<ComplexCase> complexCasesL = {
      {{3, 4}, 5},        {{-3, -4}, 5}, {{0, 0}, 0},
      {{1e20f, 1e20f}, static_cast<float>(1e20f * std::sqrt(2.0))},
      {{3e38f, 3e38f}, infL}, {{-infL, 0}, infL}, {{nanL, 1}, nanL}};
  ebs_ComplexArr complexL;
  complexL.size(static_cast<int32>(complexCasesL.size()));
  for (size_t i = 0; i < complexCasesL.size(); ++i) {
    complexL[static_cast<int32>(i)] = complexCasesL[i].valueE;
  }
  ebs_FloatArr arrL;
  // The cast names the ebs_Object overload, which is the one that converts.
  arrL = static_cast<const ebs_Object&>(complexL);
  ASSERT_EQ(arrL.sizeE, static_cast<int32>(complexCasesL.size()));
  for (size_t i = 0; i < complexCasesL.size(); ++i) {
    EXPECT_TRUE(sameFloat(arrL[static_cast<int32>(i)], complexCasesL[i].expectedE))
        << i << ": " << arrL[static_cast<int32>(i)];
  }

  // Pairs keep their absolute value; the phase plays no part.
  ebs_AbsPhaseArr pairsL;
  pairsL.size(2);
  pairsL[0] = {2.5f, 16384};
  pairsL[1] = {1e30f, -32768};
  arrL = static_cast<const ebs_Object&>(pairsL);
  EXPECT_TRUE(arrL.isEqual(floatsOf({2.5f, 1e30f})));
  // An empty source must clear the two elements left by the previous assignment.
  arrL = static_cast<const ebs_Object&>(ebs_AbsPhaseArr());
  EXPECT_EQ(arrL.sizeE, 0);
}

}  // namespace
