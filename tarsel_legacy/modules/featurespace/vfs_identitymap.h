// The identity among the vector maps: the output is a copy of the input.
#ifndef TARSEL_FEATURESPACE_VFS_IDENTITYMAP_H_
#define TARSEL_FEATURESPACE_VFS_IDENTITYMAP_H_

#include "tarsel_legacy/Kernel/common/src/geometry/ets_vectormap.h"

class vfs_IdentityMap : public ets_VectorMap {
 public:
  vfs_IdentityMap() = default;
  vfs_IdentityMap(const vfs_IdentityMap& objectA) : ert_RefCounted(), ets_VectorMap() { operator=(objectA); }
  ~vfs_IdentityMap() override = default;

  // Accepts this class and derived ones.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The version 1.00 alone.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  ets_VectorMap& operator=(const ets_VectorMap& mapA) override;
  // A copy of |inVecA|.
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;
  using ets_VectorMap::map;

  // Nothing to copy.
  virtual vfs_IdentityMap& operator=(const vfs_IdentityMap& mapA);

  // The record "vfs_IdentityMap" (0x413007).
  static const ebs_ClassId& staticClassId();

};

#endif  // TARSEL_FEATURESPACE_VFS_IDENTITYMAP_H_
