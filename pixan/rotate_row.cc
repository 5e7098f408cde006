/*
 * Turns source columns into destination rows; the UV variants also send the two bytes of each pair
 * to separate planes. The portable Wx8 forms are the WxH loops with the height fixed at 8. The x86
 * forms cut the 8 source rows into tiles of 8 columns, load a tile into eight registers and leave
 * the reordering to StoreTransposed8x8, which the UV form runs once per output plane.
 */
#include "pixan/rotate_row.h"

#if defined(PIXAN_X86)
#include <emmintrin.h>
#endif

namespace pixan {

// Fills destination row x from source column x. The planes must not overlap, because a write for
// one column could replace a byte that a later column still reads.
void TransposeWxH(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width,
                  int height) {
  for (int x = 0; x < width; ++x) {
    uint8_t* d = dst + RowOffset(x, dst_stride);
    for (int y = 0; y < height; ++y) d[y] = src[RowOffset(y, src_stride) + x];
  }
}

void TransposeWx8(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                  int width) {
  TransposeWxH(src, src_stride, dst, dst_stride, width, 8);
}

void TransposeUVWxH(const uint8_t* src, int src_stride, uint8_t* dst_a, int dst_stride_a,
                    uint8_t* dst_b, int dst_stride_b, int width, int height) {
  for (int x = 0; x < width; ++x) {
    uint8_t* a = dst_a + RowOffset(x, dst_stride_a);
    uint8_t* b = dst_b + RowOffset(x, dst_stride_b);
    for (int y = 0; y < height; ++y) {
      const uint8_t* pair = src + RowOffset(y, src_stride) + 2 * x;
      a[y] = pair[0];
      b[y] = pair[1];
    }
  }
}

void TransposeUVWx8(const uint8_t* src, int src_stride, uint8_t* dst_a, int dst_stride_a,
                    uint8_t* dst_b, int dst_stride_b, int width) {
  TransposeUVWxH(src, src_stride, dst_a, dst_stride_a, dst_b, dst_stride_b, width, 8);
}

#if defined(PIXAN_X86)

namespace {

// Transposes the 8 by 8 tile held in the low 8 bytes of |rows| and writes
// its 8 rows of 8 bytes.
__attribute__((target("sse2"))) void StoreTransposed8x8(const __m128i rows[8], uint8_t* dst,
                                                        int dst_stride) {
  // Each stage doubles the run taken from one column: t0 starts with column 0 of rows 0 and 1, u0
  // with rows 0 to 3, and out[0] holds all of column 0 in its low half and column 1 in its high
  // half.
  const __m128i t0 = _mm_unpacklo_epi8(rows[0], rows[1]);
  const __m128i t1 = _mm_unpacklo_epi8(rows[2], rows[3]);
  const __m128i t2 = _mm_unpacklo_epi8(rows[4], rows[5]);
  const __m128i t3 = _mm_unpacklo_epi8(rows[6], rows[7]);
  const __m128i u0 = _mm_unpacklo_epi16(t0, t1), u1 = _mm_unpackhi_epi16(t0, t1);
  const __m128i u2 = _mm_unpacklo_epi16(t2, t3), u3 = _mm_unpackhi_epi16(t2, t3);
  const __m128i out[4] = {_mm_unpacklo_epi32(u0, u2), _mm_unpackhi_epi32(u0, u2),
                          _mm_unpacklo_epi32(u1, u3), _mm_unpackhi_epi32(u1, u3)};
  for (int k = 0; k < 4; ++k) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + RowOffset(2 * k, dst_stride)), out[k]);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + RowOffset(2 * k + 1, dst_stride)),
                     _mm_srli_si128(out[k], 8));
  }
}

}  // namespace

__attribute__((target("ssse3"))) void TransposeWx8_SSSE3(const uint8_t* src, int src_stride,
                                                         uint8_t* dst, int dst_stride,
                                                         int width) {
  // Works in whole tiles only: a width of 9 would also read columns 8 to 15 and write destination
  // rows 8 to 15.
  for (int x = 0; x < width; x += 8) {
    __m128i rows[8];
    for (int y = 0; y < 8; ++y) {
      rows[y] = _mm_loadl_epi64(
          reinterpret_cast<const __m128i*>(src + RowOffset(y, src_stride) + x));
    }
    StoreTransposed8x8(rows, dst + RowOffset(x, dst_stride), dst_stride);
  }
}

__attribute__((target("sse2"))) void TransposeUVWx8_SSE2(const uint8_t* src, int src_stride,
                                                         uint8_t* dst_a, int dst_stride_a,
                                                         uint8_t* dst_b, int dst_stride_b,
                                                         int width) {
  const __m128i low = _mm_set1_epi16(0x00ff);
  for (int x = 0; x < width; x += 8) {
    __m128i u[8], v[8];
    for (int y = 0; y < 8; ++y) {
      // This load needs a 16-byte aligned address; 8 pairs take 16 bytes, so stepping x keeps the
      // row's alignment.
      const __m128i pairs = _mm_load_si128(
          reinterpret_cast<const __m128i*>(src + RowOffset(y, src_stride) + 2 * x));
      // Packing clamps words to 0..255, so V must leave the high byte first. The pair 10, 20 is
      // the word 0x140a: the mask gives 10, the shift 20.
      u[y] = _mm_packus_epi16(_mm_and_si128(pairs, low), _mm_setzero_si128());
      v[y] = _mm_packus_epi16(_mm_srli_epi16(pairs, 8), _mm_setzero_si128());
    }
    StoreTransposed8x8(u, dst_a + RowOffset(x, dst_stride_a), dst_stride_a);
    StoreTransposed8x8(v, dst_b + RowOffset(x, dst_stride_b), dst_stride_b);
  }
}

#endif  // PIXAN_X86

}  // namespace pixan
