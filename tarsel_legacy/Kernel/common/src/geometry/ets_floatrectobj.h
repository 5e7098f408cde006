// A float rectangle as an object of its own, stored with the rectangle's
// complete form (its own header included).
#ifndef TARSEL_GEOMETRY_ETS_FLOATRECTOBJ_H_
#define TARSEL_GEOMETRY_ETS_FLOATRECTOBJ_H_

#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatrect.h"

class ets_FloatRectObj : public ebs_Object {
 public:
  ets_FloatRectObj() = default;
  ets_FloatRectObj(const ets_FloatRectObj&) = default;
  ~ets_FloatRectObj() override = default;
  ets_FloatRectObj& operator=(const ets_FloatRectObj&) = default;

  // Accepts rectangle objects.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Text "ets_FloatRectObj ets_FloatRect vecMin = ..."; binary the two
  // headers and four floats.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // The record "ets_FloatRectObj" (0x101e).
  static const ebs_ClassId& staticClassId();

  ets_FloatRect rectE;
};

#endif  // TARSEL_GEOMETRY_ETS_FLOATRECTOBJ_H_
