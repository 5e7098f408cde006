// The affine map x -> mat × x + vec with a sparse matrix.
#ifndef TARSEL_GEOMETRY_ETS_SPARSEALT_H_
#define TARSEL_GEOMETRY_ETS_SPARSEALT_H_

#include "tarsel_legacy/Kernel/common/src/geometry/ets_sparsemat.h"

class ets_FloatAlt;

class ets_SparseAlt : public ets_VectorMap {
 public:
  ets_SparseAlt() = default;
  ets_SparseAlt(const ets_SparseAlt& altA) : ert_RefCounted(), ets_VectorMap(altA) {
    operator=(altA);
  }
  ~ets_SparseAlt() override = default;

  // Sparse maps are copied, dense maps converted (the matrix through
  // ets_SparseMat::fromDense); any other class throws.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The short version record, then text "mat = <matrix>\nvec = <vector>\n";
  // binary the matrix and the vector.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;

  // Through the assignment from an ebs_Object.
  ets_VectorMap& operator=(const ets_VectorMap& mapA) override;
  // outVecA = vec + mat × inVecA; an empty vec counts as zero.
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;
  using ets_VectorMap::map;

  // The typed assignment.
  virtual ets_SparseAlt& operator=(const ets_SparseAlt& altA);

  // The dense form of the map.
  void toFloatAlt(ets_FloatAlt& altA) const;

  // The record "ets_SparseAlt" (0x1025).
  static const ebs_ClassId& staticClassId();

  ets_SparseMat matE;
  ets_FloatVec vecE;
};

#endif  // TARSEL_GEOMETRY_ETS_SPARSEALT_H_
