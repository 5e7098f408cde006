// The 10 ms audio frame of the voice engine, as the audio processing module
// sees it: interleaved 16-bit samples and what describes them.
#ifndef MORVA_AUDIO_PROCESSING_AUDIO_FRAME_H_
#define MORVA_AUDIO_PROCESSING_AUDIO_FRAME_H_

#include <cstdint>

namespace morva {

class AudioFrame {
 public:
  enum VADActivity {
    kVadActive = 0,
    kVadPassive = 1,
    kVadUnknown = 2,
  };

  // Room for 20 ms of 96 kHz stereo.
  static constexpr int kMaxAudioFrameSizeSamples = 3840;

  int16_t data_[kMaxAudioFrameSizeSamples] = {};
  int samples_per_channel_ = 0;
  int sample_rate_hz_ = 0;
  // 1 or 2; the processing module lowers it when it mixes stereo down.
  int num_channels_ = 1;
  VADActivity vad_activity_ = kVadUnknown;
  // 0 marks a muted frame for the level estimator.
  uint32_t energy_ = 0xFFFFFFFFu;
};

}  // namespace morva

#endif  // MORVA_AUDIO_PROCESSING_AUDIO_FRAME_H_
