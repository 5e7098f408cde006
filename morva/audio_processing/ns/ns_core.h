// Noise suppressor core: single-precision spectral suppression of stationary
// noise, one 10 ms block per call, over a plain instance record.
//
// Calls return 0 or -1. The record holds no other resources: MorvaNs_Free
// (or freeing its memory) ends it.
#ifndef MORVA_AUDIO_PROCESSING_NS_NS_CORE_H_
#define MORVA_AUDIO_PROCESSING_NS_NS_CORE_H_

#include <cstdint>

constexpr int kNsMaxAnalysisLength = 256;
constexpr int kNsMaxMagnitudeLength = kNsMaxAnalysisLength / 2 + 1;
constexpr int kNsHistogramSize = 1000;
constexpr int kNsQuantileEstimators = 3;

// Set at initialisation, never changed afterwards.
struct NsFeatureExtractionParameters {
  float binSizeLrt;
  float binSizeSpecFlat;
  float binSizeSpecDiff;
  float rangeAvgHistLrt;
  float factor1ModelPars;  // dominant peak scale, LRT and difference
  float factor2ModelPars;  // dominant peak scale, flatness
  float thresPosSpecFlat;
  float limitPeakSpacingSpecFlat;
  float limitPeakSpacingSpecDiff;
  float limitPeakWeightsSpecFlat;
  float limitPeakWeightsSpecDiff;
  float thresFluctLrt;
  float maxLrt, minLrt;
  float maxSpecFlat, minSpecFlat;
  float maxSpecDiff, minSpecDiff;
  int thresWeightSpecFlat;
  int thresWeightSpecDiff;
};

struct NsInstance {
  int fs;
  int blockLen;
  int blockLen10ms;
  int windShift;
  int outLen;
  int anaLen;
  int magnLen;
  int aggrMode;
  const float* window;
  float analyzeBuf[kNsMaxAnalysisLength];
  float syntBuf[kNsMaxAnalysisLength];
  float outBuf[3 * 160];
  int initFlag;
  float density[kNsQuantileEstimators * kNsMaxMagnitudeLength];
  float lquantile[kNsQuantileEstimators * kNsMaxMagnitudeLength];
  float quantile[kNsMaxMagnitudeLength];
  int counter[kNsQuantileEstimators];
  int updates;
  float smooth[kNsMaxMagnitudeLength];
  float overdrive;
  float denoiseBound;
  int gainmap;
  int ip[128];
  float wfft[128];
  int blockInd;
  // update mode (2 every window, 1 once, 0 never), window length, unused,
  // frames left in the window
  int modelUpdatePars[4];
  // LRT threshold, flatness threshold, flatness sign, difference threshold,
  // weights of the LRT, flatness and difference indicators
  float priorModelPars[7];
  float noisePrev[kNsMaxMagnitudeLength];
  float magnPrev[kNsMaxMagnitudeLength];
  float logLrtTimeAvg[kNsMaxMagnitudeLength];
  float priorSpeechProb;
  // flatness, 0, 0, average LRT, difference, difference normaliser, window
  // energy accumulator
  float featureData[7];
  float magnAvgPause[kNsMaxMagnitudeLength];
  float signalEnergy;
  float sumMagn;
  float whiteNoiseLevel;
  float initMagnEst[kNsMaxMagnitudeLength];
  float pinkNoiseNumerator;
  float pinkNoiseExp;
  NsFeatureExtractionParameters featureExtractionParams;
  int histLrt[kNsHistogramSize];
  int histSpecFlat[kNsHistogramSize];
  int histSpecDiff[kNsHistogramSize];
  float speechProbHB[kNsMaxMagnitudeLength];
  float dataBufHB[kNsMaxAnalysisLength];
};

int MorvaNs_Create(NsInstance** ns);
void MorvaNs_Free(NsInstance* ns);
// 8000, 16000 or 32000 Hz; resets the whole record.
int MorvaNs_Init(NsInstance* ns, int fs);
// Mode 0..3, mildest to strongest.
int MorvaNs_set_policy(NsInstance* ns, int mode);
// One 10 ms block (80 samples at 8 kHz, else 160) of each band; outputs may
// be the inputs. The high band is used only at 32 kHz, where both its
// pointers are required.
int MorvaNs_Process(NsInstance* ns, const int16_t* speechFrame,
                    const int16_t* speechFrameHB, int16_t* outFrame,
                    int16_t* outFrameHB);

// Clamped to the int16 range, fractions truncated toward zero.
int16_t MorvaNs_FloatToInt16(float value);

#endif  // MORVA_AUDIO_PROCESSING_NS_NS_CORE_H_
