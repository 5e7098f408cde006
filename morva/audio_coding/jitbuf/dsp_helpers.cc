/*
 * Turns speech samples into the measures and blends a jitter buffer needs, in integer arithmetic.
 * Samples are decimated to 4 kHz, and peaks found in a 4 kHz correlation are refined to full-rate
 * positions by a parabola. Lag search, energies and roots supply similarity scores, while the
 * mixing and fading routines apply gains sample by sample. No state is kept here: seeds, gains and
 * weights belong to the caller and pass through pointers, so successive blocks continue where the
 * last one ended.
 */
#include "morva/audio_coding/jitbuf/dsp_helpers.h"

#include <algorithm>

#include "morva/audio_processing/spl/codec_vector_primitives.h"
#include "morva/audio_processing/spl/signal_processing_library.h"

namespace {

// The taps sum to 4096, 4095 and 4109, which is about 1.0 in Q12, so decimation leaves the signal
// level nearly unchanged.
constexpr int16_t kDownSample8k[3] = {1229, 1638, 1229};
constexpr int16_t kDownSample16k[5] = {614, 819, 1229, 819, 614};
constexpr int16_t kDownSample32k[7] = {584, 512, 625, 667, 625, 512, 584};

// The parabola grid: rows for offsets from -1/2 to +1/2 of the 4 kHz
// spacing (the union of the halves, quarters, eighths and twelfths), with
// the weights of x^2 / 2 and x / 2 (x from the left value, in units of
// 1/128) that give the parabola's value there.
constexpr int kFitRows = 17;
constexpr int kFitCentre = 8;
constexpr int16_t kFitOffsetIn24ths[kFitRows] = {-12, -10, -9, -8, -6, -4, -3, -2, 0,
                                                 2,   3,   4,  6,  8,  9,  10, 12};
// With x = 128 (24 + offset) / 24, this row holds x^2 / 128 and the next holds x, both rounded.
// Offset -12 gives x = 64, hence 32 and 64.
constexpr int16_t kFitWeight1[kFitRows] = {32, 44, 50, 57, 72, 89, 98, 108, 128,
                                           150, 162, 174, 200, 228, 242, 257, 288};
constexpr int16_t kFitWeight2[kFitRows] = {64, 75, 80, 85, 96, 107, 112, 117, 128,
                                           139, 144, 149, 160, 171, 176, 181, 192};
// Which rows each resolution uses, from the centre outward (right side;
// the left side mirrors it).
constexpr int8_t kFitHalves[] = {8, 16};
constexpr int8_t kFitQuarters[] = {8, 12, 16};
constexpr int8_t kFitEighths[] = {8, 10, 12, 14, 16};
constexpr int8_t kFitTwelfths[] = {8, 9, 11, 12, 13, 15, 16};

// At the centre row both weights are 128 and the sum reduces to 256 times the middle value, so an
// unrefined peak keeps its exact height.
int32_t FitValue(int32_t p, int32_t h, int32_t left, int row) {
  return (p * kFitWeight1[row] + h * kFitWeight2[row] + left * 256) / 256;
}

// The parabola at a row exactly, times 1152, less 1152 x the left value:
// with u = (24 + offset) / 24 from the left value, 1152 (h u / 2 + p u^2 / 2).
int64_t FitExact(int32_t p, int32_t h, int row) {
  const int64_t u = 24 + kFitOffsetIn24ths[row];
  return 24 * int64_t{h} * u + int64_t{p} * u * u;
}

}  // namespace

int16_t MorvaJitBuf_CalcFsMult(int frequency) {
  switch (frequency) {
    case 16000:
      return 2;
    case 32000:
      return 4;
    case 48000:
      return 6;
    default:
      // 8000 shares this result with unlisted rates such as 44100, so a 1 does not prove the rate
      // is 8 kHz.
      return 1;
  }
}

int MorvaJitBuf_DownSampleTo4kHz(const int16_t* in, int length, int frequency, int16_t* out,
                                 int out_length, int compensate_delay) {
  const int16_t* coefficients;
  int taps;
  int factor;
  int delay;
  switch (frequency) {
    case 8000:
      coefficients = kDownSample8k;
      taps = 3;
      factor = 2;
      delay = 2;
      break;
    case 16000:
      coefficients = kDownSample16k;
      taps = 5;
      factor = 4;
      delay = 3;
      break;
    case 32000:
      coefficients = kDownSample32k;
      taps = 7;
      factor = 8;
      delay = 4;
      break;
    default:
      return -1;
  }
  if (!compensate_delay) delay = 0;
  if (length < taps) return -1;
  // Starting taps - 1 samples in gives the filter real history to reach back to. At 8 kHz, 110
  // compensated outputs need 2 + 2 * 109 + 2 + 1 = 223 input samples.
  return MorvaSpl_DecimateFir(in + taps - 1, length - (taps - 1), out, out_length, coefficients,
                              taps, factor, delay);
}

void MorvaJitBuf_MixVoiceUnvoice(int16_t* out, const int16_t* voiced, const int16_t* unvoiced,
                                 int16_t* weight, int16_t step, int length) {
  // The weight is not clamped, so the caller must choose step and length that keep it within
  // 0..16384. From 16384, a step of 4096 reaches 0 after four samples.
  int32_t w = *weight;
  for (int i = 0; i < length; ++i) {
    out[i] = static_cast<int16_t>((voiced[i] * w + unvoiced[i] * (16384 - w) + 8192) >> 14);
    w -= step;
  }
  *weight = static_cast<int16_t>(w);
}

void MorvaJitBuf_UnmuteSignal(const int16_t* in, int16_t* gain, int16_t* out, int16_t step,
                              int length) {
  int32_t g = *gain;
  // The finer Q20 accumulator lets steps below one Q14 unit add up. Only the Q14 gain is handed
  // back, so the next call restarts from the middle of that unit.
  int32_t accumulator = g * 64 + 32;  // Q20 with rounding
  for (int i = 0; i < length; ++i) {
    out[i] = static_cast<int16_t>((in[i] * g + 8192) >> 14);
    // The gain moves after the sample is written, so the first sample uses the incoming gain. From
    // 0 with step 4194, full level is first applied at index 251.
    accumulator = std::max(accumulator + step, 0);
    g = std::min(accumulator >> 6, 16384);
  }
  *gain = static_cast<int16_t>(g);
}

void MorvaJitBuf_MuteSignal(int16_t* signal, int16_t step, int length) {
  int32_t accumulator = 0x100020;  // 1.0 in Q20 with rounding
  for (int i = 0; i < length; ++i) {
    signal[i] = static_cast<int16_t>((signal[i] * (accumulator >> 6) + 8192) >> 14);
    // Stopping at 0 keeps a long fade silent instead of letting the gain turn negative and invert
    // the signal.
    accumulator = std::max(accumulator - step, 0);
  }
}

void MorvaJitBuf_RandomVec(uint32_t* seed, int16_t* out, int length, int16_t increment) {
  // The seed moves before the lookup, so the entry at the incoming seed is skipped. A negative
  // increment wraps in unsigned arithmetic and walks the table backwards.
  for (int i = 0; i < length; ++i) {
    *seed += static_cast<uint32_t>(increment);
    out[i] = kJitBufRandomTable[*seed & 255];
  }
}

int16_t MorvaJitBuf_MinDistortion(const int16_t* end, int16_t min_lag, int16_t max_lag,
                                  int16_t length, int32_t* distortion) {
  int16_t best_lag = min_lag;
  int32_t best = INT32_MAX;
  for (int lag = min_lag; lag <= max_lag; ++lag) {
    // Even 32767 differences of 65535 stay below INT32_MAX, so the sum cannot overflow. INT32_MAX
    // therefore survives only when the lag range is empty, which yields min_lag with distortion 0.
    int32_t sum = 0;
    // Reads go back to end - length - lag, so that much history must exist before the end pointer
    // for max_lag.
    for (int i = -length; i < 0; ++i) {
      const int32_t difference = end[i] - end[i - lag];
      sum += difference < 0 ? -difference : difference;
    }
    if (sum < best) {
      best = sum;
      best_lag = static_cast<int16_t>(lag);
    }
  }
  *distortion = best == INT32_MAX ? 0 : best;
  return best_lag;
}

void MorvaJitBuf_ParabolicFit(const int16_t* values, int16_t fs_mult, int16_t* position,
                              int16_t* value) {
  const int32_t left = values[0];
  const int32_t middle = values[1];
  const int32_t right = values[2];
  // With u counted in spacings from the left value, the curve is left + h u / 2 + p u^2 / 2, which
  // passes through all three values.
  const int32_t h = 4 * middle - 3 * left - right;
  const int32_t p = left + right - 2 * middle;
  const int8_t* rows;
  int count;
  switch (fs_mult) {
    case 1:
      rows = kFitHalves;
      // The byte size equals the row count only because the entries are int8_t.
      count = static_cast<int>(sizeof(kFitHalves));
      break;
    case 2:
      rows = kFitQuarters;
      count = static_cast<int>(sizeof(kFitQuarters));
      break;
    case 4:
      rows = kFitEighths;
      count = static_cast<int>(sizeof(kFitEighths));
      break;
    default:
      rows = kFitTwelfths;
      count = static_cast<int>(sizeof(kFitTwelfths));
      break;
  }
  // From the centre toward the larger neighbour while the parabola rises
  // (compared exactly, so that the grid point nearest its top is kept; on a
  // tie the one nearer the centre).
  const bool rightward = right > left;
  int best_row = kFitCentre;
  int64_t best = FitExact(p, h, kFitCentre);
  // Equal neighbours put the turning point at the centre, so there is no side to search.
  if (right != left) {
    for (int k = 1; k < count; ++k) {
      const int row = rightward ? rows[k] : 2 * kFitCentre - rows[k];
      const int64_t candidate = FitExact(p, h, row);
      // Once the curve stops rising on this side it cannot rise again, so the remaining rows need
      // no test.
      if (candidate <= best) break;
      best = candidate;
      best_row = row;
    }
  }
  // One spacing is 24 units and 2 fs_mult samples. Values 0, 100, 400 at index 3 with fs_mult 1
  // choose offset 12, giving position 6 + 1 = 7 and value 225.
  const int offset = kFitOffsetIn24ths[best_row] * fs_mult / 12;
  *position = static_cast<int16_t>(2 * fs_mult * *position + offset);
  *value = static_cast<int16_t>(std::clamp<int32_t>(FitValue(p, h, left, best_row), INT16_MIN, INT16_MAX));
}

void MorvaJitBuf_PeakDetection(int16_t* values, int16_t length, int16_t peaks, int16_t fs_mult,
                               int16_t* positions, int16_t* peak_values) {
  const int range = peaks > 1 ? length - 1 : length;
  for (int k = 0; k < peaks; ++k) {
    const int index = MorvaSpl_MaxIndexW16(values, range);
    // Entries from k on are then left as the caller had them.
    if (index < 0) return;
    if (index == 0) {
      positions[k] = 0;
      peak_values[k] = values[0];
    } else if (index == length - 1) {
      positions[k] = static_cast<int16_t>(2 * fs_mult * index);
      peak_values[k] = static_cast<int16_t>((values[index] + values[index - 1]) >> 1);
    } else {
      // The fit reads the 4 kHz index from this slot and overwrites it with the full-rate
      // position, so it must be stored first.
      positions[k] = static_cast<int16_t>(index);
      MorvaJitBuf_ParabolicFit(values + index - 1, fs_mult, &positions[k], &peak_values[k]);
    }
    const int from = std::max(0, index - 2);
    // The clearing reaches the last value even when the search excludes it, which also changes the
    // right neighbour seen by later fits.
    const int to = std::min<int>(length - 1, index + 2);
    for (int i = from; i <= to; ++i) values[i] = 0;
  }
}

uint32_t MorvaJitBuf_Sqrt64(uint64_t value) {
  uint64_t root = 0;
  uint64_t bit = uint64_t{1} << 62;
  while (bit > value) bit >>= 2;
  // Settles one result bit per pass. For 10, bit 4 leaves 6 with root 4, then bit 1 leaves 1 with
  // root 3.
  while (bit != 0) {
    if (value >= root + bit) {
      value -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
    bit >>= 2;
  }
  return static_cast<uint32_t>(root);
}

int32_t MorvaJitBuf_NormaliseEven(int64_t value, int16_t* shift) {
  *shift = 0;
  if (value <= 0) return 0;
  int s = 0;
  // Moving two bits at a time keeps the shift even. 2^30 becomes 2^28 with shift -2, and 1 becomes
  // 2^28 with shift 28.
  while (value >= (int64_t{1} << 30)) {
    value >>= 2;
    s -= 2;
  }
  while (value < (int64_t{1} << 28)) {
    value <<= 2;
    s += 2;
  }
  *shift = static_cast<int16_t>(s);
  return static_cast<int32_t>(value);
}

int16_t MorvaJitBuf_NormalisedCorrelationQ14(int64_t correlation, int64_t energy1,
                                             int64_t energy2) {
  if (energy1 <= 0 || energy2 <= 0) return 0;
  // Keep the product of the energies within 62 bits; the correlation
  // follows at half the rate.
  while (energy1 >= (int64_t{1} << 31)) {
    energy1 >>= 2;
    // Quartering one energy halves the root of the product, so halving the correlation preserves
    // the quotient.
    correlation /= 2;
  }
  while (energy2 >= (int64_t{1} << 31)) {
    energy2 >>= 2;
    correlation /= 2;
  }
  const int64_t root = MorvaJitBuf_Sqrt64(static_cast<uint64_t>(energy1 * energy2));
  if (root == 0) return 0;
  // The root is rounded down, so the quotient can slightly exceed 1.0 and needs the clamp. A
  // correlation of 50 with energies of 100 gives 8192.
  return static_cast<int16_t>(std::clamp<int64_t>(correlation * 16384 / root, -16384, 16384));
}

int32_t MorvaJitBuf_SqrtRatio(int64_t numerator, int64_t denominator, int q) {
  if (numerator <= 0 || denominator <= 0) return 0;
  // sqrt(n / d) 2^q = sqrt(n 2^(2q) / d), with the numerator's scale kept
  // within 63 bits.
  int up = 2 * q;
  // Scaling before the division keeps fraction bits in the ratio. For 2 / 1 with q 14, the
  // numerator becomes 2^29 and the root 23170.
  while (up > 0 && numerator < (int64_t{1} << 61)) {
    numerator <<= 1;
    --up;
  }
  const uint64_t ratio = static_cast<uint64_t>(numerator / denominator);
  uint64_t root = MorvaJitBuf_Sqrt64(ratio);
  // Shifts left over, two for each bit of the root.
  root <<= up / 2;
  if (up & 1) root = root * 46341 >> 15;  // sqrt(2) in Q15
  return static_cast<int32_t>(std::min<uint64_t>(root, INT32_MAX));
}

int64_t MorvaJitBuf_Dot64(const int16_t* a, const int16_t* b, int length) {
  int64_t sum = 0;
  // A product is at most 2^30 and fits 32 bits; the sum needs 64.
  for (int i = 0; i < length; ++i) sum += int32_t{a[i]} * b[i];
  return sum;
}

void MorvaJitBuf_OverlapCrossFade(int16_t* tail, const int16_t* incoming, int overlap) {
  if (overlap <= 0) return;
  const int32_t step = (32768 + (overlap + 1) / 2) / (overlap + 1);
  // The two weights always add up to 32768, so identical signals pass unchanged. For 5 samples the
  // old weight runs 27307, 21846, 16385, 10924, 5463.
  int32_t old_weight = 32768 - step;
  int32_t new_weight = step;
  int16_t* history = tail - overlap;
  for (int i = 0; i < overlap; ++i) {
    history[i] = static_cast<int16_t>((history[i] * old_weight + incoming[i] * new_weight + 16384) >> 15);
    old_weight -= step;
    new_weight += step;
  }
}

void MorvaJitBuf_ScaleTo14Bits(const int32_t* in, int16_t* out, int count) {
  const int norm = MorvaSpl_NormW32(MorvaSpl_MaxAbsValueW32(in, count));
  // One shift for the whole array preserves relative sizes. A largest magnitude of 2^20 has
  // normalisation 10, so the shift of 7 brings it to 8192.
  const int shift = norm < 18 ? 17 - norm : 0;
  for (int i = 0; i < count; ++i) out[i] = static_cast<int16_t>(in[i] >> shift);
}
