// Loop-filter level search: the level whose filtered luma comes closest to
// the source, on a band of rows (fast) or the whole plane (full).
#ifndef VPK_VP8_PICKLPF_H_
#define VPK_VP8_PICKLPF_H_

#include "vpk/vp8_encoder.h"

// The lowest level the search may pick for the frame about to be filtered.
int vp8_min_filter_level(const vp8_compressor* cpi);
// Each sets the common state's filter level from the unfiltered new frame
// and |source|.
void vp8_pick_filter_level_fast(const vp8_frame_buffer* source, vp8_compressor* cpi);
void vp8_pick_filter_level_full(const vp8_frame_buffer* source, vp8_compressor* cpi);

#endif  // VPK_VP8_PICKLPF_H_
