// Loop-filter kernels: the normal and the simple edge filters for one
// macroblock's top edge, left edge and inner 4×4 edges, plain versions.
// Normal filters take the limit rows of vp8_loop_filter_limits (the plain
// versions read the first byte of each); null chroma pointers filter luma
// only. Simple filters take one edge-limit row and filter luma only.
#ifndef VPK_VP8_LOOP_FILTER_H_
#define VPK_VP8_LOOP_FILTER_H_

#include <cstdint>

struct vp8_loop_filter_limits;

void vp8_loop_filter_mb_horizontal_plain(uint8_t* y, uint8_t* u, uint8_t* v, int y_stride,
                                         int uv_stride, const vp8_loop_filter_limits* limits);
void vp8_loop_filter_mb_vertical_plain(uint8_t* y, uint8_t* u, uint8_t* v, int y_stride,
                                       int uv_stride, const vp8_loop_filter_limits* limits);
void vp8_loop_filter_block_horizontal_plain(uint8_t* y, uint8_t* u, uint8_t* v, int y_stride,
                                            int uv_stride,
                                            const vp8_loop_filter_limits* limits);
void vp8_loop_filter_block_vertical_plain(uint8_t* y, uint8_t* u, uint8_t* v, int y_stride,
                                          int uv_stride, const vp8_loop_filter_limits* limits);
// The left macroblock edge, then the inner vertical edges, each reading what
// the one before wrote: the vertical edges of a macroblock with both.
void vp8_loop_filter_mb_block_vertical_plain(uint8_t* y, uint8_t* u, uint8_t* v, int y_stride,
                                             int uv_stride,
                                             const vp8_loop_filter_limits* limits);
// All the edges of a macroblock with inner edges, in the frame filter's
// order: the vertical ones (the left edge with VP8_LF_LEFT_EDGE), the top
// edge with VP8_LF_TOP_EDGE, the inner horizontal ones.
void vp8_loop_filter_mb_edges_plain(uint8_t* y, uint8_t* u, uint8_t* v, int y_stride,
                                    int uv_stride, const vp8_loop_filter_limits* limits,
                                    int edges);
void vp8_loop_filter_simple_mb_horizontal_plain(uint8_t* y, int y_stride,
                                                const uint8_t* edge_limit);
void vp8_loop_filter_simple_mb_vertical_plain(uint8_t* y, int y_stride,
                                              const uint8_t* edge_limit);
void vp8_loop_filter_simple_block_horizontal_plain(uint8_t* y, int y_stride,
                                                   const uint8_t* edge_limit);
void vp8_loop_filter_simple_block_vertical_plain(uint8_t* y, int y_stride,
                                                 const uint8_t* edge_limit);

#endif  // VPK_VP8_LOOP_FILTER_H_
