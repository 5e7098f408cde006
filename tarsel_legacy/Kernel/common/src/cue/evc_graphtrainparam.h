// The base of the parameter sets from which cue graphs are built out of
// training data; it holds nothing itself and two of them are equal when
// they are of one class.
#ifndef TARSEL_CUE_EVC_GRAPHTRAINPARAM_H_
#define TARSEL_CUE_EVC_GRAPHTRAINPARAM_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"

class evc_GraphTrainParam : public ebs_Object {
 public:
  evc_GraphTrainParam() = default;
  evc_GraphTrainParam(const evc_GraphTrainParam&) : ert_RefCounted(), ebs_Object() {}
  ~evc_GraphTrainParam() override = default;

  // Training parameter sets (and derived) only; nothing is copied.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }

  // The base's typed assignment does nothing.
  virtual evc_GraphTrainParam& operator=(const evc_GraphTrainParam& paramA);

  // The record "evc_GraphTrainParam" (0x1500D).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_CUE_EVC_GRAPHTRAINPARAM_H_
