// The echo canceller's instance record behind its opaque handle.
#ifndef MORVA_AUDIO_PROCESSING_AEC_ECHO_CANCELLATION_INTERNAL_H_
#define MORVA_AUDIO_PROCESSING_AEC_ECHO_CANCELLATION_INTERNAL_H_

#include <cstdint>

#include "morva/audio_processing/aec/aec_core.h"
#include "morva/audio_processing/aec/aec_resampler.h"
#include "morva/audio_processing/utility/ring_buffer.h"

// Holds the state one canceller handle points to: rates and modes, the start-up measurement, the
// delay and drift values carried between calls, and pointers to the resampler, far-end buffer and
// core.
constexpr int kAecInitCheck = 42;
constexpr int kAecFarPreBufferSize = PART_LEN2 + kResamplerMaxOutput;  // 448
constexpr int kAecMaxBufSizeStart = 62;

struct AecInstance {
  int sampFreq;
  int splitSampFreq;
  int scSampFreq;
  float sampFactor;
  int16_t nlpMode;
  int16_t skewMode;
  int bufSizeStart;
  int knownDelay;
  int16_t initFlag;
  int16_t counter;
  int sum;
  int16_t firstVal;
  int16_t checkBufSizeCtr;
  // The reported delay after limiting, plus 10 ms: a reported 100 is kept as 110.
  int16_t msInSndCardBuf;
  int16_t filtDelay;
  int timeForDelayChange;
  int ECstartup;
  int checkBuffSize;
  int16_t lastDelayDiff;
  AecResampler* resampler;
  int skewFrCtr;
  int resample;
  float skew;
  RingBuffer* farPreBuf;
  int lastError;
  AecCore* aec;
};

#endif  // MORVA_AUDIO_PROCESSING_AEC_ECHO_CANCELLATION_INTERNAL_H_
