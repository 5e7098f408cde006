// Voice activity detector: six sub-band log energies of the 0-4 kHz band,
// scored under adaptive two-Gaussian noise and speech models, with a
// hangover after speech. Fixed point throughout; features in Q4 (dB x 16).
#ifndef MORVA_AUDIO_PROCESSING_VAD_VAD_CORE_H_
#define MORVA_AUDIO_PROCESSING_VAD_VAD_CORE_H_

#include <cstdint>

constexpr int kVadNumChannels = 6;
constexpr int kVadNumGaussians = 2;
constexpr int kVadTableSize = kVadNumChannels * kVadNumGaussians;
constexpr int kVadMinimumSamples = 16;  // smallest values kept per sub-band

struct VadInstance {
  int16_t vad;  // last decision
  int32_t downsampling_filter_states[4];
  int16_t noise_means[kVadTableSize];
  int16_t speech_means[kVadTableSize];
  int16_t noise_stds[kVadTableSize];
  int16_t speech_stds[kVadTableSize];
  int32_t frame_counter;
  int16_t over_hang;
  int16_t num_of_speech;
  int16_t index_vector[kVadNumChannels * kVadMinimumSamples];
  int16_t low_value_vector[kVadNumChannels * kVadMinimumSamples];
  int16_t mean_value[kVadNumChannels];
  int16_t upper_state[5];
  int16_t lower_state[5];
  int16_t hp_filter_state[4];
  int16_t over_hang_max_1[3];
  int16_t over_hang_max_2[3];
  int16_t individual[3];
  int16_t total[3];
  int32_t init_flag;
};

// 0, or -1 for a null out-pointer or a failed allocation.
int MorvaVad_Create(VadInstance** handle);
int MorvaVad_Free(VadInstance* handle);
// Initial state, mode 0.
int MorvaVad_Init(VadInstance* handle);
// Modes 0 (least aggressive) to 3; -1 for another mode or an instance that
// is not initialised.
int MorvaVad_set_mode(VadInstance* handle, int mode);
// 1 for speech (hangover included), 0 for none, -1 for a bad instance,
// frame or rate and length pair (8000 Hz: 80, 160, 240 samples; 16000 Hz:
// 160, 320, 480; 32000 Hz: 320, 640, 960).
int MorvaVad_Process(VadInstance* handle, int fs, const int16_t* audio_frame,
                     int frame_length);

#endif  // MORVA_AUDIO_PROCESSING_VAD_VAD_CORE_H_
