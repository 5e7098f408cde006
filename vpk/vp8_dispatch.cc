/*
 * Fills a table of kernel function pointers to match the processor it runs on. Setup works out the
 * usable CPU features from cpuid and two environment variables, gives each listed slot its plain
 * function, then overwrites slots with the SIMD variants those features allow. The pointers, the
 * variant names and the installed feature flags are shared globals written by setup, so setup has
 * to finish before a kernel is called. One list macro generates the pointers, their printable
 * names and the install switch, which keeps the three in step. The remaining functions report what
 * was installed and let tests replace the processor queries.
 */
#include "vpk/vp8_dispatch.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "vpk/vp8_denoiser.h"
#include "vpk/vp8_fdct.h"
#include "vpk/vp8_idct.h"
#include "vpk/vp8_loop_filter.h"
#include "vpk/vp8_mcomp.h"
#include "vpk/vp8_postproc.h"
#include "vpk/vp8_predict.h"
#include "vpk/vp8_simd.h"
#include "vpk/vp8_subtract.h"
#include "vpk/vp8_variance.h"

// Each slot starts as a null pointer, so calling a kernel before setup would jump through null.
#define VP8_DEFINE_SLOT(name, type) type name = nullptr;
VP8_DISPATCH_SLOTS(VP8_DEFINE_SLOT)
#undef VP8_DEFINE_SLOT

namespace {

// Indexed by slot number. The names come from the same list as the pointers, so a slot added to
// the list gets its name here too.
const char* const kSlotNames[VP8_DISPATCH_SLOT_COUNT] = {
#define VP8_SLOT_NAME(name, type) #name,
    VP8_DISPATCH_SLOTS(VP8_SLOT_NAME)
#undef VP8_SLOT_NAME
};

// Written only while the table is filled, under the once flag.
const char* g_slot_variants[VP8_DISPATCH_SLOT_COUNT] = {};
// The flags used by the latest fill, which stay 0 until setup has run.
int g_installed_caps = 0;
std::atomic<int> g_setup_count{0};
std::once_flag g_setup_once;

// Test hooks: null means the platform's real function is used.
std::atomic<bool (*)(uint32_t, platform::CpuIdRegisters*)> g_cpuid{nullptr};
std::atomic<int (*)()> g_processor_count{nullptr};

// An environment value as flags: unset or empty is |*present| false;
// text that does not parse as a base-0 integer is 0.
int ReadCapsVariable(const char* variable, bool* present) {
  const char* text = getenv(variable);
  *present = text != nullptr && text[0] != '\0';
  if (!*present) {
    return 0;
  }
  // Base 0 reads "0x10" as 16, "010" as 8 and "10" as 10. Text after the number is ignored, and
  // |end| stays at the start when there are no digits.
  char* end = nullptr;
  long value = strtol(text, &end, 0);
  if (end == text) {
    return 0;
  }
  return static_cast<int>(value);
}

// Asks the processor itself, without looking at the environment. A cpuid call that fails gives 0,
// which leaves the plain kernels in place.
int DetectCpuCaps() {
  auto cpuid = g_cpuid.load();
  if (cpuid == nullptr) {
    cpuid = &platform::CpuId;
  }
  platform::CpuIdRegisters regs;
  // Leaf 0 returns the highest supported leaf in eax, so 0 there means leaf 1 cannot be asked for.
  if (!cpuid(0, &regs) || regs.eax == 0) {
    return 0;
  }
  if (!cpuid(1, &regs)) {
    return 0;
  }
  int flags = 0;
  if (regs.edx & (1u << 23)) flags |= VP8_CPU_MMX;
  if (regs.edx & (1u << 25)) flags |= VP8_CPU_SSE;
  if (regs.edx & (1u << 26)) flags |= VP8_CPU_SSE2;
  if (regs.ecx & (1u << 0)) flags |= VP8_CPU_SSE3;
  if (regs.ecx & (1u << 9)) flags |= VP8_CPU_SSSE3;
  if (regs.ecx & (1u << 19)) flags |= VP8_CPU_SSE41;
  // AVX2 needs AVX with the system's XSAVE (leaf 1), the feature itself
  // (leaf 7) and the saved 128- and 256-bit register state.
  const uint32_t kAvxBits = (1u << 27) | (1u << 28);
  uint64_t saved = 0;
  // The order of the conditions matters: leaf 1's ecx is tested first because the later cpuid
  // calls overwrite |regs|, and leaf 7 is asked for only after leaf 0 has shown that it exists.
  // The saved mask needs both bits 1 and 2: a mask of 7 gives 7 & 6 = 6 and passes, while 3 gives
  // 2 and fails.
  if ((regs.ecx & kAvxBits) == kAvxBits && cpuid(0, &regs) && regs.eax >= 7 &&
      cpuid(7, &regs) && (regs.ebx & (1u << 5)) && platform::ReadSavedStateMask(&saved) &&
      (saved & 6u) == 6u) {
    flags |= VP8_CPU_AVX2;
  }
  return flags;
}

}  // namespace

// VPK_SIMD_CAPS takes precedence, and when it is set the mask variable is not read. Since
// unparsable text counts as present with the value 0, a mistyped value in either variable turns
// all SIMD variants off.
int vp8_cpu_caps() {
  bool present = false;
  int forced = ReadCapsVariable("VPK_SIMD_CAPS", &present);
  if (present) {
    // An override can only take features away: naming one the processor
    // lacks would end the process at the first kernel call.
    return forced & DetectCpuCaps();
  }
  int mask = ReadCapsVariable("VPK_SIMD_CAPS_MASK", &present);
  if (!present) {
    // Without a mask all bits are kept; the 0 returned for an unset variable would have removed
    // them.
    mask = ~0;
  }
  return DetectCpuCaps() & mask;
}

int vp8_cpu_detected_caps() { return DetectCpuCaps(); }

namespace {

// Stores a variant (of the slot's type) in its slot.
void InstallVariant(int slot, void (*function)()) {
  // The variant arrives as a generic function pointer and is cast back to the slot's own type. It
  // must really have that type, because calling a function through a different one is undefined.
  switch (slot) {
#define VP8_INSTALL_CASE(name, type)           \
  case VP8_SLOT_##name:                       \
    name = reinterpret_cast<type>(function);  \
    break;
    VP8_DISPATCH_SLOTS(VP8_INSTALL_CASE)
#undef VP8_INSTALL_CASE
    default:
      break;
  }
}

}  // namespace

// Sets the pointer and its recorded variant name together, so the two cannot disagree. The
// do/while wrapper makes the pair act as one statement.
#define VP8_INSTALL(slot, function, variant) \
  do {                                       \
    slot = function;                         \
    g_slot_variants[VP8_SLOT_##slot] = variant; \
  } while (0)
// Token pasting builds the function name: vp8_sad_4x4 installs vp8_sad_4x4_plain.
#define VP8_INSTALL_PLAIN(slot) VP8_INSTALL(slot, slot##_plain, "plain")

// The plain functions go in first, so that a slot without a suitable SIMD variant still has a
// function, even with flags of 0. The slots are ordinary variables without a lock, so a direct
// call must not overlap with other threads using them.
void vp8_dispatch_setup() {
  int caps = vp8_cpu_caps();
  g_installed_caps = caps;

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
  // With SSE2 and AVX2 present, a slot that has both variants is written twice and ends with
  // AVX2's, while one that has just an SSE2 variant keeps it.
  for (int flag : {VP8_CPU_MMX, VP8_CPU_SSE2, VP8_CPU_SSE3, VP8_CPU_SSSE3, VP8_CPU_SSE41,
                   VP8_CPU_AVX2}) {
    if ((caps & flag) == 0) {
      continue;
    }
    for (int i = 0; i < variant_count; ++i) {
      if (variants[i].flag == flag) {
        InstallVariant(variants[i].slot, variants[i].function);
        g_slot_variants[variants[i].slot] = variants[i].variant;
      }
    }
  }
  // Raised after the table is written, so a thread that reads a nonzero count also sees the
  // variant names stored before it.
  g_setup_count.fetch_add(1);
}

#undef VP8_INSTALL_PLAIN
#undef VP8_INSTALL

// Threads arriving during the first call wait until the table is filled. An earlier direct call to
// vp8_dispatch_setup does not use up the once flag.
void vp8_dispatch_setup_once() { std::call_once(g_setup_once, vp8_dispatch_setup); }

// An index out of range gives an empty string, not null.
const char* vp8_dispatch_slot_name(int slot) {
  return slot >= 0 && slot < VP8_DISPATCH_SLOT_COUNT ? kSlotNames[slot] : "";
}

const char* vp8_dispatch_slot_variant(int slot) {
  // The count is checked before the name is read, which keeps readers away from the names until a
  // first fill has completed.
  if (slot < 0 || slot >= VP8_DISPATCH_SLOT_COUNT || g_setup_count.load() == 0 ||
      g_slot_variants[slot] == nullptr) {
    return "unset";
  }
  return g_slot_variants[slot];
}

int vp8_dispatch_installed_caps() { return g_installed_caps; }

int vp8_dispatch_setup_count() { return g_setup_count.load(); }

// Null restores the real cpuid. The change affects later detection, while slots already installed
// stay as they are until setup runs again.
void vp8_set_cpuid_for_testing(bool (*cpuid)(uint32_t, platform::CpuIdRegisters*)) {
  g_cpuid.store(cpuid);
}

void vp8_set_processor_count_for_testing(int (*count)()) { g_processor_count.store(count); }

int vp8_processor_count() {
  auto count = g_processor_count.load();
  int n = count != nullptr ? count() : platform::AffinityProcessorCount();
  // A count of 0 or a negative one becomes 1, so callers can rely on at least one processor.
  return n < 1 ? 1 : n;
}
