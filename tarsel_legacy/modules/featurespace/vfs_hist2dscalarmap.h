// A two-dimensional confidence table indexed by two linear projections of
// the feature vector: u = (vx · x − tx + 1) / 2 and v = (vy · x − ty + 1) /
// 2, each clamped to [0, 1], pick the pixel ((w − 1) u, (h − 1) v) of the
// conf image (rounded to nearest, ties to even); the result is its byte /
// 256.
#ifndef TARSEL_FEATURESPACE_VFS_HIST2DSCALARMAP_H_
#define TARSEL_FEATURESPACE_VFS_HIST2DSCALARMAP_H_

#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_scalarmap.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"

class vfs_Hist2DScalarMap : public ets_ScalarMap {
 public:
  vfs_Hist2DScalarMap() = default;
  vfs_Hist2DScalarMap(const vfs_Hist2DScalarMap& objectA) : ert_RefCounted(), ets_ScalarMap() { operator=(objectA); }
  ~vfs_Hist2DScalarMap() override = default;

  // Accepts this class and derived ones.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The version 1.00, then "vx =", "vy =", "tx =", "ty =" and "conf image
  // =", 13 wide. Reading refuses projections without a conf image and
  // leaves the map as it was.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  ets_ScalarMap& operator=(const ets_ScalarMap& mapA) override;
  // An input shorter than vx or vy throws "sizes %i and %i differ"; an
  // empty conf image throws "conf image empty".
  float map(const ets_FloatVec& vecA) const override;
  using ets_ScalarMap::operator=;

  // Copies every field; the checks of read.
  virtual vfs_Hist2DScalarMap& operator=(const vfs_Hist2DScalarMap& mapA);

  // The record "vfs_Hist2DScalarMap" (0x413010).
  static const ebs_ClassId& staticClassId();

  ets_FloatVec vxE;
  ets_FloatVec vyE;
  float txE = 0.0f;
  float tyE = 0.0f;
  eim_ByteImage confImageE;
};

#endif  // TARSEL_FEATURESPACE_VFS_HIST2DSCALARMAP_H_
