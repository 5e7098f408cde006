/*
 * Runs an image through a bank of Gabor kernels in the frequency domain. init has to come first:
 * it builds the kernels and FFT engines for one image width. createFrqImage then transforms an
 * image of that width and centres the spectrum; filter, called per kernel on that spectrum, cuts
 * out the kernel's window, weights it and transforms it back. Although const, filter writes to a
 * scratch image shared by the whole bank, so calls on one bank must not overlap.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_frqtrafo.h"

#include <utility>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_time.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

const ebs_ClassId& egc_FrqTrafo::staticClassId() { return egc_classIdArr[0x03]; }

ebs_Object& egc_FrqTrafo::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<egc_FrqTrafo>(
      objectA, "ebs_Object& egc_FrqTrafo::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

bool egc_FrqTrafo::operator==(const ebs_Object& objectA) const {
  return objectA.classId().id() == classId().id();
}

// The engines are held by unique_ptr and stay behind, while the target keeps those it had. A fresh
// copy therefore needs init before it can transform, or fft throws.
egc_FrqTrafo& egc_FrqTrafo::operator=(const egc_FrqTrafo& trafoA) {
  if (&trafoA == this) return *this;
  widthE = trafoA.widthE;
  kernelArrE = trafoA.kernelArrE;
  return *this;
}

esm_OutStream& egc_FrqTrafo::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  throw ert_NotImplementedError(
      "esm_OutStream& egc_FrqTrafo::write( esm_OutStream& outA ) const: function is not "
      "available");
}

esm_InStream& egc_FrqTrafo::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  throw ert_NotImplementedError(
      "esm_InStream& egc_FrqTrafo::read( esm_InStream& inA ): function is not available");
}

void egc_FrqTrafo::free() {
  kernelArrE.clear();
  // clear alone keeps the vector's capacity; this asks for the memory to be given back too.
  kernelArrE.shrink_to_fit();
  fftArrE.clear();
  workImageE.free();
  widthE = 0;
}

void egc_FrqTrafo::init(const egc_GaborParam& gaborParamA, int32 widthA) {
  const int32 expL = ebs_safeLog2(widthA);
  const int32 countL = gaborParamA.size();
  // Shorter sigma or precision arrays are refused: each kernel reads its
  // entry of them by the wave vector's index, past their end.
  if (gaborParamA.sigmaArrE.sizeE < countL || gaborParamA.precisionArrE.sizeE < countL) {
    throw ert_Error("void egc_FrqTrafo::init( const egc_GaborParam& gaborParamA, int32 widthA ): "
                    "%i wave vectors, %i sigmas, %i precisions",
                    countL, gaborParamA.sigmaArrE.sizeE, gaborParamA.precisionArrE.sizeE);
  }
  // Built in a local vector, because create throws on a bad wave vector or sigma; the bank then
  // still has its old kernels, engines and width.
  std::vector<egc_FrqKernel> kernelsL(static_cast<size_t>(countL));
  for (int32 i = 0; i < countL; ++i) {
    kernelsL[static_cast<size_t>(i)].create(gaborParamA.kArrE.dataE[i],
                                            gaborParamA.sigmaArrE.dataE[i],
                                            gaborParamA.precisionArrE.dataE[i], widthA);
  }
  kernelArrE = std::move(kernelsL);
  // Engines already there keep their tables.
  const size_t enginesL = static_cast<size_t>(expL) + 1;
  // There is one engine per size from 1 up to the image width: 64 = 2^6 needs 7. createFrqImage
  // uses the last, filter the one for its window, such as entry 3 for side 8.
  if (fftArrE.size() > enginesL) fftArrE.resize(enginesL);
  while (fftArrE.size() < enginesL) fftArrE.push_back(std::make_unique<egc_FFT2D>());
  widthE = widthA;
}

const egc_FFT2D& egc_FrqTrafo::fft(int32 widthExpA) const {
  // A width with no engine is refused, where the engine array would be
  // indexed past its end.
  if (widthExpA < 0 || static_cast<size_t>(widthExpA) >= fftArrE.size()) {
    throw ert_RangeError("const egc_FFT2D& egc_FrqTrafo::fft( int32 widthExpA ) const: no "
                         "engine for 2^%i",
                         widthExpA);
  }
  return *fftArrE[static_cast<size_t>(widthExpA)];
}

void egc_FrqTrafo::createFrqImage(const eim_Image& inImageA, eim_ComplexImage& frqImageA) const {
  if (inImageA.width() != widthE) {
    throw ert_Error("void egc_FrqTrafo::createFrqImage( const eim_Image& inImageA, "
                    "eim_ComplexImage& frqImageA ) const: inImageA.width() %i differs from "
                    "initilaized width %i",
                    inImageA.width(), widthE);
  }
  fft(ebs_safeLog2(widthE)).forwardTrafo(inImageA, frqImageA);
  // The kernels' sections address the spectrum with zero frequency at
  // (width / 2, width / 2): the quadrants change places.
  const int32 nL = frqImageA.width();
  const int32 halfL = nL / 2;
  ebs_Complex* dataL = frqImageA.dataE;
  // Only the upper half is walked, since each swap also settles an element of the lower half;
  // covering all rows would undo the exchange. At width 64 element (0, 0) goes to (32, 32). One
  // half-width serves both axes, so the spectrum must be square.
  for (int32 y = 0; y < halfL; ++y) {
    ebs_Complex* rowL = dataL + static_cast<size_t>(y) * nL;
    ebs_Complex* otherL = dataL + static_cast<size_t>(y + halfL) * nL;
    for (int32 x = 0; x < halfL; ++x) {
      std::swap(rowL[x], otherL[x + halfL]);
      std::swap(rowL[x + halfL], otherL[x]);
    }
  }
}

void egc_FrqTrafo::filter(int32 kernelA, const eim_ComplexImage& frqImageA,
                          eim_Image& outImageA) const {
  // A kernel outside the bank, or one whose section does not fit the
  // spectrum, is refused: its section would be read past the spectrum.
  if (kernelA < 0 || kernelA >= size()) {
    throw ert_RangeError("void egc_FrqTrafo::filter( int32 kernelA, const eim_ComplexImage& "
                         "frqImageA, eim_Image& outImageA ) const: kernelA %i outside [ 0, %i )",
                         kernelA, size());
  }
  const egc_FrqKernel& kernelL = kernelArrE[static_cast<size_t>(kernelA)];
  const ets_IntRect& sectionL = kernelL.sectionE;
  const int32 sideL = sectionL.x2() - sectionL.x1();
  if (sideL != kernelL.kernelE.width() || sectionL.y2() - sectionL.y1() != sideL ||
      sectionL.x1() < 0 || sectionL.y1() < 0 || sectionL.x2() > widthE || sectionL.y2() > widthE ||
      frqImageA.width() != widthE || frqImageA.height() != widthE) {
    throw ert_Error("void egc_FrqTrafo::filter( int32 kernelA, const eim_ComplexImage& "
                    "frqImageA, eim_Image& outImageA ) const: kernel %i does not fit the "
                    "spectrum",
                    kernelA);
  }
  workImageE.size(sideL, sideL);
  const float* weightL = kernelL.kernelE.dataE;
  for (int32 r = 0; r < sideL; ++r) {
    // Rows lie widthE apart in the spectrum but sideL apart in the work image. At width 64 a
    // section starting at x 38, y 23 begins at element 23 * 64 + 38 = 1510.
    const ebs_Complex* srcL =
        frqImageA.dataE + static_cast<size_t>(sectionL.y1() + r) * widthE + sectionL.x1();
    ebs_Complex* dstL = workImageE.dataE + static_cast<size_t>(r) * sideL;
    for (int32 q = 0; q < sideL; ++q) {
      const float wL = weightL[r * sideL + q];
      dstL[q] = {srcL[q].reE * wL, srcL[q].imE * wL};
    }
  }
  // create keeps the window's side equal to 2^widthExpE, so this picks the engine of matching
  // size. The window goes in with its centre sample at side / 2 on both axes; its quadrants are
  // not swapped back here.
  fft(kernelL.widthExpE).reverseTrafo(workImageE, outImageA);
}
