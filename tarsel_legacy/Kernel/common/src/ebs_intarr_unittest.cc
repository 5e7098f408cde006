/*
 * Exercises the integer array through small literal arrays, comparing whole results as vectors.
 * Several tests carry one array through successive steps, so the order of their statements
 * matters. Binary search is also checked against a linear scan, and the conversions against tables
 * of source values with their expected integers. The last test captures the warnings that empty
 * arrays print.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_absphasearr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_bytearr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_complexarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_doublearr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_shortarr.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// An empty list yields an array of size 0.
ebs_IntArr intsOf(std::initializer_list<int32> valuesA) {
  ebs_IntArr arrL;
  for (int32 v : valuesA) arrL.append(v);
  return arrL;
}

// A vector gives the test library something it can compare and print on failure.
std::vector<int32> valuesOf(const ebs_IntArr& arrA) {
  return std::vector<int32>(arrA.dataE, arrA.dataE + arrA.sizeE);
}

TEST(EbsIntArrTest, SearchesAndCounts) {
  ebs_IntArr arrL = intsOf({2, 1, 1, 7});
  // The value 1 stands at positions 1 and 2; the first is expected.
  EXPECT_EQ(arrL.minIndex(), 1);
  EXPECT_EQ(intsOf({1, 5, 5}).maxIndex(), 1);
  EXPECT_EQ(arrL.max(), 7);
  EXPECT_EQ(arrL.sum(), 11);
  EXPECT_EQ(arrL.countEqual(1), 2);
  EXPECT_EQ(arrL.countLess(2), 2);
  EXPECT_EQ(arrL.find(7), 3);
  // An absent value gives the size, here 4, which contains() relies on.
  EXPECT_EQ(arrL.find(9), 4);
  EXPECT_TRUE(arrL.contains(2));
  EXPECT_FALSE(arrL.contains(3));
  EXPECT_EQ(valuesOf(arrL.findGreater(1)), (std::vector<int32>{0, 3}));
  EXPECT_EQ(valuesOf(arrL.findLess(2)), (std::vector<int32>{1, 2}));
  EXPECT_EQ(valuesOf(arrL.findGreaterEqual(2)), (std::vector<int32>{0, 3}));
  // The array is now {2, 9, 9, 7}, and the selection below reads positions 3 and 0 of it.
  arrL.replace(1, 9);
  EXPECT_EQ(valuesOf(arrL), (std::vector<int32>{2, 9, 9, 7}));
  ebs_IntArr selectedL;
  selectedL.select(arrL, intsOf({3, 0}));
  EXPECT_EQ(valuesOf(selectedL), (std::vector<int32>{7, 2}));
  EXPECT_EQ(valuesOf(intsOf({4, 1, 4, 7}).intersect(intsOf({7, 4}))),
            (std::vector<int32>{4, 4, 7}));
}

TEST(EbsIntArrTest, SequencesAndSubArrays) {
  ebs_IntArr arrL;
  arrL.range(3, -1);
  EXPECT_EQ(valuesOf(arrL), (std::vector<int32>{3, 2, 1, 0, -1}));
  // Reuses the five elements that range() just sized; indexSequence itself changes no size.
  arrL.indexSequence(1);
  EXPECT_EQ(valuesOf(arrL), (std::vector<int32>{4, 3, 2, 1, 0}));
  ebs_IntArr subL;
  subL.subArr(arrL, 3, 10);
  EXPECT_EQ(valuesOf(subL), (std::vector<int32>{1, 0}));
  // Position 5 equals the size, so the result is empty instead of an error.
  subL.subArr(arrL, 5, 1);
  EXPECT_EQ(subL.sizeE, 0);
  subL.subArr(arrL, 1, 2);
  EXPECT_EQ(valuesOf(subL), (std::vector<int32>{3, 2}));
  // Source and target are the same array: position 1 of {3, 2} must be read before it is
  // overwritten.
  subL.subArr(subL, 1, 1);
  EXPECT_EQ(valuesOf(subL), (std::vector<int32>{2}));
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { subL.subArr(arrL, -1, 2); }),
            "ert_Error ebs_IntArr& ebs_IntArr::subArr( const ebs_IntArr& "
            "intArrA, int32 positionA, int32 lengthA ): positionA = -1 or "
            "lengthA = 2 is smaller 0");
  // The full int range has 2^32 values, more than a 32-bit size can hold, so an error is expected
  // before the array is resized.
  EXPECT_NE(tarselThrownText<ert_Error>([&] { arrL.range(INT32_MIN, INT32_MAX); }),
            "(nothing thrown)");
}

TEST(EbsIntArrTest, SortingAndBinarySearch) {
  ebs_IntArr sortedL;
  // One call yields two results: the returned old positions and the sorted elements left in
  // sortedL.
  ebs_IntArr indexL = sortedL.sortIndex(intsOf({30, 10, 20}), 0);
  EXPECT_EQ(valuesOf(indexL), (std::vector<int32>{1, 2, 0}));
  EXPECT_EQ(valuesOf(sortedL), (std::vector<int32>{10, 20, 30}));
  indexL = sortedL.sortIndex(intsOf({30, 10, 20}), 1);
  EXPECT_EQ(valuesOf(indexL), (std::vector<int32>{0, 2, 1}));
  ebs_IntArr ascL = intsOf({1, 3, 5});
  EXPECT_EQ(ascL.bsearch(3), 1);
  EXPECT_EQ(ascL.bsearch(4), 2);
  EXPECT_EQ(ascL.bsearch(9), 3);
  EXPECT_EQ(ascL.bsearch(0), 0);
  // The first element is greater than the last, so the search runs in descending order; 4 belongs
  // between 5 and 3.
  EXPECT_EQ(intsOf({5, 3, 1}).bsearch(4), 1);
  EXPECT_EQ(ebs_IntArr().bsearch(4), 0);
  // Through a permutation: {30, 10, 20} read in the order 1, 2, 0.
  EXPECT_EQ(intsOf({30, 10, 20}).bsearch(20, intsOf({1, 2, 0})), 1);
  // Every value over a longer array with runs of equal elements: an absent
  // value gives the first greater position, a present one the last of its
  // run (the search narrows to the last element not greater than it).
  ebs_IntArr longL;
  // Gives 0, 0, 0, 2, 2, 2 and so on up to a single 24 at index 36, so the even values are present
  // and the odd ones absent. The loop from -1 to 25 also covers both ends.
  for (int32 i = 0; i < 37; ++i) longL.append(i / 3 * 2);
  for (int32 v = -1; v < 26; ++v) {
    // A linear scan finds the first element not less than v, then moves to the end of its run. For
    // v = 2 it stops at 3 and moves on to 5; for v = 3 it stays at 6.
    int32 expectedL = 0;
    while (expectedL < longL.sizeE && longL[expectedL] < v) ++expectedL;
    while (expectedL + 1 < longL.sizeE && longL[expectedL] == v &&
           longL[expectedL + 1] == v) {
      ++expectedL;
    }
    EXPECT_EQ(longL.bsearch(v), expectedL) << v;
  }
}

TEST(EbsIntArrTest, ConversionsAndEquality) {
  ebs_FloatArr floatsL;
  // Covers truncation on both sides of zero, overflow in both directions and NaN.
  for (float v : {2.7f, -2.7f, 3e9f, -3e9f, std::nanf("")}) floatsL.append(v);
  ebs_IntArr arrL(floatsL);
  EXPECT_EQ(valuesOf(arrL),
            (std::vector<int32>{2, -2, INT32_MAX, INT32_MIN, 0}));
  ebs_ByteArr bytesL;
  bytesL.size(2);
  // A byte of 200 must stay positive, which shows that bytes are taken as unsigned.
  bytesL[0] = 200;
  bytesL[1] = 1;
  arrL = static_cast<const ebs_Object&>(bytesL);
  EXPECT_EQ(valuesOf(arrL), (std::vector<int32>{200, 1}));
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { arrL.copy(ebs_ShortArr()); }),
            "ert_Error ebs_Object& ebs_IntArr::operator=( const ebs_Object& "
            "objectA ) : cannot convert class 'ebs_ShortArr&' into "
            "'ebs_IntArr&'");
  EXPECT_TRUE(intsOf({1, 2}) == intsOf({1, 2}));
  EXPECT_FALSE(intsOf({1, 2}) == intsOf({1, 3}));
  EXPECT_FALSE(intsOf({1}) == intsOf({1, 2}));
  // Both arrays are empty, so only the class can make them unequal.
  EXPECT_FALSE(intsOf({}) == ebs_FloatArr());
}

TEST(EbsIntArrTest, ConversionsFromDoubleComplexAndAbsPhaseArrays) {
  const double nanL = std::nan("");
  const double infL = HUGE_VAL;
  // Each case: the source value (the real part of a complex value and the
  // absolute value of a pair) and the int it becomes.
  struct Case {
    double valueE;
    int32 expectedE;
  };
  // The values sit around the int32 limits: 2147483647.9 still truncates to the maximum, while
  // 2147483648.0 is the first to saturate. Likewise -2147483648.9 truncates to the minimum and
  // -2147483649.0 saturates.
  const std::vector<Case> doubleCasesL = {
      {2.9, 2},           {-2.9, -2},          {2147483647.9, INT32_MAX},
      {2147483648.0, INT32_MAX}, {-2147483648.9, INT32_MIN},
      {-2147483649.0, INT32_MIN}, {1e300, INT32_MAX}, {-infL, INT32_MIN},
      {nanL, 0}};
  ebs_DoubleArr doublesL;
  doublesL.size(static_cast<int32>(doubleCasesL.size()));
  std::vector<int32> expectedL;
  for (size_t i = 0; i < doubleCasesL.size(); ++i) {
    doublesL[static_cast<int32>(i)] = doubleCasesL[i].valueE;
    expectedL.push_back(doubleCasesL[i].expectedE);
  }
  EXPECT_EQ(valuesOf(ebs_IntArr(doublesL)), expectedL);

  // Complex values become their truncated magnitudes.
  struct ComplexCase {
    ebs_Complex valueE;
    int32 expectedE;
  };
  // {3, 4} has magnitude 5, and {0.3, 0.4} has about 0.5, which truncates to 0. Two parts of 3e38
  // give a magnitude of about 4.2e38, beyond the float range, and must still saturate.
  const std::vector<ComplexCase> complexCasesL = {
      {{3, 4}, 5},  {{-3, -4}, 5}, {{0.3f, 0.4f}, 0}, {{3e9f, 0}, INT32_MAX},
      {{3e38f, 3e38f}, INT32_MAX}, {{static_cast<float>(infL), 0}, INT32_MAX},
      {{std::nanf(""), 1}, 0}};
  ebs_ComplexArr complexL;
  complexL.size(static_cast<int32>(complexCasesL.size()));
  expectedL.clear();
  for (size_t i = 0; i < complexCasesL.size(); ++i) {
    complexL[static_cast<int32>(i)] = complexCasesL[i].valueE;
    expectedL.push_back(complexCasesL[i].expectedE);
  }
  EXPECT_EQ(valuesOf(ebs_IntArr(complexL)), expectedL);

  // Pairs keep their truncated absolute value; the phase plays no part.
  ebs_AbsPhaseArr pairsL;
  pairsL.size(4);
  pairsL[0] = {2.9f, 16384};
  pairsL[1] = {3e9f, -100};
  pairsL[2] = {std::nanf(""), 0};
  pairsL[3] = {0.5f, 32767};
  // Starting with one old element shows that the assignment replaces the contents and grows the
  // array to four.
  ebs_IntArr arrL = intsOf({7});
  arrL = static_cast<const ebs_Object&>(pairsL);
  EXPECT_EQ(valuesOf(arrL), (std::vector<int32>{2, INT32_MAX, 0, 0}));
  arrL = static_cast<const ebs_Object&>(ebs_DoubleArr());
  EXPECT_EQ(arrL.sizeE, 0);
}

TEST(EbsIntArrTest, EmptyArraysWarnAndGiveZero) {
  // The sink must exist before the calls below, since it collects what they print.
  TarselMessageSink sinkL;
  ebs_IntArr emptyL;
  EXPECT_EQ(emptyL.max(), 0);
  EXPECT_EQ(emptyL.minIndex(), 0);
  EXPECT_EQ(emptyL.maxIndex(), 0);
  // An empty int array sums to 0 without a warning, whereas the short array warns; hence four
  // messages for five calls.
  EXPECT_EQ(emptyL.sum(), 0);
  EXPECT_EQ(ebs_ShortArr().sum(), 0);
  EXPECT_EQ(sinkL.texts(),
            (std::vector<std::string>{
                "int32 ebs_IntArr::max() const: array is empty",
                "int32 ebs_IntArr::minIndex() const: array is empty",
                "int32 ebs_IntArr::maxIndex() const: array is empty",
                "int32 ebs_ShortArr::sum() const: array is empty"}));
  ebs_ShortArr shortsL;
  shortsL.size(3);
  shortsL.fill(-30000);
  // The sum lies outside the 16-bit range, so it must be formed in a wider type.
  EXPECT_EQ(shortsL.sum(), -90000);
}

}  // namespace
