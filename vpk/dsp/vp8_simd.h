// The SIMD variants of the dispatch slots, and the list the table set-up
// installs them from. Each variant computes exactly what its slot's plain
// version computes for the inputs the codec passes; the _mmx variants work
// on 64-bit halves of the SSE2 registers, so no MMX state is ever left
// behind; the _avx2 variants use the 256-bit registers.
#ifndef VPK_VP8_SIMD_H_
#define VPK_VP8_SIMD_H_

#include <cstdint>

#include "vpk/core/vp8_dispatch.h"

// One variant: the slot it serves, the flag that selects it, its suffix as
// vp8_dispatch_slot_variant reports it, and the function (of the slot's
// type).
struct vp8_simd_variant {
  // Entries may share a slot: the table can list an sse2 and an avx2 version of one kernel, so a
  // slot number alone does not identify an entry.
  int slot;
  // It has to name the instruction set the function was built for. A CPU that lacks those
  // instructions faults when it runs them, so a wrong flag shows up as a crash on older machines
  // only.
  int flag;
  // The struct holds just the pointer, so the string must outlive each copy of the entry. Compare
  // it by content, not by address.
  const char* variant;
  // The cast to void (*)() drops the signature, and the compiler no longer checks it against the
  // slot. C++ lets a function pointer survive the round trip, but it must be cast back to its
  // exact original type before the call.
  void (*function)();
};

// Every variant, in no particular order; *count receives the number.
const vp8_simd_variant* vp8_simd_variants(int* count);

// The plain version of a slot (null for an unknown slot), as an untyped
// function pointer of the slot's type.
void (*vp8_plain_kernel(int slot))();

// Pastes the size and suffix into three names: (sse2, 16, 8) gives vp8_sad_16x8_sse2,
// vp8_variance_16x8_sse2 and vp8_subpixel_variance_16x8_sse2. The size exists only in the name, so
// the caller must pick the one that fits its block. The sub-pixel form takes ref first, while the
// SAD takes src first; both are const uint8_t*, so swapped pointers still compile.
#define VP8_DECLARE_BLOCK_METRICS(suffix, w, h)                                              \
  uint32_t vp8_sad_##w##x##h##_##suffix(const uint8_t* src, int src_stride,                  \
                                        const uint8_t* ref, int ref_stride, uint32_t limit); \
  uint32_t vp8_variance_##w##x##h##_##suffix(const uint8_t* a, int a_stride,                 \
                                             const uint8_t* b, int b_stride, uint32_t* sse); \
  uint32_t vp8_subpixel_variance_##w##x##h##_##suffix(const uint8_t* ref, int ref_stride,    \
                                                      int xoffset, int yoffset,              \
                                                      const uint8_t* src, int src_stride,    \
                                                      uint32_t* sse);
// The x3 and x8 forms start from one ref pointer, while x4d takes four unrelated pointers that
// share one stride. The x8 form writes 16-bit results, which is wide enough: the largest 16x16 SAD
// is 256 * 255 = 65280, below 65536. The other two write 32-bit results, so one result buffer
// cannot serve both kinds.
#define VP8_DECLARE_SAD_FORMS(suffix, w, h)                                                  \
  void vp8_sad_##w##x##h##_x3_##suffix(const uint8_t* src, int src_stride,                   \
                                       const uint8_t* ref, int ref_stride, uint32_t* results); \
  void vp8_sad_##w##x##h##_x8_##suffix(const uint8_t* src, int src_stride,                   \
                                       const uint8_t* ref, int ref_stride, uint16_t* results); \
  void vp8_sad_##w##x##h##_x4d_##suffix(const uint8_t* src, int src_stride,                  \
                                        const uint8_t* const refs[4], int ref_stride,        \
                                        uint32_t* results);
// The first argument is itself the name of a macro. Without parentheses after it, the name is
// passed through unexpanded and is applied to each size when the result is scanned again. Both
// macros used with it declare three functions per size, so one line yields 15 prototypes. They
// bring their own semicolons, so no semicolon follows a use.
#define VP8_DECLARE_ALL_SIZES(declare, suffix) \
  declare(suffix, 16, 16) declare(suffix, 16, 8) declare(suffix, 8, 16) declare(suffix, 8, 8) \
      declare(suffix, 4, 4)
// Four suffixes at five sizes with three functions each make 60 prototypes. For avx2 the macro
// covers just the two 16-wide sizes, where a row of 16 pixels widened to 16 bits fills a 256-bit
// register.
VP8_DECLARE_ALL_SIZES(VP8_DECLARE_BLOCK_METRICS, mmx)
VP8_DECLARE_ALL_SIZES(VP8_DECLARE_BLOCK_METRICS, sse2)
VP8_DECLARE_ALL_SIZES(VP8_DECLARE_BLOCK_METRICS, sse3)
VP8_DECLARE_ALL_SIZES(VP8_DECLARE_BLOCK_METRICS, ssse3)
#define VP8_DECLARE_16_WIDE(declare, suffix) declare(suffix, 16, 16) declare(suffix, 16, 8)
VP8_DECLARE_16_WIDE(VP8_DECLARE_BLOCK_METRICS, avx2)
#undef VP8_DECLARE_16_WIDE
VP8_DECLARE_ALL_SIZES(VP8_DECLARE_SAD_FORMS, sse3)
VP8_DECLARE_ALL_SIZES(VP8_DECLARE_SAD_FORMS, ssse3)
VP8_DECLARE_ALL_SIZES(VP8_DECLARE_SAD_FORMS, sse41)
#undef VP8_DECLARE_ALL_SIZES
#undef VP8_DECLARE_SAD_FORMS
#undef VP8_DECLARE_BLOCK_METRICS

#define VP8_DECLARE_MISC_METRICS(suffix)                                                   \
  uint32_t vp8_halfpixel_variance_h_16x16_##suffix(const uint8_t* ref, int ref_stride,     \
                                                   const uint8_t* src, int src_stride,     \
                                                   uint32_t* sse);                         \
  uint32_t vp8_halfpixel_variance_v_16x16_##suffix(const uint8_t* ref, int ref_stride,     \
                                                   const uint8_t* src, int src_stride,     \
                                                   uint32_t* sse);                         \
  uint32_t vp8_halfpixel_variance_hv_16x16_##suffix(const uint8_t* ref, int ref_stride,    \
                                                    const uint8_t* src, int src_stride,    \
                                                    uint32_t* sse);                        \
  uint32_t vp8_mse_16x16_##suffix(const uint8_t* a, int a_stride, const uint8_t* b,        \
                                  int b_stride, uint32_t* sse);                            \
  uint32_t vp8_sum_squares_16x16_##suffix(const int16_t* values);                          \
  uint32_t vp8_sse_4x4_##suffix(const uint8_t* a, int a_stride, const uint8_t* b,          \
                                int b_stride);                                             \
  void vp8_copy_32xn_##suffix(const uint8_t* src, int src_stride, uint8_t* dst,            \
                              int dst_stride, int n);
VP8_DECLARE_MISC_METRICS(mmx)
VP8_DECLARE_MISC_METRICS(sse2)
VP8_DECLARE_MISC_METRICS(sse3)
#undef VP8_DECLARE_MISC_METRICS
void vp8_sad_16x16_x4d_avx2(const uint8_t* src, int src_stride, const uint8_t* const refs[4],
                            int ref_stride, uint32_t* results);
// It has the same parameters and return type as the 16x16 variance, so putting one in the place of
// the other compiles without a warning.
uint32_t vp8_mse_16x16_avx2(const uint8_t* a, int a_stride, const uint8_t* b, int b_stride,
                            uint32_t* sse);
// Written out by hand because VP8_DECLARE_BLOCK_METRICS(avx2, 8, 8) would also declare an 8x8 avx2
// SAD, a name the header does not otherwise offer. Using such a name would fail at link time.
uint32_t vp8_variance_8x8_avx2(const uint8_t* a, int a_stride, const uint8_t* b, int b_stride,
                               uint32_t* sse);
// The offsets are two adjacent ints, x before y, so exchanging them compiles and measures a
// different position.
uint32_t vp8_subpixel_variance_8x8_avx2(const uint8_t* ref, int ref_stride, int xoffset,
                                        int yoffset, const uint8_t* src, int src_stride,
                                        uint32_t* sse);

// The block size is fixed by the name, and the functions get no plane bounds, so the caller must
// make sure the pixels around the block can be read. A six-tap filter reaches two pixels before
// and three after each output pixel: an 8-wide row needs 8 + 5 = 13 source pixels. The uv form has
// one source stride, one destination stride and one pair of fractions, so both chroma planes must
// share layout and motion.
#define VP8_DECLARE_PREDICT(suffix)                                                         \
  void vp8_sixtap_predict_16x16_##suffix(const uint8_t* src, int src_stride, int frac_x,    \
                                         int frac_y, uint8_t* dst, int dst_stride);         \
  void vp8_sixtap_predict_8x8_##suffix(const uint8_t* src, int src_stride, int frac_x,      \
                                       int frac_y, uint8_t* dst, int dst_stride);           \
  void vp8_sixtap_predict_8x4_##suffix(const uint8_t* src, int src_stride, int frac_x,      \
                                       int frac_y, uint8_t* dst, int dst_stride);           \
  void vp8_sixtap_predict_4x4_##suffix(const uint8_t* src, int src_stride, int frac_x,      \
                                       int frac_y, uint8_t* dst, int dst_stride);           \
  void vp8_sixtap_predict_uv_8x8_##suffix(const uint8_t* u_src, const uint8_t* v_src,       \
                                          int src_stride, int frac_x, int frac_y,           \
                                          uint8_t* u_dst, uint8_t* v_dst, int dst_stride);  \
  void vp8_bilinear_predict_16x16_##suffix(const uint8_t* src, int src_stride, int frac_x,  \
                                           int frac_y, uint8_t* dst, int dst_stride);       \
  void vp8_bilinear_predict_8x8_##suffix(const uint8_t* src, int src_stride, int frac_x,    \
                                         int frac_y, uint8_t* dst, int dst_stride);         \
  void vp8_bilinear_predict_8x4_##suffix(const uint8_t* src, int src_stride, int frac_x,    \
                                         int frac_y, uint8_t* dst, int dst_stride);         \
  void vp8_bilinear_predict_4x4_##suffix(const uint8_t* src, int src_stride, int frac_x,    \
                                         int frac_y, uint8_t* dst, int dst_stride);         \
  void vp8_copy_16x16_##suffix(const uint8_t* src, int src_stride, uint8_t* dst,            \
                               int dst_stride);                                             \
  void vp8_copy_8x8_##suffix(const uint8_t* src, int src_stride, uint8_t* dst,              \
                             int dst_stride);                                               \
  void vp8_copy_8x4_##suffix(const uint8_t* src, int src_stride, uint8_t* dst,              \
                             int dst_stride);
// Each use declares 12 functions: five six-tap, four bilinear and three copies. The avx2 set that
// follows has four six-tap forms and no 4x4, bilinear or copy form, so those slots are served by
// another suffix or the plain version even when AVX2 is present.
VP8_DECLARE_PREDICT(mmx)
VP8_DECLARE_PREDICT(sse2)
VP8_DECLARE_PREDICT(ssse3)
#undef VP8_DECLARE_PREDICT
void vp8_sixtap_predict_16x16_avx2(const uint8_t* src, int src_stride, int frac_x, int frac_y,
                                   uint8_t* dst, int dst_stride);
// All variants of a slot must agree to the last bit. Predicted pixels end up in reference frames,
// so a rounding difference would spread from frame to frame.
void vp8_sixtap_predict_8x8_avx2(const uint8_t* src, int src_stride, int frac_x, int frac_y,
                                 uint8_t* dst, int dst_stride);
// Shares its type with the 8x8 form but covers four rows. Used in the place of that one, it would
// leave the lower four rows unpredicted.
void vp8_sixtap_predict_8x4_avx2(const uint8_t* src, int src_stride, int frac_x, int frac_y,
                                 uint8_t* dst, int dst_stride);
// Its type differs from the single-plane predictors, so it cannot be called through their
// pointers.
void vp8_sixtap_predict_uv_8x8_avx2(const uint8_t* u_src, const uint8_t* v_src, int src_stride,
                                    int frac_x, int frac_y, uint8_t* u_dst, uint8_t* v_dst,
                                    int dst_stride);

// The filters work in place, so the order of calls changes the pixels: VP8 filters a macroblock's
// left edge, then its inner vertical edges, then its top edge, then its inner horizontal ones. The
// normal filters examine four pixels on each side of an edge, which must exist in the plane. The
// simple ones take luma alone, as VP8's simple filter leaves chroma untouched, and receive a bare
// limit pointer in place of the limits struct.
#define VP8_DECLARE_LOOP_FILTERS(suffix)                                                    \
  void vp8_loop_filter_mb_vertical_##suffix(uint8_t* y, uint8_t* u, uint8_t* v, int y_stride, \
                                            int uv_stride,                                  \
                                            const vp8_loop_filter_limits* limits);          \
  void vp8_loop_filter_block_vertical_##suffix(uint8_t* y, uint8_t* u, uint8_t* v,          \
                                               int y_stride, int uv_stride,                 \
                                               const vp8_loop_filter_limits* limits);       \
  void vp8_loop_filter_mb_horizontal_##suffix(uint8_t* y, uint8_t* u, uint8_t* v,           \
                                              int y_stride, int uv_stride,                  \
                                              const vp8_loop_filter_limits* limits);        \
  void vp8_loop_filter_block_horizontal_##suffix(uint8_t* y, uint8_t* u, uint8_t* v,        \
                                                 int y_stride, int uv_stride,               \
                                                 const vp8_loop_filter_limits* limits);     \
  void vp8_loop_filter_simple_mb_vertical_##suffix(uint8_t* y, int y_stride,                \
                                                   const uint8_t* edge_limit);              \
  void vp8_loop_filter_simple_mb_horizontal_##suffix(uint8_t* y, int y_stride,              \
                                                     const uint8_t* edge_limit);            \
  void vp8_loop_filter_simple_block_vertical_##suffix(uint8_t* y, int y_stride,             \
                                                      const uint8_t* edge_limit);           \
  void vp8_loop_filter_simple_block_horizontal_##suffix(uint8_t* y, int y_stride,           \
                                                        const uint8_t* edge_limit);
// Eight functions per suffix. The combined mb_block_vertical form is declared apart because it has
// no mmx counterpart; it can join two passes because they follow each other directly in the filter
// order.
VP8_DECLARE_LOOP_FILTERS(mmx)
VP8_DECLARE_LOOP_FILTERS(sse2)
void vp8_loop_filter_mb_block_vertical_sse2(uint8_t* y, uint8_t* u, uint8_t* v, int y_stride,
                                            int uv_stride, const vp8_loop_filter_limits* limits);
#undef VP8_DECLARE_LOOP_FILTERS
// Here the suffix is fixed and the pass varies, the reverse of the macros before it: mb_vertical
// gives vp8_loop_filter_mb_vertical_avx2.
#define VP8_DECLARE_NORMAL_LOOP_FILTER(name)                                                \
  void vp8_loop_filter_##name##_avx2(uint8_t* y, uint8_t* u, uint8_t* v, int y_stride,      \
                                     int uv_stride, const vp8_loop_filter_limits* limits);
// Five normal passes, the combined one included. The simple filters have no avx2 form.
VP8_DECLARE_NORMAL_LOOP_FILTER(mb_vertical)
VP8_DECLARE_NORMAL_LOOP_FILTER(block_vertical)
VP8_DECLARE_NORMAL_LOOP_FILTER(mb_block_vertical)
VP8_DECLARE_NORMAL_LOOP_FILTER(mb_horizontal)
VP8_DECLARE_NORMAL_LOOP_FILTER(block_horizontal)
#undef VP8_DECLARE_NORMAL_LOOP_FILTER
void vp8_loop_filter_mb_edges_sse2(uint8_t* y, uint8_t* u, uint8_t* v, int y_stride,
                                   int uv_stride, const vp8_loop_filter_limits* limits,
                                   int edges);
// The extra int makes its type differ from the single-pass filters. Calling it through one of
// their pointers would leave edges undefined.
void vp8_loop_filter_mb_edges_avx2(uint8_t* y, uint8_t* u, uint8_t* v, int y_stride,
                                   int uv_stride, const vp8_loop_filter_limits* limits,
                                   int edges);

// The coefficients are const, so the caller must clear them itself before reusing the buffer. The
// sum of prediction and residual is clamped to a byte, as VP8 requires: 250 + 10 is stored as 255.
void vp8_idct_4x4_add_mmx(const int16_t* coeffs, const uint8_t* pred, int pred_stride,
                          uint8_t* dst, int dst_stride);
// Right only when the other 15 coefficients are zero. The inverse transform then shrinks to adding
// (dc + 4) >> 3 to all 16 pixels: dc = 20 adds 24 >> 3 = 3.
void vp8_dc_only_idct_4x4_add_mmx(int16_t dc, const uint8_t* pred, int pred_stride,
                                  uint8_t* dst, int dst_stride);
// Works through the block descriptor instead of bare coefficient pointers, so the descriptor's own
// pointers must be set up before the call.
void vp8_dequantize_4x4_mmx(vp8_block_desc* d, const int16_t* factors);
// There is no prediction parameter: dst must already hold the predicted pixels, and the residual
// is added to them in place. The coefficients are not const here, so do not count on their values
// after the call.
void vp8_dequant_idct_4x4_add_mmx(int16_t* coeffs, const int16_t* factors, uint8_t* dst,
                                  int stride);
// A 16x16 area has sixteen 4x4 blocks of 16 coefficients, so coeffs spans 256 values. An
// end-of-block position runs from 0 to 16, which fits an int8_t.
void vp8_dequant_idct_y_16x16_add_mmx(int16_t* coeffs, const int16_t* factors, uint8_t* dst,
                                      int stride, const int8_t* eobs);
// A 128-bit register has room for one row from each of two 4x4 blocks, the layout that
// vp8_simd_transpose_4x4_pair works on.
void vp8_dequant_idct_y_16x16_add_sse2(int16_t* coeffs, const int16_t* factors, uint8_t* dst,
                                       int stride, const int8_t* eobs);
// Same type and same results as the sse2 form, so the choice between them affects speed alone.
void vp8_dequant_idct_y_16x16_add_avx2(int16_t* coeffs, const int16_t* factors, uint8_t* dst,
                                       int stride, const int8_t* eobs);
// Both planes are served from one coefficient pointer and one eobs pointer. Two 8x8 planes hold
// eight 4x4 blocks, or 128 coefficients, and share one stride.
void vp8_dequant_idct_uv_8x8_add_mmx(int16_t* coeffs, const int16_t* factors, uint8_t* dst_u,
                                     uint8_t* dst_v, int stride, const int8_t* eobs);
void vp8_dequant_idct_uv_8x8_add_sse2(int16_t* coeffs, const int16_t* factors, uint8_t* dst_u,
                                      uint8_t* dst_v, int stride, const int8_t* eobs);
void vp8_dequant_idct_uv_8x8_add_avx2(int16_t* coeffs, const int16_t* factors, uint8_t* dst_u,
                                      uint8_t* dst_v, int stride, const int8_t* eobs);
// In VP8 the 16 outputs become the DC values of the 16 luma blocks, so this has to run before the
// luma inverse transforms read them.
void vp8_iwalsh_4x4_mmx(const int16_t* y2, int16_t* mb_coeffs);
void vp8_iwalsh_4x4_sse2(const int16_t* y2, int16_t* mb_coeffs);

// Residuals are 16-bit because a difference of two pixels runs from -255 to 255, more than a byte
// holds. The subtract functions for whole planes take raw pointers and strides, while the block
// and macroblock forms find their data through the codec's own structures.
#define VP8_DECLARE_SUBTRACT(suffix)                                                        \
  void vp8_subtract_block_##suffix(vp8_enc_block* b, vp8_block_desc* d, int pitch);         \
  void vp8_subtract_mby_16x16_##suffix(int16_t* residual, const uint8_t* src, int src_stride, \
                                       const uint8_t* pred, int pred_stride);               \
  void vp8_subtract_mbuv_8x8_##suffix(int16_t* residual, const uint8_t* u_src,              \
                                      const uint8_t* v_src, int src_stride,                 \
                                      const uint8_t* u_pred, const uint8_t* v_pred,         \
                                      int pred_stride);                                     \
  int vp8_block_error_4x4_##suffix(const int16_t* coeffs, const int16_t* dqcoeffs);         \
  int vp8_mb_error_16x16_##suffix(vp8_macroblock* mb, int first_index);                     \
  int vp8_mbuv_error_8x8_##suffix(vp8_macroblock* mb);
// Six functions per suffix; avx2 provides the two whole-plane subtractions but none of the error
// sums.
VP8_DECLARE_SUBTRACT(mmx)
VP8_DECLARE_SUBTRACT(sse2)
#undef VP8_DECLARE_SUBTRACT
void vp8_subtract_mby_16x16_avx2(int16_t* residual, const uint8_t* src, int src_stride,
                                 const uint8_t* pred, int pred_stride);
// One residual pointer receives both planes, 64 values each, so it needs room for 128.
void vp8_subtract_mbuv_8x8_avx2(int16_t* residual, const uint8_t* u_src, const uint8_t* v_src,
                                int src_stride, const uint8_t* u_pred, const uint8_t* v_pred,
                                int pred_stride);
// Subtracts and transforms in one call. The residual is never handed back, so code that needs it
// afterwards must use the separate subtract and transform functions. The output is 256
// coefficients.
void vp8_subtract_fdct_mby_16x16_avx2(const uint8_t* src, int src_stride, const uint8_t* pred,
                                      int pred_stride, int16_t* coeff);
// The chroma counterpart, with 128 coefficients for the two planes behind one pointer.
void vp8_subtract_fdct_mbuv_8x8_avx2(const uint8_t* u_src, const uint8_t* v_src, int src_stride,
                                     const uint8_t* u_pred, const uint8_t* v_pred,
                                     int pred_stride, int16_t* coeff);

// No prediction mode is passed, so the context has to be set up for the current macroblock first.
// The left neighbours form a column, which is why they need a stride while the row above does not.
void vp8_intra_predict_16x16_sse2(vp8_mb_context* x, const uint8_t* above, const uint8_t* left,
                                  int left_stride, uint8_t* dst, int dst_stride);
// A single left_stride serves both planes, so the U and V columns must be laid out alike.
void vp8_intra_predict_uv_8x8_sse2(vp8_mb_context* x, const uint8_t* u_above,
                                   const uint8_t* v_above, const uint8_t* u_left,
                                   const uint8_t* v_left, int left_stride, uint8_t* u_dst,
                                   uint8_t* v_dst, int dst_stride);

// A CPU with SSSE3 also runs the sse2 form. Either may be picked, and both must give identical
// pixels, since later blocks are predicted from these.
void vp8_intra_predict_16x16_ssse3(vp8_mb_context* x, const uint8_t* above,
                                   const uint8_t* left, int left_stride, uint8_t* dst,
                                   int dst_stride);
void vp8_intra_predict_uv_8x8_ssse3(vp8_mb_context* x, const uint8_t* u_above,
                                    const uint8_t* v_above, const uint8_t* u_left,
                                    const uint8_t* v_left, int left_stride, uint8_t* u_dst,
                                    uint8_t* v_dst, int dst_stride);

// Takes a residual and writes one block of 16 coefficients.
void vp8_fdct_4x4_mmx(const int16_t* input, int16_t* output, int pitch);
// Covers two 4x4 blocks side by side, 32 coefficients in all; it is not a transform of a larger
// size.
void vp8_fdct_8x4_mmx(const int16_t* input, int16_t* output, int pitch);
void vp8_fdct_4x4_sse2(const int16_t* input, int16_t* output, int pitch);
void vp8_fdct_8x4_sse2(const int16_t* input, int16_t* output, int pitch);
// Four 4x4 blocks in a row, so output needs room for 64 coefficients.
void vp8_fdct_16x4_sse2(const int16_t* input, int16_t* output, int pitch);
// Despite the size in the name this is four 4x4 transforms, as VP8 has no 8x8 transform.
void vp8_fdct_8x8_sse2(const int16_t* input, int16_t* output, int pitch);
// One row of 16 residuals at 16 bits each exactly fills a 256-bit register.
void vp8_fdct_16x4_avx2(const int16_t* input, int16_t* output, int pitch);
void vp8_fdct_8x8_avx2(const int16_t* input, int16_t* output, int pitch);
// vp8_simd_fwalsh_4x4 takes pitch in bytes and halves it to step through 16-bit values: a pitch of
// 8 means four values per row. With all 16 inputs at 8, its first pass gives 64 + 64 + 1 = 129 for
// each row, the second sums these to 516, and (516 + 3) >> 3 = 64 is the first output; the rest
// are 0.
void vp8_fwalsh_4x4_sse2(const int16_t* input, int16_t* output, int pitch);
// The input limit of 2040 is what keeps the helper's first pass in 16 bits: 2040 * 16 + 1 = 32641,
// under 32767. The second pass can reach four times that, hence 32 bits; after the shift by 3 the
// results fit 16 bits again. Rounding is symmetric: sums of 5 and -5 give 1 and -1, while 4 and -4
// give 0.
void vp8_fwalsh_4x4_avx2(const int16_t* input, int16_t* output, int pitch);
// The fast and the regular quantizer have the same type but are different slots, so an entry that
// mixes them up compiles and changes the output.
void vp8_quantize_block_fast_sse2(vp8_enc_block* b, vp8_block_desc* d);
void vp8_quantize_block_fast_ssse3(vp8_enc_block* b, vp8_block_desc* d);
void vp8_quantize_block_fast_avx2(vp8_enc_block* b, vp8_block_desc* d);
// The count makes its type differ from the one-block form, so it cannot fill that slot.
void vp8_quantize_blocks_fast_avx2(vp8_enc_block* b, vp8_block_desc* d, int count);
// The regular quantizer comes in sse2 and sse41 forms, not in the ssse3 and avx2 forms of the fast
// one.
void vp8_quantize_block_sse2(vp8_enc_block* b, vp8_block_desc* d);
void vp8_quantize_block_sse41(vp8_enc_block* b, vp8_block_desc* d);

// The block size is not in the name; the block functions arrive through fns, which must match the
// block being searched. As a parameter, int* mvcost[2] is just int**, so the compiler does not
// check that two tables are passed.
int vp8_diamond_search_sse3(vp8_macroblock* x, vp8_enc_block* b, vp8_block_desc* d,
                            vp8_mv* start, vp8_mv* best, int step_param, int sad_per_bit,
                            int* num00, const vp8_block_fns* fns, int* mvcost[2],
                            vp8_mv* center);
// Has the same type as the full searches, so the compiler cannot tell them apart if they are
// exchanged.
int vp8_refining_search_sse3(vp8_macroblock* x, vp8_enc_block* b, vp8_block_desc* d,
                             vp8_mv* start, vp8_mv* best, int range, int sad_per_bit,
                             const vp8_block_fns* fns, int* mvcost[2], vp8_mv* center);
// To match the plain search exactly it must also settle equal costs the same way, so testing
// positions in groups must not change which of two equal candidates wins.
int vp8_full_search_sse3(vp8_macroblock* x, vp8_enc_block* b, vp8_block_desc* d,
                         vp8_mv* start, vp8_mv* best, int range, int sad_per_bit,
                         const vp8_block_fns* fns, int* mvcost[2], vp8_mv* center);
// A CPU with SSE4.1 can run the sse3 search too, so both have to return the same vector and cost.
int vp8_full_search_sse41(vp8_macroblock* x, vp8_enc_block* b, vp8_block_desc* d,
                          vp8_mv* start, vp8_mv* best, int range, int sad_per_bit,
                          const vp8_block_fns* fns, int* mvcost[2], vp8_mv* center);

// The frame buffers are passed whole, so luma_offset is what locates the macroblock inside them.
// None of the pointers is const; do not assume the buffers or the macroblock stay unchanged.
int vp8_denoiser_filter_sse2(vp8_frame_buffer* mc_average, vp8_frame_buffer* running_average,
                             vp8_macroblock* mb, unsigned int motion_magnitude2,
                             int luma_offset);

// Both pointers come first here, then both strides, while the mb_across functions pair each
// pointer with its stride.
void vp8_postproc_down_and_across_mmx(const uint8_t* src, uint8_t* dst, int src_stride,
                                      int dst_stride, int rows, int cols, int limit);
void vp8_postproc_down_and_across_sse2(const uint8_t* src, uint8_t* dst, int src_stride,
                                       int dst_stride, int rows, int cols, int limit);
void vp8_postproc_mb_across_sse2(const uint8_t* src, int src_stride, uint8_t* dst,
                                 int dst_stride, int rows, int cols, int limit);
// Works in place on one plane, so a caller that needs the unfiltered pixels must copy them first.
void vp8_postproc_mb_down_mmx(uint8_t* plane, int stride, int rows, int cols, int limit);
void vp8_postproc_mb_down_sse2(uint8_t* plane, int stride, int rows, int cols, int limit);
void vp8_postproc_down_and_across_avx2(const uint8_t* src, uint8_t* dst, int src_stride,
                                       int dst_stride, int rows, int cols, int limit);
// Must accept dst equal to src, because vp8_postproc_flatten_avx2 allows that and passes its own
// pointers on.
void vp8_postproc_mb_across_avx2(const uint8_t* src, int src_stride, uint8_t* dst,
                                 int dst_stride, int rows, int cols, int limit);
// It filters down the columns, so each result depends on neighbouring rows, and splitting a plane
// into independent calls can change pixels near the split.
void vp8_postproc_mb_down_avx2(uint8_t* plane, int stride, int rows, int cols, int limit);
// vp8_postproc_mb_across_avx2 from |src| into |dst| (which may be |src|),
// then vp8_postproc_mb_down_avx2 on |dst|, a strip of 16 rows at a time:
// the filter down the columns reads what the first filter has just left.
void vp8_postproc_flatten_avx2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                               int rows, int cols, int limit);
// |smooth| from |src| into |dst| (another plane) at |smooth_limit|, then
// vp8_postproc_flatten_avx2 on |dst| in place at |flat_limit|, with the
// same bytes; each strip of 16 rows is smoothed just before the flat
// filters read it, while it is still in the cache.
void vp8_postproc_smooth_and_flatten_avx2(vp8_postproc_down_across_fn smooth, const uint8_t* src,
                                          int src_stride, uint8_t* dst, int dst_stride, int rows,
                                          int cols, int smooth_limit, int flat_limit);
// Width comes before height here, the reverse of rows and cols in the filters before it. Both are
// ints, so swapped values compile.
void vp8_postproc_add_noise_mmx(uint8_t* plane, const int8_t* noise, const int8_t* black_clamp,
                                const int8_t* white_clamp, const int8_t* both_clamp, int width,
                                int height, int stride);
void vp8_postproc_add_noise_sse2(uint8_t* plane, const int8_t* noise, const int8_t* black_clamp,
                                 const int8_t* white_clamp, const int8_t* both_clamp, int width,
                                 int height, int stride);
// There is no third input, so dst is both the second source of the blend and its result: it must
// hold valid pixels beforehand, and a repeated call blends again.
void vp8_mfqe_blend_16x16_sse2(const uint8_t* src, int src_stride, uint8_t* dst,
                               int dst_stride, int weight);
// Same type as the 16x16 form; using that one on an 8x8 block would write past it.
void vp8_mfqe_blend_8x8_sse2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                             int weight);

#endif  // VPK_VP8_SIMD_H_
