/*
 * Implements the dense float matrix over the rows in arrE, each a vector with storage of its own.
 * Both products reduce to ets_dotProduct() on a row: the vector product through map(), the matrix
 * product against copied columns of the right operand. solve() and inverse() run one shared
 * elimination on copies, with a one-column right side or the identity beside the matrix, and
 * invert() takes the result over only on success. The width is read from row 0 alone and the loops
 * use raw data pointers, so the code depends on rows of equal width and on shape checks made
 * beforehand.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatmat.h"

#include <cmath>
#include <type_traits>
#include <utility>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_compactmat.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_dotproduct.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_doublemat.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_rowarrform.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_sparsemat.h"

namespace {

// Gauss-Jordan elimination with full pivoting of |aA| (n × n), every row
// operation applied to |bA| (n rows) alike: the pivot of largest magnitude
// among the rows and columns not yet used (the first found on ties, never
// 0) is swapped onto the diagonal, its row scaled to 1 and its column
// cleared in every other row. Each operation is computed in extended
// precision and stored as float. False when no pivot is left.
bool floatMatEliminate(ets_FloatMat& aA, ets_FloatMat& bA) {
  const int32 nL = aA.height();
  const int32 bWidthL = bA.width();
  // Entry i turns 1 once column i has supplied a pivot. As that pivot is swapped onto the
  // diagonal, the same entry marks row i as used too.
  ert_TmplArr<int32> pivotCountL;
  pivotCountL.size(nL);
  for (int32 i = 0; i < nL; ++i) pivotCountL.dataE[i] = 0;
  for (int32 stepL = 0; stepL < nL; ++stepL) {
    float largestL = 0;
    int32 rowL = -1;
    int32 colL = -1;
    for (int32 j = 0; j < nL; ++j) {
      if (pivotCountL.dataE[j] == 1) continue;
      const float* rowDataL = aA[j].dataE;
      for (int32 k = 0; k < nL; ++k) {
        if (pivotCountL.dataE[k] != 0) continue;
        float magnitudeL = std::fabs(rowDataL[k]);
        // The strict comparison from 0 also passes over NaN, which compares false, so a remainder
        // of zeros and NaN counts as having no pivot.
        if (magnitudeL > largestL) {
          largestL = magnitudeL;
          rowL = j;
          colL = k;
        }
      }
    }
    // For {{1, 2}, {2, 4}} the first pivot is 4. Its row becomes (0.5, 1), row 0 becomes (0, 0),
    // and the second step ends here with both matrices partly reduced.
    if (rowL < 0) return false;
    // The column is marked, not rowL, because the pivot row sits at index colL after the swap.
    ++pivotCountL.dataE[colL];
    // Only rows are swapped, never columns, so the unknowns keep their order and nothing has to be
    // unscrambled at the end. With {{0, 1}, {1, 0}} and the right side (2, 3), the pivot at row 0,
    // column 1 swaps the rows and leaves (3, 2).
    if (rowL != colL) {
      for (int32 k = 0; k < nL; ++k) std::swap(aA[rowL].dataE[k], aA[colL].dataE[k]);
      for (int32 k = 0; k < bWidthL; ++k) std::swap(bA[rowL].dataE[k], bA[colL].dataE[k]);
    }
    float* pivotRowL = aA[colL].dataE;
    float* pivotRhsL = bA[colL].dataE;
    // Taken before the scaling, which overwrites the pivot element itself.
    const long double inverseL = 1.0L / pivotRowL[colL];
    for (int32 k = 0; k < nL; ++k) pivotRowL[k] = static_cast<float>(pivotRowL[k] * inverseL);
    for (int32 k = 0; k < bWidthL; ++k) pivotRhsL[k] = static_cast<float>(pivotRhsL[k] * inverseL);
    for (int32 r = 0; r < nL; ++r) {
      // The pivot row must be left out: its own factor is 1, and subtracting it from itself would
      // clear it.
      if (r == colL) continue;
      float* rowDataL = aA[r].dataE;
      float* rhsL = bA[r].dataE;
      // Copied first, because the loop below clears this element on its way; later columns and the
      // right side still need the old value.
      const long double factorL = rowDataL[colL];
      for (int32 k = 0; k < nL; ++k) {
        rowDataL[k] = static_cast<float>(rowDataL[k] - factorL * pivotRowL[k]);
      }
      for (int32 k = 0; k < bWidthL; ++k) {
        rhsL[k] = static_cast<float>(rhsL[k] - factorL * pivotRhsL[k]);
      }
    }
  }
  return true;
}

// givenA is the size of the operand and ownA the one this matrix asks for, in the order the
// message prints them.
[[noreturn]] void floatMatSizesDiffer(const char* signatureA, int32 givenA, int32 ownA) {
  throw ert_RangeError("%s: sizes %i and %i differ", signatureA, givenA, ownA);
}

// The shared checks of + and -: the same height, and the same width where
// both rows are filled (an empty row takes the other's, as vectors do).
void floatMatCheckSum(const ets_FloatMat& aA, const ets_FloatMat& bA, const char* signatureA) {
  if (bA.height() != aA.height()) floatMatSizesDiffer(signatureA, bA.height(), aA.height());
  if (bA.width() != 0 && aA.width() != 0 && bA.width() != aA.width()) {
    floatMatSizesDiffer(signatureA, bA.width(), aA.width());
  }
}

}  // namespace

// The index has to stay in step with the position of this class's record in ets_classIdArr.
const ebs_ClassId& ets_FloatMat::staticClassId() { return ets_classIdArr[0x11]; }

ebs_Object& ets_FloatMat::operator=(const ebs_Object& objectA) {
  // The lambda receives the source under its own type, so the branch is chosen at compile time for
  // each listed class.
  ebs_assignOneOf<ets_FloatMat, ets_SparseMat, ets_CompactMat, ets_DoubleMat>(
      objectA, "ebs_Object& ets_FloatMat::operator=( const ebs_Object& objectA ) : ",
      staticClassId(), [this](const auto& sourceA) {
        using Source = std::decay_t<decltype(sourceA)>;
        if constexpr (std::is_same_v<Source, ets_FloatMat>) {
          // The argument is an ets_FloatMat here, which selects the plain copy assignment and not
          // this method again.
          operator=(sourceA);
        } else if constexpr (std::is_same_v<Source, ets_DoubleMat>) {
          // Checked before the resize, so a source with uneven rows throws while this matrix still
          // has its old contents.
          ets_checkRowWidths(sourceA.arrE,
                             "ebs_Object& ets_FloatMat::operator=( const ebs_Object& objectA )");
          size(sourceA.width(), sourceA.height());
          for (int32 i = 0; i < height(); ++i) {
            // The cast selects the row's assignment from any class, which converts the double
            // vector to float.
            arrE.dataE[i] = static_cast<const ebs_Object&>(sourceA.arrE.dataE[i]);
          }
        } else {
          sourceA.toDense(*this);
        }
      });
  return *this;
}

esm_InStream& ets_FloatMat::read(esm_InStream& inA) {
  // The qualified call reads the rows with the base class; a plain read() would be dispatched back
  // to this method.
  ets_readRowMatrix(inA, *this, "esm_InStream& ets_FloatMat::read( esm_InStream& inA )",
                    [&] { ets_FloatVecArr::read(inA); });
  return inA;
}

const ets_VectorMap& ets_FloatMat::map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const {
  if (inVecA.sizeE != width()) {
    floatMatSizesDiffer(
        "const ets_VectorMap& ets_FloatMat::map( const ets_FloatVec& inVecA, ets_FloatVec& "
        "outVecA ) const",
        inVecA.sizeE, width());
  }
  // Built in a local vector so that outVecA may be the same object as inVecA. Written directly,
  // the first result would replace an input that later rows still need.
  ets_FloatVec productL;
  productL.size(height());
  for (int32 i = 0; i < height(); ++i) {
    productL.dataE[i] = ets_dotProduct(arrE.dataE[i].dataE, inVecA.dataE, inVecA.sizeE);
  }
  outVecA = productL;
  return *this;
}

// A height of 0 loses the width as well, since width() then has no row to ask.
void ets_FloatMat::size(int32 widthA, int32 heightA) {
  arrE.size(heightA, true);
  for (int32 i = 0; i < heightA; ++i) arrE.dataE[i].size(widthA);
}

ets_FloatMat& ets_FloatMat::setIdentity(int32 sizeA) {
  size(sizeA, sizeA);
  // size() makes no promise about the elements, so the zeros off the diagonal have to be written.
  fill(0);
  for (int32 i = 0; i < sizeA; ++i) arrE.dataE[i].dataE[i] = 1;
  return *this;
}

void ets_FloatMat::fill(float valueA) {
  for (int32 i = 0; i < height(); ++i) arrE.dataE[i].fill(valueA);
}

ets_FloatVec ets_FloatMat::column(int32 indexA) const {
  // A matrix without rows has width 0, so it refuses every index.
  if (indexA < 0 || indexA >= width()) {
    throw ert_RangeError(
        "ets_FloatVec ets_FloatMat::column( int32 indexA ) const: index '%i' out of range [0, "
        "%i]",
        indexA, width());
  }
  ets_FloatVec columnL;
  columnL.size(height());
  for (int32 i = 0; i < height(); ++i) columnL.dataE[i] = arrE.dataE[i].dataE[indexA];
  return columnL;
}

void ets_FloatMat::column(int32 indexA, const ebs_FloatArr& colA) {
  if (indexA < 0 || indexA >= width()) {
    throw ert_RangeError(
        "void ets_FloatMat::column( int32 indexA, const ebs_FloatArr& colA ): index '%i' out of "
        "range [0, %i]",
        indexA, width());
  }
  // An exact match is required, as the loop below reads one element of colA for each row.
  if (colA.sizeE != height()) {
    throw ert_RangeError(
        "void ets_FloatMat::column( int32 indexA, const ebs_FloatArr& colA ): colA.size() '%i' "
        "and height() '%i' differ",
        colA.sizeE, height());
  }
  for (int32 i = 0; i < height(); ++i) arrE.dataE[i].dataE[indexA] = colA.dataE[i];
}

ets_FloatVec ets_FloatMat::operator*(const ets_FloatVec& vecA) const {
  // map() makes the same check, but doing it here first lets the error name the operator that was
  // called.
  if (vecA.sizeE != width()) {
    floatMatSizesDiffer("ets_FloatVec ets_FloatMat::operator*( const ets_FloatVec& vecA ) const",
                        vecA.sizeE, width());
  }
  ets_FloatVec productL;
  map(vecA, productL);
  return productL;
}

ets_FloatMat ets_FloatMat::operator+(const ets_FloatMat& floatMatA) const {
  floatMatCheckSum(*this, floatMatA,
                   "ets_FloatMat ets_FloatMat::operator+( const ets_FloatMat& floatMatA ) const");
  ets_FloatMat sumL(*this);
  for (int32 i = 0; i < height(); ++i) sumL.arrE.dataE[i] += floatMatA.arrE.dataE[i];
  return sumL;
}

ets_FloatMat ets_FloatMat::operator-(const ets_FloatMat& floatMatA) const {
  floatMatCheckSum(*this, floatMatA,
                   "ets_FloatMat ets_FloatMat::operator-( const ets_FloatMat& floatMatA ) const");
  ets_FloatMat differenceL(*this);
  for (int32 i = 0; i < height(); ++i) differenceL.arrE.dataE[i] -= floatMatA.arrE.dataE[i];
  return differenceL;
}

ets_FloatMat ets_FloatMat::operator*(float factorA) const {
  ets_FloatMat productL(*this);
  for (int32 i = 0; i < height(); ++i) productL.arrE.dataE[i] *= factorA;
  return productL;
}

ets_FloatMat ets_FloatMat::operator*(const ets_FloatMat& floatMatA) const {
  if (width() != floatMatA.height()) {
    throw ert_Error(
        "ets_FloatMat ets_FloatMat::operator*( const ets_FloatMat& floatMatA ) const: matrix "
        "multiplication is not possible due to wrong matrix dimensions: this matrix is %d x %d, "
        "given matrix is %d x %d",
        height(), width(), floatMatA.height(), floatMatA.width());
  }
  // The constructor takes the width first. A 2 x 3 matrix times a 3 x 4 one is therefore created
  // as (4, 2): 2 rows of 4 elements.
  ets_FloatMat productL(floatMatA.width(), height());
  for (int32 i = 0; i < floatMatA.width(); ++i) {
    // The elements of a column are spread over separate rows, while ets_dotProduct() takes plain
    // arrays. One copy per column serves all rows of this matrix.
    ets_FloatVec columnL = floatMatA.column(i);
    for (int32 j = 0; j < height(); ++j) {
      productL.arrE.dataE[j].dataE[i] =
          ets_dotProduct(arrE.dataE[j].dataE, columnL.dataE, width());
    }
  }
  return productL;
}

ets_FloatMat ets_FloatMat::transposed() const {
  // Passing the height as the width is what swaps the shape.
  ets_FloatMat transposedL(height(), width());
  for (int32 i = 0; i < height(); ++i) {
    const float* rowL = arrE.dataE[i].dataE;
    for (int32 j = 0; j < width(); ++j) transposedL.arrE.dataE[j].dataE[i] = rowL[j];
  }
  return transposedL;
}

bool ets_FloatMat::operator==(const ets_FloatMat& matA) const {
  if (matA.height() != height()) return false;
  // Widths are not compared here; rows of different length are left to isEqual().
  for (int32 i = 0; i < height(); ++i) {
    if (!arrE.dataE[i].isEqual(matA.arrE.dataE[i])) return false;
  }
  return true;
}

ets_FloatVec ets_FloatMat::solve(const ets_FloatVec& vecA, bool* successPtrA) const {
  constexpr const char* signatureL =
      "ets_FloatVec ets_FloatMat::solve( const ets_FloatVec& vecA, bool* successPtrA ) const";
  if (height() != width()) throw ert_Error("%s: not a square matrix", signatureL);
  // An empty matrix passes the square check as 0 x 0, so it needs a check of its own.
  if (height() == 0) throw ert_Error("%s: matrix size is zero", signatureL);
  if (vecA.sizeE != height()) {
    throw ert_Error("%s: matrix size differs from vector size", signatureL);
  }
  ets_FloatMat aL(*this);
  ets_FloatMat rhsL(1, height());
  for (int32 i = 0; i < height(); ++i) rhsL.arrE.dataE[i].dataE[0] = vecA.dataE[i];
  // The elimination overwrites both arguments: aL is used up and rhsL turns into the solution. A
  // caller that passes no successPtrA cannot tell a singular matrix from the result.
  bool successL = floatMatEliminate(aL, rhsL);
  if (successPtrA != nullptr) *successPtrA = successL;
  return rhsL.column(0);
}

ets_FloatMat ets_FloatMat::inverse(bool* successPtrA) const {
  constexpr const char* signatureL = "ets_FloatMat ets_FloatMat::inverse( bool* successPtrA ) const";
  if (height() != width()) throw ert_Error("%s: not a square matrix", signatureL);
  if (height() == 0) throw ert_Error("%s: matrix size is zero", signatureL);
  ets_FloatMat aL(*this);
  ets_FloatMat inverseL;
  // The row operations that turn aL into the identity turn the identity into the inverse.
  inverseL.setIdentity(height());
  bool successL = floatMatEliminate(aL, inverseL);
  if (successPtrA != nullptr) *successPtrA = successL;
  return inverseL;
}

ets_FloatMat& ets_FloatMat::invert(bool* successPtrA) {
  // A local flag is needed because the replacement depends on it even when the caller passes null.
  // If inverse() throws, neither the matrix nor *successPtrA is touched.
  bool successL = false;
  ets_FloatMat inverseL = inverse(&successL);
  if (successL) operator=(inverseL);
  if (successPtrA != nullptr) *successPtrA = successL;
  return *this;
}
