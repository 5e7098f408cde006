// One detection: the window's upper-left corner and scale, the pose the
// detector saw, its activity, the channel that produced it and the number
// of raw hits merged into it.
#ifndef TARSEL_DETECTOR_VDE_DETINFO_H_
#define TARSEL_DETECTOR_VDE_DETINFO_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dvec.h"

class vde_DetInfo : public ebs_Object {
 public:
  vde_DetInfo() = default;
  vde_DetInfo(const vde_DetInfo& infoA) : ert_RefCounted(), ebs_Object() { operator=(infoA); }
  vde_DetInfo(const ets_Float3DVec& ulsA, float actA, float tiltA, float panA, float rollA,
              int32 gdxA, int32 hitA)
      : ulsE(ulsA), tiltE(tiltA), panE(panA), rollE(rollA), actE(actA), gdxE(gdxA), hitE(hitA) {}
  ~vde_DetInfo() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, "uls =  ", "tilt = ", "pan =  ", "roll = ",
  // "act =  ", "gdx =  ", "hit =  ".
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  vde_DetInfo& operator=(const vde_DetInfo& infoA);

  // The record "vde_DetInfo" (0x41F002).
  static const ebs_ClassId& staticClassId();

  ets_Float3DVec ulsE;
  float tiltE = 0.0f;
  float panE = 0.0f;
  float rollE = 0.0f;
  float actE = 0.0f;
  int32 gdxE = 0;
  int32 hitE = 1;
};

#endif  // TARSEL_DETECTOR_VDE_DETINFO_H_
