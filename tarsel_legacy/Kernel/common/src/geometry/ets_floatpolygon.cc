#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatpolygon.h"

#include <cmath>
#include <limits>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& ets_FloatPolygon::staticClassId() { return ets_classIdArr[0x12]; }

ets_FloatRect ets_FloatPolygon::boundingRect() const {
  constexpr float largestL = std::numeric_limits<float>::max();
  ets_FloatRect rectL(largestL, largestL, -largestL, -largestL);
  for (int32 i = 0; i < sizeE; ++i) {
    const ets_Float2DVec& cornerL = dataE[i];
    if (cornerL.xE < rectL.vecMinE.xE) rectL.vecMinE.xE = cornerL.xE;
    if (cornerL.yE < rectL.vecMinE.yE) rectL.vecMinE.yE = cornerL.yE;
    if (cornerL.xE > rectL.vecMaxE.xE) rectL.vecMaxE.xE = cornerL.xE;
    if (cornerL.yE > rectL.vecMaxE.yE) rectL.vecMaxE.yE = cornerL.yE;
  }
  return rectL;
}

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
    if (std::fabs(riseL) < 1e-20f) continue;
    float tL = (aL.yE - yA) / riseL;
    if (tL < 0 || tL >= 1) continue;
    if (xA <= aL.xE + tL * (bL.xE - aL.xE)) ++crossingsL;
  }
  return (crossingsL & 1) != 0;
}
