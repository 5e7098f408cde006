// Creating, configuring and removing the encoder instance, and its run-time
// setters.
#ifndef VPK_VP8_COMPRESSOR_H_
#define VPK_VP8_COMPRESSOR_H_

#include "vpk/encoder/vp8_encoder.h"

// The internal index of a public 0..63 quantiser.
int vp8_quantizer_to_index(int q);
// The public 0..63 quantiser of an internal index: the smallest whose
// index is at least |index|.
int vp8_q_to_public_scale(int index);

// Frame rate, per-frame bandwidths and golden intervals of |framerate|
// (below 0.1: 30).
void vp8_compressor_set_frame_rate(vp8_compressor* cpi, double framerate);

// A new instance, or null; a failed allocation's status and text go to
// |error| when given.
vp8_compressor* vp8_compressor_create(const vp8_encoder_settings* settings,
                                      vp8_error_info* error = nullptr);
void vp8_compressor_remove(vp8_compressor** cpi);
// Reconfigures; null arguments are ignored. Raises on allocation failure.
void vp8_compressor_apply_settings(vp8_compressor* cpi, const vp8_encoder_settings* settings);
// The frame queue for the settings' size; raises on allocation failure.
void vp8_compressor_alloc_lookahead(vp8_compressor* cpi);
// The per-size data for the coded size; raises on allocation failure.
void vp8_compressor_alloc_data(vp8_compressor* cpi);
// The per-size data, the per-macroblock maps and the denoiser's buffers
// made again after the coded size in the common state changed (on a key
// frame); raises on allocation failure.
void vp8_compressor_resize_coded(vp8_compressor* cpi);

int vp8_compressor_use_references(vp8_compressor* cpi, int flags);
int vp8_compressor_refresh_references(vp8_compressor* cpi, int flags);
int vp8_compressor_keep_entropy(vp8_compressor* cpi, int keep);
// Selector 1 last, 2 golden, 4 alt-ref: 0, or -1 for another selector.
int vp8_compressor_read_reference(vp8_compressor* cpi, int selector, vp8_frame_buffer* dest);
int vp8_compressor_write_reference(vp8_compressor* cpi, int selector,
                                   const vp8_frame_buffer* source);
// The map must have the frame's macroblock rows and columns: 0, else -1.
int vp8_compressor_set_roi(vp8_compressor* cpi, const uint8_t* map, int rows, int cols,
                           const int quant_deltas[4], const int lf_deltas[4],
                           const unsigned static_thresholds[4]);
int vp8_compressor_set_active_map(vp8_compressor* cpi, const uint8_t* map, int rows, int cols);
// Modes 0..3 each; a bad vertical mode keeps the horizontal one stored.
int vp8_compressor_set_scaling(vp8_compressor* cpi, int horiz_mode, int vert_mode);
int vp8_compressor_last_q(const vp8_compressor* cpi);

#endif  // VPK_VP8_COMPRESSOR_H_
