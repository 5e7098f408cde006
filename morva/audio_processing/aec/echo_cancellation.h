// Floating-point echo canceller: instance, configuration, far-end
// buffering, start-up, sound-card delay tracking, drift compensation and
// metrics. Calls return 0 or -1; the reason of a failure is kept as the
// instance's last error.
#ifndef MORVA_AUDIO_PROCESSING_AEC_ECHO_CANCELLATION_H_
#define MORVA_AUDIO_PROCESSING_AEC_ECHO_CANCELLATION_H_

#include <cstdint>

constexpr int AEC_UNSPECIFIED_ERROR = 12000;
constexpr int AEC_UNSUPPORTED_FUNCTION_ERROR = 12001;
constexpr int AEC_UNINITIALIZED_ERROR = 12002;
constexpr int AEC_NULL_POINTER_ERROR = 12003;
constexpr int AEC_BAD_PARAMETER_ERROR = 12004;
constexpr int AEC_BAD_PARAMETER_WARNING = 12050;

enum { kAecNlpConservative = 0, kAecNlpModerate, kAecNlpAggressive };
enum { kAecFalse = 0, kAecTrue };

struct AecConfig {
  int16_t nlpMode;      // 0 conservative, 1 moderate, 2 aggressive
  int16_t skewMode;     // drift compensation
  int16_t metricsMode;
  int delay_logging;
};

struct AecLevel {
  int16_t instant;
  int16_t average;
  int16_t max;
  int16_t min;
};

struct AecMetrics {
  AecLevel rerl;
  AecLevel erl;
  AecLevel erle;
  AecLevel aNlp;
};

int MorvaAec_Create(void** aecInst);
int MorvaAec_Free(void* aecInst);
// sampFreq 8000, 16000 or 32000; scSampFreq (the sound card's) 1..96000.
int MorvaAec_Init(void* aecInst, int32_t sampFreq, int32_t scSampFreq);
// One 10 ms far-end frame of 80 or 160 samples.
int MorvaAec_BufferFarend(void* aecInst, const int16_t* farend,
                          int16_t nrOfSamples);
// One 10 ms near-end frame; the high band only at 32 kHz. |out| may be
// |nearend|. -1 with the warning code when the delay was out of range or
// the drift could not be estimated (the frame is still processed).
int MorvaAec_Process(void* aecInst, const int16_t* nearend,
                     const int16_t* nearendH, int16_t* out, int16_t* outH,
                     int16_t nrOfSamples, int16_t msInSndCardBuf, int32_t skew);
int MorvaAec_set_config(void* handle, AecConfig config);
int MorvaAec_get_echo_status(void* handle, int16_t* status);
int MorvaAec_GetMetrics(void* handle, AecMetrics* metrics);
// Median and spread of the echo delay in ms since the previous call; -1, -1
// when nothing was measured.
int MorvaAec_GetDelayMetrics(void* handle, int* median, int* std);
int32_t MorvaAec_get_error_code(void* aecInst);

#endif  // MORVA_AUDIO_PROCESSING_AEC_ECHO_CANCELLATION_H_
