/*
 * Cancels echo in blocks of 64 samples. Far-end audio is transformed on arrival and queued twice,
 * plain for the linear filter and windowed; each near-end frame then shifts the far-end read
 * position to match the reported delay and drains the near-end queue block by block. A block
 * subtracts the filter's echo estimate, adapts the filter from the remaining error and passes on
 * to non-linear processing. Create, then init, must come before any audio. The inner loops are
 * called through process-wide pointers, which init sets for every instance at once.
 */
#include "morva/audio_processing/aec/aec_core.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "morva/audio_processing/aec/aec_core_internal.h"
#include "morva/audio_processing/aec/aec_rdft.h"
#include "morva/audio_processing/utility/cpu_features.h"

// The pointers start at the plain kernels, so they are callable before any init. Relaxed loads are
// enough, as no other data is published through them.
std::atomic<MorvaAecFilterFarFn> MorvaAec_FilterFar{&AecFilterFarPlain};
std::atomic<MorvaAecScaleErrorSignalFn> MorvaAec_ScaleErrorSignal{
    &AecScaleErrorSignalPlain};
std::atomic<MorvaAecFilterAdaptationFn> MorvaAec_FilterAdaptation{
    &AecFilterAdaptationPlain};
std::atomic<MorvaAecOverdriveAndSuppressFn> MorvaAec_OverdriveAndSuppress{
    &AecOverdriveAndSuppressPlain};

// Defined with the SSE2 kernels.
void AecFilterFarSse2(AecCore* aec, float yf[2][PART_LEN1]);
void AecScaleErrorSignalSse2(AecCore* aec, float ef[2][PART_LEN1]);
void AecFilterAdaptationSse2(AecCore* aec, float* fft, float ef[2][PART_LEN1]);
void AecOverdriveAndSuppressSse2(AecCore* aec, float hNl[PART_LEN1],
                                 float hNlFb, float efw[2][PART_LEN1]);

namespace {

// One queue element: 65 real parts followed by 65 imaginary parts, 130 floats, the layout of a
// float[2][PART_LEN1].
constexpr int kAecSpectrumFloats = 2 * PART_LEN1;

std::once_flag g_aec_core_tables_once;
AecCoreTables g_aec_core_tables;

// For weightCurve[2], 0.1 + 0.3 * sqrt(1/63) = 0.13780 becomes 0.1378.
float RoundToFourDecimals(double v) {
  return static_cast<float>(std::round(v * 10000.0) / 10000.0);
}

// The window is the rising half only, from 0 at k = 0 to 1 at k = 64; users read it backwards for
// the falling half. The weights run from 0.1 at bin 1 to 0.4 at bin 64, the overdrive curve from 1
// to 2.
void FillAecCoreTables() {
  const double pi = 3.14159265358979323846;
  for (int k = 0; k < PART_LEN1; ++k) {
    g_aec_core_tables.sqrtHanning[k] =
        static_cast<float>(std::sin(pi * k / PART_LEN2));
    // Bin 0 is set apart because (k - 1) would be negative there and the square root not a number.
    g_aec_core_tables.weightCurve[k] =
        k == 0 ? 0.0f : RoundToFourDecimals(0.1 + 0.3 * std::sqrt((k - 1) / 63.0));
    g_aec_core_tables.overDriveCurve[k] =
        RoundToFourDecimals(1.0 + std::sqrt(static_cast<double>(k)) / 8.0);
  }
}

void InitLevel(PowerLevel* level) {
  *level = PowerLevel{};
  // Far above real levels, so the first non-zero frame level becomes the minimum.
  level->minlevel = 1e17f;
}

void InitStats(EchoStats* stats) {
  *stats = EchoStats{};
  // -100 is what the logarithms in UpdateMetrics give for a ratio of zero, 10 * log10(1e-10).
  // Maximum and minimum start at opposite ends so that the first value replaces both.
  stats->instant = -100.0f;
  stats->average = -100.0f;
  stats->max = -100.0f;
  stats->himean = -100.0f;
  stats->min = 100.0f;
}

void TakeStat(EchoStats* stats, float v) {
  // A level below its own noise floor gives the logarithm of a negative
  // ratio; such a value would spoil the running sums for good.
  if (!std::isfinite(v)) return;
  stats->instant = v;
  if (v > stats->max) stats->max = v;
  if (v < stats->min) stats->min = v;
  stats->counter++;
  stats->sum += v;
  stats->average = stats->sum / stats->counter;
  // The average already includes v, so a first value never counts as high. With 10 and then 20 the
  // average is 15, and only 20 enters himean.
  if (v > stats->average) {
    stats->hicounter++;
    stats->hisum += v;
    stats->himean = stats->hisum / stats->hicounter;
  }
}

// Must run after the levels of the same block are updated, since it reads their counters to find
// the end of a measuring period. A period is 51 frame levels of 5 blocks each, 255 blocks.
void UpdateMetrics(AecCore* aec) {
  const float noise_share = 0.99995f;
  if (aec->echoState) aec->stateCounter++;
  if (aec->farlevel.frcounter != 0) return;
  // A quiet far-end floor demands a larger margin: with a minimum of 100000 the average must
  // exceed 4000000, forty times as much.
  const float act_threshold = aec->farlevel.minlevel < 300000.0f ? 40.0f : 8.0f;
  // frcounter stays 0 for five blocks in a row; sfrcounter == 0 picks the first of them, so a
  // period is counted once. More than 100 of its blocks must have been in echo state.
  if (aec->stateCounter > 100 && aec->farlevel.sfrcounter == 0 &&
      aec->farlevel.averagelevel > act_threshold * aec->farlevel.minlevel) {
    const float echo =
        aec->nearlevel.averagelevel - noise_share * aec->nearlevel.minlevel;
    TakeStat(&aec->erl, 10.0f * std::log10(aec->farlevel.averagelevel /
                                               aec->nearlevel.averagelevel +
                                           1e-10f));
    const float a_nlp_instant = 10.0f * std::log10(
        echo / (2 * (aec->linoutlevel.averagelevel -
                     noise_share * aec->linoutlevel.minlevel)) + 1e-10f);
    // The error spectrum comes from 64 samples padded with zeros, the near-end one from 128
    // samples, so the linear output level is doubled before the two are compared.
    TakeStat(&aec->aNlp,
             10.0f * std::log10(aec->nearlevel.averagelevel /
                                    (2 * aec->linoutlevel.averagelevel) +
                                1e-10f));
    // Replaces only the latest value. The sums, average and extremes of aNlp keep the ratio taken
    // without removing the noise floors.
    if (std::isfinite(a_nlp_instant)) aec->aNlp.instant = a_nlp_instant;
    TakeStat(&aec->erle, 10.0f * std::log10(
        echo / (2 * (aec->nlpoutlevel.averagelevel -
                     noise_share * aec->nlpoutlevel.minlevel)) + 1e-10f));
  }
  aec->stateCounter = 0;
}

// The far spectrum of partition p as the filter sees it.
inline int FarPartitionIndex(const AecCore* aec, int p) {
  int pos = p + aec->xfBufBlockPos;
  if (pos >= NR_PART) pos -= NR_PART;
  return pos * PART_LEN1;
}

// Needs at least PART_LEN samples queued in nearFrBuf, and in nearFrBufH at 32 kHz. The order of
// the steps matters, because several buffers are reused in place.
void ProcessBlock(AecCore* aec) {
  int16_t samples[PART_LEN];
  void* ptr = nullptr;
  Morva_ReadBuffer(aec->nearFrBuf, &ptr, samples, PART_LEN);
  // Samples are taken through ptr, which the read sets, and not from the local array directly.
  const int16_t* near = static_cast<const int16_t*>(ptr);
  for (int i = 0; i < PART_LEN; ++i) aec->dBuf[PART_LEN + i] = near[i];
  if (aec->sampFreq == 32000) {
    Morva_ReadBuffer(aec->nearFrBufH, &ptr, samples, PART_LEN);
    const int16_t* nearH = static_cast<const int16_t*>(ptr);
    for (int i = 0; i < PART_LEN; ++i) aec->dBufH[PART_LEN + i] = nearH[i];
  }
  // Stays zero when no far-end partition is queued, so the block is then processed as if the far
  // end were silent.
  float far_copy[kAecSpectrumFloats] = {};
  float xf[2][PART_LEN1] = {};
  if (Morva_ReadBuffer(aec->far_buf, &ptr, far_copy, 1) == 1) {
    std::memcpy(xf, ptr, sizeof(xf));
  }

  float fft[PART_LEN2];
  float df[2][PART_LEN1];
  // The transform destroys its input, and dBuf is needed again for the subtraction below.
  std::memcpy(fft, aec->dBuf, sizeof(fft));
  AecTimeToFrequency(fft, df, false);

  float absFar[PART_LEN1], absNear[PART_LEN1];
  for (int k = 0; k < PART_LEN1; ++k) {
    const float farPow = xf[0][k] * xf[0][k] + xf[1][k] * xf[1][k];
    // Scaled by NR_PART because it normalises the step of all 12 partitions together: a steady far
    // power P settles at 12 P.
    aec->xPow[k] = 0.9f * aec->xPow[k] + 0.1f * NR_PART * farPow;
    absFar[k] = std::sqrt(farPow);
    const float nearPow = df[0][k] * df[0][k] + df[1][k] * df[1][k];
    aec->dPow[k] = 0.9f * aec->dPow[k] + 0.1f * nearPow;
    absNear[k] = std::sqrt(nearPow);
  }

  // The first 51 blocks are skipped to let the smoothed near power build up from zero. After that
  // the minimum falls quickly and climbs by 0.02 % a block: 100 against a power of 50 drops to
  // about 55.
  if (aec->noiseEstCtr > 50) {
    for (int k = 0; k < PART_LEN1; ++k) {
      if (aec->dPow[k] < aec->dMinPow[k]) {
        aec->dMinPow[k] =
            (aec->dPow[k] + 0.1f * (aec->dMinPow[k] - aec->dPow[k])) * 1.0002f;
      } else {
        aec->dMinPow[k] *= 1.0002f;
      }
    }
  }
  // For the first 500 * mult blocks, 4 seconds at each of the three rates, the noise estimate
  // starts at zero and creeps up to the tracked minimum, so the high starting value of dMinPow is
  // not taken for noise.
  if (aec->noiseEstCtr < 500 * aec->mult) {
    aec->noiseEstCtr++;
    for (int k = 0; k < PART_LEN1; ++k) {
      if (aec->dMinPow[k] > aec->dInitMinPow[k]) {
        aec->dInitMinPow[k] =
            0.999f * aec->dInitMinPow[k] + 0.001f * aec->dMinPow[k];
      } else {
        aec->dInitMinPow[k] = aec->dMinPow[k];
      }
    }
    // noisePow points into this same AecCore, so a bytewise copy of the struct would still refer
    // to the original's arrays.
    aec->noisePow = aec->dInitMinPow;
  } else {
    aec->noisePow = aec->dMinPow;
  }

  if (aec->delay_logging_enabled) {
    const int delay = Morva_DelayEstimatorProcessFloat(
        aec->delay_estimator, absFar, absNear, PART_LEN1);
    // A negative result is no delay and would index before the histogram.
    if (delay >= 0) aec->delay_histogram[delay]++;
  }

  // The position steps back before the spectrum is stored, overwriting the oldest one, so
  // partition p is always p blocks old.
  aec->xfBufBlockPos--;
  if (aec->xfBufBlockPos == -1) aec->xfBufBlockPos = NR_PART - 1;
  const int pos = aec->xfBufBlockPos * PART_LEN1;
  std::memcpy(&aec->xfBuf[0][pos], xf[0], sizeof(xf[0]));
  std::memcpy(&aec->xfBuf[1][pos], xf[1], sizeof(xf[1]));

  // Must be zero, since the filter kernel adds to it.
  float yf[2][PART_LEN1] = {};
  MorvaAec_FilterFar.load(std::memory_order_relaxed)(aec, yf);
  AecPackSpectrum(yf, fft);
  MorvaAec_RdftInverse128(fft);
  float ef[2][PART_LEN1];
  // Only the second half of the inverse transform is a valid linear convolution; the first half is
  // wrapped around and is cleared, which also gives the error its zero padding. Dividing by
  // PART_LEN undoes the gain of a forward and inverse pair.
  for (int i = 0; i < PART_LEN; ++i) {
    const float y = fft[PART_LEN + i] / PART_LEN;
    aec->eBuf[PART_LEN + i] = aec->dBuf[PART_LEN + i] - y;
    fft[i] = 0.0f;
  }
  std::memcpy(fft + PART_LEN, aec->eBuf + PART_LEN, PART_LEN * sizeof(float));
  AecTimeToFrequency(fft, ef, false);
  // Measured here because the next kernel rescales ef in place.
  if (aec->metricsMode == 1) AecUpdateLevel(&aec->linoutlevel, ef);

  MorvaAec_ScaleErrorSignal.load(std::memory_order_relaxed)(aec, ef);
  // Adapts after filtering, so the new weights first act on the next block. fft is only scratch
  // space by now.
  MorvaAec_FilterAdaptation.load(std::memory_order_relaxed)(aec, fft, ef);

  int16_t output[PART_LEN];
  int16_t outputH[PART_LEN];
  AecNonLinearProcessing(aec, output, outputH);

  if (aec->metricsMode == 1) {
    AecUpdateLevel(&aec->farlevel, xf);
    AecUpdateLevel(&aec->nearlevel, df);
    UpdateMetrics(aec);
  }
  Morva_WriteBuffer(aec->outFrBuf, output, PART_LEN);
  if (aec->sampFreq == 32000) Morva_WriteBuffer(aec->outFrBufH, outputH, PART_LEN);
}

}  // namespace

const AecCoreTables& AecCoreTablesGet() {
  std::call_once(g_aec_core_tables_once, &FillAecCoreTables);
  return g_aec_core_tables;
}

// The transform packs the real value of bin 64 into time[1], where the imaginary part of bin 0
// would be. Both end bins of a real signal have no imaginary part, so zeros are filled in.
void AecTimeToFrequency(float time[PART_LEN2], float freq[2][PART_LEN1],
                        bool window) {
  if (window) {
    const float* hanning = AecCoreTablesGet().sqrtHanning;
    for (int i = 0; i < PART_LEN; ++i) {
      time[i] *= hanning[i];
      // Reads the rising half backwards: the factor is 1 at sample 64 and hanning[1] at sample
      // 127.
      time[PART_LEN + i] *= hanning[PART_LEN - i];
    }
  }
  MorvaAec_RdftForward128(time);
  freq[0][0] = time[0];
  freq[0][PART_LEN] = time[1];
  freq[1][0] = 0.0f;
  freq[1][PART_LEN] = 0.0f;
  for (int k = 1; k < PART_LEN; ++k) {
    freq[0][k] = time[2 * k];
    freq[1][k] = time[2 * k + 1];
  }
}

// Reverses the unpacking in AecTimeToFrequency; the imaginary parts of bins 0 and 64 are dropped.
void AecPackSpectrum(const float spectrum[2][PART_LEN1], float fft[PART_LEN2]) {
  fft[0] = spectrum[0][0];
  fft[1] = spectrum[0][PART_LEN];
  for (int k = 1; k < PART_LEN; ++k) {
    fft[2 * k] = spectrum[0][k];
    fft[2 * k + 1] = spectrum[1][k];
  }
}

void AecUpdateLevel(PowerLevel* level, const float spectrum[2][PART_LEN1]) {
  // The end bins weigh half, since each bin between them also stands for its mirror image in the
  // full spectrum.
  float energy = (spectrum[0][0] * spectrum[0][0]) / 2 +
                 (spectrum[0][PART_LEN] * spectrum[0][PART_LEN]) / 2;
  for (int k = 1; k < PART_LEN; ++k) {
    energy += spectrum[0][k] * spectrum[0][k] + spectrum[1][k] * spectrum[1][k];
  }
  energy /= PART_LEN2;
  level->sfrsum += energy;
  level->sfrcounter++;
  if (level->sfrcounter > 4) {
    level->framelevel = level->sfrsum / (4 * PART_LEN);
    level->sfrsum = 0.0f;
    level->sfrcounter = 0;
    // Digital silence leaves the minimum alone. Once at zero it could never grow again, as it
    // rises only by a factor of 1.001.
    if (level->framelevel > 0) {
      if (level->framelevel < level->minlevel) {
        level->minlevel = level->framelevel;
      } else {
        level->minlevel *= 1.001f;
      }
    }
    level->frcounter++;
    level->frsum += level->framelevel;
    if (level->frcounter > 50) {
      level->averagelevel = level->frsum / 50;
      level->frsum = 0.0f;
      level->frcounter = 0;
    }
  }
}

void AecFilterFarPlain(AecCore* aec, float yf[2][PART_LEN1]) {
  for (int p = 0; p < NR_PART; ++p) {
    const int x = FarPartitionIndex(aec, p);
    const int w = p * PART_LEN1;
    for (int k = 0; k < PART_LEN1; ++k) {
      const float xr = aec->xfBuf[0][x + k], xi = aec->xfBuf[1][x + k];
      const float wr = aec->wfBuf[0][w + k], wi = aec->wfBuf[1][w + k];
      yf[0][k] += xr * wr - xi * wi;
      yf[1][k] += xr * wi + xi * wr;
    }
  }
}

// Normalises the error by far-end power, limits its magnitude and applies the step size, in that
// order, so the limit does not depend on mu. With errThresh = 1.5e-6 a magnitude of 3e-6 is about
// halved and keeps its phase. The 1e-10 prevents division by zero when the far end has been
// silent.
void AecScaleErrorSignalPlain(AecCore* aec, float ef[2][PART_LEN1]) {
  for (int k = 0; k < PART_LEN1; ++k) {
    ef[0][k] /= aec->xPow[k] + 1e-10f;
    ef[1][k] /= aec->xPow[k] + 1e-10f;
    const float magnitude = std::sqrt(ef[0][k] * ef[0][k] + ef[1][k] * ef[1][k]);
    if (magnitude > aec->errThresh) {
      const float scale = aec->errThresh / (magnitude + 1e-10f);
      ef[0][k] *= scale;
      ef[1][k] *= scale;
    }
    ef[0][k] *= aec->mu;
    ef[1][k] *= aec->mu;
  }
}

// Adds to each partition the product of the error and the conjugate of that partition's far
// spectrum. The error must already be scaled by the kernel before.
void AecFilterAdaptationPlain(AecCore* aec, float* fft, float ef[2][PART_LEN1]) {
  for (int p = 0; p < NR_PART; ++p) {
    const int x = FarPartitionIndex(aec, p);
    const int w = p * PART_LEN1;
    const float* xr = &aec->xfBuf[0][x];
    const float* xi = &aec->xfBuf[1][x];
    for (int k = 0; k < PART_LEN; ++k) {
      fft[2 * k] = xr[k] * ef[0][k] + xi[k] * ef[1][k];
      fft[2 * k + 1] = xr[k] * ef[1][k] - xi[k] * ef[0][k];
    }
    // Overwrites what the loop stored for k = 0, because this slot holds the real part of bin 64
    // in the packed format.
    fft[1] = xr[PART_LEN] * ef[0][PART_LEN] + xi[PART_LEN] * ef[1][PART_LEN];
    MorvaAec_RdftInverse128(fft);
    // Limits each partition to 64 taps in the time domain. Without this the weights would grow
    // taps that wrap around and spoil the half of the output that is kept.
    std::memset(fft + PART_LEN, 0, sizeof(float) * PART_LEN);
    for (int i = 0; i < PART_LEN; ++i) fft[i] *= 1.0f / PART_LEN;
    MorvaAec_RdftForward128(fft);
    // Only the real parts of bins 0 and 64 are updated; their imaginary weights stay at the zero
    // set by init.
    aec->wfBuf[0][w] += fft[0];
    aec->wfBuf[0][w + PART_LEN] += fft[1];
    for (int k = 1; k < PART_LEN; ++k) {
      aec->wfBuf[0][w + k] += fft[2 * k];
      aec->wfBuf[1][w + k] += fft[2 * k + 1];
    }
  }
}

int MorvaAec_CreateAec(AecCore** aec_out) {
  if (aec_out == nullptr) return -1;
  *aec_out = nullptr;
  // The parentheses zero the whole struct, so after a failure partway through the buffers not yet
  // created are null and MorvaAec_FreeAec can release the rest.
  AecCore* aec = new (std::nothrow) AecCore();
  if (aec == nullptr) return -1;
  bool ok = Morva_CreateBuffer(&aec->nearFrBuf, kAecFrameBufferSamples,
                               sizeof(int16_t)) == 0 &&
            Morva_CreateBuffer(&aec->outFrBuf, kAecFrameBufferSamples,
                               sizeof(int16_t)) == 0 &&
            Morva_CreateBuffer(&aec->nearFrBufH, kAecFrameBufferSamples,
                               sizeof(int16_t)) == 0 &&
            Morva_CreateBuffer(&aec->outFrBufH, kAecFrameBufferSamples,
                               sizeof(int16_t)) == 0 &&
            Morva_CreateBuffer(&aec->far_buf, kAecFarBufferPartitions,
                               sizeof(float) * kAecSpectrumFloats) == 0 &&
            Morva_CreateBuffer(&aec->far_buf_windowed, kAecFarBufferPartitions,
                               sizeof(float) * kAecSpectrumFloats) == 0;
  if (ok) {
    // 60 blocks of history plus 15 of look-ahead, matching the 75 entries of delay_histogram.
    aec->delay_estimator = Morva_CreateDelayEstimator(
        PART_LEN1, kAecHistogramSize - kAecLookahead, kAecLookahead);
    ok = aec->delay_estimator != nullptr;
  }
  if (!ok) {
    MorvaAec_FreeAec(aec);
    return -1;
  }
  *aec_out = aec;
  return 0;
}

int MorvaAec_FreeAec(AecCore* aec) {
  if (aec == nullptr) return -1;
  // Free accepts null buffers (it just reports -1).
  Morva_FreeBuffer(aec->nearFrBuf);
  Morva_FreeBuffer(aec->outFrBuf);
  Morva_FreeBuffer(aec->nearFrBufH);
  Morva_FreeBuffer(aec->outFrBufH);
  Morva_FreeBuffer(aec->far_buf);
  Morva_FreeBuffer(aec->far_buf_windowed);
  Morva_FreeDelayEstimator(aec->delay_estimator);
  delete aec;
  return 0;
}

// Expects an object from MorvaAec_CreateAec and clears everything it has learnt. After -1 the
// state is only partly reset and must not be used for processing.
int MorvaAec_InitAec(AecCore* aec, int sampFreq) {
  aec->sampFreq = sampFreq;
  if (sampFreq == 8000) {
    aec->mu = 0.6f;
    aec->errThresh = 2e-6f;
  } else {
    aec->mu = 0.5f;
    aec->errThresh = 1.5e-6f;
  }
  if (Morva_InitBuffer(aec->nearFrBuf) == -1 ||
      Morva_InitBuffer(aec->outFrBuf) == -1 ||
      Morva_InitBuffer(aec->nearFrBufH) == -1 ||
      Morva_InitBuffer(aec->outFrBufH) == -1 ||
      Morva_InitBuffer(aec->far_buf) == -1 ||
      Morva_InitBuffer(aec->far_buf_windowed) == -1) {
    return -1;
  }
  aec->system_delay = 0;
  if (Morva_InitDelayEstimator(aec->delay_estimator) != 0) return -1;
  aec->delay_logging_enabled = 0;
  std::memset(aec->delay_histogram, 0, sizeof(aec->delay_histogram));
  aec->targetSupp = -11.5f;
  aec->minOverDrive = 2.0f;
  // 1 at 8 kHz, 2 at 16 kHz and also 2 at 32 kHz, where the audio comes as two bands of 16 kHz
  // each.
  aec->mult = sampFreq == 32000 ? sampFreq / 16000 : sampFreq / 8000;

  aec->knownDelay = 0;
  aec->delayEstCtr = 0;
  std::memset(aec->dBuf, 0, sizeof(aec->dBuf));
  std::memset(aec->eBuf, 0, sizeof(aec->eBuf));
  std::memset(aec->dBufH, 0, sizeof(aec->dBufH));
  std::memset(aec->xPow, 0, sizeof(aec->xPow));
  std::memset(aec->dPow, 0, sizeof(aec->dPow));
  std::memset(aec->dInitMinPow, 0, sizeof(aec->dInitMinPow));
  aec->noisePow = aec->dInitMinPow;
  aec->noiseEstCtr = 0;
  for (int k = 0; k < PART_LEN1; ++k) {
    aec->dMinPow[k] = 1.0e6f;
    aec->sd[k] = 1.0f;
    aec->sx[k] = 1.0f;
  }
  aec->xfBufBlockPos = 0;
  std::memset(aec->xfBuf, 0, sizeof(aec->xfBuf));
  std::memset(aec->wfBuf, 0, sizeof(aec->wfBuf));
  std::memset(aec->sde, 0, sizeof(aec->sde));
  std::memset(aec->sxd, 0, sizeof(aec->sxd));
  std::memset(aec->xfwBuf, 0, sizeof(aec->xfwBuf));
  std::memset(aec->se, 0, sizeof(aec->se));
  std::memset(aec->outBuf, 0, sizeof(aec->outBuf));
  aec->hNlFbMin = 1.0f;
  aec->hNlFbLocalMin = 1.0f;
  aec->hNlXdAvgMin = 1.0f;
  aec->hNlNewMin = 0;
  aec->hNlMinCtr = 0;
  aec->overDrive = 2.0f;
  aec->overDriveSm = 2.0f;
  aec->delayIdx = 0;
  aec->stNearState = 0;
  aec->echoState = 0;
  aec->divergeState = 0;
  aec->seed = 777;
  aec->metricsMode = 0;
  MorvaAec_InitMetrics(aec);

  // The choice depends on the CPU query and not on this instance, but the pointers are shared, so
  // an init also affects instances already running.
  const bool sse2 = Morva_GetCpuFeature.load()(kSSE2) != 0;
  MorvaAec_FilterFar.store(sse2 ? &AecFilterFarSse2 : &AecFilterFarPlain);
  MorvaAec_ScaleErrorSignal.store(sse2 ? &AecScaleErrorSignalSse2
                                       : &AecScaleErrorSignalPlain);
  MorvaAec_FilterAdaptation.store(sse2 ? &AecFilterAdaptationSse2
                                       : &AecFilterAdaptationPlain);
  MorvaAec_OverdriveAndSuppress.store(sse2 ? &AecOverdriveAndSuppressSse2
                                           : &AecOverdriveAndSuppressPlain);
  // Filled now so that the first audio block does not bear the cost.
  AecCoreTablesGet();
  MorvaAec_RdftInit();
  return 0;
}

// Can also be called alone to restart the measurements; filter, delay and metricsMode keep their
// values.
void MorvaAec_InitMetrics(AecCore* aec) {
  aec->stateCounter = 0;
  InitLevel(&aec->farlevel);
  InitLevel(&aec->nearlevel);
  InitLevel(&aec->linoutlevel);
  InitLevel(&aec->nlpoutlevel);
  InitStats(&aec->erl);
  InitStats(&aec->erle);
  InitStats(&aec->aNlp);
}

void MorvaAec_BufferFarendPartition(AecCore* aec, const float farend[PART_LEN2]) {
  // Dropping the oldest partition goes through the shared move, so both queues advance and
  // system_delay falls by 64. Only far_buf is checked, which relies on the two queues staying in
  // step.
  if (Morva_available_write(aec->far_buf) < 1) MorvaAec_MoveFarReadPosition(aec, 1);
  float time[PART_LEN2];
  float spectrum[2][PART_LEN1];
  std::memcpy(time, farend, sizeof(time));
  AecTimeToFrequency(time, spectrum, false);
  Morva_WriteBuffer(aec->far_buf, spectrum, 1);
  // Copied again, as the first transform destroyed the samples.
  std::memcpy(time, farend, sizeof(time));
  AecTimeToFrequency(time, spectrum, true);
  Morva_WriteBuffer(aec->far_buf_windowed, spectrum, 1);
}

int MorvaAec_MoveFarReadPosition(AecCore* aec, int elements) {
  const int moved = Morva_MoveReadPosition(aec->far_buf, elements);
  Morva_MoveReadPosition(aec->far_buf_windowed, elements);
  // Uses the count really moved, which may differ from the request. Moving on by 2 lowers the
  // delay by 128 samples, moving back by 2 raises it by 128.
  aec->system_delay -= moved * PART_LEN;
  return moved;
}

void MorvaAec_ProcessFrame(AecCore* aec, const int16_t* nearend,
                           const int16_t* nearendH, int knownDelay) {
  // Division truncates towards zero, which leaves a dead zone against jitter. From a stored 0, a
  // delay of 31 gives -63 / 64 = 0 and no move, while 100 gives -132 / 64 = -2. With 64 stored,
  // delays from 0 to 95 cause none.
  const int move = (aec->knownDelay - knownDelay - 32) / PART_LEN;
  // Frames of 80 do not fill whole blocks: three frames give one block each and leave 16, 32 and
  // 48 samples, and the fourth gives two.
  Morva_WriteBuffer(aec->nearFrBuf, nearend, FRAME_LEN);
  if (aec->sampFreq == 32000) Morva_WriteBuffer(aec->nearFrBufH, nearendH, FRAME_LEN);
  // With less than a frame of far-end data left, older partitions are read again, 3 of them at 16
  // kHz, rather than letting the queue run dry.
  if (aec->system_delay < FRAME_LEN) {
    MorvaAec_MoveFarReadPosition(aec, -(aec->mult + 1));
  }
  const int moved = MorvaAec_MoveFarReadPosition(aec, move);
  // Only the distance really moved is booked, so a move cut short is tried again with the next
  // frame.
  aec->knownDelay -= moved * PART_LEN;
  while (Morva_available_read(aec->nearFrBuf) >= PART_LEN) ProcessBlock(aec);
  aec->system_delay -= FRAME_LEN;
}
