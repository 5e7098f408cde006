// The denoiser filter with SSE2, 16 pixels a row. The blend weight of an
// absolute difference a, f = 65280 / (256 + 330a / 8) raised by f / (3 + k)
// for the motion class k and capped at 255, is computed in single precision
// instead of read from the class's table: the dividends and divisors are
// integers below 2^17, and a quotient that is not whole lies at least one
// divisor's reciprocal from the next integer, far more than the rounding
// error, so truncating the quotient gives the integer division's result.
#include <emmintrin.h>

#include <cstdlib>
#include <cstring>

#include "vpk/core/vp8_macroblock.h"
#include "vpk/dsp/vp8_denoise_filter.h"
#include "vpk/dsp/vp8_simd.h"

#define VP8_SSE2 __attribute__((target("sse2")))

namespace {

// As the plain filter: the last motion class, the bound on the sum of the
// changes, and the largest change kept (its square below 75).
constexpr int kDenoiserLastClass = 2047;
constexpr int kDenoiserSumLimit = 512;
constexpr int kDenoiserLargestChange = 8;

// Weights for four differences (32-bit lanes).
VP8_SSE2 inline __m128i DenoiserWeights(__m128i a, __m128 class_divisor) {
  __m128i scaled = _mm_srli_epi32(_mm_madd_epi16(a, _mm_set1_epi32(330)), 3);
  __m128 divisor = _mm_cvtepi32_ps(_mm_add_epi32(scaled, _mm_set1_epi32(256)));
  __m128i f = _mm_cvttps_epi32(_mm_div_ps(_mm_set1_ps(65280.0f), divisor));
  __m128i boost = _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(f), class_divisor));
  return _mm_add_epi32(f, boost);
}

}  // namespace

VP8_SSE2 int vp8_denoiser_filter_sse2(vp8_frame_buffer* mc_average,
                                      vp8_frame_buffer* running_average, vp8_macroblock* mb,
                                      unsigned int motion_magnitude2, int luma_offset) {
  const int k = motion_magnitude2 < 16384 ? static_cast<int>(motion_magnitude2 >> 3) : kDenoiserLastClass;
  const __m128 class_divisor = _mm_set1_ps(static_cast<float>(3 + k));
  const uint8_t* compensated = mc_average->y_buffer + luma_offset;
  uint8_t* average = running_average->y_buffer + luma_offset;
  const int avg_stride = running_average->y_stride;
  const int mc_stride = mc_average->y_stride;
  alignas(16) uint8_t filtered[256];
  const __m128i zero = _mm_setzero_si128();
  const __m128i cap = _mm_set1_epi16(255);
  const __m128i above_limit = _mm_set1_epi16(kDenoiserLargestChange + 1);
  __m128i sums = _mm_setzero_si128();
  for (int r = 0; r < 16; ++r) {
    __m128i signal = _mm_load_si128(reinterpret_cast<const __m128i*>(mb->thismb + 16 * r));
    __m128i mc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(compensated + r * mc_stride));
    __m128i diff = _mm_or_si128(_mm_subs_epu8(signal, mc), _mm_subs_epu8(mc, signal));
    __m128i out[2];
    for (int half = 0; half < 2; ++half) {
      __m128i a = half == 0 ? _mm_unpacklo_epi8(diff, zero) : _mm_unpackhi_epi8(diff, zero);
      __m128i s = half == 0 ? _mm_unpacklo_epi8(signal, zero) : _mm_unpackhi_epi8(signal, zero);
      __m128i m = half == 0 ? _mm_unpacklo_epi8(mc, zero) : _mm_unpackhi_epi8(mc, zero);
      __m128i f = _mm_packs_epi32(DenoiserWeights(_mm_unpacklo_epi16(a, zero), class_divisor),
                                  DenoiserWeights(_mm_unpackhi_epi16(a, zero), class_divisor));
      // min for 16-bit values below 32768.
      __m128i over = _mm_cmpgt_epi16(f, cap);
      f = _mm_or_si128(_mm_and_si128(over, cap), _mm_andnot_si128(over, f));
      // f * mc + (256 - f) * signal + 128 <= 65408: exact in unsigned 16 bits.
      __m128i blend = _mm_add_epi16(_mm_mullo_epi16(f, m),
                                    _mm_mullo_epi16(_mm_sub_epi16(_mm_set1_epi16(256), f), s));
      __m128i value = _mm_srli_epi16(_mm_add_epi16(blend, _mm_set1_epi16(128)), 8);
      __m128i d = _mm_sub_epi16(s, value);
      sums = _mm_add_epi16(sums, d);
      __m128i ad = _mm_sub_epi16(_mm_xor_si128(d, _mm_srai_epi16(d, 15)), _mm_srai_epi16(d, 15));
      __m128i noise = _mm_cmpgt_epi16(above_limit, ad);
      out[half] = _mm_or_si128(_mm_and_si128(noise, value), _mm_andnot_si128(noise, s));
    }
    __m128i row = _mm_packus_epi16(out[0], out[1]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(average + r * avg_stride), row);
    _mm_store_si128(reinterpret_cast<__m128i*>(filtered + 16 * r), row);
  }
  // Each lane holds at most 32 differences of magnitude 255 or less.
  __m128i total = _mm_madd_epi16(sums, _mm_set1_epi16(1));
  total = _mm_add_epi32(total, _mm_shuffle_epi32(total, 0x4e));
  total = _mm_add_epi32(total, _mm_shuffle_epi32(total, 0xb1));
  if (std::abs(_mm_cvtsi128_si32(total)) > kDenoiserSumLimit) {
    return 0;
  }
  memcpy(mb->thismb, filtered, sizeof(filtered));
  return 1;
}

#undef VP8_SSE2
