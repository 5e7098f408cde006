// Tests only: n-dimensional vectors and matrices written as lists, and
// element-wise comparisons within a tolerance.
#ifndef TARSEL_GEOMETRY_ETS_TESTMATRICES_H_
#define TARSEL_GEOMETRY_ETS_TESTMATRICES_H_

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatmat.h"

// The vector is sized once from the list and then filled in order; {1, 2, 3} gives size 3 with
// element 2 equal to 3.
inline ets_FloatVec etsVec(std::initializer_list<float> valuesA) {
  ets_FloatVec vecL;
  vecL.size(static_cast<int32>(valuesA.size()));
  int32 iL = 0;
  for (float valueL : valuesA) vecL[iL++] = valueL;
  return vecL;
}

// Rows as lists; they may differ in size.
inline ets_FloatMat etsMat(std::initializer_list<std::initializer_list<float>> rowsA) {
  // Only the number of rows is set here. Each row gets its length from the etsVec assigned to it,
  // which is how rows of different sizes come about.
  ets_FloatMat matL;
  matL.size(static_cast<int32>(rowsA.size()));
  int32 iL = 0;
  for (const auto& rowL : rowsA) matL[iL++] = etsVec(rowL);
  return matL;
}

// Copies the elements, so the result stays valid after the array is changed or destroyed.
inline std::vector<float> etsValues(const ebs_FloatArr& arrA) {
  return std::vector<float>(arrA.dataE, arrA.dataE + arrA.sizeE);
}

inline void etsExpectNear(const ebs_FloatArr& actualA, const ebs_FloatArr& expectedA,
                          double toleranceA) {
  // A fatal check: it leaves the function on unequal sizes, so the loop never reads past the
  // shorter array.
  ASSERT_EQ(actualA.sizeE, expectedA.sizeE);
  for (int32 i = 0; i < actualA.sizeE; ++i) {
    EXPECT_NEAR(actualA.dataE[i], expectedA.dataE[i], toleranceA) << "element " << i;
  }
}

inline void etsExpectNear(const ets_FloatMat& actualA, const ets_FloatMat& expectedA,
                          double toleranceA) {
  // Only the heights are compared here; row lengths are checked by the array overload. A length
  // mismatch ends that row's comparison alone, and the later rows are still compared.
  ASSERT_EQ(actualA.height(), expectedA.height());
  for (int32 i = 0; i < actualA.height(); ++i) {
    SCOPED_TRACE(testing::Message() << "row " << i);
    etsExpectNear(actualA[i], expectedA[i], toleranceA);
  }
}

#endif  // TARSEL_GEOMETRY_ETS_TESTMATRICES_H_
