// A banded matrix whose rows are compact vectors, each covering a span of
// the input elements. Its rows and offsets come from the stored form or
// from the caller; the library reads, writes, copies, applies and converts
// it.
#ifndef TARSEL_GEOMETRY_ETS_COMPACTMAT_H_
#define TARSEL_GEOMETRY_ETS_COMPACTMAT_H_

#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_compactvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_vectormap.h"

class ets_FloatMat;
class ets_SparseMat;

class ets_CompactMat : public ets_VectorMap {
 public:
  ets_CompactMat() = default;
  ets_CompactMat(const ets_CompactMat& matA) : ert_RefCounted(), ets_VectorMap(matA) {
    operator=(matA);
  }
  ~ets_CompactMat() override = default;

  // Accepts compact matrices only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The short version record, then the band form (ets_bandform.h) with an
  // object array of ets_CompactVec rows. Reading rejects negative sizes,
  // rows that are no compact vectors, counts of rows or offsets other than
  // the height and spans outside [0, width): the matrix is then left as it
  // was.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // Through the assignment from an ebs_Object.
  ets_VectorMap& operator=(const ets_VectorMap& mapA) override;
  // outVecA[i] = row i · the span of inVecA it covers, on the codes;
  // inVecA must have width() elements.
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;
  using ets_VectorMap::map;

  // The typed assignment.
  virtual ets_CompactMat& operator=(const ets_CompactMat& matA);

  // Row |indexA| (a compact vector by the matrix's invariant).
  const ets_CompactVec& row(int32 indexA) const;
  // The same spans with the expanded rows.
  void toSparse(ets_SparseMat& matA) const;
  void toDense(ets_FloatMat& matA) const;

  // The record "ets_CompactMat" (0x1027).
  static const ebs_ClassId& staticClassId();

  int32 widthE = 0;
  int32 heightE = 0;
  ebs_ObjectArr vecArrE;
  ebs_IntArr offsArrE;
};

#endif  // TARSEL_GEOMETRY_ETS_COMPACTMAT_H_
