// The signal-processing half of a jitter-buffer instance: the history of
// recently produced speech with its play and end positions, the current
// decoder, the comfort-noise decoder, the tone generator, the post-decode
// voice activity detector, the concealment and background-noise state and
// the counters. Every 10 ms MorvaJitBuf_RecOutInternal (output_processing.h)
// reports this half's state to the playout controller, carries out its
// answer and hands out 10 ms of audio. Plain data in caller memory, made
// ready by MorvaJitBuf_DSPInit.
#ifndef MORVA_AUDIO_CODING_JITBUF_JITBUF_DSP_H_
#define MORVA_AUDIO_CODING_JITBUF_JITBUF_DSP_H_

#include <cstddef>
#include <cstdint>

#include "morva/audio_coding/jitbuf/codec_db.h"
#include "morva/audio_coding/jitbuf/dtmf_tone_generator.h"
#include "morva/audio_coding/jitbuf/jitbuf_exchange.h"
#include "morva/audio_coding/jitbuf/jitbuf_statistics.h"

struct CngDecoderState;

// What the two instances of a stereo pair share: the master's decisions
// that the slave copies. Its layout binds both instances.
struct MorvaJitBuf_MasterSlaveInfo {
  int32_t role;        // kJitBufRole*
  int32_t extra_info;  // kJitBufExtra*: the master's outcome
  uint16_t instruction;
  int16_t distortion_lag;   // of the master's last expand analysis
  int16_t correlation_lag;  // likewise
  int16_t best_lag;         // of the master's last time stretch or merge
  uint32_t end_timestamp;   // the master's, when it reported
  int32_t samples_left;     // the master's end - play position, likewise
};
static_assert(sizeof(MorvaJitBuf_MasterSlaveInfo) == 24, "the pair's shared block is 24 bytes");

constexpr int32_t kJitBufRoleNone = 0;
constexpr int32_t kJitBufRoleMaster = 1;
constexpr int32_t kJitBufRoleSlave = 2;
constexpr int32_t kJitBufExtraAccelerateFailed = 1;
constexpr int32_t kJitBufExtraPreemptiveFailed = 2;
constexpr int32_t kJitBufExtraDtmfOverdub = 3;  // the master mixed a tone over its output
constexpr int32_t kJitBufExtraDtmfOnly = 4;     // the master played a tone alone

// The post-decode voice activity detector: an instance of the caller's with
// its three functions.
using MorvaJitBuf_VadInitFunction = int (*)(void* vad);
using MorvaJitBuf_VadSetModeFunction = int (*)(void* vad, int mode);
// 1 for speech, 0 for none, < 0 on error.
using MorvaJitBuf_VadProcessFunction = int (*)(void* vad, int frequency, const int16_t* audio,
                                              int length);

struct MorvaJitBuf_PostDecodeVad {
  void* instance;
  MorvaJitBuf_VadInitFunction init;
  MorvaJitBuf_VadSetModeFunction set_mode;
  MorvaJitBuf_VadProcessFunction process;
  int16_t mode;
  int16_t active;
  int16_t disabled_calls;  // calls while inactive
  int16_t decision;        // 1 speech
};

// Sizes, in samples (m is the frequency multiple, 1, 2 or 4).
constexpr int kJitBufHistoryLength = 565;        // x m
constexpr int kJitBufHistorySamples = 565 * 4;   // the room for every frequency
constexpr int kJitBufMaxDecodedSamples = 1920;   // by one call
// Decoding stops once 30 ms (960 at 32 kHz) are decoded, so a decoder may
// write this much past that without leaving the room.
constexpr int kJitBufDecodeRoom = 3840;
constexpr int kJitBufProcessedRoom = 4096;       // what one operation makes
constexpr int kJitBufExpandVector = 126 * 4;     // overlap + largest lag
constexpr int kJitBufExpandNoise = 512;          // largest lag + 30, rounded up
constexpr int kJitBufArOrder = 6;
constexpr int kJitBufBgnOrder = 8;

// The concealment's state (loss_concealment.h), kept apart from the history.
struct MorvaJitBuf_ExpandState {
  int16_t lag_direction;
  int16_t lag_index;  // cycles 0, 1, 2, 1, 0 ...
  int16_t fade_factor;  // Q14
  int16_t from_normal_or_merge;
  int16_t voice_mix;     // Q14 target of the voiced share
  int16_t current_mix;   // Q14
  int16_t onset;
  int16_t mute_slope;    // Q20 per sample
  int16_t lags[3];
  int16_t max_lag;
  int16_t unvoiced_scale;
  int16_t unvoiced_shift;
  int16_t consecutive;   // expand calls in this run
  int16_t bgn_fade;      // Q14
  int16_t vector_length;  // of the two vectors: overlap + largest lag
  int16_t vector0[kJitBufExpandVector];
  int16_t vector1[kJitBufExpandVector];
  int16_t ar_state[kJitBufArOrder];
  int16_t ar_coefficients[kJitBufArOrder + 1];  // Q12
  int16_t noise[kJitBufExpandNoise];  // the first call's excitation
  int16_t noise_length;
};

// The background noise learned from the played audio (background_noise.h).
struct MorvaJitBuf_BgnState {
  int32_t energy;      // per sample
  int32_t max_energy;  // decaying maximum
  int32_t threshold;   // energies below it may be noise
  int32_t threshold_fraction;
  int16_t filter_state[kJitBufBgnOrder];
  int16_t filter[kJitBufBgnOrder + 1];  // Q12
  int16_t scale;
  int16_t scale_shift;
  int16_t valid;
};

// Background-noise modes.
constexpr int32_t kJitBufBgnOn = 0;
constexpr int32_t kJitBufBgnFade = 1;
constexpr int32_t kJitBufBgnOff = 2;

struct MorvaJitBuf_DspInst {
  MorvaJitBuf_Report* report;
  const MorvaJitBuf_Answer* answer;
  void* main_inst;  // the whole instance, for its integrity check
  int16_t ms_per_call;
  int16_t samples_per_call;
  int16_t history[kJitBufHistorySamples];
  int32_t play_position;
  int32_t end_position;  // kJitBufHistoryLength x m
  uint32_t end_timestamp;       // of the sample after the end position
  uint32_t playout_timestamp;   // of the audio now played
  uint16_t fs;
  int16_t fs_mult;
  int16_t last_frame_length;
  int16_t mode;
  int16_t fade_factor;  // Q14, of decoded speech after concealment
  uint32_t seed;        // of the table noise
  int16_t seed_increment;
  MorvaJitBuf_DecoderRecord decoder;
  CngDecoderState* cng;
  MorvaJitBuf_DtmfGenerator dtmf_generator;
  int16_t dtmf_running;  // a tone was generated in the last call
  int16_t dtmf_event;    // the last one due, and its volume
  int16_t dtmf_volume;
  int16_t dtmf_generator_event;  // the one the generator plays
  int32_t dtmf_end_position;  // of the event samples already in the output
  MorvaJitBuf_PostDecodeVad vad;
  int16_t overlap;
  MorvaJitBuf_ExpandState expand;
  MorvaJitBuf_BgnState bgn;
  int32_t bgn_mode;
  MorvaJitBuf_DspStats stats;
  MorvaJitBuf_MasterSlaveInfo* ms_info;
  // Working room of one output call.
  int16_t decoded[kJitBufDecodeRoom];
  int16_t processed[kJitBufProcessedRoom];
};

// Clears the half for |frequency| (8000, 16000 or 32000) and keeps the
// addresses, the back-pointer, the call length, the comfort-noise decoder
// (re-initialised), the post-decode VAD (re-initialised for the frequency),
// the counters, the background-noise mode and the pair's block. 0, -5009
// for another frequency, or the re-initialisations' failures ORed.
int MorvaJitBuf_DSPInit(MorvaJitBuf_DspInst* inst, int frequency);

// Silences the whole history; the play position one overlap before its end.
void MorvaJitBuf_FlushSpeechBuffer(MorvaJitBuf_DspInst* inst);

// The shared buffer's report and answer and the whole instance; 10 ms
// calls of 80 samples.
void MorvaJitBuf_AddressInit(MorvaJitBuf_DspInst* inst, MorvaJitBuf_Report* report,
                             const MorvaJitBuf_Answer* answer, void* main_inst);

// Makes the detector ready at |frequency|: with an instance and all three
// functions, init and the current mode (a failure detaches the instance and
// is returned); active only up to 16000 Hz. Decision: speech.
int MorvaJitBuf_PostDecodeVadInit(MorvaJitBuf_PostDecodeVad* vad, int frequency);
// Stores |mode| and returns the set-mode function's result (0 without an
// instance).
int MorvaJitBuf_PostDecodeVadSetMode(MorvaJitBuf_PostDecodeVad* vad, int mode);

// Samples between the play and end positions.
inline int32_t MorvaJitBuf_Unplayed(const MorvaJitBuf_DspInst* inst) {
  return inst->end_position - inst->play_position;
}

#endif  // MORVA_AUDIO_CODING_JITBUF_JITBUF_DSP_H_
