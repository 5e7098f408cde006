// Reflection-coefficient conversions of the spectrum coders: a Schur
// recursion from an autocorrelation to Q15 reflection coefficients, and the
// step-up from Q15 reflection coefficients to a Q12 prediction polynomial.
#ifndef MORVA_AUDIO_PROCESSING_SPL_SPL_ISAC2_H_
#define MORVA_AUDIO_PROCESSING_SPL_SPL_ISAC2_H_

#include <cstdint>

// r[0..order] -> k[0..order-1]; order 1..16. A stage whose correlation
// exceeds the residual energy ends the recursion with zero coefficients.
void MorvaSpl_AutoCorrToReflCoef(const int32_t* r, int order, int16_t* k);

// k[0..order-1] -> a[0..order] with a[0] = 4096; order 1..16.
void MorvaSpl_ReflCoefToLpc(const int16_t* k, int order, int16_t* a);

#endif  // MORVA_AUDIO_PROCESSING_SPL_SPL_ISAC2_H_
