// Normalisation, fills, scaling, shifts, random vectors and energies.
#include "morva/audio_processing/spl/fixed_point_wrap.h"
#include "morva/audio_processing/spl/signal_processing_library.h"

// Counts the left shifts that bring the value up against its sign bit: 1 gives 30 and -1 gives 31.
// Complementing negatives lets one count serve both signs, and the zero tests keep __builtin_clz
// away from 0, where it is undefined.
int16_t MorvaSpl_NormW32(int32_t value) {
  if (value == 0) return 0;
  uint32_t v = static_cast<uint32_t>(value < 0 ? ~value : value);
  if (v == 0) return 31;
  return static_cast<int16_t>(__builtin_clz(v) - 1);
}

int16_t MorvaSpl_NormU32(uint32_t value) {
  if (value == 0) return 0;
  return static_cast<int16_t>(__builtin_clz(value));
}

void MorvaSpl_MemSetW16(int16_t* vector, int16_t value, int length) {
  for (int i = 0; i < length; ++i) vector[i] = value;
}

void MorvaSpl_MemSetW32(int32_t* vector, int32_t value, int length) {
  for (int i = 0; i < length; ++i) vector[i] = value;
}

// The shifted product is cut to its low 16 bits without saturation, so gain and right_shifts must
// be chosen to fit.
void MorvaSpl_ScaleVector(const int16_t* in, int16_t* out, int16_t gain,
                          int length, int right_shifts) {
  for (int i = 0; i < length; ++i) {
    out[i] = static_cast<int16_t>((gain * in[i]) >> right_shifts);
  }
}

// Positive shift moves right; zero or negative moves left by -shift.
void MorvaSpl_VectorBitShiftW32(int32_t* out, int16_t count, const int32_t* in,
                                int16_t shift) {
  if (shift > 0) {
    for (int k = 0; k < count; ++k) out[k] = in[k] >> shift;
  } else {
    for (int k = 0; k < count; ++k) out[k] = in[k] << -shift;
  }
}

void MorvaSpl_VectorBitShiftW16(int16_t* out, int16_t count, const int16_t* in,
                                int16_t shift) {
  if (shift > 0) {
    for (int k = 0; k < count; ++k) out[k] = static_cast<int16_t>(in[k] >> shift);
  } else {
    for (int k = 0; k < count; ++k) {
      // Bits shifted beyond the low 16 are dropped, not saturated.
      out[k] = static_cast<int16_t>(static_cast<uint32_t>(in[k]) << -shift);
    }
  }
}

void MorvaSpl_VectorBitShiftW32ToW16(int16_t* out, int count, const int32_t* in,
                                     int shift) {
  if (shift < 0) {
    for (int k = 0; k < count; ++k) {
      out[k] = static_cast<int16_t>(static_cast<uint32_t>(in[k]) << -shift);
    }
  } else {
    // Keeps the low 16 bits, so 70000 with shift 0 becomes 4464.
    for (int k = 0; k < count; ++k) out[k] = static_cast<int16_t>(in[k] >> shift);
  }
}

int MorvaSpl_ScaleAndAddVectorsWithRound(const int16_t* a, int16_t gain_a,
                                         const int16_t* b, int16_t gain_b,
                                         int shift, int16_t* out, int length) {
  if (a == nullptr || b == nullptr || out == nullptr || length <= 0 || shift < 0 ||
      shift > 31) {
    return -1;
  }
  // Half of the divisor 2^shift, making the shift round to nearest: with shift 2, a sum of 7
  // becomes 9 >> 2 = 2. Shift 0 needs its own case, as 1 << -1 is undefined.
  const int32_t round = shift > 0 ? int32_t{1} << (shift - 1) : 0;
  for (int k = 0; k < length; ++k) {
    // Two products of -32768 by -32768 already add up to 2^31, hence the wrapping additions.
    const int32_t sum =
        morva::WrapAddW32(morva::WrapAddW32(a[k] * gain_a, b[k] * gain_b), round);
    out[k] = static_cast<int16_t>(sum >> shift);
  }
  return 0;
}

int MorvaSpl_CopyFromEndW16(const int16_t* in, int length, int n, int16_t* out) {
  if (n < 0 || n > length) return -1;
  // With length 5 and n 2 this copies in[3] and in[4]; n 0 copies nothing and returns 0.
  for (int k = 0; k < n; ++k) out[k] = in[length - n + k];
  return n;
}

int MorvaSpl_RandUArray(int16_t* vector, int length, uint32_t* seed) {
  for (int i = 0; i < length; ++i) {
    *seed = (*seed * 69069u + 1u) & 0x7FFFFFFFu;
    // The state has 31 bits, so the upper part taken here lies in 0..32767. The state stays in
    // *seed, and passing it on to the next call continues the sequence.
    vector[i] = static_cast<int16_t>(*seed >> 16);
  }
  return length;
}

int32_t MorvaSpl_DotProductWithScale(const int16_t* a, const int16_t* b,
                                     int length, int scale) {
  int32_t sum = 0;
  for (int i = 0; i < length; ++i) {
    // Each product is shifted before it is added, so the fractions are lost per term: two products
    // of 3 at scale 1 give 2, not 3.
    sum = morva::WrapAddW32(sum, (a[i] * b[i]) >> scale);
  }
  return sum;
}

int16_t MorvaSpl_GetScalingSquare(const int16_t* vector, int length,
                                  int count) {
  // The magnitude is taken in 32 bits, so that -32768 counts as 32768.
  int32_t maximum = -1;
  for (int i = 0; i < length; ++i) {
    int32_t absolute = vector[i] < 0 ? -vector[i] : vector[i];
    if (absolute > maximum) maximum = absolute;
  }
  // Covers both an empty vector, where maximum is still -1, and an all-zero one, which needs no
  // shift.
  if (maximum <= 0) return 0;
  int16_t t = MorvaSpl_NormW32(maximum * maximum);
  int nbits = count > 0 ? 32 - __builtin_clz(static_cast<uint32_t>(count)) : 0;
  // The count is below 2^nbits and the largest square below 2^(31 - t), so this shift keeps the
  // sum of squares within 31 bits. A peak of 32767 over 160 samples has t 1 and nbits 8, giving 7.
  return static_cast<int16_t>(t <= nbits ? nbits - t : 0);
}

// The energy is returned scaled down by 2^*scale_factor, so callers need both values to compare
// energies of different vectors.
int32_t MorvaSpl_Energy(const int16_t* vector, int length, int* scale_factor) {
  int shift = MorvaSpl_GetScalingSquare(vector, length, length);
  int32_t energy = 0;
  for (int i = 0; i < length; ++i) {
    energy = morva::WrapAddW32(energy, (vector[i] * vector[i]) >> shift);
  }
  *scale_factor = shift;
  return energy;
}
