// The encoder's source scaling: the scaling modes, the resizing of each
// source picture to the coded size, and the key-frame decision to code
// smaller or larger pictures as the rate buffer runs low or high.
#ifndef VPK_VP8_SOURCE_SCALING_H_
#define VPK_VP8_SOURCE_SCALING_H_

#include "vpk/encoder/vp8_encoder.h"

// The ratio of a scaling mode: 0 1/1, 1 4/5, 2 3/5, 3 1/2; any other mode
// counts as 1/1.
void vp8_scale_mode_ratio(int mode, int* numerator, int* denominator);
// The coded size of |size| under scaling mode 0..3 (1/1, 4/5, 3/5, 1/2).
int vp8_scaled_size(int size, int mode);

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

#endif  // VPK_VP8_SOURCE_SCALING_H_
