// A sub-vector of the input: the size elements from offset, or all from
// offset to the end with size -1.
#ifndef TARSEL_FEATURESPACE_VFS_SUBVECMAP_H_
#define TARSEL_FEATURESPACE_VFS_SUBVECMAP_H_

#include "tarsel_legacy/Kernel/common/src/geometry/ets_vectormap.h"

class vfs_SubVecMap : public ets_VectorMap {
 public:
  vfs_SubVecMap() = default;
  vfs_SubVecMap(const vfs_SubVecMap& objectA) : ert_RefCounted(), ets_VectorMap() { operator=(objectA); }
  ~vfs_SubVecMap() override = default;

  // Accepts this class and derived ones.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The version 1.00, then "offset = " and "size =   ".
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  ets_VectorMap& operator=(const ets_VectorMap& mapA) override;
  // An input with fewer than offset + size elements throws "input vector
  // too small" and leaves |outVecA|; the extraction clamps its start to
  // [0, input size], so a negative offset acts as 0.
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;
  using ets_VectorMap::map;

  // Copies every field.
  virtual vfs_SubVecMap& operator=(const vfs_SubVecMap& mapA);

  // The record "vfs_SubVecMap" (0x41300b).
  static const ebs_ClassId& staticClassId();

  int32 offsetE = 0;
  int32 sizeE = -1;
};

#endif  // TARSEL_FEATURESPACE_VFS_SUBVECMAP_H_
