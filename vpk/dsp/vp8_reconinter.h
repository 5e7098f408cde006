// Prediction builders: turn a macroblock's motion vectors into
// motion-compensated prediction (decoder: into the destination frame;
// encoder: into the predictor buffer), with the vector clamping for
// prediction and the derivation of chroma vectors.
#ifndef VPK_VP8_RECONINTER_H_
#define VPK_VP8_RECONINTER_H_

#include <cstdint>

#include "vpk/core/vp8_common.h"

// Pulls a vector reaching more than 19 (left, top) or 18 (right, bottom)
// pixels beyond the macroblock's edges back to 16 pixels.
void vp8_clamp_mv_for_prediction(vp8_mv* mv, const vp8_mb_context* x);
// The same tests on twice a chroma vector, results halved.
void vp8_clamp_uv_mv_for_prediction(vp8_mv* mv, const vp8_mb_context* x);

// The chroma vector of a whole-macroblock luma vector: each component
// halved, (v + 1) / 2 or (v - 1) / 2 truncating toward zero, then ANDed with
// |fullpixel_mask|.
inline vp8_mv vp8_chroma_mv(vp8_mv luma, int fullpixel_mask) {
  auto halve = [fullpixel_mask](int v) {
    const int half = v >= 0 ? (v + 1) / 2 : (v - 1) / 2;
    return static_cast<int16_t>(half & fullpixel_mask);
  };
  return vp8_mv{halve(luma.row), halve(luma.col)};
}

// One block from |pre| (the reference at the block's position) moved by
// |mv|: sub-pixel filtered when a fraction is set, else copied.
void vp8_build_inter_predictor_8x8_block(const uint8_t* pre, int pre_stride, vp8_mv mv,
                                         uint8_t* dst, int dst_stride,
                                         vp8_subpix_predict_fn sppf);
void vp8_build_inter_predictor_8x4_block(const uint8_t* pre, int pre_stride, vp8_mv mv,
                                         uint8_t* dst, int dst_stride,
                                         vp8_subpix_predict_fn sppf);
void vp8_build_inter_predictor_4x4_block(const uint8_t* pre, int pre_stride, vp8_mv mv,
                                         uint8_t* dst, int dst_stride,
                                         vp8_subpix_predict_fn sppf);

// Decoder side.
void vp8_build_inter_predictors_mb(vp8_mb_context* x);
void vp8_build_inter_predictors_16x16(vp8_mb_context* x, uint8_t* dst_y, uint8_t* dst_u,
                                      uint8_t* dst_v, int dst_ystride, int dst_uvstride);
// Chroma vectors of a split macroblock into blocks 16..23.
void vp8_build_split_uv_mvs(vp8_mb_context* x);
void vp8_build_inter_predictors_split(vp8_mb_context* x);

// Encoder side, into the predictor buffer.
void vp8_build_inter_predictors_y_16x16(vp8_mb_context* x, uint8_t* dst, int dst_stride);
void vp8_build_inter_predictors_uv_16x16(vp8_mb_context* x);
void vp8_build_inter_predictors_split_uv(vp8_mb_context* x);
// Block |d| of |x| (luma 0..15, U 16..19, V 20..23) by its own vector into
// its predictor place with |pitch|.
void vp8_build_inter_predictor_4x4(vp8_mb_context* x, vp8_block_desc* d, int pitch,
                                   vp8_subpix_predict_fn sppf);

#endif  // VPK_VP8_RECONINTER_H_
