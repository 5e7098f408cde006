// Rate control: each frame's bit target, quantiser range and quantiser,
// golden-frame timing and boost, key-frame overspend recovery, the drop
// test in a buffer crisis, and the buffer model, averages and correction
// factors after each frame. Quantisers are internal indexes 0..127.
#ifndef VPK_VP8_RATECTL_H_
#define VPK_VP8_RATECTL_H_

#include "vpk/encoder/vp8_encoder.h"

// Bits a frame of |macroblocks| takes at |index|; |key| picks the key-frame
// table.
int vp8_rc_bits_at_q(bool key, int index, int macroblocks, double correction);
// Sets this frame's target: 0 when the frame is to be dropped, else 1.
int vp8_rc_pick_frame_size(vp8_compressor* cpi);
// The quantiser index for |target| bits between the active best and worst
// qualities; sets the zero-bin over-quant.
int vp8_rc_choose_q(vp8_compressor* cpi, int target);
// The active best and worst qualities of the frame about to be coded.
void vp8_rc_active_quality(vp8_compressor* cpi);
// The frame's size limits in bits around its target.
void vp8_rc_frame_size_bounds(const vp8_compressor* cpi, int* under, int* over);
// Moves the correction factor of the frame's kind towards what the frame
// took; |damping| 0..2, larger moves less.
void vp8_rc_update_correction(vp8_compressor* cpi, int damping);
// Key-frame overspend and its recovery, the key-frame interval estimate.
void vp8_rc_after_key_frame(vp8_compressor* cpi);
// The averages and buffer model after a coded frame of projected size.
void vp8_rc_after_frame(vp8_compressor* cpi);
// Credits the buffer with a frame's share when a frame is dropped.
void vp8_rc_credit_dropped_frame(vp8_compressor* cpi);

// Temporal layers (more than one configured): the contexts made at
// creation, refreshed from the settings before each frame, and moved into
// the instance (restore, all but the quality limits) and back (save).
void vp8_layer_contexts_init(vp8_compressor* cpi);
void vp8_layer_contexts_update(vp8_compressor* cpi);
void vp8_layer_save(vp8_compressor* cpi);
void vp8_layer_restore(vp8_compressor* cpi, unsigned layer);
// Every layer above the current one is credited its frame share less what
// the frame took (|projected| bits) and counts the frame in its totals; a
// |dropped| frame credits the instance's average frame share instead.
void vp8_layer_credit_higher(vp8_compressor* cpi, int projected, bool dropped);

#endif  // VPK_VP8_RATECTL_H_
