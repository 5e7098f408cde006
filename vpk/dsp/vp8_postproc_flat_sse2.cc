// Post-processing's flat-area filters and the added noise, with SSE2 (the
// _mmx forms on 64-bit halves). Along the rows, eight rows are filtered at
// once, a row a lane, the picture's columns gathered in blocks of eight; the
// result equals the plain version's. The filter keeps, per column
// of a group of 4 (_mmx) or 8 (_sse2) columns, the window's sum and sum of
// squares in 32-bit lanes and the last 16 unfiltered rows in a ring, so the
// plane is filtered in place. Its dither differs from the plain version's
// by design: row r of column j within its group adds
// vp8_postproc_rv[(r mod 128) + j], with no random start and no step per
// column; columns past the last whole group take the same rule.
#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include "vpk/dsp/vp8_postproc.h"
#include "vpk/dsp/vp8_simd.h"
#include "vpk/dsp/vp8_simd_inline.h"

#define VP8_SSE2 __attribute__((target("sse2")))

namespace {

// The size of the noise table the codec passes.
constexpr int kFlatNoiseSize = 3072;

// Window sums for G columns in G / 4 vectors of 32-bit lanes.
template <int G>
struct FlatWindow {
  static constexpr int kVectors = G / 4;
  __m128i sum[kVectors];
  __m128i sumsq[kVectors];
};

// G pixels widened to 32-bit lanes, four per vector.
template <int G>
VP8_SSE2 inline void FlatWiden(__m128i bytes, __m128i* out) {
  const __m128i zero = _mm_setzero_si128();
  __m128i words = _mm_unpacklo_epi8(bytes, zero);
  out[0] = _mm_unpacklo_epi16(words, zero);
  if constexpr (G == 8) out[1] = _mm_unpackhi_epi16(words, zero);
}

template <int G>
VP8_SSE2 void FlatDownGroup(uint8_t* plane, int stride, int rows, int limit) {
  constexpr int V = G / 4;
  auto row_at = [&](int r) {
    return vp8_simd_load_bytes<G>(plane + static_cast<ptrdiff_t>(std::clamp(r, 0, rows - 1)) *
                                              stride);
  };
  __m128i ring[16];
  FlatWindow<G> w;
  for (int v = 0; v < V; ++v) w.sum[v] = w.sumsq[v] = _mm_setzero_si128();
  for (int r = -7; r <= 7; ++r) {
    ring[r & 15] = row_at(r);
    __m128i wide[V];
    FlatWiden<G>(ring[r & 15], wide);
    for (int v = 0; v < V; ++v) {
      w.sum[v] = _mm_add_epi32(w.sum[v], wide[v]);
      w.sumsq[v] = _mm_add_epi32(w.sumsq[v], _mm_madd_epi16(wide[v], wide[v]));
    }
  }
  const __m128i limits = _mm_set1_epi32(limit);
  for (int k = 0; k < rows; ++k) {
    __m128i pixel[V], dither[V];
    FlatWiden<G>(ring[k & 15], pixel);
    FlatWiden<G>(vp8_simd_load_bytes<G>(vp8_postproc_rv + (k & 127)), dither);
    __m128i out[2];
    for (int v = 0; v < V; ++v) {
      // 15 * sumsq - sum * sum < limit; sum is below 2^12.
      __m128i spread = _mm_sub_epi32(_mm_sub_epi32(_mm_slli_epi32(w.sumsq[v], 4), w.sumsq[v]),
                                     _mm_madd_epi16(w.sum[v], w.sum[v]));
      __m128i flat = _mm_cmplt_epi32(spread, limits);
      __m128i smooth =
          _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(dither[v], w.sum[v]), pixel[v]), 4);
      out[v] = _mm_or_si128(_mm_and_si128(flat, smooth), _mm_andnot_si128(flat, pixel[v]));
    }
    if constexpr (V == 1) out[1] = out[0];
    __m128i words = _mm_packs_epi32(out[0], out[1]);
    vp8_simd_store_bytes<G>(plane + static_cast<ptrdiff_t>(k) * stride,
                            _mm_packus_epi16(words, words));
    __m128i leaving[V], entering[V];
    FlatWiden<G>(ring[(k - 7) & 15], leaving);
    ring[(k + 8) & 15] = row_at(k + 8);
    FlatWiden<G>(ring[(k + 8) & 15], entering);
    for (int v = 0; v < V; ++v) {
      w.sum[v] = _mm_add_epi32(w.sum[v], _mm_sub_epi32(entering[v], leaving[v]));
      w.sumsq[v] = _mm_add_epi32(w.sumsq[v], _mm_sub_epi32(_mm_madd_epi16(entering[v], entering[v]),
                                                           _mm_madd_epi16(leaving[v], leaving[v])));
    }
  }
}

// A column past the last whole group, one pixel at a time by the same rule.
void FlatDownColumn(uint8_t* column, int stride, int rows, int limit, int j) {
  auto at = [&](int r) {
    return static_cast<int>(column[static_cast<ptrdiff_t>(std::clamp(r, 0, rows - 1)) * stride]);
  };
  int ring[16];
  int sum = 0, sumsq = 0;
  for (int r = -7; r <= 7; ++r) {
    ring[r & 15] = at(r);
    sum += ring[r & 15];
    sumsq += ring[r & 15] * ring[r & 15];
  }
  for (int k = 0; k < rows; ++k) {
    const int p = ring[k & 15];
    if (15 * sumsq - sum * sum < limit) {
      column[static_cast<ptrdiff_t>(k) * stride] =
          static_cast<uint8_t>((vp8_postproc_rv[(k & 127) + j] + sum + p) >> 4);
    }
    const int leaving = ring[(k - 7) & 15];
    ring[(k + 8) & 15] = at(k + 8);
    sum += ring[(k + 8) & 15] - leaving;
    sumsq += ring[(k + 8) & 15] * ring[(k + 8) & 15] - leaving * leaving;
  }
}

template <int G>
VP8_SSE2 void FlatDown(uint8_t* plane, int stride, int rows, int cols, int limit) {
  if (rows <= 0) return;
  int c = 0;
  for (; c + G <= cols; c += G) FlatDownGroup<G>(plane + c, stride, rows, limit);
  for (; c < cols; ++c) FlatDownColumn(plane + c, stride, rows, limit, c % G);
}

// Clamps to [black, 255 - white] and adds the noise (wrapping, as the plain
// version stores it), N bytes at a time where the table allows.
template <int N>
VP8_SSE2 void AddNoise(uint8_t* plane, const int8_t* noise, const int8_t* black_clamp,
                       const int8_t* white_clamp, int width, int height, int stride) {
  const int low = black_clamp[0];
  const int high = 255 - white_clamp[0];
  const __m128i lows = _mm_set1_epi8(static_cast<char>(low));
  const __m128i highs = _mm_set1_epi8(static_cast<char>(high));
  for (int r = 0; r < height; ++r) {
    uint8_t* row = plane + static_cast<ptrdiff_t>(r) * stride;
    int at = rand() & 255;
    int c = 0;
    while (c < width) {
      if (at >= kFlatNoiseSize) at = 0;
      if (c + N <= width && at + N <= kFlatNoiseSize) {
        __m128i v = _mm_max_epu8(_mm_min_epu8(vp8_simd_load_bytes<N>(row + c), highs), lows);
        __m128i n = vp8_simd_load_bytes<N>(reinterpret_cast<const uint8_t*>(noise + at));
        vp8_simd_store_bytes<N>(row + c, _mm_add_epi8(v, n));
        c += N;
        at += N;
      } else {
        const int v = std::clamp(static_cast<int>(row[c]), low, high);
        row[c] = static_cast<uint8_t>(v + noise[at]);
        ++c;
        ++at;
      }
    }
  }
}

// The columns of up to eight rows of a plane in blocks of eight, as 16-bit
// lanes (a row each); rows past the last valid one repeat it and are not
// written back.
struct FlatAcrossStrip {
  const uint8_t* src_rows[8];  // read
  uint8_t* rows[8];            // written
  int valid;
  int cols;
  int block = -1;
  alignas(16) uint16_t in[8][8];   // [column in block][row]
  alignas(16) uint16_t out[8][8];

  // Column |c| (clamped to the plane) as it was before any write: blocks
  // are asked for in rising order and the next one is read before the
  // previous one is written back.
  VP8_SSE2 __m128i Column(int c) {
    c = std::clamp(c, 0, cols - 1);
    if (c / 8 != block) {
      block = c / 8;
      const int width = std::min(8, cols - 8 * block);
      for (int l = 0; l < 8; ++l) {
        for (int j = 0; j < width; ++j) in[j][l] = src_rows[l][8 * block + j];
      }
    }
    return _mm_load_si128(reinterpret_cast<const __m128i*>(in[c % 8]));
  }
  void Flush(int first) {
    const int width = std::min(8, cols - first);
    for (int l = 0; l < valid; ++l) {
      for (int j = 0; j < width; ++j) rows[l][first + j] = static_cast<uint8_t>(out[j][l]);
    }
  }
};

VP8_SSE2 inline void FlatAddSquares(__m128i v, __m128i* lo, __m128i* hi, bool add) {
  const __m128i low = _mm_mullo_epi16(v, v);
  const __m128i high = _mm_mulhi_epu16(v, v);
  const __m128i sq_lo = _mm_unpacklo_epi16(low, high);
  const __m128i sq_hi = _mm_unpackhi_epi16(low, high);
  *lo = add ? _mm_add_epi32(*lo, sq_lo) : _mm_sub_epi32(*lo, sq_lo);
  *hi = add ? _mm_add_epi32(*hi, sq_hi) : _mm_sub_epi32(*hi, sq_hi);
}

VP8_SSE2 void FlatAcrossStripFilter(FlatAcrossStrip* strip, int limit) {
  __m128i ring[16];
  __m128i sum = _mm_setzero_si128();
  __m128i sumsq_lo = _mm_setzero_si128(), sumsq_hi = _mm_setzero_si128();
  for (int c = -7; c <= 7; ++c) {
    ring[c & 15] = strip->Column(c);
    sum = _mm_add_epi16(sum, ring[c & 15]);
    FlatAddSquares(ring[c & 15], &sumsq_lo, &sumsq_hi, true);
  }
  const __m128i limits = _mm_set1_epi32(limit);
  const __m128i eight = _mm_set1_epi16(8);
  for (int k = 0; k < strip->cols; ++k) {
    const __m128i p = ring[k & 15];
    // 15 * sumsq - sum * sum < limit, in 32 bits.
    const __m128i sq_low = _mm_mullo_epi16(sum, sum);
    const __m128i sq_high = _mm_mulhi_epu16(sum, sum);
    const __m128i spread_lo = _mm_sub_epi32(_mm_sub_epi32(_mm_slli_epi32(sumsq_lo, 4), sumsq_lo),
                                            _mm_unpacklo_epi16(sq_low, sq_high));
    const __m128i spread_hi = _mm_sub_epi32(_mm_sub_epi32(_mm_slli_epi32(sumsq_hi, 4), sumsq_hi),
                                            _mm_unpackhi_epi16(sq_low, sq_high));
    const __m128i flat = _mm_packs_epi32(_mm_cmplt_epi32(spread_lo, limits),
                                         _mm_cmplt_epi32(spread_hi, limits));
    const __m128i smooth = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(sum, p), eight), 4);
    _mm_store_si128(reinterpret_cast<__m128i*>(strip->out[k % 8]),
                    _mm_or_si128(_mm_and_si128(flat, smooth), _mm_andnot_si128(flat, p)));
    const __m128i leaving = ring[(k - 7) & 15];
    ring[(k + 8) & 15] = strip->Column(k + 8);
    if (k % 8 == 7 || k == strip->cols - 1) strip->Flush(k - k % 8);
    sum = _mm_add_epi16(sum, _mm_sub_epi16(ring[(k + 8) & 15], leaving));
    FlatAddSquares(ring[(k + 8) & 15], &sumsq_lo, &sumsq_hi, true);
    FlatAddSquares(leaving, &sumsq_lo, &sumsq_hi, false);
  }
}

}  // namespace

void vp8_postproc_mb_across_sse2(const uint8_t* src, int src_stride, uint8_t* dst,
                                 int dst_stride, int rows, int cols, int limit) {
  if (cols <= 0) return;
  for (int r = 0; r < rows; r += 8) {
    FlatAcrossStrip strip;
    strip.valid = std::min(8, rows - r);
    strip.cols = cols;
    for (int l = 0; l < 8; ++l) {
      const ptrdiff_t row = std::min(r + l, rows - 1);
      strip.src_rows[l] = src + row * src_stride;
      strip.rows[l] = dst + row * dst_stride;
    }
    FlatAcrossStripFilter(&strip, limit);
  }
}

void vp8_postproc_mb_down_mmx(uint8_t* plane, int stride, int rows, int cols, int limit) {
  FlatDown<4>(plane, stride, rows, cols, limit);
}

void vp8_postproc_mb_down_sse2(uint8_t* plane, int stride, int rows, int cols, int limit) {
  FlatDown<8>(plane, stride, rows, cols, limit);
}

void vp8_postproc_add_noise_mmx(uint8_t* plane, const int8_t* noise, const int8_t* black_clamp,
                                const int8_t* white_clamp, const int8_t* /*both_clamp*/,
                                int width, int height, int stride) {
  AddNoise<8>(plane, noise, black_clamp, white_clamp, width, height, stride);
}

void vp8_postproc_add_noise_sse2(uint8_t* plane, const int8_t* noise, const int8_t* black_clamp,
                                 const int8_t* white_clamp, const int8_t* /*both_clamp*/,
                                 int width, int height, int stride) {
  AddNoise<16>(plane, noise, black_clamp, white_clamp, width, height, stride);
}

#undef VP8_SSE2
