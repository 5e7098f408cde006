#include "tarsel_legacy/modules/cascadefeature/erf_scanparam.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/cascadefeature/erf_form.h"

void erf_inconsistent(const char* signatureA, const char* detailA) {
  throw ert_Error("%s: inconsistent feature data (%s)", signatureA, detailA);
}

namespace {
constexpr int32 erfScanParamVersion = 100;
}  // namespace

const ebs_ClassId& erf_ScanParam::staticClassId() { return erf_classIdArr[0x04]; }

ebs_Object& erf_ScanParam::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<erf_ScanParam>(
      objectA, "ebs_Object& erf_ScanParam::operator=( const ebs_Object& objectA ) : "));
}

erf_ScanParam& erf_ScanParam::operator=(const erf_ScanParam& paramA) {
  refGridBaseE = paramA.refGridBaseE;
  minRefDistanceE = paramA.minRefDistanceE;
  maxRefDistanceE = paramA.maxRefDistanceE;
  scaleStepFactorE = paramA.scaleStepFactorE;
  return *this;
}

bool erf_ScanParam::operator==(const ebs_Object& objectA) const {
  return objectA.classId().isDerivedFrom(staticClassId());
}

esm_OutStream& erf_ScanParam::write(esm_OutStream& outA) const {
  erf_writeHeader(outA, *this, erfScanParamVersion, false);
  erf_writeField(outA, "ref grid base =     ", refGridBaseE);
  erf_writeField(outA, "min ref distance =  ", minRefDistanceE);
  erf_writeField(outA, "max ref distance =  ", maxRefDistanceE);
  erf_writeField(outA, "scale step factor = ", scaleStepFactorE);
  return outA;
}

esm_InStream& erf_ScanParam::read(esm_InStream& inA) {
  erf_readHeader(inA, *this, erfScanParamVersion, false);
  erf_readField(inA, "ref grid base =", refGridBaseE);
  erf_readField(inA, "min ref distance =", minRefDistanceE);
  erf_readField(inA, "max ref distance =", maxRefDistanceE);
  erf_readField(inA, "scale step factor =", scaleStepFactorE);
  return inA;
}

std::vector<float> erf_scanScales(const erf_ScanParam& clientA, const erf_ScanParam& preferredA,
                                  float refDistanceA, int32 patchWidthA, int32 patchHeightA,
                                  int32 imageWidthA, int32 imageHeightA) {
  std::vector<float> scalesL;
  // A distance of 0 scans nothing (both bounds 1). A step factor of 1 or
  // less, or a ladder starting at 0, would never climb past the lower
  // bound (the scan would not end): no scales either.
  if (!(refDistanceA > 0) || !(preferredA.scaleStepFactorE > 1)) return scalesL;
  const float lowL = clientA.minRefDistanceE / refDistanceA;
  const float highL = clientA.maxRefDistanceE / refDistanceA;
  float scaleL = preferredA.minRefDistanceE / refDistanceA;
  // A start scale that is not positive would never climb past the lower
  // limit (an endless loop); it gives no scale.
  if (!(scaleL > 0)) return scalesL;
  while (scaleL < lowL) scaleL *= preferredA.scaleStepFactorE;
  for (; scaleL < highL; scaleL *= preferredA.scaleStepFactorE) {
    // The window's size rounded as the scan rounds it: halves to even.
    if (std::nearbyint(static_cast<float>(patchWidthA) * scaleL) > static_cast<float>(imageWidthA) ||
        std::nearbyint(static_cast<float>(patchHeightA) * scaleL) > static_cast<float>(imageHeightA)) {
      break;
    }
    scalesL.push_back(scaleL);
  }
  return scalesL;
}
