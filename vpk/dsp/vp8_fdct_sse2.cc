// The forward DCT and the fast quantiser with SSE2. The DCT's products go
// through pmaddwd in 32 bits; residuals of -255..255 keep every sum in 16
// bits, so the results equal the plain version's. The _mmx variants
// transform one 4x4 block at a time, the _sse2 ones two side by side.
#include <emmintrin.h>

#include <cstddef>

#include "vpk/core/vp8_common.h"
#include "vpk/dsp/vp8_fdct.h"
#include "vpk/dsp/vp8_quantize_simd.h"
#include "vpk/dsp/vp8_simd.h"
#include "vpk/dsp/vp8_simd_inline.h"

#define VP8_SSE2 __attribute__((target("sse2")))

namespace {

// (a * ka + b * kb + bias) >> shift on eight lanes, in 32 bits.
VP8_SSE2 inline __m128i FdctRotate(__m128i a, __m128i b, int16_t ka, int16_t kb, int bias,
                                   int shift) {
  const __m128i k = _mm_set_epi16(kb, ka, kb, ka, kb, ka, kb, ka);
  const __m128i round = _mm_set1_epi32(bias);
  const __m128i count = _mm_cvtsi32_si128(shift);
  __m128i lo = _mm_sra_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), k), round),
                             count);
  __m128i hi = _mm_sra_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), k), round),
                             count);
  return _mm_packs_epi32(lo, hi);
}

// Rows of one (low halves) or two side-by-side 4x4 blocks in, the
// coefficient rows out.
VP8_SSE2 vp8_simd_rows FdctRows(const vp8_simd_rows& in) {
  vp8_simd_rows c = vp8_simd_transpose_4x4_pair(in);  // c.r[k]: input column k
  __m128i s0 = _mm_slli_epi16(_mm_add_epi16(c.r[0], c.r[3]), 3);
  __m128i s1 = _mm_slli_epi16(_mm_add_epi16(c.r[1], c.r[2]), 3);
  __m128i t1 = _mm_slli_epi16(_mm_sub_epi16(c.r[1], c.r[2]), 3);
  __m128i t0 = _mm_slli_epi16(_mm_sub_epi16(c.r[0], c.r[3]), 3);
  vp8_simd_rows mid = {{_mm_add_epi16(s0, s1), FdctRotate(t1, t0, 2217, 5352, 14500, 12),
                        _mm_sub_epi16(s0, s1), FdctRotate(t0, t1, 2217, -5352, 7500, 12)}};
  vp8_simd_rows m = vp8_simd_transpose_4x4_pair(mid);  // rows of the first pass
  s0 = _mm_add_epi16(m.r[0], m.r[3]);
  s1 = _mm_add_epi16(m.r[1], m.r[2]);
  t1 = _mm_sub_epi16(m.r[1], m.r[2]);
  t0 = _mm_sub_epi16(m.r[0], m.r[3]);
  const __m128i seven = _mm_set1_epi16(7);
  // + 1 where t0 is not 0.
  __m128i nonzero = _mm_add_epi16(_mm_cmpeq_epi16(t0, _mm_setzero_si128()), _mm_set1_epi16(1));
  return {{_mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(s0, s1), seven), 4),
           _mm_add_epi16(FdctRotate(t1, t0, 2217, 5352, 12000, 16), nonzero),
           _mm_srai_epi16(_mm_add_epi16(_mm_sub_epi16(s0, s1), seven), 4),
           FdctRotate(t0, t1, 2217, -5352, 51000, 16)}};
}

template <int Width>
VP8_SSE2 void FdctBlocks(const int16_t* input, int16_t* output, int pitch) {
  const int row_step = pitch / 2;
  vp8_simd_rows in;
  for (int i = 0; i < 4; ++i) {
    const int16_t* row = input + static_cast<ptrdiff_t>(i) * row_step;
    in.r[i] = Width == 8 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(row))
                         : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row));
  }
  vp8_simd_rows out = FdctRows(in);
  for (int k = 0; k < 4; ++k) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(output + 4 * k), out.r[k]);
    if (Width == 8) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(output + 16 + 4 * k),
                       _mm_unpackhi_epi64(out.r[k], out.r[k]));
    }
  }
}

}  // namespace

VP8_SSE2 void vp8_fdct_4x4_mmx(const int16_t* input, int16_t* output, int pitch) {
  FdctBlocks<4>(input, output, pitch);
}

VP8_SSE2 void vp8_fdct_8x4_mmx(const int16_t* input, int16_t* output, int pitch) {
  FdctBlocks<4>(input, output, pitch);
  FdctBlocks<4>(input + 4, output + 16, pitch);
}

VP8_SSE2 void vp8_fdct_4x4_sse2(const int16_t* input, int16_t* output, int pitch) {
  FdctBlocks<4>(input, output, pitch);
}

VP8_SSE2 void vp8_fdct_8x4_sse2(const int16_t* input, int16_t* output, int pitch) {
  FdctBlocks<8>(input, output, pitch);
}

VP8_SSE2 void vp8_fdct_16x4_sse2(const int16_t* input, int16_t* output, int pitch) {
  FdctBlocks<8>(input, output, pitch);
  FdctBlocks<8>(input + 8, output + 32, pitch);
}

VP8_SSE2 void vp8_fdct_8x8_sse2(const int16_t* input, int16_t* output, int pitch) {
  FdctBlocks<8>(input, output, pitch);
  FdctBlocks<8>(input + 2 * pitch, output + 32, pitch);
}

VP8_SSE2 void vp8_fwalsh_4x4_sse2(const int16_t* input, int16_t* output, int pitch) {
  const vp8_simd_walsh_out w = vp8_simd_fwalsh_4x4(input, pitch);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(output), w.lo);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(output + 8), w.hi);
}

// The fast quantiser on all 16 positions at once; the end position is the
// largest zigzag position (plus one) of a nonzero value.
VP8_SSE2 void vp8_quantize_block_fast_sse2(vp8_enc_block* b, vp8_block_desc* d) {
  __m128i eob = _mm_setzero_si128();
  for (int i = 0; i < 16; i += 8) {
    auto load = [&](const int16_t* p) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    };
    __m128i z = load(b->coeff);
    __m128i sign = _mm_srai_epi16(z, 15);
    __m128i x = _mm_sub_epi16(_mm_xor_si128(z, sign), sign);
    __m128i y = _mm_mulhi_epi16(_mm_add_epi16(x, load(b->rounding)), load(b->quant_mult_fast));
    __m128i q = _mm_sub_epi16(_mm_xor_si128(y, sign), sign);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d->qcoeff + i), q);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d->dqcoeff + i),
                     _mm_mullo_epi16(q, load(d->dequant)));
    eob = vp8_simd_fast_eob_step(eob, y, i);
  }
  *d->eob = vp8_simd_fast_eob_max(eob);
}

#undef VP8_SSE2
