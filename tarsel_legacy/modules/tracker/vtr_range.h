// A tunable interval or threshold: read at t in 0 ... 1 as
// max + (min - max) · t (t = 0 gives max, t = 1 gives min).
#ifndef TARSEL_TRACKER_VTR_RANGE_H_
#define TARSEL_TRACKER_VTR_RANGE_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"

class vtr_Range : public ebs_Object {
 public:
  vtr_Range() = default;
  vtr_Range(float minA, float maxA) : minE(minA), maxE(maxA) {}
  vtr_Range(const vtr_Range& rangeA) : ert_RefCounted(), ebs_Object() { operator=(rangeA); }
  ~vtr_Range() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, "min =", "max =". The text reader also takes the
  // short form "[ min, max ]" in place of the whole object.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  virtual vtr_Range& operator=(const vtr_Range& rangeA);

  float at(float tA) const { return maxE + (minE - maxE) * tA; }

  // The record "vtr_Range" (0x42900B).
  static const ebs_ClassId& staticClassId();

  float minE = 0.0f;
  float maxE = 0.0f;
};

#endif  // TARSEL_TRACKER_VTR_RANGE_H_
