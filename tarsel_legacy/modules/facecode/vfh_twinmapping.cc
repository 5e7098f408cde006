/*
 * Turns one or two raw similarities into a score by straight lines between calibrated anchors, and
 * streams the calibration values. A caller asks inBand() first, then takes outside() beyond the
 * thresholds, or withSecond() or firstOnly() between them; these methods rely on that choice and
 * do not repeat it.
 */
#include "tarsel_legacy/modules/facecode/vfh_twinmapping.h"

#include <algorithm>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/modules/facefinder/vfr_featurevectorcreator.h"

namespace {

// lowAnchor + (t − lo) / (hi − lo) · (highAnchor − lowAnchor); the low
// anchor for hi = lo (a division by zero otherwise).
float twinLinear(float tA, float loA, float hiA, float lowAnchorA, float highAnchorA) {
  if (hiA == loA) return lowAnchorA;
  return lowAnchorA + (tA - loA) / (hiA - loA) * (highAnchorA - lowAnchorA);
}

}  // namespace

float vfh_TwinMapping::outside(float s1A) const {
  // max() holds s1 at the bound, so anything lower scores minSimE. With bound 0, threshold 0.4 and
  // anchors 0 and 0.3, an s1 of 0.2 gives 0.2 / 0.4 * 0.3 = 0.15.
  if (s1A < ls1ThrE) return twinLinear(std::max(s1A, ls1BoundE), ls1BoundE, ls1ThrE, minSimE, lthSimE);
  return twinLinear(std::min(s1A, us1BoundE), us1ThrE, us1BoundE, uthSimE, maxSimE);
}

float vfh_TwinMapping::withSecond(float s1A, float s2A) const {
  const float gL = wgt1E * s1A + wgt2E * s2A;
  // The limits carry the same weights as the sum, so the weights need not add up to 1.
  const float loL = wgt1E * ls1ThrE + wgt2E * ls2BoundE;
  const float hiL = wgt1E * us1ThrE + wgt2E * us2BoundE;
  return twinLinear(std::max(loL, std::min(gL, hiL)), loL, hiL, lthSimE, uthSimE);
}

// No clamp is needed, as an s1 in the band already lies between the thresholds.
float vfh_TwinMapping::firstOnly(float s1A) const { return twinLinear(s1A, ls1ThrE, us1ThrE, lthSimE, uthSimE); }

void vfh_TwinMapping::write(esm_OutStream& outA, size_t widthA, size_t weightWidthA) const {
  const auto fieldL = [&](const char* labelA, float valueA, size_t padA) {
    evc_writeField(outA, vfr_paddedLabel(labelA, padA).c_str(), valueA);
  };
  fieldL("ls 1 bound =", ls1BoundE, widthA);
  fieldL("us 1 bound =", us1BoundE, widthA);
  fieldL("ls 2 bound =", ls2BoundE, widthA);
  fieldL("us 2 bound =", us2BoundE, widthA);
  fieldL("ls 1 thr =", ls1ThrE, widthA);
  fieldL("us 1 thr =", us1ThrE, widthA);
  fieldL("min sim =", minSimE, widthA);
  fieldL("lth sim =", lthSimE, widthA);
  fieldL("uth sim =", uthSimE, widthA);
  fieldL("max sim =", maxSimE, widthA);
  fieldL("wgt 1 =", wgt1E, weightWidthA);
  fieldL("wgt 2 =", wgt2E, weightWidthA);
}

// Members are overwritten one by one, in the order write() uses; a caller that must survive a
// failed read passes a temporary, as vfh_TwinRelator::read does.
void vfh_TwinMapping::read(esm_InStream& inA) {
  evc_readField(inA, "ls 1 bound =", ls1BoundE);
  evc_readField(inA, "us 1 bound =", us1BoundE);
  evc_readField(inA, "ls 2 bound =", ls2BoundE);
  evc_readField(inA, "us 2 bound =", us2BoundE);
  evc_readField(inA, "ls 1 thr =", ls1ThrE);
  evc_readField(inA, "us 1 thr =", us1ThrE);
  evc_readField(inA, "min sim =", minSimE);
  evc_readField(inA, "lth sim =", lthSimE);
  evc_readField(inA, "uth sim =", uthSimE);
  evc_readField(inA, "max sim =", maxSimE);
  evc_readField(inA, "wgt 1 =", wgt1E);
  evc_readField(inA, "wgt 2 =", wgt2E);
}
