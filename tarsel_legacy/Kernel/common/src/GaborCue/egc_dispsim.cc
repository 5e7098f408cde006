/*
 * Compares two jets in two passes over the same coefficients. The first fits the displacement by
 * weighted least squares, refining it from level to level; the second scores the phase differences
 * that remain once it is compensated. The two public functions only choose the range and whether
 * to divide by the norms. Phases stay 16-bit codes, so their differences wrap as angles do.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_dispsim.h"

#include <cmath>

namespace {

constexpr float dispSimCodePerRadian = 32768.0f / 3.14159265358979f;
constexpr float dispSimRadianPerCode = 3.14159265358979f / 32768.0f;

// phase1 - phase2 - code, wrapped in 16 bits.
inline int16 dispSimWrap(int16 phase1A, int16 phase2A, int16 codeA) {
  // Reducing modulo 65536 is reducing by full turns: 30000 - (-30000) = 60000 becomes -5536, the
  // short way round.
  return static_cast<int16>(static_cast<uint16>(static_cast<uint16>(phase1A) -
                                                static_cast<uint16>(phase2A) -
                                                static_cast<uint16>(codeA)));
}

// Both forms: the range [startA, startA + countA), with the magnitudes'
// norms gathered for the normed one.
float dispSimRange(const ebs_AbsPhase* jet1A, const ebs_AbsPhase* jet2A,
                   const ets_Float2DVec* kArrA, const float* kAbsArrA, int32 startA,
                   int32 countA, bool normedA, ets_Float2DVec& dispA) {
  dispA = ets_Float2DVec(0.0f, 0.0f);
  if (countA < 2) return 0.0f;
  float dxL = 0.0f;
  float dyL = 0.0f;
  float phiXL = 0.0f;
  float phiYL = 0.0f;
  float gxxL = 0.0f;
  float gxyL = 0.0f;
  float gyyL = 0.0f;
  // The lowest frequency sits last and its phase wraps latest, so it gives the first, coarse
  // estimate.
  for (int32 j = startA + countA - 1; j >= startA; --j) {
    const float uL = kArrA[j].xE;
    const float vL = -kArrA[j].yE;
    const float pL = uL * dxL + vL * dyL;
    const int16 deltaL = dispSimWrap(jet1A[j].phaseE, jet2A[j].phaseE, egc_phaseCode(pL));
    // Adding pL back unwraps the phase: with 4.0 rad predicted and -2.2 measured, the remainder
    // wraps to about 0.08 and 4.08 enters the fit.
    const float bigDeltaL = static_cast<float>(deltaL) * dispSimRadianPerCode + pL;
    const float wL = jet1A[j].absE * jet2A[j].absE;
    phiXL += uL * wL * bigDeltaL;
    phiYL += vL * wL * bigDeltaL;
    gxxL += uL * uL * wL;
    gxyL += uL * vL * wL;
    gyyL += vL * vL * wL;
    // Solves at the end of a level; testing j == startA first keeps j - 1 inside the range. The
    // sums are not reset, so later solutions still include the lower frequencies.
    if (j == startA || kAbsArrA[j] + 0.001f < kAbsArrA[j - 1]) {
      const float detL = gxxL * gyyL - gxyL * gxyL;
      // Parallel wave vectors or zero weights make the system singular; the previous estimate then
      // stays.
      if (detL != 0.0f) {
        dxL = (gyyL * phiXL - gxyL * phiYL) / detL;
        dyL = (gxxL * phiYL - gxyL * phiXL) / detL;
      }
    }
  }
  float sumL = 0.0f;
  float m1L = 0.0f;
  float m2L = 0.0f;
  for (int32 j = startA; j < startA + countA; ++j) {
    const int16 codeL = egc_phaseCode(kArrA[j].xE * dxL - kArrA[j].yE * dyL);
    const float epsL =
        static_cast<float>(dispSimWrap(jet1A[j].phaseE, jet2A[j].phaseE, codeL)) *
        dispSimRadianPerCode;
    // 1 - ε²/2 follows the cosine for small ε but falls to about -3.93 at ε = π, so a score can
    // lie below -1.
    sumL += jet1A[j].absE * jet2A[j].absE * (1.0f - epsL * epsL * 0.5f);
    m1L += jet1A[j].absE * jet1A[j].absE;
    m2L += jet2A[j].absE * jet2A[j].absE;
  }
  dispA = ets_Float2DVec(dxL, dyL);
  if (!normedA) return sumL;
  const float productL = m1L * m2L;
  return productL > 0.0f ? sumL / std::sqrt(productL) : 0.0f;
}

}  // namespace

int16 egc_phaseCode(float radiansA) {
  const float codeL = std::nearbyint(radiansA * dispSimCodePerRadian);
  // The bound keeps the int64 conversion defined; π itself becomes 32768 and wraps to -32768.
  if (!std::isfinite(codeL) || std::fabs(codeL) > 9.0e18f) return 0;
  return static_cast<int16>(static_cast<uint16>(static_cast<uint32>(static_cast<int64>(codeL))));
}

float egc_dispSim(const ebs_AbsPhase* jet1A, const ebs_AbsPhase* jet2A,
                  const ets_Float2DVec* kArrA, const float* kAbsArrA, int32 countA,
                  ets_Float2DVec& dispA) {
  return dispSimRange(jet1A, jet2A, kArrA, kAbsArrA, 0, countA, false, dispA);
}

float egc_dispSimNormed(const ebs_AbsPhase* jet1A, const ebs_AbsPhase* jet2A,
                        const ets_Float2DVec* kArrA, const float* kAbsArrA, int32 startA,
                        int32 countA, ets_Float2DVec& dispA) {
  return dispSimRange(jet1A, jet2A, kArrA, kAbsArrA, startA, countA, true, dispA);
}
