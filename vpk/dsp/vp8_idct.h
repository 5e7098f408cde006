// Inverse transform kernels, plain versions: dequantisation, the 4×4
// inverse DCT added to a prediction and its DC-only form, the inverse
// Walsh-Hadamard transform of the second-order block, and the per-macroblock
// loops. The dequantise-and-add kernels clear the coefficients they read.
#ifndef VPK_VP8_IDCT_H_
#define VPK_VP8_IDCT_H_

#include <cstdint>

struct vp8_block_desc;

void vp8_idct_4x4_add_plain(const int16_t* coeffs, const uint8_t* pred, int pred_stride,
                            uint8_t* dst, int dst_stride);
void vp8_dc_only_idct_4x4_add_plain(int16_t dc, const uint8_t* pred, int pred_stride,
                                    uint8_t* dst, int dst_stride);
// Writes coefficient 0 of the 16 luma blocks (elements 16·i of |mb_coeffs|).
void vp8_iwalsh_4x4_plain(const int16_t* y2, int16_t* mb_coeffs);
// Called directly when the second-order block has at most its DC.
void vp8_iwalsh_dc_only_4x4(const int16_t* y2, int16_t* mb_coeffs);
void vp8_dequantize_4x4_plain(vp8_block_desc* d, const int16_t* factors);
void vp8_dequant_idct_4x4_add_plain(int16_t* coeffs, const int16_t* factors, uint8_t* dst,
                                    int stride);
void vp8_dequant_idct_y_16x16_add_plain(int16_t* coeffs, const int16_t* factors, uint8_t* dst,
                                        int stride, const int8_t* eobs);
void vp8_dequant_idct_uv_8x8_add_plain(int16_t* coeffs, const int16_t* factors,
                                       uint8_t* dst_u, uint8_t* dst_v, int stride,
                                       const int8_t* eobs);

#endif  // VPK_VP8_IDCT_H_
