// The n-dimensional affine map x -> mat × x + vec. A new map has a 0 × 0
// matrix and an empty translation.
#ifndef TARSEL_GEOMETRY_ETS_FLOATALT_H_
#define TARSEL_GEOMETRY_ETS_FLOATALT_H_

#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatmat.h"

class ets_FloatAlt : public ets_VectorMap {
 public:
  ets_FloatAlt() = default;
  ets_FloatAlt(const ets_FloatAlt& altA) : ert_RefCounted(), ets_VectorMap(altA) {
    operator=(altA);
  }
  ~ets_FloatAlt() override = default;

  // Accepts, in this order, dense maps (copied), sparse and compact maps
  // (converted to the dense form); any other class throws.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // A dense map with equal matrices and equal translations.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The short version record, then text "mat = <matrix>\nvec = <vector>\n";
  // binary the matrix and the vector.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;

  // Through the assignment from an ebs_Object.
  ets_VectorMap& operator=(const ets_VectorMap& mapA) override;
  // outVecA = vec + mat × inVecA; an empty vec counts as zero.
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;
  using ets_VectorMap::map;

  // The typed assignment.
  virtual ets_FloatAlt& operator=(const ets_FloatAlt& altA);

  // The record "ets_FloatAlt" (0x101b).
  static const ebs_ClassId& staticClassId();

  ets_FloatMat matE;
  ets_FloatVec vecE;
};

#endif  // TARSEL_GEOMETRY_ETS_FLOATALT_H_
