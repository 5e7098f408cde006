// Block-matching metrics and bilinear prediction with SSE2. The _mmx
// variants take rows in 64-bit pieces, the _sse2 variants in 128-bit
// pieces; both give the plain results.
#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "vpk/core/vp8_tables.h"
#include "vpk/dsp/vp8_simd.h"
#include "vpk/dsp/vp8_simd_inline.h"
#include "vpk/dsp/vp8_variance.h"

// Computes the metrics and predictions from a few templates whose block size and piece width are
// fixed at compile time, and macros then stamp out most of the named entry points. A variance is
// taken in two steps: running totals of the differences and their squares, then a subtraction that
// removes the share of the mean. The sub-pixel and half-pixel variances first write the filtered
// reference block to a stack buffer and pass it to that same variance code. The bilinear
// predictions run the same two-pass filter straight into the caller's block. The calls share no
// state beyond the bilinear tap table, which they only read.
#define VP8_SSE2 __attribute__((target("sse2")))

namespace {

// Adds the four 32-bit lanes by folding twice. The first shuffle swaps the 64-bit halves, the
// second swaps neighbouring lanes: [1 2 3 4] becomes [4 6 4 6], then 10 in the lowest lane.
VP8_SSE2 inline uint32_t Sse2SumEpi32(__m128i v) {
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4e));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xb1));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

// Sum of absolute differences in pieces of Piece bytes (the whole sum: a
// sum above the limit is above it either way).
template <int W, int H, int Piece>
VP8_SSE2 uint32_t Sse2Sad(const uint8_t* src, int src_stride, const uint8_t* ref,
                          int ref_stride) {
  // A block narrower than the piece lowers the piece to its own width, so a 4-wide block is read 4
  // bytes at a time and its rows are not overread.
  constexpr int kPiece = W < Piece ? W : Piece;
  __m128i acc = _mm_setzero_si128();
  for (int r = 0; r < H; ++r) {
    for (int c = 0; c < W; c += kPiece) {
      // The instruction sums over all 16 bytes of both registers, so for pieces of 4 or 8 bytes
      // the bytes beyond the piece must be equal in the two. It leaves one sum in each 64-bit
      // half, hence the 64-bit adds.
      acc = _mm_add_epi64(acc, _mm_sad_epu8(vp8_simd_load_bytes<kPiece>(src + c),
                                            vp8_simd_load_bytes<kPiece>(ref + c)));
    }
    src += src_stride;
    ref += ref_stride;
  }
  // Brings the sum of the upper eight columns down onto that of the lower eight. The largest
  // total, 256 * 255 = 65280 for a 16x16 block, fits easily in the 32 bits returned.
  acc = _mm_add_epi64(acc, _mm_srli_si128(acc, 8));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(acc));
}

// Sum of differences and of squared differences, 8 columns at a time.
template <int W, int H, int Piece>
VP8_SSE2 void Sse2SumAndSquares(const uint8_t* a, int a_stride, const uint8_t* b,
                                int b_stride, int* sum, uint32_t* sse) {
  constexpr int kPiece = W < Piece ? W : Piece;
  const __m128i zero = _mm_setzero_si128();
  __m128i sums = zero;
  __m128i squares = zero;
  for (int r = 0; r < H; ++r) {
    for (int c = 0; c < W; c += kPiece) {
      __m128i va = vp8_simd_load_bytes<kPiece>(a + c);
      __m128i vb = vp8_simd_load_bytes<kPiece>(b + c);
      // Widening to 16 bits before subtracting keeps the sign: a difference runs from -255 to 255,
      // which a byte can't hold. For 4-byte pieces the upper four lanes take part too, so they
      // must be equal in both registers.
      __m128i d = _mm_sub_epi16(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero));
      sums = _mm_add_epi16(sums, d);
      // Multiplies each difference by itself and adds neighbouring products, giving four 32-bit
      // partial sums. A 16x16 block totals at most 256 * 65025 = 16646400, so these lanes can't
      // overflow.
      squares = _mm_add_epi32(squares, _mm_madd_epi16(d, d));
      // The upper eight columns go into the same lanes as the lower eight. A 16-wide row therefore
      // adds two differences to each lane, and 16 rows give 32, or at most 32 * 255 = 8160 in
      // magnitude.
      if constexpr (kPiece == 16) {
        d = _mm_sub_epi16(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero));
        sums = _mm_add_epi16(sums, d);
        squares = _mm_add_epi32(squares, _mm_madd_epi16(d, d));
      }
    }
    a += a_stride;
    b += b_stride;
  }
  // Each 16-bit lane holds at most 32 differences: no overflow.
  *sum = static_cast<int>(Sse2SumEpi32(_mm_madd_epi16(sums, _mm_set1_epi16(1))));
  *sse = Sse2SumEpi32(squares);
}

// Returns the sum of squares less sum * sum / count, where the count is 1 << Log2Count and must
// equal W * H. Sixteen differences of -3 give a sum of -48 and squares of 144; 2304 >> 4 is 144,
// so the variance is 0. The unreduced sum of squares goes to |sse|.
template <int W, int H, int Log2Count, int Piece>
VP8_SSE2 uint32_t Sse2Variance(const uint8_t* a, int a_stride, const uint8_t* b, int b_stride,
                               uint32_t* sse) {
  int sum;
  Sse2SumAndSquares<W, H, Piece>(a, a_stride, b, b_stride, &sum, sse);
  // The product is taken unsigned because a 16x16 sum can reach 65280 in magnitude, whose square
  // 4261478400 exceeds a signed int but fits in 32 unsigned bits. A negative sum gives the same
  // square modulo 2^32.
  uint32_t square = static_cast<uint32_t>(sum) * static_cast<uint32_t>(sum);
  return *sse - (square >> Log2Count);
}

// One bilinear tap pair on eight 16-bit values.
VP8_SSE2 inline __m128i Sse2BilinearTaps(__m128i a, __m128i b, __m128i t0, __m128i t1) {
  // Half of the divisor 128, so the shift rounds to nearest. With taps 96 and 32, pixels 10 and 20
  // give (960 + 640 + 64) >> 7 = 13.
  const __m128i round = _mm_set1_epi16(64);
  __m128i s = _mm_add_epi16(_mm_mullo_epi16(a, t0), _mm_mullo_epi16(b, t1));
  return _mm_srli_epi16(_mm_add_epi16(s, round), 7);
}

// The two-pass bilinear filter, both passes always run (as the plain
// version): products stay within 16 bits (255 * 128 + 64).
template <int W, int H, int Piece>
VP8_SSE2 void Sse2BilinearBlock(const uint8_t* src, int src_stride, int frac_x, int frac_y,
                                uint8_t* dst, int dst_stride) {
  constexpr int kPiece = W < Piece ? W : Piece;  // 4, 8 or 16 pixels per load
  constexpr int kHalves = kPiece == 16 ? 2 : 1;
  constexpr int kSteps = W / kPiece;
  const __m128i zero = _mm_setzero_si128();
  // The offsets index the tap table directly, so they must lie within it. Offset 0 has the taps
  // (128, 0), which return a pixel unchanged, so a pass that always runs does no harm there.
  const __m128i h0 = _mm_set1_epi16(vp8_bilinear_taps[frac_x][0]);
  const __m128i h1 = _mm_set1_epi16(vp8_bilinear_taps[frac_x][1]);
  const __m128i v0 = _mm_set1_epi16(vp8_bilinear_taps[frac_y][0]);
  const __m128i v1 = _mm_set1_epi16(vp8_bilinear_taps[frac_y][1]);
  // The row above after the horizontal pass, kept per step and per half as 16-bit values, so that
  // each source row is filtered across only once.
  __m128i previous[kSteps][kHalves];
  // One row more than the block is read, since the last output row blends with the row below it.
  // This holds even when |frac_y| is 0.
  for (int r = 0; r < H + 1; ++r) {
    const uint8_t* p = src + static_cast<ptrdiff_t>(r) * src_stride;
    for (int s = 0; s < kSteps; ++s) {
      __m128i a = vp8_simd_load_bytes<kPiece>(p + s * kPiece);
      // The right neighbours, loaded from one byte further on. The source must therefore have W +
      // 1 readable pixels in each row, whatever |frac_x| is.
      __m128i b = vp8_simd_load_bytes<kPiece>(p + s * kPiece + 1);
      __m128i rows[kHalves];
      __m128i outs[kHalves];
      rows[0] = Sse2BilinearTaps(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), h0, h1);
      if constexpr (kHalves == 2) {
        rows[1] =
            Sse2BilinearTaps(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), h0, h1);
      }
      for (int k = 0; k < kHalves; ++k) {
        // The vertical pass must use the stored row before the next statement replaces it. Row 0
        // has nothing above it and only fills the store.
        if (r > 0) {
          outs[k] = Sse2BilinearTaps(previous[s][k], rows[k], v0, v1);
        }
        previous[s][k] = rows[k];
      }
      if (r == 0) {
        continue;
      }
      // Source row r completes output row r - 1, as that output is the blend of rows r - 1 and r.
      uint8_t* d = dst + static_cast<ptrdiff_t>(r - 1) * dst_stride + s * kPiece;
      // Packing narrows the values to bytes; they are at most 255 already, so nothing saturates.
      // The index kHalves - 1 stays inside the array when there is only one half, where zeros fill
      // the rest of the register.
      vp8_simd_store_bytes<kPiece>(
          d, _mm_packus_epi16(outs[0], kHalves == 2 ? outs[kHalves - 1] : zero));
    }
  }
}

// Filters the reference into a packed buffer with a stride of W, then measures it against |src|.
// The filter reads H + 1 rows of W + 1 pixels at |ref| even when both offsets are 0.
template <int W, int H, int Log2Count, int Piece>
VP8_SSE2 uint32_t Sse2SubpixelVariance(const uint8_t* ref, int ref_stride, int xoffset,
                                       int yoffset, const uint8_t* src, int src_stride,
                                       uint32_t* sse) {
  alignas(16) uint8_t shifted[H * W];
  Sse2BilinearBlock<W, H, Piece>(ref, ref_stride, xoffset, yoffset, shifted, W);
  return Sse2Variance<W, H, Log2Count, Piece>(shifted, W, src, src_stride, sse);
}

// Half-pixel steps: (a + b + 1) >> 1 is the bilinear filter at offset 4.
template <bool Across, bool Down>
VP8_SSE2 uint32_t Sse2HalfpixelVariance(const uint8_t* ref, int ref_stride, const uint8_t* src,
                                        int src_stride, uint32_t* sse) {
  // Sixteen rows of 16 bytes; the aligned store below depends on the 16-byte alignment.
  alignas(16) uint8_t shifted[256];
  __m128i previous = _mm_setzero_si128();
  // Seventeen rows are read in every form, because output row r - 1 is written while row r is in
  // hand. Without the vertical step, the last row is loaded but has no effect on the result.
  for (int r = 0; r < 17; ++r) {
    const uint8_t* p = ref + static_cast<ptrdiff_t>(r) * ref_stride;
    __m128i row = vp8_simd_load_bytes<16>(p);
    if (Across) {
      row = _mm_avg_epu8(row, vp8_simd_load_bytes<16>(p + 1));
    }
    if (r > 0) {
      // With both steps on, the average rounds twice, as the two-pass filter does. Pixels 10 and
      // 11 above 12 and 12 give 11 and 12, then 12, whereas one average of all four would give 11.
      __m128i out = Down ? _mm_avg_epu8(previous, row) : previous;
      _mm_store_si128(reinterpret_cast<__m128i*>(shifted + (r - 1) * 16), out);
    }
    previous = row;
  }
  return Sse2Variance<16, 16, 8, 16>(shifted, 16, src, src_stride, sse);
}

// Sums the squares of 256 consecutive 16-bit values, eight or four per step since a value takes
// two bytes. The total is kept modulo 2^32: 256 values of 4095 give 4292870400, which still fits.
template <int Piece>
VP8_SSE2 uint32_t Sse2SumSquares(const int16_t* values) {
  __m128i acc = _mm_setzero_si128();
  for (int i = 0; i < 256; i += Piece / 2) {
    __m128i v = Piece == 16 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i))
                            : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(values + i));
    acc = _mm_add_epi32(acc, _mm_madd_epi16(v, v));
  }
  return Sse2SumEpi32(acc);
}

// Copies whole pieces only, so |w| must be a multiple of Piece; otherwise the last step would
// write past the row's width. The loads and stores need no alignment, and an |h| of 0 copies
// nothing.
template <int Piece>
VP8_SSE2 void Sse2CopyBlock(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                            int w, int h) {
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; c += Piece) {
      if constexpr (Piece == 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + c),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + c)));
      } else {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + c),
                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + c)));
      }
    }
    src += src_stride;
    dst += dst_stride;
  }
}

}  // namespace

// Defines the SAD, variance and sub-pixel variance of one size under one suffix. The limit
// parameter is left unnamed because the SAD always runs over the whole block.
#define VP8_DEFINE_SSE2_SIZE(suffix, piece, w, h, log2)                                    \
  VP8_SSE2 uint32_t vp8_sad_##w##x##h##_##suffix(const uint8_t* src, int src_stride,       \
                                                 const uint8_t* ref, int ref_stride,       \
                                                 uint32_t) {                               \
    return Sse2Sad<w, h, piece>(src, src_stride, ref, ref_stride);                         \
  }                                                                                        \
  VP8_SSE2 uint32_t vp8_variance_##w##x##h##_##suffix(const uint8_t* a, int a_stride,      \
                                                      const uint8_t* b, int b_stride,      \
                                                      uint32_t* sse) {                     \
    return Sse2Variance<w, h, log2, piece>(a, a_stride, b, b_stride, sse);                 \
  }                                                                                        \
  VP8_SSE2 uint32_t vp8_subpixel_variance_##w##x##h##_##suffix(                            \
      const uint8_t* ref, int ref_stride, int xoffset, int yoffset, const uint8_t* src,    \
      int src_stride, uint32_t* sse) {                                                     \
    return Sse2SubpixelVariance<w, h, log2, piece>(ref, ref_stride, xoffset, yoffset, src, \
                                                   src_stride, sse);                       \
  }
// The last argument must be the base-2 logarithm of the pixel count, as it is the shift that
// divides the squared sum: 16 * 8 = 128 gives 7. For the 8- and 4-wide blocks both suffixes end up
// with the same piece width, so only the 16-wide ones differ in how they load.
VP8_DEFINE_SSE2_SIZE(mmx, 8, 16, 16, 8)
VP8_DEFINE_SSE2_SIZE(mmx, 8, 16, 8, 7)
VP8_DEFINE_SSE2_SIZE(mmx, 8, 8, 16, 7)
VP8_DEFINE_SSE2_SIZE(mmx, 8, 8, 8, 6)
VP8_DEFINE_SSE2_SIZE(mmx, 8, 4, 4, 4)
VP8_DEFINE_SSE2_SIZE(sse2, 16, 16, 16, 8)
VP8_DEFINE_SSE2_SIZE(sse2, 16, 16, 8, 7)
VP8_DEFINE_SSE2_SIZE(sse2, 16, 8, 16, 7)
VP8_DEFINE_SSE2_SIZE(sse2, 16, 8, 8, 6)
VP8_DEFINE_SSE2_SIZE(sse2, 16, 4, 4, 4)
#undef VP8_DEFINE_SSE2_SIZE

#define VP8_DEFINE_SSE2_MISC(suffix, piece)                                                 \
  VP8_SSE2 uint32_t vp8_halfpixel_variance_h_16x16_##suffix(                                \
      const uint8_t* ref, int ref_stride, const uint8_t* src, int src_stride, uint32_t* sse) { \
    return Sse2HalfpixelVariance<true, false>(ref, ref_stride, src, src_stride, sse);       \
  }                                                                                         \
  VP8_SSE2 uint32_t vp8_halfpixel_variance_v_16x16_##suffix(                                \
      const uint8_t* ref, int ref_stride, const uint8_t* src, int src_stride, uint32_t* sse) { \
    return Sse2HalfpixelVariance<false, true>(ref, ref_stride, src, src_stride, sse);       \
  }                                                                                         \
  VP8_SSE2 uint32_t vp8_halfpixel_variance_hv_16x16_##suffix(                               \
      const uint8_t* ref, int ref_stride, const uint8_t* src, int src_stride, uint32_t* sse) { \
    return Sse2HalfpixelVariance<true, true>(ref, ref_stride, src, src_stride, sse);        \
  }                                                                                         \
  VP8_SSE2 uint32_t vp8_mse_16x16_##suffix(const uint8_t* a, int a_stride, const uint8_t* b, \
                                           int b_stride, uint32_t* sse) {                   \
    int sum;                                                                                \
    Sse2SumAndSquares<16, 16, piece>(a, a_stride, b, b_stride, &sum, sse);                  \
    return *sse;                                                                            \
  }                                                                                         \
  VP8_SSE2 uint32_t vp8_sum_squares_16x16_##suffix(const int16_t* values) {                 \
    return Sse2SumSquares<piece>(values);                                                   \
  }                                                                                         \
  VP8_SSE2 void vp8_bilinear_predict_16x16_##suffix(const uint8_t* src, int src_stride,     \
                                                    int frac_x, int frac_y, uint8_t* dst,   \
                                                    int dst_stride) {                       \
    Sse2BilinearBlock<16, 16, piece>(src, src_stride, frac_x, frac_y, dst, dst_stride);     \
  }                                                                                         \
  VP8_SSE2 void vp8_bilinear_predict_8x8_##suffix(const uint8_t* src, int src_stride,       \
                                                  int frac_x, int frac_y, uint8_t* dst,     \
                                                  int dst_stride) {                         \
    Sse2BilinearBlock<8, 8, piece>(src, src_stride, frac_x, frac_y, dst, dst_stride);       \
  }                                                                                         \
  VP8_SSE2 void vp8_copy_16x16_##suffix(const uint8_t* src, int src_stride, uint8_t* dst,   \
                                        int dst_stride) {                                   \
    Sse2CopyBlock<piece>(src, src_stride, dst, dst_stride, 16, 16);                         \
  }
VP8_DEFINE_SSE2_MISC(mmx, 8)
VP8_DEFINE_SSE2_MISC(sse2, 16)
#undef VP8_DEFINE_SSE2_MISC

VP8_SSE2 uint32_t vp8_sse_4x4_mmx(const uint8_t* a, int a_stride, const uint8_t* b,
                                  int b_stride) {
  // The shared helper also delivers the plain sum of differences, which isn't needed here.
  int sum;
  uint32_t sse;
  Sse2SumAndSquares<4, 4, 8>(a, a_stride, b, b_stride, &sum, &sse);
  return sse;
}

// Reads 5 rows of 9 pixels at |src| to produce 4 rows of 8.
VP8_SSE2 void vp8_bilinear_predict_8x4_mmx(const uint8_t* src, int src_stride, int frac_x,
                                           int frac_y, uint8_t* dst, int dst_stride) {
  Sse2BilinearBlock<8, 4, 8>(src, src_stride, frac_x, frac_y, dst, dst_stride);
}

// The piece width drops to 4 here, so each row is stored as 4 bytes and the pixels beside the
// block in |dst| are left alone.
VP8_SSE2 void vp8_bilinear_predict_4x4_mmx(const uint8_t* src, int src_stride, int frac_x,
                                           int frac_y, uint8_t* dst, int dst_stride) {
  Sse2BilinearBlock<4, 4, 8>(src, src_stride, frac_x, frac_y, dst, dst_stride);
}

VP8_SSE2 void vp8_copy_8x8_mmx(const uint8_t* src, int src_stride, uint8_t* dst,
                               int dst_stride) {
  Sse2CopyBlock<8>(src, src_stride, dst, dst_stride, 8, 8);
}

VP8_SSE2 void vp8_copy_8x4_mmx(const uint8_t* src, int src_stride, uint8_t* dst,
                               int dst_stride) {
  Sse2CopyBlock<8>(src, src_stride, dst, dst_stride, 8, 4);
}

// Each row takes two 16-byte pieces, and the row count is chosen by the caller at run time; an |n|
// of 0 or less copies nothing.
VP8_SSE2 void vp8_copy_32xn_sse2(const uint8_t* src, int src_stride, uint8_t* dst,
                                 int dst_stride, int n) {
  Sse2CopyBlock<16>(src, src_stride, dst, dst_stride, 32, n);
}

#undef VP8_SSE2
