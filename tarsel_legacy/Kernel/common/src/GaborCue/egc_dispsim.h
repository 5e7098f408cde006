// The phase-sensitive comparison of two magnitude/phase jets of one sorted
// bank: the displacement between the two points estimated level by level
// from the phase differences (lowest frequency first), then the phase
// agreement after compensating it. The phase model is
// phase1 - phase2 ≈ kx·dx - ky·dy.
#ifndef TARSEL_GABORCUE_EGC_DISPSIM_H_
#define TARSEL_GABORCUE_EGC_DISPSIM_H_

#include "tarsel_legacy/Kernel/common/src/ebs_absphasearr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dvec.h"

// Σ m1·m2·(1 - ε²/2) over the |countA| coefficients; fewer than two give
// (0, 0) and 0.
float egc_dispSim(const ebs_AbsPhase* jet1A, const ebs_AbsPhase* jet2A,
                  const ets_Float2DVec* kArrA, const float* kAbsArrA, int32 countA,
                  ets_Float2DVec& dispA);
// The same over startA … startA + countA - 1, divided by the magnitudes'
// norms over that range (0 when either is 0).
float egc_dispSimNormed(const ebs_AbsPhase* jet1A, const ebs_AbsPhase* jet2A,
                        const ets_Float2DVec* kArrA, const float* kAbsArrA, int32 startA,
                        int32 countA, ets_Float2DVec& dispA);

// The phase code of |radiansA| · 32768 / π, rounded to nearest (ties to
// even) and wrapped into 16 bits.
int16 egc_phaseCode(float radiansA);

#endif  // TARSEL_GABORCUE_EGC_DISPSIM_H_
