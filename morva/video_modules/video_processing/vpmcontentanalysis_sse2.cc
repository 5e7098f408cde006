// The content analysis's sums, 16 pixels at a time.
#include <emmintrin.h>

#include "morva/video_modules/video_processing/vpmcontentanalysis.h"

namespace morva {

namespace {

// Must equal the border of the plain version, or the two would sum different areas.
constexpr uint32_t kVpmSse2Border = 8;

__m128i VpmSse2Abs16(__m128i v) {
  // SSE2 has no 16-bit absolute value, so the larger of v and -v is taken. That fails just for
  // -32768, far outside the values here, which lie within -1020 to 1020.
  return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}

// The four 32-bit lanes added up.
uint64_t VpmSse2Lanes32(__m128i v) {
  // _mm_store_si128 needs a 16-byte aligned target.
  alignas(16) uint32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
  // The first lane is widened so that the additions are done in 64 bits and can't wrap.
  return uint64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
}

// The two 64-bit lanes of a sum of absolute differences added up.
uint64_t VpmSse2Lanes64(__m128i v) {
  alignas(16) uint64_t lanes[2];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
  return lanes[0] + lanes[1];
}

}  // namespace

VpmSpatialSums VpmSpatialSumsSSE2(const VpmAnalysisArea& area) {
  VpmSpatialSums sums;
  const uint32_t w = area.width;
  // A multiple of 16, so the last block ends at least 8 pixels before the row does, and the load
  // shifted right by one stays inside the row.
  const uint32_t columns = (w - 2 * kVpmSse2Border) & ~15u;
  const __m128i zero = _mm_setzero_si128();
  const __m128i ones = _mm_set1_epi16(1);
  for (uint32_t row = kVpmSse2Border; row < area.height - kVpmSse2Border;
       row += area.rowSkip) {
    const uint8_t* line = area.current + size_t{row} * w;
    // The 32-bit lanes start from zero on each row and are emptied into 64-bit sums at its end,
    // which keeps them from overflowing. A lane of the full sum gains at most 4 * 1020 = 4080 per
    // 16 pixels.
    __m128i full = zero;
    __m128i horizontal = zero;
    __m128i vertical = zero;
    __m128i luma = zero;
    for (uint32_t col = kVpmSse2Border; col < kVpmSse2Border + columns;
         col += 16) {
      const uint8_t* p = line + col;
      const __m128i c8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i a8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - w));
      const __m128i b8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + w));
      const __m128i l8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1));
      const __m128i r8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
      // Absolute differences from zero are the bytes themselves, so this adds up 8 pixels into
      // each 64-bit lane.
      luma = _mm_add_epi64(luma, _mm_sad_epu8(c8, zero));
      // Widened to 16 bits, the 16 pixels fill two registers: the low 8 are handled first, then
      // the high 8.
      for (int half = 0; half < 2; ++half) {
        auto widen = [&](__m128i v) {
          return half == 0 ? _mm_unpacklo_epi8(v, zero)
                           : _mm_unpackhi_epi8(v, zero);
        };
        const __m128i c = widen(c8);
        const __m128i ab = _mm_add_epi16(widen(a8), widen(b8));
        const __m128i lr = _mm_add_epi16(widen(l8), widen(r8));
        const __m128i c2 = _mm_slli_epi16(c, 1);
        // At most 4 * 255 = 1020, which fits a signed 16-bit lane, as do the differences below.
        const __m128i c4 = _mm_slli_epi16(c, 2);
        const __m128i f = VpmSse2Abs16(_mm_sub_epi16(_mm_sub_epi16(c4, ab), lr));
        const __m128i h = VpmSse2Abs16(_mm_sub_epi16(c2, lr));
        const __m128i v = VpmSse2Abs16(_mm_sub_epi16(c2, ab));
        // Multiplying by ones adds neighbouring 16-bit values in pairs into 32-bit lanes.
        full = _mm_add_epi32(full, _mm_madd_epi16(f, ones));
        horizontal = _mm_add_epi32(horizontal, _mm_madd_epi16(h, ones));
        vertical = _mm_add_epi32(vertical, _mm_madd_epi16(v, ones));
      }
    }
    sums.full += VpmSse2Lanes32(full);
    sums.horizontal += VpmSse2Lanes32(horizontal);
    sums.vertical += VpmSse2Lanes32(vertical);
    sums.luma += VpmSse2Lanes64(luma);
  }
  return sums;
}

VpmTemporalSums VpmTemporalSumsSSE2(const VpmAnalysisArea& area) {
  VpmTemporalSums sums;
  const uint32_t w = area.width;
  const uint32_t columns = (w - 2 * kVpmSse2Border) & ~15u;
  const __m128i zero = _mm_setzero_si128();
  for (uint32_t row = kVpmSse2Border; row < area.height - kVpmSse2Border;
       row += area.rowSkip) {
    const uint8_t* line = area.current + size_t{row} * w;
    const uint8_t* before = area.previous + size_t{row} * w;
    __m128i difference = zero;
    __m128i luma = zero;
    __m128i squares = zero;
    for (uint32_t col = kVpmSse2Border; col < kVpmSse2Border + columns;
         col += 16) {
      const __m128i c8 =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + col));
      const __m128i p8 =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(before + col));
      // Works on the bytes directly, so the differences need no widening.
      difference = _mm_add_epi64(difference, _mm_sad_epu8(c8, p8));
      luma = _mm_add_epi64(luma, _mm_sad_epu8(c8, zero));
      const __m128i lo = _mm_unpacklo_epi8(c8, zero);
      const __m128i hi = _mm_unpackhi_epi8(c8, zero);
      // Squares each pixel and adds the squares in pairs. A lane gains at most 4 * 65025 = 260100
      // per 16 pixels; the 1904 columns of a 1920-pixel row make 119 blocks, or 30951900, well
      // within 32 bits.
      squares = _mm_add_epi32(squares, _mm_madd_epi16(lo, lo));
      squares = _mm_add_epi32(squares, _mm_madd_epi16(hi, hi));
    }
    sums.difference += VpmSse2Lanes64(difference);
    sums.luma += VpmSse2Lanes64(luma);
    sums.squares += VpmSse2Lanes32(squares);
    // Added per row, to match the plain version's count of one per pixel.
    sums.count += columns;
  }
  return sums;
}

}  // namespace morva
