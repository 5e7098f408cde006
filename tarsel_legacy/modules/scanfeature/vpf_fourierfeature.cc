/*
 * Scores a patch by its frequency content. The activity first has the spectrum computed, which
 * fades the patch to its mean, normalises it and transforms it. Each magnitude then selects one
 * entry of its own table, and the entries are summed. The const evaluation writes to the object's
 * mutable buffers, so one object serves one evaluation at a time. Reading fixes the array lengths
 * that the activity relies on, because the activity itself checks only for an empty patch.
 */
#include "tarsel_legacy/modules/scanfeature/vpf_fourierfeature.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/scanfeature/vpf_form.h"

namespace {
constexpr int32 vpfFourierVersion = 100;
}  // namespace

const ebs_ClassId& vpf_FourierFeature::staticClassId() { return vpf_classIdArr[0x0A]; }

ebs_Object& vpf_FourierFeature::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vpf_FourierFeature>(
      objectA, "ebs_Object& vpf_FourierFeature::operator=( const ebs_Object& objectA ) : "));
}

// Only the stored parameters are copied. The transform and the work buffers are left alone, since
// every evaluation fills them anew.
vpf_FourierFeature& vpf_FourierFeature::operator=(const vpf_FourierFeature& featureA) {
  if (&featureA == this) return *this;
  facArrE = featureA.facArrE;
  thrArrE = featureA.thrArrE;
  actArrE = featureA.actArrE;
  patchWidthE = featureA.patchWidthE;
  patchHeightE = featureA.patchHeightE;
  tblSizeE = featureA.tblSizeE;
  return *this;
}

// The sides must be non-zero, because both the mean and the slope of the fade divide by values
// derived from them; the activity filters out an empty patch beforehand.
void vpf_FourierFeature::spectrum(const uint8* patchA, std::vector<float>& valuesA) const {
  const int32 wL = patchWidthE;
  const int32 hL = patchHeightE;
  const int32 countL = wL * hL;
  workE.size(wL, hL);
  double sumL = 0;
  for (int32 i = 0; i < countL; ++i) sumL += patchA[i];
  const float meanL = static_cast<float>(sumL / countL);
  // The radial fade to the mean.
  const int32 fL = wL / 2;
  // For side 8, fL is 4, the edge 3 and the slope 2. The weight is then about 0.998 at the centre
  // and about 0.005 at the far corner, at distance 5.66.
  const float edgeL = static_cast<float>(fL - fL / 4);
  const float slopeL = 8.0f / static_cast<float>(fL);
  for (int32 y = 0; y < hL; ++y) {
    for (int32 x = 0; x < wL; ++x) {
      const float dxL = static_cast<float>(x - wL / 2);
      const float dyL = static_cast<float>(y - hL / 2);
      const float rhoL = std::sqrt(dxL * dxL + dyL * dyL);
      const float weightL = 1.0f / (1.0f + std::exp(slopeL * (rhoL - edgeL)));
      workE.dataE[y * wL + x] = meanL * (1.0f - weightL) + weightL * patchA[y * wL + x];
    }
  }
  // Mean 0 and deviation 1 (all 0 for a flat patch).
  double meanFadedL = 0;
  // The fade changes the mean, so it is taken again before the deviation is computed.
  for (int32 i = 0; i < countL; ++i) meanFadedL += workE.dataE[i];
  meanFadedL /= countL;
  double varL = 0;
  for (int32 i = 0; i < countL; ++i) varL += (workE.dataE[i] - meanFadedL) * (workE.dataE[i] - meanFadedL);
  const double devL = std::sqrt(varL / countL);
  const double factorL = devL > 0 ? 1.0 / devL : 0.0;
  for (int32 i = 0; i < countL; ++i) {
    workE.dataE[i] = static_cast<float>((workE.dataE[i] - meanFadedL) * factorL);
  }
  fftE.forwardTrafo(workE, spectrumE);
  // Only the first hL / 2 rows are kept, row by row: 32 values for an 8 × 8 patch. This order is
  // the index into the factors, thresholds and tables.
  valuesA.assign(spectrumE.dataE, spectrumE.dataE + static_cast<size_t>(wL) * (hL / 2));
}

float vpf_FourierFeature::activity(const uint8* patchA, int32, float, float) const {
  // An empty patch has no spectrum (its mean would divide by zero).
  if (patchWidthE <= 0 || patchHeightE <= 0) return 0;
  spectrum(patchA, valuesE);
  float sumL = 0;
  for (size_t i = 0; i < valuesE.size(); ++i) {
    const int32 iL = static_cast<int32>(i);
    // Table i starts at i · tblSizeE, and the bin is clamped to that table. With factor 100 and
    // threshold 0.5 a value of 0 gives -0.5, which rounds to bin 0.
    sumL += actArrE[iL * tblSizeE + vpf_bin(facArrE[iL] * valuesE[i] - thrArrE[iL], tblSizeE)];
  }
  return sumL;
}

esm_OutStream& vpf_FourierFeature::write(esm_OutStream& outA) const {
  // The fields must keep the order in which read() takes them, since the binary form is read back
  // by position.
  erf_writeHeader(outA, *this, vpfFourierVersion, false);
  erf_writeField(outA, "fac arr =      ", facArrE);
  erf_writeField(outA, "thr arr =      ", thrArrE);
  erf_writeField(outA, "act arr =      ", actArrE);
  erf_writeField(outA, "patch width =  ", patchWidthE);
  erf_writeField(outA, "patch height = ", patchHeightE);
  erf_writeField(outA, "tbl size =     ", tblSizeE);
  return outA;
}

esm_InStream& vpf_FourierFeature::read(esm_InStream& inA) {
  static const char* const signatureL = "esm_InStream& vpf_FourierFeature::read( esm_InStream& inA )";
  erf_readHeader(inA, *this, vpfFourierVersion, false);
  erf_readField(inA, "fac arr =", facArrE);
  erf_readField(inA, "thr arr =", thrArrE);
  erf_readField(inA, "act arr =", actArrE);
  erf_readField(inA, "patch width =", patchWidthE);
  erf_readField(inA, "patch height =", patchHeightE);
  erf_readField(inA, "tbl size =", tblSizeE);
  // The transform takes square power-of-two sides (from 8), and the arrays
  // are otherwise taken as they come, while the activity reads one factor,
  // threshold and table per spectrum value: a shorter one would be read
  // past its end.
  const bool emptyL = patchWidthE == 0 && patchHeightE == 0;
  // A power of two shares no bit with its predecessor: 8 & 7 is 0, whereas 12 & 11 is 8 and is
  // refused.
  const bool squareL = patchWidthE == patchHeightE && patchWidthE >= 8 && patchWidthE <= 4096 &&
                       (patchWidthE & (patchWidthE - 1)) == 0;
  if (!emptyL && !squareL) vpf_inconsistent(signatureL, "patch not a square power of two");
  const int64 countL = static_cast<int64>(patchWidthE) * (patchHeightE / 2);
  // An 8 × 8 patch needs 32 factors, 32 thresholds and 32 · tblSizeE entries. An empty patch needs
  // all three arrays empty, and its table size is not looked at.
  if (facArrE.size() != countL || thrArrE.size() != countL || (countL > 0 && tblSizeE < 1) ||
      actArrE.size() != countL * (countL > 0 ? tblSizeE : 0)) {
    vpf_inconsistent(signatureL, "one factor, threshold and table per spectrum value");
  }
  return inA;
}
