/*
 * Steers a microphone volume, real or simulated, so that speech stays inside a band of levels, and
 * runs the digital gain stage on the same audio. For each frame AddMic, or VirtualMic which calls
 * it, measures envelopes, block energies and voice activity and leaves them in the instance;
 * Process then applies the digital gain and lets ProcessAnalog turn the measurements into a new
 * volume. The two sides are joined by inQueue, env and Rxx16w32_array, so the microphone call has
 * to come before Process. Volumes above maxAnalog are not sent to the device but become a digital
 * pre-gain in the next AddMic. Init must come first, as it sets the rate, the level range and the
 * limits.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "morva/audio_processing/agc/gain_control.h"
#include "morva/audio_processing/spl/resample.h"
#include "morva/audio_processing/spl/signal_processing_library.h"

namespace {

// Analog pre-gain, Q12, 0 to +10 dB.
const uint16_t kAgcAnalogGainTable[32] = {
    4096, 4251, 4412, 4579, 4752, 4932, 5118, 5312, 5513, 5722,
    5938, 6163, 6396, 6638, 6889, 7150, 7420, 7701, 7992, 8295,
    8609, 8934, 9273, 9623, 9987, 10365, 10758, 11165, 11587, 12025,
    12480, 12953,
};
// Virtual-microphone gain, Q10, +0.23 to +30 dB.
const uint16_t kAgcVirtualMicGainTable[128] = {
    1052, 1081, 1110, 1141, 1172, 1204, 1237, 1271, 1305, 1341,
    1378, 1416, 1454, 1494, 1535, 1577, 1620, 1664, 1710, 1757,
    1805, 1854, 1905, 1957, 2010, 2065, 2122, 2180, 2239, 2301,
    2364, 2428, 2495, 2563, 2633, 2705, 2779, 2855, 2933, 3013,
    3096, 3180, 3267, 3357, 3449, 3543, 3640, 3739, 3842, 3947,
    4055, 4166, 4280, 4397, 4517, 4640, 4767, 4898, 5032, 5169,
    5311, 5456, 5605, 5758, 5916, 6078, 6244, 6415, 6590, 6770,
    6956, 7146, 7341, 7542, 7748, 7960, 8178, 8402, 8631, 8867,
    9110, 9359, 9615, 9878, 10148, 10426, 10711, 11004, 11305, 11614,
    11932, 12258, 12593, 12938, 13292, 13655, 14029, 14412, 14807, 15212,
    15628, 16055, 16494, 16945, 17409, 17885, 18374, 18877, 19393, 19923,
    20468, 21028, 21603, 22194, 22801, 23425, 24065, 24724, 25400, 26095,
    26808, 27541, 28295, 29069, 29864, 30681, 31520, 32382,
};
// Virtual-microphone suppression, Q10, 0 to -20 dB.
const uint16_t kAgcVirtualMicSuppressionTable[128] = {
    1024, 1006, 988, 970, 952, 935, 918, 902, 886, 870,
    854, 839, 824, 809, 794, 780, 766, 752, 739, 726,
    713, 700, 687, 675, 663, 651, 639, 628, 616, 605,
    594, 584, 573, 563, 553, 543, 533, 524, 514, 505,
    496, 487, 478, 470, 461, 453, 445, 437, 429, 421,
    414, 406, 399, 392, 385, 378, 371, 364, 358, 351,
    345, 339, 333, 327, 321, 315, 309, 304, 298, 293,
    288, 283, 278, 273, 268, 263, 258, 254, 249, 244,
    240, 236, 232, 227, 223, 219, 215, 211, 208, 204,
    200, 197, 193, 190, 186, 183, 180, 176, 173, 170,
    167, 164, 161, 158, 155, 153, 150, 147, 145, 142,
    139, 137, 134, 132, 130, 127, 125, 123, 121, 118,
    116, 114, 112, 110, 108, 106, 104, 102,
};

// Straight-line pieces of the raise curves, indexed by MorvaAgc_ExpCurve. The gain in Q14 is
// offset - (slope * position >> 13). At position 0 the first pair gives 25395 / 16384, about 1.55,
// and the second 1.125, so the first climbs faster and serves speech that is far too low.
const int16_t kAgcSlope1[8] = {21793, 12517, 7189, 4129, 2372, 1362, 472, 78};
const int16_t kAgcOffset1[8] = {25395, 23911, 22206, 20737, 19612, 18805, 17951, 17367};
const int16_t kAgcSlope2[8] = {2063, 1731, 1452, 1218, 1021, 857, 597, 337};
const int16_t kAgcOffset2[8] = {18432, 18379, 18290, 18177, 18052, 17920, 17670, 17286};

constexpr int16_t kAgcMsecSpeechInner = 520;
constexpr int16_t kAgcMsecSpeechOuter = 340;
constexpr int16_t kAgcNormalVadThreshold = 400;
constexpr int16_t kAgcMuteGuardTimeMs = 8000;

// Samples per 10 ms piece and whether |samples| is a valid frame length.
bool AgcFrameLengthValid(uint32_t fs, int16_t samples, bool micSide) {
  if (fs == 8000) return samples == 80 || samples == 160;
  if (fs == 16000) return samples == 160 || samples == 320;
  // At 32 kHz the signal comes as two bands, and 160 samples of one band last 10 ms. The
  // microphone side takes a single such piece per call.
  if (fs == 32000) return micSide ? samples == 160 : (samples == 160 || samples == 320);
  return false;
}

int AgcPieceLength(uint32_t fs) { return fs == 8000 ? 80 : 160; }

// About 10 % above the minimum: the start-up floor.
int32_t AgcStartLevel(const AgcInstance* stt) {
  // For levels 0 to 318 this is 318 * 51 >> 9 = 31. The product is formed in 64 bits because large
  // level ranges would overflow 32.
  return stt->minLevel + static_cast<int32_t>((int64_t{stt->maxLevel - stt->minLevel} * 51) >> 9);
}

// Index into the gain table of the virtual microphone for |index|, with the
// stepping rule after an overflow.
uint16_t AgcVirtualGain(int32_t index, bool afterOverflow) {
  index = std::clamp<int32_t>(index, 0, 255);
  const int32_t offset = afterOverflow ? 127 : 128;
  if (index >= (afterOverflow ? 127 : 128)) {
    // The limit keeps the index inside the table: 255 - 127 would be 128, one past its end.
    return kAgcVirtualMicGainTable[std::min<int32_t>(index - offset, 127)];
  }
  // Read backwards, so that the gain grows with the index: 127 gives 1024, which is unity in Q10,
  // and 0 gives 102, about a tenth.
  return kAgcVirtualMicSuppressionTable[127 - index];
}

void AgcSaturationCtrl(AgcInstance* stt, uint8_t* saturated, const int32_t* env) {
  // The sum is kept in 32 bits while it is added up, so that the ten
  // additions cannot wrap past the threshold: in the 16 bits it is stored
  // in, a loud frame would wrap it negative and never read as saturated.
  int32_t sum = stt->envSum;
  for (int i = 0; i < 10; ++i) {
    // A squared peak counts when it is above 875 << 20, a sample magnitude of roughly 30300. The
    // largest possible value is 1024, from a sample of -32768.
    const int32_t e = env[i] >> 20;
    if (e > 875) sum += e;
  }
  // Ten envelopes of 1024 add 10240 per call. With the decay below, the sum goes 10137, 20173 and
  // then 30413, so steady full scale is reported on the third call.
  if (sum > 25000) {
    *saturated = 1;
    sum = 0;
  }
  // Lets about 1 % leak away per call, so that scattered peaks are forgotten. The sum is at most
  // 25000 here, so the result fits the 16-bit field.
  stt->envSum = static_cast<int16_t>((sum * 32440) >> 15);
}

// Looks for a microphone that has been silent for more than 500 ms and carefully raises a low
// volume, in case the volume itself is the cause. Then the speech tracking starts over. It must
// run once per 10 ms piece, since its counters move in steps of 10.
void AgcZeroCtrl(AgcInstance* stt, int32_t* inMicLevel, const int32_t* env) {
  // Ten squared full-scale samples do not fit into 32 bits.
  int64_t sum = 0;
  for (int i = 0; i < 10; ++i) sum += env[i];
  if (sum < 500) {
    stt->msZero = static_cast<int16_t>(stt->msZero + 10);
  } else {
    stt->msZero = 0;
  }
  // Counted down before the guard may be set below, so in the call that sets it the value is
  // exactly kAgcMuteGuardTimeMs. ProcessAnalog blocks raises just for values under that, which
  // lets the raise made here through.
  if (stt->muteGuardMs > 0) stt->muteGuardMs = static_cast<int16_t>(stt->muteGuardMs - 10);
  if (stt->msZero > 500) {
    stt->msZero = 0;
    const int32_t middle = (stt->maxAnalog + stt->minLevel + 1) >> 1;
    // Only volumes in the lower half are raised, by about 10 %: 100 becomes 1126 * 100 >> 10 =
    // 109. The cap zeroCtrlMax keeps the result from passing a volume that has already proved too
    // loud.
    if (*inMicLevel < middle) {
      *inMicLevel = std::min(static_cast<int32_t>((int64_t{1126} * *inMicLevel) >> 10), stt->zeroCtrlMax);
      stt->micVol = *inMicLevel;
    }
    stt->activeSpeech = 0;
    stt->Rxx16_LPw32Max = 0;
    // A muted microphone tends to make the level climb once it is back: no
    // raises for a while.
    stt->muteGuardMs = kAgcMuteGuardTimeMs;
  }
}

// Sets how sure the voice detector must be before a block counts as speech. A microphone signal
// whose level hardly varies over time gets the strict threshold at once; otherwise the threshold
// drifts towards a target by 1/32 per call. A deviation of 3500 has the target 400 + 500 = 900, so
// 1500 becomes (31 * 1500 + 900) >> 5 = 1481.
void AgcSpeakerInactiveCtrl(AgcInstance* stt) {
  const int16_t deviation = stt->vadMic.stdLongTerm;
  if (deviation < 2500) {
    stt->vadThreshold = 1500;
    return;
  }
  int32_t target = kAgcNormalVadThreshold;
  if (deviation < 4500) target += (4500 - deviation) >> 1;
  stt->vadThreshold = static_cast<int16_t>((31 * stt->vadThreshold + target) >> 5);
}

// Lowers the volume by |factor| (Q15) of its distance to the minimum, by at
// least |minimumStep| below |lastMicVol|.
int32_t AgcLowerVolume(const AgcInstance* stt, int32_t level, uint32_t factor,
                       int32_t lastMicVol, int32_t minimumStep) {
  // The level must not be below minLevel, as the difference is taken as unsigned.
  const uint64_t scaled = uint64_t{factor} * static_cast<uint32_t>(level - stt->minLevel);
  int32_t volume = static_cast<int32_t>(scaled >> 15) + stt->minLevel;
  // The step makes sure the volume goes down even where the scaling changes little. The result may
  // fall under the allowed range; ProcessAnalog clamps it at its end.
  return std::min(volume, lastMicVol - minimumStep);
}

// Scales the distance to the minimum by a gain that shrinks as the volume rises. With levels from
// 0 to 318 and the first curve, 64 lies at (64 << 14) / 318 = 3297, which is piece 2; the weight
// is 22206 - 2893 = 19313 and the new volume 64 * 19313 >> 14 = 75.
int32_t AgcRaiseVolume(AgcInstance* stt, int32_t level, const int16_t* slope,
                       const int16_t* offset, int32_t lastMicVol, int32_t minimumStep) {
  // Full scale in Q14, kept when the range is empty so that nothing is divided by zero.
  int16_t normalised = 16384;
  if (stt->maxInit != stt->minLevel) {
    normalised = static_cast<int16_t>((static_cast<int64_t>(level - stt->minLevel) << 14) /
                                      (stt->maxInit - stt->minLevel));
  }
  const int16_t index = MorvaAgc_ExpCurve(normalised);
  const int16_t weight = static_cast<int16_t>(offset[index] - ((slope[index] * normalised) >> 13));
  // The speech average moves by just 1/1024 per block, so it is stepped up by hand, about 5 %,
  // along with the volume. Dividing first keeps the product small.
  stt->Rxx160_LPw32 = (stt->Rxx160_LPw32 >> 6) * 67;
  const uint64_t scaled =
      uint64_t{static_cast<uint16_t>(weight)} * static_cast<uint32_t>(level - stt->minLevel);
  const int32_t volume = static_cast<int32_t>(scaled >> 14) + stt->minLevel;
  // At minLevel the distance is 0 and no gain would move it; the minimum step does.
  return std::max(volume, lastMicVol + minimumStep);
}

// Speech above a high limit: after |reaction| ms of it, lower the volume
// by |factor| (Q15). Returns the new level.
int32_t AgcTooHigh(AgcInstance* stt, int32_t level, int32_t lastMicVol, int16_t reaction,
                   uint32_t factor, bool restartSpeech) {
  // A 10 ms piece has five energy blocks, each counted as 2 ms. With a reaction of 340 the volume
  // changes on the 171st block, when the counter reads 342.
  stt->msTooHigh = static_cast<int16_t>(stt->msTooHigh + 2);
  stt->msTooLow = 0;
  stt->changeToSlowMode = 0;
  if (stt->msTooHigh <= reaction) return level;
  stt->msTooHigh = 0;
  // Steps the slow average down by about a sixth, so that it does not go on calling for lower
  // volumes because of speech from before the change.
  stt->Rxx160_LPw32 = (stt->Rxx160_LPw32 >> 6) * 53;
  // Less maximum gain against oscillation, never below the analog maximum.
  stt->maxLevel = std::max(static_cast<int32_t>((int64_t{15} * stt->maxLevel + stt->micVol) >> 4), stt->maxAnalog);
  // Remembers the volume that was too loud as the upper bound for raises in AgcZeroCtrl.
  stt->zeroCtrlMax = stt->micVol;
  stt->micVol = AgcLowerVolume(stt, level, factor, lastMicVol, 1);
  // Makes the next speech go through the 250 ms peak search again, which gives the average a fresh
  // start.
  if (restartSpeech) {
    stt->activeSpeech = 0;
    stt->Rxx16_LPw32Max = 0;
  }
  return stt->micVol;
}

// Speech below a low limit: after |reaction| ms of it, raise the volume
// along the given curve. Returns the new level.
int32_t AgcTooLow(AgcInstance* stt, int32_t level, int32_t lastMicVol, int16_t reaction,
                  const int16_t* slope, const int16_t* offset, int32_t minimumStep) {
  // Too high and too low clear each other's counter, so a change needs an unbroken run of speech
  // blocks on one side. Blocks without speech leave both counters as they are.
  stt->msTooHigh = 0;
  stt->changeToSlowMode = 0;
  stt->msTooLow = static_cast<int16_t>(stt->msTooLow + 2);
  if (stt->msTooLow <= reaction) return level;
  stt->msTooLow = 0;
  stt->micVol = AgcRaiseVolume(stt, level, slope, offset, lastMicVol, minimumStep);
  return stt->micVol;
}

}  // namespace

// Counts the thresholds passed, which gives 0 to 7 for the eight-entry curve tables. A value equal
// to a threshold stays in the lower piece: 1311 gives 0 and 1312 gives 1.
int16_t MorvaAgc_ExpCurve(int16_t volume) {
  static const int16_t kThresholds[7] = {1311, 2621, 3932, 5243, 6554, 7864, 12124};
  int16_t index = 0;
  for (int16_t threshold : kThresholds) {
    if (volume > threshold) ++index;
  }
  return index;
}

int MorvaAgc_Create(AgcInstance** agcInst) {
  if (agcInst == nullptr) return -1;
  *agcInst = new (std::nothrow) AgcInstance();
  if (*agcInst == nullptr) return -1;
  (*agcInst)->initFlag = 0;
  (*agcInst)->lastError = 0;
  return 0;
}

// Null is accepted, as deleting a null pointer does nothing.
void MorvaAgc_Free(AgcInstance* agcInst) { delete agcInst; }

void MorvaAgc_UpdateThresholds(AgcInstance* stt) {
  if (stt->agcMode == kAgcModeFixedDigital) {
    stt->analogTarget = stt->compressionGaindB;
  } else {
    // A compression gain of 9 gives 4 + 50 / 11 = 8. Negative gains can bring the formula under 4,
    // hence the lower bound in the next line.
    const int16_t gain = static_cast<int16_t>(4 + (5 * stt->compressionGaindB + 5) / 11);
    stt->analogTarget = std::max<int16_t>(gain, 4);
  }
  stt->targetIdx = 20;
  // The limits nest around this target: the start pair lies closest, the primary pair further out
  // and the secondary pair outermost. ProcessAnalog depends on that order when it tests the outer
  // limits first.
  stt->analogTargetLevel = 13420950;
  stt->startUpperLimit = 16895980;
  stt->startLowerLimit = 10660640;
  stt->upperPrimaryLimit = 21270780;
  stt->lowerPrimaryLimit = 8468050;
  stt->upperSecondaryLimit = 42440780;
  stt->lowerSecondaryLimit = 4244080;
  // Control begins with the narrow start pair; ProcessAnalog changes to the primary pair after a
  // long stretch of speech inside it.
  stt->upperLimit = stt->startUpperLimit;
  stt->lowerLimit = stt->startLowerLimit;
}

int MorvaAgc_set_config(AgcInstance* stt, AgcConfig config) {
  if (stt == nullptr) return -1;
  if (stt->initFlag != kAgcInitializedFlag) {
    stt->lastError = kAgcUninitializedError;
    return -1;
  }
  if (config.limiterEnable != 0 && config.limiterEnable != 1) {
    stt->lastError = kAgcBadParameterError;
    return -1;
  }
  stt->limiterEnable = config.limiterEnable;
  stt->compressionGaindB = config.compressionGaindB;
  // The unsigned cast lets one comparison reject negative values too: -1 becomes 65535.
  if (static_cast<uint16_t>(config.targetLevelDbfs) > 31) {
    stt->lastError = kAgcBadParameterError;
    return -1;
  }
  stt->targetLevelDbfs = config.targetLevelDbfs;
  if (stt->agcMode == kAgcModeFixedDigital) {
    // In this mode the compression gain counts from the target level.
    stt->compressionGaindB = static_cast<int16_t>(stt->compressionGaindB + config.targetLevelDbfs);
  }
  // Has to come before the gain table, which takes the analogTarget computed here.
  MorvaAgc_UpdateThresholds(stt);
  if (MorvaAgc_CalculateGainTable(stt->digitalAgc.gainTable, stt->compressionGaindB,
                                  stt->targetLevelDbfs, stt->limiterEnable,
                                  stt->analogTarget) == -1) {
    return -1;
  }
  // Keeps the caller's own values, so in fixed digital mode its compression gain does not include
  // the target level added above.
  stt->usedConfig = config;
  return 0;
}

int MorvaAgc_Init(AgcInstance* stt, int32_t minLevel, int32_t maxLevel, int16_t agcMode,
                  uint32_t fs) {
  if (stt == nullptr) return -1;
  MorvaAgc_InitDigital(&stt->digitalAgc, agcMode);
  stt->envSum = 0;
  if (static_cast<uint16_t>(agcMode) > kAgcModeFixedDigital) return -1;
  stt->agcMode = agcMode;
  stt->fs = fs;
  MorvaAgc_InitLevelDetector(&stt->vadMic);

  // This mode has no real device level, so the caller's range is replaced by the 0 to 255 that the
  // virtual microphone uses as its index.
  if (agcMode == kAgcModeAdaptiveDigital) {
    minLevel = 0;
    maxLevel = 255;
  }
  stt->scale = 0;  // levels are never shifted
  stt->maxAnalog = maxLevel;
  // Adds a quarter of the range on top for the digital pre-gain: 0 to 255 gives 255 + 63 = 318.
  stt->maxLevel = maxLevel + ((maxLevel - minLevel) >> 2);
  // Stays fixed while maxLevel may shrink later, so the raise curves keep their scale.
  stt->maxInit = stt->maxLevel;
  stt->zeroCtrlMax = stt->maxAnalog;
  // 127 is the virtual microphone's unity gain.
  stt->micVol = agcMode == kAgcModeAdaptiveDigital ? 127 : stt->maxAnalog;
  stt->micRef = stt->micVol;
  stt->micGainIdx = 127;
  stt->minLevel = minLevel;
  // The lowest volume ProcessAnalog will set, about 4 % up the range: 318 * 10 >> 8 = 12.
  stt->minOutput = minLevel + static_cast<int32_t>((int64_t{stt->maxLevel - minLevel} * 10) >> 8);
  stt->msTooHigh = 0;
  stt->changeToSlowMode = 0;
  stt->firstCall = 0;
  stt->msTooLow = 0;
  stt->activeSpeech = 0;
  stt->msZero = 0;
  stt->muteGuardMs = 0;
  stt->gainTableIdx = 0;
  stt->msecSpeechInnerChange = kAgcMsecSpeechInner;
  stt->msecSpeechOuterChange = kAgcMsecSpeechOuter;
  stt->inActive = 0;
  stt->vadThreshold = kAgcNormalVadThreshold;
  // Must agree with Rxx160w32 below, which holds the sum of these ten values divided by 8: 10 *
  // 1000 / 8 = 1250. Changing one without the other would leave a lasting offset in the running
  // sum.
  for (int32_t& e : stt->Rxx16_vectorw32) e = 1000;
  stt->Rxx160w32 = 125 * 10;
  stt->Rxx16pos = 0;
  stt->Rxx16_LPw32 = 16284;
  stt->Rxx16_LPw32Max = 0;
  std::memset(stt->Rxx16w32_array, 0, sizeof(stt->Rxx16w32_array));
  std::memset(stt->env, 0, sizeof(stt->env));
  stt->inQueue = 0;
  std::memset(stt->filterState, 0, sizeof(stt->filterState));

  // Set before the default configuration, because MorvaAgc_set_config refuses an instance without
  // it.
  stt->initFlag = kAgcInitializedFlag;
  stt->defaultConfig = AgcConfig{3, 9, 1};
  if (MorvaAgc_set_config(stt, stt->defaultConfig) == -1) {
    stt->lastError = kAgcBadParameterError;
    return -1;
  }
  // Starts the speech average on target, so the first blocks ask for no change. The value exists
  // only after the configuration has set the thresholds.
  stt->Rxx160_LPw32 = stt->analogTargetLevel;
  stt->lowLevelSignal = 0;

  // Checked last: the instance is usable either way.
  if (static_cast<uint32_t>(maxLevel) >= 0x4000000u || minLevel >= maxLevel) return -1;
  return 0;
}

int MorvaAgc_AddFarend(AgcInstance* stt, const int16_t* inFar, int16_t samples) {
  if (stt == nullptr || inFar == nullptr) return -1;
  if (!AgcFrameLengthValid(stt->fs, samples, false)) return -1;
  const int piece = AgcPieceLength(stt->fs);
  int result = 0;
  for (int i = 0; i < samples; i += piece) {
    // Results are added up, so a failing piece does not keep the next one from being passed on.
    result += MorvaAgc_AddFarendToDigital(&stt->digitalAgc, inFar + i, static_cast<int16_t>(piece));
  }
  return result;
}

int MorvaAgc_AddMic(AgcInstance* stt, int16_t* inMic, int16_t* inMicH, int16_t samples) {
  if (stt == nullptr || inMic == nullptr) return -1;
  if (!AgcFrameLengthValid(stt->fs, samples, true)) return -1;
  const bool highBand = stt->fs == 32000;
  if (highBand && inMicH == nullptr) return -1;
  // L is the number of samples in 1 ms and M the number of 1 ms envelopes, 10 or 20 for a 10 or 20
  // ms frame.
  int L;
  int M;
  int subFrames;
  if (stt->fs == 8000) {
    L = 8;
    subFrames = 80;
    M = samples == 80 ? 10 : 20;
  } else if (stt->fs == 16000) {
    L = 16;
    subFrames = 160;
    M = samples == 160 ? 10 : 20;
  } else {
    L = 16;
    subFrames = 160;
    M = 10;
  }

  // Digital pre-gain once the analog range is exhausted.
  if (stt->micVol > stt->maxAnalog) {
    const int32_t span = static_cast<int16_t>(stt->maxLevel - stt->maxAnalog);
    const int32_t over = static_cast<int16_t>(stt->micVol - stt->maxAnalog);
    // Maps the place within the digital headroom to a table index. With a span of 63 and 30 above
    // the analog maximum it is 31 * 30 / 63 = 14.
    const int32_t target = span > 0 ? std::clamp<int32_t>(31 * over / span, 0, 31) : 31;
    // Moves one table entry per call, so the pre-gain has no audible jumps.
    if (stt->gainTableIdx < target) {
      stt->gainTableIdx++;
    } else if (stt->gainTableIdx > target) {
      stt->gainTableIdx--;
    }
    const uint16_t gain = kAgcAnalogGainTable[stt->gainTableIdx];
    for (int i = 0; i < samples; ++i) {
      inMic[i] = MorvaSpl_SatW32ToW16((inMic[i] * gain) >> 12);
      if (highBand) inMicH[i] = MorvaSpl_SatW32ToW16((inMicH[i] * gain) >> 12);
    }
  } else {
    stt->gainTableIdx = 0;
  }

  // Envelopes of 1 ms and energies of 16-sample blocks, into the queued
  // frame when one is already waiting.
  const bool toQueue = M == 10 && stt->inQueue > 0;
  int32_t* env = toQueue ? stt->env + 10 : stt->env;
  for (int i = 0; i < M; ++i) {
    int32_t maxEnergy = 0;
    for (int n = 0; n < L; ++n) {
      // Keeps the largest squared sample of the millisecond, not a mean, so that single clipped
      // peaks reach the saturation check.
      maxEnergy = std::max(maxEnergy, inMic[i * L + n] * inMic[i * L + n]);
    }
    env[i] = maxEnergy;
  }
  int32_t* energies = toQueue ? stt->Rxx16w32_array + 5 : stt->Rxx16w32_array;
  for (int i = 0; i < M / 2; ++i) {
    int16_t block[16];
    const int16_t* source;
    if (stt->fs == 16000) {
      // Halving the rate turns 32 samples into 16, so a block covers 2 ms just as 16 samples do at
      // 8 kHz. The filter state runs on from block to block.
      MorvaSpl_DownsampleBy2(inMic + 32 * i, 32, block, stt->filterState);
      source = block;
    } else {
      source = inMic + 16 * i;
    }
    energies[i] = MorvaSpl_DotProductWithScale(source, source, 16, 4);
  }
  // Counts waiting 10 ms pieces, at most two; Process takes one off for each piece it handles.
  stt->inQueue = (stt->inQueue == 0 && M == 10) ? 1 : 2;

  for (int i = 0; i < samples; i += subFrames) {
    MorvaAgc_ProcessLevelDetector(&stt->vadMic, inMic + i, static_cast<int16_t>(subFrames));
  }
  return 0;
}

int MorvaAgc_VirtualMic(AgcInstance* stt, int16_t* inNear, int16_t* inNearH, int16_t samples,
                        int32_t micLevelIn, int32_t* micLevelOut) {
  // The arguments are checked before anything is scaled: scaled first, as
  // the checks of AddMic come only after, a missing high band at 32 kHz or
  // a bad length would be written through a null pointer or past the frame.
  if (stt == nullptr || inNear == nullptr || micLevelOut == nullptr) return -1;
  if (!AgcFrameLengthValid(stt->fs, samples, true)) return -1;
  const bool highBand = stt->fs == 32000;
  if (highBand && inNearH == nullptr) return -1;

  // Low-level decision from the energy and the zero crossings.
  const int32_t energyLimit = stt->fs == 8000 ? 5500 : 11000;
  int32_t energy = inNear[0] * inNear[0];
  int crossings = 0;
  for (int i = 1; i < samples; ++i) {
    // Stops adding once the limit is reached. That is all the decision needs, and it keeps the sum
    // within 32 bits for loud frames.
    if (energy < energyLimit) energy += inNear[i] * inNear[i];
    // The exclusive or is negative exactly when the two samples differ in their sign bit.
    crossings += (inNear[i] ^ inNear[i - 1]) < 0;
  }
  // Few crossings or almost no energy mean low level, and 6 to 15 crossings mean a real signal.
  // Above that, the frame passes as a signal only with 16 to 19 crossings and energy over the
  // limit. In adaptive digital mode a low-level frame makes Process leave the volume alone.
  if (energy < 500 || crossings <= 5) {
    stt->lowLevelSignal = 1;
  } else if (crossings <= 15) {
    stt->lowLevelSignal = 0;
  } else if (energy <= energyLimit) {
    stt->lowLevelSignal = 1;
  } else if (crossings >= 20) {
    stt->lowLevelSignal = 1;
  } else {
    stt->lowLevelSignal = 0;
  }

  int32_t gainIdx = std::min(stt->micVol, stt->maxAnalog);
  if (micLevelIn != stt->micRef) {
    // The physical level changed: start again from the middle.
    stt->micRef = micLevelIn;
    stt->micVol = 127;
    *micLevelOut = 127;
    stt->micGainIdx = 127;
    gainIdx = 127;
  }
  uint16_t gain = AgcVirtualGain(gainIdx, false);
  for (int i = 0; i < samples; ++i) {
    int32_t value = (inNear[i] * gain) >> 10;
    // An overflowing sample is clipped, and the gain index goes down by one for the samples after
    // it, so a loud passage lowers the gain within the frame.
    if (value > 32767 || value < -32768) {
      value = value > 32767 ? 32767 : -32768;
      if (gainIdx > 0) --gainIdx;
      gain = AgcVirtualGain(gainIdx, true);
    }
    inNear[i] = static_cast<int16_t>(value);
    if (highBand) inNearH[i] = MorvaSpl_SatW32ToW16((inNearH[i] * gain) >> 10);
  }
  stt->micGainIdx = gainIdx;
  *micLevelOut = gainIdx;
  // Measures the samples after scaling, so the volume control sees the effect of its own virtual
  // volume.
  return MorvaAgc_AddMic(stt, inNear, inNearH, samples) != 0 ? -1 : 0;
}

int MorvaAgc_ProcessAnalog(AgcInstance* stt, int32_t inMicLevel, int32_t* outMicLevel,
                           int16_t vadLogRatio, int16_t echo, uint8_t* saturationWarning) {
  if (inMicLevel > stt->maxAnalog || inMicLevel < stt->minLevel) return -1;
  int32_t level = inMicLevel;

  // The first call adopts the device's volume. In adaptive analog mode a very low one is lifted to
  // the start level, so that speech can be picked up at all.
  if (stt->firstCall == 0) {
    stt->firstCall = 1;
    const int32_t floor = AgcStartLevel(stt);
    if (level < floor && stt->agcMode == kAgcModeAdaptiveAnalog) level = floor;
    stt->micVol = level;
  }
  // Digital pre-gain in use: the device sits at its maximum.
  if (level == stt->maxAnalog && stt->micVol > stt->maxAnalog) level = stt->micVol;
  // A volume turned almost to zero by hand is brought back to the start level: with a range of 0
  // to 255, 5 is below 12 and becomes 31.
  if (level != stt->micVol && level < stt->minOutput) {
    level = AgcStartLevel(stt);
    stt->micVol = level;
  }
  if (level != stt->micVol) stt->micVol = level;  // changed by hand
  if (level > stt->maxLevel) stt->maxLevel = level;
  // Taken after manual changes are accepted, so the minimum steps and the raise block below
  // compare with the volume now in force.
  const int32_t lastMicVol = stt->micVol;

  uint8_t saturated = 0;
  AgcSaturationCtrl(stt, &saturated, stt->env);
  if (saturated) {
    stt->Rxx160_LPw32 = (stt->Rxx160_LPw32 >> 3) * 7;
    stt->zeroCtrlMax = stt->micVol;
    // Reacts at once, without waiting for the speech counters, and lowers by about 10 %: 200
    // becomes 180.
    stt->micVol = AgcLowerVolume(stt, level, 29591, lastMicVol, 2);
    level = stt->micVol;
    if (stt->micVol < stt->minOutput) *saturationWarning = 1;
    // The negative start gives the lower volume an extra 100 ms of speech to take effect before
    // the level can be judged too high again.
    stt->msTooHigh = -100;
    stt->activeSpeech = 0;
    stt->Rxx16_LPw32Max = 0;
    stt->msecSpeechInnerChange = kAgcMsecSpeechInner;
    stt->msecSpeechOuterChange = kAgcMsecSpeechOuter;
    stt->changeToSlowMode = 0;
    stt->muteGuardMs = 0;
    // Goes back to the narrow limits and quick reactions, since a clipping input shows that the
    // volume had not settled.
    stt->upperLimit = stt->startUpperLimit;
    stt->lowerLimit = stt->startLowerLimit;
  }

  AgcZeroCtrl(stt, &level, stt->env);
  AgcSpeakerInactiveCtrl(stt);

  for (int i = 0; i < 5; ++i) {
    const int32_t Rxx16w32 = stt->Rxx16w32_array[i];
    // A running sum over the last ten blocks, divided by 8: the new block comes in and the oldest
    // goes out.
    stt->Rxx160w32 += (Rxx16w32 - stt->Rxx16_vectorw32[stt->Rxx16pos]) >> 3;
    stt->Rxx16_vectorw32[stt->Rxx16pos] = Rxx16w32;
    if (++stt->Rxx16pos == 10) stt->Rxx16pos = 0;
    stt->Rxx16_LPw32 += (Rxx16w32 - stt->Rxx16_LPw32) >> 6;

    // The energies above are updated for every block, but the volume is judged on speech alone, so
    // pauses do not drive it up.
    if (vadLogRatio <= stt->vadThreshold) continue;
    // Speech: track the level during its first 250 ms.
    if (stt->activeSpeech < 250) {
      stt->activeSpeech = static_cast<int16_t>(stt->activeSpeech + 2);
      stt->Rxx16_LPw32Max = std::max(stt->Rxx16_LPw32Max, stt->Rxx16_LPw32);
    } else if (stt->activeSpeech == 250) {
      stt->activeSpeech = static_cast<int16_t>(stt->activeSpeech + 2);
      // Starts the speech average from the peak found. The factor 10 / 8 brings a single-block
      // energy to the scale of Rxx160w32, ten blocks divided by 8.
      stt->Rxx160_LPw32 = (stt->Rxx16_LPw32Max >> 3) * 10;
    }
    stt->Rxx160_LPw32 += (stt->Rxx160w32 - stt->Rxx160_LPw32) >> 10;

    // The outer limits are tested first, as a level beyond them is beyond the inner ones as well.
    // They act with a larger step, 200 to 190 against 200 to 193.
    if (stt->Rxx160_LPw32 > stt->upperSecondaryLimit) {
      level = AgcTooHigh(stt, level, lastMicVol, stt->msecSpeechOuterChange, 31130, true);
    } else if (stt->Rxx160_LPw32 > stt->upperLimit) {
      level = AgcTooHigh(stt, level, lastMicVol, stt->msecSpeechInnerChange, 31621, false);
    } else if (stt->Rxx160_LPw32 < stt->lowerSecondaryLimit) {
      level = AgcTooLow(stt, level, lastMicVol, stt->msecSpeechOuterChange, kAgcSlope1,
                        kAgcOffset1, 2);
    } else if (stt->Rxx160_LPw32 < stt->lowerLimit) {
      level = AgcTooLow(stt, level, lastMicVol, stt->msecSpeechInnerChange, kAgcSlope2,
                        kAgcOffset2, 1);
    } else {
      // After more than 4000 ms of speech within the limits, the control turns slower and the band
      // wider, so a volume that has settled is changed less often. A block outside the limits
      // restarts the count.
      if (stt->changeToSlowMode > 4000) {
        stt->msecSpeechInnerChange = 1000;
        stt->msecSpeechOuterChange = 500;
        stt->upperLimit = stt->upperPrimaryLimit;
        stt->lowerLimit = stt->lowerPrimaryLimit;
      } else {
        stt->changeToSlowMode = static_cast<int16_t>(stt->changeToSlowMode + 2);
      }
      stt->msTooLow = 0;
      stt->msTooHigh = 0;
      stt->micVol = level;
    }
  }

  // No raise while there is echo, nor for a while after a mute.
  if (stt->micVol > lastMicVol &&
      (echo || (stt->muteGuardMs > 0 && stt->muteGuardMs < kAgcMuteGuardTimeMs))) {
    stt->micVol = lastMicVol;
  }
  // The inner max keeps the upper bound from falling under the lower one, which std::clamp does
  // not allow.
  stt->micVol = std::clamp(stt->micVol, stt->minOutput, std::max(stt->minOutput, stt->maxLevel));
  *outMicLevel = std::min(stt->micVol, stt->maxAnalog) >> stt->scale;
  return 0;
}

int MorvaAgc_Process(AgcInstance* stt, const int16_t* inNear, const int16_t* inNearH,
                     int16_t samples, int16_t* out, int16_t* outH, int32_t inMicLevel,
                     int32_t* outMicLevel, int16_t echo, uint8_t* saturationWarning) {
  if (stt == nullptr || inNear == nullptr || out == nullptr || outMicLevel == nullptr ||
      saturationWarning == nullptr) {
    return -1;
  }
  if (!AgcFrameLengthValid(stt->fs, samples, false)) return -1;
  const bool highBand = stt->fs == 32000;
  if (highBand && (inNearH == nullptr || outH == nullptr)) return -1;

  *saturationWarning = 0;
  *outMicLevel = inMicLevel;
  int32_t level = inMicLevel;
  // memmove, because the input and output may overlap; the digital stage then works in place on
  // the output.
  if (inNear != out) std::memmove(out, inNear, samples * sizeof(int16_t));
  if (highBand && inNearH != outH) std::memmove(outH, inNearH, samples * sizeof(int16_t));

  const int piece = AgcPieceLength(stt->fs);
  uint8_t saturated = 0;
  for (int i = 0; i < samples; i += piece) {
    uint8_t warning = 0;
    if (MorvaAgc_ProcessDigital(&stt->digitalAgc, out + i, highBand ? outH + i : nullptr,
                                out + i, highBand ? outH + i : nullptr, stt->fs,
                                stt->lowLevelSignal) == -1) {
      return -1;
    }
    // Fixed digital mode leaves the volume untouched, and adaptive digital mode does so for
    // low-level frames.
    if (stt->agcMode < kAgcModeFixedDigital &&
        (stt->lowLevelSignal == 0 || stt->agcMode != kAgcModeAdaptiveDigital)) {
      if (MorvaAgc_ProcessAnalog(stt, level, outMicLevel, stt->vadMic.logRatio, echo,
                                 &warning) == -1) {
        return -1;
      }
    }
    // Brings the second waiting piece to the front, where ProcessAnalog reads, so the next turn or
    // the next call works on newer measurements.
    if (stt->inQueue > 1) {
      std::memcpy(stt->env, stt->env + 10, 10 * sizeof(int32_t));
      std::memcpy(stt->Rxx16w32_array, stt->Rxx16w32_array + 5, 5 * sizeof(int32_t));
    }
    if (stt->inQueue > 0) stt->inQueue--;
    // With 20 ms frames the second piece must not look like a manual change.
    level = *outMicLevel;
    // Collected over the pieces, so a warning from the first is not lost when the second is quiet.
    if (warning == 1) saturated = 1;
  }
  *saturationWarning = saturated;
  return 0;
}
