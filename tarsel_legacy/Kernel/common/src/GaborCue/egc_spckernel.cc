/*
 * Builds one Gabor kernel as integer masks for a pyramid level, together with the tables that
 * correct the phase for points inside a pixel of that level. create does all the work in a fixed
 * order: level, mask side, complex kernel without its mean, quantised masks, phase tables. Mask
 * values times scaleE give back the kernel, and kE stays the wave vector of the full image while
 * the masks use the one doubled per level. A kernel without masks counts as not built.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_spckernel.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

// |2p|² at most about (π/2)²: the wave stays about four pixels long.
constexpr double spcKernelMaxSqrLength = 2.4676478403823667;
// The deepest level a kernel goes to: 2^level phase factors per table. The
// level stops here, where it could grow until the wave is long enough: a
// tiny wave vector would otherwise build tables of 2^29 entries.
constexpr int32 spcKernelLevelLimit = 16;

// Toward zero, held inside int16 (the centre's real part is the largest
// value of well-formed kernels). The small slack keeps a quotient that
// should be whole, like the centre's d, from truncating one below.
int16 spcKernelQuantise(double valueA) {
  const double slackL = valueA >= 0.0 ? 1e-7 : -1e-7;
  return static_cast<int16>(std::clamp(std::trunc(valueA + slackL), -32768.0, 32767.0));
}

}  // namespace

const ebs_ClassId& egc_SpcKernel::staticClassId() { return egc_classIdArr[0x04]; }

ebs_Object& egc_SpcKernel::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<egc_SpcKernel>(
      objectA, "ebs_Object& egc_SpcKernel::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

egc_SpcKernel& egc_SpcKernel::operator=(const egc_SpcKernel& kernelA) {
  if (&kernelA == this) return *this;
  kE = kernelA.kE;
  sigmaE = kernelA.sigmaE;
  precisionE = kernelA.precisionE;
  imageWidthE = kernelA.imageWidthE;
  levelE = kernelA.levelE;
  maxLevelE = kernelA.maxLevelE;
  scaleE = kernelA.scaleE;
  realMaskE = kernelA.realMaskE;
  imagMaskE = kernelA.imagMaskE;
  xPhaseE = kernelA.xPhaseE;
  yPhaseE = kernelA.yPhaseE;
  return *this;
}

bool egc_SpcKernel::operator==(const ebs_Object& objectA) const {
  // Masks and phase tables are left out of the comparison because create derives them from the
  // parameters compared here.
  if (!objectA.classId().isDerivedFrom(staticClassId())) return false;
  const auto* otherL = dynamic_cast<const egc_SpcKernel*>(&objectA);
  return otherL != nullptr && otherL->kE == kE && otherL->sigmaE == sigmaE &&
         otherL->precisionE == precisionE && otherL->imageWidthE == imageWidthE &&
         otherL->levelE == levelE && otherL->maxLevelE == maxLevelE && otherL->scaleE == scaleE;
}

void egc_SpcKernel::free() {
  realMaskE.free();
  imagMaskE.free();
  xPhaseE.free();
  yPhaseE.free();
  kE = ets_Float2DVec();
  sigmaE = 0.0f;
  precisionE = 0.0f;
  imageWidthE = 0;
  levelE = 0;
  maxLevelE = 0;
  scaleE = 0.0f;
}

esm_OutStream& egc_SpcKernel::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  throw ert_NotImplementedError("esm_OutStream& egc_SpcKernel::write( esm_OutStream& ) const: "
                                "function is not available");
}

esm_InStream& egc_SpcKernel::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  throw ert_NotImplementedError("esm_InStream& egc_SpcKernel::read( esm_InStream& ): function "
                                "is not available");
}

void egc_SpcKernel::create(const ets_Float2DVec& kA, float sigmaA, float precisionA,
                           int32 imageWidthA, int32 maxLevelA) {
  // The mask test makes a repeated call build again after free or after a failed create. The new
  // parameters are stored before they are checked, but the masks are freed first and sized only
  // after the last check, so a failure cannot pass for a finished kernel.
  if (realMaskE.size() > 0 && imageWidthA == imageWidthE && kA == kE && sigmaA == sigmaE &&
      precisionA == precisionE && maxLevelA == maxLevelE) {
    return;
  }
  kE = kA;
  sigmaE = sigmaA;
  precisionE = precisionA;
  imageWidthE = imageWidthA;
  maxLevelE = maxLevelA;
  realMaskE.free();
  imagMaskE.free();
  xPhaseE.free();
  yPhaseE.free();

  double pxL = kA.xE;
  double pyL = kA.yE;
  int32 levelL = 0;
  const int32 maxLevelL = std::min(maxLevelA, spcKernelLevelLimit);
  // Each level halves the image, which doubles the wave vector in level pixels. With k = (pi/8, 0)
  // the loop doubles twice, to pi/2, and stops at level 2, where the wave is 4 pixels long. The
  // limit lies slightly above (pi/2)^2, so that rounding does not stop such a vector one level
  // early.
  while (levelL < maxLevelL && 4.0 * (pxL * pxL + pyL * pyL) <= spcKernelMaxSqrLength) {
    pxL *= 2.0;
    pyL *= 2.0;
    ++levelL;
  }
  levelE = levelL;
  const double sigma2L = static_cast<double>(sigmaA) * sigmaA;
  const double p2L = pxL * pxL + pyL * pyL;
  // Written as a negated comparison so that NaN is refused too; p2L below is tested the same way.
  // Both are divisors further down.
  if (!(std::fabs(sigma2L) >= 1e-20)) {
    throw ert_RangeError("void egc_SpcKernel::create( const ets_Float2DVec&, float sigmaA, float, "
                         "int32, int32 ): sigma^2 = 0 (approx)");
  }
  if (!(p2L >= 1e-20)) {
    throw ert_RangeError("void egc_SpcKernel::create( const ets_Float2DVec&, float, float, "
                         "int32, int32 ): k^2 = 0 (approx)");
  }
  if (imageWidthA < 1) {
    throw ert_RangeError("void egc_SpcKernel::create( const ets_Float2DVec&, float, float, "
                         "int32 imageWidthA, int32 ): improper value of imageWidthA: %d",
                         imageWidthA);
  }

  // Mask side: odd, at most the level width (and at least 1).
  const double wantedL = 1.0 + std::floor(0.77 * precisionA * std::sqrt(2.0 * sigma2L / p2L));
  const int32 levelWidthL = imageWidthA >> levelL;
  // A stored precision below 0 asks for less than one pixel.
  int32 uL = !std::isfinite(wantedL) || wantedL >= levelWidthL ? levelWidthL - 1
             : wantedL < 1.0                                   ? 1
                                                               : static_cast<int32>(wantedL);
  uL = std::max(uL, 1);
  // An odd side gives the mask a centre pixel. Rounding up stays within a level width of 1 or
  // more, since uL is at most one less than it unless raised to 1.
  const int32 vL = (uL % 2 == 1) ? uL : uL + 1;
  const int32 hL = vL / 2;

  const size_t countL = static_cast<size_t>(vL) * static_cast<size_t>(vL);
  std::vector<std::complex<double>> kernelL(countL);
  std::complex<double> meanL;
  for (int32 r = 0; r < vL; ++r) {
    const int32 dyL = r - hL;
    for (int32 t = 0; t < vL; ++t) {
      const int32 dxL = hL - t;
      const double ampL =
          (p2L / sigma2L) * std::exp(-p2L * (dxL * dxL + dyL * dyL) / (2.0 * sigma2L));
      const double argL = dxL * pxL + dyL * pyL;
      kernelL[static_cast<size_t>(r) * vL + t] = ampL * std::polar(1.0, argL);
      meanL += kernelL[static_cast<size_t>(r) * vL + t];
    }
  }
  meanL /= static_cast<double>(countL);
  // Without its mean the kernel gives no response to an evenly grey area, apart from the rounding
  // of the masks.
  for (std::complex<double>& valueL : kernelL) valueL -= meanL;

  // The centre is quantised to d, chosen so that v * v * d stays within 2^23 and a sum over byte
  // pixels fits 32 bits. A side of 17 has 289 entries and gives d = 29026; a side of 15 would give
  // 37282 and is capped at 32767 for int16.
  const int64 dL = std::min<int64>(8388608 / static_cast<int64>(countL), 32767);
  const double scaleL = kernelL[static_cast<size_t>(hL) * vL + hL].real() / static_cast<double>(dL);
  // A 1 x 1 mask ends here, because subtracting the mean leaves 0. So does a side above 2896,
  // where d becomes 0 and the quotient is not finite.
  if (!(scaleL > 0.0) || !std::isfinite(scaleL)) {
    throw ert_RangeError("void egc_SpcKernel::create( const ets_Float2DVec&, float, float, "
                         "int32, int32 ): the kernel's centre vanishes");
  }
  realMaskE.size(vL, vL);
  imagMaskE.size(vL, vL);
  for (size_t i = 0; i < countL; ++i) {
    realMaskE.dataE[i] = spcKernelQuantise(kernelL[i].real() / scaleL);
    imagMaskE.dataE[i] = spcKernelQuantise(kernelL[i].imag() / scaleL);
  }
  scaleE = static_cast<float>(scaleL);

  // Phase factors of the position inside one level pixel.
  const int32 nL = 1 << levelL;
  // Phases count from the middle of the level pixel: at level 2, nL = 4 and zL = 1.5, so entries 0
  // to 3 stand for offsets of -1.5, -0.5, 0.5 and 1.5 image pixels. The y table turns the other
  // way because dy rises along the mask rows while dx falls along the columns.
  const double zL = (nL - 1) / 2.0;
  xPhaseE.size(nL);
  yPhaseE.size(nL);
  std::complex<double> xL = std::polar(1.0, -zL * kA.xE);
  std::complex<double> yL = std::polar(1.0, zL * kA.yE);
  const std::complex<double> xStepL = std::polar(1.0, static_cast<double>(kA.xE));
  const std::complex<double> yStepL = std::polar(1.0, -static_cast<double>(kA.yE));
  for (int32 m = 0; m < nL; ++m) {
    xPhaseE.dataE[m] = {static_cast<float>(xL.real()), static_cast<float>(xL.imag())};
    yPhaseE.dataE[m] = {static_cast<float>(yL.real()), static_cast<float>(yL.imag())};
    xL *= xStepL;
    yL *= yStepL;
  }
}
