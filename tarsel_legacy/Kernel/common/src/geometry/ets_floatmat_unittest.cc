// Row arrays, the dense float matrix with its solver and inverse, and the
// double vector arrays and matrices.
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatmat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_doublemat.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_startup.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_testmatrices.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

TEST(EtsFloatMatTest, SolveAndInverse) {
  bool successL = false;
  // Both diagonal elements are 0, so this solves only if rows are swapped; the equations read y =
  // 2 and x = 3.
  EXPECT_EQ(etsValues(etsMat({{0, 1}, {1, 0}}).solve(etsVec({2, 3}), &successL)),
            (std::vector<float>{3, 2}));
  EXPECT_TRUE(successL);
  // Row 1 is twice row 0, so no pivot is left after the first step.
  const ets_FloatMat singularL = etsMat({{1, 2}, {2, 4}});
  singularL.solve(etsVec({1, 1}), &successL);
  EXPECT_FALSE(successL);
  // Set back to true, so that the false expected below must come from inverse() and not from the
  // solve() above.
  successL = true;
  singularL.inverse(&successL);
  EXPECT_FALSE(successL);
  // A failed invert() has to keep the old elements, not the partly reduced ones.
  ets_FloatMat keptL = singularL;
  keptL.invert(&successL);
  EXPECT_TRUE(keptL == singularL);
  // The determinant is 4 * 6 - 7 * 2 = 10, so the inverse is {{6, -7}, {-2, 4}} divided by 10.
  // Tenths have no exact float form, hence the tolerance.
  etsExpectNear(etsMat({{4, 7}, {2, 6}}).inverse(&successL),
                etsMat({{0.6f, -0.7f}, {-0.2f, 0.4f}}), 1e-6);
  EXPECT_TRUE(successL);
  // Full pivoting on a 3 × 3 system, and its inverse times the matrix.
  const ets_FloatMat threeL = etsMat({{2, -1, 0}, {-1, 2, -1}, {0, -1, 2}});
  // The solution can be checked by hand: 2 - 1 = 1, -1 + 2 - 1 = 0 and -1 + 2 = 1. Passing null
  // for the flag is allowed.
  etsExpectNear(threeL.solve(etsVec({1, 0, 1}), nullptr), etsVec({1, 1, 1}), 1e-6);
  etsExpectNear(threeL.inverse(nullptr) * threeL, ets_FloatMat().setIdentity(3), 1e-6);
  keptL = threeL;
  keptL.invert(nullptr);
  // Both sides come from the same elimination on the same input. The check shows that invert()
  // replaces the matrix even without a flag from the caller.
  EXPECT_TRUE(keptL == threeL.inverse(nullptr));
}

TEST(EtsFloatMatTest, ShapeErrors) {
  const std::string solveL =
      "ert_Error ets_FloatVec ets_FloatMat::solve( const ets_FloatVec& vecA, bool* successPtrA ) "
      "const: ";
  const std::string inverseL = "ert_Error ets_FloatMat ets_FloatMat::inverse( bool* successPtrA ) const: ";
  // The constructor takes the width first, so wideL has 2 rows of 3 elements, and the messages
  // below print it as 2 x 3.
  const ets_FloatMat wideL(3, 2), emptyL, squareL(2, 2);
  // Each entry pairs the text of a thrown error with the expected one. The text starts with the
  // class thrown, which tells ert_RangeError from plain ert_Error. The entries also fix the order
  // of the checks: emptyL counts as square and fails on its size, and sums compare heights before
  // widths.
  const struct {
    std::string got, expected;
  } casesL[] = {
      {tarselThrownText<ert_Error>([&] { wideL.solve(etsVec({1, 2}), nullptr); }),
       solveL + "not a square matrix"},
      {tarselThrownText<ert_Error>([&] { emptyL.solve(etsVec({}), nullptr); }),
       solveL + "matrix size is zero"},
      {tarselThrownText<ert_Error>([&] { squareL.solve(etsVec({1, 2, 3}), nullptr); }),
       solveL + "matrix size differs from vector size"},
      {tarselThrownText<ert_Error>([&] { wideL.inverse(nullptr); }), inverseL + "not a square matrix"},
      {tarselThrownText<ert_Error>([&] { emptyL.inverse(nullptr); }), inverseL + "matrix size is zero"},
      {tarselThrownText<ert_Error>([&] { wideL * wideL; }),
       "ert_Error ets_FloatMat ets_FloatMat::operator*( const ets_FloatMat& floatMatA ) const: "
       "matrix multiplication is not possible due to wrong matrix dimensions: this matrix is 2 x "
       "3, given matrix is 2 x 3"},
      // Operands whose sizes do not fit are refused before anything is read.
      {tarselThrownText<ert_Error>([&] { wideL* etsVec({1, 2}); }),
       "ert_RangeError ets_FloatVec ets_FloatMat::operator*( const ets_FloatVec& vecA ) const: "
       "sizes 2 and 3 differ"},
      {tarselThrownText<ert_Error>([&] { wideL.map(etsVec({1, 2, 3, 4})); }),
       "ert_RangeError const ets_VectorMap& ets_FloatMat::map( const ets_FloatVec& inVecA, "
       "ets_FloatVec& outVecA ) const: sizes 4 and 3 differ"},
      {tarselThrownText<ert_Error>([&] { wideL + squareL; }),
       "ert_RangeError ets_FloatMat ets_FloatMat::operator+( const ets_FloatMat& floatMatA ) "
       "const: sizes 2 and 3 differ"},
      {tarselThrownText<ert_Error>([&] { wideL - ets_FloatMat(3, 1); }),
       "ert_RangeError ets_FloatMat ets_FloatMat::operator-( const ets_FloatMat& floatMatA ) "
       "const: sizes 1 and 2 differ"},
      {tarselThrownText<ert_Error>([&] { wideL.column(-1); }),
       "ert_RangeError ets_FloatVec ets_FloatMat::column( int32 indexA ) const: index '-1' out of "
       "range [0, 3]"},
      {tarselThrownText<ert_Error>([&] { ets_FloatMat(wideL).column(3, etsVec({1, 2})); }),
       "ert_RangeError void ets_FloatMat::column( int32 indexA, const ebs_FloatArr& colA ): index "
       "'3' out of range [0, 3]"},
      {tarselThrownText<ert_Error>([&] { ets_FloatMat(wideL).column(0, etsVec({1, 2, 3})); }),
       "ert_RangeError void ets_FloatMat::column( int32 indexA, const ebs_FloatArr& colA ): "
       "colA.size() '3' and height() '2' differ"},
      {tarselThrownText<ert_Error>([&] { ets_FloatVecArr(2).map(etsVec({1})); }),
       "ert_Error const ets_VectorMap& ets_FloatVecArr::map( const ets_FloatVec& inVecA, "
       "ets_FloatVec& outVecA ) const:\nFunction is not available in ets_FloatVecArr"},
  };
  for (const auto& c : casesL) EXPECT_EQ(c.got, c.expected);
}

TEST(EtsFloatMatTest, ProductsColumnsAndTransposes) {
  ets_init();
  const ets_FloatMat aL = etsMat({{1, 2, 3}, {4, 5, 6}});
  // The first three columns form the identity and repeat aL in the product. The last column is all
  // ones and gives the row sums, 6 and 15.
  const ets_FloatMat bL = etsMat({{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}});
  const ets_FloatMat productL = aL * bL;
  EXPECT_EQ(productL.height(), 2);
  EXPECT_EQ(productL.width(), 4);
  EXPECT_TRUE(productL == etsMat({{1, 2, 3, 6}, {4, 5, 6, 15}}));
  // 1 - 3 and 4 - 6 both give -2.
  EXPECT_EQ(etsValues(aL * etsVec({1, 0, -1})), (std::vector<float>{-2, -2}));
  EXPECT_TRUE(aL + aL == aL * 2.0f);
  EXPECT_TRUE(aL - aL == etsMat({{0, 0, 0}, {0, 0, 0}}));
  // A single row, a single column and a wide matrix: each must swap its height and width and
  // return to itself when transposed twice.
  for (const auto& shape : {etsMat({{1, 2, 3}}), etsMat({{1}, {2}, {3}}), aL}) {
    const ets_FloatMat transposedL = shape.transposed();
    EXPECT_EQ(transposedL.height(), shape.width());
    EXPECT_EQ(transposedL.width(), shape.height());
    EXPECT_TRUE(transposedL.transposed() == shape);
  }
  // Row 2 of the transpose is column 2 of aL.
  EXPECT_EQ(etsValues(aL.transposed()[2]), (std::vector<float>{3, 6}));
  ets_FloatMat columnsL = aL;
  EXPECT_EQ(etsValues(columnsL.column(1)), (std::vector<float>{2, 5}));
  // Index 2 is the last valid column; the comparison below also shows that the other two columns
  // stay as they were.
  columnsL.column(2, etsVec({-3, -6}));
  EXPECT_TRUE(columnsL == etsMat({{1, 2, -3}, {4, 5, -6}}));
  // Row arrays compare row by row, the number of rows first.
  EXPECT_FALSE(static_cast<const ebs_Object&>(etsMat({{1, 2}, {3, 4}})) ==
               etsMat({{1, 2}, {3, 4}, {5, 6}}));
  EXPECT_TRUE(static_cast<const ebs_Object&>(etsMat({{1, 2}, {3, 4}})) == etsMat({{1, 2}, {3, 4}}));
}

TEST(EtsFloatMatTest, StoredForms) {
  ets_init();
  const ets_FloatMat matL = etsMat({{1, 2}, {3, 4.5f}});
  const std::string textL = tarselValueBytes(matL, esm_IO_ASCII);
  // The class's own name comes first, followed by the name and version of the row array whose form
  // it shares.
  EXPECT_EQ(textL,
            "ets_FloatMat ets_FloatVecArr version = 1.00\nsize = 2 (\n"
            "ets_FloatVec size = 2 ( 1, 2 ), \nets_FloatVec size = 2 ( 3, 4.5 ) )");
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    EXPECT_TRUE(tarselValueRead<ets_FloatMat>(tarselValueBytes(matL, typeL), typeL) == matL);
    // A plain row array may hold rows of different sizes and must give them back unchanged; only
    // the matrix insists on equal ones.
    ets_FloatVecArr raggedL(2);
    raggedL[0] = etsVec({1});
    raggedL[1] = etsVec({2, 3});
    EXPECT_TRUE(tarselValueRead<ets_FloatVecArr>(tarselValueBytes(raggedL, typeL), typeL) ==
                raggedL);
  }
  // The older form without class header and version.
  const ets_FloatMat bareL = tarselValueRead<ets_FloatMat>(
      "size = 1 ( ets_FloatVec size = 2 ( 7, 8 ) )", esm_IO_ASCII);
  EXPECT_TRUE(bareL == etsMat({{7, 8}}));
  // The width is not stored on its own but follows from the row that was read.
  EXPECT_EQ(bareL.width(), 2);
  // Rows of different sizes are no matrix: rejected, the matrix left empty.
  ets_FloatMat readL = matL;
  // readL starts with the two rows of matL, so the height of 0 checked below shows that it was
  // emptied and not merely left alone.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] {
              tarselReadValue(readL,
                              "ets_FloatMat ets_FloatVecArr version = 1.00 size = 2 ( ets_FloatVec "
                              "size = 2 ( 1, 2 ), ets_FloatVec size = 1 ( 3 ) )",
                              esm_IO_ASCII);
            }),
            "ert_Error esm_InStream& ets_FloatMat::read( esm_InStream& inA ): row 1 has 1 "
            "elements, row 0 has 2");
  EXPECT_EQ(readL.height(), 0);
  ets_FloatVecArr arrL;
  // The newer version is refused even though the array has no rows. The text is kept in a variable
  // so that a failed search can print it.
  const std::string newerL = tarselThrownText<ert_Error>([&] {
    tarselReadValue(arrL, "ets_FloatVecArr ets_FloatVecArr version = 1.01 size = 0 ( )",
                    esm_IO_ASCII);
  });
  EXPECT_NE(newerL.find("in class 'ets_FloatVecArr' of version '1.00':\nDetected data block with "
                        "higher version number '1.01'"),
            std::string::npos)
      << newerL;
  // The class name is accepted and the error comes from the next keyword, "release" where
  // "version" is due.
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              tarselReadValue(readL, "ets_FloatMat ets_FloatVecArr release = 1.00",
                              esm_IO_ASCII);
            }).find("string 'ets_FloatVecArr version =' does not match"),
            std::string::npos);
}

TEST(EtsDoubleMatTest, ArraysConversionsAndStoredForms) {
  ets_init();
  ets_DoubleMat matL;
  // Only the number of rows is set here; the width comes with the vectors assigned next.
  matL.size(2);
  // The cast selects the assignment from any class, through which a double row takes a float
  // vector.
  static_cast<ebs_Object&>(matL[0]) = etsVec({1, 2});
  static_cast<ebs_Object&>(matL[1]) = etsVec({3, 4});
  // 4.25 is exact in float as well, so the conversion below loses nothing.
  matL[1][1] = 4.25;
  ets_FloatMat floatL;
  static_cast<ebs_Object&>(floatL) = matL;
  EXPECT_TRUE(floatL == etsMat({{1, 2}, {3, 4.25f}}));
  // The conversion goes one way only: a float matrix takes a double one, but not the reverse.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { static_cast<ebs_Object&>(matL) = floatL; }),
            "ert_Error ebs_Object& ets_DoubleMat::operator=( const ebs_Object& objectA ) : cannot "
            "convert class 'ets_FloatMat&' into 'ets_DoubleMat&'");
  // A common prefix is not enough; elements compare within the relative
  // tolerance.
  ets_DoubleVecArr shortL, longL;
  shortL.size(1);
  longL.size(2);
  shortL[0] = matL[0];
  longL[0] = matL[0];
  EXPECT_FALSE(shortL == longL);
  // Dropping the second row keeps the first, so the arrays now differ only in the element set
  // next.
  longL.size(1);
  // 2.0001 differs from 2 by a relative 0.00005, which still counts as equal.
  longL[0][1] = 2.0001;
  EXPECT_TRUE(shortL == longL);
  // Unlike the float form, this one has a blank between the version and the line break, and the
  // comparison is exact to the byte.
  EXPECT_EQ(tarselValueBytes(matL, esm_IO_ASCII),
            "ets_DoubleMat ets_DoubleVecArr version = 1.00 \nsize = 2 (\n"
            "ets_DoubleVec size = 2 ( 1, 2 ), \nets_DoubleVec size = 2 ( 3, 4.25 ) )");
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const ets_DoubleMat readL = tarselValueRead<ets_DoubleMat>(tarselValueBytes(matL, typeL), typeL);
    EXPECT_TRUE(readL == matL);
    EXPECT_EQ(readL.width(), 2);
    // longL still holds 2.0001 here, so a value that is not a whole number also passes through
    // both forms.
    EXPECT_TRUE(tarselValueRead<ets_DoubleVecArr>(tarselValueBytes(longL, typeL), typeL) == longL);
  }
  // The older form without class header and version is accepted for double matrices too.
  EXPECT_TRUE(tarselValueRead<ets_DoubleMat>("size = 1 ( ets_DoubleVec size = 1 ( 5 ) )",
                                             esm_IO_ASCII)[0][0] == 5);
  // An empty row does not pass as a row of matching width: 0 elements against 1 is refused like
  // any other difference.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] {
              tarselValueRead<ets_DoubleMat>(
                  "size = 2 ( ets_DoubleVec size = 1 ( 5 ), ets_DoubleVec size = 0 ( ) )",
                  esm_IO_ASCII);
            }),
            "ert_Error esm_InStream& ets_DoubleMat::read( esm_InStream& inA ): row 1 has 0 "
            "elements, row 0 has 1");
}

}  // namespace
