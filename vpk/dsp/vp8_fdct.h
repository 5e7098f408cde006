// Forward transform and quantisation kernels, plain versions: the 4×4
// forward DCT (one block or two side by side), the forward Walsh-Hadamard
// transform of the 16 luma DC values, and the regular (zero bin widened
// along runs of zeros) and fast quantisers.
#ifndef VPK_VP8_FDCT_H_
#define VPK_VP8_FDCT_H_

#include <cstdint>

#include "vpk/core/vp8_macroblock.h"

// Scan index + 1 of each raster position.
extern const uint8_t vp8_zigzag_inverse_plus_one[16];

// |pitch| is in bytes between input rows.
void vp8_fdct_4x4_plain(const int16_t* input, int16_t* output, int pitch);
void vp8_fdct_8x4_plain(const int16_t* input, int16_t* output, int pitch);
// Four blocks: the 16x4 rows at |input| (blocks left to right), or the 8x8
// square (the upper pair, then the lower one); 64 coefficients out.
void vp8_fdct_16x4_plain(const int16_t* input, int16_t* output, int pitch);
void vp8_fdct_8x8_plain(const int16_t* input, int16_t* output, int pitch);
void vp8_fwalsh_4x4_plain(const int16_t* input, int16_t* output, int pitch);
void vp8_quantize_block_plain(vp8_enc_block* b, vp8_block_desc* d);
void vp8_quantize_block_fast_plain(vp8_enc_block* b, vp8_block_desc* d);
// The fast quantiser's slot on each of |count| blocks in turn.
void vp8_quantize_blocks_fast_plain(vp8_enc_block* b, vp8_block_desc* d, int count);

#endif  // VPK_VP8_FDCT_H_
