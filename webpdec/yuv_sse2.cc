// SSE2 fancy upsamplers for RGB, RGBA, BGR and BGRA: the chroma of 32 pixels
// of both rows interpolated at once in 16-bit lanes (the plain values), the
// conversion itself by the tables.
#include <algorithm>

#include "webpdec/yuv.h"
#include "webpdec/yuv_writers.h"

#if defined(__x86_64__) || defined(__i386__)

#include <emmintrin.h>

namespace webpdec {

namespace {

// From 17 samples of the top and bottom chroma rows (|top|, |bottom| at
// column x - 1), the 32 values of output pixels 2x - 1 .. 2x + 30 of each row.
void InterpolateChroma32(const uint8_t* top, const uint8_t* bottom, uint8_t* top_out,
                         uint8_t* bottom_out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i eight = _mm_set1_epi16(8);
  auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  // The second load of each row starts one byte later, so lane i of tl8 and t8 holds neighbouring
  // columns. Together they read exactly 17 bytes per row, all of which the caller must own.
  const __m128i tl8 = load(top), t8 = load(top + 1), l8 = load(bottom), s8 = load(bottom + 1);
  // Widening to 16 bits doubles the size, so the 16 columns are handled as two groups of eight,
  // each giving 16 output values per row.
  for (int half = 0; half < 2; ++half) {
    auto widen = [&](__m128i v) {
      return half == 0 ? _mm_unpacklo_epi8(v, zero) : _mm_unpackhi_epi8(v, zero);
    };
    const __m128i tl = widen(tl8), t = widen(t8), l = widen(l8), s = widen(s8);
    // The largest lane value before the shift by 3 is 8 * 255 + 8 = 2048, so 16-bit lanes cannot
    // overflow.
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(tl, t), _mm_add_epi16(l, s)), eight);
    const __m128i diag12 = _mm_srli_epi16(_mm_add_epi16(sum, _mm_slli_epi16(_mm_add_epi16(t, l), 1)), 3);
    const __m128i diag03 =
        _mm_srli_epi16(_mm_add_epi16(sum, _mm_slli_epi16(_mm_add_epi16(tl, s), 1)), 3);
    const __m128i top_odd = _mm_srli_epi16(_mm_add_epi16(diag12, tl), 1);
    const __m128i top_even = _mm_srli_epi16(_mm_add_epi16(diag03, t), 1);
    const __m128i bottom_odd = _mm_srli_epi16(_mm_add_epi16(diag03, l), 1);
    const __m128i bottom_even = _mm_srli_epi16(_mm_add_epi16(diag12, s), 1);
    // Unpacking alternates odd and even pixels back into output order. The values are at most (256
    // + 255) >> 1 = 255, so the saturating pack never alters one. The unaligned store puts no
    // demand on the buffers.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(top_out + 16 * half),
                     _mm_packus_epi16(_mm_unpacklo_epi16(top_odd, top_even),
                                      _mm_unpackhi_epi16(top_odd, top_even)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bottom_out + 16 * half),
                     _mm_packus_epi16(_mm_unpacklo_epi16(bottom_odd, bottom_even),
                                      _mm_unpackhi_epi16(bottom_odd, bottom_even)));
  }
}

// One chroma column's four values, as InterpolateChroma32.
void InterpolateChroma1(const uint8_t* top, const uint8_t* bottom, uint8_t* top_out,
                        uint8_t* bottom_out) {
  // The arithmetic must stay identical to the vector form, since FancySse2 switches between the
  // two within a row. For tl = 100, t = 200, l = 100 and s = 200, diag12 is 151 and top_out[0] is
  // 125.
  const int tl = top[0], t = top[1], l = bottom[0], s = bottom[1];
  const int sum = tl + t + l + s + 8;
  const int diag12 = (sum + 2 * (t + l)) >> 3;
  const int diag03 = (sum + 2 * (tl + s)) >> 3;
  top_out[0] = static_cast<uint8_t>((diag12 + tl) >> 1);
  top_out[1] = static_cast<uint8_t>((diag03 + t) >> 1);
  bottom_out[0] = static_cast<uint8_t>((diag03 + l) >> 1);
  bottom_out[1] = static_cast<uint8_t>((diag12 + s) >> 1);
}

// Writes pixel 0 from chroma column 0, then blocks of up to 16 chroma columns, then the last pixel
// of an even width. Chroma is interpolated into local buffers first, and the pixels are then
// converted one at a time. Either luma row may be null, but both chroma rows are read regardless.
template <int kLayout, bool kKeep>
void FancySse2(const uint8_t* top_y, const uint8_t* bottom_y, const uint8_t* top_u,
               const uint8_t* top_v, const uint8_t* cur_u, const uint8_t* cur_v,
               uint8_t* top_dst, uint8_t* bottom_dst, int width) {
  constexpr int kBytes = LayoutBytes(kLayout);
  const int last_pair = (width - 1) >> 1;
  if (top_y) {
    PutPixel<kLayout, kKeep>(top_y[0], EdgeChroma(top_u[0], cur_u[0]),
                             EdgeChroma(top_v[0], cur_v[0]), top_dst);
  }
  if (bottom_y) {
    PutPixel<kLayout, kKeep>(bottom_y[0], EdgeChroma(cur_u[0], top_u[0]),
                             EdgeChroma(cur_v[0], top_v[0]), bottom_dst);
  }
  // Chroma of one block for the top (tu, tv) and bottom (bu, bv) rows, two values per column.
  alignas(16) uint8_t tu[32], tv[32], bu[32], bv[32];
  for (int x = 1; x <= last_pair;) {
    // A full block reads columns x - 1 .. x + 15, and n == 16 guarantees that x + 15 <= last_pair,
    // so the loads stay inside the chroma rows. A shorter remainder goes column by column instead
    // of reading past the end. Width 67 has last_pair 33: blocks at x = 1 and x = 17, then one
    // single column at x = 33.
    const int n = std::min(16, last_pair - x + 1);
    if (n == 16) {
      InterpolateChroma32(top_u + x - 1, cur_u + x - 1, tu, bu);
      InterpolateChroma32(top_v + x - 1, cur_v + x - 1, tv, bv);
    } else {
      for (int k = 0; k < n; ++k) {
        InterpolateChroma1(top_u + x - 1 + k, cur_u + x - 1 + k, tu + 2 * k, bu + 2 * k);
        InterpolateChroma1(top_v + x - 1 + k, cur_v + x - 1 + k, tv + 2 * k, bv + 2 * k);
      }
    }
    // Output pixel of buffer entry 0. Pixel 0 is already written, so the block at x = 17 starts at
    // pixel 33 and ends at pixel 64.
    const int first = 2 * x - 1;
    for (int k = 0; k < 2 * n; ++k) {
      if (top_y) {
        PutPixel<kLayout, kKeep>(top_y[first + k], tu[k], tv[k], top_dst + (first + k) * kBytes);
      }
      if (bottom_y) {
        PutPixel<kLayout, kKeep>(bottom_y[first + k], bu[k], bv[k],
                                 bottom_dst + (first + k) * kBytes);
      }
    }
    x += n;
  }
  // The last chroma column has no right neighbour, so only the two rows are blended, as for pixel
  // 0.
  if (!(width & 1)) {
    const int c = last_pair;
    if (top_y) {
      PutPixel<kLayout, kKeep>(top_y[width - 1], EdgeChroma(top_u[c], cur_u[c]),
                               EdgeChroma(top_v[c], cur_v[c]), top_dst + (width - 1) * kBytes);
    }
    if (bottom_y) {
      PutPixel<kLayout, kKeep>(bottom_y[width - 1], EdgeChroma(cur_u[c], top_u[c]),
                               EdgeChroma(cur_v[c], top_v[c]), bottom_dst + (width - 1) * kBytes);
    }
  }
}

}  // namespace

void InitUpsamplersSse2() {
  // Layouts 4 to 6 are not stored here and keep the plain forms. RGB and BGR have no alpha byte,
  // so their two forms write the same bytes, but both slots still need filling.
  FancyUpsamplers[kLayoutRGB].Store(FancySse2<kLayoutRGB, false>);
  FancyUpsamplers[kLayoutRGBA].Store(FancySse2<kLayoutRGBA, false>);
  FancyUpsamplers[kLayoutBGR].Store(FancySse2<kLayoutBGR, false>);
  FancyUpsamplers[kLayoutBGRA].Store(FancySse2<kLayoutBGRA, false>);
  FancyUpsamplersKeepAlpha[kLayoutRGB].Store(FancySse2<kLayoutRGB, true>);
  FancyUpsamplersKeepAlpha[kLayoutRGBA].Store(FancySse2<kLayoutRGBA, true>);
  FancyUpsamplersKeepAlpha[kLayoutBGR].Store(FancySse2<kLayoutBGR, true>);
  FancyUpsamplersKeepAlpha[kLayoutBGRA].Store(FancySse2<kLayoutBGRA, true>);
}

}  // namespace webpdec

#else

namespace webpdec {
// Gives InitUpsamplers something to call on other processors; the plain forms it has stored
// remain.
void InitUpsamplersSse2() {}
}  // namespace webpdec

#endif
