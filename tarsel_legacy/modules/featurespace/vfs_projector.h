// Projection onto the rows of a matrix, in the coordinates of the input
// space: Σ (r · x) r over the rows r; for orthonormal rows the orthogonal
// projection onto their span.
#ifndef TARSEL_FEATURESPACE_VFS_PROJECTOR_H_
#define TARSEL_FEATURESPACE_VFS_PROJECTOR_H_

#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatmat.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_vectormap.h"

class vfs_Projector : public ets_VectorMap {
 public:
  vfs_Projector() = default;
  vfs_Projector(const vfs_Projector& objectA) : ert_RefCounted(), ets_VectorMap() { operator=(objectA); }
  ~vfs_Projector() override = default;

  // Accepts projectors (typed copy) and matrices (the rows).
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The version 1.00, then "alt = " and the matrix.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;

  ets_VectorMap& operator=(const ets_VectorMap& mapA) override;
  // The output has the row length (0 without rows); an input shorter
  // than a row throws "sizes %i and %i differ".
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;
  using ets_VectorMap::map;

  // Copies the matrix.
  virtual vfs_Projector& operator=(const vfs_Projector& mapA);

  // The record "vfs_Projector" (0x413001).
  static const ebs_ClassId& staticClassId();

  ets_FloatMat altE;
};

#endif  // TARSEL_FEATURESPACE_VFS_PROJECTOR_H_
