/*
 * Cancels echo in 8 or 16 kHz speech with fixed-point arithmetic on half-overlapping blocks in the
 * frequency domain. MorvaAecm_ProcessFrame cuts frames into blocks; ProcessBlock transforms them,
 * picks the far-end spectrum at the estimated delay, predicts the echo through a per-bin channel,
 * scales the near end by the resulting gains and overlap-adds. An adapting channel and a stored
 * one are compared, and the better one replaces the other. Spectra carry a Q domain that changes
 * per block, so values are aligned before use. A core is created, then initialised, then fed
 * frames; its kernels are process-wide function pointers.
 */
#include "morva/audio_processing/aecm/aecm_core.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "morva/audio_processing/spl/signal_processing_library.h"

// Rising half of a square-root Hann window, 16384 being 1.0; the falling half is read backwards
// from it. It is applied before the forward and after the inverse transform, so overlapping halves
// are weighted by squares that add up to nearly one.
const int16_t kSqrtHanningQ14[AECM_PART_LEN1] = {
    0,     399,   798,   1196,  1594,  1990,  2386,  2780,  3172,  3562,  3951,
    4337,  4720,  5101,  5478,  5853,  6224,  6591,  6954,  7313,  7668,  8019,
    8364,  8705,  9040,  9370,  9695,  10013, 10326, 10633, 10933, 11227, 11514,
    11795, 12068, 12335, 12594, 12845, 13089, 13325, 13553, 13773, 13985, 14189,
    14384, 14571, 14749, 14918, 15079, 15231, 15373, 15506, 15631, 15746, 15851,
    15947, 16034, 16111, 16179, 16237, 16286, 16325, 16354, 16373, 16384};

// Starting channel in Q12, one value per bin: 2040 is about 0.5. MorvaAecm_InitCore takes this
// table at 8 kHz and the next one at 16 kHz.
const int16_t kDefaultEchoPath8k[AECM_PART_LEN1] = {
    2040, 1815, 1590, 1498, 1405, 1395, 1385, 1418, 1451, 1506, 1562, 1644, 1726,
    1804, 1882, 1918, 1953, 1982, 2010, 2025, 2040, 2034, 2027, 2021, 2014, 1997,
    1980, 1925, 1869, 1800, 1732, 1683, 1635, 1604, 1572, 1545, 1517, 1481, 1444,
    1405, 1367, 1331, 1294, 1270, 1245, 1239, 1233, 1247, 1260, 1282, 1303, 1338,
    1373, 1407, 1441, 1470, 1499, 1524, 1549, 1565, 1582, 1601, 1621, 1649, 1676};

const int16_t kDefaultEchoPath16k[AECM_PART_LEN1] = {
    2040, 1590, 1405, 1385, 1451, 1562, 1726, 1882, 1953, 2010, 2040, 2027, 2014,
    1980, 1869, 1732, 1635, 1572, 1517, 1444, 1367, 1294, 1245, 1233, 1260, 1303,
    1373, 1441, 1499, 1549, 1582, 1621, 1676, 1741, 1802, 1861, 1921, 1983, 2040,
    2102, 2170, 2265, 2375, 2515, 2651, 2781, 2922, 3075, 3253, 3471, 3738, 3976,
    4151, 4258, 4308, 4288, 4270, 4253, 4237, 4179, 4086, 3947, 3757, 3484, 3153};

namespace {

constexpr int kAecmResolutionChannel32 = 28;
constexpr int kAecmLogLowValue = 896;  // log2 of silence, Q8
constexpr int kAecmFarEnergyMinLog = 1025;
constexpr int kAecmFarEnergyDiff = 929;
constexpr int kAecmMinMseCount = 20;
// Scales one side of the error comparison by 32 against 29 on the other, so a channel must be
// better by about a tenth to win.
constexpr int kAecmMseResolution = 5;
// Step sizes are right shifts, so the maximum step is the smallest number: 1 halves the
// correction, 10 divides it by 1024.
constexpr int kAecmMuMax = 1;
constexpr int kAecmMuMin = 10;
constexpr int kAecmMuDiff = 9;
constexpr int kAecmEnergyDevOffset = 0;
constexpr int kAecmEnergyDevTol = 400;
constexpr int kAecmFrameBufferSize = AECM_FRAME_LEN + AECM_PART_LEN;
constexpr int kAecmNlpCompLow = 3277;
constexpr int kAecmNlpCompHigh = 16384;

// Cosine and sine of whole degrees in Q13: trunc(8192 cos(k degrees)) in
// single precision, except that the quarter-turn entries 90 (sine), 180
// (cosine) and 270 (sine) have the magnitude 8191.
constexpr int16_t kAecmCosQ13[360] = {
    8192, 8190, 8187, 8180, 8172, 8160, 8147, 8130, 8112, 8091, 8067, 8041,
    8012, 7982, 7948, 7912, 7874, 7834, 7791, 7745, 7697, 7647, 7595, 7540,
    7483, 7424, 7362, 7299, 7233, 7164, 7094, 7021, 6947, 6870, 6791, 6710,
    6627, 6542, 6455, 6366, 6275, 6182, 6087, 5991, 5892, 5792, 5690, 5586,
    5481, 5374, 5265, 5155, 5043, 4930, 4815, 4698, 4580, 4461, 4341, 4219,
    4095, 3971, 3845, 3719, 3591, 3462, 3331, 3200, 3068, 2935, 2801, 2667,
    2531, 2395, 2258, 2120, 1981, 1842, 1703, 1563, 1422, 1281, 1140, 998,
    856, 713, 571, 428, 285, 142, 0, -142, -285, -428, -571, -713,
    -856, -998, -1140, -1281, -1422, -1563, -1703, -1842, -1981, -2120, -2258, -2395,
    -2531, -2667, -2801, -2935, -3068, -3200, -3331, -3462, -3591, -3719, -3845, -3971,
    -4096, -4219, -4341, -4461, -4580, -4698, -4815, -4930, -5043, -5155, -5265, -5374,
    -5481, -5586, -5690, -5792, -5892, -5991, -6087, -6182, -6275, -6366, -6455, -6542,
    -6627, -6710, -6791, -6870, -6947, -7021, -7094, -7164, -7233, -7299, -7362, -7424,
    -7483, -7540, -7595, -7647, -7697, -7745, -7791, -7834, -7874, -7912, -7948, -7982,
    -8012, -8041, -8067, -8091, -8112, -8130, -8147, -8160, -8172, -8180, -8187, -8190,
    -8191, -8190, -8187, -8180, -8172, -8160, -8147, -8130, -8112, -8091, -8067, -8041,
    -8012, -7982, -7948, -7912, -7874, -7834, -7791, -7745, -7697, -7647, -7595, -7540,
    -7483, -7424, -7362, -7299, -7233, -7164, -7094, -7021, -6947, -6870, -6791, -6710,
    -6627, -6542, -6455, -6366, -6275, -6182, -6087, -5991, -5892, -5792, -5690, -5586,
    -5481, -5374, -5265, -5155, -5043, -4930, -4815, -4698, -4580, -4461, -4341, -4219,
    -4095, -3971, -3845, -3719, -3591, -3462, -3331, -3200, -3068, -2935, -2801, -2667,
    -2531, -2395, -2258, -2120, -1981, -1842, -1703, -1563, -1422, -1281, -1140, -998,
    -856, -713, -571, -428, -285, -142, 0, 142, 285, 428, 571, 713,
    856, 998, 1140, 1281, 1422, 1563, 1703, 1842, 1981, 2120, 2258, 2395,
    2531, 2667, 2801, 2935, 3068, 3200, 3331, 3462, 3591, 3719, 3845, 3971,
    4095, 4219, 4341, 4461, 4580, 4698, 4815, 4930, 5043, 5155, 5265, 5374,
    5481, 5586, 5690, 5792, 5892, 5991, 6087, 6182, 6275, 6366, 6455, 6542,
    6627, 6710, 6791, 6870, 6947, 7021, 7094, 7164, 7233, 7299, 7362, 7424,
    7483, 7540, 7595, 7647, 7697, 7745, 7791, 7834, 7874, 7912, 7948, 7982,
    8012, 8041, 8067, 8091, 8112, 8130, 8147, 8160, 8172, 8180, 8187, 8190,
};
constexpr int16_t kAecmSinQ13[360] = {
    0, 142, 285, 428, 571, 713, 856, 998, 1140, 1281, 1422, 1563,
    1703, 1842, 1981, 2120, 2258, 2395, 2531, 2667, 2801, 2935, 3068, 3200,
    3331, 3462, 3591, 3719, 3845, 3971, 4096, 4219, 4341, 4461, 4580, 4698,
    4815, 4930, 5043, 5155, 5265, 5374, 5481, 5586, 5690, 5792, 5892, 5991,
    6087, 6182, 6275, 6366, 6455, 6542, 6627, 6710, 6791, 6870, 6947, 7021,
    7094, 7164, 7233, 7299, 7362, 7424, 7483, 7540, 7595, 7647, 7697, 7745,
    7791, 7834, 7874, 7912, 7948, 7982, 8012, 8041, 8067, 8091, 8112, 8130,
    8147, 8160, 8172, 8180, 8187, 8190, 8191, 8190, 8187, 8180, 8172, 8160,
    8147, 8130, 8112, 8091, 8067, 8041, 8012, 7982, 7948, 7912, 7874, 7834,
    7791, 7745, 7697, 7647, 7595, 7540, 7483, 7424, 7362, 7299, 7233, 7164,
    7094, 7021, 6947, 6870, 6791, 6710, 6627, 6542, 6455, 6366, 6275, 6182,
    6087, 5991, 5892, 5792, 5690, 5586, 5481, 5374, 5265, 5155, 5043, 4930,
    4815, 4698, 4580, 4461, 4341, 4219, 4096, 3971, 3845, 3719, 3591, 3462,
    3331, 3200, 3068, 2935, 2801, 2667, 2531, 2395, 2258, 2120, 1981, 1842,
    1703, 1563, 1422, 1281, 1140, 998, 856, 713, 571, 428, 285, 142,
    0, -142, -285, -428, -571, -713, -856, -998, -1140, -1281, -1422, -1563,
    -1703, -1842, -1981, -2120, -2258, -2395, -2531, -2667, -2801, -2935, -3068, -3200,
    -3331, -3462, -3591, -3719, -3845, -3971, -4095, -4219, -4341, -4461, -4580, -4698,
    -4815, -4930, -5043, -5155, -5265, -5374, -5481, -5586, -5690, -5792, -5892, -5991,
    -6087, -6182, -6275, -6366, -6455, -6542, -6627, -6710, -6791, -6870, -6947, -7021,
    -7094, -7164, -7233, -7299, -7362, -7424, -7483, -7540, -7595, -7647, -7697, -7745,
    -7791, -7834, -7874, -7912, -7948, -7982, -8012, -8041, -8067, -8091, -8112, -8130,
    -8147, -8160, -8172, -8180, -8187, -8190, -8191, -8190, -8187, -8180, -8172, -8160,
    -8147, -8130, -8112, -8091, -8067, -8041, -8012, -7982, -7948, -7912, -7874, -7834,
    -7791, -7745, -7697, -7647, -7595, -7540, -7483, -7424, -7362, -7299, -7233, -7164,
    -7094, -7021, -6947, -6870, -6791, -6710, -6627, -6542, -6455, -6366, -6275, -6182,
    -6087, -5991, -5892, -5792, -5690, -5586, -5481, -5374, -5265, -5155, -5043, -4930,
    -4815, -4698, -4580, -4461, -4341, -4219, -4096, -3971, -3845, -3719, -3591, -3462,
    -3331, -3200, -3068, -2935, -2801, -2667, -2531, -2395, -2258, -2120, -1981, -1842,
    -1703, -1563, -1422, -1281, -1140, -998, -856, -713, -571, -428, -285, -142,
};

// x shifted left by |c|, right when |c| is negative; 0 past the width, where
// a shift by the width or more is undefined and gives any value.
inline uint32_t ShiftU32(uint32_t x, int c) {
  if (c >= 32 || c <= -32) return 0;
  return c >= 0 ? x << c : x >> -c;
}
inline int32_t ShiftW32(int32_t x, int c) {
  if (c >= 32) return 0;
  if (c <= -32) return x < 0 ? -1 : 0;
  return c >= 0 ? static_cast<int32_t>(static_cast<uint32_t>(x) << c) : x >> -c;
}
inline int16_t NormU32Or32(uint32_t x) { return x == 0 ? 32 : MorvaSpl_NormU32(x); }
inline int16_t SatW16(int32_t v) { return MorvaSpl_SatW32ToW16(v); }
inline int32_t AddSatW32(int32_t a, int32_t b) {
  const int64_t sum = static_cast<int64_t>(a) + b;
  return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

// Approximates log2 in Q8 plus an offset of 896: the position of the top bit gives the whole part,
// the next 8 bits the fraction. For energy 12 in Q0 there are 28 leading zeros, so the result is
// 896 + 3 * 256 + 128 = 1792, which is 3.5 above the offset for a true 3.58. The Q domain comes
// off at the end.
int16_t LogOfEnergyInQ8(uint32_t energy, int q_domain) {
  if (energy == 0) return kAecmLogLowValue;
  const int zeros = MorvaSpl_NormU32(energy);
  const int frac = static_cast<int>(((energy << zeros) & 0x7FFFFFFF) >> 23);
  return static_cast<int16_t>(kAecmLogLowValue + ((31 - zeros) << 8) + frac -
                              (q_domain << 8));
}

// The limits INT16_MAX and INT16_MIN mark a tracker not yet started, which takes the input at
// once. Otherwise it moves a power-of-two fraction of the way, with its own rate for each
// direction. Small differences are cut to no move: 1000 towards 993 with down 3 stays 1000.
int16_t AsymFilt(int16_t old, int16_t in, int up, int down) {
  if (old == INT16_MAX || old == INT16_MIN) return in;
  if (old > in) return static_cast<int16_t>(old - ((old - in) >> down));
  return static_cast<int16_t>(old + ((in - old) >> up));
}

void ShiftHistory(int16_t* history, int16_t newest) {
  std::memmove(history + 1, history, sizeof(int16_t) * (AECM_MAX_BUF_LEN - 1));
  history[0] = newest;
}

void WindowAndFFTPlain(int16_t* fft, const int16_t* time, ComplexInt16* freq,
                       int scaling) {
  std::memset(fft, 0, sizeof(int16_t) * 4 * AECM_PART_LEN);
  for (int i = 0; i < AECM_PART_LEN; ++i) {
    fft[2 * i] = static_cast<int16_t>(
        ((time[i] << scaling) * kSqrtHanningQ14[i]) >> 14);
    fft[2 * (AECM_PART_LEN + i)] = static_cast<int16_t>(
        ((time[AECM_PART_LEN + i] << scaling) * kSqrtHanningQ14[AECM_PART_LEN - i]) >> 14);
  }
  MorvaSpl_ComplexBitReverse(fft, 7);
  MorvaSpl_ComplexFFT(fft, 7, 1);
  for (int i = 0; i < AECM_PART_LEN; ++i) {
    freq[i].real = fft[2 * i];
    // The sign is turned here and turned back in InverseFFTAndWindowPlain, so a replacement of one
    // kernel must keep the convention of the other.
    freq[i].imag = static_cast<int16_t>(-fft[2 * i + 1]);
  }
  freq[0].imag = 0;
  freq[AECM_PART_LEN].real = fft[AECM_PART_LEN2];
  freq[AECM_PART_LEN].imag = 0;
}

void InverseFFTAndWindowPlain(AecmCore* aecm, int16_t* fft, ComplexInt16* efw,
                              int16_t* output, const int16_t* nearendClean) {
  for (int k = 0; k <= AECM_PART_LEN; ++k) {
    fft[2 * k] = efw[k].real;
    fft[2 * k + 1] = static_cast<int16_t>(-efw[k].imag);
  }
  // Fills the upper half with the mirrored conjugates, at slot 128 - k for bin k, so that the
  // inverse transform gives a real signal.
  for (int k = 1; k < AECM_PART_LEN; ++k) {
    fft[4 * AECM_PART_LEN - 2 * k] = efw[k].real;
    fft[4 * AECM_PART_LEN + 1 - 2 * k] = efw[k].imag;
  }
  MorvaSpl_ComplexBitReverse(fft, 7);
  const int scale = MorvaSpl_ComplexIFFT(fft, 7, 1);
  // Undoes both scalings at once: the transform's own right shifts and the Q domain of the near
  // end. With a scale of 3 and Q5 the samples go right by 2.
  const int shift = scale - aecm->dfaCleanQDomain;
  for (int i = 0; i < AECM_PART_LEN; ++i) {
    const int32_t x = fft[2 * i];
    int32_t y = (x * kSqrtHanningQ14[i] + 8192) >> 14;
    y = ShiftW32(y, shift) + aecm->outBuf[i];
    output[i] = SatW16(y);
    const int32_t tail = (static_cast<int32_t>(fft[2 * (AECM_PART_LEN + i)]) *
                          kSqrtHanningQ14[AECM_PART_LEN - i]) >> 14;
    // The tail is stored with this block's scaling removed, so the next block can add it although
    // its Q domain may differ.
    aecm->outBuf[i] = SatW16(ShiftW32(tail, shift));
  }
  // Moves the new half of the histories down for the next block. ProcessBlock writes just the
  // upper halves, so a replacement of this kernel has to do this too.
  std::memcpy(aecm->xBuf, aecm->xBuf + AECM_PART_LEN, sizeof(int16_t) * AECM_PART_LEN);
  std::memcpy(aecm->dBufNoisy, aecm->dBufNoisy + AECM_PART_LEN,
              sizeof(int16_t) * AECM_PART_LEN);
  if (nearendClean != nullptr) {
    std::memcpy(aecm->dBufClean, aecm->dBufClean + AECM_PART_LEN,
                sizeof(int16_t) * AECM_PART_LEN);
  }
}

void CalcLinearEnergiesPlain(AecmCore* aecm, const uint16_t* far, int32_t* echoEst,
                             uint32_t* farEnergy, uint32_t* echoAdapt,
                             uint32_t* echoStored) {
  *farEnergy = 0;
  *echoAdapt = 0;
  *echoStored = 0;
  for (int k = 0; k < AECM_PART_LEN1; ++k) {
    // Q12 channel times far magnitude gives Q(12 + far_q). The largest product, 32767 * 65535,
    // still fits a signed 32-bit value.
    echoEst[k] = aecm->channelStored[k] * static_cast<int32_t>(far[k]);
    *farEnergy += far[k];
    *echoAdapt += static_cast<uint32_t>(aecm->channelAdapt16[k] * static_cast<int32_t>(far[k]));
    *echoStored += static_cast<uint32_t>(echoEst[k]);
  }
}

// Adopts the adapted channel and recomputes the echo estimate with it, since ProcessBlock filters
// that estimate later in the same block.
void StoreAdaptiveChannelPlain(AecmCore* aecm, const uint16_t* far, int32_t* echoEst) {
  std::memcpy(aecm->channelStored, aecm->channelAdapt16, sizeof(aecm->channelStored));
  for (int k = 0; k < AECM_PART_LEN1; ++k) {
    echoEst[k] = aecm->channelStored[k] * static_cast<int32_t>(far[k]);
  }
}

// Goes back to the stored channel; the 32-bit copy is rebuilt as well, or the next update would
// continue from the rejected values.
void ResetAdaptiveChannelPlain(AecmCore* aecm) {
  std::memcpy(aecm->channelAdapt16, aecm->channelStored, sizeof(aecm->channelAdapt16));
  for (int k = 0; k < AECM_PART_LEN1; ++k) {
    aecm->channelAdapt32[k] = static_cast<int32_t>(
        static_cast<uint32_t>(aecm->channelStored[k]) << 16);
  }
}

// Magnitudes of the windowed block; returns its Q domain.
int TimeToFrequencyDomain(const int16_t* time, ComplexInt16* freq,
                          uint16_t* magnitudes, uint32_t* sum) {
  alignas(16) int16_t fft[4 * AECM_PART_LEN];
  const int16_t peak = MorvaSpl_MaxAbsValueW16(time, AECM_PART_LEN2);
  // The peak decides the shift: 1000 can go up by 5 bits to 32000 but not by 6, so such a block is
  // treated as Q5. Scaling per block keeps quiet speech precise.
  const int scaling = MorvaSpl_NormW16(peak);
  MorvaAecm_WindowAndFFT.load(std::memory_order_relaxed)(fft, time, freq, scaling);
  *sum = 0;
  for (int k = 0; k <= AECM_PART_LEN; ++k) {
    const int32_t re = std::abs(static_cast<int32_t>(freq[k].real));
    const int32_t im = std::abs(static_cast<int32_t>(freq[k].imag));
    uint16_t magnitude;
    if (k == 0 || k == AECM_PART_LEN || im == 0) {
      magnitude = static_cast<uint16_t>(re);
    } else if (re == 0) {
      magnitude = static_cast<uint16_t>(im);
    } else {
      // Squared in 64 bits and held at the 32-bit top: two parts near 32768
      // square past 31 bits, and the wrapped sum would give a wrong root.
      const int64_t squares = static_cast<int64_t>(re) * re + static_cast<int64_t>(im) * im;
      magnitude = static_cast<uint16_t>(
          MorvaSpl_SqrtFloor(static_cast<int32_t>(std::min<int64_t>(squares, INT32_MAX))));
    }
    magnitudes[k] = magnitude;
    *sum += magnitude;
  }
  return scaling;
}

// Updates the log energies, the far end's floor and ceiling and the activity decision. It has to
// run before CalcStepSize, UpdateChannel and CalcSuppressionGain, which read these for the same
// block.
void CalcEnergies(AecmCore* aecm, const uint16_t* far, int far_q, uint32_t nearEner,
                  int32_t* echoEst) {
  ShiftHistory(aecm->nearLogEnergy, LogOfEnergyInQ8(nearEner, aecm->dfaNoisyQDomain));
  uint32_t farEnergy, echoAdapt, echoStored;
  MorvaAecm_CalcLinearEnergies.load(std::memory_order_relaxed)(
      aecm, far, echoEst, &farEnergy, &echoAdapt, &echoStored);
  aecm->farLogEnergy = LogOfEnergyInQ8(farEnergy, far_q);
  ShiftHistory(aecm->echoAdaptLogEnergy, LogOfEnergyInQ8(echoAdapt, 12 + far_q));
  ShiftHistory(aecm->echoStoredLogEnergy, LogOfEnergyInQ8(echoStored, 12 + far_q));

  if (aecm->farLogEnergy > kAecmFarEnergyMinLog) {
    // Shifts, not factors: the floor climbs by 1/2048 and falls by 1/8 of the gap, the ceiling
    // climbs by 1/16 and falls by 1/2048. The start-up set below is quicker to catch the level.
    int min_up = 11, min_down = 3, max_up = 4, max_down = 11;
    if (aecm->startupState == 0) {
      min_up = 8;
      min_down = 2;
      max_up = 2;
      max_down = 11;
    }
    aecm->farEnergyMin = AsymFilt(aecm->farEnergyMin, aecm->farLogEnergy, min_up, min_down);
    aecm->farEnergyMax = AsymFilt(aecm->farEnergyMax, aecm->farLogEnergy, max_up, max_down);
    aecm->farEnergyMaxMin = static_cast<int16_t>(aecm->farEnergyMax - aecm->farEnergyMin);
    // A quiet floor gets a wider margin: 2048 gives (512 * 230 >> 9) + 230 = 460, while 2560 and
    // above give 230.
    int region = 2560 - aecm->farEnergyMin;
    region = region > 0 ? (region * 230) >> 9 : 0;
    region += 230;
    if (aecm->startupState == 0 || aecm->vadUpdateCount > 1024) {
      aecm->farEnergyVAD = static_cast<int16_t>(aecm->farEnergyMin + region);
    } else if (aecm->farEnergyVAD > aecm->farLogEnergy) {
      aecm->farEnergyVAD = static_cast<int16_t>(
          aecm->farEnergyVAD + ((aecm->farLogEnergy + region - aecm->farEnergyVAD) >> 6));
      aecm->vadUpdateCount = 0;
    } else {
      aecm->vadUpdateCount++;
    }
    aecm->farEnergyMSE = static_cast<int16_t>(aecm->farEnergyVAD + (1 << 8));
  }
  if (aecm->farLogEnergy > aecm->farEnergyVAD) {
    // After start-up, a loud block with a floor-to-ceiling spread of 929 or less changes nothing,
    // and the previous decision stands.
    if (aecm->startupState == 0 || aecm->farEnergyMaxMin > kAecmFarEnergyDiff) {
      aecm->currentVADValue = 1;
    }
  } else {
    aecm->currentVADValue = 0;
  }
  if (aecm->currentVADValue && aecm->firstVAD) {
    aecm->firstVAD = 0;
    // An echo estimate above the whole near end means the channel starts too high. The 16-bit
    // values are cut to an eighth, which is 3 * 256 in Q8 log2, and the flag is set again so that
    // the next active block repeats the test.
    if (aecm->echoAdaptLogEnergy[0] > aecm->nearLogEnergy[0]) {
      for (int16_t& c : aecm->channelAdapt16) c = static_cast<int16_t>(c >> 3);
      aecm->echoAdaptLogEnergy[0] = static_cast<int16_t>(aecm->echoAdaptLogEnergy[0] - (3 << 8));
      aecm->firstVAD = 1;
    }
  }
}

// Returns the right shift used as step size; 0 means do not adapt, so the fastest step is 1.
int16_t CalcStepSize(const AecmCore* aecm) {
  if (!aecm->currentVADValue) return 0;
  if (aecm->startupState == 0) return kAecmMuMax;
  // Catches an empty range, which would otherwise divide by zero below.
  if (aecm->farEnergyMin >= aecm->farEnergyMax) return kAecmMuMin;
  const int tmp = aecm->farLogEnergy - aecm->farEnergyMin;
  // Louder far end, bigger step: 600 above the floor in a range of 1800 gives 9 - 3 = 6. At the
  // ceiling the result is 0 and is raised to 1.
  const int mu = kAecmMuDiff - (tmp * kAecmMuDiff) / aecm->farEnergyMaxMin;
  return static_cast<int16_t>(std::max(mu, kAecmMuMax));
}

// Adapts the bins towards the near-end magnitude with a normalised step, then decides between the
// two channels. Without activity mu is 0 and just the second part runs.
void UpdateChannel(AecmCore* aecm, const uint16_t* far, int far_q, const uint16_t* dfa,
                   int mu, int32_t* echoEst) {
  if (mu) {
    for (int k = 0; k < AECM_PART_LEN1; ++k) {
      const uint32_t channel = static_cast<uint32_t>(aecm->channelAdapt32[k]);
      const int zeros_ch = NormU32Or32(channel);
      const int zeros_far = NormU32Or32(far[k]);
      int shift_ch_far = 0;
      uint32_t product;
      // With at least 32 leading zeros between them the product fits 32 bits. Otherwise the
      // channel is shifted first: 2040 << 16 has 5 and a far value of 1000 has 22, so it goes
      // right by 5.
      if (zeros_ch + zeros_far > 31) {
        product = channel * far[k];
      } else {
        shift_ch_far = 32 - zeros_ch - zeros_far;
        product = (channel >> shift_ch_far) * far[k];
      }
      const int zeros_num = NormU32Or32(product);
      const int zeros_dfa = NormU32Or32(dfa[k]);
      const int tmp = zeros_dfa - 2 + aecm->dfaNoisyQDomain - kAecmResolutionChannel32 -
                      far_q + shift_ch_far;
      int xfa_q, dfa_q;
      // Both sides are brought to one Q domain. The side with less headroom sets it and keeps two
      // free bits, which leaves room for the signed difference.
      if (zeros_num > tmp + 1) {
        xfa_q = tmp;
        dfa_q = zeros_dfa - 2;
      } else {
        xfa_q = zeros_num - 2;
        dfa_q = kAecmResolutionChannel32 + far_q - aecm->dfaNoisyQDomain - shift_ch_far + xfa_q;
      }
      product = ShiftU32(product, xfa_q);
      const uint32_t near_value = ShiftU32(dfa[k], dfa_q);
      const int32_t err = static_cast<int32_t>(near_value - product);
      // Bins with a far magnitude of 16 or less in Q0 are left alone, as their error says little
      // about the echo path. At far_q 3 the raw limit is 128.
      if (err != 0 && far[k] > ShiftU32(16, far_q)) {
        const int zeros_err = MorvaSpl_NormW32(err);
        int shift_num = 0;
        int32_t update;
        const int32_t far_k = far[k];
        if (zeros_err + zeros_far > 31) {
          update = static_cast<int32_t>(static_cast<uint32_t>(err) * static_cast<uint32_t>(far_k));
        } else {
          shift_num = 32 - (zeros_err + zeros_far);
          update = static_cast<int32_t>(static_cast<uint32_t>(err >> shift_num) *
                                        static_cast<uint32_t>(far_k));
        }
        // The step shrinks with frequency: bin 0 takes it whole, bin 63 a 64th.
        update /= (k + 1);
        // Returns the correction to Q28: undoes the earlier shifts, applies the step size mu, and
        // replaces the division by the far-end power with a shift by twice the far value's bit
        // position.
        const int shift_res = shift_num + shift_ch_far - xfa_q - mu - ((30 - zeros_far) << 1);
        if (update != 0 && MorvaSpl_NormW32(update) < shift_res) {
          update = INT32_MAX;
        } else {
          update = ShiftW32(update, shift_res);
        }
        aecm->channelAdapt32[k] = AddSatW32(aecm->channelAdapt32[k], update);
        if (aecm->channelAdapt32[k] < 0) aecm->channelAdapt32[k] = 0;
        aecm->channelAdapt16[k] = static_cast<int16_t>(aecm->channelAdapt32[k] >> 16);
      }
    }
  }
  // In start-up the adapted channel is adopted on every active block, with no comparison.
  if (aecm->startupState == 0 && aecm->currentVADValue) {
    MorvaAecm_StoreAdaptiveChannel.load(std::memory_order_relaxed)(aecm, far, echoEst);
    return;
  }
  if (aecm->farLogEnergy < aecm->farEnergyMSE) {
    aecm->mseChannelCount = 0;
  } else {
    aecm->mseChannelCount++;
  }
  // A decision needs 30 loud blocks in a row, while the errors cover the newest 20, which leaves
  // 10 for the channel to settle.
  if (aecm->mseChannelCount < kAecmMinMseCount + 10) return;
  int32_t mse_stored = 0, mse_adapt = 0;
  for (int i = 0; i < kAecmMinMseCount; ++i) {
    mse_stored += std::abs(aecm->echoStoredLogEnergy[i] - aecm->nearLogEnergy[i]);
    mse_adapt += std::abs(aecm->echoAdaptLogEnergy[i] - aecm->nearLogEnergy[i]);
  }
  // The stored channel must win twice running. For example 2800 against 3200 passes, as 2800 * 32
  // = 89600 is below 29 * 3200 = 92800.
  if ((mse_stored << kAecmMseResolution) < 29 * mse_adapt &&
      (aecm->mseStoredOld << kAecmMseResolution) < 29 * aecm->mseAdaptOld) {
    MorvaAecm_ResetAdaptiveChannel.load(std::memory_order_relaxed)(aecm);
  } else if (29 * mse_stored > (mse_adapt << kAecmMseResolution) &&
             mse_adapt < aecm->mseThreshold && aecm->mseAdaptOld < aecm->mseThreshold) {
    MorvaAecm_StoreAdaptiveChannel.load(std::memory_order_relaxed)(aecm, far, echoEst);
    // INT32_MAX means none measured yet, so the first threshold is the sum of the last two errors.
    // Later ones move by 0.8 of the distance between the new error and 5/8 of the old threshold:
    // 4000 with an error of 3000 becomes 4000 + 0.8 * 500 = 4400.
    if (aecm->mseThreshold == INT32_MAX) {
      aecm->mseThreshold = mse_adapt + aecm->mseAdaptOld;
    } else {
      // Full-width products: they equal 16-bit ones while the operands fit
      // 16 bits, and do not wrap the threshold when the errors grow beyond.
      aecm->mseThreshold += static_cast<int32_t>(
          (static_cast<int64_t>(mse_adapt - ((aecm->mseThreshold * 5) >> 3)) * 205) >> 8);
    }
  }
  aecm->mseChannelCount = 0;
  aecm->mseStoredOld = mse_stored;
  aecm->mseAdaptOld = mse_adapt;
}

int16_t CalcSuppressionGain(AecmCore* aecm) {
  int16_t target = 0;
  if (aecm->currentVADValue) {
    const int de = std::abs(aecm->nearLogEnergy[0] - aecm->echoStoredLogEnergy[0] -
                            kAecmEnergyDevOffset);
    if (de < kAecmEnergyDevTol) {
      // The closer the near end is to the predicted echo, the stronger the gain (Q8). With the
      // default parameters a difference of 0 gives 3072, 100 gives 2304, 200 gives 1536 on either
      // formula, 300 gives 896 and 400 or more 256.
      if (de < 200) {
        target = static_cast<int16_t>(aecm->supGainErrParamA -
                                      (aecm->supGainErrParamDiffAB * de + 100) / 200);
      } else {
        target = static_cast<int16_t>(
            aecm->supGainErrParamD +
            (aecm->supGainErrParamDiffBD * (kAecmEnergyDevTol - de) + 100) / 200);
      }
    } else {
      target = aecm->supGainErrParamD;
    }
  }
  // Taking the larger of this target and the last one delays a drop by one block, and the
  // smoothing by 1/16 follows on top.
  const int16_t larger = std::max(target, aecm->supGainOld);
  aecm->supGainOld = target;
  aecm->supGain = static_cast<int16_t>(aecm->supGain + ((larger - aecm->supGain) >> 4));
  return aecm->supGain;
}

void ComfortNoise(AecmCore* aecm, const uint16_t* dfa, ComplexInt16* efw,
                  const int16_t* lambda) {
  // The noise estimate is held in a fixed Q15, so it does not depend on the block's scaling.
  const int shift = 15 - aecm->dfaCleanQDomain;
  int track_shift = 9;
  if (aecm->noiseEstCtr < 100) {
    aecm->noiseEstCtr++;
    track_shift = 6;
  }
  int16_t noise[AECM_PART_LEN1];
  for (int k = 0; k < AECM_PART_LEN1; ++k) {
    const int32_t v = ShiftW32(dfa[k], shift);
    int32_t& est = aecm->noiseEst[k];
    if (v < est) {
      aecm->noiseEstTooLowCtr[k] = 0;
      // Down here the shifted gap would always be 0, so the estimate steps down by 1 on every
      // fifth such block.
      if (est < (1 << track_shift)) {
        if (++aecm->noiseEstTooHighCtr[k] >= 5) {
          est--;
          aecm->noiseEstTooHighCtr[k] = 0;
        }
      } else {
        est -= (est - v) >> track_shift;
      }
    } else {
      aecm->noiseEstTooHighCtr[k] = 0;
      // Rises by 1/2048 per block. Large values are shifted before the multiplication to avoid
      // overflow; below 2048 the product would add nothing, so every fifth such block adds (est >>
      // 9) + 1.
      if ((est >> 19) > 0) {
        est = static_cast<int32_t>(static_cast<uint32_t>(est >> 11) * 2049u);
      } else if ((est >> 11) > 0) {
        est = (est * 2049) >> 11;
      } else if (++aecm->noiseEstTooLowCtr[k] >= 5) {
        est += (est >> 9) + 1;
        aecm->noiseEstTooLowCtr[k] = 0;
      }
    }
    int32_t n = est >> shift;
    if (n > 32767) {
      n = 32767;
      est = ShiftW32(32767, shift);
    }
    // Fills in what the gain took away: at a gain of 4096 (0.25) three quarters of the noise level
    // is added, at 16384 none.
    noise[k] = static_cast<int16_t>(((16384 - lambda[k]) * n) >> 14);
  }
  int16_t random[AECM_PART_LEN];
  MorvaSpl_RandUArray(random, AECM_PART_LEN, &aecm->seed);
  for (int k = 1; k < AECM_PART_LEN1; ++k) {
    // Turns a value of 0 to 32767 into an angle of 0 to 358 degrees, inside both tables.
    const int index = (359 * random[k - 1]) >> 15;
    const int16_t re = static_cast<int16_t>((noise[k] * kAecmCosQ13[index]) >> 13);
    const int16_t im = static_cast<int16_t>((-noise[k] * kAecmSinQ13[index]) >> 13);
    efw[k].real = SatW16(efw[k].real + re);
    // The last bin of a real signal has to stay real; bin 0 gets no noise at all.
    if (k < AECM_PART_LEN) efw[k].imag = SatW16(efw[k].imag + im);
  }
}

int ProcessBlock(AecmCore* aecm, const int16_t* farend, const int16_t* nearendNoisy,
                 const int16_t* nearendClean, int16_t* output) {
  alignas(16) int16_t fft[4 * AECM_PART_LEN + 2];
  ComplexInt16 dfw[AECM_PART_LEN1];
  uint16_t xfa[AECM_PART_LEN1], dfaNoisy[AECM_PART_LEN1], dfaClean[AECM_PART_LEN1];
  int32_t echoEst32[AECM_PART_LEN1];
  int16_t hnl[AECM_PART_LEN1];

  if (aecm->startupState < 2) {
    aecm->startupState = static_cast<int16_t>((aecm->totCount >= 512) + (aecm->totCount >= 1024));
  }
  std::memcpy(aecm->xBuf + AECM_PART_LEN, farend, sizeof(int16_t) * AECM_PART_LEN);
  std::memcpy(aecm->dBufNoisy + AECM_PART_LEN, nearendNoisy, sizeof(int16_t) * AECM_PART_LEN);
  if (nearendClean != nullptr) {
    std::memcpy(aecm->dBufClean + AECM_PART_LEN, nearendClean, sizeof(int16_t) * AECM_PART_LEN);
  }

  uint32_t far_sum = 0, noisy_sum = 0, clean_sum = 0;
  // dfw is shared by the transforms: the far spectrum in it is dropped, and the last near-end
  // transform, clean if given, is what the gains are applied to.
  const int far_q = TimeToFrequencyDomain(aecm->xBuf, dfw, xfa, &far_sum);
  aecm->dfaNoisyQDomainOld = aecm->dfaNoisyQDomain;
  aecm->dfaNoisyQDomain = static_cast<int16_t>(
      TimeToFrequencyDomain(aecm->dBufNoisy, dfw, dfaNoisy, &noisy_sum));
  // Without a clean near end the noisy one plays both parts, old Q domain included, because the
  // near filter needs it for rescaling.
  if (nearendClean == nullptr) {
    std::memcpy(dfaClean, dfaNoisy, sizeof(dfaClean));
    aecm->dfaCleanQDomainOld = aecm->dfaNoisyQDomainOld;
    aecm->dfaCleanQDomain = aecm->dfaNoisyQDomain;
  } else {
    aecm->dfaCleanQDomainOld = aecm->dfaCleanQDomain;
    aecm->dfaCleanQDomain = static_cast<int16_t>(
        TimeToFrequencyDomain(aecm->dBufClean, dfw, dfaClean, &clean_sum));
  }

  // MorvaAecm_InitCore sets the position to AECM_MAX_DELAY, so the first block lands at index 0.
  if (++aecm->far_history_pos >= AECM_MAX_DELAY) aecm->far_history_pos = 0;
  std::memcpy(aecm->far_history[aecm->far_history_pos], xfa, sizeof(xfa));
  aecm->far_q_domains[aecm->far_history_pos] = far_q;

  int delay = Morva_DelayEstimatorProcessFix(aecm->delay_estimator, xfa, dfaNoisy,
                                             AECM_PART_LEN1, far_q, aecm->dfaNoisyQDomain);
  if (delay == -1) return -1;
  if (delay == -2) delay = 0;
  if (aecm->fixedDelay >= 0) delay = aecm->fixedDelay;
  int position = aecm->far_history_pos - delay;
  if (position < 0) position += AECM_MAX_DELAY;
  const uint16_t* far_aligned = aecm->far_history[position];
  const int far_q_aligned = aecm->far_q_domains[position];

  CalcEnergies(aecm, far_aligned, far_q_aligned, noisy_sum, echoEst32);
  const int16_t mu = CalcStepSize(aecm);
  aecm->totCount++;
  UpdateChannel(aecm, far_aligned, far_q_aligned, dfaNoisy, mu, echoEst32);
  const int16_t supGain = CalcSuppressionGain(aecm);

  int numPosCoef = 0;
  for (int k = 0; k < AECM_PART_LEN1; ++k) {
    // Moves 50/256, about a fifth, towards the new estimate. The unsigned product avoids signed
    // overflow.
    aecm->echoFilt[k] += static_cast<int32_t>(
        static_cast<uint32_t>(echoEst32[k] - aecm->echoFilt[k]) * 50u) >> 8;
    const int zeros32 = MorvaSpl_NormW32(aecm->echoFilt[k]) + 1;
    const int zeros16 = MorvaSpl_NormW16(supGain) + 1;
    uint32_t gained;
    int resolution_diff;
    // If the product fits, it is taken in full. Otherwise t bits are dropped from one of the
    // factors, and resolution_diff records the loss so the later ratio still comes out in Q14.
    if (zeros32 + zeros16 > 16) {
      gained = static_cast<uint32_t>(aecm->echoFilt[k]) * static_cast<uint32_t>(supGain);
      resolution_diff = 14 - 12 - 8 + aecm->dfaCleanQDomain - far_q_aligned;
    } else {
      const int t = 17 - zeros32 - zeros16;
      resolution_diff = 14 + t - 12 - 8 + aecm->dfaCleanQDomain - far_q_aligned;
      if (zeros32 > t) {
        gained = static_cast<uint32_t>(aecm->echoFilt[k]) *
                 static_cast<uint32_t>(supGain >> t);
      } else {
        gained = static_cast<uint32_t>(aecm->echoFilt[k] >> t) *
                 static_cast<uint32_t>(supGain);
      }
    }
    const int zeros_near = MorvaSpl_NormW16(aecm->nearFilt[k]);
    const int dq = aecm->dfaCleanQDomain - aecm->dfaCleanQDomainOld;
    int32_t a;
    int q_diff;
    // The filtered magnitude is still in the last block's Q domain. If it cannot be moved all the
    // way up, both values meet at a lower one: 10000 going up 4 bits stops at 20000, and the new
    // magnitude goes down by 3.
    if (aecm->nearFilt[k] && zeros_near < dq) {
      a = aecm->nearFilt[k] << zeros_near;
      q_diff = zeros_near - dq;
    } else {
      a = ShiftW32(aecm->nearFilt[k], dq);
      q_diff = 0;
    }
    const int32_t b = ShiftW32(dfaClean[k], q_diff);
    const int32_t v = a + ((b - a) >> 4);
    // Lifts the result to the new Q domain, or holds it at the top if it does not fit. In that
    // example a new magnitude of 8000 counts as 1000, gives 18812, and cannot go up 3 bits.
    if (v != 0 && -q_diff > MorvaSpl_NormW16(SatW16(v))) {
      aecm->nearFilt[k] = INT16_MAX;
    } else {
      aecm->nearFilt[k] = SatW16(ShiftW32(v, -q_diff));
    }
    // Order matters here: no echo leaves the bin open, and echo without a near end closes it
    // before the division by nearFilt.
    if (gained == 0) {
      hnl[k] = 16384;
    } else if (aecm->nearFilt[k] == 0) {
      hnl[k] = 0;
    } else {
      const uint32_t near_value = static_cast<uint32_t>(aecm->nearFilt[k]);
      int32_t r = static_cast<int32_t>(
          ShiftU32((gained + near_value / 2) / near_value, resolution_diff));
      if (r > 16384) {
        hnl[k] = 0;
      } else if (r < 0) {
        hnl[k] = 16384;
      } else {
        hnl[k] = static_cast<int16_t>(std::max(16384 - r, 0));
      }
    }
    if (hnl[k]) numPosCoef++;
  }
  if (aecm->mult == 2) {
    int32_t avg = 0;
    for (int k = 0; k < AECM_PART_LEN1; ++k) {
      hnl[k] = static_cast<int16_t>((hnl[k] * hnl[k]) >> 14);
    }
    // The mean over bins 4 to 24, 21 of them, caps the bins from 24 up, so high bins open no wider
    // than the low ones do on average.
    for (int k = 4; k <= 24; ++k) avg += hnl[k];
    avg /= 21;
    for (int k = 24; k < AECM_PART_LEN1; ++k) {
      if (hnl[k] > avg) hnl[k] = static_cast<int16_t>(avg);
    }
  }
  ComplexInt16 efw[AECM_PART_LEN1];
  for (int k = 0; k < AECM_PART_LEN1; ++k) {
    if (aecm->nlpFlag) {
      if (hnl[k] > kAecmNlpCompHigh) {
        hnl[k] = kAecmNlpCompHigh;
      } else if (hnl[k] < kAecmNlpCompLow) {
        hnl[k] = 0;
      }
      // With fewer than 3 open bins the block is taken as pure echo and muted.
      if (numPosCoef < 3) hnl[k] = 0;
    }
    efw[k].real = static_cast<int16_t>((dfw[k].real * hnl[k] + 8192) >> 14);
    efw[k].imag = static_cast<int16_t>((dfw[k].imag * hnl[k] + 8192) >> 14);
  }
  if (aecm->cngMode == 1) ComfortNoise(aecm, dfaClean, efw, hnl);
  MorvaAecm_InverseFFTAndWindow.load(std::memory_order_relaxed)(aecm, fft, efw, output,
                                                                nearendClean);
  return 0;
}

}  // namespace

std::atomic<AecmWindowAndFFTFn> MorvaAecm_WindowAndFFT{&WindowAndFFTPlain};
std::atomic<AecmInverseFFTAndWindowFn> MorvaAecm_InverseFFTAndWindow{&InverseFFTAndWindowPlain};
std::atomic<AecmCalcLinearEnergiesFn> MorvaAecm_CalcLinearEnergies{&CalcLinearEnergiesPlain};
std::atomic<AecmStoreAdaptiveChannelFn> MorvaAecm_StoreAdaptiveChannel{&StoreAdaptiveChannelPlain};
std::atomic<AecmResetAdaptiveChannelFn> MorvaAecm_ResetAdaptiveChannel{&ResetAdaptiveChannelPlain};

const int16_t* AecmCosTable() { return kAecmCosQ13; }
const int16_t* AecmSinTable() { return kAecmSinQ13; }

int MorvaAecm_CreateCore(AecmCore** aecm_out) {
  if (aecm_out == nullptr) return -1;
  *aecm_out = nullptr;
  AecmCore* aecm = new (std::nothrow) AecmCore();
  if (aecm == nullptr) return -1;
  // The chain stops at the first failure, and the partly built core goes to MorvaAecm_FreeCore.
  // The caller's pointer is set last, so it stays null on failure.
  bool ok = Morva_CreateBuffer(&aecm->farFrameBuf, kAecmFrameBufferSize, sizeof(int16_t)) == 0 &&
            Morva_CreateBuffer(&aecm->nearNoisyFrameBuf, kAecmFrameBufferSize, sizeof(int16_t)) == 0 &&
            Morva_CreateBuffer(&aecm->nearCleanFrameBuf, kAecmFrameBufferSize, sizeof(int16_t)) == 0 &&
            Morva_CreateBuffer(&aecm->outFrameBuf, kAecmFrameBufferSize, sizeof(int16_t)) == 0;
  if (ok) {
    aecm->delay_estimator = Morva_CreateDelayEstimator(AECM_PART_LEN1, AECM_MAX_DELAY, 0);
    ok = aecm->delay_estimator != nullptr;
  }
  if (!ok) {
    MorvaAecm_FreeCore(aecm);
    return -1;
  }
  *aecm_out = aecm;
  return 0;
}

int MorvaAecm_FreeCore(AecmCore* aecm) {
  if (aecm == nullptr) return -1;
  Morva_FreeBuffer(aecm->farFrameBuf);
  Morva_FreeBuffer(aecm->nearNoisyFrameBuf);
  Morva_FreeBuffer(aecm->nearCleanFrameBuf);
  Morva_FreeBuffer(aecm->outFrameBuf);
  Morva_FreeDelayEstimator(aecm->delay_estimator);
  delete aecm;
  return 0;
}

void MorvaAecm_InitEchoPathCore(AecmCore* aecm, const int16_t* echo_path) {
  std::memcpy(aecm->channelStored, echo_path, sizeof(aecm->channelStored));
  std::memcpy(aecm->channelAdapt16, echo_path, sizeof(aecm->channelAdapt16));
  for (int k = 0; k < AECM_PART_LEN1; ++k) {
    aecm->channelAdapt32[k] = static_cast<int32_t>(static_cast<uint32_t>(echo_path[k]) << 16);
  }
  aecm->mseAdaptOld = 1000;
  aecm->mseStoredOld = 1000;
  aecm->mseThreshold = INT32_MAX;
  aecm->mseChannelCount = 0;
}

int MorvaAecm_InitCore(AecmCore* aecm, int sampFreq) {
  if (sampFreq != 8000 && sampFreq != 16000) return -1;
  aecm->mult = static_cast<int16_t>(sampFreq / 8000);
  Morva_InitBuffer(aecm->farFrameBuf);
  Morva_InitBuffer(aecm->nearNoisyFrameBuf);
  Morva_InitBuffer(aecm->nearCleanFrameBuf);
  Morva_InitBuffer(aecm->outFrameBuf);
  std::memset(aecm->xBuf, 0, sizeof(aecm->xBuf));
  std::memset(aecm->dBufNoisy, 0, sizeof(aecm->dBufNoisy));
  std::memset(aecm->dBufClean, 0, sizeof(aecm->dBufClean));
  std::memset(aecm->outBuf, 0, sizeof(aecm->outBuf));
  aecm->seed = 666;
  aecm->totCount = 0;
  if (Morva_InitDelayEstimator(aecm->delay_estimator) != 0) return -1;
  std::memset(aecm->far_history, 0, sizeof(aecm->far_history));
  std::memset(aecm->far_q_domains, 0, sizeof(aecm->far_q_domains));
  aecm->far_history_pos = AECM_MAX_DELAY;
  aecm->nlpFlag = 1;
  aecm->fixedDelay = -1;
  aecm->dfaCleanQDomain = aecm->dfaCleanQDomainOld = 0;
  aecm->dfaNoisyQDomain = aecm->dfaNoisyQDomainOld = 0;
  std::memset(aecm->nearLogEnergy, 0, sizeof(aecm->nearLogEnergy));
  aecm->farLogEnergy = 0;
  std::memset(aecm->echoAdaptLogEnergy, 0, sizeof(aecm->echoAdaptLogEnergy));
  std::memset(aecm->echoStoredLogEnergy, 0, sizeof(aecm->echoStoredLogEnergy));
  MorvaAecm_InitEchoPathCore(aecm, aecm->mult == 1 ? kDefaultEchoPath8k : kDefaultEchoPath16k);
  std::memset(aecm->echoFilt, 0, sizeof(aecm->echoFilt));
  std::memset(aecm->nearFilt, 0, sizeof(aecm->nearFilt));
  aecm->noiseEstCtr = 0;
  aecm->cngMode = 1;
  std::memset(aecm->noiseEstTooHighCtr, 0, sizeof(aecm->noiseEstTooHighCtr));
  std::memset(aecm->noiseEstTooLowCtr, 0, sizeof(aecm->noiseEstTooLowCtr));
  for (int k = 0; k < AECM_PART_LEN1; ++k) {
    // The noise starts higher at low bins: 65 * 65 << 8 = 1081600 at bin 0, falling to 34 * 34 <<
    // 8 = 295936 from bin 31.
    const int base = k < 31 ? 65 - k : 34;
    aecm->noiseEst[k] = (base * base) << 8;
  }
  // The extremes make AsymFilt take the first far-end level as it is.
  aecm->farEnergyMin = INT16_MAX;
  aecm->farEnergyMax = INT16_MIN;
  aecm->farEnergyMaxMin = 0;
  aecm->farEnergyVAD = kAecmFarEnergyMinLog;
  aecm->farEnergyMSE = 0;
  aecm->currentVADValue = 0;
  aecm->vadUpdateCount = 0;
  aecm->firstVAD = 1;
  aecm->startupState = 0;
  aecm->supGain = 256;
  aecm->supGainOld = 256;
  aecm->supGainErrParamA = 3072;
  aecm->supGainErrParamD = 256;
  aecm->supGainErrParamDiffAB = 3072 - 1536;
  aecm->supGainErrParamDiffBD = 1536 - 256;
  // Puts the plain kernels back for the whole process, so a replacement kernel has to be set after
  // this call, and initialising one core affects the others.
  MorvaAecm_WindowAndFFT.store(&WindowAndFFTPlain);
  MorvaAecm_InverseFFTAndWindow.store(&InverseFFTAndWindowPlain);
  MorvaAecm_CalcLinearEnergies.store(&CalcLinearEnergiesPlain);
  MorvaAecm_StoreAdaptiveChannel.store(&StoreAdaptiveChannelPlain);
  MorvaAecm_ResetAdaptiveChannel.store(&ResetAdaptiveChannelPlain);
  return 0;
}

int MorvaAecm_ProcessFrame(AecmCore* aecm, const int16_t* farend,
                           const int16_t* nearendNoisy, const int16_t* nearendClean,
                           int16_t* out) {
  Morva_WriteBuffer(aecm->farFrameBuf, farend, AECM_FRAME_LEN);
  Morva_WriteBuffer(aecm->nearNoisyFrameBuf, nearendNoisy, AECM_FRAME_LEN);
  if (nearendClean != nullptr) Morva_WriteBuffer(aecm->nearCleanFrameBuf, nearendClean, AECM_FRAME_LEN);
  int16_t far_block[AECM_PART_LEN], noisy_block[AECM_PART_LEN], clean_block[AECM_PART_LEN];
  int16_t output[AECM_PART_LEN];
  // The near buffers are read in step with the far one, so its fill level alone decides how many
  // blocks run.
  while (Morva_available_read(aecm->farFrameBuf) >= AECM_PART_LEN) {
    void* far_ptr = nullptr;
    void* noisy_ptr = nullptr;
    void* clean_ptr = nullptr;
    Morva_ReadBuffer(aecm->farFrameBuf, &far_ptr, far_block, AECM_PART_LEN);
    Morva_ReadBuffer(aecm->nearNoisyFrameBuf, &noisy_ptr, noisy_block, AECM_PART_LEN);
    if (nearendClean != nullptr) {
      Morva_ReadBuffer(aecm->nearCleanFrameBuf, &clean_ptr, clean_block, AECM_PART_LEN);
    }
    if (ProcessBlock(aecm, static_cast<const int16_t*>(far_ptr),
                     static_cast<const int16_t*>(noisy_ptr),
                     static_cast<const int16_t*>(clean_ptr), output) == -1) {
      return -1;
    }
    Morva_WriteBuffer(aecm->outFrameBuf, output, AECM_PART_LEN);
  }
  const int available = static_cast<int>(Morva_available_read(aecm->outFrameBuf));
  if (available < AECM_FRAME_LEN) {
    // With too few samples the read position goes back by the shortfall, so a full frame can still
    // be delivered while the blocks catch up.
    Morva_MoveReadPosition(aecm->outFrameBuf, available - AECM_FRAME_LEN);
  }
  void* out_ptr = nullptr;
  Morva_ReadBuffer(aecm->outFrameBuf, &out_ptr, out, AECM_FRAME_LEN);
  // The read may return a pointer into the ring instead of filling out; then the samples are
  // copied.
  if (out_ptr != out) std::memcpy(out, out_ptr, sizeof(int16_t) * AECM_FRAME_LEN);
  return 0;
}
