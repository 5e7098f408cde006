/*
 * Builds the inter prediction of a macroblock by reading each block from the reference picture at
 * an offset given by its motion vector. Whole-macroblock prediction works on one vector, clamped
 * on request, and derives the chroma vector from it; split prediction works per 8×8, 8×4 or 4×4
 * block. Block-level calls end in PredictBlock, which picks between the sub-pixel filter and a
 * copy. Split chroma takes two steps that share state: the vectors are first stored in
 * x->block[16..23], then read from there, so the order matters.
 */
#include "vpk/dsp/vp8_reconinter.h"

#include <cstddef>
#include <cstring>

#include "vpk/core/vp8_prefetch.h"

namespace {

// Vectors count eighths of a pixel, hence the shifts by 3. The reach is larger than the pull, so
// clamping jumps instead of saturating: with a left edge distance of 0, a column of -152 stays and
// -153 becomes -128.
constexpr int kClampReachLow = 19 << 3;   // left and top
constexpr int kClampReachHigh = 18 << 3;  // right and bottom
constexpr int kClampPull = 16 << 3;

// The arithmetic shift rounds down, so it pairs with the non-negative fraction from & 7 for
// negative vectors too: -3 gives pixel -1 and fraction 5, and -8 + 5 = -3. Widening before the
// multiplication keeps the row offset out of int arithmetic.
const uint8_t* MovedSource(const uint8_t* pre, int stride, vp8_mv mv) {
  return pre + static_cast<ptrdiff_t>(mv.row >> 3) * stride + (mv.col >> 3);
}

// |w| and |h| serve only the memcpy loop; |sppf| and |copy| are told no size, so the caller must
// pass functions made for the same block size.
void PredictBlock(const uint8_t* pre, int pre_stride, vp8_mv mv, uint8_t* dst,
                  int dst_stride, vp8_subpix_predict_fn sppf, vp8_copy_block_fn copy, int w,
                  int h) {
  const uint8_t* src = MovedSource(pre, pre_stride, mv);
  if ((mv.row & 7) || (mv.col & 7)) {
    // The filter takes the column fraction before the row fraction, and is also used when just one
    // of them is nonzero.
    sppf(src, pre_stride, mv.col & 7, mv.row & 7, dst, dst_stride);
  } else if (copy != nullptr) {
    copy(src, pre_stride, dst, dst_stride);
  } else {
    for (int r = 0; r < h; ++r) {
      memcpy(dst + static_cast<ptrdiff_t>(r) * dst_stride,
             src + static_cast<ptrdiff_t>(r) * pre_stride, w);
    }
  }
}

// The U and V 8×8 blocks of chroma vector |mv|: copies at full pixels, one
// call for both planes where the context has one, else two.
void PredictChroma8x8(const vp8_mb_context* x, vp8_mv mv, uint8_t* u_dst, uint8_t* v_dst,
                      int dst_stride) {
  const int stride = x->pre.uv_stride;
  // One call can serve both planes because U and V share stride, vector and hence fraction.
  // Full-pixel vectors skip it and reach the copy in PredictBlock.
  if (x->subpixel_predict_uv8x8 != nullptr && ((mv.row & 7) || (mv.col & 7))) {
    x->subpixel_predict_uv8x8(MovedSource(x->pre.u_buffer, stride, mv),
                              MovedSource(x->pre.v_buffer, stride, mv), stride, mv.col & 7,
                              mv.row & 7, u_dst, v_dst, dst_stride);
    return;
  }
  PredictBlock(x->pre.u_buffer, stride, mv, u_dst, dst_stride, x->subpixel_predict8x8,
               vp8_copy_8x8, 8, 8);
  PredictBlock(x->pre.v_buffer, stride, mv, v_dst, dst_stride, x->subpixel_predict8x8,
               vp8_copy_8x8, 8, 8);
}

// Chroma vectors of the four quarters of a split macroblock from the sums of
// their four luma sub-block vectors.
void SplitChromaVectors(vp8_mb_context* x, bool clamp) {
  const vp8_mode_info* mi = x->mode_info_context;
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) {
      // |first| is the top left luma block of the quarter: i = 1, j = 1 gives 10, so blocks 10,
      // 11, 14 and 15 are summed.
      int first = i * 8 + j * 2;
      int rows = 0, cols = 0;
      for (int k : {first, first + 1, first + 4, first + 5}) {
        rows += mi->bmi[k].mv.row;
        cols += mi->bmi[k].mv.col;
      }
      // Dividing by 8 averages the four vectors and halves the result for the chroma resolution.
      // Halves round away from zero: a sum of 12 gives 2 and -12 gives -2. A mask with its low
      // three bits clear leaves no fraction.
      auto eighth = [&](int s) {
        return static_cast<int16_t>((s >= 0 ? (s + 4) / 8 : (s - 4) / 8) & x->fullpixel_mask);
      };
      vp8_mv mv{eighth(rows), eighth(cols)};
      // The sums use the luma vectors as stored, unclamped; only the chroma result is clamped.
      if (clamp) {
        vp8_clamp_uv_mv_for_prediction(&mv, x);
      }
      // U block and V block four places later get the same vector. PredictChromaPairs reads these
      // entries, not the mode info.
      x->block[16 + i * 2 + j].bmi.mv = mv;
      x->block[20 + i * 2 + j].bmi.mv = mv;
    }
  }
}

// Chroma pairs (16,17), (18,19), (20,21), (22,23): one 8×4 prediction when
// both vectors agree, else two 4×4.
void PredictChromaPairs(vp8_mb_context* x, uint8_t* u_dst, uint8_t* v_dst, int dst_stride) {
  const int pre_stride = x->pre.uv_stride;
  for (int b = 16; b < 24; b += 2) {
    bool is_u = b < 20;
    // Position of the pair within its plane: b = 22 gives k = 2 and row 4, the lower half of V.
    int k = (b - 16) % 4;  // 0 or 2
    int row = (k / 2) * 4;
    const uint8_t* pre = (is_u ? x->pre.u_buffer : x->pre.v_buffer) +
                         static_cast<ptrdiff_t>(row) * pre_stride;
    uint8_t* dst = (is_u ? u_dst : v_dst) + static_cast<ptrdiff_t>(row) * dst_stride;
    vp8_mv a = x->block[b].bmi.mv;
    vp8_mv c = x->block[b + 1].bmi.mv;
    if (a == c) {
      vp8_build_inter_predictor_8x4_block(pre, pre_stride, a, dst, dst_stride,
                                          x->subpixel_predict8x4);
    } else {
      vp8_build_inter_predictor_4x4_block(pre, pre_stride, a, dst, dst_stride,
                                          x->subpixel_predict);
      vp8_build_inter_predictor_4x4_block(pre + 4, pre_stride, c, dst + 4, dst_stride,
                                          x->subpixel_predict);
    }
  }
}

}  // namespace

void vp8_clamp_mv_for_prediction(vp8_mv* mv, const vp8_mb_context* x) {
  if (mv->col < x->mb_to_left_edge - kClampReachLow) {
    mv->col = static_cast<int16_t>(x->mb_to_left_edge - kClampPull);
  } else if (mv->col > x->mb_to_right_edge + kClampReachHigh) {
    mv->col = static_cast<int16_t>(x->mb_to_right_edge + kClampPull);
  }
  if (mv->row < x->mb_to_top_edge - kClampReachLow) {
    mv->row = static_cast<int16_t>(x->mb_to_top_edge - kClampPull);
  } else if (mv->row > x->mb_to_bottom_edge + kClampReachHigh) {
    mv->row = static_cast<int16_t>(x->mb_to_bottom_edge + kClampPull);
  }
}

void vp8_clamp_uv_mv_for_prediction(vp8_mv* mv, const vp8_mb_context* x) {
  // Doubling brings the chroma vector to the scale of the luma edge distances. With a left
  // distance of 0, -76 stays (-152 is not below -152) while -77 becomes -128 >> 1 = -64.
  if (2 * mv->col < x->mb_to_left_edge - kClampReachLow) {
    mv->col = static_cast<int16_t>((x->mb_to_left_edge - kClampPull) >> 1);
  } else if (2 * mv->col > x->mb_to_right_edge + kClampReachHigh) {
    mv->col = static_cast<int16_t>((x->mb_to_right_edge + kClampPull) >> 1);
  }
  if (2 * mv->row < x->mb_to_top_edge - kClampReachLow) {
    mv->row = static_cast<int16_t>((x->mb_to_top_edge - kClampPull) >> 1);
  } else if (2 * mv->row > x->mb_to_bottom_edge + kClampReachHigh) {
    mv->row = static_cast<int16_t>((x->mb_to_bottom_edge + kClampPull) >> 1);
  }
}

void vp8_build_inter_predictor_8x8_block(const uint8_t* pre, int pre_stride, vp8_mv mv,
                                         uint8_t* dst, int dst_stride,
                                         vp8_subpix_predict_fn sppf) {
  PredictBlock(pre, pre_stride, mv, dst, dst_stride, sppf, vp8_copy_8x8, 8, 8);
}

void vp8_build_inter_predictor_8x4_block(const uint8_t* pre, int pre_stride, vp8_mv mv,
                                         uint8_t* dst, int dst_stride,
                                         vp8_subpix_predict_fn sppf) {
  PredictBlock(pre, pre_stride, mv, dst, dst_stride, sppf, vp8_copy_8x4, 8, 4);
}

void vp8_build_inter_predictor_4x4_block(const uint8_t* pre, int pre_stride, vp8_mv mv,
                                         uint8_t* dst, int dst_stride,
                                         vp8_subpix_predict_fn sppf) {
  // No copy function is given, so full-pixel 4×4 blocks go through the memcpy loop.
  PredictBlock(pre, pre_stride, mv, dst, dst_stride, sppf, nullptr, 4, 4);
}

void vp8_build_inter_predictors_16x16(vp8_mb_context* x, uint8_t* dst_y, uint8_t* dst_u,
                                      uint8_t* dst_v, int dst_ystride, int dst_uvstride) {
  // A local copy, so clamping leaves the stored mode info vector as it was.
  vp8_mv mv = x->mode_info_context->mv;
  if (x->mode_info_context->need_to_clamp) {
    vp8_clamp_mv_for_prediction(&mv, x);
  }
  // The reference rows one cache line to the right of the luma block, where
  // the next macroblocks of the row read, and the destination rows there,
  // where they write: their first touch of a line otherwise waits for
  // memory. Every block asks, not only the first of a line: it measured
  // faster.
  vp8_prefetch_rows(MovedSource(x->pre.y_buffer, x->pre.y_stride, mv) + 64, x->pre.y_stride, 16);
  vp8_prefetch_rows<true>(dst_y + 64, dst_ystride, 16);
  vp8_prefetch_rows<true>(dst_u + 64, dst_uvstride, 8);
  vp8_prefetch_rows<true>(dst_v + 64, dst_uvstride, 8);
  PredictBlock(x->pre.y_buffer, x->pre.y_stride, mv, dst_y, dst_ystride,
               x->subpixel_predict16x16, vp8_copy_16x16, 16, 16);
  // Derived from the luma vector after clamping, unlike split chroma. A component of 5 gives 3,
  // and -5 gives -3.
  vp8_mv uv = vp8_chroma_mv(mv, x->fullpixel_mask);
  PredictChroma8x8(x, uv, dst_u, dst_v, dst_uvstride);
}

void vp8_build_split_uv_mvs(vp8_mb_context* x) {
  SplitChromaVectors(x, x->mode_info_context->need_to_clamp != 0);
}

// Needs the chroma vectors in blocks 16..23 already set by vp8_build_split_uv_mvs; only the luma
// vectors are fetched and clamped here.
void vp8_build_inter_predictors_split(vp8_mb_context* x) {
  const vp8_mode_info* mi = x->mode_info_context;
  const bool clamp = mi->need_to_clamp != 0;
  const int pre_stride = x->pre.y_stride;
  const int dst_stride = x->dst.y_stride;
  auto luma_mv = [&](int b) {
    vp8_mv mv = mi->bmi[b].mv;
    if (clamp) vp8_clamp_mv_for_prediction(&mv, x);
    return mv;
  };
  auto pre_at = [&](int b) {
    return x->pre.y_buffer + static_cast<ptrdiff_t>(b / 4) * 4 * pre_stride + (b % 4) * 4;
  };
  auto dst_at = [&](int b) {
    return x->dst.y_buffer + static_cast<ptrdiff_t>(b / 4) * 4 * dst_stride + (b % 4) * 4;
  };
  if (mi->partitioning < 3) {
    // Each 8×8 quarter is predicted with the vector of its top left block. SplitChromaVectors
    // still sums all four, so the other entries of |bmi| must be filled in as well.
    for (int b : {0, 2, 8, 10}) {
      vp8_build_inter_predictor_8x8_block(pre_at(b), pre_stride, luma_mv(b), dst_at(b),
                                          dst_stride, x->subpixel_predict8x8);
    }
  } else {
    for (int b = 0; b < 16; b += 2) {
      vp8_mv a = luma_mv(b);
      vp8_mv c = luma_mv(b + 1);
      // Compared after clamping, so two different stored vectors pulled to the same place share
      // one 8×4 prediction.
      if (a == c) {
        vp8_build_inter_predictor_8x4_block(pre_at(b), pre_stride, a, dst_at(b), dst_stride,
                                            x->subpixel_predict8x4);
      } else {
        vp8_build_inter_predictor_4x4_block(pre_at(b), pre_stride, a, dst_at(b), dst_stride,
                                            x->subpixel_predict);
        vp8_build_inter_predictor_4x4_block(pre_at(b + 1), pre_stride, c, dst_at(b + 1),
                                            dst_stride, x->subpixel_predict);
      }
    }
  }
  PredictChromaPairs(x, x->dst.u_buffer, x->dst.v_buffer, x->dst.uv_stride);
}

void vp8_build_inter_predictors_mb(vp8_mb_context* x) {
  if (x->mode_info_context->mode == VP8_SPLITMV) {
    vp8_build_split_uv_mvs(x);
    vp8_build_inter_predictors_split(x);
  } else {
    vp8_build_inter_predictors_16x16(x, x->dst.y_buffer, x->dst.u_buffer, x->dst.v_buffer,
                                     x->dst.y_stride, x->dst.uv_stride);
  }
}

// Uses the stored vector without looking at need_to_clamp, as do the other builders below.
void vp8_build_inter_predictors_y_16x16(vp8_mb_context* x, uint8_t* dst, int dst_stride) {
  PredictBlock(x->pre.y_buffer, x->pre.y_stride, x->mode_info_context->mv, dst, dst_stride,
               x->subpixel_predict16x16, vp8_copy_16x16, 16, 16);
}

void vp8_build_inter_predictors_uv_16x16(vp8_mb_context* x) {
  vp8_mv uv = vp8_chroma_mv(x->mode_info_context->mv, x->fullpixel_mask);
  // The predictor buffer holds 256 luma bytes, then 64 of U from 256 and V from 320, both with a
  // pitch of 8.
  PredictChroma8x8(x, uv, x->predictor + 256, x->predictor + 320, 8);
}

void vp8_build_inter_predictors_split_uv(vp8_mb_context* x) {
  SplitChromaVectors(x, false);
  PredictChromaPairs(x, x->predictor + 256, x->predictor + 320, 8);
}

void vp8_build_inter_predictor_4x4(vp8_mb_context* x, vp8_block_desc* d, int pitch,
                                   vp8_subpix_predict_fn sppf) {
  // |d| must point into x->block, since its index there selects plane and position.
  int index = static_cast<int>(d - x->block);
  const uint8_t* plane;
  int stride;
  if (index < 16) {
    plane = x->pre.y_buffer;
    stride = x->pre.y_stride;
  } else {
    plane = index < 20 ? x->pre.u_buffer : x->pre.v_buffer;
    stride = x->pre.uv_stride;
  }
  // Luma has four blocks per row and chroma two: index 7 lies at row 4, column 12 of Y, index 22
  // at row 4, column 0 of V.
  int k = index < 16 ? index : (index - 16) % 4;
  int per_row = index < 16 ? 4 : 2;
  const uint8_t* pre = plane + static_cast<ptrdiff_t>(k / per_row) * 4 * stride + (k % per_row) * 4;
  vp8_build_inter_predictor_4x4_block(pre, stride, d->bmi.mv, d->predictor, pitch, sppf);
}
