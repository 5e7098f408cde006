// A blend of two vector maps with a weight that a scalar map computes from
// the input: a · Q(x') + (1 − a) · R(x'), a = scalar map(weight pre map(x))
// and x' = main pre map(x) (each pre map only when set).
#ifndef TARSEL_FEATURESPACE_VFS_BIMAP_H_
#define TARSEL_FEATURESPACE_VFS_BIMAP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_vectormap.h"

class vfs_BiMap : public ets_VectorMap {
 public:
  vfs_BiMap() = default;
  vfs_BiMap(const vfs_BiMap& objectA) : ert_RefCounted(), ets_VectorMap() { operator=(objectA); }
  ~vfs_BiMap() override = default;

  // Accepts this class and derived ones.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The version 1.00, then "scalar map =", "map Q =", "map R =",
  // "weight pre map =" and "main pre map =". Reading refuses pre maps of
  // other classes and leaves the map as it was.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;

  ets_VectorMap& operator=(const ets_VectorMap& mapA) override;
  // Without a scalar map, map Q or map R (or with one of another class)
  // it throws "Missing or incorrect scalar map", "... vector map 1" or
  // "... vector map 2".
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;
  using ets_VectorMap::map;

  // Clones the members; the checks of read. The work vector stays.
  virtual vfs_BiMap& operator=(const vfs_BiMap& mapA);

  // The record "vfs_BiMap" (0x413009).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef scalarMapE;
  ebs_ObjectRef mapQE;
  ebs_ObjectRef mapRE;
  ebs_ObjectRef weightPreMapE;
  ebs_ObjectRef mainPreMapE;
  mutable ets_FloatVec workVecE;
};

#endif  // TARSEL_FEATURESPACE_VFS_BIMAP_H_
