/*
 * Transforms a square image by running a one-dimensional radix-2 transform over its columns twice.
 * Each pass reads columns and writes rows, so the second pass undoes the transposition of the
 * first. imageTrafo checks the size, lets setWidth rebuild the tables when the width changes,
 * converts the input to complex, runs both passes and converts the result to the output's type.
 * The tables and work arrays are mutable members shared by these steps, so the one-dimensional
 * methods need a preceding setWidth with a width of at least 8.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_fft2d.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/ebs_absphasearr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_phase.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_absphaseimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_compleximage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_floatimage.h"

namespace {

// Compared with imageType() to choose the cast in imageTrafo, so each code has to agree with its
// image class; otherwise the reference casts there throw std::bad_cast.
constexpr int32 fftByteType = 1;
constexpr int32 fftFloatType = 2;
constexpr int32 fftComplexType = 3;
constexpr int32 fftAbsPhaseType = 4;

const char* const fftImageTrafoSignature =
    "void egc_FFT2D::imageTrafo( const eim_Image& inImageA, eim_Image& outImageA, bool "
    "reverseA ) const";

inline ebs_Complex fftAdd(const ebs_Complex& aA, const ebs_Complex& bA) {
  return {aA.reE + bA.reE, aA.imE + bA.imE};
}
inline ebs_Complex fftSub(const ebs_Complex& aA, const ebs_Complex& bA) {
  return {aA.reE - bA.reE, aA.imE - bA.imE};
}

}  // namespace

// The copy constructor is deleted at compile time, whereas an assignment compiles and throws when
// it runs.
egc_FFT2D& egc_FFT2D::operator=(const egc_FFT2D&) {
  throw ert_NotImplementedError("egc_FFT2D& egc_FFT2D::operator=( const egc_FFT2D& ) : not "
                                "implemented");
}

// Both checks come before widthE changes, so a refused width leaves the old tables usable. Widths
// 1 to 7 are recorded without building tables; imageTrafo refuses them afterwards.
void egc_FFT2D::setWidth(int32 widthA) const {
  if (widthA <= 0) throw ert_RangeError("width : widthA < 1");
  if (widthA >= 8 && (widthA & (widthA - 1)) != 0) {
    throw ert_RangeError("width : width is not a power of 2 : %d", widthA);
  }
  if (widthA == widthE) return;
  widthE = widthA;
  if (widthA < 8) return;
  const int32 halfL = widthA / 2;
  constexpr float piL = 3.1415927f;
  twiddleArrE.resize(static_cast<size_t>(halfL));
  for (int32 k = 0; k < halfL; ++k) {
    // Half a turn in N/2 steps gives e^(2πik/N); for N = 8, k = 2 is the angle π/2. The table
    // holds the reverse direction's sign, and butterflies negates the imaginary part for the
    // forward one.
    const float angleL = piL * static_cast<float>(k) / static_cast<float>(halfL);
    twiddleArrE[static_cast<size_t>(k)] = {std::cos(angleL), std::sin(angleL)};
  }
  int32 bitsL = 1;
  while ((1 << bitsL) < widthA) ++bitsL;
  bitReverseArrE.resize(static_cast<size_t>(widthA));
  for (int32 i = 0; i < widthA; ++i) {
    int32 reversedL = 0;
    // Mirrors the low bitsL bits of i: for width 8, index 3 (011) goes to 6 (110).
    for (int32 b = 0; b < bitsL; ++b) reversedL |= ((i >> b) & 1) << (bitsL - 1 - b);
    bitReverseArrE[static_cast<size_t>(i)] = reversedL;
  }
  const size_t areaL = static_cast<size_t>(widthA) * static_cast<size_t>(widthA);
  // workArrE holds the transposed result of the first pass; resultArrE stands in as destination
  // when the output image is not complex.
  workArrE.assign(areaL, ebs_Complex{});
  resultArrE.assign(areaL, ebs_Complex{});
}

// The butterflies over bit-reversed |outA|: the two smallest stages together
// on groups of four, then stages of doubling size. The forward transform
// multiplies by the conjugated twiddles (e^(-2πik/N)).
void egc_FFT2D::butterflies(ebs_Complex* outA, bool conjugateA) const {
  const int32 nL = widthE;
  for (int32 g = 0; g < nL; g += 4) {
    // Stages 2 and 4 need only the factors 1 and ±i, so this loop gets by with additions and one
    // swap of parts instead of table lookups.
    const ebs_Complex aL = fftAdd(outA[g], outA[g + 1]);
    const ebs_Complex bL = fftSub(outA[g], outA[g + 1]);
    const ebs_Complex cL = fftAdd(outA[g + 2], outA[g + 3]);
    const ebs_Complex dL = fftSub(outA[g + 2], outA[g + 3]);
    // d times e^(∓iπ/2).
    const ebs_Complex dRotL = conjugateA ? ebs_Complex{dL.imE, -dL.reE}
                                         : ebs_Complex{-dL.imE, dL.reE};
    outA[g] = fftAdd(aL, cL);
    outA[g + 2] = fftSub(aL, cL);
    outA[g + 1] = fftAdd(bL, dRotL);
    outA[g + 3] = fftSub(bL, dRotL);
  }
  const ebs_Complex* twiddleL = twiddleArrE.data();
  const float signL = conjugateA ? -1.0f : 1.0f;
  for (int32 sizeL = 8; sizeL <= nL; sizeL <<= 1) {
    const int32 halfL = sizeL / 2;
    // One table serves all stages: with N = 16, the stage of size 8 takes every second entry,
    // since e^(2πi·2j/16) = e^(2πi·j/8).
    const int32 stepL = nL / sizeL;
    for (int32 j = 0; j < halfL; ++j) {
      const float wReL = twiddleL[j * stepL].reE;
      const float wImL = signL * twiddleL[j * stepL].imE;
      for (int32 start = j; start < nL; start += sizeL) {
        ebs_Complex& lowL = outA[start];
        ebs_Complex& highL = outA[start + halfL];
        const float tReL = wReL * highL.reE - wImL * highL.imE;
        const float tImL = wReL * highL.imE + wImL * highL.reE;
        // highL is written first because both results need the old lowL; tReL and tImL already
        // hold what is needed of the old highL.
        highL = {lowL.reE - tReL, lowL.imE - tImL};
        lowL = {lowL.reE + tReL, lowL.imE + tImL};
      }
    }
  }
}

void egc_FFT2D::trafo1d(const ebs_Complex* inA, ebs_Complex* outA, int32 strideA,
                        float scaleA) const {
  // Writing in bit-reversed order would overwrite inputs not yet read. This concerns the
  // one-dimensional buffers only; imageTrafo can take one image as both input and output.
  if (inA == outA) throw ert_Error("trafo1d : this version does not support in-place transforms");
  for (int32 n = 0; n < widthE; ++n) {
    ebs_Complex xL = inA[static_cast<size_t>(n) * static_cast<size_t>(strideA)];
    if (scaleA != 1.0f) {
      xL.reE *= scaleA;
      xL.imE *= scaleA;
    }
    outA[bitReverseArrE[static_cast<size_t>(n)]] = xL;
  }
  butterflies(outA, true);
}

void egc_FFT2D::revTrafo1d(const ebs_Complex* inA, ebs_Complex* outA, int32 strideA) const {
  if (inA == outA) throw ert_Error("revTrafo1d: this version does not support in-place transforms");
  const int32 halfL = widthE / 2;
  for (int32 i = 0; i < widthE; ++i) {
    // Moves the zero frequency from the centre to index 0: for width 16, i = 0 reads element 8 and
    // i = 8 reads element 0.
    const int32 srcL = (i + halfL) % widthE;
    outA[bitReverseArrE[static_cast<size_t>(i)]] =
        inA[static_cast<size_t>(srcL) * static_cast<size_t>(strideA)];
  }
  butterflies(outA, false);
}

void egc_FFT2D::imageTrafo(const eim_Image& inImageA, eim_Image& outImageA, bool reverseA) const {
  const int32 nL = inImageA.width();
  // The width is checked before the shape, so a 12 × 8 image is reported as no power of two, not
  // as not square.
  if (nL != widthE) setWidth(nL);
  if (inImageA.height() != nL) {
    throw ert_RangeError("%s: ( inImageA.width() = %i ) != ( inImageA.height() = %i )",
                         fftImageTrafoSignature, nL, inImageA.height());
  }
  if (nL < 8) throw ert_NotImplementedError("transformXXX : image width < 8: not implemented");
  // Sizing waits until the size checks have passed, so an input refused for its size leaves the
  // output as it was.
  outImageA.size(nL, nL);
  const size_t areaL = static_cast<size_t>(nL) * static_cast<size_t>(nL);
  const int32 inTypeL = static_cast<int32>(inImageA.imageType());
  const int32 outTypeL = static_cast<int32>(outImageA.imageType());
  auto* outComplexL = outTypeL == fftComplexType ? dynamic_cast<eim_ComplexImage*>(&outImageA)
                                                 : nullptr;
  // A complex output receives the second pass directly, without a further copy.
  ebs_Complex* dstL = outComplexL != nullptr ? outComplexL->dataE : resultArrE.data();
  const ebs_Complex* srcL = nullptr;
  if (inTypeL == fftComplexType) {
    srcL = dynamic_cast<const eim_ComplexImage&>(inImageA).dataE;
  } else {
    // The converted input can share the destination buffer: the first pass reads all of it into
    // workArrE before the second pass writes there.
    ebs_Complex* convertedL = dstL;
    if (inTypeL == fftByteType) {
      const uint8* pixL = dynamic_cast<const eim_ByteImage&>(inImageA).dataE;
      for (size_t i = 0; i < areaL; ++i) convertedL[i] = {static_cast<float>(pixL[i]), 0.0f};
    } else if (inTypeL == fftFloatType) {
      const float* pixL = dynamic_cast<const eim_FloatImage&>(inImageA).dataE;
      for (size_t i = 0; i < areaL; ++i) convertedL[i] = {pixL[i], 0.0f};
    } else if (inTypeL == fftAbsPhaseType) {
      const ebs_AbsPhase* pixL = dynamic_cast<const eim_AbsPhaseImage&>(inImageA).dataE;
      for (size_t i = 0; i < areaL; ++i) convertedL[i] = ebs_complexFromAbsPhase(pixL[i]);
    } else {
      throw ert_Error("%s: unhandled image type", fftImageTrafoSignature);
    }
    srcL = convertedL;
  }
  ebs_Complex* workL = workArrE.data();
  if (reverseA) {
    // Column c of the source becomes row c of workL. Repeating the step on workL restores the
    // orientation, so dstL is again indexed y * N + x.
    for (int32 c = 0; c < nL; ++c) revTrafo1d(srcL + c, workL + static_cast<size_t>(c) * nL, nL);
    for (int32 c = 0; c < nL; ++c) revTrafo1d(workL + c, dstL + static_cast<size_t>(c) * nL, nL);
  } else {
    // The whole 1/N² is applied in the first pass and the second gets 1.0f, which skips the
    // multiplication. For N = 8 a constant 3.5 sums to 224, and 224/64 gives 3.5 back.
    const float scaleL = 1.0f / (static_cast<float>(nL) * static_cast<float>(nL));
    for (int32 c = 0; c < nL; ++c) {
      trafo1d(srcL + c, workL + static_cast<size_t>(c) * nL, nL, scaleL);
    }
    for (int32 c = 0; c < nL; ++c) {
      trafo1d(workL + c, dstL + static_cast<size_t>(c) * nL, nL, 1.0f);
    }
  }
  switch (outTypeL) {
    case fftComplexType:
      return;
    case fftFloatType: {
      float* pixL = dynamic_cast<eim_FloatImage&>(outImageA).dataE;
      for (size_t i = 0; i < areaL; ++i) {
        // Only the magnitude is kept, so a reverse transform into a float image loses signs: -2 is
        // stored as 2.
        pixL[i] = std::sqrt(dstL[i].reE * dstL[i].reE + dstL[i].imE * dstL[i].imE);
      }
      return;
    }
    case fftByteType: {
      uint8* pixL = dynamic_cast<eim_ByteImage&>(outImageA).dataE;
      for (size_t i = 0; i < areaL; ++i) {
        const float magL = std::sqrt(dstL[i].reE * dstL[i].reE + dstL[i].imE * dstL[i].imE);
        // Low eight bits, no clamping: a stored form callers know.
        pixL[i] = static_cast<uint8>(static_cast<uint32>(static_cast<int64>(magL + 0.5f)) & 0xFFu);
      }
      return;
    }
    case fftAbsPhaseType: {
      ebs_AbsPhase* pixL = dynamic_cast<eim_AbsPhaseImage&>(outImageA).dataE;
      for (size_t i = 0; i < areaL; ++i) {
        pixL[i].absE = std::sqrt(dstL[i].reE * dstL[i].reE + dstL[i].imE * dstL[i].imE);
        pixL[i].phaseE = ebs_complexPhase(dstL[i]);
      }
      return;
    }
    default:
      // The output type is first tested here, after the image has been sized and the transform
      // computed.
      throw ert_Error("%s: unhandled image type", fftImageTrafoSignature);
  }
}
