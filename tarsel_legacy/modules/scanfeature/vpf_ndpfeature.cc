/*
 * Scores a patch by adding up one table weight per pixel, chosen by that pixel's normalised
 * brightness. The weights sit in one flat array, hSizeE consecutive entries for each pixel in row
 * order. read() ties the array length to the patch size and hSizeE, and activity() indexes on the
 * strength of that without checking again, so these fields have to be changed together.
 */
#include "tarsel_legacy/modules/scanfeature/vpf_ndpfeature.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/scanfeature/vpf_form.h"

namespace {
constexpr int32 vpfNdpVersion = 100;
}  // namespace

const ebs_ClassId& vpf_NdpFeature::staticClassId() { return vpf_classIdArr[0x08]; }

ebs_Object& vpf_NdpFeature::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vpf_NdpFeature>(
      objectA, "ebs_Object& vpf_NdpFeature::operator=( const ebs_Object& objectA ) : "));
}

vpf_NdpFeature& vpf_NdpFeature::operator=(const vpf_NdpFeature& featureA) {
  if (&featureA == this) return *this;
  hSizeE = featureA.hSizeE;
  thrE = featureA.thrE;
  facE = featureA.facE;
  patchWidthE = featureA.patchWidthE;
  patchHeightE = featureA.patchHeightE;
  wgtArrE = featureA.wgtArrE;
  return *this;
}

// The pixels are taken as one contiguous run, so the patch must be packed row after row, with no
// image stride between rows.
float vpf_NdpFeature::activity(const uint8* patchA, int32, float avgA, float invDevA) const {
  const int32 countL = patchWidthE * patchHeightE;
  float sumL = 0;
  for (int32 i = 0; i < countL; ++i) {
    const float responseL = ((static_cast<float>(patchA[i]) - avgA) * invDevA - thrE) * facE;
    // Pixel i owns the entries from i · hSizeE on. With hSizeE 8, pixel 3 owns 24 to 31; for value
    // 140, avg 100, invDev 0.05, thr −2 and fac 1 its response is 4, which vpf_bin() turns into
    // the offset. That offset must stay within 0 to hSizeE − 1, or a neighbour's weight is read.
    sumL += wgtArrE[i * hSizeE + vpf_bin(responseL, hSizeE)];
  }
  return sumL;
}

esm_OutStream& vpf_NdpFeature::write(esm_OutStream& outA) const {
  erf_writeHeader(outA, *this, vpfNdpVersion, false);
  erf_writeField(outA, "h size =       ", hSizeE);
  erf_writeField(outA, "thr =          ", thrE);
  erf_writeField(outA, "fac =          ", facE);
  erf_writeField(outA, "patch width =  ", patchWidthE);
  erf_writeField(outA, "patch height = ", patchHeightE);
  erf_writeField(outA, "wgt arr =      ", wgtArrE);
  return outA;
}

esm_InStream& vpf_NdpFeature::read(esm_InStream& inA) {
  erf_readHeader(inA, *this, vpfNdpVersion, false);
  erf_readField(inA, "h size =", hSizeE);
  erf_readField(inA, "thr =", thrE);
  erf_readField(inA, "fac =", facE);
  erf_readField(inA, "patch width =", patchWidthE);
  erf_readField(inA, "patch height =", patchHeightE);
  vpf_checkPatchSize("esm_InStream& vpf_NdpFeature::read( esm_InStream& inA )", patchWidthE, patchHeightE);
  erf_readField(inA, "wgt arr =", wgtArrE);
  // The stored arrays are otherwise taken as they come, while the activity
  // reads them per pixel (or template) by the patch size: a shorter one, or
  // a template outside the patch, would be read past its end.
  const int64 countL = static_cast<int64>(patchWidthE) * patchHeightE;
  // A 24 × 24 patch with hSizeE 8 needs 4608 weights. A patch without pixels passes whatever
  // hSizeE and the array hold, since activity() then skips its loop and returns 0.
  if (patchWidthE < 0 || patchHeightE < 0 || (countL > 0 && hSizeE < 1) ||
      (countL > 0 && wgtArrE.size() != countL * hSizeE)) {
    vpf_inconsistent("esm_InStream& vpf_NdpFeature::read( esm_InStream& inA )",
                     "h size weights per pixel");
  }
  return inA;
}
