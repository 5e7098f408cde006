// The affine map x -> mat × x + vec with a compact matrix.
#ifndef TARSEL_GEOMETRY_ETS_COMPACTALT_H_
#define TARSEL_GEOMETRY_ETS_COMPACTALT_H_

#include "tarsel_legacy/Kernel/common/src/geometry/ets_compactmat.h"

class ets_FloatAlt;

class ets_CompactAlt : public ets_VectorMap {
 public:
  ets_CompactAlt() = default;
  ets_CompactAlt(const ets_CompactAlt& altA) : ert_RefCounted(), ets_VectorMap(altA) {
    operator=(altA);
  }
  ~ets_CompactAlt() override = default;

  // Accepts compact maps only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The short version record, then text "mat = <matrix>\nvec = <vector>\n";
  // binary the matrix and the vector.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // Through the assignment from an ebs_Object.
  ets_VectorMap& operator=(const ets_VectorMap& mapA) override;
  // outVecA = vec + mat × inVecA; an empty vec counts as zero.
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;
  using ets_VectorMap::map;

  // The typed assignment.
  virtual ets_CompactAlt& operator=(const ets_CompactAlt& altA);

  // The dense form of the map.
  void toFloatAlt(ets_FloatAlt& altA) const;

  // The record "ets_CompactAlt" (0x1028).
  static const ebs_ClassId& staticClassId();

  ets_CompactMat matE;
  ets_FloatVec vecE;
};

#endif  // TARSEL_GEOMETRY_ETS_COMPACTALT_H_
