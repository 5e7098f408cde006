// Post-processing of a frame being handed out: deblocking, demacroblocking,
// multi-frame quality enhancement and added noise, with their kernels.
#ifndef VPK_VP8_POSTPROC_H_
#define VPK_VP8_POSTPROC_H_

#include <cstdint>

#include "vpk/core/vp8_common.h"

constexpr int VP8_PP_DEBLOCK = 1;
constexpr int VP8_PP_DEMACROBLOCK = 2;
constexpr int VP8_PP_ADDNOISE = 4;
constexpr int VP8_PP_MFQE = 1024;

struct vp8_postproc_request {
  uint32_t flags = 0;
  int deblocking_level = 0;  // 0..16 meaningful
  int noise_level = 0;
};

// Runs |job|(|arg|, part, parts) once for every part 0..parts - 1, on as
// many threads as it has, and returns when all are done.
struct vp8_postproc_runner {
  void (*run)(void* context, void (*job)(void* arg, int part, int parts), void* arg);
  void* context;
  int parts;
};

// 440 dither values, each 0..15.
extern const uint8_t vp8_postproc_rv[440];

// Fills |dest| with the frame to show as processed per |request| (null or no
// flags: the frame itself). 0; -1 when there is no frame to show or the
// quality-enhancement buffer cannot be allocated (error record set).
// With |runner|, deblocking and demacroblocking go in parts: bands of rows,
// then slices of columns for the filter down the columns (one part when
// that filter is the plain one, whose dither start is drawn per call);
// the result is that of one thread. In one part with the AVX2 flat-area
// filters, both run in one pass of 16-row strips over the luma.
int vp8_postproc_frame(vp8_common* cm, vp8_frame_buffer* dest,
                       const vp8_postproc_request* request,
                       const vp8_postproc_runner* runner = nullptr);

// The smoothing threshold of deblocking strength |q|.
int vp8_postproc_limit(int q);
// The flat-limit of demacroblocking level |level|.
int vp8_postproc_flat_limit(int level);
void vp8_postproc_deblock(const vp8_frame_buffer* src, vp8_frame_buffer* dst, int q,
                          const vp8_postproc_runner* runner = nullptr);
void vp8_postproc_deblock_and_demacroblock(const vp8_frame_buffer* src,
                                           vp8_frame_buffer* dst, int level,
                                           const vp8_postproc_runner* runner = nullptr);
void vp8_postproc_make_noise(vp8_postproc_state* state, int strength, int noise_level);
// Blends the frame to show into the post-processing buffer (the previous
// output) where the picture stood still.
void vp8_mfqe_frame(vp8_common* cm);
// Rounded integer square root.
int vp8_int_sqrt_rounded(uint32_t x);

// What the down-and-across smoothing leaves where it smooths nothing (a
// limit of 0 or below): the rows of |src| copied, with 8 copies of each
// row's first pixel before it and of its last after it.
void vp8_postproc_copy_with_margins(const uint8_t* src, uint8_t* dst, int src_stride,
                                    int dst_stride, int rows, int cols);

// Plain kernels of the dispatch slots.
void vp8_postproc_down_and_across_plain(const uint8_t* src, uint8_t* dst, int src_stride,
                                        int dst_stride, int rows, int cols, int limit);
void vp8_postproc_mb_across_plain(const uint8_t* src, int src_stride, uint8_t* dst,
                                  int dst_stride, int rows, int cols, int limit);
void vp8_postproc_mb_down_plain(uint8_t* plane, int stride, int rows, int cols, int limit);
void vp8_postproc_add_noise_plain(uint8_t* plane, const int8_t* noise,
                                  const int8_t* black_clamp, const int8_t* white_clamp,
                                  const int8_t* both_clamp, int width, int height,
                                  int stride);
void vp8_mfqe_blend_16x16_plain(const uint8_t* src, int src_stride, uint8_t* dst,
                                int dst_stride, int weight);
void vp8_mfqe_blend_8x8_plain(const uint8_t* src, int src_stride, uint8_t* dst,
                              int dst_stride, int weight);

#endif  // VPK_VP8_POSTPROC_H_
