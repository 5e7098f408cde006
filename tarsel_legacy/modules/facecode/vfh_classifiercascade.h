// Scores a feature vector with a sequence of stages, each a linear
// classifier (a float vector) or a scalar map with a lower and an upper
// threshold: the first stage below its lower threshold rejects, the first
// above its upper one accepts; when every stage stays undecided the mean
// relative position inside the bands gives the score. Below -0.5 means
// rejected, above 0.5 accepted.
#ifndef TARSEL_FACECODE_VFH_CLASSIFIERCASCADE_H_
#define TARSEL_FACECODE_VFH_CLASSIFIERCASCADE_H_

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_scalarmap.h"

class vfh_ClassifierCascade : public ets_ScalarMap {
 public:
  vfh_ClassifierCascade() = default;
  vfh_ClassifierCascade(const vfh_ClassifierCascade& mapA) : ert_RefCounted(), ets_ScalarMap() {
    operator=(mapA);
  }
  ~vfh_ClassifierCascade() override = default;

  // This class and derived ones only; threshold arrays shorter than the
  // stages are refused.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.00 and the three arrays; short threshold arrays are refused.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  using ets_ScalarMap::operator=;
  ets_ScalarMap& operator=(const ets_ScalarMap& mapA) override;
  // 0 without stages. A stage with equal thresholds adds 0 when undecided.
  float map(const ets_FloatVec& vecA) const override;

  virtual vfh_ClassifierCascade& operator=(const vfh_ClassifierCascade& mapA);

  // The record "vfh_ClassifierCascade" (0x41500d).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectArr clArrE;
  ebs_FloatArr utArrE;
  ebs_FloatArr ltArrE;
};

#endif  // TARSEL_FACECODE_VFH_CLASSIFIERCASCADE_H_
