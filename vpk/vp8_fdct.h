// Forward transform and quantisation kernels, plain versions: the 4×4
// forward DCT (one block or two side by side), the forward Walsh-Hadamard
// transform of the 16 luma DC values, and the regular (zero bin widened
// along runs of zeros) and fast quantisers.
#ifndef VPK_VP8_FDCT_H_
#define VPK_VP8_FDCT_H_

#include <cstdint>

struct vp8_block_desc;

// Scan index + 1 of each raster position.
extern const uint8_t vp8_zigzag_inverse_plus_one[16];

// The encoder's record of one 4×4 block; these fields come first.
struct vp8_enc_block {
  int16_t* residual = nullptr;
  int16_t* coeff = nullptr;
  int16_t* quant_mult = nullptr;
  int16_t* quant_mult_fast = nullptr;
  uint8_t* quant_rshift = nullptr;
  int16_t* zero_bin = nullptr;
  int16_t* zero_run_boost = nullptr;  // at least 16 entries
  int16_t* rounding = nullptr;
  int16_t zero_bin_extra = 0;
  // The block's source: plane pointer, offset in it, stride.
  uint8_t** base_src = nullptr;
  int src = 0;
  int src_stride = 0;
};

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
