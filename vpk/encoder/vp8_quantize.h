// Quantiser set-up of the encoder: the per-index rows of every plane kind,
// the frame's index and delta values, and the rows each macroblock's blocks
// point at, with the zero bin widened by rate control, mode choice and
// activity masking.
#ifndef VPK_VP8_QUANTIZE_H_
#define VPK_VP8_QUANTIZE_H_

#include "vpk/encoder/vp8_encoder.h"

// Builds every row from the common state's delta values; the common
// state's dequantisation factors follow.
void vp8_quantizer_tables_init(vp8_compressor* cpi);
// The frame's base index |q| and its delta values; rebuilds the rows when
// the second-order DC delta changes.
void vp8_set_frame_quantizer(vp8_compressor* cpi, int q);
// Mode boost 0 and the calling thread's blocks pointed afresh.
void vp8_frame_quantizer_init(vp8_compressor* cpi);
// Points |x|'s blocks at the rows of its macroblock's index; with
// |ok_to_skip| nothing is redone for an unchanged index and inputs.
void vp8_mb_quantizer_init(vp8_compressor* cpi, vp8_macroblock* x, int ok_to_skip);
// Recomputes the zero-bin extras after the mode boost changed.
void vp8_mb_zbin_update(vp8_compressor* cpi, vp8_macroblock* x);

#endif  // VPK_VP8_QUANTIZE_H_
