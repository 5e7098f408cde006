#include "tarsel_legacy/modules/facevector/vfv_gabor.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

namespace {

// The nearest integer of |valueA|, ties to even, held within ±2^40 so that
// far-off positions (or a radius that is not finite) cannot overflow the
// conversion and the window arithmetic, which are otherwise taken as they
// come.
inline int64 gaborRound(double valueA) {
  constexpr double limitL = 1099511627776.0;
  if (!(valueA > -limitL)) return -static_cast<int64>(limitL);
  if (valueA > limitL) return static_cast<int64>(limitL);
  return static_cast<int64>(std::nearbyint(valueA));
}

// The envelope factors of |countA| columns (or rows) whose first pixel
// centre lies |offsetA| pixels from the position, with |stepA| table
// steps of 1/256 per pixel.
void gaborWeights(int16* weightsA, const int16* gaussA, int32 countA, double offsetA, int64 stepA) {
  const int64 startL = gaborRound(static_cast<double>(stepA) * offsetA) + 128;
  for (int32 i = 0; i < countA; ++i) {
    int64 indexL = (startL + i * stepA) >> 8;
    if (indexL > 511) indexL = 511;
    if (indexL < -512) indexL = -512;
    weightsA[i] = gaussA[indexL + 512];
  }
}

}  // namespace

const ebs_ClassId& vfv_Gabor::staticClassId() { return vfv_classIdArr[0x07]; }

ebs_Object& vfv_Gabor::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vfv_Gabor>(
      objectA, "ebs_Object& vfv_Gabor::operator=( const ebs_Object& objectA ) : "));
}

bool vfv_Gabor::operator==(const ebs_Object& objectA) const {
  return objectA.isA(staticClassId());
}

vfv_Gabor& vfv_Gabor::operator=(const vfv_Gabor&) { return *this; }

esm_OutStream& vfv_Gabor::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  return outA;
}

esm_InStream& vfv_Gabor::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, 100);
  return inA;
}

void vfv_Gabor::free() {
  sinTableE.free();
  gaussTableE.free();
  xWeightsE.free();
  yWeightsE.free();
  tablesReadyE = false;
}

void vfv_Gabor::initTables() {
  if (tablesReadyE) return;
  sinTableE.size(256);
  for (int32 i = 0; i < 256; ++i) {
    sinTableE.dataE[i] = static_cast<int16>(std::nearbyint(1024.0 * std::sin(i * M_PI / 128.0)));
  }
  gaussTableE.size(1024);
  for (int32 j = 0; j < 1024; ++j) {
    const double tL = (j - 512) / 128.0;
    gaussTableE.dataE[j] = static_cast<int16>(std::nearbyint(1024.0 * std::exp(-tL * tL)));
  }
  xWeightsE.size(256);
  yWeightsE.size(256);
  tablesReadyE = true;
}

void vfv_Gabor::response(float outA[2], const eim_ByteImage& imageA, const ets_Float2DVec& posA,
                         const ets_Float2DVec& kA, float sigmaA, float lnPrecisionA) {
  outA[0] = 0.0f;
  outA[1] = 0.0f;
  const double k2L = static_cast<double>(kA.xE) * kA.xE + static_cast<double>(kA.yE) * kA.yE;
  const double sigma2L = static_cast<double>(sigmaA) * sigmaA;
  if (k2L == 0.0 || sigma2L == 0.0) return;
  const double gL = k2L / sigma2L;
  const double rL = std::sqrt(2.0 * lnPrecisionA / gL);
  // A precision below 1 (a negative logarithm) leaves no radius: (0, 0)
  // rather than a window whose corners are not numbers.
  if (!(rL >= 0.0)) return;
  int64 x0L = gaborRound(posA.xE - rL);
  int64 y0L = gaborRound(posA.yE - rL);
  int64 x1L = gaborRound(posA.xE + rL);
  int64 y1L = gaborRound(posA.yE + rL);
  if (x0L < 0) x0L = 0;
  if (y0L < 0) y0L = 0;
  if (x1L > imageA.width()) x1L = imageA.width();
  if (y1L > imageA.height()) y1L = imageA.height();
  if (x1L <= x0L || y1L <= y0L) return;
  const int32 columnsL = static_cast<int32>(x1L - x0L);
  const int32 rowsL = static_cast<int32>(y1L - y0L);
  const double jxL = x0L - static_cast<double>(posA.xE) + 0.5;
  const double jyL = y0L - static_cast<double>(posA.yE) + 0.5;
  const int64 stepL = gaborRound(std::sqrt(gL / 2.0) * 32768.0);
  xWeightsE.size(columnsL);
  yWeightsE.size(rowsL);
  gaborWeights(xWeightsE.dataE, gaussTableE.dataE, columnsL, jxL, stepL);
  gaborWeights(yWeightsE.dataE, gaussTableE.dataE, rowsL, jyL, stepL);
  // Phases in 1/65536 of a turn, the window in 1/64 pixel.
  constexpr double turnL = 10430.378;
  int64 rowPhaseL = gaborRound((jyL * kA.yE + jxL * kA.xE) * turnL);
  const int64 rowPhaseStepL = gaborRound(kA.yE * turnL);
  const int64 columnPhaseStepL = gaborRound(kA.xE * turnL);
  const int64 cx0L = gaborRound(jxL * 64.0);
  int64 cyL = gaborRound(jyL * 64.0);
  const int64 radius2L = gaborRound(rL * rL * 4096.0);
  const int16* sinL = sinTableE.dataE;
  // The sums are kept in 32-bit integers otherwise, which a window of some
  // thousand pixels overflows; in 64 bits they are exact.
  int64 sumVL = 0, sumAL = 0, sumVAL = 0, sumBL = 0, sumVBL = 0, countL = 0;
  for (int32 row = 0; row < rowsL; ++row, cyL += 64, rowPhaseL += rowPhaseStepL) {
    const int64 limitL = radius2L - cyL * cyL;
    const uint8* pixL = imageA.dataE + (y0L + row) * static_cast<int64>(imageA.width()) + x0L;
    const int64 gyL = yWeightsE.dataE[row];
    int32 i = 0;
    int64 cxL = cx0L;
    while (i < columnsL && cxL * cxL >= limitL) {
      ++i;
      cxL += 64;
    }
    for (; i < columnsL && cxL * cxL < limitL; ++i, cxL += 64) {
      const int64 phaseL = i * columnPhaseStepL + rowPhaseL + 128;
      const int32 indexL = static_cast<int32>((phaseL >> 8) & 0xFF);
      const int64 envelopeL = xWeightsE.dataE[i] * gyL;
      const int64 aL = (envelopeL * sinL[indexL] + 0x80000) >> 20;
      const int64 bL = (envelopeL * sinL[(indexL + 64) & 0xFF] + 0x80000) >> 20;
      const int64 vL = pixL[i];
      sumVL += vL;
      sumAL += aL;
      sumVAL += vL * aL;
      sumBL += bL;
      sumVBL += vL * bL;
      ++countL;
    }
  }
  const double meanL = countL > 0 ? static_cast<double>(sumVL) / 1024.0 / static_cast<double>(countL) : 0.0;
  outA[0] = static_cast<float>((static_cast<double>(sumVBL) / 1024.0 - meanL * sumBL) * gL);
  outA[1] = static_cast<float>(-(static_cast<double>(sumVAL) / 1024.0 - meanL * sumAL) * gL);
}
