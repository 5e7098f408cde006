// The macroblock pass over one frame: per-frame rate-distortion constants
// and SAD-per-bit weights, the context set-up, the rows macroblock by
// macroblock (mode choice, residual coding, tokens, reconstruction) and the
// frame statistics the writer and rate control read.
#ifndef VPK_VP8_ENCODE_FRAME_H_
#define VPK_VP8_ENCODE_FRAME_H_

#include <cstdint>

#include "vpk/core/vp8_row_progress.h"
#include "vpk/encoder/vp8_encoder.h"

// The pass's set-up before the rows: statistics and test counts cleared,
// quantisers, rate-distortion constants, mode thresholds and speed
// features, SAD-per-bit weights, the contexts and search sites.
void vp8_encode_frame_setup(vp8_compressor* cpi);

// Real-time speed adaptation for a CPU-usage value u of 0..16: the speed
// rises while the averaged encode time overruns the frame's share
// (1 s / frame rate × (16 - u) / 16) and falls back, to no less than 4,
// while it has time to spare.
void vp8_adapt_encoder_speed(vp8_compressor* cpi);
// Binds the pass's buffers and contexts and sets the reference costs.
void vp8_init_frame_mb_context(vp8_compressor* cpi);
// Cyclic refresh runs on layer 0 with the map and segmentation on.
bool vp8_cyclic_refresh_applies(const vp8_compressor* cpi);
// After a frame: all golden-active on a key or golden-refreshing frame;
// else golden and alt-ref macroblocks set their flag, moving ones clear it.
void vp8_update_golden_usage_map(vp8_compressor* cpi);
// Row |row| with the state |x| (statistics into x->counts); the token
// cursor advances. With |progress| (one counter per row) the row
// publishes its finished columns and waits for the row above.
void vp8_encode_macroblock_row(vp8_compressor* cpi, vp8_macroblock* x, int row, vp8_token** tok,
                               vp8_row_counter* progress);
// Macroblocks between progress checks of a row for a frame |width| wide.
int vp8_encoder_sync_range(int width);
int vp8_code_key_frame_mb(vp8_compressor* cpi, vp8_macroblock* x, vp8_token** tok);
int vp8_code_inter_frame_mb(vp8_compressor* cpi, vp8_macroblock* x, vp8_token** tok,
                            int luma_offset, int chroma_offset, int mb_row, int mb_col);

// The frame's multiplier, divisor, error-per-bit weight and mode thresholds
// from the DC quantiser value |q|.
void vp8_setup_rd_constants(vp8_compressor* cpi, int q);
// The SAD-per-bit weights of the base index.
void vp8_select_sad_per_bit(vp8_macroblock* x, int qindex);
// Slot 0 intra, then LAST, GOLDEN, ALTREF as the flags allow; -1 after.
void vp8_ref_search_order(int order[4], const vp8_compressor* cpi);
// The three segment-tree probabilities from the segment counts.
void vp8_segment_tree_probs(const int counts[4], uint8_t probs[3]);

// Activity masking.
void vp8_build_mb_activity_map(vp8_compressor* cpi);
void vp8_apply_activity_masking(vp8_compressor* cpi, vp8_macroblock* x, unsigned activity);
int vp8_activity_zbin_adjust(int64_t activity, int64_t average);

#endif  // VPK_VP8_ENCODE_FRAME_H_
