// SSE2 kernels of the 128-point real FFT: the same stages as the plain
// ones, four floats (two complex values) at a time.
#include <emmintrin.h>

#include "morva/audio_processing/aec/aec_rdft_internal.h"

namespace {

// (-1, +1, -1, +1): negates the real lanes.
inline __m128 RdftSignReal() { return _mm_setr_ps(-1.0f, 1.0f, -1.0f, 1.0f); }

// Swaps real and imaginary parts of both complex values.
inline __m128 RdftSwapParts(__m128 v) {
  return _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1));
}

// One radix-2 stage of span |span| >= 2, two butterflies per step.
void RadixTwoStageSse2(float* a, int span) {
  const float* w = g_aec_rdft_tables.span_twiddles + AecRdftSpanOffset(span);
  const __m128 sign = RdftSignReal();
  for (int group = 0; group < 64; group += 2 * span) {
    for (int t = 0; t < span; t += 2) {
      float* u = a + 2 * (group + t);
      float* v = u + 2 * span;
      const __m128 wv = _mm_load_ps(w + 2 * t);
      const __m128 wr = _mm_shuffle_ps(wv, wv, _MM_SHUFFLE(2, 2, 0, 0));
      const __m128 wi = _mm_shuffle_ps(wv, wv, _MM_SHUFFLE(3, 3, 1, 1));
      const __m128 vv = _mm_loadu_ps(v);
      const __m128 uv = _mm_loadu_ps(u);
      const __m128 product = _mm_add_ps(
          _mm_mul_ps(vv, wr), _mm_mul_ps(_mm_mul_ps(RdftSwapParts(vv), wi), sign));
      _mm_storeu_ps(u, _mm_add_ps(uv, product));
      _mm_storeu_ps(v, _mm_sub_ps(uv, product));
    }
  }
}

}  // namespace

void AecRdftFirstStageSse2(float* a) {
  const __m128 sign = _mm_setr_ps(1.0f, 1.0f, -1.0f, 1.0f);
  for (int g = 0; g < 64; g += 4) {
    float* e = a + 2 * g;
    const __m128 v0 = _mm_loadu_ps(e);
    const __m128 v1 = _mm_loadu_ps(e + 4);
    const __m128 even = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(1, 0, 1, 0));
    const __m128 odd = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(3, 2, 3, 2));
    const __m128 s = _mm_add_ps(even, odd);  // (c0 + c1, c2 + c3)
    const __m128 d = _mm_sub_ps(even, odd);  // (c0 - c1, c2 - c3)
    const __m128 x = _mm_shuffle_ps(s, d, _MM_SHUFFLE(1, 0, 1, 0));
    // (c2 + c3, i (c2 - c3))
    const __m128 y =
        _mm_mul_ps(_mm_shuffle_ps(s, d, _MM_SHUFFLE(2, 3, 3, 2)), sign);
    _mm_storeu_ps(e, _mm_add_ps(x, y));
    _mm_storeu_ps(e + 4, _mm_sub_ps(x, y));
  }
}

void AecRdftMiddleStageSse2(float* a, int span) {
  RadixTwoStageSse2(a, span);
  RadixTwoStageSse2(a, 2 * span);
}

namespace {

// Bins k and k + 1 (k odd, from 1): the j side ascends, the m side
// descends, so the m pair is loaded and stored with its halves swapped.
template <bool kForward>
void RealPassSse2(float* a) {
  const AecRdftTables& t = g_aec_rdft_tables;
  const __m128 sign = RdftSignReal();
  for (int k = 1; k < 31; k += 2) {
    const int j = 2 * k, m = 128 - j;
    float* pj = a + j;
    float* pm = a + m - 2;
    const __m128 aj = _mm_loadu_ps(pj);
    const __m128 raw_m = _mm_loadu_ps(pm);
    const __m128 am = _mm_shuffle_ps(raw_m, raw_m, _MM_SHUFFLE(1, 0, 3, 2));
    const __m128 wkr = _mm_loadu_ps(t.wkr2 + j);
    const __m128 wki = _mm_loadu_ps(t.wki2 + j);
    const __m128 x = _mm_add_ps(aj, _mm_mul_ps(am, sign));  // (xr, xi)
    const __m128 cross = _mm_mul_ps(_mm_mul_ps(wki, RdftSwapParts(x)), sign);
    __m128 new_j, new_m;
    if (kForward) {
      const __m128 y = _mm_add_ps(_mm_mul_ps(wkr, x), cross);
      new_j = _mm_sub_ps(aj, y);
      new_m = _mm_sub_ps(am, _mm_mul_ps(y, sign));
    } else {
      const __m128 y = _mm_sub_ps(_mm_mul_ps(wkr, x), cross);
      new_j = _mm_mul_ps(_mm_sub_ps(y, aj), sign);
      new_m = _mm_sub_ps(y, _mm_mul_ps(am, sign));
    }
    _mm_storeu_ps(pj, new_j);
    _mm_storeu_ps(pm, _mm_shuffle_ps(new_m, new_m, _MM_SHUFFLE(1, 0, 3, 2)));
  }
}

}  // namespace

void AecRdftForwardPostSse2(float* a) {
  RealPassSse2<true>(a);
  AecRdftForwardPostBins(a, 31);
}

void AecRdftInversePreSse2(float* a) {
  a[1] = -a[1];
  RealPassSse2<false>(a);
  AecRdftInversePreBins(a, 31);
  a[65] = -a[65];
}
