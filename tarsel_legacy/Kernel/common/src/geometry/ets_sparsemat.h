// A matrix stored row by row, each row as the span of columns that holds
// its significant values (the small values at both ends trimmed); all
// other elements are 0. As a vector map it costs the stored spans only.
#ifndef TARSEL_GEOMETRY_ETS_SPARSEMAT_H_
#define TARSEL_GEOMETRY_ETS_SPARSEMAT_H_

#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvecarr.h"

class ets_FloatMat;

class ets_SparseMat : public ets_VectorMap {
 public:
  ets_SparseMat() = default;
  ets_SparseMat(const ets_SparseMat& matA) : ert_RefCounted(), ets_VectorMap(matA) {
    operator=(matA);
  }
  ~ets_SparseMat() override = default;

  // Sparse matrices are copied, dense ones converted (fromDense); any
  // other class throws.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The short version record, then the band form (ets_bandform.h). Reading
  // rejects negative sizes, counts of rows or offsets other than the height
  // and spans outside [0, width): the matrix is then left as it was.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;

  // Through the assignment from an ebs_Object.
  ets_VectorMap& operator=(const ets_VectorMap& mapA) override;
  // outVecA[i] = row i · the span of inVecA it covers; inVecA must have
  // width() elements.
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;
  using ets_VectorMap::map;

  // The typed assignment.
  virtual ets_SparseMat& operator=(const ets_SparseMat& matA);

  int32 width() const { return widthE; }
  int32 height() const { return heightE; }
  // |heightA| empty rows at offset 0.
  void size(int32 widthA, int32 heightA);
  // Stores row |indexA| from the dense |vecA| of width() elements: the
  // elements from the first to the last that are at least 1e-5 times the
  // vector's root mean square; a row of negligible elements only becomes
  // empty.
  void row(int32 indexA, const ets_FloatVec& vecA);
  // Row |indexA| with its zeros, width() elements.
  ets_FloatVec denseRow(int32 indexA) const;
  void fromDense(const ets_FloatMat& matA);
  void toDense(ets_FloatMat& matA) const;

  // The record "ets_SparseMat" (0x1024).
  static const ebs_ClassId& staticClassId();

  int32 widthE = 0;
  int32 heightE = 0;
  ets_FloatVecArr vecArrE;
  ebs_IntArr offsArrE;
};

#endif  // TARSEL_GEOMETRY_ETS_SPARSEMAT_H_
