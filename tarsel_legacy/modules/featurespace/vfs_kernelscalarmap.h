// A kernel against a fixed vector as a scalar map: map(x) = k(x, vec).
#ifndef TARSEL_FEATURESPACE_VFS_KERNELSCALARMAP_H_
#define TARSEL_FEATURESPACE_VFS_KERNELSCALARMAP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_scalarmap.h"

class vfs_KernelScalarMap : public ets_ScalarMap {
 public:
  vfs_KernelScalarMap() = default;
  vfs_KernelScalarMap(const vfs_KernelScalarMap& objectA) : ert_RefCounted(), ets_ScalarMap() { operator=(objectA); }
  ~vfs_KernelScalarMap() override = default;

  // Accepts this class and derived ones.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The version 1.00, then "kernel = " and "vec =    ". Reading refuses a
  // kernel that is no scalar relation, and a vector without a kernel, and
  // leaves the map as it was.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  ets_ScalarMap& operator=(const ets_ScalarMap& mapA) override;
  // The kernel's relation of |vecA| (first) and vec; without a kernel it
  // throws "kernel missing".
  float map(const ets_FloatVec& vecA) const override;
  using ets_ScalarMap::operator=;

  // Clones the kernel and copies vec; the checks of read.
  virtual vfs_KernelScalarMap& operator=(const vfs_KernelScalarMap& mapA);

  // The record "vfs_KernelScalarMap" (0x41300a).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef kernelE;
  ets_FloatVec vecE;
};

#endif  // TARSEL_FEATURESPACE_VFS_KERNELSCALARMAP_H_
