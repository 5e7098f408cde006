/*
 * Converts whole images to or from ARGB by choosing row functions once per call and running them
 * down the height. Planar YUV input goes through PlanarToARGB and single-plane input through
 * ConvertPacked; the public functions only supply a static table of row forms. Both walkers check
 * the arguments, turn a negative height into a flipped plane and then choose the kernel. That
 * order matters, because alignment is judged on the flipped pointer and stride. Calls share
 * nothing but the constant tables.
 */
#include "pixan/argb_convert.h"

#include <climits>

#include "pixan/kernel_choice.h"
#include "pixan/row.h"

namespace pixan {

namespace {

using YuvRowFn = void (*)(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, int);
// Two luma rows sharing one chroma row (4:2:0) to two RGB rows.
using YuvRowPairFn = void (*)(const uint8_t*, int, const uint8_t*, const uint8_t*, uint8_t*, int,
                              int);
using PackedRowFn = void (*)(const uint8_t*, uint8_t*, int);

// The PIXAN_YUV_FORMS macros fill this by position, so the member order must match theirs. The
// pair members have defaults because the tables without 4:2:0 forms stop after six values.
struct YuvRowForms {
  YuvRowFn portable;
#if defined(PIXAN_X86)
  YuvRowFn any, unaligned, aligned;
  // Null where there are no AVX2 forms.
  YuvRowFn avx2_any, avx2;
  // Null but for 4:2:0 chroma with AVX2 forms: those of two rows at once.
  YuvRowPairFn avx2_pair_any = nullptr, avx2_pair = nullptr;
#endif
};

// 32-bit destination rows must be countable in bytes.
bool ConvertArgsValid(const void* src, const void* dst, int width, int height) {
  // The limit is 536870911 pixels, so 4 * width cannot overflow an int. A negative height passes,
  // as it asks for a flip.
  return src && dst && width > 0 && width <= INT_MAX / 4 && height != 0;
}

// Row r reads chroma row r >> |chroma_shift| (1 for 4:2:0 chroma planes).
int PlanarToARGB(const YuvRowForms& forms, const uint8_t* src_y, int src_stride_y,
                 const uint8_t* src_u, int src_stride_u, const uint8_t* src_v,
                 int src_stride_v, uint8_t* dst_argb, int dst_stride_argb, int width,
                 int height, int chroma_shift = 0) {
  if (!src_u || !src_v || !ConvertArgsValid(src_y, dst_argb, width, height)) return -1;
  height = FlipIfNegative(dst_argb, dst_stride_argb, height);
  const KernelChoice choice;
  YuvRowFn row = forms.portable;
  int r = 0;
#if defined(PIXAN_X86)
  // Later tests override earlier ones, from the loosest form to the strictest: width 5 stays
  // portable, 12 takes the Any form, and 24 the unaligned or aligned one. Only the destination's
  // alignment is tested.
  if (choice.Has(kCpuFlagSSSE3)) {
    if (width > 7) row = forms.any;
    if (KernelChoice::Multiple(width, 8)) row = forms.unaligned;
    if (KernelChoice::Multiple(width, 8) && KernelChoice::Aligned(dst_argb, dst_stride_argb)) {
      row = forms.aligned;
    }
  }
  YuvRowPairFn pair = nullptr;
  // AVX2 replaces even the aligned SSSE3 choice, whatever the alignment: width 24 takes the Any
  // form and 32 the full one, while 8 to 15 keep the SSSE3 choice. Tables with a null avx2 skip
  // this block.
  if (forms.avx2 && choice.Has(kCpuFlagAVX2)) {
    if (width > 15) {
      row = forms.avx2_any;
      pair = forms.avx2_pair_any;
    }
    if (KernelChoice::Multiple(width, 16)) {
      row = forms.avx2;
      pair = forms.avx2_pair;
    }
  }
  // With height 5 the pairs cover rows 0 to 3 using chroma rows 0 and 1; r, src_y and dst_argb
  // then stand at row 4 for the loop below.
  if (pair != nullptr) {
    // Rows 2k and 2k + 1 share chroma row k; an odd last row goes alone.
    for (; r + 1 < height; r += 2) {
      const int c = r >> 1;
      pair(src_y, src_stride_y, src_u + RowOffset(c, src_stride_u),
           src_v + RowOffset(c, src_stride_v), dst_argb, dst_stride_argb, width);
      src_y += RowOffset(2, src_stride_y);
      dst_argb += RowOffset(2, dst_stride_argb);
    }
  }
#endif
  // Chroma is addressed from the start of its plane, not advanced, so that a row can be read
  // twice: with shift 1, rows 2 and 3 both use chroma row 1.
  for (; r < height; ++r) {
    const int c = r >> chroma_shift;
    row(src_y, src_u + RowOffset(c, src_stride_u), src_v + RowOffset(c, src_stride_v), dst_argb,
        width);
    src_y += src_stride_y;
    dst_argb += dst_stride_argb;
  }
  return 0;
}

// What a pointer and its stride must be multiples of for a SIMD form.
enum class Align { kNone = 1, k8 = 8, k16 = 16 };

// Checking pointer and stride together covers every row: a base on a 16-byte boundary with stride
// 20 would put row 1 off it. A negative stride from a flip can pass too, since -32 % 16 is 0, and
// kNone divides by 1 and so accepts everything.
bool AlignedTo(Align align, const void* p, int stride) {
  const int n = static_cast<int>(align);
  return (reinterpret_cast<uintptr_t>(p) % n) == 0 && stride % n == 0;
}

// A one-row conversion: its portable form and its one SIMD form with the
// step and alignment that form needs.
struct PackedForms {
  PackedRowFn portable;
#if defined(PIXAN_X86)
  PackedRowFn simd;
  int flag;
  int step;
  Align src_align, dst_align;
#endif
};

#if defined(PIXAN_X86)
// The leading comma belongs to the macro so that, without x86, the initializer shrinks to the
// portable function alone. The argument order is the field order of PackedForms.
#define PIXAN_PACKED_SIMD(FN, FLAG, STEP, SRC, DST) , FN, FLAG, STEP, SRC, DST
#else
#define PIXAN_PACKED_SIMD(FN, FLAG, STEP, SRC, DST)
#endif

// Converts row by row, flipping the source for a negative height.
int ConvertPacked(const PackedForms& forms, const uint8_t* src, int src_stride, uint8_t* dst,
                  int dst_stride, int width, int height) {
  if (!ConvertArgsValid(src, dst, width, height)) return -1;
  height = FlipIfNegative(src, src_stride, height);
  const KernelChoice choice;
  PackedRowFn row = forms.portable;
#if defined(PIXAN_X86)
  // There is no form for leftover pixels here, so one unmet condition sends whole rows to the
  // portable function: with a step of 16, width 40 runs portable throughout.
  if (choice.Has(forms.flag) && KernelChoice::Multiple(width, forms.step) &&
      AlignedTo(forms.src_align, src, src_stride) &&
      AlignedTo(forms.dst_align, dst, dst_stride)) {
    row = forms.simd;
  }
#endif
  for (int r = 0; r < height; ++r) {
    row(src, dst, width);
    src += src_stride;
    dst += dst_stride;
  }
  return 0;
}

#if defined(PIXAN_X86)
#define PIXAN_YUV_FORMS(NAME) \
  { NAME, NAME##_Any_SSSE3, NAME##_Unaligned_SSSE3, NAME##_SSSE3, nullptr, nullptr }
#define PIXAN_YUV_FORMS_AVX2(NAME) \
  { NAME, NAME##_Any_SSSE3, NAME##_Unaligned_SSSE3, NAME##_SSSE3, NAME##_Any_AVX2, NAME##_AVX2 }
#define PIXAN_YUV_FORMS_420(NAME, PAIR)                                                          \
  {                                                                                              \
    NAME, NAME##_Any_SSSE3, NAME##_Unaligned_SSSE3, NAME##_SSSE3, NAME##_Any_AVX2, NAME##_AVX2, \
        PAIR##_Any_AVX2, PAIR##_AVX2                                                             \
  }
#else
#define PIXAN_YUV_FORMS(NAME) \
  { NAME }
#define PIXAN_YUV_FORMS_AVX2(NAME) \
  { NAME }
#define PIXAN_YUV_FORMS_420(NAME, PAIR) \
  { NAME }
#endif

}  // namespace

int I444ToARGB(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u,
               int src_stride_u, const uint8_t* src_v, int src_stride_v, uint8_t* dst_argb,
               int dst_stride_argb, int width, int height) {
  static const YuvRowForms kForms = PIXAN_YUV_FORMS(I444ToARGBRow);
  return PlanarToARGB(kForms, src_y, src_stride_y, src_u, src_stride_u, src_v, src_stride_v,
                      dst_argb, dst_stride_argb, width, height);
}

int I422ToARGB(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u,
               int src_stride_u, const uint8_t* src_v, int src_stride_v, uint8_t* dst_argb,
               int dst_stride_argb, int width, int height) {
  static const YuvRowForms kForms = PIXAN_YUV_FORMS_AVX2(I422ToARGBRow);
  return PlanarToARGB(kForms, src_y, src_stride_y, src_u, src_stride_u, src_v, src_stride_v,
                      dst_argb, dst_stride_argb, width, height);
}

int I411ToARGB(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u,
               int src_stride_u, const uint8_t* src_v, int src_stride_v, uint8_t* dst_argb,
               int dst_stride_argb, int width, int height) {
  static const YuvRowForms kForms = PIXAN_YUV_FORMS(I411ToARGBRow);
  return PlanarToARGB(kForms, src_y, src_stride_y, src_u, src_stride_u, src_v, src_stride_v,
                      dst_argb, dst_stride_argb, width, height);
}

// 4:2:0 chroma has the same horizontal layout as 4:2:2, so the I422 rows serve here; the final
// argument 1 makes two luma rows share a chroma row. NAME##Rows gives the prefix of the pair
// kernels, for example I420ToARGBRows_AVX2.
#define PIXAN_DEFINE_I420_TO_RGB32(NAME, ROW)                                              \
  int NAME(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,   \
           const uint8_t* src_v, int src_stride_v, uint8_t* dst, int dst_stride, int width,  \
           int height) {                                                                     \
    static const YuvRowForms kForms = PIXAN_YUV_FORMS_420(ROW, NAME##Rows);                  \
    return PlanarToARGB(kForms, src_y, src_stride_y, src_u, src_stride_u, src_v,             \
                        src_stride_v, dst, dst_stride, width, height, 1);                    \
  }

PIXAN_DEFINE_I420_TO_RGB32(I420ToARGB, I422ToARGBRow)
PIXAN_DEFINE_I420_TO_RGB32(I420ToBGRA, I422ToBGRARow)
PIXAN_DEFINE_I420_TO_RGB32(I420ToABGR, I422ToABGRRow)

#undef PIXAN_DEFINE_I420_TO_RGB32

int I400ToARGB(const uint8_t* src_y, int src_stride_y, uint8_t* dst_argb,
               int dst_stride_argb, int width, int height) {
  // Eight pixels are 8 source bytes and 32 destination bytes, so successive steps keep the source
  // on an 8-byte boundary only, but the destination on a 16-byte one.
  static const PackedForms kForms = {I400ToARGBRow PIXAN_PACKED_SIMD(
      I400ToARGBRow_SSE2, kCpuFlagSSE2, 8, Align::k8, Align::k16)};
  return ConvertPacked(kForms, src_y, src_stride_y, dst_argb, dst_stride_argb, width, height);
}

int ABGRToARGB(const uint8_t* src_abgr, int src_stride_abgr, uint8_t* dst_argb,
               int dst_stride_argb, int width, int height) {
  static const PackedForms kForms = {ABGRToARGBRow PIXAN_PACKED_SIMD(
      ABGRToARGBRow_SSSE3, kCpuFlagSSSE3, 4, Align::k16, Align::k16)};
  return ConvertPacked(kForms, src_abgr, src_stride_abgr, dst_argb, dst_stride_argb, width,
                       height);
}

int RAWToARGB(const uint8_t* src_raw, int src_stride_raw, uint8_t* dst_argb,
              int dst_stride_argb, int width, int height) {
  static const PackedForms kForms = {RAWToARGBRow PIXAN_PACKED_SIMD(
      RAWToARGBRow_SSSE3, kCpuFlagSSSE3, 16, Align::kNone, Align::k16)};
  return ConvertPacked(kForms, src_raw, src_stride_raw, dst_argb, dst_stride_argb, width,
                       height);
}

int ARGBToI400(const uint8_t* src_argb, int src_stride_argb, uint8_t* dst_y,
               int dst_stride_y, int width, int height) {
  static const PackedForms kForms = {ARGBToYRow PIXAN_PACKED_SIMD(
      ARGBToYRow_SSSE3, kCpuFlagSSSE3, 16, Align::k16, Align::k16)};
  return ConvertPacked(kForms, src_argb, src_stride_argb, dst_y, dst_stride_y, width, height);
}

}  // namespace pixan
