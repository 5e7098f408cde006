#include "pixan/rgb_to_i420.h"

#include "pixan/kernel_choice.h"
#include "pixan/row.h"

namespace pixan {

namespace {

using YRowFn = void (*)(const uint8_t*, uint8_t*, int);
using UVRowFn = void (*)(const uint8_t*, int, uint8_t*, uint8_t*, int);
using WidenRowFn = void (*)(const uint8_t*, uint8_t*, int);
using RowsFn = void (*)(const uint8_t*, int, uint8_t*, uint8_t*, uint8_t*, uint8_t*, int);

// The luma and chroma kernels of one 32-bit layout in all their forms.
struct RgbFamily {
  YRowFn y;
  UVRowFn uv;
#if defined(PIXAN_X86)
  YRowFn y_any, y_unaligned, y_aligned;
  UVRowFn uv_any, uv_unaligned, uv_aligned;
  YRowFn y_avx2, y_any_avx2;
  UVRowFn uv_avx2, uv_any_avx2;
  RowsFn rows_avx2;
#endif
};

#if defined(PIXAN_X86)
#define PIXAN_RGB_FAMILY(F)                                                                \
  {                                                                                        \
    F##ToYRow, F##ToUVRow, F##ToYRow_Any_SSSE3, F##ToYRow_Unaligned_SSSE3,                 \
        F##ToYRow_SSSE3, F##ToUVRow_Any_SSSE3, F##ToUVRow_Unaligned_SSSE3, F##ToUVRow_SSSE3, \
        F##ToYRow_AVX2, F##ToYRow_Any_AVX2, F##ToUVRow_AVX2, F##ToUVRow_Any_AVX2,          \
        F##ToI420Rows_AVX2                                                                 \
  }
#else
#define PIXAN_RGB_FAMILY(F) \
  { F##ToYRow, F##ToUVRow }
#endif

const RgbFamily kFamilyARGB = PIXAN_RGB_FAMILY(ARGB);
const RgbFamily kFamilyBGRA = PIXAN_RGB_FAMILY(BGRA);
const RgbFamily kFamilyABGR = PIXAN_RGB_FAMILY(ABGR);

// A widening kernel of a 24-bit or 16-bit layout.
struct WidenForms {
  int bytes_per_pixel;
  WidenRowFn portable;
#if defined(PIXAN_X86)
  WidenRowFn simd;
  int flag;  // feature the SIMD form needs
  int step;  // pixels per SIMD step
  // Bytes a row must hold for a SIMD read of a partial last step to stay
  // inside the row below it.
  int min_row_bytes;
#endif
};

#if defined(PIXAN_X86)
const WidenForms kWidenRGB24 = {3, RGB24ToARGBRow, RGB24ToARGBRow_SSSE3, kCpuFlagSSSE3, 16, 48};
const WidenForms kWidenRAW = {3, RAWToARGBRow, RAWToARGBRow_SSSE3, kCpuFlagSSSE3, 16, 48};
const WidenForms kWidenRGB565 = {2, RGB565ToARGBRow, RGB565ToARGBRow_SSE2, kCpuFlagSSE2, 8, 16};
const WidenForms kWidenARGB1555 = {2, ARGB1555ToARGBRow, ARGB1555ToARGBRow_SSE2,
                                   kCpuFlagSSE2, 8, 16};
const WidenForms kWidenARGB4444 = {2, ARGB4444ToARGBRow, ARGB4444ToARGBRow_SSE2,
                                   kCpuFlagSSE2, 8, 16};
#else
const WidenForms kWidenRGB24 = {3, RGB24ToARGBRow};
const WidenForms kWidenRAW = {3, RAWToARGBRow};
const WidenForms kWidenRGB565 = {2, RGB565ToARGBRow};
const WidenForms kWidenARGB1555 = {2, ARGB1555ToARGBRow};
const WidenForms kWidenARGB4444 = {2, ARGB4444ToARGBRow};
#endif

struct I420Planes {
  uint8_t* y;
  int stride_y;
  uint8_t* u;
  int stride_u;
  uint8_t* v;
  int stride_v;
};

bool I420ArgsValid(const uint8_t* src, const I420Planes& dst, int width, int height) {
  return src && dst.y && dst.u && dst.v && width > 0 && height != 0;
}

// Rows in pairs: one chroma row from both, then the luma row of each (one
// when an odd last row is paired with itself).
void PairRows(YRowFn y_row, UVRowFn uv_row, const uint8_t* row0, const uint8_t* row1,
              bool two_rows, const I420Planes& dst, int pair, int width) {
  uv_row(row0, static_cast<int>(row1 - row0), dst.u + RowOffset(pair, dst.stride_u),
         dst.v + RowOffset(pair, dst.stride_v), width);
  y_row(row0, dst.y + RowOffset(2 * pair, dst.stride_y), width);
  if (two_rows) y_row(row1, dst.y + RowOffset(2 * pair + 1, dst.stride_y), width);
}

// Calls |convert(pair, first, second)| with the source row numbers of each
// pair of rows; an odd last row comes paired with itself.
template <typename Convert>
void ForEachRowPair(int height, Convert convert) {
  int pair = 0;
  for (; 2 * pair + 1 < height; ++pair) convert(pair, 2 * pair, 2 * pair + 1);
  if (height & 1) convert(pair, height - 1, height - 1);
}

// The luma and chroma kernels for one call over rows of 32-bit pixels.
void ChooseRgbKernels(const KernelChoice& choice, const RgbFamily& family, int width,
                      bool source_aligned, const I420Planes& dst, YRowFn* y_row,
                      UVRowFn* uv_row) {
  *y_row = family.y;
  *uv_row = family.uv;
#if defined(PIXAN_X86)
  if (!choice.Has(kCpuFlagSSSE3)) return;
  if (width > 16) {
    *y_row = family.y_any;
    *uv_row = family.uv_any;
  }
  if (KernelChoice::Multiple(width, 16)) {
    *y_row = family.y_unaligned;
    *uv_row = family.uv_unaligned;
    if (source_aligned) {
      *uv_row = family.uv_aligned;
      if (KernelChoice::Aligned(dst.y, dst.stride_y)) *y_row = family.y_aligned;
    }
  }
  // The AVX2 forms give the SSSE3 forms' bytes and need no alignment.
  if (choice.Has(kCpuFlagAVX2) && width >= 32) {
    const bool whole = KernelChoice::Multiple(width, 32);
    *y_row = whole ? family.y_avx2 : family.y_any_avx2;
    *uv_row = whole ? family.uv_avx2 : family.uv_any_avx2;
  }
#else
  (void)choice;
  (void)width;
  (void)source_aligned;
  (void)dst;
#endif
}

int Rgb32ToI420(const RgbFamily& family, const uint8_t* src, int src_stride,
                const I420Planes& dst, int width, int height) {
  if (!I420ArgsValid(src, dst, width, height)) return -1;
  height = FlipIfNegative(src, src_stride, height);
  YRowFn y_row;
  UVRowFn uv_row;
  const KernelChoice choice;
  ChooseRgbKernels(choice, family, width, KernelChoice::Aligned(src, src_stride), dst, &y_row,
                   &uv_row);
  RowsFn rows = nullptr;
#if defined(PIXAN_X86)
  // Whole steps of 32: both rows of a pair at once (the odd last row alone).
  if (choice.Has(kCpuFlagSSSE3) && choice.Has(kCpuFlagAVX2) &&
      KernelChoice::Multiple(width, 32)) {
    rows = family.rows_avx2;
  }
#endif
  ForEachRowPair(height, [&](int pair, int first, int second) {
    const uint8_t* row0 = src + RowOffset(first, src_stride);
    const uint8_t* row1 = src + RowOffset(second, src_stride);
    if (rows != nullptr && first != second) {
      rows(row0, static_cast<int>(row1 - row0), dst.y + RowOffset(2 * pair, dst.stride_y),
           dst.y + RowOffset(2 * pair + 1, dst.stride_y), dst.u + RowOffset(pair, dst.stride_u),
           dst.v + RowOffset(pair, dst.stride_v), width);
      return;
    }
    PairRows(y_row, uv_row, row0, row1, first != second, dst, pair, width);
  });
  return 0;
}

// 24-bit and 16-bit sources: each row is widened into an aligned ARGB row of
// our own, then converted as a 32-bit ARGB row.
int WidenedToI420(const WidenForms& widen, const uint8_t* src, int src_stride,
                  const I420Planes& dst, int width, int height) {
  if (!I420ArgsValid(src, dst, width, height)) return -1;
  if (width > kMaxRowBufferPixels) return -1;
  height = FlipIfNegative(src, src_stride, height);
  const KernelChoice choice;
  WidenRowFn widen_row = widen.portable;
  // The SIMD widening reads whole steps. A row that is not a whole number of
  // steps then reads into the row below it, which is why the choice admits
  // such widths only for non-negative strides; the last row has no row below
  // it, so it is always widened by the portable kernel in that case.
  WidenRowFn widen_last = widen.portable;
#if defined(PIXAN_X86)
  if (choice.Has(widen.flag) &&
      (KernelChoice::Multiple(width, 16) ||
       (src_stride >= 0 && (height & 1) &&
        widen.bytes_per_pixel * width >= widen.min_row_bytes))) {
    widen_row = widen.simd;
    if (KernelChoice::Multiple(width, widen.step)) widen_last = widen.simd;
  }
#endif
  // The intermediate rows are always aligned.
  YRowFn y_row;
  UVRowFn uv_row;
  ChooseRgbKernels(choice, kFamilyARGB, width, true, dst, &y_row, &uv_row);
  alignas(16) uint8_t rows[2 * kRowBufferBytes];
  uint8_t* const row0 = rows;
  uint8_t* const row1 = rows + kRowBufferBytes;
  ForEachRowPair(height, [&](int pair, int first, int second) {
    if (first == second) {
      widen_last(src + RowOffset(first, src_stride), row0, width);
      PairRows(y_row, uv_row, row0, row0, false, dst, pair, width);
      return;
    }
    widen_row(src + RowOffset(first, src_stride), row0, width);
    widen_row(src + RowOffset(second, src_stride), row1, width);
    PairRows(y_row, uv_row, row0, row1, true, dst, pair, width);
  });
  return 0;
}

}  // namespace

#define PIXAN_DEFINE_TO_I420(NAME, CONVERT, TABLE)                                         \
  int NAME(const uint8_t* src, int src_stride, uint8_t* dst_y, int dst_stride_y,           \
           uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width,   \
           int height) {                                                                    \
    const I420Planes dst = {dst_y, dst_stride_y, dst_u, dst_stride_u, dst_v, dst_stride_v}; \
    return CONVERT(TABLE, src, src_stride, dst, width, height);                            \
  }

PIXAN_DEFINE_TO_I420(ARGBToI420, Rgb32ToI420, kFamilyARGB)
PIXAN_DEFINE_TO_I420(BGRAToI420, Rgb32ToI420, kFamilyBGRA)
PIXAN_DEFINE_TO_I420(ABGRToI420, Rgb32ToI420, kFamilyABGR)
PIXAN_DEFINE_TO_I420(RGB24ToI420, WidenedToI420, kWidenRGB24)
PIXAN_DEFINE_TO_I420(RAWToI420, WidenedToI420, kWidenRAW)
PIXAN_DEFINE_TO_I420(RGB565ToI420, WidenedToI420, kWidenRGB565)
PIXAN_DEFINE_TO_I420(ARGB1555ToI420, WidenedToI420, kWidenARGB1555)
PIXAN_DEFINE_TO_I420(ARGB4444ToI420, WidenedToI420, kWidenARGB4444)

#undef PIXAN_DEFINE_TO_I420

}  // namespace pixan
