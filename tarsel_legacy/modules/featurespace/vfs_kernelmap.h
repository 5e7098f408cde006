// A mixture of local maps weighted by kernel values between the input and
// stored centres: weight i = kernel i(weight input, centre i), normalised
// together with the fixed and bypass weights; the weighted map results, the
// fixed map's and the scaled input are added (additive) or concatenated,
// each unit-length first when spheric (the bypass part not), and the whole
// output unit-length at the end when spheric. The last kernel serves the
// maps beyond the kernel count.
#ifndef TARSEL_FEATURESPACE_VFS_KERNELMAP_H_
#define TARSEL_FEATURESPACE_VFS_KERNELMAP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvecarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_vectormap.h"

class vfs_KernelMap : public ets_VectorMap {
 public:
  vfs_KernelMap() = default;
  vfs_KernelMap(const vfs_KernelMap& objectA) : ert_RefCounted(), ets_VectorMap() { operator=(objectA); }
  ~vfs_KernelMap() override = default;

  // Accepts this class and derived ones.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The version 1.00, then "vec arr =", "kernel arr =", "map arr =",
  // "spheric =", "additive =", "main pre map =", "weight pre map =", "fixed
  // map =", "fixed weight =" and "bypass weight =". Reading refuses empty
  // entries, members of other classes, maps without a kernel and fewer
  // centres than maps, and leaves the map as it was.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;

  ets_VectorMap& operator=(const ets_VectorMap& mapA) override;
  // A weight input shorter than a centre and additive parts of different
  // sizes throw "sizes %i and %i differ";
  // errors of the kernels and maps pass through.
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;
  using ets_VectorMap::map;

  // Copies every stored field (clones); the checks of read. The work
  // members stay.
  virtual vfs_KernelMap& operator=(const vfs_KernelMap& mapA);

  // The record "vfs_KernelMap" (0x413004).
  static const ebs_ClassId& staticClassId();

  ets_FloatVecArr vecArrE;
  ebs_ObjectArr kernelArrE;
  ebs_ObjectArr mapArrE;
  bool sphericE = false;
  bool additiveE = true;
  ebs_ObjectRef mainPreMapE;
  ebs_ObjectRef weightPreMapE;
  ebs_ObjectRef fixedMapE;
  float fixedWeightE = 1.0f;
  float bypassWeightE = 0.0f;
  mutable ets_FloatVec weightInVecE;
  mutable ets_FloatVec mainVecE;
  mutable ets_FloatVec workVecE;
  mutable ebs_FloatArr weightArrE;
};

#endif  // TARSEL_FEATURESPACE_VFS_KERNELMAP_H_
