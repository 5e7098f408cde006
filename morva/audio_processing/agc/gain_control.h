// Gain control core: keeps the capture level near a target, recommending a
// new microphone volume every 10 ms (adaptive analog), emulating the volume
// digitally (adaptive digital, the virtual microphone) or applying only the
// compressor with a fixed gain (fixed digital). One instance per capture
// channel; every call returns 0 or -1, most failures leaving a last-error
// code in the instance.
#ifndef MORVA_AUDIO_PROCESSING_AGC_GAIN_CONTROL_H_
#define MORVA_AUDIO_PROCESSING_AGC_GAIN_CONTROL_H_

#include <cstdint>

#include "morva/audio_processing/agc/digital_agc.h"

enum {
  kAgcModeUnchanged = 0,
  kAgcModeAdaptiveAnalog = 1,
  kAgcModeAdaptiveDigital = 2,
  kAgcModeFixedDigital = 3,
};

constexpr int16_t kAgcUninitializedError = 18002;
constexpr int16_t kAgcBadParameterError = 18004;
constexpr int16_t kAgcInitializedFlag = 42;

struct AgcConfig {
  int16_t targetLevelDbfs;
  int16_t compressionGaindB;
  uint8_t limiterEnable;
};

struct AgcInstance {
  uint32_t fs;
  int16_t compressionGaindB;
  int16_t targetLevelDbfs;
  int16_t agcMode;
  uint8_t limiterEnable;
  AgcConfig defaultConfig;
  AgcConfig usedConfig;
  int16_t initFlag;
  int16_t lastError;

  // Level thresholds, in the scale of the 160 ms energy.
  int32_t analogTargetLevel;
  int32_t startUpperLimit;
  int32_t startLowerLimit;
  int32_t upperPrimaryLimit;
  int32_t lowerPrimaryLimit;
  int32_t upperSecondaryLimit;
  int32_t lowerSecondaryLimit;
  uint16_t targetIdx;
  int16_t analogTarget;

  int32_t filterState[8];
  int32_t upperLimit;
  int32_t lowerLimit;

  int32_t Rxx160w32;       // 160 ms energy, Q-7 of the 16-sample energies
  int32_t Rxx16_LPw32;     // smoothed 16-sample energy
  int32_t Rxx160_LPw32;    // smoothed 160 ms energy
  int32_t Rxx16_LPw32Max;  // largest smoothed energy in the first speech
  int32_t Rxx16_vectorw32[10];
  int16_t Rxx16pos;
  // Current frame (first half) and queued frame (second half).
  int32_t Rxx16w32_array[2 * 5];
  int32_t env[2 * 10];
  int16_t inQueue;

  int16_t envSum;
  int16_t vadThreshold;
  int16_t inActive;
  int16_t msTooLow;
  int16_t msTooHigh;
  int16_t changeToSlowMode;
  int16_t firstCall;
  int16_t msZero;
  int16_t msecSpeechOuterChange;
  int16_t msecSpeechInnerChange;
  int16_t activeSpeech;
  int16_t muteGuardMs;

  int32_t micRef;
  uint16_t gainTableIdx;
  int32_t micGainIdx;
  int32_t micVol;
  int32_t maxLevel;
  int32_t maxAnalog;
  int32_t maxInit;
  int32_t minLevel;
  int32_t minOutput;
  int32_t zeroCtrlMax;
  int16_t scale;

  AgcLevelDetector vadMic;
  DigitalAgcState digitalAgc;
  int16_t lowLevelSignal;
};

int MorvaAgc_Create(AgcInstance** agcInst);
void MorvaAgc_Free(AgcInstance* agcInst);
int MorvaAgc_Init(AgcInstance* agcInst, int32_t minLevel, int32_t maxLevel, int16_t agcMode,
                  uint32_t fs);
int MorvaAgc_set_config(AgcInstance* agcInst, AgcConfig config);
int MorvaAgc_AddFarend(AgcInstance* agcInst, const int16_t* inFar, int16_t samples);
int MorvaAgc_AddMic(AgcInstance* agcInst, int16_t* inMic, int16_t* inMicH, int16_t samples);
int MorvaAgc_VirtualMic(AgcInstance* agcInst, int16_t* inNear, int16_t* inNearH,
                        int16_t samples, int32_t micLevelIn, int32_t* micLevelOut);
int MorvaAgc_Process(AgcInstance* agcInst, const int16_t* inNear, const int16_t* inNearH,
                     int16_t samples, int16_t* out, int16_t* outH, int32_t inMicLevel,
                     int32_t* outMicLevel, int16_t echo, uint8_t* saturationWarning);

// Steps of the analog adaptation, reachable for tests.
void MorvaAgc_UpdateThresholds(AgcInstance* agcInst);
int MorvaAgc_ProcessAnalog(AgcInstance* agcInst, int32_t inMicLevel, int32_t* outMicLevel,
                           int16_t vadLogRatio, int16_t echo, uint8_t* saturationWarning);
// Number of the curve thresholds that the normalised volume (Q14) exceeds.
int16_t MorvaAgc_ExpCurve(int16_t volume);

#endif  // MORVA_AUDIO_PROCESSING_AGC_GAIN_CONTROL_H_
