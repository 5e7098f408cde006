/*
 * Converts planar, semi-planar and packed YUV pictures to I420, whose chroma planes have half the
 * width and half the height, both rounded up. The conversions that return an int reject bad
 * arguments with -1 before writing anything. A negative height then turns into a flipped source
 * or, where source rows are irregular or chroma is rescaled, a flipped destination. Row kernels
 * are picked after that step, from CPU flags, width and the alignment of the pointers really
 * walked. Luma is copied or extracted row by row, while chroma is averaged, split, scaled or
 * filled, with an odd last row handled apart from the pairs.
 */
#include "pixan/yuv_to_i420.h"

#include <cstring>

#include "pixan/kernel_choice.h"
#include "pixan/planes.h"
#include "pixan/row.h"
#include "pixan/scale.h"
#include "pixan/scale_row.h"

#if defined(PIXAN_X86)
#include <emmintrin.h>
#endif

namespace pixan {

namespace {

// Copies |height| rows whose source strides alternate |stride0| and |stride1|.
void CopyPlane2(const uint8_t* src, int stride0, int stride1, uint8_t* dst, int dst_stride,
                int width, int height) {
  // Both source strides take part in the alignment test.
  const CopyRowFn row = ChooseCopyRow(width, src, stride0 | (stride1 & 15), dst, dst_stride);
  // Rows go in pairs because the step after an even row is stride0 and after an odd row stride1.
  // With stride0 = s and stride1 = 2s, the rows start at 0, s, 3s, 4s, 6s.
  int y = 0;
  for (; y + 1 < height; y += 2) {
    row(src, dst, width);
    row(src + stride0, dst + dst_stride, width);
    // The sum is widened before the addition so that two large strides cannot overflow an int.
    src += static_cast<ptrdiff_t>(stride0) + stride1;
    dst += 2 * static_cast<ptrdiff_t>(dst_stride);
  }
  // An odd height leaves one row, and src already points at it after the last paired step.
  if (y < height) row(src, dst, width);
}

// The luma destination is not among the parameters: these conversions accept a null one and then
// produce chroma alone. A negative height passes, since it asks for a vertical flip; zero does
// not.
bool PlanarToI420ArgsValid(const void* y, const void* u, const void* v, const void* du,
                           const void* dv, int width, int height) {
  return y && u && v && du && dv && width > 0 && height != 0;
}

// Resolves a negative height: the source planes flip, chroma of
// |chroma_rows| rows for |rows| image rows.
int FlipPlanarSource(int height, int (*chroma_rows)(int), const uint8_t*& src_y,
                     int& src_stride_y, const uint8_t*& src_u, int& src_stride_u,
                     const uint8_t*& src_v, int& src_stride_v) {
  // The pointers and strides are references, so the caller's own copies end up describing the
  // flipped planes.
  const int rows = FlipIfNegative(src_y, src_stride_y, height);
  // Chroma needs its own row count, because a flip starts from the last row of the plane and that
  // row depends on the format's vertical subsampling.
  if (height < 0) {
    FlipPlane(src_u, src_stride_u, chroma_rows(rows));
    FlipPlane(src_v, src_stride_v, chroma_rows(rows));
  }
  return rows;
}

// The chroma_rows argument for formats that keep one chroma row per image row.
int FullRows(int rows) { return rows; }

// The U and V planes of a conversion side by side, U first.
struct ChromaPairs {
  // Index 0 is U and index 1 is V in each array, so one loop over p serves both planes. The source
  // entries are stored after the flip, and their strides may therefore be negative.
  const uint8_t* src[2];
  int src_stride[2];
  uint8_t* dst[2];
  int dst_stride[2];
};

// The start of a planar conversion with chroma of full height: checks the
// arguments, flips the source for a negative height, copies the luma and
// pairs the chroma planes. Returns the rows, or -1.
int CopyLumaAndPairChroma(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u,
                          int src_stride_u, const uint8_t* src_v, int src_stride_v,
                          uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u, int dst_stride_u,
                          uint8_t* dst_v, int dst_stride_v, int width, int height,
                          ChromaPairs* c) {
  // On failure *c stays unset, so callers must test the result before touching the pairs.
  if (!PlanarToI420ArgsValid(src_y, src_u, src_v, dst_u, dst_v, width, height)) return -1;
  // This must precede both the luma copy and the filling of *c, which take the adjusted pointers
  // and strides.
  const int rows = FlipPlanarSource(height, FullRows, src_y, src_stride_y, src_u, src_stride_u,
                                    src_v, src_stride_v);
  if (dst_y) CopyPlane(src_y, src_stride_y, dst_y, dst_stride_y, width, rows);
  *c = {{src_u, src_v}, {src_stride_u, src_stride_v}, {dst_u, dst_v}, {dst_stride_u, dst_stride_v}};
  // Always positive here, so a caller can take any negative result as a failure.
  return rows;
}

}  // namespace

// Averages two vertically adjacent rows, rounding halves up: 10 and 13 give (10 + 13 + 1) >> 1 =
// 12. The width counts samples of the plane itself, not image pixels.
void HalfRow(const uint8_t* src, int src_stride, uint8_t* dst, int width) {
  const uint8_t* next = src + src_stride;
  for (int x = 0; x < width; ++x) dst[x] = static_cast<uint8_t>((src[x] + next[x] + 1) >> 1);
}

#if defined(PIXAN_X86)
// Gives the same bytes as HalfRow, since _mm_avg_epu8 also computes (a + b + 1) >> 1. Both source
// rows and dst must be 16-byte aligned, or the loads and stores fault. The width must be a
// multiple of 16: a width of 20 would read and write 32 bytes.
__attribute__((target("sse2"))) void HalfRow_SSE2(const uint8_t* src, int src_stride,
                                                  uint8_t* dst, int width) {
  for (int x = 0; x < width; x += 16) {
    const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(src + x));
    const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(src + src_stride + x));
    _mm_store_si128(reinterpret_cast<__m128i*>(dst + x), _mm_avg_epu8(a, b));
  }
}
#endif

// The chroma already has half the width, so it needs halving in the vertical direction only. A
// null dst_y skips the luma.
int I422ToI420(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
               const uint8_t* src_v, int src_stride_v, uint8_t* dst_y, int dst_stride_y,
               uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width,
               int height) {
  ChromaPairs c;
  const int rows = CopyLumaAndPairChroma(src_y, src_stride_y, src_u, src_stride_u, src_v,
                                         src_stride_v, dst_y, dst_stride_y, dst_u, dst_stride_u,
                                         dst_v, dst_stride_v, width, height, &c);
  if (rows < 0) return -1;
  const int hw = (width + 1) / 2;
  const KernelChoice choice;
  for (int p = 0; p < 2; ++p) {
    // Chosen anew for each plane, so an unaligned V plane does not keep U from the SSE2 form.
    void (*half)(const uint8_t*, int, uint8_t*, int) = HalfRow;
#if defined(PIXAN_X86)
    // The width tested is that of the chroma row: an image width of 31 or 32 gives hw = 16 and
    // qualifies.
    if (choice.Has(kCpuFlagSSE2) && KernelChoice::Multiple(hw, 16) &&
        KernelChoice::Aligned(c.src[p], c.src_stride[p]) &&
        KernelChoice::Aligned(c.dst[p], c.dst_stride[p])) {
      half = HalfRow_SSE2;
    }
#endif
    // Source rows r and r + 1 make chroma row r / 2.
    int r = 0;
    for (; r + 1 < rows; r += 2) {
      half(c.src[p] + RowOffset(r, c.src_stride[p]), c.src_stride[p],
           c.dst[p] + RowOffset(r / 2, c.dst_stride[p]), hw);
    }
    // An unpaired last row is copied as it is, which equals averaging it with itself and avoids
    // reading past the plane.
    if (r < rows) {
      CopyRow(c.src[p] + RowOffset(r, c.src_stride[p]),
              c.dst[p] + RowOffset(r / 2, c.dst_stride[p]), hw);
    }
  }
  return 0;
}

// Chroma comes at full size, so each output sample averages a 2 by 2 block. The blocks at the
// right and bottom edges of odd sizes reuse their one column or row.
int I444ToI420(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
               const uint8_t* src_v, int src_stride_v, uint8_t* dst_y, int dst_stride_y,
               uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width,
               int height) {
  ChromaPairs c;
  const int rows = CopyLumaAndPairChroma(src_y, src_stride_y, src_u, src_stride_u, src_v,
                                         src_stride_v, dst_y, dst_stride_y, dst_u, dst_stride_u,
                                         dst_v, dst_stride_v, width, height, &c);
  if (rows < 0) return -1;
  // hw counts the output columns and even those with two source columns behind them. A width of 5
  // gives hw = 3 and even = 2, leaving d[2] to be made from column 4 alone.
  const int hw = (width + 1) / 2, even = width / 2;
  for (int p = 0; p < 2; ++p) {
    for (int r = 0; r < rows; r += 2) {
      const uint8_t* s = c.src[p] + RowOffset(r, c.src_stride[p]);
      // The last row of an odd height is averaged with itself.
      const int next = r + 1 < rows ? c.src_stride[p] : 0;
      uint8_t* d = c.dst[p] + RowOffset(r / 2, c.dst_stride[p]);
      // With next = 0 the second source row is the first one again, so no row below the image is
      // read.
      ScaleRowDown2Int(s, next, d, even);
      // The last column of an odd width likewise.
      if (hw > even) {
        const int last = width - 1;
        // The lone column counts twice, keeping the divisor at 4: samples 10 and 13 give (20 + 26
        // + 2) >> 2 = 12.
        d[even] = static_cast<uint8_t>((2 * s[last] + 2 * s[next + last] + 2) >> 2);
      }
    }
  }
  return 0;
}

// Chroma has a quarter of the width and the full height, so it is stretched to twice the width and
// shrunk to half the height by the bilinear scaler.
int I411ToI420(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
               const uint8_t* src_v, int src_stride_v, uint8_t* dst_y, int dst_stride_y,
               uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width,
               int height) {
  if (!PlanarToI420ArgsValid(src_y, src_u, src_v, dst_u, dst_v, width, height)) return -1;
  // The destination flips here, like the other scaled chroma.
  const int rows = height < 0 ? -height : height;
  // Every size rounds up so that a partial block still has a sample: width 6 gives qw = 2 and hw =
  // 3.
  const int qw = (width + 3) / 4, hw = (width + 1) / 2, hh = HalfRows(rows);
  // Luma and chroma destinations must flip together, or the colours would be upside down against
  // the picture.
  if (height < 0) {
    if (dst_y) FlipPlane(dst_y, dst_stride_y, rows);
    FlipPlane(dst_u, dst_stride_u, hh);
    FlipPlane(dst_v, dst_stride_v, hh);
  }
  if (dst_y) CopyPlane(src_y, src_stride_y, dst_y, dst_stride_y, width, rows);
  ScalePlaneBilinear(qw, rows, hw, hh, src_stride_u, dst_stride_u, src_u, dst_u);
  ScalePlaneBilinear(qw, rows, hw, hh, src_stride_v, dst_stride_v, src_v, dst_v);
  return 0;
}

// The source has luma alone; both chroma planes are filled with 128, the neutral value, which
// leaves the picture grey. Being constant they need no flip, so a negative height affects just the
// luma source.
int I400ToI420(const uint8_t* src_y, int src_stride_y, uint8_t* dst_y, int dst_stride_y,
               uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width,
               int height) {
  if (!src_y || !dst_u || !dst_v || width <= 0 || height == 0) return -1;
  const int rows = FlipIfNegative(src_y, src_stride_y, height);
  if (dst_y) CopyPlane(src_y, src_stride_y, dst_y, dst_stride_y, width, rows);
  SetPlane(dst_u, dst_stride_u, (width + 1) / 2, HalfRows(rows), 128);
  SetPlane(dst_v, dst_stride_v, (width + 1) / 2, HalfRows(rows), 128);
  return 0;
}

// Shared by layouts with an interleaved UV plane. Even luma rows are followed by a step of
// src_stride_y0 and odd ones by src_stride_y1. It checks no arguments, so callers must have
// rejected null planes and empty sizes.
void X420ToI420(const uint8_t* src_y, int src_stride_y0, int src_stride_y1,
                const uint8_t* src_uv, int src_stride_uv, uint8_t* dst_y, int dst_stride_y,
                uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width,
                int height) {
  const int rows = height < 0 ? -height : height;
  // Flipping the destination lets the source be read from the top, with stride0 always first. Read
  // from the bottom, an odd height would need the two strides in swapped order.
  if (height < 0) {
    if (dst_y) FlipPlane(dst_y, dst_stride_y, rows);
    FlipPlane(dst_u, dst_stride_u, HalfRows(rows));
    FlipPlane(dst_v, dst_stride_v, HalfRows(rows));
  }
  if (dst_y) {
    CopyPlane2(src_y, src_stride_y0, src_stride_y1, dst_y, dst_stride_y, width, rows);
  }
  const int half_width = (width + 1) / 2, half_rows = HalfRows(rows);
  const KernelChoice choice;
  // One kernel serves the whole plane, so the SSE2 form is taken only if the start and the stride
  // of all three planes are aligned.
  void (*split)(const uint8_t*, uint8_t*, uint8_t*, int) = SplitUV;
#if defined(PIXAN_X86)
  if (choice.Has(kCpuFlagSSE2) && KernelChoice::Multiple(half_width, 16) &&
      KernelChoice::Aligned(src_uv, src_stride_uv) && KernelChoice::Aligned(dst_u, dst_stride_u) &&
      KernelChoice::Aligned(dst_v, dst_stride_v)) {
    split = SplitUV_SSE2;
  }
#endif
  for (int r = 0; r < half_rows; ++r) {
    split(src_uv + RowOffset(r, src_stride_uv), dst_u + RowOffset(r, dst_stride_u),
          dst_v + RowOffset(r, dst_stride_v), half_width);
  }
}

// Luma rows are evenly spaced here, so the same stride is passed for both alternating steps.
int NV12ToI420(const uint8_t* src_y, int src_stride_y, const uint8_t* src_uv,
               int src_stride_uv, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u,
               int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width, int height) {
  if (!src_y || !src_uv || !dst_y || !dst_u || !dst_v || width <= 0 || height == 0) return -1;
  X420ToI420(src_y, src_stride_y, src_stride_y, src_uv, src_stride_uv, dst_y, dst_stride_y,
             dst_u, dst_stride_u, dst_v, dst_stride_v, width, height);
  return 0;
}

// The source repeats two luma rows and one UV row, all src_stride apart. With stride s, luma lies
// at 0, s, 3s, 4s and UV at 2s, 5s. Hence the luma steps are s then 2s, and the UV plane starts at
// 2s with a stride of 3s.
int M420ToI420(const uint8_t* src, int src_stride, uint8_t* dst_y, int dst_stride_y,
               uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width,
               int height) {
  if (!src || !dst_y || !dst_u || !dst_v || width <= 0 || height == 0) return -1;
  X420ToI420(src, src_stride, 2 * src_stride, src + 2 * static_cast<ptrdiff_t>(src_stride),
             3 * src_stride, dst_y, dst_stride_y, dst_u, dst_stride_u, dst_v, dst_stride_v,
             width, height);
  return 0;
}

// Each four bytes hold Y, U, Y, V for two pixels. An odd width still reads its last group whole:
// width 5 takes chroma from three groups, up to src[11].
void SplitYUY2(const uint8_t* src, uint8_t* y, uint8_t* u, uint8_t* v, int width) {
  for (int x = 0; x < width; ++x) y[x] = src[2 * x];
  for (int j = 0; j < (width + 1) / 2; ++j) {
    u[j] = src[4 * j + 1];
    v[j] = src[4 * j + 3];
  }
}

#if defined(PIXAN_X86)
// Each step turns 32 source bytes into 16 luma, 8 U and 8 V bytes. The source and y must be
// 16-byte aligned and the width a multiple of 16; u and v may lie at any address, since the 8-byte
// stores have no alignment rule.
__attribute__((target("sse2"))) void SplitYUY2_SSE2(const uint8_t* src, uint8_t* y, uint8_t* u,
                                                    uint8_t* v, int width) {
  // Clears the high byte of each 16-bit lane, leaving values up to 255 that the saturating pack
  // passes unchanged.
  const __m128i low = _mm_set1_epi16(0x00ff);
  for (int x = 0; x < width; x += 16) {
    const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(src + 2 * x));
    const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(src + 2 * x + 16));
    _mm_store_si128(reinterpret_cast<__m128i*>(y + x),
                    _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low)));
    // The odd source bytes, in the order U V U V.
    const __m128i uv = _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
    // Packing the even bytes first and the odd ones second puts eight U in the low half and eight
    // V in the high half.
    const __m128i planes =
        _mm_packus_epi16(_mm_and_si128(uv, low), _mm_srli_epi16(uv, 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(u + x / 2), planes);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(v + x / 2), _mm_srli_si128(planes, 8));
  }
}
#endif

// Even image rows come from a plain luma plane, odd ones from a YUY2 plane that also supplies the
// chroma of the pair. Both sources advance one row per two image rows, so five rows use three luma
// rows and two YUY2 rows.
int Q420ToI420(const uint8_t* src_y, int src_stride_y, const uint8_t* src_yuy2,
               int src_stride_yuy2, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u,
               int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width, int height) {
  if (!src_y || !src_yuy2 || !dst_y || !dst_u || !dst_v || width <= 0 || height == 0) return -1;
  const int rows = height < 0 ? -height : height;
  // The destination flips because pairing starts at the top of the source: with an odd height, the
  // unpaired luma row must remain the last one read.
  if (height < 0) {
    FlipPlane(dst_y, dst_stride_y, rows);
    FlipPlane(dst_u, dst_stride_u, HalfRows(rows));
    FlipPlane(dst_v, dst_stride_v, HalfRows(rows));
  }
  const KernelChoice choice;
  const CopyRowFn copy = ChooseCopyRow(width, src_y, src_stride_y, dst_y, dst_stride_y);
  void (*split)(const uint8_t*, uint8_t*, uint8_t*, uint8_t*, int) = SplitYUY2;
#if defined(PIXAN_X86)
  // dst_u and dst_v are left out of the test, as the SSE2 split stores them without alignment.
  if (choice.Has(kCpuFlagSSE2) && KernelChoice::Multiple(width, 16) &&
      KernelChoice::Aligned(src_yuy2, src_stride_yuy2) &&
      KernelChoice::Aligned(dst_y, dst_stride_y)) {
    split = SplitYUY2_SSE2;
  }
#endif
  const int hw = (width + 1) / 2;
  int r = 0;
  for (; r + 1 < rows; r += 2) {
    copy(src_y + RowOffset(r / 2, src_stride_y), dst_y + RowOffset(r, dst_stride_y), width);
    split(src_yuy2 + RowOffset(r / 2, src_stride_yuy2), dst_y + RowOffset(r + 1, dst_stride_y),
          dst_u + RowOffset(r / 2, dst_stride_u), dst_v + RowOffset(r / 2, dst_stride_v), width);
  }
  if (r < rows) {
    // An odd last row has no YUY2 row: its chroma repeats the row above, or
    // is neutral for a one-row image.
    copy(src_y + RowOffset(r / 2, src_stride_y), dst_y + RowOffset(r, dst_stride_y), width);
    uint8_t* u = dst_u + RowOffset(r / 2, dst_stride_u);
    uint8_t* v = dst_v + RowOffset(r / 2, dst_stride_v);
    // The loop has already written the chroma row above, one destination stride back; this holds
    // for a flipped destination too, whose stride has changed sign.
    if (r > 0) {
      CopyRow(u - dst_stride_u, u, hw);
      CopyRow(v - dst_stride_v, v, hw);
    } else {
      SetRow8(u, 128, hw);
      SetRow8(v, 128, hw);
    }
  }
  return 0;
}

namespace {

using PackedYRowFn = void (*)(const uint8_t*, uint8_t*, int);
using PackedUVRowFn = void (*)(const uint8_t*, int, uint8_t*, uint8_t*, int);

// The row kernels of one packed format, from which PackedYuvToI420 picks by CPU, width and
// alignment. The tables are filled by position and many members share a type, so a change of order
// here must be matched in PIXAN_PACKED_YUV_FORMS or the wrong kernel is called without a compile
// error.
struct PackedYuvForms {
  PackedYRowFn y;
  PackedUVRowFn uv;
#if defined(PIXAN_X86)
  PackedYRowFn y_any, y_unaligned, y_aligned;
  PackedUVRowFn uv_any, uv_unaligned, uv_aligned;
  PackedYRowFn y_avx2, y_any_avx2;
  PackedUVRowFn uv_avx2, uv_any_avx2;
  // Takes a pair of source rows and writes two luma rows and one chroma row in a single pass.
  void (*rows_avx2)(const uint8_t*, int, uint8_t*, uint8_t*, uint8_t*, uint8_t*, int);
#endif
};

#if defined(PIXAN_X86)
// Pastes the format name onto each kernel name, so YUY2 yields YUY2ToYRow and so on; a new format
// must define every kernel listed.
#define PIXAN_PACKED_YUV_FORMS(F)                                                         \
  {                                                                                      \
    F##ToYRow, F##ToUVRow, F##ToYRow_Any_SSE2, F##ToYRow_Unaligned_SSE2, F##ToYRow_SSE2, \
        F##ToUVRow_Any_SSE2, F##ToUVRow_Unaligned_SSE2, F##ToUVRow_SSE2, F##ToYRow_AVX2,  \
        F##ToYRow_Any_AVX2, F##ToUVRow_AVX2, F##ToUVRow_Any_AVX2, F##ToI420Rows_AVX2      \
  }
#else
#define PIXAN_PACKED_YUV_FORMS(F) \
  { F##ToYRow, F##ToUVRow }
#endif

// Pairs of packed 4:2:2 rows into two luma rows and one chroma row.
void PackedYuvRows(PackedYRowFn to_y, PackedUVRowFn to_uv, const uint8_t* src, int src_stride,
                   uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u, int dst_stride_u,
                   uint8_t* dst_v, int dst_stride_v, int width, int rows) {
  int r = 0;
  for (; r + 1 < rows; r += 2) {
    const uint8_t* s = src + RowOffset(r, src_stride);
    // The chroma kernel gets the row and the stride to reach the second row of the pair.
    to_uv(s, src_stride, dst_u + RowOffset(r / 2, dst_stride_u),
          dst_v + RowOffset(r / 2, dst_stride_v), width);
    to_y(s, dst_y + RowOffset(r, dst_stride_y), width);
    to_y(s + src_stride, dst_y + RowOffset(r + 1, dst_stride_y), width);
  }
  if (r < rows) {
    const uint8_t* s = src + RowOffset(r, src_stride);
    // A stride of 0 makes the lone row its own partner, so the chroma kernel does not reach below
    // the image.
    to_uv(s, 0, dst_u + RowOffset(r / 2, dst_stride_u), dst_v + RowOffset(r / 2, dst_stride_v),
          width);
    to_y(s, dst_y + RowOffset(r, dst_stride_y), width);
  }
}

// Starts from the portable kernels and lets each later test override the earlier choice. With all
// CPU flags, width 10 stays portable, 20 takes the Any SSE2 forms, 16 the plain SSE2 ones, 40 the
// Any AVX2 forms and 64 the paired AVX2 rows.
int PackedYuvToI420(const PackedYuvForms& forms, const uint8_t* src, int src_stride,
                    uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u, int dst_stride_u,
                    uint8_t* dst_v, int dst_stride_v, int width, int height) {
  if (!src || !dst_y || !dst_u || !dst_v || width <= 0 || height == 0) return -1;
  const int rows = FlipIfNegative(src, src_stride, height);
  const KernelChoice choice;
  PackedYRowFn to_y = forms.y;
  PackedUVRowFn to_uv = forms.uv;
#if defined(PIXAN_X86)
  if (choice.Has(kCpuFlagSSE2) && width > 16) {
    to_y = forms.y_any;
    to_uv = forms.uv_any;
  }
  // Must follow the test above, since a width such as 48 meets both and needs no handling of
  // leftover pixels.
  if (choice.Has(kCpuFlagSSE2) && KernelChoice::Multiple(width, 16)) {
    to_y = forms.y_unaligned;
    to_uv = forms.uv_unaligned;
    // Chroma needs just the source aligned to use its aligned form; luma needs dst_y aligned as
    // well and otherwise keeps the unaligned one.
    if (KernelChoice::Aligned(src, src_stride)) {
      to_uv = forms.uv_aligned;
      if (KernelChoice::Aligned(dst_y, dst_stride_y)) to_y = forms.y_aligned;
    }
  }
  // The AVX2 forms give the SSE2 forms' bytes and need no alignment.
  if (choice.Has(kCpuFlagSSE2) && choice.Has(kCpuFlagAVX2) && width >= 32) {
    const bool whole = KernelChoice::Multiple(width, 32);
    to_y = whole ? forms.y_avx2 : forms.y_any_avx2;
    to_uv = whole ? forms.uv_avx2 : forms.uv_any_avx2;
    if (whole) {
      // Both rows of a pair at once; an odd last row below alone.
      int r = 0;
      for (; r + 1 < rows; r += 2) {
        forms.rows_avx2(src + RowOffset(r, src_stride), src_stride,
                        dst_y + RowOffset(r, dst_stride_y), dst_y + RowOffset(r + 1, dst_stride_y),
                        dst_u + RowOffset(r / 2, dst_stride_u),
                        dst_v + RowOffset(r / 2, dst_stride_v), width);
      }
      // At most one row remains. After an even height rows - r is 0 and the call does nothing.
      PackedYuvRows(to_y, to_uv, src + RowOffset(r, src_stride), src_stride,
                    dst_y + RowOffset(r, dst_stride_y), dst_stride_y,
                    dst_u + RowOffset(r / 2, dst_stride_u), dst_stride_u,
                    dst_v + RowOffset(r / 2, dst_stride_v), dst_stride_v, width, rows - r);
      return 0;
    }
  }
#endif
  PackedYuvRows(to_y, to_uv, src, src_stride, dst_y, dst_stride_y, dst_u, dst_stride_u, dst_v,
                dst_stride_v, width, rows);
  return 0;
}

}  // namespace

int YUY2ToI420(const uint8_t* src, int src_stride, uint8_t* dst_y, int dst_stride_y,
               uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width,
               int height) {
  static const PackedYuvForms kForms = PIXAN_PACKED_YUV_FORMS(YUY2);
  return PackedYuvToI420(kForms, src, src_stride, dst_y, dst_stride_y, dst_u, dst_stride_u,
                         dst_v, dst_stride_v, width, height);
}

int UYVYToI420(const uint8_t* src, int src_stride, uint8_t* dst_y, int dst_stride_y,
               uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width,
               int height) {
  static const PackedYuvForms kForms = PIXAN_PACKED_YUV_FORMS(UYVY);
  return PackedYuvToI420(kForms, src, src_stride, dst_y, dst_stride_y, dst_u, dst_stride_u,
                         dst_v, dst_stride_v, width, height);
}

// Unpacks groups of 16 bytes, each holding six pixels as four words of three 10-bit samples, into
// 12 bytes of UYVY. Whole groups are read and written: width 7 makes two groups and 24 output
// bytes, not 14, so dst needs that room. The width must be at least 1.
void V210ToUYVYRow(const uint8_t* src, uint8_t* dst, int width) {
  const int groups = (width - 1) / 6 + 1;
  for (int g = 0; g < groups; ++g) {
    for (int k = 0; k < 4; ++k) {
      uint32_t word;
      // memcpy lets src have any alignment; the word is taken in the byte order of the machine.
      memcpy(&word, src + 16 * g + 4 * k, 4);
      for (int i = 0; i < 3; ++i) {
        // Shifts of 2, 12 and 22 drop the two low bits of each sample, and the cast discards the
        // samples above: 512 becomes 128.
        dst[12 * g + 3 * k + i] = static_cast<uint8_t>(word >> (10 * i + 2));
      }
    }
  }
}

// Goes through UYVY: up to two rows at a time are unpacked into a stack buffer, from which the
// UYVY kernels make luma and averaged chroma.
int V210ToI420(const uint8_t* src, int src_stride, uint8_t* dst_y, int dst_stride_y,
               uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width,
               int height) {
  if (!src || !dst_y || !dst_u || !dst_v || width <= 0 || height == 0) return -1;
  // The row buffers have a fixed size, so wider images are refused before anything is unpacked.
  if (width > kMaxRowBufferPixels) return -1;
  const int rows = FlipIfNegative(src, src_stride, height);
  const KernelChoice choice;
  PackedYRowFn to_y = UYVYToYRow;
  PackedUVRowFn to_uv = UYVYToUVRow;
#if defined(PIXAN_X86)
  if (choice.Has(kCpuFlagSSE2) && KernelChoice::Multiple(width, 16)) {
    // The kernels read from the aligned row buffer, not from src, so dst_y alone decides between
    // the luma forms.
    to_uv = UYVYToUVRow_SSE2;
    to_y = KernelChoice::Aligned(dst_y, dst_stride_y) ? UYVYToYRow_SSE2
                                                       : UYVYToYRow_Unaligned_SSE2;
  }
#endif
  // alignas covers the first row; the second is aligned only as long as kRowBufferBytes is a
  // multiple of 16, which the SSE2 kernels rely on.
  alignas(16) uint8_t uyvy[2][kRowBufferBytes];
  // The distance between the buffer rows serves as the source stride of the pair.
  const int pair = static_cast<int>(uyvy[1] - uyvy[0]);
  int r = 0;
  for (; r < rows; r += 2) {
    // For an odd last row n is 1, and PackedYuvRows then uses a stride of 0, so the second buffer
    // row, still holding the previous pair, is not mixed in.
    const int n = r + 1 < rows ? 2 : 1;
    for (int k = 0; k < n; ++k) V210ToUYVYRow(src + RowOffset(r + k, src_stride), uyvy[k], width);
    PackedYuvRows(to_y, to_uv, uyvy[0], pair, dst_y + RowOffset(r, dst_stride_y), dst_stride_y,
                  dst_u + RowOffset(r / 2, dst_stride_u), dst_stride_u,
                  dst_v + RowOffset(r / 2, dst_stride_v), dst_stride_v, width, n);
  }
  return 0;
}

}  // namespace pixan
