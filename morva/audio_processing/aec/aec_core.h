// Core of the floating-point echo canceller. Far-end partitions arrive
// already transformed; the near end comes in 80-sample frames and is
// processed in 64-sample blocks: a frequency-domain adaptive filter of 12
// partitions subtracts its echo estimate, non-linear processing suppresses
// the residual and adds comfort noise, and the output is gathered back into
// 80-sample frames.
#ifndef MORVA_AUDIO_PROCESSING_AEC_AEC_CORE_H_
#define MORVA_AUDIO_PROCESSING_AEC_AEC_CORE_H_

#include <atomic>
#include <cstdint>

#include "morva/audio_processing/utility/delay_estimator.h"
#include "morva/audio_processing/utility/ring_buffer.h"

constexpr int PART_LEN = 64;            // block
constexpr int PART_LEN1 = PART_LEN + 1;  // bins
constexpr int PART_LEN2 = PART_LEN * 2;  // FFT length
constexpr int NR_PART = 12;              // filter partitions
constexpr int FRAME_LEN = 80;
constexpr int kAecFarBufferPartitions = 250;
constexpr int kAecFrameBufferSamples = FRAME_LEN + PART_LEN;
constexpr int kAecHistogramSize = 75;  // maximum delay + look-ahead, blocks
constexpr int kAecLookahead = 15;

struct PowerLevel {
  float sfrsum;
  int sfrcounter;
  float framelevel;
  float frsum;
  int frcounter;
  float minlevel;
  float averagelevel;
};

struct EchoStats {
  float instant;
  float average;
  float min;
  float max;
  float sum;
  float hisum;
  float himean;
  int counter;
  int hicounter;
};

struct AecCore {
  int knownDelay;
  int delayEstCtr;
  RingBuffer* nearFrBuf;
  RingBuffer* outFrBuf;
  RingBuffer* nearFrBufH;
  RingBuffer* outFrBufH;
  float dBuf[PART_LEN2];
  float eBuf[PART_LEN2];
  float dBufH[PART_LEN2];
  float xPow[PART_LEN1];
  float dPow[PART_LEN1];
  float dMinPow[PART_LEN1];
  float dInitMinPow[PART_LEN1];
  float* noisePow;
  float xfBuf[2][NR_PART * PART_LEN1];
  float wfBuf[2][NR_PART * PART_LEN1];
  float sde[PART_LEN1][2];
  float sxd[PART_LEN1][2];
  float xfwBuf[2][NR_PART * PART_LEN1];  // newest first
  float sx[PART_LEN1];
  float sd[PART_LEN1];
  float se[PART_LEN1];
  float hNlFbMin;
  float hNlFbLocalMin;
  float hNlXdAvgMin;
  int hNlNewMin;
  int hNlMinCtr;
  float overDrive;
  float overDriveSm;
  float targetSupp;
  float minOverDrive;
  float outBuf[PART_LEN];
  int delayIdx;
  int16_t stNearState;
  int16_t echoState;
  int16_t divergeState;
  int xfBufBlockPos;
  RingBuffer* far_buf;
  RingBuffer* far_buf_windowed;
  int system_delay;
  int mult;
  int sampFreq;
  uint32_t seed;
  float mu;
  float errThresh;
  int noiseEstCtr;
  PowerLevel farlevel;
  PowerLevel nearlevel;
  PowerLevel linoutlevel;
  PowerLevel nlpoutlevel;
  int metricsMode;
  int stateCounter;
  EchoStats erl;
  EchoStats erle;
  EchoStats aNlp;
  int delay_histogram[kAecHistogramSize];
  int delay_logging_enabled;
  DelayEstimator* delay_estimator;
};

// 0, or -1 with everything freed.
int MorvaAec_CreateAec(AecCore** aec);
int MorvaAec_FreeAec(AecCore* aec);
// Initial state for |sampFreq| (8000, 16000 or 32000); also chooses the
// kernels and initialises the FFT. -1 when a buffer cannot be initialised.
int MorvaAec_InitAec(AecCore* aec, int sampFreq);
void MorvaAec_InitMetrics(AecCore* aec);

// Queues one far-end partition (128 samples, the last 64 new); a full queue
// drops its oldest partition.
void MorvaAec_BufferFarendPartition(AecCore* aec, const float farend[PART_LEN2]);
// Moves both far-end read positions by |elements| partitions (negative:
// back); returns the number moved, which also adjusts system_delay.
int MorvaAec_MoveFarReadPosition(AecCore* aec, int elements);
// One frame of 80 near-end samples (|nearendH|: the high band at 32 kHz,
// else unused); |knownDelay| in samples. The output goes to outFrBuf.
void MorvaAec_ProcessFrame(AecCore* aec, const int16_t* nearend,
                           const int16_t* nearendH, int knownDelay);

// The four inner loops, process-wide, stored at every init.
using MorvaAecFilterFarFn = void (*)(AecCore* aec, float yf[2][PART_LEN1]);
using MorvaAecScaleErrorSignalFn = void (*)(AecCore* aec,
                                            float ef[2][PART_LEN1]);
using MorvaAecFilterAdaptationFn = void (*)(AecCore* aec, float* fft,
                                            float ef[2][PART_LEN1]);
using MorvaAecOverdriveAndSuppressFn = void (*)(AecCore* aec,
                                                float hNl[PART_LEN1],
                                                float hNlFb,
                                                float efw[2][PART_LEN1]);
extern std::atomic<MorvaAecFilterFarFn> MorvaAec_FilterFar;
extern std::atomic<MorvaAecScaleErrorSignalFn> MorvaAec_ScaleErrorSignal;
extern std::atomic<MorvaAecFilterAdaptationFn> MorvaAec_FilterAdaptation;
extern std::atomic<MorvaAecOverdriveAndSuppressFn> MorvaAec_OverdriveAndSuppress;

#endif  // MORVA_AUDIO_PROCESSING_AEC_AEC_CORE_H_
