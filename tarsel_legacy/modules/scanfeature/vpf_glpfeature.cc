/*
 * Scores a patch by how well small grey templates match fixed places in it. For each offset the
 * activity asks for the correlation of one template with the block there, turns it into a bin and
 * adds that entry of the template's table. The arrays run in parallel, with the number of offsets
 * as the count for all of them. Reading checks their lengths and the position of each block, and
 * the evaluation depends on those checks.
 */
#include "tarsel_legacy/modules/scanfeature/vpf_glpfeature.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/scanfeature/vpf_form.h"

namespace {
constexpr int32 vpfGlpVersion = 100;
}  // namespace

const ebs_ClassId& vpf_GlpFeature::staticClassId() { return vpf_classIdArr[0x0B]; }

ebs_Object& vpf_GlpFeature::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vpf_GlpFeature>(
      objectA, "ebs_Object& vpf_GlpFeature::operator=( const ebs_Object& objectA ) : "));
}

// Every stored field has to be listed here, because the copy constructor also goes through this
// operator.
vpf_GlpFeature& vpf_GlpFeature::operator=(const vpf_GlpFeature& featureA) {
  if (&featureA == this) return *this;
  ptcArrE = featureA.ptcArrE;
  idxArrE = featureA.idxArrE;
  facArrE = featureA.facArrE;
  thrArrE = featureA.thrArrE;
  actArrE = featureA.actArrE;
  widthE = featureA.widthE;
  heightE = featureA.heightE;
  patchWidthE = featureA.patchWidthE;
  patchHeightE = featureA.patchHeightE;
  tblSizeE = featureA.tblSizeE;
  return *this;
}

float vpf_GlpFeature::correlation(const uint8* patchA, int32 kA) const {
  const int32 mL = widthE * heightE;
  // The templates lie one after another without gaps, so template kA starts after kA whole blocks.
  const uint8* gL = ptcArrE.dataE + static_cast<int64>(kA) * mL;
  const uint8* pL = patchA + idxArrE[kA];
  uint32 sumGL = 0, sumPL = 0, sumGGL = 0, sumPPL = 0, sumGPL = 0;
  for (int32 y = 0; y < heightE; ++y) {
    for (int32 x = 0; x < widthE; ++x) {
      const uint32 gvL = gL[y * widthE + x];
      // Rows of the block are a patch width apart, whereas template rows are only a template width
      // apart.
      const uint32 pvL = pL[y * patchWidthE + x];
      sumGL += gvL;
      sumPL += pvL;
      sumGGL += gvL * gvL;
      sumPPL += pvL * pvL;
      sumGPL += gvL * pvL;
    }
  }
  // Both terms are m² times a variance, which avoids dividing by m. For template 10, 90, 10, 90 it
  // is 4 · 16400 - 200² = 25600, for block 0, 50, 0, 50 it is 4 · 5000 - 100² = 10000. The root of
  // the product is 16000, and the numerator 4 · 9000 - 200 · 100 is also 16000, so the correlation
  // is 1.
  const double aL = static_cast<double>(mL) * sumGGL - static_cast<double>(sumGL) * sumGL;
  const double bL = static_cast<double>(mL) * sumPPL - static_cast<double>(sumPL) * sumPL;
  const double rootL = std::sqrt(aL * bL);
  // A flat template or block has variance 0 and no defined correlation, so the result is 0. The
  // negated test also catches NaN.
  if (!(rootL > 0)) return 0;
  return static_cast<float>((static_cast<double>(mL) * sumGPL - static_cast<double>(sumGL) * sumPL) / rootL);
}

float vpf_GlpFeature::activity(const uint8* patchA, int32, float, float) const {
  float sumL = 0;
  for (int32 k = 0; k < idxArrE.size(); ++k) {
    const float cL = correlation(patchA, k);
    // With factor 1 and threshold -1, the correlations -1, 0 and 1 reach bins 0, 1 and 2 of a
    // table of three.
    sumL += actArrE[k * tblSizeE + vpf_bin(cL * facArrE[k] - thrArrE[k], tblSizeE)];
  }
  return sumL;
}

esm_OutStream& vpf_GlpFeature::write(esm_OutStream& outA) const {
  // Labels and order mirror read(), and the padding only lines up the values in the text form.
  erf_writeHeader(outA, *this, vpfGlpVersion, false);
  erf_writeField(outA, "ptc arr =      ", ptcArrE);
  erf_writeField(outA, "idx arr =      ", idxArrE);
  erf_writeField(outA, "fac arr =      ", facArrE);
  erf_writeField(outA, "thr arr =      ", thrArrE);
  erf_writeField(outA, "act arr =      ", actArrE);
  erf_writeField(outA, "width =        ", widthE);
  erf_writeField(outA, "height =       ", heightE);
  erf_writeField(outA, "patch width =  ", patchWidthE);
  erf_writeField(outA, "patch height = ", patchHeightE);
  erf_writeField(outA, "tbl size =     ", tblSizeE);
  return outA;
}

esm_InStream& vpf_GlpFeature::read(esm_InStream& inA) {
  static const char* const signatureL = "esm_InStream& vpf_GlpFeature::read( esm_InStream& inA )";
  erf_readHeader(inA, *this, vpfGlpVersion, false);
  erf_readField(inA, "ptc arr =", ptcArrE);
  erf_readField(inA, "idx arr =", idxArrE);
  erf_readField(inA, "fac arr =", facArrE);
  erf_readField(inA, "thr arr =", thrArrE);
  erf_readField(inA, "act arr =", actArrE);
  erf_readField(inA, "width =", widthE);
  erf_readField(inA, "height =", heightE);
  erf_readField(inA, "patch width =", patchWidthE);
  erf_readField(inA, "patch height =", patchHeightE);
  // The sides are bounded before the template sides are compared with them, which in turn bounds
  // the block size used in the products below.
  vpf_checkPatchSize("esm_InStream& vpf_GlpFeature::read( esm_InStream& inA )", patchWidthE, patchHeightE);
  erf_readField(inA, "tbl size =", tblSizeE);
  // The stored arrays are otherwise taken as they come, while the activity
  // reads them per pixel (or template) by the patch size: a shorter one, or
  // a template outside the patch, would be read past its end.
  const int32 countL = idxArrE.size();
  // Without offsets all the other arrays must be empty as well, and the table size does not
  // matter. With offsets the template needs at least one pixel and each table at least one entry.
  if (widthE < 0 || heightE < 0 || (countL > 0 && (widthE < 1 || heightE < 1)) ||
      widthE > patchWidthE || heightE > patchHeightE ||
      ptcArrE.size() != static_cast<int64>(countL) * widthE * heightE || facArrE.size() != countL ||
      thrArrE.size() != countL || (countL > 0 && tblSizeE < 1) ||
      actArrE.size() != static_cast<int64>(countL) * (countL > 0 ? tblSizeE : 0)) {
    vpf_inconsistent(signatureL, "one template, factor, threshold and table per offset");
  }
  for (int32 k = 0; k < countL; ++k) {
    const int32 offsetL = idxArrE[k];
    // The offset splits into column (remainder) and row (quotient). The division is defined
    // because a template at least 1 wide has already been found to fit the patch width. In a patch
    // 4 wide, offset 7 with a 2 wide template gives 3 + 2 > 4 and is refused.
    if (offsetL < 0 || offsetL % patchWidthE + widthE > patchWidthE ||
        offsetL / patchWidthE + heightE > patchHeightE) {
      vpf_inconsistent(signatureL, "template block outside the patch");
    }
  }
  return inA;
}
