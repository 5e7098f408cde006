/*
 * Queues far-end samples and feeds them to the echo core in 80-sample frames, each paired with a
 * near-end frame. After Init the near end passes through unprocessed until the queue has reached a
 * size derived from the reported sound card delay; from then on the queue's read position is moved
 * back or forward to follow that delay. Audio, configuration and echo path calls need Create and
 * then Init first, and a failed argument check leaves its reason in lastError.
 */
#include "morva/audio_processing/aecm/echo_control_mobile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "morva/audio_processing/aecm/echo_control_mobile_internal.h"
#include "morva/audio_processing/utility/stable_delay.h"

namespace {

constexpr int kAecmInitCheck = 42;
constexpr size_t kAecmEchoPathBytes = sizeof(int16_t) * AECM_PART_LEN1;

// No success path resets lastError, so the code is of use only after a call has returned -1.
int AecmFail(AecmInstance* self, int code) {
  self->lastError = code;
  return -1;
}

// Moves the read position back when the queue holds far less than the reported delay, so that
// earlier samples are read again and about half the delay is queued. With mult 2, 50 ms stored and
// 160 samples queued, the delay is 800 samples and the move is 800 / 2 - 160 = 240.
void DelayComp(AecmInstance* self) {
  const int n_samp_far = static_cast<int>(Morva_available_read(self->farendBuf));
  const int mult = self->aecmCore->mult;
  const int n_samp_snd_card = self->msInSndCardBuf * 8 * mult;
  if (n_samp_snd_card - n_samp_far > AECM_PART_LEN * 4 - AECM_FRAME_LEN * mult) {
    const int move = std::clamp(n_samp_snd_card / 2 - n_samp_far, 80, 800);
    Morva_MoveReadPosition(self->farendBuf, -move);
  }
}

// The opposite correction: skips one frame once the queue holds nearly the whole reported delay.
// With mult 1 and 20 ms stored, 100 queued samples leave 160 - 100 = 60, less than 80, so a skip
// follows.
void EstBufDelay(AecmInstance* self) {
  const int n_samp_far = static_cast<int>(Morva_available_read(self->farendBuf));
  const int delay_new = self->msInSndCardBuf * 8 * self->aecmCore->mult - n_samp_far;
  if (delay_new < AECM_FRAME_LEN) Morva_MoveReadPosition(self->farendBuf, AECM_FRAME_LEN);
}

void AecmStartUp(AecmInstance* self, int n_blocks_10ms) {
  const int mult = self->aecmCore->mult;
  const int held = static_cast<int>(Morva_available_read(self->farendBuf));
  const int filled = held / AECM_FRAME_LEN;
  if (self->checkBuffSize) {
    self->checkBufSizeCtr++;
    MorvaUpdateStableDelay(self->msInSndCardBuf, &self->counter, &self->firstVal, &self->sum);
    // The target is three quarters of the mean delay, counted in 80-sample frames. Counter 6 and
    // sum 300 at mult 1 give 900 / 240 = 3.
    if (self->counter * n_blocks_10ms >= 6) {
      self->bufSizeStart = static_cast<int16_t>(
          std::min((3 * self->sum * mult) / (self->counter * 40), kAecmMaxBufSizeStart));
      self->checkBuffSize = 0;
    }
    // Fallback when the counter does not get there: after more than 50 blocks of 10 ms the latest
    // delay alone decides.
    if (self->checkBufSizeCtr * n_blocks_10ms > 50) {
      self->bufSizeStart = static_cast<int16_t>(
          std::min((3 * self->msInSndCardBuf * mult) / 40, kAecmMaxBufSizeStart));
      self->checkBuffSize = 0;
    }
  }
  // Not an else, so the call that settles the size can also end start-up. With too few frames
  // queued, start-up goes on.
  if (!self->checkBuffSize) {
    if (filled == self->bufSizeStart) {
      self->ECstartup = 0;
    } else if (filled > self->bufSizeStart) {
      // Drops the oldest samples so that exactly the target remains: 900 held and a target of 7
      // frames give 900 - 560 = 340.
      Morva_MoveReadPosition(self->farendBuf, held - self->bufSizeStart * AECM_FRAME_LEN);
      self->ECstartup = 0;
    }
  }
}

}  // namespace

int MorvaAecm_Create(void** aecmInst) {
  if (aecmInst == nullptr) return -1;
  *aecmInst = nullptr;
  // Value-initialised, so a creation that stops halfway leaves no garbage pointer for Free, and
  // initFlag does not match until Init has run.
  AecmInstance* self = new (std::nothrow) AecmInstance();
  if (self == nullptr) return -1;
  if (MorvaAecm_CreateCore(&self->aecmCore) != 0 ||
      Morva_CreateBuffer(&self->farendBuf, kAecmFarendBufferSize, sizeof(int16_t)) != 0) {
    MorvaAecm_Free(self);
    return -1;
  }
  *aecmInst = self;
  return 0;
}

int MorvaAecm_Free(void* aecmInst) {
  AecmInstance* self = static_cast<AecmInstance*>(aecmInst);
  if (self == nullptr) return -1;
  MorvaAecm_FreeCore(self->aecmCore);
  Morva_FreeBuffer(self->farendBuf);
  delete self;
  return 0;
}

int MorvaAecm_Init(void* aecmInst, int32_t sampFreq) {
  AecmInstance* self = static_cast<AecmInstance*>(aecmInst);
  if (self == nullptr) return -1;
  if (sampFreq != 8000 && sampFreq != 16000) return AecmFail(self, AECM_BAD_PARAMETER_ERROR);
  self->sampFreq = sampFreq;
  if (MorvaAecm_InitCore(self->aecmCore, sampFreq) == -1 ||
      Morva_InitBuffer(self->farendBuf) == -1) {
    return AecmFail(self, AECM_UNSPECIFIED_ERROR);
  }
  // Set before the configuration below, because MorvaAecm_set_config turns down an instance
  // without this mark.
  self->initFlag = kAecmInitCheck;
  self->checkBuffSize = 1;
  self->ECstartup = 1;
  self->sum = 0;
  self->counter = 0;
  self->firstVal = 0;
  self->bufSizeStart = 0;
  self->checkBufSizeCtr = 0;
  std::memset(self->farendOld[0], 0, sizeof(self->farendOld[0]));
  AecmConfig config{1, 3};
  if (MorvaAecm_set_config(self, config) == -1) return AecmFail(self, AECM_UNSPECIFIED_ERROR);
  return 0;
}

int MorvaAecm_BufferFarend(void* aecmInst, const int16_t* farend, int16_t nrOfSamples) {
  AecmInstance* self = static_cast<AecmInstance*>(aecmInst);
  if (self == nullptr) return -1;
  if (farend == nullptr) return AecmFail(self, AECM_NULL_POINTER_ERROR);
  if (self->initFlag != kAecmInitCheck) return AecmFail(self, AECM_UNINITIALIZED_ERROR);
  if (nrOfSamples != 80 && nrOfSamples != 160) return AecmFail(self, AECM_BAD_PARAMETER_ERROR);
  // Done before the write, so that samples brought back are read ahead of the new ones. It relies
  // on the delay given to the latest Process call.
  if (!self->ECstartup) DelayComp(self);
  Morva_WriteBuffer(self->farendBuf, farend, nrOfSamples);
  return 0;
}

int MorvaAecm_Process(void* aecmInst, const int16_t* nearendNoisy,
                      const int16_t* nearendClean, int16_t* out, int16_t nrOfSamples,
                      int16_t msInSndCardBuf) {
  AecmInstance* self = static_cast<AecmInstance*>(aecmInst);
  if (self == nullptr) return -1;
  if (nearendNoisy == nullptr || out == nullptr) return AecmFail(self, AECM_NULL_POINTER_ERROR);
  if (self->initFlag != kAecmInitCheck) return AecmFail(self, AECM_UNINITIALIZED_ERROR);
  if (nrOfSamples != 80 && nrOfSamples != 160) return AecmFail(self, AECM_BAD_PARAMETER_ERROR);
  int result = 0;
  // An out-of-range delay is clamped and the audio is still handled; the -1 returned at the end is
  // then a warning.
  if (msInSndCardBuf < 0) {
    msInSndCardBuf = 0;
    result = AecmFail(self, AECM_BAD_PARAMETER_WARNING);
  } else if (msInSndCardBuf > 500) {
    msInSndCardBuf = 500;
    result = AecmFail(self, AECM_BAD_PARAMETER_WARNING);
  }
  self->msInSndCardBuf = static_cast<int16_t>(msInSndCardBuf + 10);
  const int n_frames = nrOfSamples / AECM_FRAME_LEN;
  const int n_blocks_10ms = n_frames / self->aecmCore->mult;
  if (self->ECstartup) {
    const int16_t* source = nearendClean != nullptr ? nearendClean : nearendNoisy;
    // memcpy must not get overlapping buffers, and out may be the input itself.
    if (out != source) std::memcpy(out, source, sizeof(int16_t) * nrOfSamples);
    AecmStartUp(self, n_blocks_10ms);
    return result;
  }
  for (int i = 0; i < n_frames; ++i) {
    int16_t copy[AECM_FRAME_LEN];
    // Points at the kept frame rather than into the queue: when the queue is short, the last frame
    // read for this position is used again.
    const int16_t* farend = self->farendOld[i];
    if (Morva_available_read(self->farendBuf) >= AECM_FRAME_LEN) {
      void* ptr = nullptr;
      Morva_ReadBuffer(self->farendBuf, &ptr, copy, AECM_FRAME_LEN);
      std::memcpy(self->farendOld[i], ptr, sizeof(self->farendOld[i]));
    }
    // Runs after the read and at most once per call, so a skip leaves the current far-end frame
    // alone.
    if (i == n_frames - 1) EstBufDelay(self);
    if (MorvaAecm_ProcessFrame(self->aecmCore, farend, nearendNoisy + AECM_FRAME_LEN * i,
                               nearendClean ? nearendClean + AECM_FRAME_LEN * i : nullptr,
                               out + AECM_FRAME_LEN * i) == -1) {
      return -1;
    }
  }
  return result;
}

int MorvaAecm_set_config(void* aecmInst, AecmConfig config) {
  AecmInstance* self = static_cast<AecmInstance*>(aecmInst);
  if (self == nullptr) return -1;
  if (self->initFlag != kAecmInitCheck) return AecmFail(self, AECM_UNINITIALIZED_ERROR);
  if (config.cngMode != 0 && config.cngMode != 1) return AecmFail(self, AECM_BAD_PARAMETER_ERROR);
  self->aecmCore->cngMode = config.cngMode;
  if (config.echoMode < 0 || config.echoMode > 4) return AecmFail(self, AECM_BAD_PARAMETER_ERROR);
  self->echoMode = config.echoMode;
  // Mode 3 is the reference; each step halves or doubles every parameter.
  const int shift = config.echoMode - 3;
  // The sign is tested because shifting by a negative count is undefined. Mode 1 turns 3072 into
  // 3072 >> 2 = 768, mode 4 into 6144.
  auto scaled = [shift](int base) {
    return static_cast<int16_t>(shift >= 0 ? base << shift : base >> -shift);
  };
  AecmCore* core = self->aecmCore;
  core->supGain = core->supGainOld = scaled(256);
  core->supGainErrParamA = scaled(3072);
  core->supGainErrParamD = scaled(256);
  core->supGainErrParamDiffAB = scaled(1536);
  core->supGainErrParamDiffBD = scaled(1280);
  return 0;
}

int MorvaAecm_InitEchoPath(void* aecmInst, const void* echo_path, size_t size_in_bytes) {
  AecmInstance* self = static_cast<AecmInstance*>(aecmInst);
  if (self == nullptr) return -1;
  if (echo_path == nullptr) return AecmFail(self, AECM_NULL_POINTER_ERROR);
  if (size_in_bytes != kAecmEchoPathBytes) return AecmFail(self, AECM_BAD_PARAMETER_ERROR);
  if (self->initFlag != kAecmInitCheck) return AecmFail(self, AECM_UNINITIALIZED_ERROR);
  // Goes through an int16_t array, as the caller's untyped bytes need not be aligned for 16-bit
  // access.
  int16_t path[AECM_PART_LEN1];
  std::memcpy(path, echo_path, kAecmEchoPathBytes);
  MorvaAecm_InitEchoPathCore(self->aecmCore, path);
  return 0;
}

int MorvaAecm_GetEchoPath(void* aecmInst, void* echo_path, size_t size_in_bytes) {
  AecmInstance* self = static_cast<AecmInstance*>(aecmInst);
  if (self == nullptr) return -1;
  if (echo_path == nullptr) return AecmFail(self, AECM_NULL_POINTER_ERROR);
  if (size_in_bytes != kAecmEchoPathBytes) return AecmFail(self, AECM_BAD_PARAMETER_ERROR);
  if (self->initFlag != kAecmInitCheck) return AecmFail(self, AECM_UNINITIALIZED_ERROR);
  std::memcpy(echo_path, self->aecmCore->channelStored, kAecmEchoPathBytes);
  return 0;
}

size_t MorvaAecm_echo_path_size_bytes() { return kAecmEchoPathBytes; }

int32_t MorvaAecm_get_error_code(void* aecmInst) {
  AecmInstance* self = static_cast<AecmInstance*>(aecmInst);
  if (self == nullptr) return -1;
  return self->lastError;
}
