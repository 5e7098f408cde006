/*
 * Fixed-point kernels on 16-bit vectors: copying, correlation, windowing, scaling, filtering and
 * decimation. Products are taken in 32 bits, shifted right and narrowed to 16 bits, and the
 * functions differ in whether that last step saturates or just casts. Some walk a pointer
 * backwards or read samples before it, so the caller must own memory on that side of the address.
 * Nothing is kept between calls; filter history lives in the caller's buffers.
 */
#include "morva/audio_processing/spl/codec_vector_primitives.h"

#include "morva/audio_processing/spl/fixed_point_wrap.h"
#include "morva/audio_processing/spl/signal_processing_library.h"

namespace {

// round(16384 * 0.5 * (1 - cos(pi (i + 1) / 256))), i = 0..255: a rising
// half-period from 1 to 16384.
constexpr int16_t kHanningTable[256] = {
    1, 2, 6, 10, 15, 22, 30, 39, 50, 62, 75, 89,
    104, 121, 138, 157, 178, 199, 222, 246, 271, 297, 324, 353,
    383, 413, 446, 479, 513, 549, 586, 624, 663, 703, 744, 787,
    830, 875, 920, 967, 1015, 1064, 1114, 1165, 1218, 1271, 1325, 1381,
    1437, 1494, 1553, 1612, 1673, 1734, 1796, 1859, 1924, 1989, 2055, 2122,
    2190, 2259, 2329, 2399, 2471, 2543, 2617, 2691, 2765, 2841, 2918, 2995,
    3073, 3152, 3232, 3312, 3393, 3475, 3558, 3641, 3725, 3809, 3895, 3980,
    4067, 4154, 4242, 4330, 4419, 4509, 4599, 4689, 4781, 4872, 4964, 5057,
    5150, 5244, 5338, 5432, 5527, 5622, 5718, 5814, 5910, 6007, 6104, 6202,
    6299, 6397, 6495, 6594, 6693, 6791, 6891, 6990, 7090, 7189, 7289, 7389,
    7489, 7589, 7690, 7790, 7890, 7991, 8091, 8192, 8293, 8393, 8494, 8594,
    8694, 8795, 8895, 8995, 9095, 9195, 9294, 9394, 9493, 9593, 9691, 9790,
    9889, 9987, 10085, 10182, 10280, 10377, 10474, 10570, 10666, 10762, 10857, 10952,
    11046, 11140, 11234, 11327, 11420, 11512, 11603, 11695, 11785, 11875, 11965, 12054,
    12142, 12230, 12317, 12404, 12489, 12575, 12659, 12743, 12826, 12909, 12991, 13072,
    13152, 13232, 13311, 13389, 13466, 13543, 13619, 13693, 13767, 13841, 13913, 13985,
    14055, 14125, 14194, 14262, 14329, 14395, 14460, 14525, 14588, 14650, 14711, 14772,
    14831, 14890, 14947, 15003, 15059, 15113, 15166, 15219, 15270, 15320, 15369, 15417,
    15464, 15509, 15554, 15597, 15640, 15681, 15721, 15760, 15798, 15835, 15871, 15905,
    15938, 15971, 16001, 16031, 16060, 16087, 16113, 16138, 16162, 16185, 16206, 16227,
    16246, 16263, 16280, 16295, 16309, 16322, 16334, 16345, 16354, 16362, 16369, 16374,
    16378, 16382, 16383, 16384,
};

// Limits that make the rounded Q12 result fit 16 bits: the high one plus 2048 is 2^27 - 1, which
// shifts down to 32767, and the low one gives -32768.
constexpr int32_t kQ12SumLow = -(1 << 27);
constexpr int32_t kQ12SumHigh = (1 << 27) - 2049;

int32_t CodecVectorClampQ12(int32_t sum) {
  return sum < kQ12SumLow ? kQ12SumLow : (sum > kQ12SumHigh ? kQ12SumHigh : sum);
}

}  // namespace

// dst is the address of the last element written to, not the start of the buffer: src[0] lands
// there and src[n - 1] at dst - (n - 1).
void MorvaSpl_CopyReversed(int16_t* dst, const int16_t* src, int16_t n) {
  for (int k = 0; k < n; ++k) *(dst - k) = src[k];
}

// Writes lags 0 to order into r, which needs order + 1 entries, and returns that count. A negative
// order means n, whose last lag has no overlapping samples and is 0. With n <= 0 only scale is
// written.
int16_t MorvaSpl_AutoCorrelationScaled(const int16_t* x, int16_t n, int16_t order, int32_t* r,
                                       int16_t* scale) {
  *scale = 0;
  if (n <= 0) return 0;
  if (order < 0) order = n;
  const int32_t max = MorvaSpl_MaxAbsValueW16(x, n);
  int shift = 0;
  if (max > 0) {
    // A sum of n peak products needs up to BitLength(n) extra bits, 8 for n = 160, less the
    // headroom reported for the peak square. Silence keeps shift at 0.
    shift = MorvaSpl_BitLength(static_cast<uint32_t>(n)) - MorvaSpl_NormW32(max * max);
    if (shift < 0) shift = 0;
  }
  for (int i = 0; i <= order; ++i) {
    int32_t sum = 0;
    for (int k = 0; k + i < n; ++k) sum = morva::WrapAddW32(sum, (x[k] * x[k + i]) >> shift);
    r[i] = sum;
  }
  *scale = static_cast<int16_t>(shift);
  return static_cast<int16_t>(order + 1);
}

// win is the address of the last window element used and is read downwards to win - (n - 1). The
// cast does not saturate, so shift has to bring the products into 16 bits.
void MorvaSpl_MultiplyReversed(int16_t* out, const int16_t* in, const int16_t* win, int16_t n,
                               int16_t shift) {
  for (int k = 0; k < n; ++k) out[k] = static_cast<int16_t>((in[k] * *(win - k)) >> shift);
}

void MorvaSpl_MultiplyVectors(int16_t* out, const int16_t* a, const int16_t* b, int16_t n,
                              int16_t shift) {
  for (int k = 0; k < n; ++k) out[k] = static_cast<int16_t>((a[k] * b[k]) >> shift);
}

// The sum is formed in 32 bits before the shift, so 32767 + 32767 with a shift of 1 gives 32767
// without overflow.
void MorvaSpl_AddVectorsShifted(int16_t* out, const int16_t* a, const int16_t* b, int16_t n,
                                int16_t shift) {
  for (int k = 0; k < n; ++k) out[k] = static_cast<int16_t>((a[k] + b[k]) >> shift);
}

// Accumulates into out, so out must hold valid samples on entry. add is applied before the shift
// and can serve for rounding: gain 8192, input 3, add 8192 and shift 14 give 32768 >> 14 = 2,
// which is 1.5 rounded up.
void MorvaSpl_AddScaledVector(int16_t* out, const int16_t* in, int16_t gain, int32_t add,
                              int16_t shift, int16_t n) {
  for (int k = 0; k < n; ++k) {
    out[k] = static_cast<int16_t>(out[k] + (morva::WrapAddW32(gain * in[k], add) >> shift));
  }
}

// Same arithmetic as MorvaSpl_AddScaledVector, but the old contents of out are overwritten.
void MorvaSpl_ScaleOffsetVector(int16_t* out, const int16_t* in, int16_t gain, int32_t add,
                                int16_t shift, int16_t n) {
  for (int k = 0; k < n; ++k) {
    out[k] = static_cast<int16_t>(morva::WrapAddW32(gain * in[k], add) >> shift);
  }
}

int32_t MorvaSpl_HanningWindow(int16_t* out, int16_t n) {
  // No window of no samples: the step would divide by n.
  if (n <= 0) return 0;
  const int32_t step = MorvaSpl_DivW32W16(1 << 30, n);
  // The table index is position >> 22, so 2^30 stands for its 256 entries. Starting below zero
  // keeps the last index at 255: for n = 256 the step is 2^22 and the positions run from 0.5 to
  // 255.5 entries.
  int32_t position = n <= 512 ? -(1 << 21) : -(1 << 20);
  for (int k = 0; k < n; ++k) {
    position += step;
    // Beyond 1024 samples the first steps stay below the table's start, and
    // the negative index would read before the table: they read entry 0.
    const int index = position < 0 ? 0 : position >> 22;
    out[k] = kHanningTable[index];
  }
  return step;
}

void MorvaSpl_ScaleVectorSaturated(const int16_t* in, int16_t* out, int16_t gain, int16_t n,
                                   int16_t shift) {
  for (int k = 0; k < n; ++k) out[k] = MorvaSpl_SatW32ToW16((gain * in[k]) >> shift);
}

// Each product has its own shift before the addition, so the two gains may use different scales.
// The sum is cast, not saturated.
void MorvaSpl_ScaleAndAddTwo(const int16_t* a, int16_t gain_a, int16_t shift_a,
                             const int16_t* b, int16_t gain_b, int16_t shift_b, int16_t* out,
                             int16_t n) {
  for (int k = 0; k < n; ++k) {
    out[k] = static_cast<int16_t>(((a[k] * gain_a) >> shift_a) + ((b[k] * gain_b) >> shift_b));
  }
}

// Reads in[k - j], so order - 1 earlier samples must precede in. Filtering in place would feed
// already filtered samples back in as input.
void MorvaSpl_FirFilterQ12(const int16_t* in, int16_t* out, const int16_t* coef, int16_t order,
                           int16_t n) {
  for (int k = 0; k < n; ++k) {
    int32_t sum = 0;
    for (int j = 0; j < order; ++j) sum = morva::WrapAddW32(sum, coef[j] * in[k - j]);
    out[k] = static_cast<int16_t>((CodecVectorClampQ12(sum) + 2048) >> 12);
  }
}

// Subtracts the weighted earlier outputs, so the order - 1 samples before out must hold the
// filter's past. coef[0] scales the input, with 4096 as unity, and the feedback uses the rounded,
// clamped outputs.
int16_t MorvaSpl_AllPoleFilterQ12(const int16_t* in, int16_t* out, const int16_t* coef,
                                  int16_t order, int16_t n) {
  for (int k = 0; k < n; ++k) {
    int32_t sum = coef[0] * in[k];
    for (int j = 1; j < order; ++j) sum = morva::WrapSubW32(sum, coef[j] * out[k - j]);
    out[k] = static_cast<int16_t>((CodecVectorClampQ12(sum) + 2048) >> 12);
  }
  return n > 0 ? out[n - 1] : 0;
}

// Output i correlates x with y moved by i * step samples; a negative step moves towards addresses
// before y.
void MorvaSpl_CrossCorrelationVector(int32_t* out, const int16_t* x, const int16_t* y, int16_t n,
                                     int16_t m, int16_t shift, int16_t step) {
  for (int i = 0; i < m; ++i) {
    const int16_t* yi = y + i * step;
    int32_t sum = 0;
    for (int k = 0; k < n; ++k) sum = morva::WrapAddW32(sum, (x[k] * yi[k]) >> shift);
    out[i] = sum;
  }
}

int MorvaSpl_DecimateFir(const int16_t* in, int in_len, int16_t* out, int out_len,
                         const int16_t* coef, int coef_len, int factor, int delay) {
  // The last output reads in[delay + factor * (out_len - 1)]: factor 2, out_len 80 and delay 3
  // need 162 samples. The 64-bit product cannot overflow. The check covers the end only; a filter
  // longer than delay + 1 also reads before in.
  if (out_len <= 0 || coef_len <= 0 || factor <= 0 ||
      int64_t{in_len} < int64_t{factor} * (out_len - 1) + delay + 1) {
    return -1;
  }
  for (int j = 0; j < out_len; ++j) {
    const int16_t* at = in + delay + j * factor;
    // Starts at half a Q12 unit, so the final shift rounds to nearest.
    int32_t sum = 2048;
    for (int i = 0; i < coef_len; ++i) sum = morva::WrapAddW32(sum, coef[i] * at[-i]);
    if (sum >= (1 << 27)) {
      out[j] = 32767;
    } else if (sum < -(1 << 27)) {
      out[j] = -32768;
    } else {
      out[j] = static_cast<int16_t>(sum >> 12);
    }
  }
  return 0;
}

// Returns the number of bits up to the highest set one. For 160 the widths 4, 2 and 1 succeed,
// adding up to 7, and the result is 8.
int16_t MorvaSpl_BitLength(uint32_t value) {
  if (value == 0) return 0;
  int16_t bits = 0;
  // The highest set bit by halves: 16, 8, 4, 2, 1 bits.
  for (int width = 16; width > 0; width >>= 1) {
    if (value >> width) {
      value >>= width;
      bits = static_cast<int16_t>(bits + width);
    }
  }
  return static_cast<int16_t>(bits + 1);
}
