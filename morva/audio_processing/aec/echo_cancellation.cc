/*
 * Wraps the echo canceller core in an opaque handle that is created, initialised and then fed
 * far-end and near-end blocks. MorvaAec_BufferFarend turns far samples into half-overlapping float
 * partitions for the core and adds them to system_delay. MorvaAec_Process passes the near end
 * through until enough far end is buffered, then tracks the delay and runs the core frame by
 * frame. Process also sets the skew and the resample flag that later far-end calls use. A failure
 * returns -1 and, if the handle is not null, leaves its code in lastError.
 */
#include "morva/audio_processing/aec/echo_cancellation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "morva/audio_processing/aec/echo_cancellation_internal.h"
#include "morva/audio_processing/utility/stable_delay.h"

namespace {

// The gap between the two limits gives hysteresis: a difference inside it leaves knownDelay alone.
constexpr int kAecLowDelayDiff = 96;    // samples
constexpr int kAecHighDelayDiff = 224;  // samples
constexpr int kAecSkewSkippedCalls = 25;

// Returns -1 so that a caller can record the code and leave in one statement. Later successes do
// not clear the code.
int Fail(AecInstance* self, int code) {
  self->lastError = code;
  return -1;
}

// Follows the delay between the far and near end, and changes knownDelay only after the smoothed
// value has stayed out of range for a while, so that short jumps do not move the core's alignment.
void EstimateBufDelay(AecInstance* self) {
  AecCore* aec = self->aec;
  // Process has already added 10 to the stored value. A reported 40 ms with mult 2 therefore gives
  // (50 + 10) * 16 = 960 samples, less system_delay.
  int current = (self->msInSndCardBuf + 10) * aec->mult * 8 - aec->system_delay;
  // Accounts for the one sample of delay in MorvaAec_ResampleLinear.
  if (self->skewMode == 1 && self->resample == 1) current -= 1;
  if (current < PART_LEN) {
    current += MorvaAec_MoveFarReadPosition(aec, 1) * PART_LEN;
  }
  // Smoothing takes a fifth of the new value: 200 followed by 300 gives 220. The result is kept at
  // 0 or above.
  self->filtDelay = static_cast<int16_t>(
      std::max(0, static_cast<int>(0.8f * self->filtDelay + 0.2f * current)));
  const int diff = self->filtDelay - self->knownDelay;
  if (diff > kAecHighDelayDiff) {
    // A jump straight from below the low limit to above the high one restarts the count, so the
    // count holds calls on one side only.
    if (self->lastDelayDiff < kAecLowDelayDiff) {
      self->timeForDelayChange = 0;
    } else {
      self->timeForDelayChange++;
    }
  } else if (diff < kAecLowDelayDiff && self->knownDelay > 0) {
    if (self->lastDelayDiff > kAecHighDelayDiff) {
      self->timeForDelayChange = 0;
    } else {
      self->timeForDelayChange++;
    }
  } else {
    self->timeForDelayChange = 0;
  }
  self->lastDelayDiff = static_cast<int16_t>(diff);
  // Needs 26 counted calls in a row. The new value puts the difference at 160, midway between 96
  // and 224: a filtDelay of 400 gives 240.
  if (self->timeForDelayChange > 25) {
    self->knownDelay = std::max(self->filtDelay - 160, 0);
  }
}

// The start-up phase: measures the far-end buffer size to wait for, then
// waits until the far end has reached it.
void StartUp(AecInstance* self, int n_blocks_10ms) {
  if (self->checkBuffSize) {
    self->checkBufSizeCtr++;
    MorvaUpdateStableDelay(self->msInSndCardBuf, &self->counter, &self->firstVal, &self->sum);
    const int mult = self->aec->mult;
    // The condition also guarantees a counter above 0 for the division below.
    if (self->counter * n_blocks_10ms >= 6) {
      // Turns the mean delay into three quarters of its length in partitions. A sum of 360 over 6
      // counts with mult 2 gives 17280 / 1536 = 11, where 60 ms is 960 samples or 15 partitions.
      self->bufSizeStart = std::min((24 * mult * self->sum) / (256 * self->counter),
                                    kAecMaxBufSizeStart);
      self->checkBuffSize = 0;
    }
    // Ends the wait for a steady delay after more than 50 blocks of 10 ms and uses the latest
    // reported value instead.
    if (self->checkBufSizeCtr * n_blocks_10ms > 50) {
      self->bufSizeStart =
          std::min((self->msInSndCardBuf * mult * 3) / 40, kAecMaxBufSizeStart);
      self->checkBuffSize = 0;
    }
  }
  if (!self->checkBuffSize) {
    // Counts the partitions held beyond the target. Below 0 the start-up goes on; above 0 the
    // surplus is skipped, so 15 held against a target of 11 moves the read position by 4.
    const int overhead = self->aec->system_delay / PART_LEN - self->bufSizeStart;
    if (overhead == 0) {
      self->ECstartup = 0;
    } else if (overhead > 0) {
      MorvaAec_MoveFarReadPosition(self->aec, overhead);
      self->ECstartup = 0;
    }
  }
}

// Reads one 80-sample frame out of |buffer|, repeating old output when
// the core has not produced enough.
void ReadOutputFrame(RingBuffer* buffer, int16_t* out) {
  const int available = static_cast<int>(Morva_available_read(buffer));
  // With 50 samples available the read position goes back by 30, so the last 30 samples already
  // read come out again.
  if (available < FRAME_LEN) Morva_MoveReadPosition(buffer, available - FRAME_LEN);
  void* ptr = nullptr;
  const size_t n = Morva_ReadBuffer(buffer, &ptr, out, FRAME_LEN);
  // The ring buffer may hand back a pointer into its own storage instead of filling out, and then
  // the samples still have to be copied.
  if (ptr != out) std::memcpy(out, ptr, n * sizeof(int16_t));
}

int16_t ToLevel(float value) { return static_cast<int16_t>(value); }

// Converts core statistics to whole numbers, cutting off fractions, with -100 standing for no
// value. The average leans on himean: 20 and 10 give 17.
void FillLevel(const EchoStats& stats, AecLevel* level) {
  level->instant = ToLevel(stats.instant);
  if (stats.himean > -100.0f && stats.average > -100.0f) {
    level->average = ToLevel(0.7f * stats.himean + 0.3f * stats.average);
  } else {
    level->average = -100;
  }
  level->max = ToLevel(stats.max);
  // A minimum of 100 or more counts as not measured.
  level->min = stats.min < 100.0f ? ToLevel(stats.min) : int16_t{-100};
}

}  // namespace

int MorvaAec_Create(void** aecInst) {
  if (aecInst == nullptr) return -1;
  *aecInst = nullptr;
  AecInstance* self = new (std::nothrow) AecInstance();
  if (self == nullptr) return -1;
  // The chain stops at the first failure; MorvaAec_Free then takes down the partly built instance
  // and the caller's handle stays null.
  if (MorvaAec_CreateAec(&self->aec) != 0 ||
      MorvaAec_CreateResampler(&self->resampler) != 0 ||
      Morva_CreateBuffer(&self->farPreBuf, kAecFarPreBufferSize, sizeof(float)) != 0) {
    MorvaAec_Free(self);
    return -1;
  }
  // The data and query calls refuse the handle until MorvaAec_Init sets the flag to kAecInitCheck.
  self->initFlag = 0;
  self->lastError = 0;
  *aecInst = self;
  return 0;
}

int MorvaAec_Free(void* aecInst) {
  AecInstance* self = static_cast<AecInstance*>(aecInst);
  if (self == nullptr) return -1;
  // The parts go before the instance, which holds the only pointers to them here.
  Morva_FreeBuffer(self->farPreBuf);
  MorvaAec_FreeAec(self->aec);
  MorvaAec_FreeResampler(self->resampler);
  delete self;
  return 0;
}

int MorvaAec_Init(void* aecInst, int32_t sampFreq, int32_t scSampFreq) {
  AecInstance* self = static_cast<AecInstance*>(aecInst);
  if (self == nullptr) return -1;
  if (sampFreq != 8000 && sampFreq != 16000 && sampFreq != 32000) {
    return Fail(self, AEC_BAD_PARAMETER_ERROR);
  }
  if (scSampFreq < 1 || scSampFreq > 96000) return Fail(self, AEC_BAD_PARAMETER_ERROR);
  self->sampFreq = sampFreq;
  self->scSampFreq = scSampFreq;
  if (MorvaAec_InitAec(self->aec, sampFreq) == -1 ||
      MorvaAec_InitResampler(self->resampler, scSampFreq) == -1 ||
      Morva_InitBuffer(self->farPreBuf) == -1) {
    return Fail(self, AEC_UNSPECIFIED_ERROR);
  }
  // The first partition is preceded by 64 zeros (the half overlap).
  Morva_MoveReadPosition(self->farPreBuf, -PART_LEN);
  // Has to be set before MorvaAec_set_config below, which refuses an uninitialised instance.
  self->initFlag = kAecInitCheck;
  // At 32 kHz the signal arrives as two bands, so the low band is handled at 16 kHz.
  self->splitSampFreq = sampFreq == 32000 ? 16000 : sampFreq;
  // Sound card samples per processed sample, for example 48000 / 16000 = 3; Process uses it to
  // scale the skew.
  self->sampFactor = static_cast<float>(scSampFreq) / self->splitSampFreq;
  self->skew = 0.0f;
  self->resample = 0;
  self->checkBuffSize = 1;
  self->ECstartup = 1;
  self->bufSizeStart = 0;
  self->knownDelay = 0;
  self->counter = 0;
  self->sum = 0;
  self->firstVal = 0;
  self->checkBufSizeCtr = 0;
  self->msInSndCardBuf = 0;
  self->filtDelay = 0;
  self->timeForDelayChange = 0;
  self->lastDelayDiff = 0;
  self->skewFrCtr = 0;
  AecConfig config;
  config.nlpMode = kAecNlpModerate;
  config.skewMode = kAecFalse;
  config.metricsMode = kAecFalse;
  config.delay_logging = kAecFalse;
  if (MorvaAec_set_config(self, config) == -1) return Fail(self, AEC_UNSPECIFIED_ERROR);
  return 0;
}

int MorvaAec_BufferFarend(void* aecInst, const int16_t* farend,
                          int16_t nrOfSamples) {
  AecInstance* self = static_cast<AecInstance*>(aecInst);
  if (self == nullptr) return -1;
  if (farend == nullptr) return Fail(self, AEC_NULL_POINTER_ERROR);
  if (self->initFlag != kAecInitCheck) return Fail(self, AEC_UNINITIALIZED_ERROR);
  if (nrOfSamples != 80 && nrOfSamples != 160) return Fail(self, AEC_BAD_PARAMETER_ERROR);
  const int16_t* samples = farend;
  int count = nrOfSamples;
  int16_t resampled[kResamplerMaxOutput];
  // Resampling changes the count: 160 samples at skew 1.0 become 80, and at -0.5 they become 320,
  // which the local arrays are sized for.
  if (self->skewMode == 1 && self->resample == 1) {
    MorvaAec_ResampleLinear(self->resampler, farend, nrOfSamples, self->skew,
                            resampled, &count);
    samples = resampled;
  }
  // Counts samples after resampling, since that is what the core receives; the start-up and the
  // delay estimate both read it.
  self->aec->system_delay += count;
  float as_float[kResamplerMaxOutput];
  for (int i = 0; i < count; ++i) as_float[i] = samples[i];
  Morva_WriteBuffer(self->farPreBuf, as_float, count);
  float copy[PART_LEN2];
  void* ptr = nullptr;
  // Each pass reads two partitions and steps back one, so it uses up 64 new samples. After init,
  // 64 zeros and 160 samples make 224, which gives two passes and leaves 96.
  while (Morva_available_read(self->farPreBuf) >= PART_LEN2) {
    Morva_ReadBuffer(self->farPreBuf, &ptr, copy, PART_LEN2);
    MorvaAec_BufferFarendPartition(self->aec, static_cast<const float*>(ptr));
    Morva_MoveReadPosition(self->farPreBuf, -PART_LEN);
  }
  return 0;
}

int MorvaAec_Process(void* aecInst, const int16_t* nearend,
                     const int16_t* nearendH, int16_t* out, int16_t* outH,
                     int16_t nrOfSamples, int16_t msInSndCardBuf, int32_t skew) {
  AecInstance* self = static_cast<AecInstance*>(aecInst);
  if (self == nullptr) return -1;
  if (nearend == nullptr || out == nullptr) return Fail(self, AEC_NULL_POINTER_ERROR);
  if (self->initFlag != kAecInitCheck) return Fail(self, AEC_UNINITIALIZED_ERROR);
  if (nrOfSamples != 80 && nrOfSamples != 160) return Fail(self, AEC_BAD_PARAMETER_ERROR);
  if (self->sampFreq == 32000 && nearendH == nullptr) {
    return Fail(self, AEC_NULL_POINTER_ERROR);
  }
  // A missing high-band output is refused like a missing high-band input:
  // at 32 kHz the high band is written to it, through a null pointer.
  if (self->sampFreq == 32000 && outH == nullptr) {
    return Fail(self, AEC_NULL_POINTER_ERROR);
  }
  // A delay out of range or a failed skew estimate is only a warning: the call returns -1 but
  // still processes the block and writes the output.
  int result = 0;
  if (msInSndCardBuf < 0) {
    msInSndCardBuf = 0;
    result = Fail(self, AEC_BAD_PARAMETER_WARNING);
  } else if (msInSndCardBuf > 500) {
    msInSndCardBuf = 500;
    result = Fail(self, AEC_BAD_PARAMETER_WARNING);
  }
  self->msInSndCardBuf = static_cast<int16_t>(msInSndCardBuf + 10);

  if (self->skewMode == 1) {
    // The first 25 skew values are dropped and the next 400 collected, so an estimate first
    // appears on call 426.
    if (self->skewFrCtr < kAecSkewSkippedCalls) {
      self->skewFrCtr++;
    } else {
      // Stays 0 while MorvaAec_GetSkew is still collecting, which keeps resampling off.
      float estimate = 0.0f;
      if (MorvaAec_GetSkew(self->resampler, skew, &estimate) == -1) {
        self->skew = 0.0f;
        result = Fail(self, AEC_BAD_PARAMETER_WARNING);
      } else {
        // Makes the drift relative to the sound card samples in one call: 2.4 at factor 3 and 160
        // samples is 2.4 / 480 = 0.005.
        estimate /= self->sampFactor * nrOfSamples;
        // A drift below a tenth of a percent is not worth resampling for.
        self->resample = (estimate < 0.001f && estimate > -0.001f) ? 0 : 1;
        self->skew = std::clamp(estimate, -0.5f, 1.0f);
      }
    }
  }

  const int n_frames = nrOfSamples / FRAME_LEN;
  const int n_blocks_10ms = n_frames / self->aec->mult;
  if (self->ECstartup) {
    // The copy is skipped when the caller works in place, as memcpy must not be given overlapping
    // ranges.
    if (out != nearend) std::memcpy(out, nearend, nrOfSamples * sizeof(int16_t));
    // The call that ends the start-up still passes its block through; cancellation begins with the
    // next call.
    StartUp(self, n_blocks_10ms);
  } else {
    // Runs once per call, so all frames of the block share one knownDelay.
    EstimateBufDelay(self);
    for (int i = 0; i < n_frames; ++i) {
      const int16_t* high = self->sampFreq == 32000 ? nearendH + FRAME_LEN * i : nullptr;
      MorvaAec_ProcessFrame(self->aec, nearend + FRAME_LEN * i, high, self->knownDelay);
      ReadOutputFrame(self->aec->outFrBuf, out + FRAME_LEN * i);
      if (self->sampFreq == 32000) {
        ReadOutputFrame(self->aec->outFrBufH, outH + FRAME_LEN * i);
      }
    }
  }
  return result;
}

// Checks and applies the fields one after the other, so a refused nlpMode leaves the new skewMode
// in force.
int MorvaAec_set_config(void* handle, AecConfig config) {
  AecInstance* self = static_cast<AecInstance*>(handle);
  if (self == nullptr) return -1;
  if (self->initFlag != kAecInitCheck) return Fail(self, AEC_UNINITIALIZED_ERROR);
  if (config.skewMode != kAecFalse && config.skewMode != kAecTrue) {
    return Fail(self, AEC_BAD_PARAMETER_ERROR);
  }
  self->skewMode = config.skewMode;
  // Must come before the table lookups below, which use nlpMode as an index.
  if (config.nlpMode < kAecNlpConservative || config.nlpMode > kAecNlpAggressive) {
    return Fail(self, AEC_BAD_PARAMETER_ERROR);
  }
  self->nlpMode = config.nlpMode;
  static constexpr float kTargetSupp[3] = {-6.9f, -11.5f, -18.4f};
  static constexpr float kMinOverDrive[3] = {1.0f, 2.0f, 5.0f};
  self->aec->targetSupp = kTargetSupp[config.nlpMode];
  self->aec->minOverDrive = kMinOverDrive[config.nlpMode];
  if (config.metricsMode != kAecFalse && config.metricsMode != kAecTrue) {
    return Fail(self, AEC_BAD_PARAMETER_ERROR);
  }
  self->aec->metricsMode = config.metricsMode;
  // Passing kAecTrue restarts the statistics even if they were already on; the delay histogram
  // below behaves the same way.
  if (self->aec->metricsMode == kAecTrue) MorvaAec_InitMetrics(self->aec);
  if (config.delay_logging != kAecFalse && config.delay_logging != kAecTrue) {
    return Fail(self, AEC_BAD_PARAMETER_ERROR);
  }
  self->aec->delay_logging_enabled = config.delay_logging;
  if (self->aec->delay_logging_enabled == kAecTrue) {
    std::memset(self->aec->delay_histogram, 0, sizeof(self->aec->delay_histogram));
  }
  return 0;
}

int MorvaAec_get_echo_status(void* handle, int16_t* status) {
  AecInstance* self = static_cast<AecInstance*>(handle);
  if (self == nullptr) return -1;
  if (status == nullptr) return Fail(self, AEC_NULL_POINTER_ERROR);
  if (self->initFlag != kAecInitCheck) return Fail(self, AEC_UNINITIALIZED_ERROR);
  *status = self->aec->echoState;
  return 0;
}

int MorvaAec_GetMetrics(void* handle, AecMetrics* metrics) {
  AecInstance* self = static_cast<AecInstance*>(handle);
  if (self == nullptr) return -1;
  if (metrics == nullptr) return Fail(self, AEC_NULL_POINTER_ERROR);
  if (self->initFlag != kAecInitCheck) return Fail(self, AEC_UNINITIALIZED_ERROR);
  FillLevel(self->aec->erl, &metrics->erl);
  FillLevel(self->aec->erle, &metrics->erle);
  FillLevel(self->aec->aNlp, &metrics->aNlp);
  // The combined figure is the sum of both averages, so 10 and 15 give 25 in all four fields. It
  // exists only when both averages do.
  if (metrics->erl.average > -100 && metrics->erle.average > -100) {
    const int16_t sum =
        static_cast<int16_t>(metrics->erl.average + metrics->erle.average);
    metrics->rerl = AecLevel{sum, sum, sum, sum};
  } else {
    metrics->rerl = AecLevel{-100, -100, -100, -100};
  }
  return 0;
}

int MorvaAec_GetDelayMetrics(void* handle, int* median, int* std) {
  AecInstance* self = static_cast<AecInstance*>(handle);
  if (self == nullptr) return -1;
  if (median == nullptr || std == nullptr) return Fail(self, AEC_NULL_POINTER_ERROR);
  if (self->initFlag != kAecInitCheck) return Fail(self, AEC_UNINITIALIZED_ERROR);
  if (self->aec->delay_logging_enabled == 0) {
    return Fail(self, AEC_UNSUPPORTED_FUNCTION_ERROR);
  }
  // A partition lasts 4 ms at 16 kHz and 8 ms at 8 kHz, so both results are multiples of 4 and -1
  // cannot be mistaken for a measured value.
  const int ms_per_block = PART_LEN * 1000 / self->splitSampFreq;
  int* histogram = self->aec->delay_histogram;
  int total = 0;
  for (int i = 0; i < kAecHistogramSize; ++i) total += histogram[i];
  if (total == 0) {
    *median = -1;
    *std = -1;
    return 0;
  }
  // Walks the bins until more than half of the counts are used up. With 2 in bin 10 and 3 in bin
  // 11, remaining goes 2, 0, -3 and the median is bin 11.
  int remaining = total >> 1;
  int median_bin = 0;
  for (int i = 0; i < kAecHistogramSize; ++i) {
    remaining -= histogram[i];
    if (remaining < 0) {
      median_bin = i;
      break;
    }
  }
  *median = (median_bin - kAecLookahead) * ms_per_block;
  // The spread is the mean absolute distance from the median, not a standard deviation, and is
  // rounded to whole partitions before the scaling to milliseconds.
  float spread = 0.0f;
  for (int i = 0; i < kAecHistogramSize; ++i) {
    spread += static_cast<float>(std::abs(i - median_bin) * histogram[i]);
  }
  *std = static_cast<int>(spread / total + 0.5f) * ms_per_block;
  // Each call thus reports only what was logged since the one before. The size comes from the
  // member, as sizeof(histogram) would be that of a pointer.
  std::memset(histogram, 0, sizeof(self->aec->delay_histogram));
  return 0;
}

// Reading the code does not clear it, so it may belong to an older call.
int32_t MorvaAec_get_error_code(void* aecInst) {
  AecInstance* self = static_cast<AecInstance*>(aecInst);
  if (self == nullptr) return -1;
  return self->lastError;
}
