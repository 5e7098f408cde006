// The dense float matrix of the library: rows of one width, with products,
// transposition, columns, a linear solver and an inverse. The height is
// the number of rows, the width the size of row 0 (0 without rows).
#ifndef TARSEL_GEOMETRY_ETS_FLOATMAT_H_
#define TARSEL_GEOMETRY_ETS_FLOATMAT_H_

#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvecarr.h"

class ets_FloatMat : public ets_FloatVecArr {
 public:
  ets_FloatMat() = default;
  ets_FloatMat(int32 widthA, int32 heightA) { size(widthA, heightA); }
  ets_FloatMat(const ets_FloatMat& matA) : ert_RefCounted(), ets_FloatVecArr(matA) {}
  ~ets_FloatMat() override = default;
  ets_FloatMat& operator=(const ets_FloatMat& matA) {
    ets_FloatVecArr::operator=(matA);
    return *this;
  }

  // Accepts, in this order, dense matrices (copied), sparse and compact
  // matrices (expanded) and double matrices (rounded); any other class
  // throws and leaves the matrix.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Writes the form of ets_FloatVecArr under this class's header. Reads
  // that form, or the older one without class header and
  // version ("size = <n> ( <row>, ... )"). Rows of different sizes are
  // rejected: the matrix is then left empty.
  esm_InStream& read(esm_InStream& inA) override;
  // outVecA = this × inVecA; the sizes must fit.
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;
  using ets_VectorMap::map;

  int32 width() const { return arrE.sizeE > 0 ? arrE.dataE[0].sizeE : 0; }
  int32 height() const { return arrE.sizeE; }
  // |heightA| rows of |widthA| elements each; the elements are not kept.
  void size(int32 widthA, int32 heightA);
  using ets_FloatVecArr::size;
  ets_FloatMat& setIdentity(int32 sizeA);
  void fill(float valueA);
  // Column |indexA| as a vector of height() elements; an index outside
  // [0, width()) throws ert_RangeError.
  ets_FloatVec column(int32 indexA) const;
  // Overwrites column |indexA| with |colA|, which holds height() elements.
  void column(int32 indexA, const ebs_FloatArr& colA);

  // The products and sums; operands whose sizes do not fit throw
  // ert_RangeError (the matrix product: ert_Error).
  ets_FloatVec operator*(const ets_FloatVec& vecA) const;
  ets_FloatMat operator+(const ets_FloatMat& floatMatA) const;
  ets_FloatMat operator-(const ets_FloatMat& floatMatA) const;
  ets_FloatMat operator*(float factorA) const;
  ets_FloatMat operator*(const ets_FloatMat& floatMatA) const;
  ets_FloatMat transposed() const;
  // The same number of rows, each equal (ebs_FloatArr::isEqual).
  bool operator==(const ets_FloatMat& matA) const;
  using ets_FloatVecArr::operator==;

  // Gauss-Jordan elimination with full pivoting. Singular input gives
  // *successPtrA = false (when not null) and a partly reduced result of no
  // meaning; only wrong shapes throw.
  ets_FloatVec solve(const ets_FloatVec& vecA, bool* successPtrA) const;
  ets_FloatMat inverse(bool* successPtrA) const;
  // Replaces the matrix by its inverse when the inversion succeeds.
  ets_FloatMat& invert(bool* successPtrA);

  // The record "ets_FloatMat" (0x1011).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_GEOMETRY_ETS_FLOATMAT_H_
