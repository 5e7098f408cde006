// The 16-bit phase code (65536 units a turn, 32768 = pi, wrapping with the
// code) through the library's phase tables: sine, cosine and arctangent,
// and the complex value of a magnitude and a phase. The tables must be
// filled (ebs_initPhaseTables, run by ebs_init).
#ifndef TARSEL_COMMON_EBS_PHASE_H_
#define TARSEL_COMMON_EBS_PHASE_H_

#include "tarsel_legacy/Kernel/common/src/ebs_absphasearr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_complexarr.h"
#include "tarsel_legacy/Kernel/common/src/ert_types.h"
#include "tarsel_legacy/Kernel/common/src/esm_instream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outstream.h"

// The table entry of the code's bucket of 128 codes, corrected to first
// order for the code's offset from the bucket's centre.
float ebs_phaseSin(int16 phaseA);
float ebs_phaseCos(int16 phaseA);
// The phase code of the vector (x, y): atan2(y, x) in phase units, from the
// arctangent table and resolved into the right octant. (0, 0) gives 0.
int16 ebs_phaseAtan2(float xA, float yA);
// (magnitude × cosine, magnitude × sine) of the phase.
ebs_Complex ebs_complexFromAbsPhase(const ebs_AbsPhase& absPhaseA);
// The phase code of the complex value: ebs_phaseAtan2( re, im ).
inline int16 ebs_complexPhase(const ebs_Complex& valueA) {
  return ebs_phaseAtan2(valueA.reE, valueA.imE);
}

// The element forms of the complex and magnitude/phase pixels and arrays.
// A phase: text the code / 32768 (multiples of pi) and "PI ", binary the
// int16. Reading a text phase rounds value × 32768 to the nearest code,
// wrapping modulo a turn (NaN and infinities give 0).
void ebs_writePhase(int16 phaseA, esm_OutStream& outA);
void ebs_readPhase(int16& phaseA, esm_InStream& inA);
// Text "( " re " + i" im " )"; binary two floats.
void ebs_writeComplex(const ebs_Complex& valueA, esm_OutStream& outA);
void ebs_readComplex(ebs_Complex& valueA, esm_InStream& inA);
// Text the magnitude, " exp( ", the phase and "i ) "; binary the float and
// the int16.
void ebs_writeAbsPhase(const ebs_AbsPhase& valueA, esm_OutStream& outA);
void ebs_readAbsPhase(ebs_AbsPhase& valueA, esm_InStream& inA);

#endif  // TARSEL_COMMON_EBS_PHASE_H_
