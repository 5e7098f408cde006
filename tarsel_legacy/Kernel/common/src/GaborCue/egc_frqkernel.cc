/*
 * Samples one Gabor wavelet in the frequency domain and keeps a small square window of it. create
 * does the numeric work: it checks its arguments, derives the window's side from k, sigma and
 * precision, places the window in the centred spectrum and fills in the weights. The side of
 * kernelE, 2^widthExpE and sectionE have to agree, because the filter bank reads them together.
 * The other methods copy, release, store or reload this state without recalculating it.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_frqkernel.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_time.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

constexpr int32 frqKernelVersion = 100;
constexpr const char* frqKernelCreateSignature =
    "void egc_FrqKernel::create( const ets_Float2DVec& kA, float sigmaA, float precisionA, int32 "
    "imageWidthA )";

}  // namespace

const ebs_ClassId& egc_FrqKernel::staticClassId() { return egc_classIdArr[0x05]; }

ebs_Object& egc_FrqKernel::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<egc_FrqKernel>(
      objectA, "ebs_Object& egc_FrqKernel::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

bool egc_FrqKernel::operator==(const ebs_Object& objectA) const {
  return objectA.classId().id() == classId().id();
}

// The copy constructor and read both go through here, so a new field has to be added to this list
// as well as to write and read.
egc_FrqKernel& egc_FrqKernel::operator=(const egc_FrqKernel& kernelA) {
  if (&kernelA == this) return *this;
  kE = kernelA.kE;
  sigmaE = kernelA.sigmaE;
  precisionE = kernelA.precisionE;
  imageWidthE = kernelA.imageWidthE;
  kernelE = kernelA.kernelE;
  kOffsetE = kernelA.kOffsetE;
  widthExpE = kernelA.widthExpE;
  sectionE = kernelA.sectionE;
  return *this;
}

void egc_FrqKernel::free() {
  kernelE.free();
  sigmaE = 0.0f;
  precisionE = 0.0f;
  widthExpE = 0;
  imageWidthE = 0;
}

void egc_FrqKernel::create(const ets_Float2DVec& kA, float sigmaA, float precisionA,
                           int32 imageWidthA) {
  kE = kA;
  sigmaE = sigmaA;
  precisionE = precisionA;
  imageWidthE = imageWidthA;
  const double k2L = static_cast<double>(kA.xE) * kA.xE + static_cast<double>(kA.yE) * kA.yE;
  // A negated >= also refuses NaN, for which the comparison is false. k2L is a divisor in the
  // exponent further down, s2L in the extent.
  if (!(std::fabs(k2L) >= 1e-20)) {
    throw ert_RangeError("%s: k^2 = 0 (approx)", frqKernelCreateSignature);
  }
  const double s2L = static_cast<double>(sigmaA) * sigmaA;
  if (!(std::fabs(s2L) >= 1e-20)) {
    throw ert_RangeError("%s: sigma^2 = 0 (approx)", frqKernelCreateSignature);
  }
  if (imageWidthA <= 0) throw ert_RangeError("%s: %d", frqKernelCreateSignature, imageWidthA);
  constexpr double piL = 3.141592653589793;
  const double dkL = 2.0 * piL / imageWidthA;
  // The window's extent in bins, then its side: a power of two.
  const double extentL = std::sqrt(2.0 * k2L / (s2L * dkL * dkL)) * precisionA;
  // A huge, infinite or NaN extent fails the comparison and takes 2^30 instead, so the cast never
  // sees it; the cap below then decides.
  int64 nL = extentL < 1e9 ? static_cast<int64>(extentL) + 1 : int64{1} << 30;
  // With k = (1, 0.5), sigma 6.2832, precision 10 and width 64 the extent is about 25.6, so n = 26
  // is cut to 64 / 8 = 8 and the loop ends at side 8, exponent 3.
  nL = std::min<int64>(nL, imageWidthA / 8);
  int32 sideL = 1;
  widthExpE = 0;
  if (nL >= 2) {
    while (sideL < nL) {
      sideL *= 2;
      ++widthExpE;
    }
  }
  if (sideL > imageWidthA) {
    sideL = imageWidthA;
    widthExpE = ebs_safeLog2(imageWidthA);
  }
  const int32 hL = sideL / 2;
  // The centre bin, truncated toward zero.
  const double mxD = static_cast<double>(kA.xE) / dkL;
  const double myD = static_cast<double>(kA.yE) / dkL;
  // A wave vector beyond the spectrum (or not a number) is refused, where
  // its position would be converted unchecked: the conversion of such a
  // value to an integer is undefined.
  if (!(std::fabs(mxD) < imageWidthA) || !(std::fabs(myD) < imageWidthA)) {
    throw ert_RangeError("%s: k = ( %g, %g ) beyond the spectrum", frqKernelCreateSignature,
                         static_cast<double>(kA.xE), static_cast<double>(kA.yE));
  }
  const int32 mxL = static_cast<int32>(mxD);
  const int32 myL = static_cast<int32>(myD);
  double offsetXL = mxL * dkL;
  double offsetYL = myL * dkL;
  const int32 zL = imageWidthA / 2;
  int32 leftL = zL + mxL - hL;
  int32 rightL = zL + mxL + hL;
  int32 topL = zL - myL - hL;
  int32 bottomL = zL - myL + hL;
  // Shifted inside the spectrum, never shrunk; the centre frequency moves
  // with the window.
  if (leftL < 0) {
    offsetXL = (mxL - leftL) * dkL;
    rightL -= leftL;
    leftL = 0;
  } else if (rightL > imageWidthA) {
    // For kx = 3 at width 64 and side 8 the centre is bin 30 and the window 58 to 66; moved back
    // by 2 it is 56 to 64, around bin 28.
    offsetXL = (mxL - (rightL - imageWidthA)) * dkL;
    leftL -= rightL - imageWidthA;
    rightL = imageWidthA;
  }
  if (topL < 0) {
    // topL is negative, so adding it lowers the bin: for ky = 3, 30 + (-2) = 28. The signs are
    // opposite to the x branches because rows run against y.
    offsetYL = (myL + topL) * dkL;
    bottomL -= topL;
    topL = 0;
  } else if (bottomL > imageWidthA) {
    offsetYL = (myL + (bottomL - imageWidthA)) * dkL;
    topL -= bottomL - imageWidthA;
    bottomL = imageWidthA;
  }
  kOffsetE = ets_Float2DVec(static_cast<float>(offsetXL), static_cast<float>(offsetYL));
  sectionE.set(leftL, topL, rightL, bottomL);
  kernelE.size(sideL, sideL);
  const double dL = -s2L / (2.0 * k2L);
  for (int32 r = 0; r < sideL; ++r) {
    const double wyL = offsetYL + hL * dkL - r * dkL;
    for (int32 q = 0; q < sideL; ++q) {
      const double wxL = offsetXL - hL * dkL + q * dkL;
      const double ddxL = wxL - kA.xE;
      const double ddyL = wyL - kA.yE;
      // The second exponential makes the response DC-free: at w = 0 both exponents equal dL * k2L
      // and the difference vanishes. At w = k the weight is 2π(1 - exp(-sigma²)); where w points
      // away from k it is negative.
      kernelE.dataE[r * sideL + q] = static_cast<float>(
          2.0 * piL * (std::exp(dL * (ddxL * ddxL + ddyL * ddyL)) -
                       std::exp(dL * (wxL * wxL + wyL * wyL + k2L))));
    }
  }
}

esm_OutStream& egc_FrqKernel::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, frqKernelVersion);
  evc_writeField(outA, "kernel = ", kernelE);
  evc_writeField(outA, "k = ", kE);
  evc_writeField(outA, "sigma = ", sigmaE);
  evc_writeField(outA, "precision = ", precisionE);
  evc_writeField(outA, "k offset = ", kOffsetE);
  evc_writeField(outA, "width exp = ", widthExpE);
  evc_writeField(outA, "section = ", sectionE);
  evc_writeField(outA, "image width = ", imageWidthE);
  return outA;
}

esm_InStream& egc_FrqKernel::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, frqKernelVersion);
  // The fields are gathered in a local kernel and assigned together at the end, so a field that
  // throws halfway leaves the present ones in place. Their order has to match write.
  egc_FrqKernel readL;
  evc_readField(inA, "kernel =", readL.kernelE);
  evc_readField(inA, "k =", readL.kE);
  evc_readField(inA, "sigma =", readL.sigmaE);
  evc_readField(inA, "precision =", readL.precisionE);
  evc_readField(inA, "k offset =", readL.kOffsetE);
  evc_readField(inA, "width exp =", readL.widthExpE);
  evc_readField(inA, "section =", readL.sectionE);
  evc_readField(inA, "image width =", readL.imageWidthE);
  operator=(readL);
  return inA;
}
