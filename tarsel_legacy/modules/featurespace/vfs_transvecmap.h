// Translation by a stored vector: the output is input + vec.
#ifndef TARSEL_FEATURESPACE_VFS_TRANSVECMAP_H_
#define TARSEL_FEATURESPACE_VFS_TRANSVECMAP_H_

#include "tarsel_legacy/Kernel/common/src/geometry/ets_vectormap.h"

class vfs_TransVecMap : public ets_VectorMap {
 public:
  vfs_TransVecMap() = default;
  vfs_TransVecMap(const vfs_TransVecMap& objectA) : ert_RefCounted(), ets_VectorMap() { operator=(objectA); }
  ~vfs_TransVecMap() override = default;

  // Accepts this class and derived ones.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The version 1.00, then "vec = " and the vector.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  ets_VectorMap& operator=(const ets_VectorMap& mapA) override;
  // input + vec (an empty vec or input takes the other; other sizes
  // must agree).
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;
  using ets_VectorMap::map;

  // Copies every field.
  virtual vfs_TransVecMap& operator=(const vfs_TransVecMap& mapA);

  // The record "vfs_TransVecMap" (0x41300c).
  static const ebs_ClassId& staticClassId();

  ets_FloatVec vecE;
};

#endif  // TARSEL_FEATURESPACE_VFS_TRANSVECMAP_H_
