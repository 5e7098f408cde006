/*
 * Computes the bounds, the signed area and the containment of a point directly from the inherited
 * corner array. The two loops pair corner i with corner i + 1 and wrap the last corner to corner
 * 0, so the closing edge takes part without a stored end corner.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatpolygon.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dpoints.h"

const ebs_ClassId& ets_FloatPolygon::staticClassId() { return ets_classIdArr[0x12]; }

ets_FloatRect ets_FloatPolygon::boundingRect() const { return ets_pointsBoundingRect(*this); }

float ets_FloatPolygon::area() const {
  if (sizeE < 3) return 0;
  float sumL = 0;
  for (int32 i = 0; i < sizeE; ++i) {
    const ets_Float2DVec& aL = dataE[i];
    const ets_Float2DVec& bL = dataE[i + 1 < sizeE ? i + 1 : 0];
    sumL += aL.xE * bL.yE - aL.yE * bL.xE;
  }
  return 0.5f * sumL;
}

bool ets_FloatPolygon::isInside(float xA, float yA) const {
  if (sizeE < 3) return false;
  int32 crossingsL = 0;
  for (int32 i = 0; i < sizeE; ++i) {
    const ets_Float2DVec& aL = dataE[i];
    const ets_Float2DVec& bL = dataE[i + 1 < sizeE ? i + 1 : 0];
    float riseL = aL.yE - bL.yE;
    // Near-horizontal edges are left out, which also keeps the next division away from zero.
    if (std::fabs(riseL) < 1e-20f) continue;
    float tL = (aL.yE - yA) / riseL;
    // An edge owns its start corner but not its end, so a line through a corner between two sloped
    // edges meets one of them.
    if (tL < 0 || tL >= 1) continue;
    if (xA <= aL.xE + tL * (bL.xE - aL.xE)) ++crossingsL;
  }
  return (crossingsL & 1) != 0;
}
