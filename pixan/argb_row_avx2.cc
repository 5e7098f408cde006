// AVX2 and AVX-512 forms of ARGB operation row kernels. Each 256-bit step of
// the colour matrix is the SSSE3 form's 128-bit step in both lanes, so the
// results are the SSSE3 form's; the colour table is a pure look-up.
#include <cstring>

#include "pixan/argb_row.h"

#if defined(PIXAN_X86)

#include <immintrin.h>

#define PIXAN_ARGB_AVX2 __attribute__((target("avx2")))

namespace pixan {

PIXAN_ARGB_AVX2 void ARGBColorMatrixRow_AVX2(uint8_t* row, const int8_t* matrix, int width) {
  int32_t words[3];
  std::memcpy(words, matrix, 12);
  const __m256i mb = _mm256_set1_epi32(words[0]);
  const __m256i mg = _mm256_set1_epi32(words[1]);
  const __m256i mr = _mm256_set1_epi32(words[2]);
  const __m256i alpha_bytes = _mm256_broadcastsi128_si256(_mm_setr_epi8(
      -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, 3, 7, 11, 15));
  const __m256i keep12 = _mm256_broadcastsi128_si256(
      _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0));
  const __m256i interleave = _mm256_broadcastsi128_si256(
      _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
  do {
    __m256i* p = reinterpret_cast<__m256i*>(row);
    const __m256i v = _mm256_loadu_si256(p);
    // Saturating pair sums, then their saturating sum, B and G together.
    const __m256i bg = _mm256_srai_epi16(
        _mm256_hadds_epi16(_mm256_maddubs_epi16(v, mb), _mm256_maddubs_epi16(v, mg)), 7);
    const __m256i rr_pairs = _mm256_maddubs_epi16(v, mr);
    const __m256i rr = _mm256_srai_epi16(_mm256_hadds_epi16(rr_pairs, rr_pairs), 7);
    // Per lane: bytes B0..B3 G0..G3 R0..R3, then A0..A3 from the source.
    __m256i planes = _mm256_and_si256(_mm256_packus_epi16(bg, rr), keep12);
    planes = _mm256_or_si256(planes, _mm256_shuffle_epi8(v, alpha_bytes));
    _mm256_storeu_si256(p, _mm256_shuffle_epi8(planes, interleave));
    row += 32, width -= 8;
  } while (width > 0);
}

#define PIXAN_ARGB_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

PIXAN_ARGB_AVX512 void ARGBColorTableRow_AVX512VBMI(uint8_t* row, const uint8_t* table,
                                                    int width) {
  // Channel c's 256 entries as four 64-byte vectors; a byte's low seven bits
  // pick from the first or last two, its top bit between the two results.
  alignas(64) uint8_t planes[4][256];
  for (int v = 0; v < 256; ++v) {
    for (int c = 0; c < 4; ++c) planes[c][v] = table[4 * v + c];
  }
  __m512i t[4][4];
  for (int c = 0; c < 4; ++c) {
    for (int q = 0; q < 4; ++q) t[c][q] = _mm512_load_si512(planes[c] + 64 * q);
  }
  // Byte positions of channels 1, 2 and 3.
  const __mmask64 k1 = 0x2222222222222222ull, k2 = 0x4444444444444444ull,
                  k3 = 0x8888888888888888ull;
  do {
    const __m512i v = _mm512_loadu_si512(row);
    const __mmask64 high = _mm512_movepi8_mask(v);
    __m512i out[4];
    for (int c = 0; c < 4; ++c) {
      const __m512i lo = _mm512_permutex2var_epi8(t[c][0], v, t[c][1]);
      const __m512i hi = _mm512_permutex2var_epi8(t[c][2], v, t[c][3]);
      out[c] = _mm512_mask_blend_epi8(high, lo, hi);
    }
    __m512i r = _mm512_mask_blend_epi8(k1, out[0], out[1]);
    r = _mm512_mask_blend_epi8(k2, r, out[2]);
    r = _mm512_mask_blend_epi8(k3, r, out[3]);
    _mm512_storeu_si512(row, r);
    row += 64, width -= 16;
  } while (width > 0);
}

#undef PIXAN_ARGB_AVX512

}  // namespace pixan

#undef PIXAN_ARGB_AVX2

#endif  // PIXAN_X86
