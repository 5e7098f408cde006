// Two freely placed, possibly overlapping parts of the input, each mapped
// by its own map (a view on the input, no copy), concatenated: part 1's
// result, then part 2's; a part without a map contributes nothing.
#ifndef TARSEL_FEATURESPACE_VFS_SPLITMAP_H_
#define TARSEL_FEATURESPACE_VFS_SPLITMAP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_vectormap.h"

class vfs_SplitMap : public ets_VectorMap {
 public:
  vfs_SplitMap() = default;
  vfs_SplitMap(const vfs_SplitMap& objectA) : ert_RefCounted(), ets_VectorMap() { operator=(objectA); }
  ~vfs_SplitMap() override = default;

  // Accepts this class and derived ones.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The version 1.00, then "offs 1 =", "size 1 =", "offs 2 =", "size 2 =",
  // "map 1 =" and "map 2 =". Reading refuses negative offsets and sizes and
  // maps of other classes and leaves the map as it was.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  ets_VectorMap& operator=(const ets_VectorMap& mapA) override;
  // An input shorter than either part's end throws "input vector size too
  // small".
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;
  using ets_VectorMap::map;

  // Copies the parts and clones the maps; the checks of read. The work
  // members stay.
  virtual vfs_SplitMap& operator=(const vfs_SplitMap& mapA);

  // The record "vfs_SplitMap" (0x413008).
  static const ebs_ClassId& staticClassId();

  int32 offs1E = 0;
  int32 size1E = 0;
  int32 offs2E = 0;
  int32 size2E = 0;
  ebs_ObjectRef map1E;
  ebs_ObjectRef map2E;
  mutable int32 expectedSizeE = 0;
  mutable ets_FloatVec workVecE;
  // Views on the input part and on the free end of the output.
  mutable ets_FloatVec partVecE;
  mutable ets_FloatVec tailVecE;
};

#endif  // TARSEL_FEATURESPACE_VFS_SPLITMAP_H_
