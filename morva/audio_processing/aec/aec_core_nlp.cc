// Non-linear processing of the echo canceller: coherence-based gains raised
// to an overdrive, comfort noise at the near-end noise floor, overlap-add
// output, and the high band at 32 kHz.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "morva/audio_processing/aec/aec_core_internal.h"
#include "morva/audio_processing/aec/aec_rdft.h"
#include "morva/audio_processing/spl/signal_processing_library.h"

namespace {

// Clamping comes before the cast because converting an out-of-range float to int16_t is undefined;
// 40000.0 gives 32767, while -32768.0 itself passes through.
int16_t LimitToInt16(float v) {
  if (v > 32767.0f) return 32767;
  if (v < -32768.0f) return -32768;
  return static_cast<int16_t>(v);  // truncates toward zero
}

float HighbandGain(const float* lambda) {
  float sum = 0.0f;
  // PART_LEN1 / 2 is 65 / 2 = 32, so this averages bins 32 to 63, which are the 32 values the
  // divisor counts; bin 64 stays out.
  for (int k = PART_LEN1 / 2; k < PART_LEN; ++k) sum += lambda[k];
  return sum / (PART_LEN / 2);
}

// The partition of the filter with the most energy; 0 when all are zero.
int StrongestPartition(const AecCore* aec) {
  int best = 0;
  float best_energy = 0.0f;
  for (int p = 0; p < NR_PART; ++p) {
    float energy = 0.0f;
    for (int k = 0; k < PART_LEN1; ++k) {
      const float re = aec->wfBuf[0][p * PART_LEN1 + k];
      const float im = aec->wfBuf[1][p * PART_LEN1 + k];
      energy += re * re + im * im;
    }
    // The strict comparison keeps the lowest index on a tie and leaves 0 when no partition has any
    // energy.
    if (energy > best_energy) {
      best_energy = energy;
      best = p;
    }
  }
  return best;
}

void WindowedSpectrum(const float* buffer, float spectrum[2][PART_LEN1]) {
  float fft[PART_LEN2];
  // The transform gets a copy, so dBuf and eBuf stay as they are; their newer halves are needed
  // again for the next block.
  std::memcpy(fft, buffer, sizeof(fft));
  AecTimeToFrequency(fft, spectrum, true);
}

}  // namespace

// Pulls a gain above hNlFb towards it, then raises it to the overdrive; gains at or below hNlFb
// skip the pull. With a gain of 0.9, hNlFb 0.5 and a weight of 0.4, the pull gives 0.2 + 0.54 =
// 0.74, and an exponent of 2 then gives about 0.55. The result is written back to hNl, which later
// steps read.
void AecSuppressBin(const AecCore* aec, float hNl[PART_LEN1], float hNlFb,
                    float efw[2][PART_LEN1], int k) {
  const AecCoreTables& tables = AecCoreTablesGet();
  if (hNl[k] > hNlFb) {
    hNl[k] = tables.weightCurve[k] * hNlFb +
             (1 - tables.weightCurve[k]) * hNl[k];
  }
  hNl[k] = std::pow(hNl[k], aec->overDriveSm * tables.overDriveCurve[k]);
  efw[0][k] *= hNl[k];
  // The minus sign leaves the spectrum conjugated. AecComfortNoise adds its noise in that form,
  // and the packing before the inverse transform negates once more, so for the signal the two
  // flips cancel.
  efw[1][k] *= -hNl[k];
}

void AecOverdriveAndSuppressPlain(AecCore* aec, float hNl[PART_LEN1],
                                  float hNlFb, float efw[2][PART_LEN1]) {
  for (int k = 0; k < PART_LEN1; ++k) AecSuppressBin(aec, hNl, hNlFb, efw, k);
}

// Gives bins 1 to 64 a random phase and the magnitude of the noise floor, then adds them in
// proportion to what the gains in lambda took away. It must run after suppression, both because it
// needs the final gains and because the noise would otherwise be suppressed too.
void AecComfortNoise(AecCore* aec, float efw[2][PART_LEN1],
                     float comfortNoiseHband[PART_LEN1][2],
                     const float* noisePow, const float* lambda) {
  const float pi2 = 6.28318530717959f;
  int16_t random[PART_LEN];
  MorvaSpl_RandUArray(random, PART_LEN, &aec->seed);
  float phase_cos[PART_LEN1], phase_sin[PART_LEN1];
  float u[PART_LEN1][2];
  // Bin 0 gets no noise, so the filling adds no constant offset to the output.
  u[0][0] = u[0][1] = 0.0f;
  phase_cos[0] = phase_sin[0] = 0.0f;
  for (int k = 1; k < PART_LEN1; ++k) {
    const float phase = pi2 * (random[k - 1] / 32768.0f);
    phase_cos[k] = std::cos(phase);
    phase_sin[k] = std::sin(phase);
    const float magnitude = std::sqrt(noisePow[k]);
    u[k][0] = magnitude * phase_cos[k];
    u[k][1] = -magnitude * phase_sin[k];
  }
  // Bin 64 of a real signal's spectrum is purely real, so its imaginary part is dropped.
  u[PART_LEN][1] = 0.0f;
  float w[PART_LEN1];
  for (int k = 0; k < PART_LEN1; ++k) {
    // Signal and noise shares add up in power: a gain of 0.6 lets sqrt(1 - 0.36) = 0.8 of the
    // noise magnitude in. The max with 0 matters when a gain ends slightly above 1, where the
    // square root would give NaN.
    w[k] = std::sqrt(std::max(1 - lambda[k] * lambda[k], 0.0f));
    efw[0][k] += w[k] * u[k][0];
    efw[1][k] += w[k] * u[k][1];
  }
  // At other rates comfortNoiseHband stays unwritten, so a caller may read it only at 32 kHz, as
  // AecNonLinearProcessing does.
  if (aec->sampFreq != 32000) return;
  float noise_avg = 0.0f, w_avg = 0.0f;
  const int first = PART_LEN1 / 2;
  const int bins = PART_LEN1 - first;
  for (int k = first; k < PART_LEN1; ++k) {
    noise_avg += std::sqrt(noisePow[k]);
    w_avg += w[k];
  }
  noise_avg /= bins;
  w_avg /= bins;
  comfortNoiseHband[0][0] = comfortNoiseHband[0][1] = 0.0f;
  for (int k = 1; k < PART_LEN1; ++k) {
    // The high band has no noise estimate of its own here: it takes one flat level, averaged over
    // bins 32 to 64, and reuses the phases of the low band.
    comfortNoiseHband[k][0] = w_avg * noise_avg * phase_cos[k];
    comfortNoiseHband[k][1] = -w_avg * noise_avg * phase_sin[k];
  }
  comfortNoiseHband[PART_LEN][1] = 0.0f;
}

// Handles one block of 64 samples and must run once per block, since it consumes a windowed
// far-end partition and shifts dBuf, eBuf and xfwBuf at the end. On entry dBuf and eBuf hold 128
// samples with the newest 64 last. outputH is written only at 32 kHz.
void AecNonLinearProcessing(AecCore* aec, int16_t output[PART_LEN],
                            int16_t outputH[PART_LEN]) {
  const AecCoreTables& tables = AecCoreTablesGet();
  const float* hanning = tables.sqrtHanning;
  const float g0 = aec->mult == 1 ? 0.9f : 0.93f;
  const float g1 = aec->mult == 1 ? 0.1f : 0.07f;
  // The preferred band covers about the same frequencies at either mult: bins 4 to 27 of 62.5 Hz
  // at 8 kHz, bins 2 to 13 of 125 Hz at 16 kHz, both starting at 250 Hz.
  const int prefBandSize = 24 / aec->mult;
  const int minPrefBand = 4 / aec->mult;

  aec->delayEstCtr++;
  if (aec->delayEstCtr == 10 * aec->mult) {
    aec->delayEstCtr = 0;
    aec->delayIdx = StrongestPartition(aec);
  }

  // The newest windowed far end goes first in the history.
  float far_copy[2 * PART_LEN1] = {};
  void* ptr = nullptr;
  if (Morva_ReadBuffer(aec->far_buf_windowed, &ptr, far_copy, 1) == 1) {
    const float* spectrum = static_cast<const float*>(ptr);
    std::memcpy(&aec->xfwBuf[0][0], spectrum, sizeof(float) * PART_LEN1);
    std::memcpy(&aec->xfwBuf[1][0], spectrum + PART_LEN1,
                sizeof(float) * PART_LEN1);
  } else {
    // After the shift at the end of the previous call slot 0 still holds the old spectrum, so an
    // empty buffer has to clear it or that block would count twice.
    std::memset(&aec->xfwBuf[0][0], 0, sizeof(float) * PART_LEN1);
    std::memset(&aec->xfwBuf[1][0], 0, sizeof(float) * PART_LEN1);
  }
  const float* xfw_re = &aec->xfwBuf[0][aec->delayIdx * PART_LEN1];
  const float* xfw_im = &aec->xfwBuf[1][aec->delayIdx * PART_LEN1];

  float dfw[2][PART_LEN1], efw[2][PART_LEN1];
  WindowedSpectrum(aec->dBuf, dfw);
  WindowedSpectrum(aec->eBuf, efw);

  float sdSum = 0.0f, seSum = 0.0f;
  for (int k = 0; k < PART_LEN1; ++k) {
    aec->sd[k] = g0 * aec->sd[k] + g1 * (dfw[0][k] * dfw[0][k] + dfw[1][k] * dfw[1][k]);
    aec->se[k] = g0 * aec->se[k] + g1 * (efw[0][k] * efw[0][k] + efw[1][k] * efw[1][k]);
    // The floor of 15 keeps the far-end power away from zero, so that a silent far end drives
    // cohxd towards 0 instead of towards a ratio of tiny numbers.
    aec->sx[k] = g0 * aec->sx[k] +
                 g1 * std::max(xfw_re[k] * xfw_re[k] + xfw_im[k] * xfw_im[k], 15.0f);
    aec->sde[k][0] = g0 * aec->sde[k][0] +
                     g1 * (dfw[0][k] * efw[0][k] + dfw[1][k] * efw[1][k]);
    aec->sde[k][1] = g0 * aec->sde[k][1] +
                     g1 * (dfw[0][k] * efw[1][k] - dfw[1][k] * efw[0][k]);
    aec->sxd[k][0] = g0 * aec->sxd[k][0] +
                     g1 * (dfw[0][k] * xfw_re[k] + dfw[1][k] * xfw_im[k]);
    aec->sxd[k][1] = g0 * aec->sxd[k][1] +
                     g1 * (dfw[0][k] * xfw_im[k] - dfw[1][k] * xfw_re[k]);
    sdSum += aec->sd[k];
    seSum += aec->se[k];
  }

  // Two thresholds stop the state from flickering: with sdSum at 100 it is entered when seSum
  // passes 100 and left only when seSum falls below about 95.2.
  if (aec->divergeState == 0) {
    if (seSum > sdSum) aec->divergeState = 1;
  } else if (seSum * 1.05f < sdSum) {
    aec->divergeState = 0;
  }
  // A diverged filter adds energy, so the near end itself is suppressed in place of the error.
  // Beyond a ratio of 19.95, about 13 dB, the filter is also cleared and has to adapt from zero.
  if (aec->divergeState == 1) std::memcpy(efw, dfw, sizeof(efw));
  if (seSum > 19.95f * sdSum) std::memset(aec->wfBuf, 0, sizeof(aec->wfBuf));

  float cohde[PART_LEN1], cohxd[PART_LEN1];
  for (int k = 0; k < PART_LEN1; ++k) {
    cohde[k] = (aec->sde[k][0] * aec->sde[k][0] + aec->sde[k][1] * aec->sde[k][1]) /
               (aec->sd[k] * aec->se[k] + 1e-10f);
    cohxd[k] = (aec->sxd[k][0] * aec->sxd[k][0] + aec->sxd[k][1] * aec->sxd[k][1]) /
               (aec->sx[k] * aec->sd[k] + 1e-10f);
  }
  float hNlXdAvg = 0.0f, hNlDeAvg = 0.0f;
  for (int k = minPrefBand; k < minPrefBand + prefBandSize; ++k) {
    hNlXdAvg += cohxd[k];
    hNlDeAvg += cohde[k];
  }
  // Only this average is inverted: 1 now means no far end in the near end, whereas hNlDeAvg near 1
  // means the filter removed almost nothing.
  hNlXdAvg = 1 - hNlXdAvg / prefBandSize;
  hNlDeAvg /= prefBandSize;

  if (hNlXdAvg < 0.75f && hNlXdAvg < aec->hNlXdAvgMin) aec->hNlXdAvgMin = hNlXdAvg;
  // Values between the two conditions keep the earlier state; 0.96 with 0.85, for example, changes
  // nothing.
  if (hNlDeAvg > 0.98f && hNlXdAvg > 0.9f) {
    aec->stNearState = 1;
  } else if (hNlDeAvg < 0.95f || hNlXdAvg < 0.8f) {
    aec->stNearState = 0;
  }

  float hNl[PART_LEN1];
  float hNlFb = 0.0f, hNlFbLow = 0.0f;
  // The exact comparison works because the leak below clamps to 1.0f. At mult 2 the minimum climbs
  // 0.0003 a block, so going from 0.7 back to 1 takes about 1000 blocks without a new low.
  if (aec->hNlXdAvgMin == 1) {
    aec->echoState = 0;
    aec->overDrive = aec->minOverDrive;
    if (aec->stNearState == 1) {
      std::memcpy(hNl, cohde, sizeof(hNl));
      hNlFb = hNlFbLow = hNlDeAvg;
    } else {
      for (int k = 0; k < PART_LEN1; ++k) hNl[k] = 1 - cohxd[k];
      hNlFb = hNlFbLow = hNlXdAvg;
    }
  } else if (aec->stNearState == 1) {
    aec->echoState = 0;
    std::memcpy(hNl, cohde, sizeof(hNl));
    hNlFb = hNlFbLow = hNlDeAvg;
  } else {
    aec->echoState = 1;
    // With echo present the stricter of the two gains wins in each bin.
    for (int k = 0; k < PART_LEN1; ++k) hNl[k] = std::min(cohde[k], 1 - cohxd[k]);
    float sorted[24];
    std::copy(hNl + minPrefBand, hNl + minPrefBand + prefBandSize, sorted);
    std::sort(sorted, sorted + prefBandSize);
    // For 12 bins the sorted positions are floor(8.25) = 8 and floor(5.5) = 5; for 24 bins, which
    // just fill the array, they are 17 and 11.
    hNlFb = sorted[static_cast<int>(std::floor(0.75f * (prefBandSize - 1)))];
    hNlFbLow = sorted[static_cast<int>(std::floor(0.5f * (prefBandSize - 1)))];
  }

  if (hNlFbLow < 0.6f && hNlFbLow < aec->hNlFbLocalMin) {
    aec->hNlFbLocalMin = hNlFbLow;
    aec->hNlFbMin = hNlFbLow;
    aec->hNlNewMin = 1;
    aec->hNlMinCtr = 0;
  }
  aec->hNlFbLocalMin = std::min(aec->hNlFbLocalMin + 0.0008f / aec->mult, 1.0f);
  aec->hNlXdAvgMin = std::min(aec->hNlXdAvgMin + 0.0006f / aec->mult, 1.0f);
  // The counter reaches 2 one block after a new minimum, and a further minimum in between restarts
  // it, so the overdrive is derived from a low that has settled.
  if (aec->hNlNewMin == 1) aec->hNlMinCtr++;
  if (aec->hNlMinCtr == 2) {
    aec->hNlNewMin = 0;
    aec->hNlMinCtr = 0;
    // Picks the exponent that turns hNlFbMin into exp(targetSupp): with 0.5 and a target of -6.9
    // it is -6.9 / -0.693, about 10. The small constant inside the logarithm covers a minimum of
    // 0.
    aec->overDrive = std::max(
        aec->targetSupp / (std::log(aec->hNlFbMin + 1e-10f) + 1e-10f),
        aec->minOverDrive);
  }
  // Suppression rises fast and relaxes slowly: from 2 towards 10 one block gives 2.8, from 10
  // towards 2 it gives 9.92.
  if (aec->overDrive < aec->overDriveSm) {
    aec->overDriveSm = 0.99f * aec->overDriveSm + 0.01f * aec->overDrive;
  } else {
    aec->overDriveSm = 0.9f * aec->overDriveSm + 0.1f * aec->overDrive;
  }

  MorvaAec_OverdriveAndSuppress.load(std::memory_order_relaxed)(aec, hNl, hNlFb, efw);
  float comfortNoiseHband[PART_LEN1][2];
  AecComfortNoise(aec, efw, comfortNoiseHband, aec->noisePow, hNl);
  if (aec->metricsMode == 1) AecUpdateLevel(&aec->nlpoutlevel, efw);

  float fft[PART_LEN2];
  // Packed layout of the real transform: the real parts of bins 0 and 64 share the first two
  // slots, and the other bins follow as pairs.
  fft[0] = efw[0][0];
  fft[1] = efw[0][PART_LEN];
  for (int k = 1; k < PART_LEN; ++k) {
    fft[2 * k] = efw[0][k];
    fft[2 * k + 1] = -efw[1][k];
  }
  MorvaAec_RdftInverse128(fft);
  for (int i = 0; i < PART_LEN; ++i) {
    const float v = fft[i] / PART_LEN * hanning[i] + aec->outBuf[i];
    output[i] = LimitToInt16(v);
    // The second half waits for the next block, and may only be stored after this block's output
    // has read outBuf[i]. The index runs from PART_LEN down to 1, so the window table needs 65
    // entries.
    aec->outBuf[i] = fft[PART_LEN + i] / PART_LEN * hanning[PART_LEN - i];
  }

  if (aec->sampFreq == 32000) {
    const float gainH = HighbandGain(hNl);
    fft[0] = comfortNoiseHband[0][0];
    fft[1] = comfortNoiseHband[PART_LEN][0];
    for (int k = 1; k < PART_LEN; ++k) {
      fft[2 * k] = comfortNoiseHband[k][0];
      fft[2 * k + 1] = comfortNoiseHband[k][1];
    }
    MorvaAec_RdftInverse128(fft);
    for (int i = 0; i < PART_LEN; ++i) {
      // The older half of dBufH is used, which delays the high band by one block to match the
      // overlap-add of the low band.
      outputH[i] = LimitToInt16(aec->dBufH[i] * gainH + 0.4f * fft[i] / PART_LEN);
    }
    std::memcpy(aec->dBufH, aec->dBufH + PART_LEN, sizeof(float) * PART_LEN);
  }
  std::memcpy(aec->dBuf, aec->dBuf + PART_LEN, sizeof(float) * PART_LEN);
  std::memcpy(aec->eBuf, aec->eBuf + PART_LEN, sizeof(float) * PART_LEN);
  // Source and destination overlap, hence memmove; the oldest partition drops out.
  std::memmove(&aec->xfwBuf[0][PART_LEN1], &aec->xfwBuf[0][0],
               sizeof(float) * PART_LEN1 * (NR_PART - 1));
  std::memmove(&aec->xfwBuf[1][PART_LEN1], &aec->xfwBuf[1][0],
               sizeof(float) * PART_LEN1 * (NR_PART - 1));
}
