// A 3D vector of int32.
#ifndef TARSEL_GEOMETRY_ETS_INT3DVEC_H_
#define TARSEL_GEOMETRY_ETS_INT3DVEC_H_

#include "tarsel_legacy/Kernel/common/src/geometry/ets_noclass.h"

class ets_Int3DVec : public ets_NoClass {
 public:
  ets_Int3DVec() = default;
  ets_Int3DVec(int32 xA, int32 yA, int32 zA) : xE(xA), yE(yA), zE(zA) {}
  ets_Int3DVec(const ets_Int3DVec&) = default;
  ~ets_Int3DVec() override = default;
  ets_Int3DVec& operator=(const ets_Int3DVec&) = default;

  // The record "ets_Int3DVec" (0x1017).
  const ebs_ClassId& classId() const override;
  // Text "( x, y, z )"; binary three int32.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  static const ebs_ClassId& staticClassId();

  int32 xE = 0;
  int32 yE = 0;
  int32 zE = 0;
};

#endif  // TARSEL_GEOMETRY_ETS_INT3DVEC_H_
