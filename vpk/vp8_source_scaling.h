// The encoder's source scaling: the scaling modes, the resizing of each
// source picture to the coded size, and the key-frame decision to code
// smaller or larger pictures as the rate buffer runs low or high.
#ifndef VPK_VP8_SOURCE_SCALING_H_
#define VPK_VP8_SOURCE_SCALING_H_

#include "vpk/vp8_encoder.h"

// The ratio of a scaling mode: 0 1/1, 1 4/5, 2 3/5, 3 1/2; any other mode
// counts as 1/1.
void vp8_scale_mode_ratio(int mode, int* numerator, int* denominator);

// Makes the instance's source for the frame: |frame| itself when both
// modes in the common state are 0, else |frame| resized into the
// scaled-source buffer with its borders extended. Raises when the
// temporary area does not fit the coded size.
void vp8_scale_source(vp8_compressor* cpi, const vp8_frame_buffer* frame);

// On a key frame, with resampling allowed and streaming end usage: a
// buffer level below the down mark (percent of the optimal level) steps
// both requested modes up by one (at most 3, smaller pictures); above the
// up mark, down by one (at least 0).
void vp8_resample_by_buffer(vp8_compressor* cpi);

// Before a frame is coded from the unscaled |frame|: on a key frame the
// resampling decision runs, the requested modes take effect and a changed
// coded size makes the per-size data again; then the source is scaled.
// Inter frames keep the modes and size of the last key frame. Raises on
// allocation failure.
void vp8_prepare_frame_source(vp8_compressor* cpi, const vp8_frame_buffer* frame, bool key);

#endif  // VPK_VP8_SOURCE_SCALING_H_
