// The mobile echo control's instance record behind its opaque handle.
#ifndef MORVA_AUDIO_PROCESSING_AECM_ECHO_CONTROL_MOBILE_INTERNAL_H_
#define MORVA_AUDIO_PROCESSING_AECM_ECHO_CONTROL_MOBILE_INTERNAL_H_

#include <cstdint>

#include "morva/audio_processing/aecm/aecm_core.h"
#include "morva/audio_processing/utility/ring_buffer.h"

constexpr int kAecmFarendBufferSize = 4000;  // 50 frames
// Counted in 80-sample frames, so the cap is the whole far-end queue.
constexpr int kAecmMaxBufSizeStart = 50;

struct AecmInstance {
  int sampFreq;
  int16_t bufSizeStart;
  // One row per frame position within a call, kept for reuse when the queue runs short.
  int16_t farendOld[2][AECM_FRAME_LEN];
  int16_t initFlag;
  int16_t counter;
  int16_t sum;
  int16_t firstVal;
  int16_t checkBufSizeCtr;
  // Reported delay in ms, clamped to 0..500, plus 10.
  int16_t msInSndCardBuf;
  int ECstartup;
  int checkBuffSize;
  int16_t echoMode;
  RingBuffer* farendBuf;
  int lastError;
  AecmCore* aecmCore;
};

#endif  // MORVA_AUDIO_PROCESSING_AECM_ECHO_CONTROL_MOBILE_INTERNAL_H_
