/*
 * Reduces noise block by block in the frequency domain: a block is shifted into an overlapping
 * window, transformed, weighted with a gain per bin, transformed back and overlap-added. The gains
 * come from a noise estimate, which in turn depends on a speech probability built from three
 * features of the spectrum. NsInstance carries all history between blocks, so a stream needs its
 * own instance and its blocks in order. MorvaNs_Init must succeed before MorvaNs_Process, and it
 * resets the policy, so MorvaNs_set_policy belongs after it.
 */
#include "morva/audio_processing/ns/ns_core.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>

#include "morva/audio_processing/ns/ns_fft.h"

namespace {

// Counts of processed blocks. During the first 50 a parametric noise model is blended in; 200 is
// the restart period of a quantile estimator and the span of the initial energy average.
constexpr int kNsStartupShort = 50;
constexpr int kNsStartupLong = 200;
// The fit in log frequency leaves out the bins below this one, which also avoids the logarithm of
// bin 0.
constexpr int kNsPinkFitStart = 5;
constexpr float kNsEpsilon = 0.0001f;
constexpr float kNsPriorSnrSmoothing = 0.98f;
constexpr float kNsFeatureSmoothing = 0.3f;
constexpr float kNsNoiseUpdate = 0.9f;
constexpr float kNsSpeechUpdate = 0.99f;
constexpr float kNsProbabilityRange = 0.2f;
constexpr float kNsPriorUpdate = 0.1f;
constexpr float kNsWidthPrior = 4.0f;
constexpr float kNsQuantile = 0.25f;
constexpr float kNsQuantileWidth = 0.01f;
constexpr int kNsWindowLength = 500;

// Sine flanks of length L around a flat top. The window is applied before and after the
// transforms, and the squares of overlapping flanks sum to one: with N = 128, L = 48 and a hop of
// 80, w[i] is a sine where w[i + 80] is the matching cosine.
template <int N, int L>
std::array<float, N> NsMakeWindow() {
  std::array<float, N> w{};
  const double pi = std::acos(-1.0);
  for (int i = 0; i <= L; ++i) w[i] = static_cast<float>(std::sin(pi * i / (2.0 * L)));
  for (int i = L; i <= N - L; ++i) w[i] = 1.0f;
  for (int i = N - L + 1; i < N; ++i) w[i] = w[N - i];
  return w;
}

const float* NsWindow(int anaLen) {
  // Built on the first call and kept for the life of the program, so instances can hold the
  // returned pointer.
  static const std::array<float, 128> kWindow128 = NsMakeWindow<128, 48>();
  static const std::array<float, 256> kWindow256 = NsMakeWindow<256, 96>();
  return anaLen == 128 ? kWindow128.data() : kWindow256.data();
}

// Tracks a low quantile of the log magnitude in each bin, which follows the noise because speech
// leaves gaps. Several estimators run with shifted restart times, so a fresh result is available
// more often than one period.
void NsEstimateNoise(NsInstance* self, const float* magn, float* noise) {
  const int magnLen = self->magnLen;
  if (self->updates < kNsStartupLong) ++self->updates;
  float lmagn[kNsMaxMagnitudeLength];
  for (int k = 0; k < magnLen; ++k) lmagn[k] = std::log(magn[k]);
  for (int s = 0; s < kNsQuantileEstimators; ++s) {
    float* density = self->density + s * magnLen;
    float* lquantile = self->lquantile + s * magnLen;
    const float count = static_cast<float>(self->counter[s]);
    const float step = 1.0f / (count + 1.0f);
    for (int k = 0; k < magnLen; ++k) {
      const float delta = density[k] > 1.0f ? 40.0f / density[k] : 40.0f;
      if (lmagn[k] > lquantile[k]) {
        // Up-steps weigh 0.25 and down-steps 0.75, so the value settles where a quarter of the
        // magnitudes lie below it. With count 1 and low density, the steps are +5 and -15.
        lquantile[k] += kNsQuantile * delta * step;
      } else {
        lquantile[k] -= (1.0f - kNsQuantile) * delta * step;
      }
      if (std::fabs(lmagn[k] - lquantile[k]) < kNsQuantileWidth) {
        // The density grows when values fall within 0.01 of the quantile; a high density shrinks
        // later steps.
        density[k] = (count * density[k] + 1.0f / (2.0f * kNsQuantileWidth)) * step;
      }
    }
    // A finished estimator publishes its quantile and starts over with large steps, so old noise
    // levels are forgotten.
    if (self->counter[s] >= kNsStartupLong) {
      self->counter[s] = 0;
      if (self->updates >= kNsStartupLong) {
        for (int k = 0; k < magnLen; ++k) self->quantile[k] = std::exp(lquantile[k]);
      }
    }
    ++self->counter[s];
  }
  // Until 200 updates have passed, the result comes from the last estimator at every block. Its
  // counter starts at 200, so it restarts on the first block and then runs through the whole
  // startup.
  if (self->updates < kNsStartupLong) {
    const float* lquantile = self->lquantile + (kNsQuantileEstimators - 1) * magnLen;
    for (int k = 0; k < magnLen; ++k) self->quantile[k] = std::exp(lquantile[k]);
  }
  for (int k = 0; k < magnLen; ++k) noise[k] = self->quantile[k];
}

// Keeps the highest and second highest histogram peaks and merges them when
// they lie close and carry a comparable weight.
void NsDominantPeak(const int* hist, float binSize, float spacing, float relativeWeight,
                    float* position, int* weight) {
  int max1 = 0, max2 = 0;
  float pos1 = 0, pos2 = 0;
  for (int i = 0; i < kNsHistogramSize; ++i) {
    const float binMid = (static_cast<float>(i) + 0.5f) * binSize;
    // A strict comparison: of two equal bins the lower one stays the main peak and the other
    // becomes the second.
    if (hist[i] > max1) {
      max2 = max1;
      pos2 = pos1;
      max1 = hist[i];
      pos1 = binMid;
    } else if (hist[i] > max2) {
      max2 = hist[i];
      pos2 = binMid;
    }
  }
  if (std::fabs(pos2 - pos1) < spacing && static_cast<float>(max2) > relativeWeight * max1) {
    // Merged peaks add their weights and meet halfway, so a peak split over two near bins is not
    // underrated.
    max1 += max2;
    pos1 = 0.5f * (pos1 + pos2);
  }
  *position = pos1;
  *weight = max1;
}

void NsHistogramAdd(int* hist, float feature, float binSize) {
  if (feature < 0.0f || feature >= kNsHistogramSize * binSize) return;
  const int index = static_cast<int>(feature / binSize);
  // The division can round up to the table size for a feature just below the limit, hence the
  // second check.
  if (index < kNsHistogramSize) ++hist[index];
}

void NsExtractFeatureParameters(NsInstance* self, int flag) {
  const NsFeatureExtractionParameters& p = self->featureExtractionParams;
  // Flag 0 only collects the current features; any other value evaluates the histograms and sets
  // new thresholds and weights.
  if (flag == 0) {
    NsHistogramAdd(self->histLrt, self->featureData[3], p.binSizeLrt);
    NsHistogramAdd(self->histSpecFlat, self->featureData[0], p.binSizeSpecFlat);
    NsHistogramAdd(self->histSpecDiff, self->featureData[4], p.binSizeSpecDiff);
    return;
  }
  float avgHistLrt = 0, avgHistLrtCompl = 0, avgSquareHistLrt = 0;
  int numHistLrt = 0;
  for (int i = 0; i < kNsHistogramSize; ++i) {
    const float binMid = (static_cast<float>(i) + 0.5f) * p.binSizeLrt;
    const float count = static_cast<float>(self->histLrt[i]);
    if (binMid <= p.rangeAvgHistLrt) {
      avgHistLrt += count * binMid;
      numHistLrt += self->histLrt[i];
    }
    avgSquareHistLrt += count * binMid * binMid;
    avgHistLrtCompl += count * binMid;
  }
  if (numHistLrt > 0) avgHistLrt /= static_cast<float>(numHistLrt);
  const float windowLength = static_cast<float>(self->modelUpdatePars[1]);
  avgHistLrtCompl /= windowLength;
  avgSquareHistLrt /= windowLength;
  const float fluctLrt = avgSquareHistLrt - avgHistLrt * avgHistLrtCompl;
  // A likelihood feature that hardly varies gives no sign of speech, so its threshold goes to the
  // maximum.
  if (fluctLrt < p.thresFluctLrt) {
    self->priorModelPars[0] = p.maxLrt;
  } else {
    self->priorModelPars[0] =
        std::clamp(p.factor1ModelPars * avgHistLrt, p.minLrt, p.maxLrt);
  }

  float posFlat;
  int weightFlat;
  NsDominantPeak(self->histSpecFlat, p.binSizeSpecFlat, p.limitPeakSpacingSpecFlat,
                 p.limitPeakWeightsSpecFlat, &posFlat, &weightFlat);
  // A flatness peak that is too light or too low is not used, and the previous threshold stays in
  // place.
  const int useFlat =
      (weightFlat < p.thresWeightSpecFlat || posFlat < p.thresPosSpecFlat) ? 0 : 1;
  if (useFlat) {
    self->priorModelPars[1] =
        std::clamp(p.factor2ModelPars * posFlat, p.minSpecFlat, p.maxSpecFlat);
  }

  float posDiff;
  int weightDiff;
  NsDominantPeak(self->histSpecDiff, p.binSizeSpecDiff, p.limitPeakSpacingSpecDiff,
                 p.limitPeakWeightsSpecDiff, &posDiff, &weightDiff);
  self->priorModelPars[3] =
      std::clamp(p.factor1ModelPars * posDiff, p.minSpecDiff, p.maxSpecDiff);
  const int useDiff =
      (weightDiff < p.thresWeightSpecDiff || fluctLrt < p.thresFluctLrt) ? 0 : 1;

  // The weights in use are equal and sum to one: all three features get 1/3 each, while likelihood
  // plus one other get 1/2 each. The likelihood feature is always in use.
  const float n = static_cast<float>(1 + useFlat + useDiff);
  self->priorModelPars[4] = 1.0f / n;
  self->priorModelPars[5] = static_cast<float>(useFlat) / n;
  self->priorModelPars[6] = static_cast<float>(useDiff) / n;

  if (self->modelUpdatePars[0] >= 1) {
    std::memset(self->histLrt, 0, sizeof(self->histLrt));
    std::memset(self->histSpecFlat, 0, sizeof(self->histSpecFlat));
    std::memset(self->histSpecDiff, 0, sizeof(self->histSpecDiff));
  }
}

// Geometric over arithmetic mean: near one for an even spectrum, smaller when peaks stand out. Bin
// 0 is left out of both sums, and the magnitudes passed in are at least 1, so the logarithms are
// never negative.
void NsComputeSpectralFlatness(NsInstance* self, const float* magn) {
  const int magnLen = self->magnLen;
  float logSum = 0;
  for (int k = 1; k < magnLen; ++k) logSum += std::log(magn[k]);
  const float geometric = std::exp(logSum / static_cast<float>(magnLen));
  const float arithmetic = (self->sumMagn - magn[0]) / static_cast<float>(magnLen);
  self->featureData[0] += kNsFeatureSmoothing * (geometric / arithmetic - self->featureData[0]);
}

void NsComputeSpectralDifference(NsInstance* self, const float* magn) {
  const int magnLen = self->magnLen;
  const float len = static_cast<float>(magnLen);
  float avgPause = 0;
  for (int k = 0; k < magnLen; ++k) avgPause += self->magnAvgPause[k];
  avgPause /= len;
  const float avgMagn = self->sumMagn / len;
  float covMagnPause = 0, varPause = 0, varMagn = 0;
  for (int k = 0; k < magnLen; ++k) {
    const float dm = magn[k] - avgMagn;
    const float dp = self->magnAvgPause[k] - avgPause;
    covMagnPause += dm * dp;
    varPause += dp * dp;
    varMagn += dm * dm;
  }
  covMagnPause /= len;
  varPause /= len;
  varMagn /= len;
  self->featureData[6] += self->signalEnergy;
  // The part of the spectrum's variance that the average pause spectrum does not explain, divided
  // by the mean signal energy so that loudness matters less.
  const float difference =
      (varMagn - covMagnPause * covMagnPause / (varPause + kNsEpsilon)) /
      (self->featureData[5] + kNsEpsilon);
  self->featureData[4] += kNsFeatureSmoothing * (difference - self->featureData[4]);
}

// Maps a distance from a threshold to 0..1, with 0.5 at the threshold and a steeper change for a
// larger width.
float NsIndicator(float width, float argument) {
  return 0.5f * (std::tanh(width * argument) + 1.0f);
}

void NsComputeSpeechProbability(NsInstance* self, const float* snrLocPrior,
                                const float* snrLocPost, float* probSpeech) {
  const int magnLen = self->magnLen;
  float logLrtSum = 0;
  for (int k = 0; k < magnLen; ++k) {
    const float a = 1.0f + 2.0f * snrLocPrior[k];
    const float b = 2.0f * snrLocPrior[k] / (a + kNsEpsilon);
    const float bessel = (snrLocPost[k] + 1.0f) * b;
    // A smoothed log likelihood ratio of speech to noise; each block moves it halfway to the new
    // value.
    self->logLrtTimeAvg[k] += 0.5f * (bessel - std::log(a) - self->logLrtTimeAvg[k]);
    logLrtSum += self->logLrtTimeAvg[k];
  }
  const float avgLrt = logLrtSum / static_cast<float>(magnLen);
  self->featureData[3] = avgLrt;

  const float* pars = self->priorModelPars;
  // Below the threshold the width doubles, so the indicator drops towards zero faster in pauses.
  const float lrtWidth = avgLrt < pars[0] ? 2 * kNsWidthPrior : kNsWidthPrior;
  const float indLrt = NsIndicator(lrtWidth, avgLrt - pars[0]);

  const float flat = self->featureData[0];
  const int sign = static_cast<int>(pars[2]);
  const float flatWidth = ((sign == 1 && flat > pars[1]) || (sign == -1 && flat < pars[1]))
                              ? 2 * kNsWidthPrior
                              : kNsWidthPrior;
  const float indFlat = NsIndicator(flatWidth, static_cast<float>(sign) * (pars[1] - flat));

  const float diff = self->featureData[4];
  const float diffWidth = diff < pars[3] ? 2 * kNsWidthPrior : kNsWidthPrior;
  const float indDiff = NsIndicator(diffWidth, diff - pars[3]);

  const float prior = pars[4] * indLrt + pars[5] * indFlat + pars[6] * indDiff;
  self->priorSpeechProb += kNsPriorUpdate * (prior - self->priorSpeechProb);
  // The lower bound keeps the ratio below finite and lets the probability recover after long
  // noise.
  self->priorSpeechProb = std::clamp(self->priorSpeechProb, 0.01f, 1.0f);

  const float gainPrior = (1.0f - self->priorSpeechProb) / (self->priorSpeechProb + kNsEpsilon);
  for (int k = 0; k < magnLen; ++k) {
    // With a prior of 0.5 the factor is about 1: a log ratio of 0 gives 0.5 and a log ratio of 2
    // gives about 0.88.
    probSpeech[k] = 1.0f / (1.0f + gainPrior * std::exp(-self->logLrtTimeAvg[k]));
  }
}

void NsShiftIn(float* buffer, int length, int blockLen, const int16_t* block) {
  // memmove, because the source and target ranges can overlap.
  std::memmove(buffer, buffer + blockLen, sizeof(float) * (length - blockLen));
  for (int i = 0; i < blockLen; ++i) buffer[length - blockLen + i] = block[i];
}

// Emits the oldest block of the synthesis buffer and shifts it out.
void NsEmitSynthesis(NsInstance* self, int16_t* out) {
  const int blockLen = self->blockLen;
  for (int i = 0; i < blockLen; ++i) out[i] = MorvaNs_FloatToInt16(self->syntBuf[i]);
  std::memmove(self->syntBuf, self->syntBuf + blockLen,
               sizeof(float) * (self->anaLen - blockLen));
  std::fill(self->syntBuf + self->anaLen - blockLen, self->syntBuf + self->anaLen, 0.0f);
}

void NsEmitHighBand(const NsInstance* self, float gain, int16_t* outHB) {
  // Takes the oldest samples of the buffer, which matches the delay of the overlap-add in the low
  // band: 256 - 160 = 96 samples.
  for (int i = 0; i < self->blockLen; ++i) {
    outHB[i] = MorvaNs_FloatToInt16(self->dataBufHB[i] * gain);
  }
}

}  // namespace

int16_t MorvaNs_FloatToInt16(float value) {
  // Clamped first, since converting a float outside the int16_t range is undefined; the fraction
  // is then cut off.
  return static_cast<int16_t>(std::clamp(value, -32768.0f, 32767.0f));
}

int MorvaNs_Create(NsInstance** ns) {
  if (ns == nullptr) return -1;
  NsInstance* self = new (std::nothrow) NsInstance();
  *ns = self;
  if (self == nullptr) return -1;
  self->initFlag = 0;
  return 0;
}

void MorvaNs_Free(NsInstance* ns) { delete ns; }

int MorvaNs_Init(NsInstance* self, int fs) {
  // An unsupported rate returns before the instance is touched. At 32000 Hz both bands have 160
  // samples per block.
  if (self == nullptr || (fs != 8000 && fs != 16000 && fs != 32000)) return -1;
  *self = NsInstance();
  self->fs = fs;
  self->blockLen = fs == 8000 ? 80 : 160;
  self->blockLen10ms = self->blockLen;
  self->windShift = 0;
  self->outLen = 0;
  self->anaLen = fs == 8000 ? 128 : 256;
  self->magnLen = self->anaLen / 2 + 1;
  self->window = NsWindow(self->anaLen);

  self->ip[0] = 0;
  // Run once on scratch data that is cleared next; ip and wfft are the work arrays that later
  // transforms share.
  MorvaFft_RealTransform(self->anaLen, 1, self->analyzeBuf, self->ip, self->wfft);
  std::fill(std::begin(self->analyzeBuf), std::end(self->analyzeBuf), 0.0f);
  std::fill(std::begin(self->density), std::end(self->density), 0.3f);
  std::fill(std::begin(self->lquantile), std::end(self->lquantile), 8.0f);
  for (int s = 0; s < kNsQuantileEstimators; ++s) {
    // Spreads the counters evenly over the restart period, with the last one at 200.
    self->counter[s] = kNsStartupLong * (s + 1) / kNsQuantileEstimators;
  }
  std::fill(std::begin(self->smooth), std::end(self->smooth), 1.0f);
  self->overdrive = 1.0f;
  self->denoiseBound = 0.5f;
  self->gainmap = 0;
  self->blockInd = -1;
  self->modelUpdatePars[0] = 2;
  self->modelUpdatePars[1] = kNsWindowLength;
  self->modelUpdatePars[2] = 0;
  self->modelUpdatePars[3] = kNsWindowLength;
  // Thresholds at 0, 1 and 3, the sign of the flatness test at 2, and weights at 4 to 6. At first
  // only the likelihood feature counts, until a model update sets new weights.
  const float priorPars[7] = {0.5f, 0.5f, 1.0f, 0.5f, 1.0f, 0.0f, 0.0f};
  std::copy(std::begin(priorPars), std::end(priorPars), self->priorModelPars);
  std::fill(std::begin(self->logLrtTimeAvg), std::end(self->logLrtTimeAvg), 0.5f);
  self->priorSpeechProb = 0.5f;
  self->featureData[0] = 0.5f;
  self->featureData[3] = 0.5f;
  self->featureData[4] = 0.5f;
  self->featureExtractionParams = NsFeatureExtractionParameters{
      0.1f, 0.05f, 0.1f, 1.0f, 1.2f, 0.9f, 0.6f, 0.1f, 0.2f, 0.5f, 0.5f, 0.05f,
      1.0f, 0.2f, 0.95f, 0.1f, 1.0f, 0.16f,
      static_cast<int>(0.3f * kNsWindowLength), static_cast<int>(0.3f * kNsWindowLength)};
  self->aggrMode = 0;
  self->initFlag = 1;
  MorvaNs_set_policy(self, 0);
  return 0;
}

int MorvaNs_set_policy(NsInstance* self, int mode) {
  if (self == nullptr || mode < 0 || mode > 3) return -1;
  // Higher modes subtract more and allow lower gains: the floor falls from 0.5 to 0.09. Mode 0
  // also switches off the energy correction in MorvaNs_Process.
  static constexpr float kOverdrive[4] = {1.0f, 1.0f, 1.1f, 1.25f};
  static constexpr float kFloor[4] = {0.5f, 0.25f, 0.125f, 0.09f};
  self->aggrMode = mode;
  self->overdrive = kOverdrive[mode];
  self->denoiseBound = kFloor[mode];
  self->gainmap = mode == 0 ? 0 : 1;
  return 0;
}

int MorvaNs_Process(NsInstance* self, const int16_t* speechFrame,
                    const int16_t* speechFrameHB, int16_t* outFrame,
                    int16_t* outFrameHB) {
  if (self == nullptr || self->initFlag != 1 || speechFrame == nullptr || outFrame == nullptr) {
    return -1;
  }
  const bool highBand = self->fs == 32000;
  if (highBand && (speechFrameHB == nullptr || outFrameHB == nullptr)) return -1;
  const int updateMode = self->modelUpdatePars[0];
  const int blockLen = self->blockLen;
  const int anaLen = self->anaLen;
  const int anaLen2 = anaLen / 2;
  const int magnLen = self->magnLen;
  const float* window = self->window;

  NsShiftIn(self->analyzeBuf, anaLen, blockLen, speechFrame);
  if (highBand) NsShiftIn(self->dataBufHB, anaLen, blockLen, speechFrameHB);

  float winData[kNsMaxAnalysisLength];
  float energy1 = 0;
  for (int i = 0; i < anaLen; ++i) {
    winData[i] = window[i] * self->analyzeBuf[i];
    energy1 += winData[i] * winData[i];
  }
  // A silent window only flushes what is left to play out. The block index and all estimates stand
  // still, so digital silence does not pull the noise estimate down.
  if (energy1 == 0.0f) {
    NsEmitSynthesis(self, outFrame);
    if (highBand) NsEmitHighBand(self, 1.0f, outFrameHB);
    return 0;
  }

  ++self->blockInd;
  const int blockInd = self->blockInd;
  MorvaFft_RealTransform(anaLen, 1, winData, self->ip, self->wfft);

  float real[kNsMaxMagnitudeLength], imag[kNsMaxMagnitudeLength], magn[kNsMaxMagnitudeLength];
  // The packed transform keeps the two purely real bins, the lowest and the highest, in its first
  // two slots.
  real[0] = winData[0];
  imag[0] = 0;
  real[anaLen2] = winData[1];
  imag[anaLen2] = 0;
  for (int k = 1; k < anaLen2; ++k) {
    real[k] = winData[2 * k];
    imag[k] = winData[2 * k + 1];
  }
  float signalEnergy = 0;
  float sumMagn = 0;
  for (int k = 0; k < magnLen; ++k) {
    const float power = real[k] * real[k] + imag[k] * imag[k];
    signalEnergy += power;
    // The added 1 keeps the logarithms and divisions below away from zero.
    magn[k] = (k == 0 || k == anaLen2) ? std::fabs(real[k]) + 1.0f : std::sqrt(power) + 1.0f;
    sumMagn += magn[k];
  }
  self->signalEnergy = signalEnergy / static_cast<float>(magnLen);
  self->sumMagn = sumMagn;

  float sumLogI = 0, sumLogISquare = 0, sumLogMagn = 0, sumLogILogMagn = 0;
  if (blockInd < kNsStartupShort) {
    for (int k = 0; k < magnLen; ++k) self->initMagnEst[k] += magn[k];
    for (int k = kNsPinkFitStart; k < magnLen; ++k) {
      const float logI = std::log(static_cast<float>(k));
      const float logMagn = std::log(magn[k]);
      sumLogI += logI;
      sumLogISquare += logI * logI;
      sumLogMagn += logMagn;
      sumLogILogMagn += logI * logMagn;
    }
  }

  NsComputeSpectralFlatness(self, magn);
  float noise[kNsMaxMagnitudeLength];
  NsEstimateNoise(self, magn, noise);

  float startupGain[kNsMaxMagnitudeLength];
  if (blockInd < kNsStartupShort) {
    self->whiteNoiseLevel += sumMagn / static_cast<float>(magnLen) * self->overdrive;
    const float n = static_cast<float>(magnLen - kNsPinkFitStart);
    // Least-squares line through log magnitude against log frequency. The negated slope is clamped
    // to 0..1, so the model is flat or falls towards high frequencies.
    const float d = n * sumLogISquare - sumLogI * sumLogI;
    const float numerator = (sumLogISquare * sumLogMagn - sumLogI * sumLogILogMagn) / d;
    self->pinkNoiseNumerator += std::max(numerator, 0.0f);
    const float exponent = (sumLogI * sumLogMagn - n * sumLogILogMagn) / d;
    self->pinkNoiseExp += std::clamp(exponent, 0.0f, 1.0f);
    const float t = static_cast<float>(blockInd + 1);
    for (int k = 0; k < magnLen; ++k) {
      float parametric = self->whiteNoiseLevel;
      // The accumulated values are sums over t blocks, like initMagnEst. A zero exponent means a
      // flat model, so the white level is used.
      if (self->pinkNoiseExp != 0.0f) {
        const float amplitude = std::exp(self->pinkNoiseNumerator / t) * t;
        const float bin = static_cast<float>(std::max(k, kNsPinkFitStart));
        parametric = amplitude / std::pow(bin, self->pinkNoiseExp / t);
      }
      startupGain[k] = (self->initMagnEst[k] - self->overdrive * parametric) /
                       (self->initMagnEst[k] + kNsEpsilon);
      // The quantile estimate takes over step by step: block 0 uses only the model, block 25
      // weighs both equally.
      noise[k] = (noise[k] * static_cast<float>(blockInd) +
                  static_cast<float>(kNsStartupShort - blockInd) * parametric / t) /
                 static_cast<float>(kNsStartupShort);
    }
  }

  if (blockInd < kNsStartupLong) {
    self->featureData[5] = (self->featureData[5] * static_cast<float>(blockInd) +
                            self->signalEnergy) /
                           static_cast<float>(blockInd + 1);
  }

  float snrLocPost[kNsMaxMagnitudeLength], snrLocPrior[kNsMaxMagnitudeLength];
  float previousEstimate[kNsMaxMagnitudeLength];
  for (int k = 0; k < magnLen; ++k) {
    snrLocPost[k] = magn[k] > noise[k] ? magn[k] / (noise[k] + kNsEpsilon) - 1.0f : 0.0f;
    previousEstimate[k] =
        self->magnPrev[k] / (self->noisePrev[k] + kNsEpsilon) * self->smooth[k];
    // Mostly the previous block's cleaned SNR and 2 percent of the new one, which keeps the gains
    // from fluctuating between blocks.
    snrLocPrior[k] = kNsPriorSnrSmoothing * previousEstimate[k] +
                     (1.0f - kNsPriorSnrSmoothing) * snrLocPost[k];
  }

  NsComputeSpectralDifference(self, magn);

  if (updateMode >= 1) {
    // Over a window of 500 blocks, the first 499 fill the histograms and the last evaluates them.
    // Mode 1 does this once, higher modes repeat it.
    --self->modelUpdatePars[3];
    if (self->modelUpdatePars[3] > 0) {
      NsExtractFeatureParameters(self, 0);
    } else if (self->modelUpdatePars[3] == 0) {
      NsExtractFeatureParameters(self, 1);
      self->modelUpdatePars[3] = self->modelUpdatePars[1];
      if (updateMode == 1) {
        self->modelUpdatePars[0] = 0;
      } else {
        // Moves the energy reference halfway to the mean of the past window, then starts a new
        // sum.
        self->featureData[5] =
            0.5f * (self->featureData[6] / static_cast<float>(self->modelUpdatePars[1]) +
                    self->featureData[5]);
        self->featureData[6] = 0;
      }
    }
  }

  float probSpeech[kNsMaxMagnitudeLength];
  NsComputeSpeechProbability(self, snrLocPrior, snrLocPost, probSpeech);

  // From here noise[] is rebuilt from the previous noise and the speech probability; the quantile
  // estimate has done its part in the SNRs. With p = 0.1 a bin keeps 0.91 of the old noise, with p
  // = 0.9 at the slow rate 0.999.
  float gamma = kNsNoiseUpdate;
  for (int k = 0; k < magnLen; ++k) {
    const float p = probSpeech[k];
    const float blended = p * self->noisePrev[k] + (1.0f - p) * magn[k];
    const float candidate = gamma * self->noisePrev[k] + (1.0f - gamma) * blended;
    const float oldGamma = gamma;
    gamma = p > kNsProbabilityRange ? kNsSpeechUpdate : kNsNoiseUpdate;
    if (p < kNsProbabilityRange) {
      self->magnAvgPause[k] += 0.05f * (magn[k] - self->magnAvgPause[k]);
    }
    if (gamma == oldGamma) {
      noise[k] = candidate;
    } else {
      // gamma carries over from the bin below. Where the rate changes between neighbours, the
      // smaller of the two results is kept, so the estimate does not jump up.
      noise[k] = gamma * self->noisePrev[k] + (1.0f - gamma) * blended;
      if (candidate < noise[k]) noise[k] = candidate;
    }
  }

  const float floorGain = self->denoiseBound;
  for (int k = 0; k < magnLen; ++k) {
    const float current = magn[k] > noise[k] ? magn[k] / (noise[k] + kNsEpsilon) - 1.0f : 0.0f;
    const float snrPrior = kNsPriorSnrSmoothing * previousEstimate[k] +
                           (1.0f - kNsPriorSnrSmoothing) * current;
    // With overdrive 1, an SNR of 3 gives a gain of 0.75, while 0.2 gives about 0.17 and is raised
    // to 0.5 in mode 0.
    float gain = std::clamp(snrPrior / (self->overdrive + snrPrior), floorGain, 1.0f);
    if (blockInd < kNsStartupShort) {
      const float g0 = std::clamp(startupGain[k], floorGain, 1.0f);
      gain = (gain * static_cast<float>(blockInd) +
              g0 * static_cast<float>(kNsStartupShort - blockInd)) /
             static_cast<float>(kNsStartupShort);
    }
    self->smooth[k] = gain;
    real[k] *= gain;
    imag[k] *= gain;
  }
  std::copy(noise, noise + magnLen, self->noisePrev);
  std::copy(magn, magn + magnLen, self->magnPrev);

  winData[0] = real[0];
  winData[1] = real[anaLen2];
  for (int k = 1; k < anaLen2; ++k) {
    winData[2 * k] = real[k];
    winData[2 * k + 1] = imag[k];
  }
  MorvaFft_RealTransform(anaLen, -1, winData, self->ip, self->wfft);
  // The forward and inverse transforms together scale by anaLen / 2, which this undoes.
  const float scale = 2.0f / static_cast<float>(anaLen);
  float energy2 = 0;
  for (int i = 0; i < anaLen; ++i) {
    winData[i] *= scale;
    energy2 += winData[i] * winData[i];
  }

  float factor = 1.0f;
  // Compares energy before and after filtering. At gain 0.8, factor1 would be 1.39 and push the
  // result above 1, so it becomes 1.25; at gain 0.2 factor2 is 0.91. The speech probability weighs
  // the two.
  if (self->gainmap == 1 && blockInd > kNsStartupLong) {
    float gain = std::sqrt(energy2 / (energy1 + 1.0f));
    float factor1 = 1.0f;
    float factor2 = 1.0f;
    if (gain > 0.5f) {
      factor1 = 1.0f + 1.3f * (gain - 0.5f);
      if (gain * factor1 > 1.0f) factor1 = 1.0f / gain;
    }
    if (gain < 0.5f) {
      gain = std::max(gain, floorGain);
      factor2 = 1.0f - 0.3f * (0.5f - gain);
    }
    factor = self->priorSpeechProb * factor1 + (1.0f - self->priorSpeechProb) * factor2;
  }
  for (int i = 0; i < anaLen; ++i) self->syntBuf[i] += factor * window[i] * winData[i];
  NsEmitSynthesis(self, outFrame);

  if (highBand) {
    std::copy(probSpeech, probSpeech + magnLen, self->speechProbHB);
    // The high band has no spectrum of its own here, so the upper quarter of the low band stands
    // in: with 129 bins, bins 96 to 127.
    const int bins = magnLen / 4;
    const int first = magnLen - bins - 1;
    float avgProb = 0, avgGain = 0;
    for (int k = first; k < magnLen - 1; ++k) {
      avgProb += probSpeech[k];
      avgGain += self->smooth[k];
    }
    avgProb /= static_cast<float>(bins);
    avgGain /= static_cast<float>(bins);
    const float gainMod = 0.5f * (1.0f + std::tanh(2.0f * avgProb - 1.0f));
    // Likely speech relies more on the filter gain, likely noise equally on the gain and the
    // probability term.
    float gainHB = avgProb >= 0.5f ? 0.25f * gainMod + 0.75f * avgGain
                                   : 0.5f * gainMod + 0.5f * avgGain;
    gainHB = std::clamp(gainHB, floorGain, 1.0f);
    NsEmitHighBand(self, gainHB, outFrameHB);
  }
  return 0;
}
