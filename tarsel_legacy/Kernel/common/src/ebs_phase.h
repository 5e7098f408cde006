// The 16-bit phase code (65536 units a turn, 32768 = pi, wrapping with the
// code) through the library's phase tables: sine, cosine and arctangent,
// and the complex value of a magnitude and a phase. The tables must be
// filled (ebs_initPhaseTables, run by ebs_init).
#ifndef TARSEL_COMMON_EBS_PHASE_H_
#define TARSEL_COMMON_EBS_PHASE_H_

#include "tarsel_legacy/Kernel/common/src/ebs_absphasearr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_complexarr.h"
#include "tarsel_legacy/Kernel/common/src/ert_types.h"

// The table entry of the code's bucket of 128 codes, corrected to first
// order for the code's offset from the bucket's centre.
float ebs_phaseSin(int16 phaseA);
float ebs_phaseCos(int16 phaseA);
// The phase code of the vector (x, y): atan2(y, x) in phase units, from the
// arctangent table and resolved into the right octant. (0, 0) gives 0.
int16 ebs_phaseAtan2(float xA, float yA);
// (magnitude × cosine, magnitude × sine) of the phase.
ebs_Complex ebs_complexFromAbsPhase(const ebs_AbsPhase& absPhaseA);

#endif  // TARSEL_COMMON_EBS_PHASE_H_
