// Prediction of one 4×4 block in any of the ten sub-block intra modes,
// shared by the decoder, the encoder and the still-image decoder.
#ifndef VPK_VP8_INTRA4X4_H_
#define VPK_VP8_INTRA4X4_H_

#include <cstdint>

// |above| holds the 4 pixels above and the 4 above-right, |left| the 4 left
// pixels one |left_stride| apart, |corner| the pixel above-left. |mode| is
// a vp8_b_mode 0..9; other values write nothing.
void vp8_intra_predict_4x4(const uint8_t* above, const uint8_t* left, int left_stride,
                           int mode, uint8_t* dst, int dst_stride, uint8_t corner);
// The same with the edges taken from the frame around |block| (above = one
// row up, left = one byte left, corner = above-left).
void vp8_intra_predict_4x4_from_frame(const uint8_t* block, int stride, int mode,
                                      uint8_t* dst, int dst_stride);

#endif  // VPK_VP8_INTRA4X4_H_
