// A 3D vector of doubles.
#ifndef TARSEL_GEOMETRY_ETS_DOUBLE3DVEC_H_
#define TARSEL_GEOMETRY_ETS_DOUBLE3DVEC_H_

#include "tarsel_legacy/Kernel/common/src/geometry/ets_double2dvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_noclass.h"

class ets_Float3DVec;

// A value type with public components that starts as (0, 0, 0).
class ets_Double3DVec : public ets_NoClass {
 public:
  ets_Double3DVec() = default;
  ets_Double3DVec(const ets_Double3DVec&) = default;
  // Explicit, so widening a float vector has to be written out by the caller.
  explicit ets_Double3DVec(const ets_Float3DVec& vecA);
  ~ets_Double3DVec() override = default;
  ets_Double3DVec& operator=(const ets_Double3DVec&) = default;

  // The record "ets_Double3DVec" (0x1008).
  const ebs_ClassId& classId() const override;
  // Text "( x, y, z )"; binary three doubles.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // Subtracts in place, component by component; a caller who still needs the old value must copy
  // it first.
  ets_Double3DVec& operator-=(const ets_Double3DVec& vecA) {
    xE -= vecA.xE;
    yE -= vecA.yE;
    zE -= vecA.zE;
    return *this;
  }
  // Drops z and returns a copy, so changes to the result do not reach this vector.
  ets_Double2DVec xy() const { return {xE, yE}; }

  static const ebs_ClassId& staticClassId();

  double xE = 0;
  double yE = 0;
  double zE = 0;
};

#endif  // TARSEL_GEOMETRY_ETS_DOUBLE3DVEC_H_
