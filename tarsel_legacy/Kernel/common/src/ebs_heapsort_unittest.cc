/*
 * Checks the heap sorts against std::sort on repeatable pseudo-random data, and their range errors
 * by exact message text. It also pins the random generator that supplies the data, with known
 * steps and out-of-range seeds.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_heapsort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_random.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

TEST(EbsHeapSortTest, SortsRangesWithAndWithoutIndexes) {
  uint32 seedL = 1;
  for (int32 sizeL : {2, 3, 7, 64, 101}) {
    ert_TmplArr<float> arrL;
    ert_TmplArr<int32> indexL;
    arrL.size(sizeL);
    indexL.size(sizeL);
    for (int32 i = 0; i < sizeL; ++i) {
      seedL = ebs_randomNext(seedL);
      // Only 50 values are possible, so sizes 64 and 101 are sure to contain duplicates.
      arrL[i] = static_cast<float>(seedL % 50);
      indexL[i] = i;
    }
    std::vector<float> originalL(arrL.dataE, arrL.dataE + sizeL);
    // Larger arrays leave out both ends, so size 7 sorts positions 1 to 5 and elements 0 and 6
    // must stay put.
    int32 fromL = sizeL > 3 ? 1 : 0, toL = sizeL > 3 ? sizeL - 2 : sizeL - 1;
    ebs_heapSortAscend(arrL, indexL, fromL, toL);
    std::vector<float> expectedL = originalL;
    std::sort(expectedL.begin() + fromL, expectedL.begin() + toL + 1);
    EXPECT_EQ(std::vector<float>(arrL.dataE, arrL.dataE + sizeL), expectedL);
    for (int32 i = 0; i < sizeL; ++i) {
      // Looking values up through the index holds even with duplicates, whose relative order the
      // heap sort does not preserve.
      EXPECT_EQ(arrL[i], originalL[indexL[i]]) << "index moved with element";
    }
    ebs_heapSortDescend(arrL, 0, sizeL - 1);
    EXPECT_TRUE(std::is_sorted(arrL.dataE, arrL.dataE + sizeL, std::greater<>()));
  }
}

TEST(EbsHeapSortTest, RangeErrors) {
  ert_TmplArr<int32> arrL, indexL;
  arrL.size(3);
  indexL.size(2);
  arrL[0] = 3, arrL[1] = 1, arrL[2] = 2;
  // Equal or reversed bounds return before the range check.
  ebs_heapSortAscend(arrL, 2, 2);  // nothing to do
  ebs_heapSortAscend(arrL, 2, 0);
  EXPECT_EQ(arrL[0], 3);
  EXPECT_EQ(tarselThrownText<ert_RangeError>([&] { ebs_heapSortAscend(arrL, 0, 3); }),
            "ert_RangeError void ebs_heapSortAscend( ert_TmplArr<Type>& arrA, "
            "int32 index1A, int32 index2A ): index invalid or out of range");
  EXPECT_EQ(tarselThrownText<ert_RangeError>([&] { ebs_heapSortDescend(arrL, -1, 1); }),
            "ert_RangeError void ebs_heapSortDescend( ert_TmplArr<Type>& arrA, "
            "int32 index1A, int32 index2A ): index invalid or out of range");
  EXPECT_EQ(tarselThrownText<ert_RangeError>(
                [&] { ebs_heapSortAscend(arrL, indexL, 0, 2); }),
            "ert_RangeError void ebs_heapSortAscend( ert_TmplArr<Type>& arrA, "
            "ert_TmplArr<IndexType>& indexArrA, int32 index1A, int32 index2A "
            "): arrA and indexArrA are different size");
  // The sizes differ here as well, but the range check comes first and decides the message.
  EXPECT_EQ(tarselThrownText<ert_RangeError>(
                [&] { ebs_heapSortDescend(arrL, indexL, 0, 5); }),
            "ert_RangeError void ebs_heapSortDescend( ert_TmplArr<Type>& arrA, "
            "ert_TmplArr<IndexType>& indexArrA, int32 index1A, int32 index2A "
            "): index invalid or out of range");
}

TEST(EbsRandomTest, MinimalStandardSteps) {
  EXPECT_EQ(ebs_randomNext(1), 16807u);
  // Seed 0 behaves like seed 1; otherwise a multiplicative generator would stay at 0.
  EXPECT_EQ(ebs_randomNext(0), 16807u);
  EXPECT_EQ(ebs_randomNext(16807), 282475249u);
  // Seeds that are too large act as 2147483646, one below the modulus.
  EXPECT_EQ(ebs_randomNext(0xFFFFFFFFu), ebs_randomNext(2147483646u));
  // That seed is -1 modulo 2147483647, so the step gives 2147483647 - 16807.
  EXPECT_EQ(ebs_randomNext(2147483646u), 2147466840u);
  // The 10000th step from 1 of this generator is 1043618065.
  uint32 seedL = 1;
  for (int i = 0; i < 10000; ++i) seedL = ebs_randomNext(seedL);
  EXPECT_EQ(seedL, 1043618065u);
  EXPECT_DOUBLE_EQ(ebs_randomUnit(0), 16807 / 2147483647.0);
  EXPECT_DOUBLE_EQ(ebs_randomUnit(1.0 / 2147483647.0), 16807 / 2147483647.0);
  double unitL = ebs_randomUnit(0.999999);
  EXPECT_GT(unitL, 0);
  EXPECT_LT(unitL, 1);
  // A unit value above 1 is likewise held to the largest seed.
  EXPECT_DOUBLE_EQ(ebs_randomUnit(5), ebs_randomNext(2147483646u) / 2147483647.0);
}

}  // namespace
