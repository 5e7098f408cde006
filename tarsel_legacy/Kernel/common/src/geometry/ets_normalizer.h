// The vector map that scales a vector to unit length (a zero vector stays
// as it is). It holds no data.
#ifndef TARSEL_GEOMETRY_ETS_NORMALIZER_H_
#define TARSEL_GEOMETRY_ETS_NORMALIZER_H_

#include "tarsel_legacy/Kernel/common/src/geometry/ets_vectormap.h"

class ets_Normalizer : public ets_VectorMap {
 public:
  ets_Normalizer() = default;
  ets_Normalizer(const ets_Normalizer&) = default;
  ~ets_Normalizer() override = default;

  // Accepts normalisers only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The short version record and nothing else.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  ets_VectorMap& operator=(const ets_VectorMap& mapA) override;
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;
  using ets_VectorMap::map;

  // The typed assignment; there is nothing to copy.
  virtual ets_Normalizer& operator=(const ets_Normalizer&) { return *this; }

  // The record "ets_Normalizer" (0x102a).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_GEOMETRY_ETS_NORMALIZER_H_
