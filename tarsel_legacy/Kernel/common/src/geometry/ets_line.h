// A line in the plane: start + t × direction for real t; the direction
// need not have unit length. A light value class.
#ifndef TARSEL_GEOMETRY_ETS_LINE_H_
#define TARSEL_GEOMETRY_ETS_LINE_H_

#include "tarsel_legacy/Kernel/common/src/geometry/ets_double2dvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_noclass.h"

class ets_Line : public ets_NoClass {
 public:
  ets_Line() = default;
  ets_Line(const ets_Double2DVec& startA, const ets_Double2DVec& directionA)
      : startE(startA), directionE(directionA) {}
  ets_Line(const ets_Line&) = default;
  ets_Line& operator=(const ets_Line&) = default;
  ~ets_Line() override = default;

  // The record "ets_Line" (0x101c).
  const ebs_ClassId& classId() const override;
  // Text "start = ( x, y )\ndirection = ( x, y )\n"; binary four doubles.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  ets_Line& set(const ets_Double2DVec& startA, const ets_Double2DVec& directionA);
  // The t at which start + t × direction lies on |lineA|; 3.4028235e38
  // for parallel lines.
  double intersectionParam(const ets_Line& lineA) const;

  static const ebs_ClassId& staticClassId();

  ets_Double2DVec startE;
  ets_Double2DVec directionE;
};

#endif  // TARSEL_GEOMETRY_ETS_LINE_H_
