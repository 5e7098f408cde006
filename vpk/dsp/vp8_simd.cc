/*
 * Connects dispatch slot numbers with the functions that can fill them. A constant table lists the
 * versions written for particular instruction sets, and a switch generated from the slot list
 * gives the plain version of a slot. Nothing here tests the processor or chooses a function: each
 * table entry carries the flag that a caller needs for that decision. Function addresses leave
 * this code as void (*)() and must be cast back to the kernel's real type before a call, since
 * calling through a different function type is undefined.
 */
#include "vpk/dsp/vp8_simd.h"

#include "vpk/dsp/vp8_denoise_filter.h"
#include "vpk/dsp/vp8_fdct.h"
#include "vpk/dsp/vp8_idct.h"
#include "vpk/dsp/vp8_loop_filter.h"
#include "vpk/dsp/vp8_mcomp.h"
#include "vpk/dsp/vp8_postproc.h"
#include "vpk/dsp/vp8_predict.h"
#include "vpk/dsp/vp8_subtract.h"
#include "vpk/dsp/vp8_variance.h"

namespace {

// Builds one table entry from a kernel name. VP8_VARIANT(vp8_copy_8x8, mmx, VP8_CPU_MMX) gives the
// slot VP8_SLOT_vp8_copy_8x8, the flag, the string "mmx" and the address of vp8_copy_8x8_mmx. A
// name without a matching slot constant or declared function therefore fails to compile. The
// expansion ends in a comma, which is why the uses in the table are written one after another
// without separators.
#define VP8_VARIANT(slot, suffix, flag) \
  {VP8_SLOT_##slot, flag, #suffix, reinterpret_cast<void (*)()>(&slot##_##suffix)},
// Expands to five entries, one for each block size from 16x16 to 4x4. The form keeps its trailing
// underscore because the size is pasted straight onto it: sad_ becomes vp8_sad_16x16 and so on.
// Use it only where all five sizes have a function with that suffix; otherwise list the sizes
// singly, as the SSE2 variances do.
#define VP8_SIZE_VARIANTS(form, suffix, flag)                                  \
  VP8_VARIANT(vp8_##form##16x16, suffix, flag)                                 \
  VP8_VARIANT(vp8_##form##16x8, suffix, flag) VP8_VARIANT(vp8_##form##8x16, suffix, flag) \
      VP8_VARIANT(vp8_##form##8x8, suffix, flag) VP8_VARIANT(vp8_##form##4x4, suffix, flag)
// Same five sizes for kernels whose name goes on after the size. With sad_, _x4d and sse3 the
// first entry refers to vp8_sad_16x16_x4d_sse3, so the tail must bring its own leading underscore.
#define VP8_SIZE_VARIANTS_X(form, tail, suffix, flag)                          \
  VP8_VARIANT(vp8_##form##16x16##tail, suffix, flag)                           \
  VP8_VARIANT(vp8_##form##16x8##tail, suffix, flag)                            \
  VP8_VARIANT(vp8_##form##8x16##tail, suffix, flag)                            \
  VP8_VARIANT(vp8_##form##8x8##tail, suffix, flag) VP8_VARIANT(vp8_##form##4x4##tail, suffix, flag)

// Entries are grouped by kind of work, so those of one slot need not be adjacent: vp8_sad_16x16
// appears for MMX, SSE2, SSE3 and AVX2 in separate places. Within a slot the entries run from the
// older instruction set to the newer one. Keep that order when adding one, because a reader that
// lets later matches replace earlier ones would otherwise end with an older version. A slot may
// skip sets, as vp8_sixtap_predict_4x4 goes from MMX to SSSE3. The table is const and not
// constexpr because reinterpret_cast is not allowed in a constant expression.
const vp8_simd_variant kVariants[] = {
    // Prediction.
    VP8_VARIANT(vp8_sixtap_predict_16x16, mmx, VP8_CPU_MMX)
    VP8_VARIANT(vp8_sixtap_predict_8x8, mmx, VP8_CPU_MMX)
    VP8_VARIANT(vp8_sixtap_predict_8x4, mmx, VP8_CPU_MMX)
    VP8_VARIANT(vp8_sixtap_predict_4x4, mmx, VP8_CPU_MMX)
    VP8_VARIANT(vp8_sixtap_predict_16x16, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_sixtap_predict_8x8, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_sixtap_predict_8x4, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_sixtap_predict_16x16, ssse3, VP8_CPU_SSSE3)
    VP8_VARIANT(vp8_sixtap_predict_8x8, ssse3, VP8_CPU_SSSE3)
    VP8_VARIANT(vp8_sixtap_predict_8x4, ssse3, VP8_CPU_SSSE3)
    VP8_VARIANT(vp8_sixtap_predict_4x4, ssse3, VP8_CPU_SSSE3)
    VP8_VARIANT(vp8_sixtap_predict_16x16, avx2, VP8_CPU_AVX2)
    VP8_VARIANT(vp8_sixtap_predict_8x8, avx2, VP8_CPU_AVX2)
    VP8_VARIANT(vp8_sixtap_predict_8x4, avx2, VP8_CPU_AVX2)
    VP8_VARIANT(vp8_sixtap_predict_uv_8x8, mmx, VP8_CPU_MMX)
    VP8_VARIANT(vp8_sixtap_predict_uv_8x8, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_sixtap_predict_uv_8x8, ssse3, VP8_CPU_SSSE3)
    VP8_VARIANT(vp8_sixtap_predict_uv_8x8, avx2, VP8_CPU_AVX2)
    VP8_VARIANT(vp8_bilinear_predict_16x16, mmx, VP8_CPU_MMX)
    VP8_VARIANT(vp8_bilinear_predict_8x8, mmx, VP8_CPU_MMX)
    VP8_VARIANT(vp8_bilinear_predict_8x4, mmx, VP8_CPU_MMX)
    VP8_VARIANT(vp8_bilinear_predict_4x4, mmx, VP8_CPU_MMX)
    VP8_VARIANT(vp8_bilinear_predict_16x16, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_bilinear_predict_8x8, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_copy_16x16, mmx, VP8_CPU_MMX)
    VP8_VARIANT(vp8_copy_8x8, mmx, VP8_CPU_MMX)
    VP8_VARIANT(vp8_copy_8x4, mmx, VP8_CPU_MMX)
    VP8_VARIANT(vp8_copy_16x16, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_intra_predict_16x16, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_intra_predict_uv_8x8, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_intra_predict_16x16, ssse3, VP8_CPU_SSSE3)
    VP8_VARIANT(vp8_intra_predict_uv_8x8, ssse3, VP8_CPU_SSSE3)
    VP8_VARIANT(vp8_bilinear_predict_16x16, ssse3, VP8_CPU_SSSE3)
    VP8_VARIANT(vp8_bilinear_predict_8x8, ssse3, VP8_CPU_SSSE3)

    // Loop filters.
    VP8_VARIANT(vp8_loop_filter_mb_vertical, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_loop_filter_block_vertical, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_loop_filter_mb_block_vertical, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_loop_filter_mb_horizontal, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_loop_filter_block_horizontal, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_loop_filter_mb_edges, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_loop_filter_simple_mb_vertical, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_loop_filter_simple_mb_horizontal, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_loop_filter_simple_block_vertical, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_loop_filter_simple_block_horizontal, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_loop_filter_mb_vertical, avx2, VP8_CPU_AVX2)
    VP8_VARIANT(vp8_loop_filter_block_vertical, avx2, VP8_CPU_AVX2)
    VP8_VARIANT(vp8_loop_filter_mb_block_vertical, avx2, VP8_CPU_AVX2)
    VP8_VARIANT(vp8_loop_filter_mb_horizontal, avx2, VP8_CPU_AVX2)
    VP8_VARIANT(vp8_loop_filter_block_horizontal, avx2, VP8_CPU_AVX2)
    VP8_VARIANT(vp8_loop_filter_mb_edges, avx2, VP8_CPU_AVX2)

    // Inverse transforms.
    VP8_VARIANT(vp8_dequantize_4x4, mmx, VP8_CPU_MMX)
    VP8_VARIANT(vp8_dequant_idct_4x4_add, mmx, VP8_CPU_MMX)
    VP8_VARIANT(vp8_dequant_idct_y_16x16_add, mmx, VP8_CPU_MMX)
    VP8_VARIANT(vp8_dequant_idct_y_16x16_add, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_dequant_idct_y_16x16_add, avx2, VP8_CPU_AVX2)
    VP8_VARIANT(vp8_dequant_idct_uv_8x8_add, mmx, VP8_CPU_MMX)
    VP8_VARIANT(vp8_dequant_idct_uv_8x8_add, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_dequant_idct_uv_8x8_add, avx2, VP8_CPU_AVX2)
    VP8_VARIANT(vp8_idct_4x4_add, mmx, VP8_CPU_MMX)
    VP8_VARIANT(vp8_dc_only_idct_4x4_add, mmx, VP8_CPU_MMX)
    VP8_VARIANT(vp8_iwalsh_4x4, mmx, VP8_CPU_MMX)
    VP8_VARIANT(vp8_iwalsh_4x4, sse2, VP8_CPU_SSE2)

    // Block-matching metrics.
    VP8_SIZE_VARIANTS(sad_, mmx, VP8_CPU_MMX)
    VP8_SIZE_VARIANTS(sad_, sse2, VP8_CPU_SSE2)
    VP8_SIZE_VARIANTS(variance_, mmx, VP8_CPU_MMX)
    VP8_VARIANT(vp8_variance_16x16, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_variance_16x8, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_variance_8x16, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_variance_8x8, sse2, VP8_CPU_SSE2)
    // The 4x4 variances have no SSE2 code of their own: their SSE2 entry is
    // the MMX code, so SSE2 alone selects it too.
    {VP8_SLOT_vp8_variance_4x4, VP8_CPU_SSE2, "sse2",
     reinterpret_cast<void (*)()>(&vp8_variance_4x4_mmx)},
    VP8_SIZE_VARIANTS(subpixel_variance_, mmx, VP8_CPU_MMX)
    VP8_VARIANT(vp8_subpixel_variance_16x16, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_subpixel_variance_16x8, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_subpixel_variance_8x16, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_subpixel_variance_8x8, sse2, VP8_CPU_SSE2)
    {VP8_SLOT_vp8_subpixel_variance_4x4, VP8_CPU_SSE2, "sse2",
     reinterpret_cast<void (*)()>(&vp8_subpixel_variance_4x4_mmx)},
    VP8_VARIANT(vp8_halfpixel_variance_h_16x16, mmx, VP8_CPU_MMX)
    VP8_VARIANT(vp8_halfpixel_variance_v_16x16, mmx, VP8_CPU_MMX)
    VP8_VARIANT(vp8_halfpixel_variance_hv_16x16, mmx, VP8_CPU_MMX)
    VP8_VARIANT(vp8_halfpixel_variance_h_16x16, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_halfpixel_variance_v_16x16, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_halfpixel_variance_hv_16x16, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_mse_16x16, mmx, VP8_CPU_MMX)
    VP8_VARIANT(vp8_mse_16x16, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_sum_squares_16x16, mmx, VP8_CPU_MMX)
    VP8_VARIANT(vp8_sum_squares_16x16, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_sse_4x4, mmx, VP8_CPU_MMX)
    VP8_VARIANT(vp8_copy_32xn, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_copy_32xn, sse3, VP8_CPU_SSE3)
    VP8_VARIANT(vp8_sad_16x16, sse3, VP8_CPU_SSE3)
    VP8_SIZE_VARIANTS_X(sad_, _x3, sse3, VP8_CPU_SSE3)
    VP8_SIZE_VARIANTS_X(sad_, _x4d, sse3, VP8_CPU_SSE3)
    VP8_VARIANT(vp8_sad_16x16_x3, ssse3, VP8_CPU_SSSE3)
    VP8_VARIANT(vp8_sad_16x8_x3, ssse3, VP8_CPU_SSSE3)
    VP8_VARIANT(vp8_subpixel_variance_16x16, ssse3, VP8_CPU_SSSE3)
    VP8_VARIANT(vp8_subpixel_variance_16x8, ssse3, VP8_CPU_SSSE3)
    VP8_SIZE_VARIANTS_X(sad_, _x8, sse41, VP8_CPU_SSE41)
    VP8_VARIANT(vp8_sad_16x16, avx2, VP8_CPU_AVX2)
    VP8_VARIANT(vp8_sad_16x8, avx2, VP8_CPU_AVX2)
    VP8_VARIANT(vp8_sad_16x16_x4d, avx2, VP8_CPU_AVX2)
    VP8_VARIANT(vp8_variance_16x16, avx2, VP8_CPU_AVX2)
    VP8_VARIANT(vp8_variance_16x8, avx2, VP8_CPU_AVX2)
    VP8_VARIANT(vp8_subpixel_variance_16x16, avx2, VP8_CPU_AVX2)
    VP8_VARIANT(vp8_subpixel_variance_16x8, avx2, VP8_CPU_AVX2)
    VP8_VARIANT(vp8_mse_16x16, avx2, VP8_CPU_AVX2)
    VP8_VARIANT(vp8_variance_8x8, avx2, VP8_CPU_AVX2)
    VP8_VARIANT(vp8_subpixel_variance_8x8, avx2, VP8_CPU_AVX2)

    // Forward transforms and quantisers.
    VP8_VARIANT(vp8_fdct_4x4, mmx, VP8_CPU_MMX)
    VP8_VARIANT(vp8_fdct_8x4, mmx, VP8_CPU_MMX)
    VP8_VARIANT(vp8_fdct_4x4, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_fdct_8x4, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_fdct_16x4, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_fdct_8x8, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_fdct_16x4, avx2, VP8_CPU_AVX2)
    VP8_VARIANT(vp8_fdct_8x8, avx2, VP8_CPU_AVX2)
    VP8_VARIANT(vp8_fwalsh_4x4, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_fwalsh_4x4, avx2, VP8_CPU_AVX2)
    VP8_VARIANT(vp8_quantize_block_fast, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_quantize_block_fast, ssse3, VP8_CPU_SSSE3)
    VP8_VARIANT(vp8_quantize_block_fast, avx2, VP8_CPU_AVX2)
    VP8_VARIANT(vp8_quantize_blocks_fast, avx2, VP8_CPU_AVX2)
    VP8_VARIANT(vp8_quantize_block, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_quantize_block, sse41, VP8_CPU_SSE41)

    // Motion searches.
    VP8_VARIANT(vp8_diamond_search, sse3, VP8_CPU_SSE3)
    VP8_VARIANT(vp8_refining_search, sse3, VP8_CPU_SSE3)
    VP8_VARIANT(vp8_full_search, sse3, VP8_CPU_SSE3)
    VP8_VARIANT(vp8_full_search, sse41, VP8_CPU_SSE41)

    // Denoiser.
    VP8_VARIANT(vp8_denoiser_filter, sse2, VP8_CPU_SSE2)

    // Post-processing.
    VP8_VARIANT(vp8_postproc_down_and_across, mmx, VP8_CPU_MMX)
    VP8_VARIANT(vp8_postproc_down_and_across, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_postproc_mb_across, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_postproc_mb_down, mmx, VP8_CPU_MMX)
    VP8_VARIANT(vp8_postproc_mb_down, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_postproc_add_noise, mmx, VP8_CPU_MMX)
    VP8_VARIANT(vp8_postproc_add_noise, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_mfqe_blend_16x16, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_mfqe_blend_8x8, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_postproc_down_and_across, avx2, VP8_CPU_AVX2)
    VP8_VARIANT(vp8_postproc_mb_across, avx2, VP8_CPU_AVX2)
    VP8_VARIANT(vp8_postproc_mb_down, avx2, VP8_CPU_AVX2)

    // Residual coding.
    VP8_VARIANT(vp8_subtract_block, mmx, VP8_CPU_MMX)
    VP8_VARIANT(vp8_subtract_mby_16x16, mmx, VP8_CPU_MMX)
    VP8_VARIANT(vp8_subtract_mbuv_8x8, mmx, VP8_CPU_MMX)
    VP8_VARIANT(vp8_block_error_4x4, mmx, VP8_CPU_MMX)
    VP8_VARIANT(vp8_mb_error_16x16, mmx, VP8_CPU_MMX)
    VP8_VARIANT(vp8_mbuv_error_8x8, mmx, VP8_CPU_MMX)
    VP8_VARIANT(vp8_subtract_block, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_subtract_mby_16x16, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_subtract_mbuv_8x8, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_block_error_4x4, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_mb_error_16x16, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_mbuv_error_8x8, sse2, VP8_CPU_SSE2)
    VP8_VARIANT(vp8_subtract_mby_16x16, avx2, VP8_CPU_AVX2)
    VP8_VARIANT(vp8_subtract_mbuv_8x8, avx2, VP8_CPU_AVX2)
    VP8_VARIANT(vp8_subtract_fdct_mby_16x16, avx2, VP8_CPU_AVX2)
    VP8_VARIANT(vp8_subtract_fdct_mbuv_8x8, avx2, VP8_CPU_AVX2)
};

#undef VP8_SIZE_VARIANTS_X
#undef VP8_SIZE_VARIANTS
#undef VP8_VARIANT

}  // namespace

// Hands out the whole table and writes its length through count, which must not be null because it
// is stored to without a check. The table has no closing entry, so a reader has to stop at that
// length. The length counts entries and not slots, since one slot can have several.
const vp8_simd_variant* vp8_simd_variants(int* count) {
  *count = static_cast<int>(sizeof(kVariants) / sizeof(kVariants[0]));
  // The array has static storage duration, so the pointer stays valid while the program runs and
  // must not be freed.
  return kVariants;
}

// Takes a slot number and returns a pointer to a function, which is what the nested declarator
// spells out. The address comes back without its real signature, just like those in the table, so
// the caller has to know the type that belongs to the slot.
void (*vp8_plain_kernel(int slot))() {
  switch (slot) {
// Turns one item of the slot list into a case label and a return. The type argument is accepted
// because the list supplies it, but it is not needed here, as the address is cast to the common
// pointer type anyway.
#define VP8_PLAIN_CASE(name, type) \
  case VP8_SLOT_##name:            \
    return reinterpret_cast<void (*)()>(&name##_plain);
    // Applies the macro to the entire slot list, so a slot added there gets its case without an
    // edit here. It also needs a declared function with the _plain suffix, or this switch stops
    // compiling; two items with the same slot value would clash as duplicate case labels.
    VP8_DISPATCH_SLOTS(VP8_PLAIN_CASE)
#undef VP8_PLAIN_CASE
    default:
      // Reached for a number that matches no listed slot, such as a negative one or one past the
      // end, so a caller with an unchecked slot must test for null before calling.
      return nullptr;
  }
}
