/*
 * Fits a frame to the channel count and rate already stored in the destination. Layout checks come
 * first, then an optional mixdown to mono, the resampler, and an optional spread to stereo, so the
 * resampler handles two channels only when both sides are stereo. The caller owns the resampler
 * and passes it in again for later frames, since its filters carry state from one frame to the
 * next.
 */
#include "morva/voice_engine/utility/remix_and_resample.h"

#include "morva/system/trace.h"
#include "morva/voice_engine/utility/audio_frame_operations.h"

namespace morva {
namespace voe {

namespace {

constexpr const char* kRemixAndResampleName = "morva::voe::RemixAndResample";

}  // namespace

int RemixAndResample(const AudioFrame& src_frame, Resampler* resampler,
                     AudioFrame* dst_frame) {
  if (resampler == nullptr || dst_frame == nullptr) return -1;
  const bool dst_fits =
      dst_frame->num_channels_ == 1 || dst_frame->num_channels_ == 2;
  if (!AudioFrameLayoutFits(src_frame.samples_per_channel_, src_frame.num_channels_) ||
      !dst_fits) {
    Trace::Add(kTraceError, kTraceVoice, -1,
               "%s frame of %d channels and %d samples refused", kRemixAndResampleName,
               dst_fits ? src_frame.num_channels_ : dst_frame->num_channels_,
               dst_fits ? src_frame.samples_per_channel_ : dst_frame->samples_per_channel_);
    // This early refusal clears only the length; the later failures replace the whole destination,
    // its rate and id included.
    dst_frame->samples_per_channel_ = 0;
    return -1;
  }

  const int16_t* audio = src_frame.data_;
  int audio_channels = src_frame.num_channels_;
  int16_t mono[AudioFrame::kMaxAudioFrameSizeSamples / 2];
  if (src_frame.num_channels_ == 2 && dst_frame->num_channels_ == 1) {
    AudioFrameOperations::StereoToMono(src_frame.data_, src_frame.samples_per_channel_,
                                       mono);
    audio = mono;
    audio_channels = 1;
  }

  const int type =
      audio_channels == 1 ? Resampler::kSynchronousMono : Resampler::kSynchronousStereo;
  if (resampler->ResetIfNeeded(src_frame.sample_rate_hz_, dst_frame->sample_rate_hz_,
                               type) != 0) {
    Trace::Add(kTraceError, kTraceVoice, -1, "%s ResetIfNeeded failed",
               kRemixAndResampleName);
    *dst_frame = src_frame;
    return -1;
  }
  // Saved because num_channels_ is overwritten below before the wish for stereo is looked at.
  const int want_channels = dst_frame->num_channels_;
  int out_length = 0;
  if (resampler->Push(audio, src_frame.samples_per_channel_ * audio_channels,
                      dst_frame->data_, AudioFrame::kMaxAudioFrameSizeSamples,
                      out_length) != 0) {
    Trace::Add(kTraceError, kTraceVoice, -1, "%s resampling failed", kRemixAndResampleName);
    *dst_frame = src_frame;
    return -1;
  }
  // The output length counts the samples of both channels: 10 ms of 48 kHz stereo taken to 32 kHz
  // gives 640, which is 320 per channel. MonoToStereo is handed just the frame, so length and
  // channel count must be stored before it runs.
  dst_frame->samples_per_channel_ = out_length / audio_channels;
  dst_frame->num_channels_ = audio_channels;
  if (audio_channels == 1 && want_channels == 2 &&
      AudioFrameOperations::MonoToStereo(*dst_frame) != 0) {
    Trace::Add(kTraceError, kTraceVoice, -1, "%s resampling failed", kRemixAndResampleName);
    *dst_frame = src_frame;
    return -1;
  }
  return 0;
}

}  // namespace voe
}  // namespace morva
