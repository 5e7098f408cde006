/*
 * Converts I420 images into planar, packed YUV and packed RGB formats. ConvertFromI420 maps a
 * format code to a converter and works out where the planes lie in one sample buffer. The
 * converters here refuse bad arguments with -1, treat a negative height as a request for a flipped
 * image, and then go through the rows with kernels chosen once per call from the processor flags,
 * the width and the alignment. Packed RGB and V210 take two steps per row, with an aligned buffer
 * on the stack between them. I444 and I411 scale the chroma planes bilinearly, while the other
 * converters here reuse chroma row r / 2 for output row r.
 */
#include "pixan/from_i420.h"

#include <cstring>

#include "pixan/argb_convert.h"
#include "pixan/bayer.h"
#include "pixan/fourcc.h"
#include "pixan/kernel_choice.h"
#include "pixan/planes.h"
#include "pixan/row.h"
#include "pixan/scale.h"

#if defined(PIXAN_X86)
#include <emmintrin.h>
#endif

namespace pixan {

namespace {

using YuvToRowFn = void (*)(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, int);
using ArgbPackRowFn = void (*)(const uint8_t*, uint8_t*, int);

// A negative height passes, since it asks for a flip; only 0 is refused.
bool FromI420ArgsValid(const void* y, const void* u, const void* v, const void* dst,
                       int width, int height) {
  return y && u && v && dst && width > 0 && height != 0;
}

// Byte (pair) interleave of one pixel pair: luma |y0|, |y1|, chroma |u|, |v|.
template <bool kYuy2>
void StorePair(uint8_t* d, uint8_t y0, uint8_t y1, uint8_t u, uint8_t v) {
  if (kYuy2) {
    d[0] = y0, d[1] = u, d[2] = y1, d[3] = v;
  } else {
    d[0] = u, d[1] = y0, d[2] = v, d[3] = y1;
  }
}

// Takes any width and alignment but writes whole pairs, so dst needs 4 * ((width + 1) / 2) bytes.
// For width 5 the loop stores pixels 0 to 3 and stops at j = 2; pixel 4 then fills both luma
// places of a third pair, 12 bytes in all.
template <bool kYuy2>
void InterleaveRow(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst,
                   int width) {
  int j = 0;
  for (; 2 * j + 1 < width; ++j) StorePair<kYuy2>(dst + 4 * j, y[2 * j], y[2 * j + 1], u[j], v[j]);
  if (width & 1) StorePair<kYuy2>(dst + 4 * j, y[width - 1], y[width - 1], u[j], v[j]);
}

#if defined(PIXAN_X86)
// Needs y and dst on 16-byte boundaries, because their loads and stores are the aligned ones, and
// a width that is a multiple of 16, because a last partial step would still read 16 luma bytes and
// write 32. The chroma loads take 8 bytes and have no alignment rule.
template <bool kYuy2>
__attribute__((target("sse2"))) void Sse2InterleaveRow(const uint8_t* y, const uint8_t* u,
                                                       const uint8_t* v, uint8_t* dst,
                                                       int width) {
  for (int x = 0; x < width; x += 16) {
    const __m128i luma = _mm_load_si128(reinterpret_cast<const __m128i*>(y + x));
    // Gives U0 V0 U1 V1 and so on. A second interleave with the luma then sets U and V beside
    // alternate luma bytes, as in Y0 U0 Y1 V0.
    const __m128i uv = _mm_unpacklo_epi8(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + x / 2)),
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + x / 2)));
    __m128i* out = reinterpret_cast<__m128i*>(dst + 2 * x);
    // The first operand of the unpack supplies the even bytes, so swapping the operands is the
    // whole difference between the two formats.
    if (kYuy2) {
      _mm_store_si128(out, _mm_unpacklo_epi8(luma, uv));
      _mm_store_si128(out + 1, _mm_unpackhi_epi8(luma, uv));
    } else {
      _mm_store_si128(out, _mm_unpacklo_epi8(uv, luma));
      _mm_store_si128(out + 1, _mm_unpackhi_epi8(uv, luma));
    }
  }
}
#endif

// Packed 4:2:2 output rows in pairs over one chroma row.
int I420ToPacked422(YuvToRowFn portable, YuvToRowFn simd, const uint8_t* src_y, int src_stride_y,
                    const uint8_t* src_u, int src_stride_u, const uint8_t* src_v,
                    int src_stride_v, uint8_t* dst, int dst_stride, int width, int height) {
  if (!FromI420ArgsValid(src_y, src_u, src_v, dst, width, height)) return -1;
  // Comes before the kernel choice, so that the alignment test below sees the destination pointer
  // and stride the loop will use.
  const int rows = FlipIfNegative(dst, dst_stride, height);
  const KernelChoice choice;
  YuvToRowFn row = portable;
#if defined(PIXAN_X86)
  // These are the conditions of Sse2InterleaveRow. The strides count too, since an aligned first
  // row says nothing about the next one. Chroma is not tested because it is loaded unaligned.
  // Otherwise the portable row does the work.
  if (choice.Has(kCpuFlagSSE2) && KernelChoice::Multiple(width, 16) &&
      KernelChoice::Aligned(src_y, src_stride_y) && KernelChoice::Aligned(dst, dst_stride)) {
    row = simd;
  }
#else
  (void)simd;
#endif
  for (int r = 0; r < rows; ++r) {
    // With five rows, output row 4 uses chroma row 2, so the source must hold (rows + 1) / 2
    // chroma rows.
    row(src_y + RowOffset(r, src_stride_y), src_u + RowOffset(r / 2, src_stride_u),
        src_v + RowOffset(r / 2, src_stride_v), dst + RowOffset(r, dst_stride), width);
  }
  return 0;
}

// The YUV to ARGB row kernel into an aligned row buffer.
YuvToRowFn ChooseYuvToBufferRow(const KernelChoice& choice, int width) {
  YuvToRowFn row = I422ToARGBRow;
#if defined(PIXAN_X86)
  if (choice.Has(kCpuFlagSSSE3)) {
    // The aligned form works in whole groups of 8; other widths take the
    // any-width form so that no source row is read past its end.
    if (width > 7) row = I422ToARGBRow_Any_SSSE3;
    // Replaces the choice just made when the width allows: 16 ends up here, 12 stays with the
    // any-width form, and widths below 8 keep the portable row.
    if (KernelChoice::Multiple(width, 8)) row = I422ToARGBRow_SSSE3;
  }
#else
  (void)choice, (void)width;
#endif
  return row;
}

// The pack kernels for one RGB format. |any| needs only the processor flag; |direct| also needs a
// width that is a multiple of |direct_step| and, if so marked, an aligned destination.
// PIXAN_ARGB_PACK fills the members by position, so their order must match the macro.
struct ArgbPackForms {
  ArgbPackRowFn portable;
#if defined(PIXAN_X86)
  ArgbPackRowFn any, direct;
  int flag;
  int direct_step;
  bool direct_needs_aligned_dst;
#endif
};

// I420 through an ARGB row buffer into a packed RGB format.
int I420ToPackedRgb(const ArgbPackForms& forms, const uint8_t* src_y, int src_stride_y,
                    const uint8_t* src_u, int src_stride_u, const uint8_t* src_v,
                    int src_stride_v, uint8_t* dst, int dst_stride, int width, int height) {
  if (!FromI420ArgsValid(src_y, src_u, src_v, dst, width, height)) return -1;
  // The intermediate row holds kMaxRowBufferPixels pixels.
  if (width > kMaxRowBufferPixels) return -1;
  const int rows = FlipIfNegative(dst, dst_stride, height);
  const KernelChoice choice;
  const YuvToRowFn to_argb = ChooseYuvToBufferRow(choice, width);
  ArgbPackRowFn pack = forms.portable;
#if defined(PIXAN_X86)
  if (choice.Has(forms.flag)) {
    pack = forms.any;
    // With a step of 16, width 20 keeps the any-width form; with a step of 4 it takes the direct
    // one.
    if (KernelChoice::Multiple(width, forms.direct_step) &&
        (!forms.direct_needs_aligned_dst || KernelChoice::Aligned(dst, dst_stride))) {
      pack = forms.direct;
    }
  }
#endif
  // One row is enough, as it is packed before the next one is converted. The alignment is what
  // lets ChooseYuvToBufferRow look at the width alone.
  alignas(16) uint8_t argb[kRowBufferBytes];
  for (int r = 0; r < rows; ++r) {
    to_argb(src_y + RowOffset(r, src_stride_y), src_u + RowOffset(r / 2, src_stride_u),
            src_v + RowOffset(r / 2, src_stride_v), argb, width);
    pack(argb, dst + RowOffset(r, dst_stride), width);
  }
  return 0;
}

#if defined(PIXAN_X86)
// Builds the kernel names from one stem: ARGBToRAWRow with SSSE3 gives ARGBToRAWRow_Any_SSSE3,
// ARGBToRAWRow_SSSE3 and kCpuFlagSSSE3.
#define PIXAN_ARGB_PACK(NAME, FLAG, STEP, ALIGNED_DST) \
  { NAME, NAME##_Any_##FLAG, NAME##_##FLAG, kCpuFlag##FLAG, STEP, ALIGNED_DST }
#else
// The struct has a single member on these builds, so the remaining arguments are dropped and need
// not name anything that exists.
#define PIXAN_ARGB_PACK(NAME, FLAG, STEP, ALIGNED_DST) \
  { NAME }
#endif

// Flips the destination planes of a planar converter for a negative height;
// |chroma_rows| rows of chroma.
int FlipPlanarDestination(int height, int chroma_rows, uint8_t*& dst_y, int& dst_stride_y,
                          uint8_t*& dst_u, int& dst_stride_u, uint8_t*& dst_v,
                          int& dst_stride_v) {
  const int rows = height < 0 ? -height : height;
  if (height < 0) {
    // A null luma plane means that the caller wants chroma only. It must stay null, because the
    // converters test the pointer again before they copy.
    if (dst_y) FlipPlane(dst_y, dst_stride_y, rows);
    FlipPlane(dst_u, dst_stride_u, chroma_rows);
    FlipPlane(dst_v, dst_stride_v, chroma_rows);
  }
  return rows;
}

// Scales both chroma planes bilinearly to |cw| by the full height.
int I420ToPlanarScaled(int chroma_width_num, int chroma_width_add, int chroma_width_den,
                       const uint8_t* src_y, int src_stride_y, const uint8_t* src_u,
                       int src_stride_u, const uint8_t* src_v, int src_stride_v,
                       uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u, int dst_stride_u,
                       uint8_t* dst_v, int dst_stride_v, int width, int height) {
  // dst_y is absent from the test because it is optional; src_y is required even then.
  if (!src_y || !src_u || !src_v || !dst_u || !dst_v || width <= 0 || height == 0) return -1;
  const int rows = height < 0 ? -height : height;
  FlipPlanarDestination(height, rows, dst_y, dst_stride_y, dst_u, dst_stride_u, dst_v,
                        dst_stride_v);
  if (dst_y) CopyPlane(src_y, src_stride_y, dst_y, dst_stride_y, width, rows);
  const int hw = (width + 1) / 2, hh = HalfRows(rows);
  // I444 passes 1, 0, 1 and keeps the full width; I411 passes 1, 3, 4, so width 10 gives (10 + 3)
  // / 4 = 3.
  const int cw = (width * chroma_width_num + chroma_width_add) / chroma_width_den;
  // Both strides come before the pointers in this call. For I411 the plane shrinks in width while
  // it grows to the full number of rows.
  ScalePlaneBilinear(hw, hh, cw, rows, src_stride_u, dst_stride_u, src_u, dst_u);
  ScalePlaneBilinear(hw, hh, cw, rows, src_stride_v, dst_stride_v, src_v, dst_v);
  return 0;
}

}  // namespace

void I422ToYUY2Row(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst,
                   int width) {
  InterleaveRow<true>(y, u, v, dst, width);
}
void I422ToUYVYRow(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst,
                   int width) {
  InterleaveRow<false>(y, u, v, dst, width);
}
#if defined(PIXAN_X86)
// Nothing is checked here: the caller must meet the width and alignment rules of
// Sse2InterleaveRow.
void I422ToYUY2Row_SSE2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst,
                        int width) {
  Sse2InterleaveRow<true>(y, u, v, dst, width);
}
void I422ToUYVYRow_SSE2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst,
                        int width) {
  Sse2InterleaveRow<false>(y, u, v, dst, width);
}
#endif

// Packs 12 UYVY bytes, six pixels, into four words of three 10-bit samples. The last group is read
// in full, so src must be filled up to a multiple of 12 bytes: width 7 makes (7 - 1) / 6 + 1 = 2
// groups, which read 24 bytes and write 32.
void UYVYToV210Row(const uint8_t* src, uint8_t* dst, int width) {
  const int groups = (width - 1) / 6 + 1;
  for (int g = 0; g < groups; ++g) {
    for (int k = 0; k < 4; ++k) {
      uint32_t word = 0;
      for (int i = 0; i < 3; ++i) {
        const uint32_t b = src[12 * g + 3 * k + i];
        // Widens 8 bits to 10 by repeating the top two bits at the bottom, so the ends of the
        // range are kept: 255 becomes 1020 | 3 = 1023, 128 becomes 512 | 2 = 514, and 0 stays 0.
        // Sample i starts at bit 10 * i; the top two bits of the word stay 0.
        word |= ((b << 2) | (b >> 6)) << (10 * i);
      }
      // A byte copy, because dst need not be aligned for a 32-bit store.
      memcpy(dst + 16 * g + 4 * k, &word, 4);
    }
  }
}

int I420ToI422(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
               const uint8_t* src_v, int src_stride_v, uint8_t* dst_y, int dst_stride_y,
               uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width,
               int height) {
  if (!src_y || !src_u || !src_v || !dst_u || !dst_v || width <= 0 || height == 0) return -1;
  const int rows = height < 0 ? -height : height;
  // 4:2:2 chroma has as many rows as luma, so the chroma planes are flipped over the full count
  // and not half of it.
  FlipPlanarDestination(height, rows, dst_y, dst_stride_y, dst_u, dst_stride_u, dst_v,
                        dst_stride_v);
  if (dst_y) CopyPlane(src_y, src_stride_y, dst_y, dst_stride_y, width, rows);
  const int hw = (width + 1) / 2;
  // The two planes can differ in alignment and stride, so each gets its own choice, made on the
  // pointers as they stand after the flip.
  const CopyRowFn copy_u = ChooseCopyRow(hw, src_u, src_stride_u, dst_u, dst_stride_u);
  const CopyRowFn copy_v = ChooseCopyRow(hw, src_v, src_stride_v, dst_v, dst_stride_v);
  // Chroma rows are repeated without filtering: output rows 2 and 3 both get source row 1.
  for (int r = 0; r < rows; ++r) {
    copy_u(src_u + RowOffset(r / 2, src_stride_u), dst_u + RowOffset(r, dst_stride_u), hw);
    copy_v(src_v + RowOffset(r / 2, src_stride_v), dst_v + RowOffset(r, dst_stride_v), hw);
  }
  return 0;
}

int I420ToI444(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
               const uint8_t* src_v, int src_stride_v, uint8_t* dst_y, int dst_stride_y,
               uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width,
               int height) {
  return I420ToPlanarScaled(1, 0, 1, src_y, src_stride_y, src_u, src_stride_u, src_v,
                            src_stride_v, dst_y, dst_stride_y, dst_u, dst_stride_u, dst_v,
                            dst_stride_v, width, height);
}

int I420ToI411(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
               const uint8_t* src_v, int src_stride_v, uint8_t* dst_y, int dst_stride_y,
               uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width,
               int height) {
  return I420ToPlanarScaled(1, 3, 4, src_y, src_stride_y, src_u, src_stride_u, src_v,
                            src_stride_v, dst_y, dst_stride_y, dst_u, dst_stride_u, dst_v,
                            dst_stride_v, width, height);
}

int I420ToI400(const uint8_t* src_y, int src_stride_y, uint8_t* dst_y, int dst_stride_y,
               int width, int height) {
  if (!src_y || !dst_y || width <= 0 || height == 0) return -1;
  // Flips the source instead of the destination; reading from the last row up while writing
  // downwards gives the same image.
  const int rows = FlipIfNegative(src_y, src_stride_y, height);
  CopyPlane(src_y, src_stride_y, dst_y, dst_stride_y, width, rows);
  return 0;
}

int I420ToYUY2(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
               const uint8_t* src_v, int src_stride_v, uint8_t* dst, int dst_stride, int width,
               int height) {
#if defined(PIXAN_X86)
  YuvToRowFn simd = I422ToYUY2Row_SSE2;
#else
  // I420ToPacked422 ignores this argument on such builds, so the null is never called.
  YuvToRowFn simd = nullptr;
#endif
  return I420ToPacked422(I422ToYUY2Row, simd, src_y, src_stride_y, src_u, src_stride_u, src_v,
                         src_stride_v, dst, dst_stride, width, height);
}

int I420ToUYVY(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
               const uint8_t* src_v, int src_stride_v, uint8_t* dst, int dst_stride, int width,
               int height) {
#if defined(PIXAN_X86)
  YuvToRowFn simd = I422ToUYVYRow_SSE2;
#else
  YuvToRowFn simd = nullptr;
#endif
  return I420ToPacked422(I422ToUYVYRow, simd, src_y, src_stride_y, src_u, src_stride_u, src_v,
                         src_stride_v, dst, dst_stride, width, height);
}

int I420ToV210(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
               const uint8_t* src_v, int src_stride_v, uint8_t* dst, int dst_stride, int width,
               int height) {
  if (!FromI420ArgsValid(src_y, src_u, src_v, dst, width, height)) return -1;
  // The UYVY row and the padding of its last group must fit the fixed buffer below, so wider
  // images are refused before anything is written.
  if (width > kMaxV210Width) return -1;
  const int rows = FlipIfNegative(dst, dst_stride, height);
  const KernelChoice choice;
  YuvToRowFn row = I422ToUYVYRow;
#if defined(PIXAN_X86)
  // The alignment of dst does not matter here, because this kernel writes into the aligned row
  // buffer.
  if (choice.Has(kCpuFlagSSE2) && KernelChoice::Multiple(width, 16) &&
      KernelChoice::Aligned(src_y, src_stride_y)) {
    row = I422ToUYVYRow_SSE2;
  }
#endif
  alignas(16) uint8_t uyvy[kRowBufferBytes];
  // The pixels that complete the last group of six are 0.
  const int group_bytes = ((width - 1) / 6 + 1) * 12;
  const int row_bytes = 2 * ((width + 1) / 2);
  // Once before the loop is enough: the row kernels write only the whole pairs of the row, so the
  // padding behind them is still 0 for later rows.
  memset(uyvy + row_bytes, 0, group_bytes - row_bytes);
  for (int r = 0; r < rows; ++r) {
    row(src_y + RowOffset(r, src_stride_y), src_u + RowOffset(r / 2, src_stride_u),
        src_v + RowOffset(r / 2, src_stride_v), uyvy, width);
    UYVYToV210Row(uyvy, dst + RowOffset(r, dst_stride), width);
  }
  return 0;
}

// Defines one public converter. The kernel table is a static constant in the function, and all the
// work is shared in I420ToPackedRgb.
#define PIXAN_DEFINE_TO_PACKED_RGB(NAME, KERNEL, FLAG, STEP, ALIGNED_DST)                   \
  int NAME(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,   \
           const uint8_t* src_v, int src_stride_v, uint8_t* dst, int dst_stride, int width, \
           int height) {                                                                    \
    static const ArgbPackForms kForms = PIXAN_ARGB_PACK(KERNEL, FLAG, STEP, ALIGNED_DST);   \
    return I420ToPackedRgb(kForms, src_y, src_stride_y, src_u, src_stride_u, src_v,         \
                           src_stride_v, dst, dst_stride, width, height);                   \
  }

// The direct 24-bit kernels take 16 pixels, 48 bytes, at a time and want an aligned destination;
// the 16-bit ones take 4 pixels and accept any destination.
PIXAN_DEFINE_TO_PACKED_RGB(I420ToRGB24, ARGBToRGB24Row, SSSE3, 16, true)
PIXAN_DEFINE_TO_PACKED_RGB(I420ToRAW, ARGBToRAWRow, SSSE3, 16, true)
PIXAN_DEFINE_TO_PACKED_RGB(I420ToRGB565, ARGBToRGB565Row, SSE2, 4, false)
PIXAN_DEFINE_TO_PACKED_RGB(I420ToARGB1555, ARGBToARGB1555Row, SSE2, 4, false)
PIXAN_DEFINE_TO_PACKED_RGB(I420ToARGB4444, ARGBToARGB4444Row, SSE2, 4, false)

#undef PIXAN_DEFINE_TO_PACKED_RGB

int ConvertFromI420(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u,
                    int src_stride_u, const uint8_t* src_v, int src_stride_v, uint8_t* sample,
                    int dst_stride, int width, int height, uint32_t fourcc) {
  if (!src_y || !src_u || !src_v || !sample || width <= 0 || height == 0) return -1;
  // Plane sizes use the magnitude |h|, while the signed |height| goes on to the converters, which
  // do the flip inside their planes.
  const int w = width, h = height < 0 ? -height : height;
  const int hw = (w + 1) / 2, hh = (h + 1) / 2, qw = (w + 3) / 4;
  // Widened before the multiplication, because a product such as 50000 * 50000 does not fit in an
  // int.
  const ptrdiff_t luma = static_cast<ptrdiff_t>(w) * h;
  // A stride of 0 stands for rows without padding. The planar layouts do not use |dst_stride| at
  // all: their luma stride is |w|, with the chroma planes directly behind.
  auto stride_or = [dst_stride](int row_bytes) { return dst_stride != 0 ? dst_stride : row_bytes; };
  using Planar = int (*)(const uint8_t*, int, const uint8_t*, int, const uint8_t*, int,
                         uint8_t*, int, uint8_t*, int, uint8_t*, int, int, int);
  using Packed = int (*)(const uint8_t*, int, const uint8_t*, int, const uint8_t*, int,
                         uint8_t*, int, int, int);
  // A planar layout: first and second chroma planes at |first| and |second|
  // with |chroma_stride|; |swap| puts V first.
  auto planar = [&](Planar convert, ptrdiff_t first, ptrdiff_t second, int chroma_stride,
                    bool swap) {
    // For a 4 by 2 YV12 image, luma takes 8 bytes and a chroma plane 2, so V lands at 8 and U at
    // 10.
    uint8_t* u = sample + (swap ? second : first);
    uint8_t* v = sample + (swap ? first : second);
    return convert(src_y, src_stride_y, src_u, src_stride_u, src_v, src_stride_v, sample, w, u,
                   chroma_stride, v, chroma_stride, width, height);
  };
  auto packed = [&](Packed convert, int row_bytes) {
    return convert(src_y, src_stride_y, src_u, src_stride_u, src_v, src_stride_v, sample,
                   stride_or(row_bytes), width, height);
  };
  const ptrdiff_t chroma420 = static_cast<ptrdiff_t>(hw) * hh;
  switch (fourcc) {
    case FOURCC_I420:
    case FOURCC_YV12:
      return planar(I420Copy, luma, luma + chroma420, hw, fourcc == FOURCC_YV12);
    case FOURCC_I422:
    case FOURCC_YV16:
      // The chroma planes are halved in width only, so the second one lies hw * h bytes behind the
      // first.
      return planar(I420ToI422, luma, luma + static_cast<ptrdiff_t>(hw) * h, hw,
                    fourcc == FOURCC_YV16);
    case FOURCC_I444:
    case FOURCC_YV24:
      return planar(I420ToI444, luma, 2 * luma, w, fourcc == FOURCC_YV24);
    case FOURCC_I411:
      return planar(I420ToI411, luma, luma + static_cast<ptrdiff_t>(qw) * h, qw, false);
    case FOURCC_I400:
      return I420ToI400(src_y, src_stride_y, sample, stride_or(w), width, height);
    // Packed 4:2:2 rows hold whole pixel pairs: an odd width writes one
    // pair more than 2 * width bytes.
    case FOURCC_YUY2:
      return packed(I420ToYUY2, 4 * hw);
    case FOURCC_UYVY:
      return packed(I420ToUYVY, 4 * hw);
    case FOURCC_V210:
      // The default stride counts blocks of 48 pixels in 128 bytes: width 50 gives 97 / 48 = 2
      // blocks, 256 bytes. UYVYToV210Row fills 9 groups, 144 bytes, of such a row and leaves the
      // rest as it was.
      return packed(I420ToV210, (w + 47) / 48 * 128);
    case FOURCC_ARGB:
      return packed(I420ToARGB, 4 * w);
    case FOURCC_BGRA:
      return packed(I420ToBGRA, 4 * w);
    case FOURCC_ABGR:
      return packed(I420ToABGR, 4 * w);
    case FOURCC_24BG:
      return packed(I420ToRGB24, 3 * w);
    case FOURCC_RAW:
      return packed(I420ToRAW, 3 * w);
    case FOURCC_RGBP:
      return packed(I420ToRGB565, 2 * w);
    case FOURCC_RGBO:
      return packed(I420ToARGB1555, 2 * w);
    case FOURCC_R444:
      return packed(I420ToARGB4444, 2 * w);
    case FOURCC_BGGR:
    case FOURCC_GBRG:
    case FOURCC_GRBG:
    case FOURCC_RGGB:
      // The code is passed on because the four mosaics share this one converter.
      return I420ToBayer(src_y, src_stride_y, src_u, src_stride_u, src_v, src_stride_v, sample,
                         stride_or(w), width, height, fourcc);
    default:
      // Codes that exist in the enumeration but have no case above, such as NV12, M420 and MJPG,
      // end here too, with nothing written.
      return -1;
  }
}

}  // namespace pixan
