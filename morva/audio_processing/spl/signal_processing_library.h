// Fixed-point signal-processing library: stateless functions on 16- and
// 32-bit integer vectors and scalars, shared by the audio-processing cores
// and the speech codecs. Their rounding and edge results are part of their
// contract, since callers are bit-exact fixed-point algorithms.
//
// Notation: Qn is a value scaled by 2^n; >> on a signed value is arithmetic;
// "/" truncates toward zero; to saturate is to clamp to the int16 range.
#ifndef MORVA_AUDIO_PROCESSING_SPL_SIGNAL_PROCESSING_LIBRARY_H_
#define MORVA_AUDIO_PROCESSING_SPL_SIGNAL_PROCESSING_LIBRARY_H_

#include <cstdint>

// ---------------------------------------------------------------------------
// Normalisation.

// Redundant leading sign bits of |value|: the left shift that brings it into
// [2^30, 2^31) (for a negative value, that of its bitwise complement). 0 for
// 0, 31 for -1.
int16_t MorvaSpl_NormW32(int32_t value);

// Leading zero bits of |value|; 0 for 0.
int16_t MorvaSpl_NormU32(uint32_t value);

// ---------------------------------------------------------------------------
// Vector search. A null vector or a length below 1 gives the error value
// named at each function; ties keep the first index.

// Largest absolute value, saturated to 32767 (so -32768 gives 32767); -1.
int16_t MorvaSpl_MaxAbsValueW16(const int16_t* vector, int length);
// Largest absolute value saturated to 0x7FFFFFFF; -1.
int32_t MorvaSpl_MaxAbsValueW32(const int32_t* vector, int length);
// Largest value; INT32_MIN.
int32_t MorvaSpl_MaxValueW32(const int32_t* vector, int length);
// Index of the first largest absolute value (0 for all zeros); -1.
int MorvaSpl_MaxAbsIndexW16(const int16_t* vector, int length);
// Index of the first largest value; -1.
int MorvaSpl_MaxIndexW16(const int16_t* vector, int length);
int MorvaSpl_MaxIndexW32(const int32_t* vector, int length);
// Index of the first smallest value; -1.
int MorvaSpl_MinIndexW32(const int32_t* vector, int length);

// ---------------------------------------------------------------------------
// Fill, scale and shift.

// Writes |value| into |length| elements; nothing for length <= 0.
void MorvaSpl_MemSetW16(int16_t* vector, int16_t value, int length);
void MorvaSpl_MemSetW32(int32_t* vector, int32_t value, int length);

// out[i] = (gain * in[i]) >> right_shifts, stored as int16; nothing for
// length <= 0.
void MorvaSpl_ScaleVector(const int16_t* in, int16_t* out, int16_t gain,
                          int length, int right_shifts);

// out[k] = in[k] >> shift for shift > 0, in[k] << -shift otherwise, for
// k < count (nothing for count <= 0). |out| may be |in|.
void MorvaSpl_VectorBitShiftW32(int32_t* out, int16_t count, const int32_t* in,
                                int16_t shift);

// The same for int16: out[k] = in[k] >> shift for shift > 0, in[k] << -shift
// otherwise, kept as 16 bits (nothing for count <= 0). |out| may be |in|.
void MorvaSpl_VectorBitShiftW16(int16_t* out, int16_t count, const int16_t* in,
                                int16_t shift);

// out[k] = in[k] << -shift for shift < 0, in[k] >> shift otherwise, kept as
// its low 16 bits (nothing for count <= 0).
void MorvaSpl_VectorBitShiftW32ToW16(int16_t* out, int count, const int32_t* in,
                                     int shift);

// out[k] = (a[k] gain_a + b[k] gain_b + 2^(shift - 1)) >> shift (no rounding
// term for shift 0), kept as 16 bits. 0, or -1 (nothing written) for a null
// vector, length <= 0 or shift < 0.
int MorvaSpl_ScaleAndAddVectorsWithRound(const int16_t* a, int16_t gain_a,
                                         const int16_t* b, int16_t gain_b,
                                         int shift, int16_t* out, int length);

// The last |n| samples of in[0..length) into out[0..n). Returns n, or -1
// (nothing copied) for n < 0 or n > length.
int MorvaSpl_CopyFromEndW16(const int16_t* in, int length, int n, int16_t* out);

// For each element: seed = (seed * 69069 + 1) & 0x7FFFFFFF and element =
// seed >> 16. The seed is updated in place. Returns |length|.
int MorvaSpl_RandUArray(int16_t* vector, int length, uint32_t* seed);

// Normally distributed noise: seed = (seed * 69069 + 1) & 0x7FFFFFFF, then
// the entry seed >> 23 of kMorvaSplRandNTable (mean about 5, deviation about
// 7880). The seed is updated in place.
int16_t MorvaSpl_RandN(uint32_t* seed);
extern const int16_t kMorvaSplRandNTable[256];

// ---------------------------------------------------------------------------
// Energies and correlations.

// Sum over i of (a[i] * b[i]) >> scale, each product shifted before it is
// added.
int32_t MorvaSpl_DotProductWithScale(const int16_t* a, const int16_t* b,
                                     int length, int scale);

// The right shift that keeps a sum of |count| squares of the vector's
// elements within 32 bits.
int16_t MorvaSpl_GetScalingSquare(const int16_t* vector, int length,
                                  int count);

// Sum of (x^2 >> shift) with the shift of MorvaSpl_GetScalingSquare over the
// whole vector; the shift is stored in |scale_factor|.
int32_t MorvaSpl_Energy(const int16_t* vector, int length, int* scale_factor);

// ---------------------------------------------------------------------------
// Division (integer, truncating toward zero).

// Divisor 0 gives 0xFFFFFFFF.
uint32_t MorvaSpl_DivU32U16(uint32_t num, uint16_t den);
// Divisor 0 gives 0x7FFFFFFF; INT32_MIN / -1 saturates to 0x7FFFFFFF.
int32_t MorvaSpl_DivW32W16(int32_t num, int16_t den);
// The quotient truncated to int16; divisor 0 gives 0x7FFF.
int16_t MorvaSpl_DivW32W16ResW16(int32_t num, int16_t den);
// num / den as a Q31 fraction (|num| < |den| expected); 0 for num 0.
int32_t MorvaSpl_DivResultInQ31(int32_t num, int32_t den);
// num (>= 0) divided by the Q31 divisor den_hi * 2^16 + den_low * 2,
// normalised to [0.5, 1); Q31 result.
int32_t MorvaSpl_DivW32HiLow(int32_t num, int16_t den_hi, int16_t den_low);

// ---------------------------------------------------------------------------
// Square roots.

// Floor of the square root of |value| (>= 0), bit by bit.
int32_t MorvaSpl_SqrtFloor(int32_t value);
// Approximate square root; 0 for 0.
int32_t MorvaSpl_Sqrt(int32_t value);
// Series core of MorvaSpl_Sqrt for a normalised Q31 input.
int32_t MorvaSpl_SqrtLocal(int32_t in);

// ---------------------------------------------------------------------------
// Linear prediction.

// Prediction coefficients A[0..order] (Q12, A[0] = 4096) and reflection
// coefficients K[0..order-1] (Q15) from the autocorrelation R[0..order],
// for orders 1 to 20 (another order gives 0).
// 1 for a stable result, 0 when a reflection coefficient's magnitude
// exceeds 32750 (A is then incomplete).
int16_t MorvaSpl_LevinsonDurbin(const int32_t* R, int16_t* A, int16_t* K,
                                int order);

// Prediction coefficients a[0..order] (Q12, a[0] = 4096) from the reflection
// coefficients k[0..order-1] (Q15), orders 1 to 16, by the step-up recursion
// with rounding: a[1] = (k[0] + 4) >> 3, then for each further order m
// a[m + 1] = (k[m] + 4) >> 3 and a[i] += (k[m] a[m + 1 - i] + 16384) >> 15.
// (spl_isac2.h's MorvaSpl_ReflCoefToLpc is the truncating form. The two
// share one name in their descriptions, and one library cannot hold both
// under it: this one carries the suffix.)
void MorvaSpl_ReflCoefToLpcRounded(const int16_t* k, int order, int16_t* a);

// All-pole filter in double precision: each output is kept as a high part
// (the 16-bit output) and a low part (the Q12 remainder), so that rounding
// errors do not build up in the recursion. With order = coef_length - 1 and
// coef[0] taken as 1.0 (4096):
//   acc = in[i] 4096 - sum over j = 1..order of coef[j] high[i - j]
//         - ((sum over j of coef[j] low[i - j]) >> 12),
// clamped to [-2^27, 2^27 - 2049]; high[i] = (acc + 2048) >> 12 and
// low[i] = acc - high[i] 4096. Outputs before i = 0 come from the states,
// whose last |order| entries hold the latest history (oldest first); after
// the call the states hold the last state_*_length outputs. Returns
// in_length, or -1 (nothing done) for null pointers, coef_length < 1,
// in_length < 0, a state shorter than order or an output shorter than
// in_length.
int MorvaSpl_FilterAR(const int16_t* coef, int coef_length, const int16_t* in,
                      int in_length, int16_t* state_high, int state_high_length,
                      int16_t* state_low, int state_low_length,
                      int16_t* out_high, int16_t* out_low, int out_length);

// ---------------------------------------------------------------------------
// Two-band quadrature mirror filter bank.

// Splits 320 samples of 32 kHz audio into a 160-sample low band (0-8 kHz)
// and a 160-sample high band (8-16 kHz). The two six-word states carry the
// filters from one call to the next.
void MorvaSpl_AnalysisQMF(const int16_t* in_data, int16_t* low_band,
                          int16_t* high_band, int32_t* filter_state1,
                          int32_t* filter_state2);

// Merges the two 160-sample bands back into 320 samples.
void MorvaSpl_SynthesisQMF(const int16_t* low_band, const int16_t* high_band,
                           int16_t* out_data, int32_t* filter_state1,
                           int32_t* filter_state2);

// Left shifts that bring |value| to 16384..32767 (negative values: to
// -32768..-16385, counted on the ones' complement); 0 for 0.
int16_t MorvaSpl_NormW16(int16_t value);

// Fixed-point complex FFT over 2^stages interleaved (re, im) int16 values,
// in place. The transforms take data already in bit-reversed order.
void MorvaSpl_ComplexBitReverse(int16_t* complex_data, int stages);
// The DFT with negative exponent divided by n; -1 (data untouched) when n
// exceeds 1024. Mode 0 truncates, mode 1 rounds.
int MorvaSpl_ComplexFFT(int16_t* frfi, int stages, int mode);
// The inverse DFT sum (positive exponent) divided by 2^result, halving a
// stage only where it could overflow; -1 when n exceeds 1024.
int MorvaSpl_ComplexIFFT(int16_t* frfi, int stages, int mode);

// Saturates a 32-bit value to the int16 range.
inline int16_t MorvaSpl_SatW32ToW16(int32_t value) {
  return value > 32767 ? 32767
                       : (value < -32768 ? -32768 : static_cast<int16_t>(value));
}

#endif  // MORVA_AUDIO_PROCESSING_SPL_SIGNAL_PROCESSING_LIBRARY_H_
