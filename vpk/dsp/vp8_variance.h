// Block-matching metrics, plain versions: sums of absolute differences
// (with a limit, and over 3, 8 or 4 candidate positions), variances,
// bilinear sub-pixel variances, sums of squares and the 32-wide copy; and
// the per-block-size table of these operations that a search receives.
#ifndef VPK_VP8_VARIANCE_H_
#define VPK_VP8_VARIANCE_H_

#include <cstdint>

#include "vpk/core/vp8_dispatch.h"

// Callers pass this limit when they want the exact SAD.
constexpr uint32_t kVp8SadNoLimit = 2147483647u;

#define VP8_DECLARE_SAD_SIZE(w, h)                                                       \
  uint32_t vp8_sad_##w##x##h##_plain(const uint8_t* src, int src_stride,                 \
                                     const uint8_t* ref, int ref_stride, uint32_t limit); \
  void vp8_sad_##w##x##h##_x3_plain(const uint8_t* src, int src_stride,                  \
                                    const uint8_t* ref, int ref_stride, uint32_t* results); \
  void vp8_sad_##w##x##h##_x8_plain(const uint8_t* src, int src_stride,                  \
                                    const uint8_t* ref, int ref_stride, uint16_t* results); \
  void vp8_sad_##w##x##h##_x4d_plain(const uint8_t* src, int src_stride,                 \
                                     const uint8_t* const refs[4], int ref_stride,       \
                                     uint32_t* results);                                 \
  uint32_t vp8_variance_##w##x##h##_plain(const uint8_t* a, int a_stride, const uint8_t* b, \
                                          int b_stride, uint32_t* sse);                  \
  uint32_t vp8_subpixel_variance_##w##x##h##_plain(const uint8_t* ref, int ref_stride,   \
                                                   int xoffset, int yoffset,             \
                                                   const uint8_t* src, int src_stride,   \
                                                   uint32_t* sse);
VP8_DECLARE_SAD_SIZE(16, 16)
VP8_DECLARE_SAD_SIZE(16, 8)
VP8_DECLARE_SAD_SIZE(8, 16)
VP8_DECLARE_SAD_SIZE(8, 8)
VP8_DECLARE_SAD_SIZE(4, 4)
#undef VP8_DECLARE_SAD_SIZE

void vp8_copy_32xn_plain(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                         int n);
uint32_t vp8_halfpixel_variance_h_16x16_plain(const uint8_t* ref, int ref_stride,
                                              const uint8_t* src, int src_stride,
                                              uint32_t* sse);
uint32_t vp8_halfpixel_variance_v_16x16_plain(const uint8_t* ref, int ref_stride,
                                              const uint8_t* src, int src_stride,
                                              uint32_t* sse);
uint32_t vp8_halfpixel_variance_hv_16x16_plain(const uint8_t* ref, int ref_stride,
                                               const uint8_t* src, int src_stride,
                                               uint32_t* sse);
uint32_t vp8_mse_16x16_plain(const uint8_t* a, int a_stride, const uint8_t* b, int b_stride,
                             uint32_t* sse);
uint32_t vp8_sum_squares_16x16_plain(const int16_t* values);
uint32_t vp8_sse_4x4_plain(const uint8_t* a, int a_stride, const uint8_t* b, int b_stride);

// The operations of one search at one block size.
struct vp8_block_fns {
  vp8_sad_fn sdf;
  vp8_variance_fn vf;
  vp8_subpixel_variance_fn svf;
  vp8_halfpixel_variance_fn svf_halfpix_h;  // null except 16×16
  vp8_halfpixel_variance_fn svf_halfpix_v;
  vp8_halfpixel_variance_fn svf_halfpix_hv;
  vp8_sad_x3_fn sdx3f;
  vp8_sad_x8_fn sdx8f;
  vp8_sad_x4d_fn sdx4df;
  vp8_copy_32xn_fn copymem;
};

// Block-size indexes of the table.
enum vp8_block_size : int {
  VP8_BLOCK_16X8 = 0,
  VP8_BLOCK_8X16 = 1,
  VP8_BLOCK_8X8 = 2,
  VP8_BLOCK_4X4 = 3,
  VP8_BLOCK_16X16 = 4,
  VP8_BLOCK_SIZES = 5
};

struct vp8_block_fn_table {
  vp8_block_fns fn[VP8_BLOCK_SIZES];
};

// Fills |table| from the dispatch slots (the dispatch set-up has run).
void vp8_block_fn_table_init(vp8_block_fn_table* table);

#endif  // VPK_VP8_VARIANCE_H_
