/*
 * Fills the sine, cosine and arctangent tables on the first call of ebs_initPhaseTables() and
 * hands out pointers to them; until then they hold zeros.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_phasetables.h"

#include <cmath>
#include <numbers>

namespace {

float phaseSinE[ebs_phaseTableSize];
float phaseCosE[ebs_phaseTableSize];
int16 phaseAtanE[ebs_atanTableSize];

}  // namespace

void ebs_initPhaseTables() {
  static bool doneL = false;
  if (doneL) return;
  doneL = true;
  constexpr double piL = std::numbers::pi;
  for (int32 i = 0; i < ebs_phaseTableSize; ++i) {
    // The half step takes the angle at the bucket's centre, which the offset correction in
    // ebs_phaseSin() and ebs_phaseCos() assumes.
    double angleL = (i + 0.5) * piL / 256.0;
    phaseSinE[i] = static_cast<float>(std::sin(angleL));
    phaseCosE[i] = static_cast<float>(std::cos(angleL));
  }
  for (int32 i = 0; i < ebs_atanTableSize; ++i) {
    phaseAtanE[i] = static_cast<int16>(
        std::lround(std::atan(i / 16384.0) * (32768.0 / piL)));
  }
}

const float* ebs_sinTable() { return phaseSinE; }
const float* ebs_cosTable() { return phaseCosE; }
const int16* ebs_atanTable() { return phaseAtanE; }
