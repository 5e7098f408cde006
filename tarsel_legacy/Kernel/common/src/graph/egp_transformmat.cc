/*
 * Fits a linear map to point pairs by least squares: both arrays are centred on their means, two
 * 3×3 sums are gathered and one is multiplied by the inverse of the other. A flat result can then
 * be given a third row.
 */
#include "tarsel_legacy/Kernel/common/src/graph/egp_transformmat.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

// Divides by the size, so the array must not be empty; the caller checks this.
ets_Float3DVec transformMatMean(const ets_Float3DVecArr& arrA) {
  ets_Float3DVec sumL(0, 0, 0);
  for (int32 i = 0; i < arrA.sizeE; ++i) sumL += arrA.dataE[i];
  sumL *= 1.0f / static_cast<float>(arrA.sizeE);
  return sumL;
}

}  // namespace

ets_Float3DMat& egp_transformMat(ets_Float3DMat& matA, const ets_Float3DVecArr& aA,
                                 const ets_Float3DVecArr& bA, bool completeA) {
  if (aA.sizeE != bA.sizeE) {
    throw ert_Error("egp_transformMat(): position arrays have different size");
  }
  ets_Float3DMat sL(0, 0, 0, 0, 0, 0, 0, 0, 0);
  ets_Float3DMat tL(0, 0, 0, 0, 0, 0, 0, 0, 0);
  if (aA.sizeE > 0) {
    const ets_Float3DVec mAL = transformMatMean(aA);
    const ets_Float3DVec mBL = transformMatMean(bA);
    for (int32 i = 0; i < aA.sizeE; ++i) {
      // Centring removes the translation, which would otherwise distort the linear part.
      const ets_Float3DVec aL = aA.dataE[i] - mAL;
      const ets_Float3DVec bL = bA.dataE[i] - mBL;
      sL += ets_Float3DMat(aL.xE * aL.xE, aL.xE * aL.yE, aL.xE * aL.zE, aL.yE * aL.xE,
                           aL.yE * aL.yE, aL.yE * aL.zE, aL.zE * aL.xE, aL.zE * aL.yE,
                           aL.zE * aL.zE);
      tL += ets_Float3DMat(bL.xE * aL.xE, bL.xE * aL.yE, bL.xE * aL.zE, bL.yE * aL.xE,
                           bL.yE * aL.yE, bL.yE * aL.zE, bL.zE * aL.xE, bL.zE * aL.yE,
                           bL.zE * aL.zE);
    }
  }
  ets_Float3DMat mL = tL * sL.inverted();
  // Only a third row that is practically zero is filled in; a fitted depth row is left alone.
  if (completeA && std::fabs(mL.a31E) < 1e-20f && std::fabs(mL.a32E) < 1e-20f &&
      std::fabs(mL.a33E) < 1e-20f) {
    // For a scaled rotation the columns are orthogonal and equally long. With D as the last
    // element, orthogonality gives the row (-o/D, -v/D, D), and averaging the two length
    // conditions gives D⁴ - 2gD² - (o² + v²)/2 = 0. Rows (2, 0, 0) and (0, 2, 0) give o = v = 0, g
    // = 2, D = 2 and the third row (0, 0, 2).
    const float oL = mL.a21E * mL.a23E + mL.a11E * mL.a13E;
    const float vL = mL.a22E * mL.a23E + mL.a12E * mL.a13E;
    const double gL = (static_cast<double>(mL.a11E) * mL.a11E + static_cast<double>(mL.a12E) * mL.a12E +
                       static_cast<double>(mL.a21E) * mL.a21E + static_cast<double>(mL.a22E) * mL.a22E) /
                          4 -
                      (static_cast<double>(mL.a13E) * mL.a13E + static_cast<double>(mL.a23E) * mL.a23E) /
                          2;
    const float o2L = oL * oL;
    const float g2L = static_cast<float>(gL * gL);
    const double xL = (static_cast<double>(o2L) + static_cast<double>(vL) * vL) / 2 + g2L;
    double dL = std::sqrt(gL + std::sqrt(xL));
    // The root leaves the sign open; D takes that of the upper left 2×2 determinant, so that the
    // result is a rotation and not a reflection.
    if (static_cast<double>(mL.a11E) * mL.a22E - static_cast<double>(mL.a21E) * mL.a12E < 0) {
      dL = -dL;
    }
    // No completion without a finite, non-zero D: the row stays zero.
    if (std::isfinite(dL) && dL != 0) {
      mL.a31E = static_cast<float>(-oL / dL);
      mL.a32E = static_cast<float>(-vL / dL);
      mL.a33E = static_cast<float>(dL);
    }
  }
  matA = mL;
  return matA;
}
