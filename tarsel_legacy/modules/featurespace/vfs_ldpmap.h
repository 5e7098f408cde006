// Projection onto a basis of stored vectors, with optional weights per
// vector: the weighted projection Σ d_i (v_i · x) v_i, or what x keeps
// outside it (complementary), or x with its subspace components scaled by
// the weights (bijective); then a translation by vec.
#ifndef TARSEL_FEATURESPACE_VFS_LDPMAP_H_
#define TARSEL_FEATURESPACE_VFS_LDPMAP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_vectormap.h"

class vfs_LdpMap : public ets_VectorMap {
 public:
  vfs_LdpMap() = default;
  vfs_LdpMap(const vfs_LdpMap& objectA) : ert_RefCounted(), ets_VectorMap() { operator=(objectA); }
  ~vfs_LdpMap() override = default;

  // Accepts this class and derived ones.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The version 1.03, then "vec arr =", "diag arr =", "complementary =",
  // "vec =" and "bijective =". Versions up to 1.01 hold the basis as an
  // ets_FloatVecArr, 1.00 no vec, up to 1.02 no bijective. Reading refuses
  // basis vectors longer than the first, fewer weights than basis vectors
  // and a vec of another length than the first vector, and leaves the map
  // as it was.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  ets_VectorMap& operator=(const ets_VectorMap& mapA) override;
  // An input of another size than the basis vectors throws
  // "inVecA.size() (%i) != inDimL (%i)"; complementary wins over
  // bijective.
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;
  using ets_VectorMap::map;

  // Copies (clones) every field; the checks of read.
  virtual vfs_LdpMap& operator=(const vfs_LdpMap& mapA);

  // The record "vfs_LdpMap" (0x413005).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectArr vecArrE;
  ebs_FloatArr diagArrE;
  bool complementaryE = false;
  ets_FloatVec vecE;
  bool bijectiveE = false;
};

#endif  // TARSEL_FEATURESPACE_VFS_LDPMAP_H_
