// Converts one frame into another's channel count and rate.
#ifndef MORVA_VOICE_ENGINE_UTILITY_REMIX_AND_RESAMPLE_H_
#define MORVA_VOICE_ENGINE_UTILITY_REMIX_AND_RESAMPLE_H_

#include "morva/audio_processing/audio_frame.h"
#include "morva/audio_processing/spl/resampler.h"

namespace morva {
namespace voe {

// The caller sets |dst_frame|'s channel count and rate; the samples of
// |src_frame| are mixed down (stereo to mono) before, or spread (mono to
// stereo) after, |resampler| converts them. Only the samples, the length and
// the channel count of |dst_frame| are written. 0; or -1 when the rates are
// not supported or the samples do not fit, and |dst_frame| becomes a copy of
// |src_frame|; or -1 with 0 samples in |dst_frame| for a frame whose layout
// does not fit its buffer.
int RemixAndResample(const AudioFrame& src_frame, Resampler* resampler,
                     AudioFrame* dst_frame);

}  // namespace voe
}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_UTILITY_REMIX_AND_RESAMPLE_H_
