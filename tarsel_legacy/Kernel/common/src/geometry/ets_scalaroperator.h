// The interface of every map from one float to another (the logistic and
// piecewise-linear confidence maps). It holds no data; its stored form is
// the object header alone.
#ifndef TARSEL_GEOMETRY_ETS_SCALAROPERATOR_H_
#define TARSEL_GEOMETRY_ETS_SCALAROPERATOR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"

class ets_ScalarOperator : public ebs_Object {
 public:
  ets_ScalarOperator() = default;
  ets_ScalarOperator(const ets_ScalarOperator&) = default;
  ~ets_ScalarOperator() override = default;

  // Accepts scalar operators and hands them to the typed assignment.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for every scalar operator.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }

  // The interface's own operations, in slot order: the map of one value,
  // then the typed assignment (here it copies nothing).
  virtual float map(float valueA) const = 0;
  virtual ets_ScalarOperator& operator=(const ets_ScalarOperator&) { return *this; }

  // The record "ets_ScalarOperator" (0x1031).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_GEOMETRY_ETS_SCALAROPERATOR_H_
