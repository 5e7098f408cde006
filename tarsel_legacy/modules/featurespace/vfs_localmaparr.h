// Cuts the input into consecutive parts of the sizes of size arr, maps
// each part with its own map (a view on the input, no copy) and
// concatenates the results; a part without a map contributes nothing. The
// output keeps the size of the previous call, so that it is allocated once.
#ifndef TARSEL_FEATURESPACE_VFS_LOCALMAPARR_H_
#define TARSEL_FEATURESPACE_VFS_LOCALMAPARR_H_

#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_vectormap.h"
#include "tarsel_legacy/modules/featurespace/vfs_members.h"

class vfs_LocalMapArr : public ets_VectorMap {
 public:
  vfs_LocalMapArr() = default;
  vfs_LocalMapArr(const vfs_LocalMapArr& objectA) : ert_RefCounted(), ets_VectorMap() { operator=(objectA); }
  ~vfs_LocalMapArr() override = default;

  // Accepts this class and derived ones.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The version 1.00, then "size arr =" and "map arr =". Reading
  // refuses negative sizes and maps of other classes and leaves the map as
  // it was; a part beyond the map arr has no map.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;

  ets_VectorMap& operator=(const ets_VectorMap& mapA) override;
  // An input whose size is not the sum of size arr throws " input vector
  // size (%i) differs from local size sum (%i)".
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;
  using ets_VectorMap::map;

  // Copies the sizes and clones the maps; the checks of read. The work
  // members stay.
  virtual vfs_LocalMapArr& operator=(const vfs_LocalMapArr& mapA);

  // The record "vfs_LocalMapArr" (0x413006).
  static const ebs_ClassId& staticClassId();

  ebs_IntArr sizeArrE;
  ebs_ObjectArr mapArrE;
  mutable int32 expectedSizeE = 0;
  mutable ets_FloatVec workVecE;
  // Views on the input part and on the free end of the output.
  mutable ets_FloatVec partVecE;
  mutable ets_FloatVec tailVecE;
  mutable std::vector<vfs_CastCache> castCacheE;
};

#endif  // TARSEL_FEATURESPACE_VFS_LOCALMAPARR_H_
