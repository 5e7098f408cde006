// Prediction kernels, plain versions: six-tap and bilinear sub-pixel
// prediction, block copies, and whole-macroblock intra prediction of the
// luma and chroma planes.
#ifndef VPK_VP8_PREDICT_H_
#define VPK_VP8_PREDICT_H_

#include <cstdint>

struct vp8_mb_context;

// (source, source stride, frac_x, frac_y, destination, destination stride);
// the offsets are 0..7 eighths of a pixel and not both 0.
void vp8_sixtap_predict_16x16_plain(const uint8_t* src, int src_stride, int frac_x,
                                    int frac_y, uint8_t* dst, int dst_stride);
void vp8_sixtap_predict_8x8_plain(const uint8_t* src, int src_stride, int frac_x, int frac_y,
                                  uint8_t* dst, int dst_stride);
void vp8_sixtap_predict_8x4_plain(const uint8_t* src, int src_stride, int frac_x, int frac_y,
                                  uint8_t* dst, int dst_stride);
void vp8_sixtap_predict_4x4_plain(const uint8_t* src, int src_stride, int frac_x, int frac_y,
                                  uint8_t* dst, int dst_stride);
// The U and V 8×8 blocks of one vector: two 8×8 six-tap predictions.
void vp8_sixtap_predict_uv_8x8_plain(const uint8_t* u_src, const uint8_t* v_src,
                                     int src_stride, int frac_x, int frac_y, uint8_t* u_dst,
                                     uint8_t* v_dst, int dst_stride);
void vp8_bilinear_predict_16x16_plain(const uint8_t* src, int src_stride, int frac_x,
                                      int frac_y, uint8_t* dst, int dst_stride);
void vp8_bilinear_predict_8x8_plain(const uint8_t* src, int src_stride, int frac_x,
                                    int frac_y, uint8_t* dst, int dst_stride);
void vp8_bilinear_predict_8x4_plain(const uint8_t* src, int src_stride, int frac_x,
                                    int frac_y, uint8_t* dst, int dst_stride);
void vp8_bilinear_predict_4x4_plain(const uint8_t* src, int src_stride, int frac_x,
                                    int frac_y, uint8_t* dst, int dst_stride);

void vp8_copy_16x16_plain(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride);
void vp8_copy_8x8_plain(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride);
void vp8_copy_8x4_plain(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride);

// By the macroblock's luma mode (DC, V, H, TM; anything else writes
// nothing). above[-1] is the corner pixel.
void vp8_intra_predict_16x16_plain(vp8_mb_context* x, const uint8_t* above,
                                   const uint8_t* left, int left_stride, uint8_t* dst,
                                   int dst_stride);
// By the macroblock's chroma mode, U and then V.
void vp8_intra_predict_uv_8x8_plain(vp8_mb_context* x, const uint8_t* u_above,
                                    const uint8_t* v_above, const uint8_t* u_left,
                                    const uint8_t* v_left, int left_stride, uint8_t* u_dst,
                                    uint8_t* v_dst, int dst_stride);

#endif  // VPK_VP8_PREDICT_H_
