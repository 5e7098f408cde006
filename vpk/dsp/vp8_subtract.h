// Residual and coefficient-error kernels of the encoder, plain versions:
// source minus prediction for a 4×4 block, a luma macroblock and both
// chroma blocks (alone or transformed at once), and the squared differences
// of coefficients and their dequantised values.
#ifndef VPK_VP8_SUBTRACT_H_
#define VPK_VP8_SUBTRACT_H_

#include <cstdint>

struct vp8_block_desc;
struct vp8_enc_block;
struct vp8_macroblock;

// The block's source minus its predictor, both rows |pitch| apart; the
// residual rows are |pitch| values apart too.
void vp8_subtract_block_plain(vp8_enc_block* b, vp8_block_desc* d, int pitch);
// Luma residual at offset 0 (stride 16).
void vp8_subtract_mby_16x16_plain(int16_t* residual, const uint8_t* src, int src_stride,
                                  const uint8_t* pred, int pred_stride);
// U residual at 256 and V at 320 (stride 8).
void vp8_subtract_mbuv_8x8_plain(int16_t* residual, const uint8_t* u_src, const uint8_t* v_src,
                                 int src_stride, const uint8_t* u_pred, const uint8_t* v_pred,
                                 int pred_stride);
// The two above, then the forward transforms of their residuals: the luma
// blocks' coefficients into |coeff| 0..255 (vp8_fdct_16x4 a row of four
// blocks), the U and V blocks' into 256..319 and 320..383 (vp8_fdct_8x8).
void vp8_subtract_fdct_mby_16x16_plain(const uint8_t* src, int src_stride, const uint8_t* pred,
                                       int pred_stride, int16_t* coeff);
void vp8_subtract_fdct_mbuv_8x8_plain(const uint8_t* u_src, const uint8_t* v_src,
                                      int src_stride, const uint8_t* u_pred,
                                      const uint8_t* v_pred, int pred_stride, int16_t* coeff);
int vp8_block_error_4x4_plain(const int16_t* coeffs, const int16_t* dqcoeffs);
// Over the 16 luma blocks, coefficients |first_index| (0 or 1) to 15.
int vp8_mb_error_16x16_plain(vp8_macroblock* mb, int first_index);
int vp8_mbuv_error_8x8_plain(vp8_macroblock* mb);

#endif  // VPK_VP8_SUBTRACT_H_
