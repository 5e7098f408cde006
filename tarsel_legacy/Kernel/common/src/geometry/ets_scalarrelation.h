// The interface of every relation of two float vectors to a scalar (the
// kernels of the kernel machines). It holds no data; its stored form is the
// object header alone.
#ifndef TARSEL_GEOMETRY_ETS_SCALARRELATION_H_
#define TARSEL_GEOMETRY_ETS_SCALARRELATION_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvec.h"

class ets_ScalarRelation : public ebs_Object {
 public:
  ets_ScalarRelation() = default;
  ets_ScalarRelation(const ets_ScalarRelation&) = default;
  ~ets_ScalarRelation() override = default;

  // Accepts relations and hands them to the typed assignment.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for every relation.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }

  // The interface's own operations, in slot order.
  // The typed assignment; here it copies nothing.
  virtual ets_ScalarRelation& operator=(const ets_ScalarRelation&) { return *this; }
  // Whether the relation is the plain dot product.
  virtual bool isLinear() const { return false; }
  // The relation of |aA| to itself: relation(aA, aA) unless a kernel knows
  // it without computation.
  virtual float selfRelation(const ets_FloatVec& aA) const { return relation(aA, aA); }
  virtual float relation(const ets_FloatVec& aA, const ets_FloatVec& bA) const = 0;

  // The former name of isLinear().
  bool isSpecial() const { return isLinear(); }

  // The record "ets_ScalarRelation" (0x1029).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_GEOMETRY_ETS_SCALARRELATION_H_
