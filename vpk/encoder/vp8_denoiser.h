// The temporal denoiser: a motion-compensated running average of the luma
// per reference; after mode choice the macroblock's source copy is blended
// toward the compensated average where the difference looks like noise.
#ifndef VPK_VP8_DENOISER_H_
#define VPK_VP8_DENOISER_H_

#include <cstdint>

#include "vpk/dsp/vp8_denoise_filter.h"
#include "vpk/encoder/vp8_encoder.h"

constexpr int kVp8DenoiserMotionThreshold = 625;  // 25² in 1/8 pixel
constexpr int kVp8DenoiserSseDiffThreshold = 16 * 16 * 20;
constexpr int kVp8DenoiserSseThreshold = 16 * 16 * 40;
constexpr int kVp8DenoiserFilterMotionLimit = 8 * 625;

// 0; -1 after releasing what was made when an allocation fails.
int vp8_denoiser_allocate(vp8_denoiser* denoiser, int width, int height);
void vp8_denoiser_free(vp8_denoiser* denoiser);

// One inter-frame macroblock after mode choice.
void vp8_denoise_macroblock(vp8_denoiser* denoiser, vp8_macroblock* x, unsigned best_sse,
                            unsigned zero_mv_sse, int luma_offset, int chroma_offset);
// The running averages after a coded frame: key frames take the source into
// LAST (extended) and GOLDEN; inter frames extend LAST and copy it into the
// references the frame refreshes.
void vp8_denoiser_update_after_frame(vp8_compressor* cpi);

#endif  // VPK_VP8_DENOISER_H_
