/*
 * Fills the global kernel pointers and records beside each one the name of the variant it holds.
 * Set-up reads the capability flags, puts the plain kernel in every listed slot, then overwrites
 * slots with SIMD variants flag by flag, and raises a counter at the end. A once flag guards all
 * of this, so the pointers, names and installed flags are written by one thread and then stay
 * fixed. The query functions read that state, and the name query relies on the counter to tell
 * whether the names are complete.
 */
#include "vpk/dsp/vp8_dispatch_setup.h"

#include <atomic>
#include <mutex>

#include "vpk/dsp/vp8_denoise_filter.h"
#include "vpk/dsp/vp8_fdct.h"
#include "vpk/dsp/vp8_idct.h"
#include "vpk/dsp/vp8_loop_filter.h"
#include "vpk/dsp/vp8_mcomp.h"
#include "vpk/dsp/vp8_postproc.h"
#include "vpk/dsp/vp8_predict.h"
#include "vpk/dsp/vp8_simd.h"
#include "vpk/dsp/vp8_subtract.h"
#include "vpk/dsp/vp8_variance.h"

namespace {

// Written only while the table is filled, under the once flag.
const char* g_slot_variants[VP8_DISPATCH_SLOT_COUNT] = {};
// Not atomic: a reader must come after set-up, for example by having returned from
// vp8_dispatch_setup_once.
int g_installed_caps = 0;
std::atomic<int> g_setup_count{0};
std::once_flag g_setup_once;

// Stores a variant (of the slot's type) in its slot.
void InstallVariant(int slot, void (*function)()) {
  // The slot list expands to one case per slot, so the generic pointer is cast back to exactly the
  // type that slot is called through. A variant whose real signature differs would still compile
  // here, and calling it would be undefined.
  switch (slot) {
#define VP8_INSTALL_CASE(name, type)           \
  case VP8_SLOT_##name:                       \
    name = reinterpret_cast<type>(function);  \
    break;
    VP8_DISPATCH_SLOTS(VP8_INSTALL_CASE)
#undef VP8_INSTALL_CASE
    default:
      // An unknown slot number changes no pointer.
      break;
  }
}

}  // namespace

// The slot's name serves both as the pointer variable and, pasted after VP8_SLOT_, as its index,
// so pointer and variant name are set together.
#define VP8_INSTALL(slot, function, variant) \
  do {                                       \
    slot = function;                         \
    g_slot_variants[VP8_SLOT_##slot] = variant; \
  } while (0)
#define VP8_INSTALL_PLAIN(slot) VP8_INSTALL(slot, slot##_plain, "plain")

// Must not run again once kernels are in use: it writes the pointers without locking and would
// briefly put plain kernels back under threads calling through them.
void vp8_dispatch_setup() {
  // Read once, so the recorded flags and the variants chosen below agree even if the environment
  // changes meanwhile.
  int caps = vp8_cpu_caps();
  g_installed_caps = caps;

  // A slot added to VP8_DISPATCH_SLOTS needs a line in this list as well. Without one it has no
  // fallback, and its name stays "unset" on processors for which no SIMD variant matches.
  VP8_INSTALL_PLAIN(vp8_sixtap_predict_16x16);
  VP8_INSTALL_PLAIN(vp8_sixtap_predict_8x8);
  VP8_INSTALL_PLAIN(vp8_sixtap_predict_8x4);
  VP8_INSTALL_PLAIN(vp8_sixtap_predict_4x4);
  VP8_INSTALL_PLAIN(vp8_sixtap_predict_uv_8x8);
  VP8_INSTALL_PLAIN(vp8_bilinear_predict_16x16);
  VP8_INSTALL_PLAIN(vp8_bilinear_predict_8x8);
  VP8_INSTALL_PLAIN(vp8_bilinear_predict_8x4);
  VP8_INSTALL_PLAIN(vp8_bilinear_predict_4x4);
  VP8_INSTALL_PLAIN(vp8_copy_16x16);
  VP8_INSTALL_PLAIN(vp8_copy_8x8);
  VP8_INSTALL_PLAIN(vp8_copy_8x4);
  VP8_INSTALL_PLAIN(vp8_intra_predict_16x16);
  VP8_INSTALL_PLAIN(vp8_intra_predict_uv_8x8);

  VP8_INSTALL_PLAIN(vp8_loop_filter_mb_vertical);
  VP8_INSTALL_PLAIN(vp8_loop_filter_block_vertical);
  VP8_INSTALL_PLAIN(vp8_loop_filter_mb_block_vertical);
  VP8_INSTALL_PLAIN(vp8_loop_filter_mb_horizontal);
  VP8_INSTALL_PLAIN(vp8_loop_filter_block_horizontal);
  VP8_INSTALL_PLAIN(vp8_loop_filter_mb_edges);
  VP8_INSTALL_PLAIN(vp8_loop_filter_simple_mb_vertical);
  VP8_INSTALL_PLAIN(vp8_loop_filter_simple_mb_horizontal);
  VP8_INSTALL_PLAIN(vp8_loop_filter_simple_block_vertical);
  VP8_INSTALL_PLAIN(vp8_loop_filter_simple_block_horizontal);

  VP8_INSTALL_PLAIN(vp8_dequantize_4x4);
  VP8_INSTALL_PLAIN(vp8_dequant_idct_4x4_add);
  VP8_INSTALL_PLAIN(vp8_dequant_idct_y_16x16_add);
  VP8_INSTALL_PLAIN(vp8_dequant_idct_uv_8x8_add);
  VP8_INSTALL_PLAIN(vp8_idct_4x4_add);
  VP8_INSTALL_PLAIN(vp8_dc_only_idct_4x4_add);
  VP8_INSTALL_PLAIN(vp8_iwalsh_4x4);

  VP8_INSTALL_PLAIN(vp8_sad_16x16);
  VP8_INSTALL_PLAIN(vp8_sad_16x8);
  VP8_INSTALL_PLAIN(vp8_sad_8x16);
  VP8_INSTALL_PLAIN(vp8_sad_8x8);
  VP8_INSTALL_PLAIN(vp8_sad_4x4);
  VP8_INSTALL_PLAIN(vp8_sad_16x16_x3);
  VP8_INSTALL_PLAIN(vp8_sad_16x8_x3);
  VP8_INSTALL_PLAIN(vp8_sad_8x16_x3);
  VP8_INSTALL_PLAIN(vp8_sad_8x8_x3);
  VP8_INSTALL_PLAIN(vp8_sad_4x4_x3);
  VP8_INSTALL_PLAIN(vp8_sad_16x16_x8);
  VP8_INSTALL_PLAIN(vp8_sad_16x8_x8);
  VP8_INSTALL_PLAIN(vp8_sad_8x16_x8);
  VP8_INSTALL_PLAIN(vp8_sad_8x8_x8);
  VP8_INSTALL_PLAIN(vp8_sad_4x4_x8);
  VP8_INSTALL_PLAIN(vp8_sad_16x16_x4d);
  VP8_INSTALL_PLAIN(vp8_sad_16x8_x4d);
  VP8_INSTALL_PLAIN(vp8_sad_8x16_x4d);
  VP8_INSTALL_PLAIN(vp8_sad_8x8_x4d);
  VP8_INSTALL_PLAIN(vp8_sad_4x4_x4d);
  VP8_INSTALL_PLAIN(vp8_copy_32xn);
  VP8_INSTALL_PLAIN(vp8_variance_16x16);
  VP8_INSTALL_PLAIN(vp8_variance_16x8);
  VP8_INSTALL_PLAIN(vp8_variance_8x16);
  VP8_INSTALL_PLAIN(vp8_variance_8x8);
  VP8_INSTALL_PLAIN(vp8_variance_4x4);
  VP8_INSTALL_PLAIN(vp8_subpixel_variance_16x16);
  VP8_INSTALL_PLAIN(vp8_subpixel_variance_16x8);
  VP8_INSTALL_PLAIN(vp8_subpixel_variance_8x16);
  VP8_INSTALL_PLAIN(vp8_subpixel_variance_8x8);
  VP8_INSTALL_PLAIN(vp8_subpixel_variance_4x4);
  VP8_INSTALL_PLAIN(vp8_halfpixel_variance_h_16x16);
  VP8_INSTALL_PLAIN(vp8_halfpixel_variance_v_16x16);
  VP8_INSTALL_PLAIN(vp8_halfpixel_variance_hv_16x16);
  VP8_INSTALL_PLAIN(vp8_mse_16x16);
  VP8_INSTALL_PLAIN(vp8_sum_squares_16x16);
  VP8_INSTALL_PLAIN(vp8_sse_4x4);

  VP8_INSTALL_PLAIN(vp8_fdct_4x4);
  VP8_INSTALL_PLAIN(vp8_fdct_8x4);
  VP8_INSTALL_PLAIN(vp8_fdct_16x4);
  VP8_INSTALL_PLAIN(vp8_fdct_8x8);
  VP8_INSTALL_PLAIN(vp8_fwalsh_4x4);
  VP8_INSTALL_PLAIN(vp8_quantize_block);
  VP8_INSTALL_PLAIN(vp8_quantize_block_fast);
  // The plain version calls through the vp8_quantize_block_fast slot, so even when this slot stays
  // plain, its blocks go to whichever single-block kernel was installed.
  VP8_INSTALL_PLAIN(vp8_quantize_blocks_fast);
  VP8_INSTALL_PLAIN(vp8_subtract_block);
  VP8_INSTALL_PLAIN(vp8_subtract_mby_16x16);
  VP8_INSTALL_PLAIN(vp8_subtract_mbuv_8x8);
  VP8_INSTALL_PLAIN(vp8_subtract_fdct_mby_16x16);
  VP8_INSTALL_PLAIN(vp8_subtract_fdct_mbuv_8x8);
  VP8_INSTALL_PLAIN(vp8_block_error_4x4);
  VP8_INSTALL_PLAIN(vp8_mb_error_16x16);
  VP8_INSTALL_PLAIN(vp8_mbuv_error_8x8);
  VP8_INSTALL_PLAIN(vp8_full_search);
  VP8_INSTALL_PLAIN(vp8_diamond_search);
  VP8_INSTALL_PLAIN(vp8_refining_search);
  VP8_INSTALL_PLAIN(vp8_denoiser_filter);

  VP8_INSTALL_PLAIN(vp8_postproc_mb_down);
  VP8_INSTALL_PLAIN(vp8_postproc_mb_across);
  VP8_INSTALL_PLAIN(vp8_postproc_down_and_across);
  VP8_INSTALL_PLAIN(vp8_postproc_add_noise);
  VP8_INSTALL_PLAIN(vp8_mfqe_blend_16x16);
  VP8_INSTALL_PLAIN(vp8_mfqe_blend_8x8);

  // The SIMD variants, in rising order MMX, SSE2, SSE3, SSSE3, SSE4.1, AVX2,
  // each under its own flag: the last one present wins.
  int variant_count = 0;
  const vp8_simd_variant* variants = vp8_simd_variants(&variant_count);
  // With caps 0x14 only the SSE2 and SSSE3 passes run, and a slot with variants for both ends up
  // with the SSSE3 one. The order of these flags decides the winner, not the order of the variant
  // list.
  for (int flag : {VP8_CPU_MMX, VP8_CPU_SSE2, VP8_CPU_SSE3, VP8_CPU_SSSE3, VP8_CPU_SSE41,
                   VP8_CPU_AVX2}) {
    if ((caps & flag) == 0) {
      continue;
    }
    for (int i = 0; i < variant_count; ++i) {
      // An entry matches one exact flag. Code that should serve under two flags needs two entries,
      // as with the 4x4 variances, whose MMX code is also installed under SSE2 and then reported
      // as "sse2".
      if (variants[i].flag == flag) {
        InstallVariant(variants[i].slot, variants[i].function);
        g_slot_variants[variants[i].slot] = variants[i].variant;
      }
    }
  }
  // Raised last, so a thread that sees a nonzero count also sees the finished names.
  g_setup_count.fetch_add(1);
}

#undef VP8_INSTALL_PLAIN
#undef VP8_INSTALL

// A thread that arrives during the first run waits for it to finish, so the table is filled for
// every caller on return.
void vp8_dispatch_setup_once() { std::call_once(g_setup_once, vp8_dispatch_setup); }

const char* vp8_dispatch_slot_variant(int slot) {
  // The order matters: the range is checked before the index is used, and the count before the
  // name is read.
  if (slot < 0 || slot >= VP8_DISPATCH_SLOT_COUNT || g_setup_count.load() == 0 ||
      g_slot_variants[slot] == nullptr) {
    return "unset";
  }
  return g_slot_variants[slot];
}

// Can differ from a later instance's cm->cpu_caps: if the first set-up saw flags 1 and a later one
// sees 4, this still returns 1.
int vp8_dispatch_installed_caps() { return g_installed_caps; }

int vp8_dispatch_setup_count() { return g_setup_count.load(); }

// The two fields are read afresh for each instance, while the table keeps the flags of the first
// set-up.
void vp8_machine_setup(vp8_common* cm) {
  cm->processor_core_count = vp8_processor_count();
  cm->cpu_caps = vp8_cpu_caps();
  vp8_dispatch_setup_once();
}
