// The denoiser's filter kernel: a macroblock's source copy blended toward
// the motion-compensated running average where the difference looks like
// noise, with the coefficient tables it weighs by. The encoder's denoiser
// (vpk/encoder/vp8_denoiser.h) calls it through the dispatch table.
#ifndef VPK_VP8_DENOISE_FILTER_H_
#define VPK_VP8_DENOISE_FILTER_H_

#include <cstdint>

#include "vpk/core/vp8_frame_buffer.h"
#include "vpk/core/vp8_macroblock.h"

// The coefficient pairs (f, 256 - f) of a squared motion magnitude's class,
// by absolute pixel difference; each class's table is filled once per
// process, whichever thread asks first.
const uint16_t (*vp8_denoiser_coefficient_table(unsigned motion_magnitude2))[2];

// The plain filter: 1 when the block was filtered into the source copy of
// |mb|, 0 when the caller copies the source instead.
int vp8_denoiser_filter_plain(vp8_frame_buffer* mc_average, vp8_frame_buffer* running_average,
                              vp8_macroblock* mb, unsigned int motion_magnitude2,
                              int luma_offset);

#endif  // VPK_VP8_DENOISE_FILTER_H_
