// Loop-filter level search: the level whose filtered luma comes closest to
// the source, on a band of rows (fast) or the whole plane (full).
#ifndef VPK_VP8_PICKLPF_H_
#define VPK_VP8_PICKLPF_H_

#include "vpk/encoder/vp8_encoder.h"

// The lowest level the search may pick for the frame about to be filtered.
int vp8_min_filter_level(const vp8_compressor* cpi);
// Each sets the common state's filter level from the unfiltered new frame
// and |source|.
void vp8_pick_filter_level_fast(const vp8_frame_buffer* source, vp8_compressor* cpi);
void vp8_pick_filter_level_full(const vp8_frame_buffer* source, vp8_compressor* cpi);

// The loop-filter level search, the filter over the frame to show and what
// the denoiser keeps of it; |level_chosen|, when given, runs once the level
// is known.
void vp8_loop_filter_step(vp8_compressor* cpi, void (*level_chosen)(vp8_compressor*));

#endif  // VPK_VP8_PICKLPF_H_
