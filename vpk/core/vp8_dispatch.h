// Run-time CPU dispatch of the codec's signal-processing operations. Every
// operation is called through its slot below; each slot starts as the plain
// implementation and is replaced by a SIMD variant when the processor has
// the instruction set the variant needs. The table is filled once per
// process (vp8_machine_setup) and only read afterwards.
#ifndef VPK_VP8_DISPATCH_H_
#define VPK_VP8_DISPATCH_H_

#include <cstdint>

#include "platform/sysinfo.h"

// These types are only named here, so that including the header does not pull in the codec's
// structures; the signatures below use them solely through pointers, for which an incomplete type
// is enough. Code that reads their members needs the full definitions as well. The two intra
// predictors take this first type by non-const pointer, so the signature lets a kernel change it.
struct vp8_mb_context;
// Taken by the dequantizer, the quantizers, the block subtraction and the searches, in each case
// by non-const pointer. In vp8_quantize_blocks_fn the pointer is the first element of a run of
// |count| entries that goes with an equally long run of vp8_enc_block, so both arrays must hold at
// least |count| entries from there on.
struct vp8_block_desc;
// The normal loop filters take it by const pointer, so one set of limits can serve many calls
// without being altered through it. The simple filters do without it: vp8_loop_filter_simple_fn
// has a bare byte pointer for the edge limit and a luma plane only, so putting a kernel of one
// family into a slot of the other is a type error.
struct vp8_loop_filter_limits;
// Comes together with a vp8_block_desc in the quantize, block subtraction and search signatures,
// with |b| before |d|. Because the two are distinct struct types, swapping the arguments does not
// compile.
struct vp8_enc_block;
// The macroblock error measures, the searches and the denoiser receive this structure instead of
// bare sample or coefficient pointers. Their kernels can therefore depend on its layout, unlike
// the SAD and variance kernels, which see only samples and strides. Keep this in mind when moving
// members that a SIMD kernel may address by offset.
struct vp8_macroblock;
// Handed to the searches by const pointer, so a search cannot change through it what the caller
// passed. The type vp8_full_search_fn serves two slots, vp8_full_search and vp8_refining_search,
// so a change to that signature reaches the kernels of both.
struct vp8_block_fns;
// The denoiser takes two of these, |mc_average| first and |running_average| second, both
// non-const. As the types are equal, the compiler does not notice when a caller swaps them.
struct vp8_frame_buffer;
// The searches take |start|, |best| and |center| as three non-const pointers of this type, the
// first two side by side and |center| as the last argument. The compiler accepts them in any
// order, so a call has to be checked against the signature by eye.
struct vp8_mv;

// Capability flags.
enum vp8_cpu_flag : int {
  // Each flag is a bit of its own, so a set of flags is an int built with OR and tested with AND,
  // and a new flag has to take an unused power of two. The same values are the encoding of the two
  // environment variables, so renumbering them changes what an existing setting means: 0x7 stands
  // for MMX, SSE and SSE2, as 1 + 2 + 4. Detection sets this flag from bit 23 of EDX in CPUID leaf
  // 1.
  VP8_CPU_MMX = 1,
  // Set from bit 25 of EDX in leaf 1. A flag does not imply the ones below it after the
  // environment has been applied: with detected flags of 127, an override of 64 gives 127 & 64 =
  // 64, which is AVX2 without SSE or SSE2. Code that picks a kernel using several instruction sets
  // has to test the bit of each one.
  VP8_CPU_SSE = 2,
  // Set from bit 26 of EDX in leaf 1. An override of 4 on a processor with flags 127 gives this
  // flag alone, while on a processor with flags 3 it gives 4 & 3 = 0. The setting is read as a
  // number: the text "sse2" does not begin with a digit, so it reads as 0 and turns all flags off.
  VP8_CPU_SSE2 = 4,
  // Set from bit 0 of ECX, not EDX, in leaf 1. Detection first asks for leaf 0 and returns no
  // flags when that call fails or reports 0 as the highest leaf, and it does the same when leaf 1
  // cannot be read. A result of 0 is therefore a normal outcome, under which no SIMD variant may
  // be chosen.
  VP8_CPU_SSE3 = 8,
  // Set from bit 9 of ECX in leaf 1. The name differs from the previous one by a single letter,
  // but the bits are separate: a processor with SSE3 and without this set has 8 and not 16, and
  // testing the wrong one would let through kernels it cannot run.
  VP8_CPU_SSSE3 = 16,
  // Set from bit 19 of ECX in leaf 1, the last flag that this leaf decides alone. The AVX2 test
  // reuses the same register structure for leaves 0 and 7 and overwrites the leaf 1 values, so the
  // tests for this and the lower flags have to come first. AVX2 also needs bits 1 and 2 of the
  // saved-state mask: a mask of 7 passes, while for 3 the check gives 3 & 6 = 2 and the flag stays
  // clear. A VPK_SIMD_CAPS_MASK of 63 removes AVX2 and keeps the rest.
  VP8_CPU_SSE41 = 32,
  // 256-bit integer vectors, with the system saving their registers.
  VP8_CPU_AVX2 = 64
};

// Flags of vp8_loop_filter_mb_edges: which macroblock edges it filters
// besides the inner ones.
constexpr int VP8_LF_LEFT_EDGE = 1;
// The two flags are separate bits, so |edges| runs from 0 to 3: 0 filters the inner edges alone, 1
// adds the left edge, 2 the top edge and 3 both. VP8 does not filter across the frame's border, so
// the top-left macroblock needs 0, the others of the first row 1 and the others of the first
// column 2. No value turns the inner edges off; a macroblock that skips them has to use the slots
// for single edges.
constexpr int VP8_LF_TOP_EDGE = 2;

// Operation signatures.
using vp8_subpix_predict_fn = void (*)(const uint8_t* src, int src_stride, int frac_x,
                                       int frac_y, uint8_t* dst, int dst_stride);
// The U and V blocks of one vector (both planes share the strides).
using vp8_subpix_predict_uv_fn = void (*)(const uint8_t* u_src, const uint8_t* v_src,
                                          int src_stride, int frac_x, int frac_y,
                                          uint8_t* u_dst, uint8_t* v_dst, int dst_stride);
using vp8_copy_block_fn = void (*)(const uint8_t* src, int src_stride, uint8_t* dst,
                                   int dst_stride);
using vp8_intra_predict_16x16_fn = void (*)(vp8_mb_context* x, const uint8_t* above,
                                            const uint8_t* left, int left_stride,
                                            uint8_t* dst, int dst_stride);
using vp8_intra_predict_uv_fn = void (*)(vp8_mb_context* x, const uint8_t* u_above,
                                         const uint8_t* v_above, const uint8_t* u_left,
                                         const uint8_t* v_left, int left_stride,
                                         uint8_t* u_dst, uint8_t* v_dst, int dst_stride);
using vp8_loop_filter_fn = void (*)(uint8_t* y, uint8_t* u, uint8_t* v, int y_stride,
                                    int uv_stride, const vp8_loop_filter_limits* limits);
// All the edges of a macroblock whose inner edges are filtered, in the
// frame filter's order: the left edge (with VP8_LF_LEFT_EDGE in |edges|),
// the inner vertical edges, the top edge (with VP8_LF_TOP_EDGE) and the
// inner horizontal edges.
using vp8_loop_filter_mb_edges_fn = void (*)(uint8_t* y, uint8_t* u, uint8_t* v, int y_stride,
                                             int uv_stride, const vp8_loop_filter_limits* limits,
                                             int edges);
using vp8_loop_filter_simple_fn = void (*)(uint8_t* y, int y_stride,
                                           const uint8_t* edge_limit);
using vp8_dequantize_fn = void (*)(vp8_block_desc* d, const int16_t* factors);
using vp8_dequant_idct_add_fn = void (*)(int16_t* coeffs, const int16_t* factors,
                                         uint8_t* dst, int stride);
using vp8_dequant_idct_y_fn = void (*)(int16_t* coeffs, const int16_t* factors,
                                       uint8_t* dst, int stride, const int8_t* eobs);
using vp8_dequant_idct_uv_fn = void (*)(int16_t* coeffs, const int16_t* factors,
                                        uint8_t* dst_u, uint8_t* dst_v, int stride,
                                        const int8_t* eobs);
using vp8_idct_add_fn = void (*)(const int16_t* coeffs, const uint8_t* pred,
                                 int pred_stride, uint8_t* dst, int dst_stride);
using vp8_dc_only_idct_add_fn = void (*)(int16_t dc, const uint8_t* pred, int pred_stride,
                                         uint8_t* dst, int dst_stride);
using vp8_iwalsh_fn = void (*)(const int16_t* y2, int16_t* mb_coeffs);
using vp8_postproc_down_across_fn = void (*)(const uint8_t* src, uint8_t* dst,
                                             int src_stride, int dst_stride, int rows,
                                             int cols, int limit);
using vp8_postproc_mb_fn = void (*)(uint8_t* plane, int stride, int rows, int cols,
                                    int limit);
// The flat-area filter along the rows of |src| into |dst|, which may be
// |src| itself.
using vp8_postproc_across_fn = void (*)(const uint8_t* src, int src_stride, uint8_t* dst,
                                        int dst_stride, int rows, int cols, int limit);
using vp8_postproc_add_noise_fn = void (*)(uint8_t* plane, const int8_t* noise,
                                           const int8_t* black_clamp,
                                           const int8_t* white_clamp,
                                           const int8_t* both_clamp, int width,
                                           int height, int stride);
using vp8_mfqe_blend_fn = void (*)(const uint8_t* src, int src_stride, uint8_t* dst,
                                   int dst_stride, int weight);
using vp8_sad_fn = uint32_t (*)(const uint8_t* src, int src_stride, const uint8_t* ref,
                                int ref_stride, uint32_t limit);
using vp8_sad_x3_fn = void (*)(const uint8_t* src, int src_stride, const uint8_t* ref,
                               int ref_stride, uint32_t* results);
using vp8_sad_x8_fn = void (*)(const uint8_t* src, int src_stride, const uint8_t* ref,
                               int ref_stride, uint16_t* results);
using vp8_sad_x4d_fn = void (*)(const uint8_t* src, int src_stride,
                                const uint8_t* const refs[4], int ref_stride,
                                uint32_t* results);
using vp8_copy_32xn_fn = void (*)(const uint8_t* src, int src_stride, uint8_t* dst,
                                  int dst_stride, int n);
using vp8_variance_fn = uint32_t (*)(const uint8_t* a, int a_stride, const uint8_t* b,
                                     int b_stride, uint32_t* sse);
using vp8_subpixel_variance_fn = uint32_t (*)(const uint8_t* ref, int ref_stride,
                                              int xoffset, int yoffset,
                                              const uint8_t* src, int src_stride,
                                              uint32_t* sse);
using vp8_halfpixel_variance_fn = uint32_t (*)(const uint8_t* ref, int ref_stride,
                                               const uint8_t* src, int src_stride,
                                               uint32_t* sse);
using vp8_sum_squares_fn = uint32_t (*)(const int16_t* values);
using vp8_sse_4x4_fn = uint32_t (*)(const uint8_t* a, int a_stride, const uint8_t* b,
                                    int b_stride);
using vp8_fdct_fn = void (*)(const int16_t* input, int16_t* output, int pitch);
using vp8_quantize_fn = void (*)(vp8_enc_block* b, vp8_block_desc* d);
// |count| blocks in a row of the two arrays.
using vp8_quantize_blocks_fn = void (*)(vp8_enc_block* b, vp8_block_desc* d, int count);
using vp8_subtract_block_fn = void (*)(vp8_enc_block* b, vp8_block_desc* d, int pitch);
using vp8_subtract_mby_fn = void (*)(int16_t* residual, const uint8_t* src, int src_stride,
                                     const uint8_t* pred, int pred_stride);
using vp8_subtract_mbuv_fn = void (*)(int16_t* residual, const uint8_t* u_src,
                                      const uint8_t* v_src, int src_stride,
                                      const uint8_t* u_pred, const uint8_t* v_pred,
                                      int pred_stride);
// Source minus prediction, transformed: the luma macroblock's 16 blocks
// into |coeff| 0..255, or the U blocks into 256..319 and the V blocks into
// 320..383, as the subtraction and the 16x4 or 8x8 transforms give them.
using vp8_subtract_fdct_mby_fn = void (*)(const uint8_t* src, int src_stride,
                                          const uint8_t* pred, int pred_stride, int16_t* coeff);
using vp8_subtract_fdct_mbuv_fn = void (*)(const uint8_t* u_src, const uint8_t* v_src,
                                           int src_stride, const uint8_t* u_pred,
                                           const uint8_t* v_pred, int pred_stride,
                                           int16_t* coeff);
using vp8_block_error_fn = int (*)(const int16_t* coeffs, const int16_t* dqcoeffs);
using vp8_mb_error_fn = int (*)(vp8_macroblock* mb, int first_index);
using vp8_mbuv_error_fn = int (*)(vp8_macroblock* mb);
using vp8_diamond_search_fn = int (*)(vp8_macroblock* mb, vp8_enc_block* b,
                                      vp8_block_desc* d, vp8_mv* start, vp8_mv* best,
                                      int step_param, int sad_per_bit, int* num00,
                                      const vp8_block_fns* fns, int* mvcost[2],
                                      vp8_mv* center);
using vp8_full_search_fn = int (*)(vp8_macroblock* mb, vp8_enc_block* b, vp8_block_desc* d,
                                   vp8_mv* start, vp8_mv* best, int range, int sad_per_bit,
                                   const vp8_block_fns* fns, int* mvcost[2],
                                   vp8_mv* center);
using vp8_denoiser_filter_fn = int (*)(vp8_frame_buffer* mc_average,
                                       vp8_frame_buffer* running_average,
                                       vp8_macroblock* mb, unsigned int motion_magnitude2,
                                       int luma_offset);

// X(slot name, signature type): the 94 slots, by the group that owns them.
#define VP8_DISPATCH_SLOTS(X)                                          \
  X(vp8_sixtap_predict_16x16, vp8_subpix_predict_fn)                   \
  X(vp8_sixtap_predict_8x8, vp8_subpix_predict_fn)                     \
  X(vp8_sixtap_predict_8x4, vp8_subpix_predict_fn)                     \
  X(vp8_sixtap_predict_4x4, vp8_subpix_predict_fn)                     \
  X(vp8_sixtap_predict_uv_8x8, vp8_subpix_predict_uv_fn)               \
  X(vp8_bilinear_predict_16x16, vp8_subpix_predict_fn)                 \
  X(vp8_bilinear_predict_8x8, vp8_subpix_predict_fn)                   \
  X(vp8_bilinear_predict_8x4, vp8_subpix_predict_fn)                   \
  X(vp8_bilinear_predict_4x4, vp8_subpix_predict_fn)                   \
  X(vp8_copy_16x16, vp8_copy_block_fn)                                 \
  X(vp8_copy_8x8, vp8_copy_block_fn)                                   \
  X(vp8_copy_8x4, vp8_copy_block_fn)                                   \
  X(vp8_intra_predict_16x16, vp8_intra_predict_16x16_fn)               \
  X(vp8_intra_predict_uv_8x8, vp8_intra_predict_uv_fn)                 \
  X(vp8_loop_filter_mb_vertical, vp8_loop_filter_fn)                   \
  X(vp8_loop_filter_block_vertical, vp8_loop_filter_fn)                \
  X(vp8_loop_filter_mb_block_vertical, vp8_loop_filter_fn)             \
  X(vp8_loop_filter_mb_horizontal, vp8_loop_filter_fn)                 \
  X(vp8_loop_filter_block_horizontal, vp8_loop_filter_fn)              \
  X(vp8_loop_filter_mb_edges, vp8_loop_filter_mb_edges_fn)             \
  X(vp8_loop_filter_simple_mb_vertical, vp8_loop_filter_simple_fn)     \
  X(vp8_loop_filter_simple_mb_horizontal, vp8_loop_filter_simple_fn)   \
  X(vp8_loop_filter_simple_block_vertical, vp8_loop_filter_simple_fn)  \
  X(vp8_loop_filter_simple_block_horizontal, vp8_loop_filter_simple_fn) \
  X(vp8_dequantize_4x4, vp8_dequantize_fn)                             \
  X(vp8_dequant_idct_4x4_add, vp8_dequant_idct_add_fn)                 \
  X(vp8_dequant_idct_y_16x16_add, vp8_dequant_idct_y_fn)               \
  X(vp8_dequant_idct_uv_8x8_add, vp8_dequant_idct_uv_fn)               \
  X(vp8_idct_4x4_add, vp8_idct_add_fn)                                 \
  X(vp8_dc_only_idct_4x4_add, vp8_dc_only_idct_add_fn)                 \
  X(vp8_iwalsh_4x4, vp8_iwalsh_fn)                                     \
  X(vp8_postproc_mb_down, vp8_postproc_mb_fn)                          \
  X(vp8_postproc_mb_across, vp8_postproc_across_fn)                    \
  X(vp8_postproc_down_and_across, vp8_postproc_down_across_fn)         \
  X(vp8_postproc_add_noise, vp8_postproc_add_noise_fn)                 \
  X(vp8_mfqe_blend_16x16, vp8_mfqe_blend_fn)                           \
  X(vp8_mfqe_blend_8x8, vp8_mfqe_blend_fn)                             \
  X(vp8_sad_16x16, vp8_sad_fn)                                         \
  X(vp8_sad_16x8, vp8_sad_fn)                                          \
  X(vp8_sad_8x16, vp8_sad_fn)                                          \
  X(vp8_sad_8x8, vp8_sad_fn)                                           \
  X(vp8_sad_4x4, vp8_sad_fn)                                           \
  X(vp8_sad_16x16_x3, vp8_sad_x3_fn)                                   \
  X(vp8_sad_16x8_x3, vp8_sad_x3_fn)                                    \
  X(vp8_sad_8x16_x3, vp8_sad_x3_fn)                                    \
  X(vp8_sad_8x8_x3, vp8_sad_x3_fn)                                     \
  X(vp8_sad_4x4_x3, vp8_sad_x3_fn)                                     \
  X(vp8_sad_16x16_x8, vp8_sad_x8_fn)                                   \
  X(vp8_sad_16x8_x8, vp8_sad_x8_fn)                                    \
  X(vp8_sad_8x16_x8, vp8_sad_x8_fn)                                    \
  X(vp8_sad_8x8_x8, vp8_sad_x8_fn)                                     \
  X(vp8_sad_4x4_x8, vp8_sad_x8_fn)                                     \
  X(vp8_sad_16x16_x4d, vp8_sad_x4d_fn)                                 \
  X(vp8_sad_16x8_x4d, vp8_sad_x4d_fn)                                  \
  X(vp8_sad_8x16_x4d, vp8_sad_x4d_fn)                                  \
  X(vp8_sad_8x8_x4d, vp8_sad_x4d_fn)                                   \
  X(vp8_sad_4x4_x4d, vp8_sad_x4d_fn)                                   \
  X(vp8_copy_32xn, vp8_copy_32xn_fn)                                   \
  X(vp8_variance_16x16, vp8_variance_fn)                               \
  X(vp8_variance_16x8, vp8_variance_fn)                                \
  X(vp8_variance_8x16, vp8_variance_fn)                                \
  X(vp8_variance_8x8, vp8_variance_fn)                                 \
  X(vp8_variance_4x4, vp8_variance_fn)                                 \
  X(vp8_subpixel_variance_16x16, vp8_subpixel_variance_fn)             \
  X(vp8_subpixel_variance_16x8, vp8_subpixel_variance_fn)              \
  X(vp8_subpixel_variance_8x16, vp8_subpixel_variance_fn)              \
  X(vp8_subpixel_variance_8x8, vp8_subpixel_variance_fn)               \
  X(vp8_subpixel_variance_4x4, vp8_subpixel_variance_fn)               \
  X(vp8_halfpixel_variance_h_16x16, vp8_halfpixel_variance_fn)         \
  X(vp8_halfpixel_variance_v_16x16, vp8_halfpixel_variance_fn)         \
  X(vp8_halfpixel_variance_hv_16x16, vp8_halfpixel_variance_fn)        \
  X(vp8_mse_16x16, vp8_variance_fn)                                    \
  X(vp8_sum_squares_16x16, vp8_sum_squares_fn)                         \
  X(vp8_sse_4x4, vp8_sse_4x4_fn)                                       \
  X(vp8_fdct_4x4, vp8_fdct_fn)                                         \
  X(vp8_fdct_8x4, vp8_fdct_fn)                                         \
  X(vp8_fdct_16x4, vp8_fdct_fn)                                        \
  X(vp8_fdct_8x8, vp8_fdct_fn)                                         \
  X(vp8_fwalsh_4x4, vp8_fdct_fn)                                       \
  X(vp8_quantize_block, vp8_quantize_fn)                               \
  X(vp8_quantize_block_fast, vp8_quantize_fn)                          \
  X(vp8_quantize_blocks_fast, vp8_quantize_blocks_fn)                  \
  X(vp8_subtract_block, vp8_subtract_block_fn)                         \
  X(vp8_subtract_mby_16x16, vp8_subtract_mby_fn)                       \
  X(vp8_subtract_mbuv_8x8, vp8_subtract_mbuv_fn)                       \
  X(vp8_subtract_fdct_mby_16x16, vp8_subtract_fdct_mby_fn)             \
  X(vp8_subtract_fdct_mbuv_8x8, vp8_subtract_fdct_mbuv_fn)             \
  X(vp8_block_error_4x4, vp8_block_error_fn)                           \
  X(vp8_mb_error_16x16, vp8_mb_error_fn)                               \
  X(vp8_mbuv_error_8x8, vp8_mbuv_error_fn)                             \
  X(vp8_full_search, vp8_full_search_fn)                               \
  X(vp8_diamond_search, vp8_diamond_search_fn)                         \
  X(vp8_refining_search, vp8_full_search_fn)                           \
  X(vp8_denoiser_filter, vp8_denoiser_filter_fn)

// The slots. Null until the table is filled (and for operations whose
// kernels are not installed).
#define VP8_DECLARE_SLOT(name, type) extern type name;
// Expands the list into one extern pointer per slot. The source file expands the same list into
// the definitions, so names and types cannot drift apart, and a new operation needs just one more
// X line. The definitions start as null constants, so no static constructor has to run before they
// can be filled. They are plain pointers and not atomics: filling must be finished before another
// thread calls through them, or the read is a data race. Calling a slot that is still null is
// undefined behaviour.
VP8_DISPATCH_SLOTS(VP8_DECLARE_SLOT)
#undef VP8_DECLARE_SLOT

// Slot indexes, in table order.
enum vp8_dispatch_slot : int {
// Pastes the slot's name onto a prefix, so vp8_sad_16x16 gets the index VP8_SLOT_vp8_sad_16x16.
// The prefix is needed because the bare name already belongs to the pointer declared above. The
// type argument is unused here, but the macro must accept it since the list passes two arguments
// to X.
#define VP8_SLOT_INDEX(name, type) VP8_SLOT_##name,
  // Numbering starts at 0 and follows the list, so vp8_sixtap_predict_16x16 is 0, vp8_copy_16x16
  // is 9 and vp8_denoiser_filter, the last one, is 93. The enumerator after the list then equals
  // the number of slots, 94, and serves as the size of the name table and as the bound in
  // vp8_dispatch_slot_name, which returns an empty string for 94 or -1. Moving a line of the list
  // renumbers the slots, so an index should not be written as a bare number.
  VP8_DISPATCH_SLOTS(VP8_SLOT_INDEX)
#undef VP8_SLOT_INDEX
  VP8_DISPATCH_SLOT_COUNT
};

// The capability flags: "VPK_SIMD_CAPS" (base-0 integer, non-empty) limits
// the detected flags to its value, ignoring the mask; otherwise the detected
// flags ANDed with "VPK_SIMD_CAPS_MASK" (all bits when unset or empty).
// Unparsable values read as 0. Reads the environment on every call.
int vp8_cpu_caps();
// The processor's flags alone, without the environment.
int vp8_cpu_detected_caps();

// The slot's name, for reports and tests.
const char* vp8_dispatch_slot_name(int slot);

// Test hooks: the identification instruction (null restores
// platform::CpuId) and the processor count (null restores
// platform::AffinityProcessorCount).
void vp8_set_cpuid_for_testing(bool (*cpuid)(uint32_t leaf, platform::CpuIdRegisters* regs));
// The hook replaces the source of the count for the whole process and stays until it is set again,
// so a test that installs one should pass null when it ends. It is called anew for each
// vp8_processor_count call, as the result is not cached, and a change takes effect at the next
// call.
void vp8_set_processor_count_for_testing(int (*count)());
// A count below 1, from the platform or from a hook, is raised to 1, so 0 and -1 both give 1 and
// the result can be used as a divisor. The hook pointer is loaded once into a local, so resetting
// it from another thread between the null test and the call cannot lead to a call through null.
int vp8_processor_count();  // at least 1

#endif  // VPK_VP8_DISPATCH_H_
