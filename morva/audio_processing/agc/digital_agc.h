// Digital part of the gain control: the energy-based speech likelihood
// detector and the compressor/limiter that maps the signal level through a
// 32-entry gain table, applied to each 10 ms piece of the capture signal.
// Everything is fixed-point (Qn: scaled by 2^n).
#ifndef MORVA_AUDIO_PROCESSING_AGC_DIGITAL_AGC_H_
#define MORVA_AUDIO_PROCESSING_AGC_DIGITAL_AGC_H_

#include <cstdint>

struct AgcLevelDetector {
  int32_t downsampleState[8];
  int16_t highPassState;
  int16_t counter;          // 3 .. 250
  int16_t logRatio;         // Q10, within [-2048, 2048]
  int16_t meanLongTerm;     // Q10
  int32_t varianceLongTerm; // Q8
  int16_t stdLongTerm;      // Q10
  int16_t meanShortTerm;    // Q10
  int32_t varianceShortTerm;// Q8
  int16_t stdShortTerm;     // Q10
};

struct DigitalAgcState {
  int32_t capacitorSlow;
  int32_t capacitorFast;
  int32_t gain;             // Q16
  int32_t gainTable[32];    // Q16
  int16_t gatePrevious;
  int16_t agcMode;
  AgcLevelDetector vadNearend;
  AgcLevelDetector vadFarend;
};

// Q8 log2(1 + e^k); the entries past 127 let the interpolation at the
// largest gain differences stay inside the table.
constexpr int kAgcGeneratorTableSize = 128;
extern const uint16_t kAgcGeneratorTable[kAgcGeneratorTableSize + 3];

int MorvaAgc_InitDigital(DigitalAgcState* state, int16_t agcMode);
// 0, or -1 when the gain difference derived from the compression gain lies
// outside 0..127.
int32_t MorvaAgc_CalculateGainTable(int32_t* gainTable, int16_t compressionGaindB,
                                    int16_t targetLevelDbfs, uint8_t limiterEnable,
                                    int16_t analogTarget);
int MorvaAgc_AddFarendToDigital(DigitalAgcState* state, const int16_t* farend,
                                int16_t nrSamples);
// One 10 ms piece (80 samples at 8 kHz, 160 otherwise); -1 for another
// rate or a missing band.
int MorvaAgc_ProcessDigital(DigitalAgcState* state, const int16_t* inNear,
                            const int16_t* inNearH, int16_t* out, int16_t* outH,
                            uint32_t fs, int16_t lowLevelSignal);

void MorvaAgc_InitLevelDetector(AgcLevelDetector* detector);
// 10 sub-frames of 8 (count 80) or 16 (count 160) samples; the new log
// likelihood ratio.
int16_t MorvaAgc_ProcessLevelDetector(AgcLevelDetector* detector, const int16_t* in,
                                      int16_t nrSamples);

#endif  // MORVA_AUDIO_PROCESSING_AGC_DIGITAL_AGC_H_
