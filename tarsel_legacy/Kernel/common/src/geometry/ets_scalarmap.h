// The interface of every map from a float vector to one float (the
// machines and scalar maps). It holds no data; its stored form is the
// object header alone.
#ifndef TARSEL_GEOMETRY_ETS_SCALARMAP_H_
#define TARSEL_GEOMETRY_ETS_SCALARMAP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvec.h"

class ets_ScalarMap : public ebs_Object {
 public:
  ets_ScalarMap() = default;
  ets_ScalarMap(const ets_ScalarMap&) = default;
  ~ets_ScalarMap() override = default;

  // Accepts scalar maps and hands them to the typed assignment.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for every scalar map.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }

  // The interface's own operations, in slot order.
  // The typed assignment; here it copies nothing.
  virtual ets_ScalarMap& operator=(const ets_ScalarMap&) { return *this; }
  virtual float map(const ets_FloatVec& vecA) const = 0;

  // The record "ets_ScalarMap" (0x102d).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_GEOMETRY_ETS_SCALARMAP_H_
