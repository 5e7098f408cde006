// The abstract combiner of the node similarities of a cue graph into one
// similarity; the network integrators of the Gabor library implement it.
#ifndef TARSEL_CUE_EVC_INTEGRATOR_H_
#define TARSEL_CUE_EVC_INTEGRATOR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_object.h"

class evc_Integrator : public ebs_Object {
 public:
  evc_Integrator() = default;
  evc_Integrator(const evc_Integrator&) : ert_RefCounted(), ebs_Object() {}
  ~evc_Integrator() override = default;

  using ebs_Object::operator=;
  const ebs_ClassId& classId() const override { return staticClassId(); }

  // One similarity from the node similarities.
  virtual float integrate(const ebs_FloatArr& simArrA) const = 0;

  // The record "evc_Integrator" (0x1500C).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_CUE_EVC_INTEGRATOR_H_
