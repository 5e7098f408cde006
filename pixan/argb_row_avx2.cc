// AVX2 forms of ARGB operation row kernels. Each 256-bit step is the SSSE3
// form's 128-bit step in both lanes, so the results are the SSSE3 form's.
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

}  // namespace pixan

#undef PIXAN_ARGB_AVX2

#endif  // PIXAN_X86
