// Fixed-point core of the mobile echo control. Per 64-sample block: far
// and near ends to magnitude spectra, delay alignment by the binary delay
// estimator, echo estimate = far magnitude x per-bin channel gain, NLMS
// adaptation with a stored channel kept by comparing errors, Wiener-like
// suppression, comfort noise and overlap-add resynthesis.
#ifndef MORVA_AUDIO_PROCESSING_AECM_AECM_CORE_H_
#define MORVA_AUDIO_PROCESSING_AECM_AECM_CORE_H_

#include <atomic>
#include <cstdint>

#include "morva/audio_processing/utility/delay_estimator.h"
#include "morva/audio_processing/utility/ring_buffer.h"

constexpr int AECM_PART_LEN = 64;
constexpr int AECM_PART_LEN1 = AECM_PART_LEN + 1;
constexpr int AECM_PART_LEN2 = 2 * AECM_PART_LEN;
constexpr int AECM_FRAME_LEN = 80;
constexpr int AECM_MAX_DELAY = 100;
constexpr int AECM_MAX_BUF_LEN = 64;  // energy histories

struct ComplexInt16 {
  int16_t real;
  int16_t imag;
};

struct AecmCore {
  int firstVAD;
  RingBuffer* farFrameBuf;
  RingBuffer* nearNoisyFrameBuf;
  RingBuffer* nearCleanFrameBuf;
  RingBuffer* outFrameBuf;
  int16_t mult;
  uint32_t seed;
  DelayEstimator* delay_estimator;
  uint16_t far_history[AECM_MAX_DELAY][AECM_PART_LEN1];
  int far_history_pos;
  int far_q_domains[AECM_MAX_DELAY];
  int16_t nlpFlag;
  int16_t fixedDelay;
  uint32_t totCount;
  int16_t dfaCleanQDomain;
  int16_t dfaCleanQDomainOld;
  int16_t dfaNoisyQDomain;
  int16_t dfaNoisyQDomainOld;
  int16_t nearLogEnergy[AECM_MAX_BUF_LEN];
  int16_t farLogEnergy;
  int16_t echoAdaptLogEnergy[AECM_MAX_BUF_LEN];
  int16_t echoStoredLogEnergy[AECM_MAX_BUF_LEN];
  int16_t channelStored[AECM_PART_LEN1];
  int16_t channelAdapt16[AECM_PART_LEN1];
  int32_t channelAdapt32[AECM_PART_LEN1];
  int16_t xBuf[AECM_PART_LEN2];
  int16_t dBufClean[AECM_PART_LEN2];
  int16_t dBufNoisy[AECM_PART_LEN2];
  int16_t outBuf[AECM_PART_LEN];
  int32_t echoFilt[AECM_PART_LEN1];
  int16_t nearFilt[AECM_PART_LEN1];
  int32_t noiseEst[AECM_PART_LEN1];
  int noiseEstTooLowCtr[AECM_PART_LEN1];
  int noiseEstTooHighCtr[AECM_PART_LEN1];
  int16_t noiseEstCtr;
  int16_t cngMode;
  int32_t mseAdaptOld;
  int32_t mseStoredOld;
  int32_t mseThreshold;
  int16_t farEnergyMin;
  int16_t farEnergyMax;
  int16_t farEnergyMaxMin;
  int16_t farEnergyVAD;
  int16_t farEnergyMSE;
  int currentVADValue;
  int16_t vadUpdateCount;
  int16_t startupState;
  int16_t mseChannelCount;
  int16_t supGain;
  int16_t supGainOld;
  int16_t supGainErrParamA;
  int16_t supGainErrParamD;
  int16_t supGainErrParamDiffAB;
  int16_t supGainErrParamDiffBD;
};

// Tables of the core (Q14 window, default echo paths Q12, Q13 cosine and
// sine of whole degrees).
extern const int16_t kSqrtHanningQ14[AECM_PART_LEN1];
extern const int16_t kDefaultEchoPath8k[AECM_PART_LEN1];
extern const int16_t kDefaultEchoPath16k[AECM_PART_LEN1];
const int16_t* AecmCosTable();  // 360 entries
const int16_t* AecmSinTable();

int MorvaAecm_CreateCore(AecmCore** aecm);
int MorvaAecm_FreeCore(AecmCore* aecm);
// -1 unless 8000 or 16000 Hz, or when the delay estimator fails.
int MorvaAecm_InitCore(AecmCore* aecm, int sampFreq);
void MorvaAecm_InitEchoPathCore(AecmCore* aecm, const int16_t* echo_path);
// 80 samples each; |nearendClean| may be null. -1 when a block fails.
int MorvaAecm_ProcessFrame(AecmCore* aecm, const int16_t* farend,
                           const int16_t* nearendNoisy,
                           const int16_t* nearendClean, int16_t* out);

// The five kernels, process-wide, set at every init.
using AecmWindowAndFFTFn = void (*)(int16_t* fft, const int16_t* time,
                                    ComplexInt16* freq, int scaling);
using AecmInverseFFTAndWindowFn = void (*)(AecmCore* aecm, int16_t* fft,
                                           ComplexInt16* efw, int16_t* output,
                                           const int16_t* nearendClean);
using AecmCalcLinearEnergiesFn = void (*)(AecmCore* aecm, const uint16_t* far,
                                          int32_t* echoEst, uint32_t* farEnergy,
                                          uint32_t* echoAdapt,
                                          uint32_t* echoStored);
using AecmStoreAdaptiveChannelFn = void (*)(AecmCore* aecm, const uint16_t* far,
                                            int32_t* echoEst);
using AecmResetAdaptiveChannelFn = void (*)(AecmCore* aecm);
extern std::atomic<AecmWindowAndFFTFn> MorvaAecm_WindowAndFFT;
extern std::atomic<AecmInverseFFTAndWindowFn> MorvaAecm_InverseFFTAndWindow;
extern std::atomic<AecmCalcLinearEnergiesFn> MorvaAecm_CalcLinearEnergies;
extern std::atomic<AecmStoreAdaptiveChannelFn> MorvaAecm_StoreAdaptiveChannel;
extern std::atomic<AecmResetAdaptiveChannelFn> MorvaAecm_ResetAdaptiveChannel;

#endif  // MORVA_AUDIO_PROCESSING_AECM_AECM_CORE_H_
