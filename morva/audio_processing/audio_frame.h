// The engines' record of a block of 16-bit PCM audio, as a rule 10 ms:
// interleaved samples and what describes them. Frames are plain values,
// copied by value and owned by their holder; no operation allocates.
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
  // 0..3 as the jitter buffer reports its output; 4 for unknown or mixed.
  enum SpeechType {
    kNormalSpeech = 0,
    kPLC = 1,
    kCNG = 2,
    kPLCCNG = 3,
    kSpeechTypeUndefined = 4,
  };

  // All channels together: 10 ms of 48 kHz stereo needs 960.
  static constexpr int kMaxAudioFrameSizeSamples = 3840;
  static constexpr uint32_t kEnergyNotComputed = 0xFFFFFFFFu;

  AudioFrame() = default;
  // Copies every member and all 3840 samples, without checks.
  AudioFrame(const AudioFrame& other) = default;
  virtual ~AudioFrame() {}

  // Stores the attributes; copies samples_per_channel x num_channels samples
  // from |data|, or makes them silent when |data| is null. A channel count
  // other than 1 or 2, or more than 3840 samples, leaves 0 samples and -1
  // (the other attributes are stored all the same).
  int UpdateFrame(int32_t id, uint32_t timestamp, const int16_t* data,
                  int samples_per_channel, int sample_rate_hz, SpeechType speech_type,
                  VADActivity vad_activity, int num_channels = 1,
                  uint32_t energy = kEnergyNotComputed);

  // Copies the attributes and the valid samples; does nothing for itself or
  // for a source with a bad channel count or length.
  AudioFrame& operator=(const AudioFrame& other);
  // Arithmetic right shift of every valid sample by |shift| modulo 32.
  AudioFrame& operator>>=(int shift);
  // Adds |other| sample by sample with saturation when both have the same
  // channel count (1 or 2). An empty frame takes a copy of |other|'s
  // samples; a non-empty frame of another length stays as it is.
  AudioFrame& operator+=(const AudioFrame& other);

  int32_t id_ = -1;
  uint32_t timestamp_ = 0;
  int16_t data_[kMaxAudioFrameSizeSamples] = {};
  int samples_per_channel_ = 0;
  int sample_rate_hz_ = 0;
  // 1 or 2; the processing module lowers it when it mixes stereo down.
  int num_channels_ = 1;
  SpeechType speech_type_ = kSpeechTypeUndefined;
  VADActivity vad_activity_ = kVadUnknown;
  // Sum of squares of the first samples_per_channel_ samples, all ones while
  // not computed; 0 marks a muted frame for the level estimator.
  uint32_t energy_ = kEnergyNotComputed;
};

// Whether a frame of |num_channels| (1 or 2) with |samples_per_channel|
// fits the sample buffer.
bool AudioFrameLayoutFits(int samples_per_channel, int num_channels);

}  // namespace morva

#endif  // MORVA_AUDIO_PROCESSING_AUDIO_FRAME_H_
