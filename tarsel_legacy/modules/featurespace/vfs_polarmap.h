// Cartesian and hyperspherical coordinates: to polar gives the angles
// (θ0, …, θn−2) and the radius r, with x[i] = r sin θi cos θ0 ⋯ cos θi−1
// for i < n − 1 and x[n − 1] = r cos θ0 ⋯ cos θn−2; from polar the inverse.
// Input and output may be the same vector.
#ifndef TARSEL_FEATURESPACE_VFS_POLARMAP_H_
#define TARSEL_FEATURESPACE_VFS_POLARMAP_H_

#include "tarsel_legacy/Kernel/common/src/geometry/ets_vectormap.h"

class vfs_PolarMap : public ets_VectorMap {
 public:
  vfs_PolarMap() = default;
  vfs_PolarMap(const vfs_PolarMap& objectA) : ert_RefCounted(), ets_VectorMap() { operator=(objectA); }
  ~vfs_PolarMap() override = default;

  // Accepts this class and derived ones.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The version 1.00, then "to polar = " and the bool.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  ets_VectorMap& operator=(const ets_VectorMap& mapA) override;
  // To polar needs two elements and from polar one ("input vector too
  // small"); an all-zero input to polar is copied. A zero element keeps
  // the running factor.
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;
  using ets_VectorMap::map;

  // Copies every field.
  virtual vfs_PolarMap& operator=(const vfs_PolarMap& mapA);

  // The record "vfs_PolarMap" (0x413003).
  static const ebs_ClassId& staticClassId();

  bool toPolarE = true;
};

#endif  // TARSEL_FEATURESPACE_VFS_POLARMAP_H_
