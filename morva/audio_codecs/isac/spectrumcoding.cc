/*
 * Codes and decodes a frame's spectrum with a dithered quantiser and an envelope from a small
 * autoregressive model. The encoder quantises the values, fits the model to their power, writes
 * reflection coefficients and gain, and then writes the values with magnitudes computed from the
 * envelope. The decoder reads in the same order and rebuilds the same envelope. Both sides must
 * agree to the bit in dither, coefficients, gain and envelope, so those are made by shared integer
 * functions from quantised values. The public functions for the three bands are thin wrappers
 * around one encoder and one decoder.
 */
#include "morva/audio_codecs/isac/spectrumcoding.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "morva/audio_processing/spl/codec_vector_primitives.h"
#include "morva/audio_processing/spl/signal_processing_library.h"
#include "morva/audio_processing/spl/spl_isac2.h"

// Cell n lies between entries n and n + 1. The last entry is the largest int16_t, which ends the
// upward search without a bounds test.
const int16_t kIsacRcBoundaries[12] = {-32768, -31441, -27566, -21458, -13612, -4663,
                                       4663,   13612,  21458,  27566,  31441,  32767};
const int16_t kIsacRcLevels[6][11] = {
    {-32104, -29007, -23202, -15496, -9279, -2577, 5934, 17535, 24512, 29503, 32104},
    {-32104, -29503, -23494, -15261, -7309, -1399, 6158, 16381, 24512, 29503, 32104},
    {-32104, -29503, -23157, -15186, -7347, -1359, 5829, 17535, 24512, 29503, 32104},
    {-32104, -29503, -24512, -15362, -6665, -342, 6596, 14585, 24512, 29503, 32104},
    {-32104, -29503, -24512, -15005, -6564, -106, 7123, 14920, 24512, 29503, 32104},
    {-32104, -29503, -24512, -15096, -6656, -37, 7036, 14847, 24512, 29503, 32104}};
const uint16_t kIsacRcCdfs[6][12] = {
    {0, 2, 4, 129, 7707, 57485, 65495, 65527, 65529, 65531, 65533, 65535},
    {0, 2, 4, 7, 531, 25298, 64525, 65526, 65529, 65531, 65533, 65535},
    {0, 2, 4, 6, 620, 22898, 64843, 65527, 65529, 65531, 65533, 65535},
    {0, 2, 4, 6, 35, 10034, 60733, 65506, 65529, 65531, 65533, 65535},
    {0, 2, 4, 6, 36, 7567, 56727, 65385, 65529, 65531, 65533, 65535},
    {0, 2, 4, 6, 14, 6579, 57360, 65409, 65529, 65531, 65533, 65535}};
// The last boundary is the largest int32_t and likewise stops the upward search.
const int32_t kIsacGainBoundaries[19] = {0,     21,    35,     59,     99,     166,   280,
                                         475,   815,   1414,   2495,   4505,   8397,  16405,
                                         34431, 81359, 240497, 921600, 2147483647};
const int32_t kIsacGainLevels[18] = {128,  128,  128,   128,   128,   215,   364,    709,    1268,
                                     1960, 3405, 6078,  11286, 17827, 51918, 134498, 487432, 2048000};
const uint16_t kIsacGainCdf[19] = {0,     2,     4,     6,     8,     10,    12,
                                   14,    16,    1172,  11119, 29411, 51699, 64445,
                                   65527, 65529, 65531, 65533, 65535};

namespace {

// The searches begin in a cell in the middle of the table. The decoder hands the same cell number
// to its histogram search as the starting point.
constexpr int kRcStartCell = 5;
constexpr int kGainStartCell = 11;

enum class SpectrumBand { kLower, kUpper16, kUpper12 };

// Sums are taken in 64 bits and held at the 32-bit range: in 32 bits a loud
// spectrum would wrap them, and the coded values flip sign.
int32_t SatToW32(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Rows are cosines of frequency 1 to 6, scaled by 512. Sixty columns are enough for 120 bins: at
// bin 119 - j the even frequencies repeat the value and the odd ones change its sign.
struct SpectrumCosTable {
  int16_t values[6][60];
  SpectrumCosTable() {
    const double pi = std::acos(-1.0);
    for (int r = 0; r < 6; ++r) {
      for (int j = 0; j < 60; ++j) {
        values[r][j] = int16_t(std::lround(512.0 * std::cos(pi * (r + 1) * (j + 0.5) / 120.0)));
      }
    }
  }
};

// Advances the seed in place modulo 2^32, so the order of calls decides the sequence, and encoder
// and decoder must draw alike.
uint32_t DitherStep(uint32_t* seed) {
  *seed = *seed * 196314165u + 907633515u;
  return *seed;
}

// Adding half of 2^25 rounds before the shift; the result lies in -64..63, about half a quantiser
// step of 128 to either side.
int16_t DitherValue(uint32_t seed) { return int16_t(int32_t(seed + 16777216u) >> 25); }

int SpectrumValueCount(SpectrumBand band) { return band == SpectrumBand::kUpper12 ? 240 : 480; }

// The coded order of the spectrum values.
void SpectrumGather(SpectrumBand band, const int16_t* real, const int16_t* imag, int16_t* out) {
  // In this band, bins j and 239 - j are placed side by side, so the two share one envelope bin.
  // The envelope then describes the spectrum folded in the middle.
  if (band == SpectrumBand::kUpper16) {
    for (int j = 0; j < 120; ++j) {
      out[4 * j] = real[j];
      out[4 * j + 1] = imag[j];
      out[4 * j + 2] = real[239 - j];
      out[4 * j + 3] = imag[239 - j];
    }
    return;
  }
  const int bins = SpectrumValueCount(band) / 2;
  for (int j = 0; j < bins; ++j) {
    out[2 * j] = real[j];
    out[2 * j + 1] = imag[j];
  }
}

// The inverse of SpectrumGather. For kUpper12 just the lower 120 bins are coded, and the bins
// above them are cleared so that the caller gets no stale data.
void SpectrumScatter(SpectrumBand band, const double* values, double* real, double* imag) {
  if (band == SpectrumBand::kUpper16) {
    for (int j = 0; j < 120; ++j) {
      real[j] = values[4 * j];
      imag[j] = values[4 * j + 1];
      real[239 - j] = values[4 * j + 2];
      imag[239 - j] = values[4 * j + 3];
    }
    return;
  }
  const int bins = SpectrumValueCount(band) / 2;
  for (int j = 0; j < bins; ++j) {
    real[j] = values[2 * j];
    imag[j] = values[2 * j + 1];
  }
  for (int j = bins; j < kIsacSpectrumBins; ++j) real[j] = imag[j] = 0.0;
}

void SpectrumDither(SpectrumBand band, uint32_t seed, int16_t average_pitch_gain_q12,
                    int16_t* dither) {
  if (band == SpectrumBand::kLower) {
    MorvaIsac_GenerateDitherLb(dither, seed, average_pitch_gain_q12);
  } else {
    MorvaIsac_GenerateDitherUb(dither, seed, SpectrumValueCount(band));
  }
}

int SpectrumEncode(SpectrumBand band, const int16_t* real, const int16_t* imag,
                   IsacBitstream* stream, int16_t average_pitch_gain_q12) {
  const int count = SpectrumValueCount(band);
  int16_t dither[kIsacSpectrumValues];
  int16_t values[kIsacSpectrumValues];
  // The seed is the coder's range before this spectrum writes anything. The decoder reads it at
  // the same point, so the dither needs no bits; coding something earlier on one side alone would
  // break the match.
  SpectrumDither(band, stream->range, average_pitch_gain_q12, dither);
  SpectrumGather(band, real, imag, values);
  for (int n = 0; n < count; ++n) {
    // Rounds value plus dither to a multiple of 128 and takes the dither off again. With value 100
    // and dither 20, 184 is cut to 128 and the result is 108.
    const int16_t shifted = int16_t(dither[n] + values[n] + 64);
    values[n] = int16_t(int16_t(shifted & 0xFF80) - dither[n]);
  }

  uint32_t power[kIsacEnvelopeBins];
  if (band == SpectrumBand::kUpper12) {
    // This band has 240 values for 120 envelope bins, thus two per bin instead of four.
    for (int j = 0; j < 60; ++j) {
      const int16_t* q = values + 4 * j;
      power[2 * j] = (uint32_t(q[0] * q[0]) + uint32_t(q[1] * q[1])) / 2;
      power[2 * j + 1] = (uint32_t(q[2] * q[2]) + uint32_t(q[3] * q[3])) / 2;
    }
  } else {
    for (int j = 0; j < kIsacEnvelopeBins; ++j) {
      const int16_t* q = values + 4 * j;
      uint32_t sum = 0;
      for (int i = 0; i < 4; ++i) sum += uint32_t(q[i] * q[i]);
      power[j] = sum / 4;
    }
  }

  int32_t corr[kIsacArOrder + 1];
  MorvaIsac_FindCorrelation(power, corr);
  // One common shift for the whole set keeps the ratios between the lags, on which the reflection
  // coefficients depend. The shift is taken back once the energy is known.
  const int shift = MorvaSpl_NormW32(corr[0]) - 18;
  for (int32_t& c : corr) {
    c = shift < 0 ? c >> -shift : SatToW32(int64_t(c) * (int64_t(1) << shift));
  }
  int16_t rc[kIsacArOrder];
  MorvaSpl_AutoCorrToReflCoef(corr, kIsacArOrder, rc);
  // Replaces rc by the quantised levels. The predictor below must come from these, because the
  // decoder has no others.
  MorvaIsac_EncodeRc(rc, stream);
  int16_t a[kIsacArOrder + 1];
  MorvaSpl_ReflCoefToLpc(rc, kIsacArOrder, a);

  // The energy left after prediction: the quadratic form of the predictor with the correlation
  // matrix, whose entry (i, j) is corr[|i - j|].
  int64_t energy = 0;
  for (int i = 0; i <= kIsacArOrder; ++i) {
    for (int j = 0; j <= kIsacArOrder; ++j) {
      const int64_t inner = (int64_t(a[j]) * corr[std::abs(i - j)] + 256) >> 9;
      energy += (a[i] * inner + 4) >> 3;
    }
  }
  if (shift <= 0) {
    energy *= int64_t(1) << -shift;
  } else {
    // A negative sum is raised to 0 first, since it would turn into a huge number as an unsigned
    // value.
    energy = int64_t(uint64_t(std::max<int64_t>(energy, 0)) >> shift);
  }
  int32_t e32 = SatToW32(energy);
  if (e32 < 0) e32 = INT32_MAX;
  // The gain is the inverse of the residual energy, so a louder residual gives a smaller gain.
  // MorvaIsac_EncodeGain2 then replaces it by its table level before the envelope is built.
  int32_t gain = MorvaSpl_DivResultInQ31(120, e32);
  MorvaIsac_EncodeGain2(&gain, stream);

  int32_t envelope[kIsacEnvelopeBins];
  uint16_t magnitude[kIsacEnvelopeBins];
  MorvaIsac_FindInvArSpec(a, gain, envelope);
  MorvaIsac_EnvelopeMagnitude(envelope, magnitude);
  return MorvaIsac_EncLogisticMulti2(stream, values, magnitude, count,
                                     band == SpectrumBand::kUpper12);
}

// Returns the byte count, or a negative error code. The outputs are written at the very end, so a
// failed decode leaves real and imag as they were.
int SpectrumDecode(SpectrumBand band, IsacBitstream* stream, double* real, double* imag,
                   int16_t average_pitch_gain_q12) {
  const int count = SpectrumValueCount(band);
  int16_t dither[kIsacSpectrumValues];
  SpectrumDither(band, stream->range, average_pitch_gain_q12, dither);
  int16_t rc[kIsacArOrder];
  if (MorvaIsac_DecodeRc(stream, rc) < 0) return -kIsacErrorSpectrum;
  int16_t a[kIsacArOrder + 1];
  MorvaSpl_ReflCoefToLpc(rc, kIsacArOrder, a);
  int32_t gain = 0;
  if (MorvaIsac_DecodeGain2(stream, &gain) < 0) return -kIsacErrorSpectrum;
  int32_t envelope[kIsacEnvelopeBins];
  uint16_t magnitude[kIsacEnvelopeBins];
  MorvaIsac_FindInvArSpec(a, gain, envelope);
  MorvaIsac_EnvelopeMagnitude(envelope, magnitude);
  int16_t values[kIsacSpectrumValues];
  const int bytes = MorvaIsac_DecLogisticMulti2(values, stream, magnitude, dither, count,
                                                band == SpectrumBand::kUpper12);
  if (bytes <= 0) return -kIsacErrorSpectrum;

  double out[kIsacSpectrumValues];
  if (band == SpectrumBand::kLower) {
    const bool voiced = average_pitch_gain_q12 > 614;
    for (int j = 0; j < kIsacEnvelopeBins; ++j) {
      // Shrinks values where the inverse envelope is large, that is, where the signal is weak.
      // When voiced, an envelope of 0 gives a divisor of 40 and a factor of about 921 / 1024 =
      // 0.9; an envelope of 40 * 65536 gives a divisor of 80 and about 0.45.
      const int64_t offset = voiced ? 2654208 : 2195456;
      const int16_t den = MorvaSpl_SatW32ToW16(SatToW32((int64_t(envelope[j]) + offset) >> 16));
      const int32_t q = MorvaSpl_DivW32W16ResW16(voiced ? 36864 : 30720, den);
      for (int i = 4 * j; i < 4 * j + 4; ++i) {
        out[i] = double((int64_t(values[i]) * q + 512) >> 10) / 128.0;
      }
    }
  } else {
    // Dividing by 128 makes one quantiser step equal to 1.0. The upper bands skip the shrinking.
    for (int n = 0; n < count; ++n) out[n] = values[n] / 128.0;
  }
  SpectrumScatter(band, out, real, imag);
  return bytes;
}

}  // namespace

const int16_t (*MorvaIsac_SpectrumCosTable())[60] {
  // Built on the first call and then just read; C++ guarantees that concurrent first calls
  // initialise it once.
  static const SpectrumCosTable table;
  return table.values;
}

// At low pitch gain two of three neighbouring values get dither, otherwise one of two. The loops
// write whole groups, so the value count must be divisible by both 3 and 2.
void MorvaIsac_GenerateDitherLb(int16_t* dither, uint32_t seed, int16_t average_pitch_gain_q12) {
  if (average_pitch_gain_q12 < 614) {
    for (int k = 0; k < kIsacSpectrumValues; k += 3) {
      const int16_t p = DitherValue(DitherStep(&seed));
      const int16_t q = DitherValue(DitherStep(&seed));
      // Four bits of the last seed place the zero: 5 of 16 cases put it third, 5 second and 6
      // first.
      const uint32_t t = (seed >> 25) & 15;
      if (t < 5) {
        dither[k] = p, dither[k + 1] = q, dither[k + 2] = 0;
      } else if (t < 10) {
        dither[k] = p, dither[k + 1] = 0, dither[k + 2] = q;
      } else {
        dither[k] = 0, dither[k + 1] = p, dither[k + 2] = q;
      }
    }
    return;
  }
  // The dither weakens as the pitch gain rises: 614 gives 16388 / 16384, about 1, and 1843 gives
  // 4098 / 16384, about a quarter.
  const int32_t gain_q14 = 22528 - 10 * average_pitch_gain_q12;
  for (int k = 0; k < kIsacSpectrumValues; k += 2) {
    const int16_t value = DitherValue(DitherStep(&seed));
    const int at = int((seed >> 25) & 1);
    dither[k + at] = int16_t((value * gain_q14 + 8192) >> 14);
    dither[k + 1 - at] = 0;
  }
}

// The upper bands dither each value, but at a quarter of the size, in -16..15.
void MorvaIsac_GenerateDitherUb(int16_t* dither, uint32_t seed, int count) {
  for (int k = 0; k < count; ++k) dither[k] = int16_t(DitherValue(DitherStep(&seed)) >> 2);
}

// Turns the power spectrum into autocorrelations with a cosine transform. Folding the 120 bins
// halves the work: odd lags need the differences of mirrored bins, even lags the sums.
void MorvaIsac_FindCorrelation(const uint32_t* power, int32_t* correlation) {
  const int16_t(*cos)[60] = MorvaIsac_SpectrumCosTable();
  int64_t sum[60];
  int64_t diff[60];
  // Starting at 2 keeps lag 0 above zero for a silent frame, where the sums are all 0.
  int64_t c0 = 2;
  for (int j = 0; j < 60; ++j) {
    sum[j] = (int64_t(power[j]) + power[119 - j] + 16) >> 5;
    diff[j] = (int64_t(power[j]) - power[119 - j] + 16) >> 5;
    c0 += sum[j];
  }
  correlation[0] = SatToW32(c0);
  for (int k = 1; k <= kIsacArOrder; ++k) {
    const int64_t* src = (k & 1) ? diff : sum;
    int64_t acc = 0;
    for (int j = 0; j < 60; ++j) acc += (cos[k - 1][j] * src[j] + 256) >> 9;
    correlation[k] = SatToW32(acc);
  }
}

// Evaluates the gain times the squared magnitude of the predictor's frequency response, which is
// the inverse of the model's power spectrum, from the autocorrelation of the coefficients.
void MorvaIsac_FindInvArSpec(const int16_t* a, int32_t gain, int32_t* envelope) {
  const int16_t(*cos)[60] = MorvaIsac_SpectrumCosTable();
  int64_t c[kIsacArOrder + 1];
  int64_t squares = 0;
  for (int i = 0; i <= kIsacArOrder; ++i) squares += int64_t(a[i]) * a[i];
  // Lag 0 is raised by 65/64, about 1.6 percent. The other lags occur twice in the spectrum, so
  // they are shifted by 15 below where this one loses 16 bits.
  c[0] = SatToW32((int64_t(gain) * (((squares >> 6) * 65 + 32768) >> 16) + 256) >> 9);
  // Gain >> 3 with a final shift of 6 has the same scale as the full gain with a shift of 9, but
  // loses three low bits. Of the table's gains, 487432 and 2048000 take this way.
  const bool large = gain > 400000;
  const int64_t g = large ? gain >> 3 : gain;
  const int64_t rounding = large ? 32 : 256;
  const int shift = large ? 6 : 9;
  for (int k = 1; k <= kIsacArOrder; ++k) {
    int64_t acc = 16384;
    for (int n = k; n <= kIsacArOrder; ++n) acc += int64_t(a[n - k]) * a[n];
    c[k] = SatToW32((((acc >> 15) * g) + rounding) >> shift);
  }
  int64_t u[60];
  for (int n = 0; n < 60; ++n) {
    int64_t v = c[0] * 128;
    for (int k = 2; k <= 6; k += 2) v += (c[k] * cos[k - 1][n] + 2) >> 2;
    u[n] = SatToW32(v);
  }
  // Large odd lags are scaled down by s bits before the products, and the sum is scaled back
  // afterwards. The bits lost are part of the result that encoder and decoder must share.
  int t = MorvaSpl_NormW32(int32_t(c[1] != 0 ? c[1] : c[2]));
  const int s = t < 9 ? 9 - t : 0;
  for (int n = 0; n < 60; ++n) {
    int64_t d = ((c[1] >> s) * cos[0][n] + 2) >> 2;
    for (int k = 3; k <= 5; k += 2) d += ((c[k] >> s) * cos[k - 1][n] + 2) >> 2;
    d = SatToW32(d) * (int64_t(1) << s);
    // Mirrored bins have the same even part and an odd part of opposite sign, so one pass over 60
    // bins fills 120.
    envelope[119 - n] = SatToW32(u[n] - d);
    envelope[n] = SatToW32(u[n] + d);
  }
}

void MorvaIsac_EnvelopeMagnitude(const int32_t* envelope, uint16_t* magnitude) {
  // Newton's integer square root, each bin starting where the last ended; a
  // zero (or, from a corrupt payload, negative) value counts as 1 so that no
  // estimate reaches zero.
  int64_t w = int64_t(1) << (MorvaSpl_BitLength(uint32_t(envelope[0])) >> 1);
  for (int j = 0; j < kIsacEnvelopeBins; ++j) {
    // One step, then at most ten replacements: a value one below a square
    // swaps between its two roots, so the count decides which one is kept.
    const int64_t value = std::max<int64_t>(std::llabs(int64_t(envelope[j])), 1);
    // From an estimate of 8 for the value 100: 100 / 8 + 8 = 20, halved to 10; the next step gives
    // 10 again and the loop ends.
    w = (value / w + w) >> 1;
    int64_t c = (value / w + w) >> 1;
    for (int replacements = 0; c != w && replacements < 10; ++replacements) {
      w = c;
      c = (value / w + w) >> 1;
    }
    magnitude[j] = uint16_t(std::clamp<int64_t>(c, 1, 65535));
  }
}

void MorvaIsac_EncodeRc(int16_t* rc_q15, IsacBitstream* stream) {
  int cells[kIsacArOrder];
  const uint16_t* cdfs[kIsacArOrder];
  for (int k = 0; k < kIsacArOrder; ++k) {
    int cell = kRcStartCell;
    if (rc_q15[k] > kIsacRcBoundaries[cell]) {
      while (rc_q15[k] > kIsacRcBoundaries[cell + 1]) ++cell;
    } else {
      // For -20000 the search goes from cell 5 to 4, where -20000 is below -13612, and stops at 3,
      // as it is not below -21458. The comparison itself moves the cell, so the body is empty.
      while (cell > 0 && rc_q15[k] < kIsacRcBoundaries[--cell]) {
      }
    }
    cells[k] = cell;
    rc_q15[k] = kIsacRcLevels[k][cell];
    cdfs[k] = kIsacRcCdfs[k];
  }
  MorvaIsac_EncHistMulti(stream, cells, cdfs, kIsacArOrder);
}

// Yields the same levels that MorvaIsac_EncodeRc leaves in its argument. On failure rc_q15 is not
// written.
int MorvaIsac_DecodeRc(IsacBitstream* stream, int16_t* rc_q15) {
  int cells[kIsacArOrder];
  const uint16_t* cdfs[kIsacArOrder];
  uint16_t initial[kIsacArOrder];
  for (int k = 0; k < kIsacArOrder; ++k) {
    cdfs[k] = kIsacRcCdfs[k];
    initial[k] = kRcStartCell;
  }
  if (MorvaIsac_DecHistOneStepMulti(cells, stream, cdfs, initial, kIsacArOrder) < 0) {
    return -kIsacErrorSpectrum;
  }
  for (int k = 0; k < kIsacArOrder; ++k) rc_q15[k] = kIsacRcLevels[k][cells[k]];
  return 0;
}

// The search of MorvaIsac_EncodeRc on the gain table: 3000 falls into cell 10 and becomes 3405,
// and 10000 into cell 12 and becomes 11286. A gain of 0 or less ends in cell 0.
void MorvaIsac_EncodeGain2(int32_t* gain, IsacBitstream* stream) {
  int cell = kGainStartCell;
  if (*gain > kIsacGainBoundaries[cell]) {
    while (*gain > kIsacGainBoundaries[cell + 1]) ++cell;
  } else {
    while (cell > 0 && *gain < kIsacGainBoundaries[--cell]) {
    }
  }
  *gain = kIsacGainLevels[cell];
  const uint16_t* cdf = kIsacGainCdf;
  MorvaIsac_EncHistMulti(stream, &cell, &cdf, 1);
}

int MorvaIsac_DecodeGain2(IsacBitstream* stream, int32_t* gain) {
  const uint16_t* cdf = kIsacGainCdf;
  const uint16_t initial = kGainStartCell;
  int cell;
  // A failed read returns before the gain is set.
  if (MorvaIsac_DecHistOneStepMulti(&cell, stream, &cdf, &initial, 1) < 0) {
    return -kIsacErrorSpectrum;
  }
  *gain = kIsacGainLevels[cell];
  return 0;
}

int MorvaIsac_EncodeSpecLb(const int16_t* real, const int16_t* imag, IsacBitstream* stream,
                           int16_t average_pitch_gain_q12) {
  return SpectrumEncode(SpectrumBand::kLower, real, imag, stream, average_pitch_gain_q12);
}

int MorvaIsac_EncodeSpecUb16(const int16_t* real, const int16_t* imag, IsacBitstream* stream) {
  // The 0 is a filler: pitch gain affects just the lower band, in its dither and in the decoder's
  // shrinking.
  return SpectrumEncode(SpectrumBand::kUpper16, real, imag, stream, 0);
}

int MorvaIsac_EncodeSpecUb12(const int16_t* real, const int16_t* imag, IsacBitstream* stream) {
  return SpectrumEncode(SpectrumBand::kUpper12, real, imag, stream, 0);
}

int MorvaIsac_DecodeSpecLb(IsacBitstream* stream, double* real, double* imag,
                           int16_t average_pitch_gain_q12) {
  return SpectrumDecode(SpectrumBand::kLower, stream, real, imag, average_pitch_gain_q12);
}

int MorvaIsac_DecodeSpecUb16(IsacBitstream* stream, double* real, double* imag) {
  return SpectrumDecode(SpectrumBand::kUpper16, stream, real, imag, 0);
}

int MorvaIsac_DecodeSpecUb12(IsacBitstream* stream, double* real, double* imag) {
  return SpectrumDecode(SpectrumBand::kUpper12, stream, real, imag, 0);
}
