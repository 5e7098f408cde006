/*
 * Scores a grey patch against a template of byte weights and squashes the result into the range
 * −postFacE to postFacE. activity() forms the dot product, corrects it with the caller's mean and
 * inverse deviation, subtracts the threshold and passes the value through vpf_halfTanh(). It does
 * not check the template length itself but relies on read() having matched it to the patch size;
 * code that fills the public fields directly must keep the same match.
 */
#include "tarsel_legacy/modules/scanfeature/vpf_logisticfeature.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/scanfeature/vpf_form.h"

namespace {
constexpr int32 vpfLogisticVersion = 100;
}  // namespace

// The exponent is never positive, so exp() stays at or below 1; with exp(200) in float the
// quotient would be infinity over infinity. An input of 2 gives (1 − 0.135) / (1 + 0.135) = 0.762,
// and 0 gives 0.
float vpf_halfTanh(float valueA) {
  if (valueA > 0) {
    const float eL = std::exp(-valueA);
    return (1.0f - eL) / (1.0f + eL);
  }
  const float eL = std::exp(valueA);
  return (eL - 1.0f) / (eL + 1.0f);
}

const ebs_ClassId& vpf_LogisticFeature::staticClassId() { return vpf_classIdArr[0x03]; }

ebs_Object& vpf_LogisticFeature::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vpf_LogisticFeature>(
      objectA, "ebs_Object& vpf_LogisticFeature::operator=( const ebs_Object& objectA ) : "));
}

vpf_LogisticFeature& vpf_LogisticFeature::operator=(const vpf_LogisticFeature& featureA) {
  if (&featureA == this) return *this;
  dataE = featureA.dataE;
  ffcE = featureA.ffcE;
  sumE = featureA.sumE;
  thrE = featureA.thrE;
  postFacE = featureA.postFacE;
  patchWidthE = featureA.patchWidthE;
  patchHeightE = featureA.patchHeightE;
  return *this;
}

float vpf_LogisticFeature::activity(const uint8* patchA, int32 imageWidthA, float avgA,
                                    float invDevA) const {
  // Integer summing is exact as long as the total fits 32 bits. At the worst case of 255 · 255 per
  // pixel that holds up to 66051 pixels.
  uint32 dotL = 0;
  const uint8* weightL = dataE.dataE;
  for (int32 y = 0; y < patchHeightE; ++y) {
    // Rows of the patch lie imageWidthA bytes apart, whereas the weights are packed and simply run
    // on from row to row.
    const uint8* rowL = patchA + static_cast<int64>(y) * imageWidthA;
    for (int32 x = 0; x < patchWidthE; ++x) dotL += static_cast<uint32>(rowL[x]) * *weightL++;
  }
  // If sumE equals ffcE times the total of the weights, the bracket is ffc · Σ w · (p − avg). For
  // weights 2 and 4, pixels 10 and 20, ffc 0.5, sum 3 and avg 15 it is 50 − 45 = 5; with invDev
  // 0.2 and thr 0 the value is 1.
  const float valueL = (ffcE * static_cast<float>(dotL) - sumE * avgA) * invDevA - thrE;
  return postFacE * vpf_halfTanh(valueL);
}

esm_OutStream& vpf_LogisticFeature::write(esm_OutStream& outA) const {
  erf_writeHeader(outA, *this, vpfLogisticVersion, false);
  erf_writeField(outA, "data =         ", dataE);
  erf_writeField(outA, "ffc =          ", ffcE);
  erf_writeField(outA, "sum =          ", sumE);
  erf_writeField(outA, "thr =          ", thrE);
  erf_writeField(outA, "patch width =  ", patchWidthE);
  erf_writeField(outA, "patch height = ", patchHeightE);
  erf_writeField(outA, "post fac =     ", postFacE);
  return outA;
}

esm_InStream& vpf_LogisticFeature::read(esm_InStream& inA) {
  erf_readHeader(inA, *this, vpfLogisticVersion, false);
  erf_readField(inA, "data =", dataE);
  erf_readField(inA, "ffc =", ffcE);
  erf_readField(inA, "sum =", sumE);
  erf_readField(inA, "thr =", thrE);
  erf_readField(inA, "patch width =", patchWidthE);
  erf_readField(inA, "patch height =", patchHeightE);
  vpf_checkPatchSize("esm_InStream& vpf_LogisticFeature::read( esm_InStream& inA )", patchWidthE, patchHeightE);
  erf_readField(inA, "post fac =", postFacE);
  // The template is otherwise taken as it comes, while the activity reads
  // one weight per patch pixel: a shorter one would be read past its end.
  if (patchWidthE < 0 || patchHeightE < 0 ||
      dataE.size() != static_cast<int64>(patchWidthE) * patchHeightE) {
    // A 24 × 24 patch needs exactly 576 weights, so a longer template is refused as well as a
    // shorter one.
    vpf_inconsistent("esm_InStream& vpf_LogisticFeature::read( esm_InStream& inA )",
                     "one template weight per pixel");
  }
  return inA;
}
