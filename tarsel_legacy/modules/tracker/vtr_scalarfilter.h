// A scalar filter: smooths one number over time.
#ifndef TARSEL_TRACKER_VTR_SCALARFILTER_H_
#define TARSEL_TRACKER_VTR_SCALARFILTER_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"

class vtr_ScalarFilter : public ebs_Object {
 public:
  vtr_ScalarFilter() = default;
  vtr_ScalarFilter(const vtr_ScalarFilter&) : ert_RefCounted(), ebs_Object() {}
  ~vtr_ScalarFilter() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  virtual vtr_ScalarFilter& operator=(const vtr_ScalarFilter&) { return *this; }

  // Forgets the state.
  virtual void reset() = 0;
  // A measurement with a weight on its noise; the base drops the weight.
  virtual float process(double timeA, float valueA, float) { return process(timeA, valueA); }
  virtual float process(double timeA, float valueA) = 0;
  // The value expected at a time.
  virtual float predict(double timeA) const = 0;

  // The record "vtr_ScalarFilter" (0x429004).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_TRACKER_VTR_SCALARFILTER_H_
