#include "tarsel_legacy/modules/detector/vlf_integralimages.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// One row of a table: the running sum of the row's values (or of their
// squares) added to the row above. Unsigned, so the sums wrap.
template <bool squaresA>
void integralRow(const uint8* __restrict rowA, int32 widthA, const uint32* __restrict aboveA,
                 uint32* __restrict toA) {
  toA[0] = 0;
  uint32 runL = 0;
  int32 c = 0;
#if defined(__SSE2__)
  // Eight pixels a step: their running sums within the step by shifted
  // adds (in 16 bits for the values, whose eight sum to at most 2,040; in
  // 32 bits for the squares, each at most 65,025 and so exact in 16), then
  // the sum before the step in every lane.
  const __m128i zeroL = _mm_setzero_si128();
  __m128i carryL = zeroL;
  for (; c + 8 <= widthA; c += 8) {
    const __m128i pL = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(rowA + c)), zeroL);
    __m128i loL, hiL;
    if constexpr (squaresA) {
      const __m128i qL = _mm_mullo_epi16(pL, pL);
      loL = _mm_unpacklo_epi16(qL, zeroL);
      hiL = _mm_unpackhi_epi16(qL, zeroL);
      loL = _mm_add_epi32(loL, _mm_slli_si128(loL, 4));
      loL = _mm_add_epi32(loL, _mm_slli_si128(loL, 8));
      hiL = _mm_add_epi32(hiL, _mm_slli_si128(hiL, 4));
      hiL = _mm_add_epi32(hiL, _mm_slli_si128(hiL, 8));
      hiL = _mm_add_epi32(hiL, _mm_shuffle_epi32(loL, 0xFF));
    } else {
      __m128i sL = _mm_add_epi16(pL, _mm_slli_si128(pL, 2));
      sL = _mm_add_epi16(sL, _mm_slli_si128(sL, 4));
      sL = _mm_add_epi16(sL, _mm_slli_si128(sL, 8));
      loL = _mm_unpacklo_epi16(sL, zeroL);
      hiL = _mm_unpackhi_epi16(sL, zeroL);
    }
    loL = _mm_add_epi32(loL, carryL);
    hiL = _mm_add_epi32(hiL, carryL);
    carryL = _mm_shuffle_epi32(hiL, 0xFF);
    const __m128i above0L = _mm_loadu_si128(reinterpret_cast<const __m128i*>(aboveA + c + 1));
    const __m128i above1L = _mm_loadu_si128(reinterpret_cast<const __m128i*>(aboveA + c + 5));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(toA + c + 1), _mm_add_epi32(above0L, loL));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(toA + c + 5), _mm_add_epi32(above1L, hiL));
  }
  runL = static_cast<uint32>(_mm_cvtsi128_si32(carryL));
#endif
  for (; c < widthA; ++c) {
    const uint32 vL = rowA[c];
    runL += squaresA ? vL * vL : vL;
    toA[c + 1] = aboveA[c + 1] + runL;
  }
}

// One table, or both when |squareSumA| is not null.
void integralTables(const uint8* dataA, int32 strideA, int32 widthA, int32 heightA, int32* sumA,
                    int32* squareSumA) {
  if (widthA < 0 || heightA < 0) return;
  const int64 intWidthL = static_cast<int64>(widthA) + 1;
  std::fill(sumA, sumA + intWidthL, 0);
  if (squareSumA != nullptr) std::fill(squareSumA, squareSumA + intWidthL, 0);
  uint32* sumL = reinterpret_cast<uint32*>(sumA);
  uint32* squareL = reinterpret_cast<uint32*>(squareSumA);
  for (int32 r = 0; r < heightA; ++r) {
    const uint8* rowL = dataA + static_cast<int64>(r) * strideA;
    integralRow<false>(rowL, widthA, sumL + r * intWidthL, sumL + (r + 1) * intWidthL);
    if (squareL != nullptr) {
      integralRow<true>(rowL, widthA, squareL + r * intWidthL, squareL + (r + 1) * intWidthL);
    }
  }
}

}  // namespace

void integralImages(const uint8* dataA, int32 strideA, int32 widthA, int32 heightA, int32* sumA,
                    int32* squareSumA) {
  integralTables(dataA, strideA, widthA, heightA, sumA, squareSumA);
}

void integralImage(const uint8* dataA, int32 strideA, int32 widthA, int32 heightA, int32* sumA) {
  integralTables(dataA, strideA, widthA, heightA, sumA, nullptr);
}
