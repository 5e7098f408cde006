// Sparse matrices and sparse affine maps.
#include "tarsel_legacy/Kernel/common/src/geometry/ets_sparsemat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatalt.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_sparsealt.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_startup.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_testmatrices.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// Each case gives a dense row, the span and offset expected from it, and the dense row expected
// back. The last case shows that zeros between two significant values stay in the span.
TEST(EtsSparseMatTest, RowsKeepTheirSignificantSpan) {
  const struct {
    ets_FloatVec dense;
    std::vector<float> span;
    int32 offset;
    std::vector<float> back;
  } casesL[] = {
      {etsVec({0, 0, 3, 4, 0}), {3, 4}, 2, {0, 0, 3, 4, 0}},
      // The leading 1e-7 is below 1e-5 times the root mean square; the inner
      // one stays.
      {etsVec({0, 1e-7f, 1, 1e-7f, 1, 0}), {1, 1e-7f, 1}, 2, {0, 0, 1, 1e-7f, 1, 0}},
      {etsVec({0, 0, 0}), {}, 0, {0, 0, 0}},
      {etsVec({-2, 0, 0, 0.5f}), {-2, 0, 0, 0.5f}, 0, {-2, 0, 0, 0.5f}},
  };
  for (const auto& c : casesL) {
    ets_SparseMat matL;
    // Two rows are made but only row 1 is filled, so row 0 can show that storing one row leaves
    // its neighbour empty at length 0.
    matL.size(c.dense.sizeE, 2);
    matL.row(1, c.dense);
    EXPECT_EQ(etsValues(matL.vecArrE[1]), c.span);
    EXPECT_EQ(matL.offsArrE[1], c.offset);
    EXPECT_EQ(matL.vecArrE[0].sizeE, 0);
    EXPECT_EQ(etsValues(matL.denseRow(1)), c.back);
    // An empty row maps to 0.
    ets_FloatVec onesL = c.dense;
    // With a vector of ones each product equals the stored element, so the result for row 1 must
    // be the plain sum of the span.
    onesL.fill(1);
    float sumL = 0;
    for (float valueL : c.span) sumL += valueL;
    EXPECT_EQ(etsValues(matL.map(onesL)), (std::vector<float>{0, sumL}));
  }
}

TEST(EtsSparseMatTest, MapsConversionsAndErrors) {
  ets_init();
  ets_SparseMat matL;
  // The cast picks the assignment from an ebs_Object, which recognises the dense matrix and
  // converts it row by row.
  static_cast<ebs_Object&>(matL) = ets_FloatMat().setIdentity(3);
  EXPECT_EQ(matL.height(), 3);
  // Each identity row shrinks to its single 1, and the offset alone records the column.
  for (int32 i = 0; i < 3; ++i) {
    EXPECT_EQ(etsValues(matL.vecArrE[i]), std::vector<float>{1});
    EXPECT_EQ(matL.offsArrE[i], i);
  }
  ets_FloatMat denseL;
  static_cast<ebs_Object&>(denseL) = matL;
  EXPECT_TRUE(denseL == ets_FloatMat().setIdentity(3));
  // Row 0 becomes span {2, 1} at offset 1, and row 2 becomes empty; row 1 still comes from the
  // identity.
  matL.row(0, etsVec({0, 2, 1}));
  matL.row(2, etsVec({0, 0, 0}));
  // Row 0 gives 2 × 2 + 1 × 3 = 7, row 1 picks the 2, and the empty row 2 gives 0.
  EXPECT_EQ(etsValues(matL.map(etsVec({1, 2, 3}))), (std::vector<float>{7, 2, 0}));
  const std::string rowL =
      "ert_Error ets_FloatVec ets_SparseMat::row( int32 indexA, const ets_FloatVec& vecA ):\n";
  const std::string mapL =
      "ert_Error const ets_VectorMap& ets_SparseMat::map( const ets_FloatVec& inVecA, "
      "ets_FloatVec& outVecA ) const:\ninVecA has wrong size";
  // Indices -1 and 3 lie just outside the range of a matrix of height 3, one on each side.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { matL.row(-1, etsVec({1, 2, 3})); }),
            rowL + "indexA is out of range");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { matL.row(3, etsVec({1, 2, 3})); }),
            rowL + "indexA is out of range");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { matL.row(0, etsVec({1, 2, 3, 4})); }),
            rowL + "vecA has wrong size");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { matL.map(etsVec({1, 2})); }), mapL);
  // The sparse affine map and its dense form.
  ets_FloatAlt floatAltL;
  floatAltL.matE = etsMat({{0, 0, 2}, {1, 0, 0}});
  floatAltL.vecE = etsVec({1, -1});
  ets_SparseAlt altL;
  static_cast<ebs_Object&>(altL) = floatAltL;
  EXPECT_EQ(altL.matE.offsArrE[0], 2);
  // The matrix gives (2 × 3, 1 × 1) = (6, 1), and the vector (1, -1) turns that into (7, 0).
  EXPECT_EQ(etsValues(altL.map(etsVec({1, 2, 3}))), (std::vector<float>{7, 0}));
  ets_FloatAlt backL;
  static_cast<ebs_Object&>(backL) = altL;
  EXPECT_TRUE(static_cast<const ebs_Object&>(backL) == floatAltL);
  // With the vector freed, the matrix product (6, 1) must come through unchanged.
  altL.vecE.free();
  EXPECT_EQ(etsValues(altL.map(etsVec({1, 2, 3}))), (std::vector<float>{6, 1}));
  // An affine map is a vector map too, but no matrix, so the assignment must refuse it.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { static_cast<ebs_Object&>(matL) = altL; }),
            "ert_Error ebs_Object& ets_SparseMat::operator=( const ebs_Object& objectA ) : cannot "
            "convert class 'ets_SparseAlt&' into 'ets_SparseMat&'");
  altL.free();
  EXPECT_EQ(altL.matE.height(), 0);
}

TEST(EtsSparseMatTest, StoredFormAndItsChecks) {
  ets_init();
  ets_SparseAlt altL;
  // Row 1 is left as size() made it, so the stored text also covers an empty row with offset 0.
  altL.matE.size(4, 2);
  altL.matE.row(0, etsVec({0, 1, 2, 0}));
  altL.vecE = etsVec({1, 2});
  EXPECT_EQ(tarselValueBytes(altL, esm_IO_ASCII),
            "ets_SparseAlt 1.00\nmat = ets_SparseMat 1.00\nwidth =    4\nheight =   2\n"
            "vec arr =  ets_FloatVecArr ets_FloatVecArr version = 1.00\nsize = 2 (\n"
            "ets_FloatVec size = 2 ( 1, 2 ), \nets_FloatVec size = 0 (  ) )\n"
            "offs arr = ebs_IntArr size = 2 ( 1, 0 )\n\nvec = ets_FloatVec size = 2 ( 1, 2 )\n");
  // Writing, reading and writing again must reproduce the same bytes in both stream types.
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselValueBytes(altL, typeL);
    EXPECT_EQ(tarselValueBytes(tarselValueRead<ets_SparseAlt>(bytesL, typeL), typeL), bytesL);
  }
  const std::string goodL = tarselValueBytes(altL.matE, esm_IO_ASCII);
  const std::string readL = "ert_Error esm_InStream& ets_SparseMat::read( esm_InStream& inA ): ";
  // Each case damages one part of a good text. Offset 3 with two elements would end at 5, past
  // width 4; an empty row at offset 5 is refused as well. With height 3 both counts are wrong, and
  // the row count is the one reported.
  const struct {
    std::string from, to, error;
  } casesL[] = {
      {"( 1, 0 )", "( 3, 0 )", readL + "row 0 spans [3, 5), outside [0, 4)"},
      {"( 1, 0 )", "( 1, 5 )", readL + "row 1 spans [5, 5), outside [0, 4)"},
      {"size = 2 ( 1, 0 )", "size = 1 ( 1 )", readL + "offs arr holds 1 offsets, height = 2"},
      {"height =   2", "height =   3", readL + "vec arr holds 2 rows, height = 3"},
      {"height =   2", "height =   -2", readL + "height = -2 is negative"},
  };
  for (const auto& c : casesL) {
    std::string textL = goodL;
    // Guards the replacement below, which would otherwise get an invalid position if the stored
    // text changed.
    ASSERT_NE(textL.find(c.from), std::string::npos) << c.from;
    textL.replace(textL.find(c.from), c.from.size(), c.to);
    // The target starts with valid content, so the last check can prove that a failed read leaves
    // it as it was.
    ets_SparseMat targetL = altL.matE;
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { tarselReadValue(targetL, textL, esm_IO_ASCII); }),
              c.error);
    EXPECT_EQ(tarselValueBytes(targetL, esm_IO_ASCII), goodL);
  }
}

}  // namespace
