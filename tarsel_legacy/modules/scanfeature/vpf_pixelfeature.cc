/*
 * Scores a patch by a weighted vote of its pixels: each normalised value is compared with a
 * threshold of its own and adds or subtracts its weight. The two arrays run parallel to the pixels
 * in row order, and activity() walks all three with one index. read() makes sure both arrays match
 * the patch size, which activity() takes for granted.
 */
#include "tarsel_legacy/modules/scanfeature/vpf_pixelfeature.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/scanfeature/vpf_form.h"

namespace {
constexpr int32 vpfPixelVersion = 100;
}  // namespace

const ebs_ClassId& vpf_PixelFeature::staticClassId() { return vpf_classIdArr[0x07]; }

ebs_Object& vpf_PixelFeature::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vpf_PixelFeature>(
      objectA, "ebs_Object& vpf_PixelFeature::operator=( const ebs_Object& objectA ) : "));
}

vpf_PixelFeature& vpf_PixelFeature::operator=(const vpf_PixelFeature& featureA) {
  if (&featureA == this) return *this;
  thrArrE = featureA.thrArrE;
  wgtArrE = featureA.wgtArrE;
  patchWidthE = featureA.patchWidthE;
  patchHeightE = featureA.patchHeightE;
  return *this;
}

// As the single index implies, the patch must be packed, its rows following each other without a
// gap.
float vpf_PixelFeature::activity(const uint8* patchA, int32, float avgA, float invDevA) const {
  const int32 countL = patchWidthE * patchHeightE;
  float sumL = 0;
  for (int32 i = 0; i < countL; ++i) {
    const float valueL = invDevA * (static_cast<float>(patchA[i]) - avgA);
    // A value equal to its threshold counts against. With avg 100 and invDev 0.05, pixel 120 gives
    // 1 and, over threshold 0.5, adds its weight 2; pixel 90 gives −0.5 and, under threshold 0,
    // takes off its weight 3, for a sum of −1.
    sumL += valueL > thrArrE[i] ? wgtArrE[i] : -wgtArrE[i];
  }
  return sumL;
}

esm_OutStream& vpf_PixelFeature::write(esm_OutStream& outA) const {
  erf_writeHeader(outA, *this, vpfPixelVersion, false);
  // The array keys end in a single blank while the size keys are padded to 15 characters; the
  // padding is part of the written form.
  erf_writeField(outA, "thr arr = ", thrArrE);
  erf_writeField(outA, "wgt arr = ", wgtArrE);
  erf_writeField(outA, "patch width =  ", patchWidthE);
  erf_writeField(outA, "patch height = ", patchHeightE);
  return outA;
}

esm_InStream& vpf_PixelFeature::read(esm_InStream& inA) {
  erf_readHeader(inA, *this, vpfPixelVersion, false);
  erf_readField(inA, "thr arr =", thrArrE);
  erf_readField(inA, "wgt arr =", wgtArrE);
  erf_readField(inA, "patch width =", patchWidthE);
  erf_readField(inA, "patch height =", patchHeightE);
  vpf_checkPatchSize("esm_InStream& vpf_PixelFeature::read( esm_InStream& inA )", patchWidthE, patchHeightE);
  // The stored arrays are otherwise taken as they come, while the activity
  // reads them per pixel (or template) by the patch size: a shorter one, or
  // a template outside the patch, would be read past its end.
  const int64 countL = static_cast<int64>(patchWidthE) * patchHeightE;
  // Both lengths must match exactly, so a patch without pixels is accepted only with two empty
  // arrays.
  if (patchWidthE < 0 || patchHeightE < 0 || thrArrE.size() != countL ||
      wgtArrE.size() != countL) {
    vpf_inconsistent("esm_InStream& vpf_PixelFeature::read( esm_InStream& inA )",
                     "one threshold and one weight per pixel");
  }
  return inA;
}
