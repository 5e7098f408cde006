/*
 * Levels 10 ms speech frames by applying a digital gain that is recomputed for each millisecond. A
 * level detector turns frame energy into a speech measure, which controls how quickly a slow
 * envelope of the near-end signal may fall. The larger of that envelope and a fast one selects a
 * gain from a 32-entry table indexed by the leading zeros of the squared level; a gate, a limiter
 * and per-sample interpolation then shape it. Initialization leaves gainTable untouched, so the
 * table must also be in the state before the first frame is processed. Far-end audio only updates
 * its own detector, whose latest result is read when the near-end frame is processed.
 */
#include "morva/audio_processing/agc/digital_agc.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "morva/audio_processing/spl/fixed_point_wrap.h"
#include "morva/audio_processing/spl/resample.h"
#include "morva/audio_processing/spl/signal_processing_library.h"

using morva::WrapAddW32;
using morva::WrapMulW32;
using morva::WrapSubW32;

// Q8 values. Interpolation reads entry index + 1 with index capped at size + 1, hence the three
// entries beyond the nominal size.
const uint16_t kAgcGeneratorTable[kAgcGeneratorTableSize + 3] = {
    256, 485, 786, 1126, 1484, 1849, 2217, 2586, 2955, 3324,
    3693, 4063, 4432, 4801, 5171, 5540, 5909, 6279, 6648, 7017,
    7387, 7756, 8125, 8495, 8864, 9233, 9603, 9972, 10341, 10711,
    11080, 11449, 11819, 12188, 12557, 12927, 13296, 13665, 14035, 14404,
    14773, 15143, 15512, 15881, 16251, 16620, 16989, 17359, 17728, 18097,
    18466, 18836, 19205, 19574, 19944, 20313, 20682, 21052, 21421, 21790,
    22160, 22529, 22898, 23268, 23637, 24006, 24376, 24745, 25114, 25484,
    25853, 26222, 26592, 26961, 27330, 27700, 28069, 28438, 28808, 29177,
    29546, 29916, 30285, 30654, 31024, 31393, 31762, 32132, 32501, 32870,
    33240, 33609, 33978, 34348, 34717, 35086, 35456, 35825, 36194, 36564,
    36933, 37302, 37672, 38041, 38410, 38780, 39149, 39518, 39888, 40257,
    40626, 40996, 41365, 41734, 42104, 42473, 42842, 43212, 43581, 43950,
    44320, 44689, 45058, 45428, 45797, 46166, 46536, 46905, 47274, 47644,
    48013,
};

namespace {

constexpr int16_t kAgcModeFixedDigitalValue = 3;

// c + a * b / 2^16 with b taken in two 16-bit halves.
int32_t AgcScaleDiff32(int32_t a, int32_t b, int32_t c) {
  // The shift rounds down, so a negative a still shrinks tiny values: a = -1000 with b = c = 1
  // gives -1 + 1 = 0, and a decaying envelope can reach zero.
  return c + (b >> 16) * a + (((b & 0x0000FFFF) * a) >> 16);
}

// a * b / 2^13 with b taken in two 13-bit halves.
int32_t AgcMul32(int32_t a, int32_t b) {
  // The low product must fit in 32 bits. The limiter's largest a is 2^18 + 1, and 262145 * 8191 =
  // 2147229695 is just below 2^31.
  return WrapAddW32(WrapMulW32(b >> 13, a), ((b & 0x00001FFF) * a) >> 13);
}

// Leading zeros of a non-negative level, 31 for 0.
int AgcLevelZeros(int32_t level) {
  return level == 0 ? 31 : MorvaSpl_NormU32(static_cast<uint32_t>(level));
}

}  // namespace

void MorvaAgc_InitLevelDetector(AgcLevelDetector* detector) {
  std::memset(detector->downsampleState, 0, sizeof(detector->downsampleState));
  detector->highPassState = 0;
  // Starting above zero gives the initial mean and variance some weight, so the first frame cannot
  // replace them outright.
  detector->counter = 3;
  detector->logRatio = 0;
  detector->meanLongTerm = 15 << 10;
  detector->varianceLongTerm = 500 << 8;
  detector->stdLongTerm = 0;
  detector->meanShortTerm = 15 << 10;
  detector->varianceShortTerm = 500 << 8;
  detector->stdShortTerm = 0;
}

// Consumes ten subframes of 16 samples when nrSamples is 160, and of 8 samples for any other
// value, so the buffer must hold 160 or 80 samples. Filter state carries over between calls, which
// is why each stream needs its own detector and its frames in order.
int16_t MorvaAgc_ProcessLevelDetector(AgcLevelDetector* detector, const int16_t* in,
                                      int16_t nrSamples) {
  // Accumulated in 64 bits: y spans 17 bits, so y^2 may pass 2^31.
  int64_t energySum = 0;
  int16_t hp = detector->highPassState;
  for (int subframe = 0; subframe < 10; ++subframe) {
    int16_t decimated[4];
    if (nrSamples == 160) {
      int16_t averaged[8];
      for (int k = 0; k < 8; ++k) {
        averaged[k] = static_cast<int16_t>((static_cast<int32_t>(in[2 * k]) + in[2 * k + 1]) >> 1);
      }
      in += 16;
      MorvaSpl_DownsampleBy2(averaged, 8, decimated, detector->downsampleState);
    } else {
      MorvaSpl_DownsampleBy2(in, 8, decimated, detector->downsampleState);
      in += 8;
    }
    for (int k = 0; k < 4; ++k) {
      int32_t y = decimated[k] + hp;
      hp = static_cast<int16_t>(((600 * y) >> 10) - decimated[k]);
      energySum += (static_cast<int64_t>(y) * y) >> 6;
    }
  }
  detector->highPassState = hp;
  const int32_t energy = static_cast<int32_t>(std::min<int64_t>(energySum, INT32_MAX));

  const int zeros = AgcLevelZeros(energy);
  // Each doubling of energy adds 2048. An energy of 65536 has 15 leading zeros and gives 0; the
  // saturated maximum has 1 and gives 28672; energies 0 and 1 both give -32768, the int16_t
  // minimum.
  const int16_t dB = static_cast<int16_t>((15 - zeros) * 2048);

  // The cap turns the long-term average from a growing mean into a sliding one, where a new frame
  // weighs 1/251.
  if (detector->counter < 250) detector->counter++;

  int32_t tmp = detector->meanShortTerm * 15 + dB;
  detector->meanShortTerm = static_cast<int16_t>(tmp >> 4);
  // The variance fields hold the mean of the squares, scaled down by 2^12. The squared mean is
  // subtracted only when the standard deviation is taken.
  tmp = ((dB * dB) >> 12) + detector->varianceShortTerm * 15;
  detector->varianceShortTerm = tmp >> 4;
  tmp = (detector->varianceShortTerm << 12) - detector->meanShortTerm * detector->meanShortTerm;
  detector->stdShortTerm = static_cast<int16_t>(MorvaSpl_Sqrt(tmp));

  const int16_t next = static_cast<int16_t>(std::min(detector->counter + 1, 32767));
  tmp = detector->meanLongTerm * detector->counter + dB;
  detector->meanLongTerm = MorvaSpl_DivW32W16ResW16(tmp, next);
  tmp = ((dB * dB) >> 12) + detector->varianceLongTerm * detector->counter;
  detector->varianceLongTerm = MorvaSpl_DivW32W16(tmp, next);
  tmp = (detector->varianceLongTerm << 12) - detector->meanLongTerm * detector->meanLongTerm;
  detector->stdLongTerm = static_cast<int16_t>(MorvaSpl_Sqrt(tmp));

  const int16_t deviation = static_cast<int16_t>(dB - detector->meanLongTerm);
  // A steady level leaves a deviation of 0 over 0 (saturated to the largest
  // quotient): the sum wraps in 32 bits, as the detector has always done.
  tmp = MorvaSpl_DivW32W16(12288 * deviation, detector->stdLongTerm);
  // After the shift by 6, the old ratio keeps 52/64 of its value and a deviation of one standard
  // deviation adds 192. Held constant, that settles at 192 / (12/64) = 1024, half of the clamp
  // limit.
  tmp = WrapAddW32(tmp, (detector->logRatio * 53248) >> 10);
  tmp >>= 6;
  detector->logRatio = static_cast<int16_t>(std::clamp<int32_t>(tmp, -2048, 2048));
  return detector->logRatio;
}

int MorvaAgc_InitDigital(DigitalAgcState* state, int16_t agcMode) {
  // Outside fixed digital mode the slow envelope starts at 2^27, which has 4 leading zeros, so
  // gains start near table entry 4 instead of at the quiet end of the table.
  state->capacitorSlow = agcMode == kAgcModeFixedDigitalValue ? 0 : 134217728;
  state->capacitorFast = 0;
  // Gains are Q16, so this is unity.
  state->gain = 65536;
  state->gatePrevious = 0;
  state->agcMode = agcMode;
  MorvaAgc_InitLevelDetector(&state->vadNearend);
  MorvaAgc_InitLevelDetector(&state->vadFarend);
  return 0;
}

// Entry i holds the Q16 gain for a squared level with i leading zeros, so each entry stands for a
// level about 3.01 dB below the one before. Returns -1 before writing any entry if the compression
// gain is out of range.
int32_t MorvaAgc_CalculateGainTable(int32_t* gainTable, int16_t compressionGaindB,
                                    int16_t targetLevelDbfs, uint8_t limiterEnable,
                                    int16_t analogTarget) {
  constexpr uint16_t kLog10 = 54426;    // log2(10), Q14
  constexpr uint16_t kLog10_2 = 49321;  // 10 log10(2), Q14
  constexpr uint16_t kLogE = 23637;     // log2(e), Q14
  constexpr int16_t kCompRatio = 3;
  constexpr int16_t kLinApprox = 22817;

  const int16_t baseGain = static_cast<int16_t>(analogTarget - targetLevelDbfs);
  const int16_t compressed = static_cast<int16_t>(
      baseGain + ((compressionGaindB - analogTarget) * (kCompRatio - 1) + 1) / kCompRatio);
  const int16_t maxGain = std::max(compressed, baseGain);

  // A compression gain of 9 gives (9 * 2 + 1) / 3 = 6. The value indexes the generator table
  // below, hence the range check.
  const int16_t diffGain =
      static_cast<int16_t>((compressionGaindB * (kCompRatio - 1) + 1) / kCompRatio);
  if (diffGain < 0 || diffGain >= kAgcGeneratorTableSize) return -1;

  const int limiterIdx = 2 + (analogTarget * 8192) / (kLog10_2 >> 1);
  const int32_t limiterLvl = targetLevelDbfs;

  const uint16_t constMaxGain = kAgcGeneratorTable[diffGain];  // Q8
  const int32_t den = 20 * constMaxGain;                       // Q8

  for (int i = 0; i < 32; ++i) {
    // With diffGain 6, entry 1 has step 0 and inLevel 98304 (6.0 in Q14); entry 4 has step 98642
    // and inLevel -338, so it takes the negative branch.
    const int32_t step = MorvaSpl_DivW32W16(
        static_cast<int16_t>((kCompRatio - 1) * (i - 1)) * kLog10_2 + 1, kCompRatio);
    const int32_t inLevel = diffGain * 16384 - step;  // Q14
    const uint32_t absInLevel = static_cast<uint32_t>(inLevel < 0 ? -inLevel : inLevel);

    const uint32_t intPart = absInLevel >> 14;
    const uint32_t fracPart = absInLevel & 0x3FFF;
    // Entry 0 has a step of -32880, about -2.007 in Q14, so the largest valid diffGain, size - 1,
    // reaches an integer part of size + 1.
    const uint32_t index = std::min<uint32_t>(intPart, kAgcGeneratorTableSize + 1);
    const uint32_t slope = static_cast<uint32_t>(kAgcGeneratorTable[index + 1] -
                                                 kAgcGeneratorTable[index]);
    uint32_t interpolated = slope * fracPart + (static_cast<uint32_t>(kAgcGeneratorTable[index]) << 14);  // Q22
    uint32_t logApprox = interpolated >> 8;  // Q14
    if (inLevel < 0) {
      // log2(1 + 2^-x) = log2(1 + 2^x) - x.
      const int zeros = MorvaSpl_NormU32(absInLevel);
      int zerosScale = 0;
      uint32_t product;
      // Keeping 17 bits of absInLevel lets the product with kLogE fit in 32 unsigned bits. The
      // shifts then bring product and interpolated to the same scale: for 131072 (8.0), zeros is
      // 14, the product is Q27 and a shift by 5 makes it Q22.
      if (zeros < 15) {
        product = (absInLevel >> (15 - zeros)) * kLogE;
        if (zeros < 9) {
          interpolated >>= 9 - zeros;
          zerosScale = 9 - zeros;
        } else {
          product >>= zeros - 9;
        }
      } else {
        product = (absInLevel * kLogE) >> 6;
      }
      logApprox = 0;
      // Both operands are unsigned, so without this test a small negative difference would wrap to
      // a huge value.
      if (product < interpolated) logApprox = (interpolated - product) >> (8 - zerosScale);
    }

    // The ratio works in wrapping 32-bit arithmetic (the shift of entry 0
    // overflows with the limiter off, and the table holds the wrapped value).
    int32_t num = WrapSubW32(WrapMulW32(maxGain * constMaxGain, 64),
                             WrapMulW32(static_cast<int32_t>(logApprox), diffGain));
    // Normalizing keeps precision in the integer division. The denominator is shifted by 8 less
    // than the numerator, which turns Q14 over Q8 into a Q14 quotient.
    const int zeros = num > (den >> 8) ? MorvaSpl_NormW32(num) : MorvaSpl_NormW32(den) + 8;
    num = static_cast<int32_t>(static_cast<uint32_t>(num) << zeros);
    const int32_t denShifted = zeros >= 8 ? static_cast<int32_t>(static_cast<uint32_t>(den) << (zeros - 8))
                                          : den >> (8 - zeros);
    num = num < 0 ? WrapSubW32(num, denShifted / 2) : WrapAddW32(num, denShifted / 2);
    int32_t y32 = denShifted != 0 ? num / denShifted : 0;  // Q14

    if (limiterEnable && i < limiterIdx) {
      // The gain rises 3.01 dB per entry, exactly as the level falls, so the output stays at
      // limiterLvl dB below full scale throughout the limited range.
      y32 = MorvaSpl_DivW32W16((i - 1) * kLog10_2 - limiterLvl * 16384 + 10, 20);
    }

    int32_t t;
    // y32 * kLog10 would pass 2^31 from about 39457 on, so larger values are halved first and
    // shifted by one bit less.
    if (y32 > 39000) {
      t = WrapAddW32(WrapMulW32(y32 >> 1, kLog10), 4096) >> 13;
    } else {
      t = WrapAddW32(WrapMulW32(y32, kLog10), 8192) >> 14;
    }
    // Adding 16 to the exponent makes the result Q16: y32 = 0 gives n = 16, f = 0 and a gain of
    // 65536.
    t = WrapAddW32(t, 16 << 14);

    if (t > 0) {
      const int n = t >> 14;
      const int32_t f = t & 0x3FFF;
      int32_t frac;
      // Two straight lines approximate 2^f - 1. They meet at f = 8192, where both give 6433, so
      // the curve has no jump.
      if (f >= 8192) {
        frac = 16384 - (((16384 - f) * (32768 - kLinApprox)) >> 13);
      } else {
        frac = (f * (kLinApprox - 16384)) >> 13;
      }
      const uint32_t power = 1u << (n & 31);
      const uint32_t fraction = n >= 14 ? static_cast<uint32_t>(frac) << ((n - 14) & 31)
                                        : static_cast<uint32_t>(frac) >> (14 - n);
      gainTable[i] = static_cast<int32_t>(power + fraction);
    } else {
      gainTable[i] = 0;
    }
  }
  return 0;
}

// Call it before processing the near-end frame it should influence. The detector must see more
// than seven frames before its result is used, as its counter starts at 3 and has to exceed 10.
int MorvaAgc_AddFarendToDigital(DigitalAgcState* state, const int16_t* farend,
                                int16_t nrSamples) {
  if (state == nullptr || farend == nullptr) return -1;
  MorvaAgc_ProcessLevelDetector(&state->vadFarend, farend, nrSamples);
  return 0;
}

int MorvaAgc_ProcessDigital(DigitalAgcState* state, const int16_t* inNear,
                            const int16_t* inNearH, int16_t* out, int16_t* outH,
                            uint32_t fs, int16_t lowLevelSignal) {
  int L;
  int shift;
  if (fs == 8000) {
    L = 8;
    shift = 3;
  } else if (fs == 16000 || fs == 32000) {
    L = 16;
    shift = 4;
  } else {
    return -1;
  }
  if (state == nullptr || inNear == nullptr || out == nullptr) return -1;
  const bool highBand = fs == 32000;
  if (highBand && (inNearH == nullptr || outH == nullptr)) return -1;

  // All later steps work in place on the output buffers, so input and output may be the same or
  // overlap.
  if (inNear != out) std::memmove(out, inNear, 10 * L * sizeof(int16_t));
  if (highBand && inNearH != outH) std::memmove(outH, inNearH, 10 * L * sizeof(int16_t));

  // Speech likelihood of the near end, lowered by far-end activity.
  int16_t logRatio = MorvaAgc_ProcessLevelDetector(&state->vadNearend, out,
                                                   static_cast<int16_t>(10 * L));
  // Equal ratios of 1024 at both ends give (3072 - 1024) >> 2 = 512, which halves the speech
  // measure.
  if (state->vadFarend.counter > 10) {
    logRatio = static_cast<int16_t>((3 * logRatio - state->vadFarend.logRatio) >> 2);
  }

  int32_t decay;
  if (logRatio > 1024) {
    decay = -65;
  } else if (logRatio < 0) {
    decay = 0;
  } else {
    // Decay is in 1/65536 per millisecond: a ratio of 1024 gives -65, about 0.1 %, and a ratio of
    // 0 holds the slow envelope so that pauses do not raise the gain.
    decay = ((-logRatio) * 65) >> 10;
  }
  if (state->agcMode != kAgcModeFixedDigitalValue) {
    const int16_t deviation = state->vadNearend.stdLongTerm;
    // Little long-term level variation suggests steady noise, so the envelope is held. Between
    // 4000 and 8096 the decay fades in linearly: 6048 gives about half.
    if (deviation < 4000) {
      decay = 0;
    } else if (deviation < 8096) {
      decay = ((deviation - 4000) * decay) >> 12;
    }
    if (lowLevelSignal != 0) decay = 0;
  }

  int32_t env[10];
  for (int k = 0; k < 10; ++k) {
    int32_t maxEnergy = 0;
    for (int n = 0; n < L; ++n) {
      // The square of -32768 is 2^30, which still fits in 32 bits.
      const int32_t e = out[k * L + n] * out[k * L + n];
      maxEnergy = std::max(maxEnergy, e);
    }
    env[k] = maxEnergy;
  }

  const int32_t* table = state->gainTable;
  int32_t gains[11];
  gains[0] = state->gain;
  int zeros = 31;
  int32_t frac = 0;
  for (int k = 0; k < 10; ++k) {
    // The fast envelope loses about 1.5 % per millisecond but jumps straight to a peak, while the
    // slow one closes only 500/65536 of the gap upwards.
    state->capacitorFast = AgcScaleDiff32(-1000, state->capacitorFast, state->capacitorFast);
    if (env[k] > state->capacitorFast) state->capacitorFast = env[k];
    if (env[k] > state->capacitorSlow) {
      state->capacitorSlow = AgcScaleDiff32(500, env[k] - state->capacitorSlow, state->capacitorSlow);
    } else {
      state->capacitorSlow = AgcScaleDiff32(decay, state->capacitorSlow, state->capacitorSlow);
    }
    const int32_t level = std::max(state->capacitorFast, state->capacitorSlow);
    // At least 1 keeps table[zeros - 1] inside the table.
    zeros = std::max(AgcLevelZeros(level), 1);
    // Removes the leading one bit and keeps the next 12 bits as the position between two entries.
    // A level of 3 * 2^28 has 2 leading zeros and frac 2048, halfway from table[2] to table[1].
    frac = (static_cast<int32_t>(static_cast<uint32_t>(level) << zeros) & 0x7FFFFFFF) >> 19;  // Q12
    gains[k + 1] = table[zeros] + static_cast<int32_t>(
        (static_cast<int64_t>(table[zeros - 1] - table[zeros]) * frac) >> 12);
  }

  // Gate: lower the gain in the absence of speech.
  int zerosFast = AgcLevelZeros(state->capacitorFast);
  const int32_t fastFraction =
      static_cast<int32_t>(static_cast<uint32_t>(state->capacitorFast) << zerosFast) & 0x7FFFFFFF;
  const int32_t fastLog = (zerosFast << 9) - (fastFraction >> 22);
  const int32_t levelLog = (zeros << 9) - (frac >> 3);
  // Both logs grow by 512 per halving of the level, so the gate opens wide when the fast envelope
  // lies far below the level in use and the short-term spread is small. zeros and frac are those
  // of the last subframe.
  int32_t gate = 1000 + fastLog - levelLog - state->vadNearend.stdShortTerm;
  if (gate < 0) {
    state->gatePrevious = 0;
  } else {
    gate = (gate + 7 * state->gatePrevious) >> 3;
    state->gatePrevious = static_cast<int16_t>(gate);
  }
  if (gate > 0) {
    // Scales the distance from table[0] by 256/256 for a gate just above 0, down to 178/256 from
    // 2500 on, so the gating sets in without a step.
    const int32_t adjust = gate < 2500 ? (2500 - gate) >> 5 : 0;
    for (int k = 0; k < 10; ++k) {
      const int32_t diff = gains[k + 1] - table[0];
      const int64_t scaled = diff > 8388608 ? static_cast<int64_t>(diff >> 8) * (178 + adjust)
                                            : (static_cast<int64_t>(diff) * (178 + adjust)) >> 8;
      gains[k + 1] = static_cast<int32_t>(table[0] + scaled);
    }
  }

  // Limiter: keep the amplified envelope below full scale.
  for (int k = 0; k < 10; ++k) {
    // Each extra bit in s divides g squared by 4, and limitShift lowers the limit by the same
    // factor: 131068 for s = 10, 32767 for s = 11. The loop then cuts the gain by 3/256 at a time
    // until the squared peak fits.
    const int s = gains[k + 1] >= 47453133 ? 16 - MorvaSpl_NormW32(gains[k + 1]) : 10;
    const int limitShift = 2 * (11 - s);
    const int32_t limit = limitShift >= 0 ? 32767 << limitShift : 32767 >> -limitShift;
    for (;;) {
      const int32_t g = (gains[k + 1] >> s) + 1;
      if (AgcMul32((env[k] >> 12) + 1, WrapMulW32(g, g)) <= limit) break;
      gains[k + 1] = gains[k + 1] > 8388607 ? (gains[k + 1] >> 8) * 253
                                            : (gains[k + 1] * 253) >> 8;
    }
  }

  // Decreases act one millisecond early.
  for (int k = 1; k < 10; ++k) gains[k] = std::min(gains[k], gains[k + 1]);
  // Becomes gains[0] of the next frame, so the gain is continuous across frames. For the same
  // reason the early decrease above leaves gains[0] alone.
  state->gain = gains[10];

  auto apply = [](int16_t x, int64_t g32) {
    const int64_t y = (x * (g32 >> 4)) >> 16;
    return static_cast<int16_t>(std::clamp<int64_t>(y, -32768, 32767));
  };
  for (int k = 0; k < 10; ++k) {
    // g32 is the gain times 16, so the step is the difference times 16 / L: 1 for 16 samples and 2
    // for 8. After L samples it arrives exactly at gains[k + 1].
    const int64_t delta = (static_cast<int64_t>(gains[k + 1]) - gains[k]) * (1 << (4 - shift));
    int64_t g32 = static_cast<int64_t>(gains[k]) * 16;
    for (int n = 0; n < L; ++n) {
      int16_t* x = &out[k * L + n];
      int16_t* xh = highBand ? &outH[k * L + n] : nullptr;
      if (k == 0) {
        // The first millisecond starts from the previous frame's gain, which the limiter has not
        // checked against this frame's peak. The test value is the output divided by 8, so 4095
        // and -4096 mark the 16-bit limits.
        const int64_t test = (*x * ((g32 + 127) >> 7)) >> 16;
        if (test > 4095) {
          *x = 32767;
        } else if (test < -4096) {
          *x = -32768;
        } else {
          *x = apply(*x, g32);
        }
        if (xh != nullptr) {
          const int64_t testH = (*xh * ((g32 + 127) >> 7)) >> 16;
          *xh = testH > 4095 ? 32767 : (testH < -4096 ? -32768 : apply(*xh, g32));
        }
      } else {
        *x = apply(*x, g32);
        if (xh != nullptr) *xh = apply(*xh, g32);
      }
      g32 += delta;
    }
  }
  return 0;
}
