// A cascade of scalar maps with one threshold per stage: a vector that
// passes every stage scores the mean half-margin (map − thr) / 2 of the
// stages; one rejected at a stage scores the mean of the half-margins
// collected so far minus 1. Without stages every vector scores 1.
#ifndef TARSEL_FEATURESPACE_VFS_CASCADEMAP_H_
#define TARSEL_FEATURESPACE_VFS_CASCADEMAP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_scalarmap.h"

class vfs_CascadeMap : public ets_ScalarMap {
 public:
  vfs_CascadeMap() = default;
  vfs_CascadeMap(const vfs_CascadeMap& objectA) : ert_RefCounted(), ets_ScalarMap() { operator=(objectA); }
  ~vfs_CascadeMap() override = default;

  // Accepts this class and derived ones.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The version 1.00, then "map arr = " and "thr arr = ". Reading refuses
  // an empty stage, a stage that is no scalar map and fewer thresholds
  // than stages (further ones are never read), and leaves the cascade as it
  // was.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  ets_ScalarMap& operator=(const ets_ScalarMap& mapA) override;
  float map(const ets_FloatVec& vecA) const override;
  using ets_ScalarMap::operator=;

  // Clones the stages and copies the thresholds; the checks of read.
  virtual vfs_CascadeMap& operator=(const vfs_CascadeMap& mapA);

  // The record "vfs_CascadeMap" (0x41300d).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectArr mapArrE;
  ebs_FloatArr thrArrE;
};

#endif  // TARSEL_FEATURESPACE_VFS_CASCADEMAP_H_
