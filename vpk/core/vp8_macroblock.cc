/*
 * Wires the 25 block records to their slices of the macroblock's arrays. The source strides are
 * copied but the plane pointers are referenced by address, so moving |src_y| moves the blocks,
 * while a changed stride or a copied macroblock needs the set-up again.
 */
#include "vpk/core/vp8_macroblock.h"

#include "vpk/core/vp8_alignment.h"

namespace {

// Offset of block |i|'s first residual value (luma stride 16, chroma 8).
int ResidualOffset(int i) {
  // Block 6 is at row 4, column 8: 64 + 8 = 72. Block 23, the last of V, is at 320 + 32 + 4 = 356.
  if (i < 16) return (i / 4) * 64 + (i % 4) * 4;
  if (i < 24) {
    const int j = (i - 16) % 4;
    return (i < 20 ? 256 : 320) + (j / 2) * 32 + (j % 2) * 4;
  }
  return 384;
}

}  // namespace

void vp8_macroblock_setup_blocks(vp8_macroblock* x) {
  VP8_ASSERT_ALIGNED(x->src_diff, kVp8RowAlignment);
  VP8_ASSERT_ALIGNED(x->coeff, kVp8RowAlignment);
  VP8_ASSERT_ALIGNED(x->thismb, kVp8RowAlignment);
  vp8_block_setup_pointers(&x->e_mbd);
  for (int i = 0; i < 25; ++i) {
    vp8_enc_block* b = &x->block[i];
    b->residual = x->src_diff + ResidualOffset(i);
    b->coeff = x->coeff + 16 * i;
  }
  for (int i = 0; i < 16; ++i) {
    vp8_enc_block* b = &x->block[i];
    b->base_src = &x->src_y;
    b->src_stride = x->src_y_stride;
    b->src = (i / 4) * 4 * x->src_y_stride + (i % 4) * 4;
  }
  for (int i = 16; i < 24; ++i) {
    vp8_enc_block* b = &x->block[i];
    const int j = (i - 16) % 4;
    b->base_src = i < 20 ? &x->src_u : &x->src_v;
    b->src_stride = x->src_uv_stride;
    b->src = (j / 2) * 4 * x->src_uv_stride + (j % 2) * 4;
  }
}
