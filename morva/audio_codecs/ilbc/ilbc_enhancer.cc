// The decoder's pitch enhancer: estimates the pitch period of each
// 80-sample block of the excitation history, joins a block that follows a
// loss to what came before it, and replaces each block by a mix of itself
// and the weighted sum of its pitch-synchronous neighbours, one or two
// sub-blocks behind the newest excitation.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "morva/audio_codecs/ilbc/ilbc_internal.h"
#include "morva/audio_codecs/ilbc/ilbc_tables.h"
#include "morva/audio_processing/spl/codec_vector_primitives.h"
#include "morva/audio_processing/spl/signal_processing_library.h"

namespace {

constexpr int kEnhBlock = 80;
constexpr int kEnhSegments = 3;  // neighbours on each side

int64_t IlbcEnhSqrt(int64_t v) {
  if (v <= 0) return 0;
  int64_t r = 0;
  for (int64_t bit = int64_t{1} << 62; bit > 0; bit >>= 2) {
    if (v >= r + bit) {
      v -= r + bit;
      r = (r >> 1) + bit;
    } else {
      r >>= 1;
    }
  }
  return r;
}

// x[i] for i in [0, n), else 0.
int16_t IlbcEnhAt(const int16_t* x, int n, int i) { return i >= 0 && i < n ? x[i] : 0; }

}  // namespace

int MorvaIlbcfix_NearestNeighbour(const int16_t* centres, int n, int position) {
  int best = 0;
  int best_distance = std::abs(centres[0] - position);
  for (int i = 1; i < n; ++i) {
    const int d = std::abs(centres[i] - position);
    if (d < best_distance) {
      best_distance = d;
      best = i;
    }
  }
  return best;
}

// Correlations of |block| (80 samples) with history[start + k ...] for k <
// count, with a shift from the largest sample.
void MorvaIlbcfix_SegmentCorrelation(int64_t* out, const int16_t* block, const int16_t* history,
                                     int start, int count) {
  const int16_t max_abs = MorvaSpl_MaxAbsValueW16(block, kEnhBlock);
  const int shift = std::max(0, 2 * MorvaSpl_BitLength(static_cast<uint32_t>(max_abs)) - 26);
  for (int k = 0; k < count; ++k) {
    int64_t sum = 0;
    for (int i = 0; i < kEnhBlock; ++i) {
      sum += (block[i] * IlbcEnhAt(history, kIlbcEnhancerHistory, start + k + i)) >> shift;
    }
    out[k] = sum;
  }
}

// Four-times up-sampling of |n| correlations with the fractional-delay
// filters: out[4 m + phase] estimates the correlation at m + phase / 4.
void MorvaIlbcfix_UpsampleCorrelation(int64_t* out, const int64_t* in, int n) {
  for (int m = 0; m < n; ++m) {
    for (int phase = 0; phase < 4; ++phase) {
      int64_t sum = 0;
      for (int j = 0; j < 7; ++j) {
        const int at = std::clamp(m + 3 - j, 0, n - 1);
        sum += kIlbcFractionalDelay[phase][j] * in[at];
      }
      out[4 * m + phase] = sum >> 12;
    }
  }
}

// Refines |position| (Q2) of a segment like |block| to a quarter sample and
// adds it, delayed, with |weight| (Q16) to |sum|.
void MorvaIlbcfix_RefinePitchPosition(int32_t* sum, const int16_t* block, const int16_t* history,
                                      int position, int weight) {
  constexpr int kReach = 5;
  const int centre = (position + 2) >> 2;
  int64_t corr[2 * kReach + 1];
  MorvaIlbcfix_SegmentCorrelation(corr, block, history, centre - kReach, 2 * kReach + 1);
  int64_t up[4 * (2 * kReach + 1)];
  MorvaIlbcfix_UpsampleCorrelation(up, corr, 2 * kReach + 1);
  // Search the middle (within two samples of the estimate).
  int best = 4 * (kReach - 2);
  for (int i = best + 1; i <= 4 * (kReach + 2); ++i) {
    if (up[i] > up[best]) best = i;
  }
  const int refined = 4 * (centre - kReach) + best;
  const int start = refined >> 2;
  const int16_t* filter = kIlbcFractionalDelay[refined & 3];
  for (int k = 0; k < kEnhBlock; ++k) {
    int32_t v = 2048;
    for (int j = 0; j < 7; ++j) {
      v += filter[j] * IlbcEnhAt(history, kIlbcEnhancerHistory, start + k + 3 - j);
    }
    const int16_t sample = MorvaSpl_SatW32ToW16(v >> 12);
    sum[k] += (weight * sample + 32768) >> 16;
  }
}

// The weighted sum of the block at |start| and its pitch-synchronous
// neighbours.
void MorvaIlbcfix_PitchSyncSequence(int32_t* sum, const int16_t* history, int start,
                                    const int16_t* periods) {
  const int16_t* block = history + start;
  for (int k = 0; k < kEnhBlock; ++k) sum[k] = (32768 * block[k] + 32768) >> 16;
  // Backwards: each step one period of the nearest block centre.
  int position = 4 * start;
  for (int s = 0; s < kEnhSegments; ++s) {
    const int nearest = MorvaIlbcfix_NearestNeighbour(kIlbcEnhancerCentres, 8, position + 160);
    position -= periods[nearest];
    if (position < 8) break;
    MorvaIlbcfix_RefinePitchPosition(sum, block, history, position,
                                     kIlbcEnhancerWeights[kEnhSegments - 1 - s]);
  }
  // Forwards, with the centres moved back by their own periods.
  int16_t moved[8];
  for (int i = 0; i < 8; ++i) moved[i] = static_cast<int16_t>(kIlbcEnhancerCentres[i] - periods[i]);
  position = 4 * start;
  for (int s = 0; s < kEnhSegments; ++s) {
    const int nearest = MorvaIlbcfix_NearestNeighbour(moved, 8, position + 160);
    position += periods[nearest];
    if (position + 328 >= 4 * kIlbcEnhancerHistory) break;
    MorvaIlbcfix_RefinePitchPosition(sum, block, history, position,
                                     kIlbcEnhancerWeights[kEnhSegments - 1 - s]);
  }
}

// Mixes |block| with the pitch-synchronous |sum| so that the output stays
// within 5 % of the block's energy from it.
void MorvaIlbcfix_SmoothBlock(int16_t* out, const int16_t* block, const int32_t* sum) {
  int16_t s16[kEnhBlock];
  for (int k = 0; k < kEnhBlock; ++k) s16[k] = MorvaSpl_SatW32ToW16(sum[k]);
  const int64_t eb = MorvaIlbcfix_Dot64(block, block, kEnhBlock, 0);
  const int64_t es = MorvaIlbcfix_Dot64(s16, s16, kEnhBlock, 0);
  const int64_t cross = MorvaIlbcfix_Dot64(block, s16, kEnhBlock, 0);
  if (eb <= 0 || es <= 0) {
    memcpy(out, block, kEnhBlock * sizeof(int16_t));
    return;
  }
  // The sum scaled to the block's energy: gain sqrt(eb / es) in Q14.
  const __int128 ratio = (static_cast<__int128>(eb) << 28) / es;
  const int64_t gain = IlbcEnhSqrt(static_cast<int64_t>(std::min<__int128>(ratio, INT64_MAX)));
  int16_t scaled[kEnhBlock];
  int64_t error = 0;
  for (int k = 0; k < kEnhBlock; ++k) {
    scaled[k] = static_cast<int16_t>(std::clamp<int64_t>((gain * s16[k] + 8192) >> 14, -32768, 32767));
    const int32_t d = (block[k] >> 3) - (scaled[k] >> 3);
    error += int64_t{d} * d;
  }
  if (error <= ((eb >> 6) * 819) >> 14) {
    memcpy(out, scaled, sizeof(scaled));
    return;
  }
  // rho^2 = cross^2 / (eb es) in Q16; nearly identical shapes keep the block.
  const __int128 rho2 = (static_cast<__int128>(cross) * cross << 16) / (static_cast<__int128>(eb) * es);
  const int64_t one_minus = 65536 - static_cast<int64_t>(rho2);
  if (one_minus < 8) {
    memcpy(out, block, kEnhBlock * sizeof(int16_t));
    return;
  }
  // y = a x + b z with |z| = |x|: b = sqrt((alpha - alpha^2 / 4) / (1 - rho^2)),
  // a = (1 - alpha / 2) - b rho, alpha = 0.05 (Q30 constants below).
  constexpr int64_t kAlphaTerm = 53016003;     // 0.049375 in Q30
  constexpr int64_t kHalfAlpha = 1046898278;   // 0.975 in Q30
  const int64_t b = IlbcEnhSqrt(((kAlphaTerm << 16) / one_minus) >> 2);  // Q14
  const int64_t rho = IlbcEnhSqrt(static_cast<int64_t>(rho2) << 12) * (cross < 0 ? -1 : 1);  // Q14
  const int64_t a = (kHalfAlpha >> 16) - ((b * rho) >> 14);                    // Q14
  for (int k = 0; k < kEnhBlock; ++k) {
    const int64_t v = a * block[k] + b * scaled[k] + 8192;
    out[k] = static_cast<int16_t>(std::clamp<int64_t>(v >> 14, -32768, 32767));
  }
}

void MorvaIlbcfix_EnhanceBlock(int16_t* out, const int16_t* history, int start,
                               const int16_t* periods) {
  int32_t sum[kEnhBlock];
  MorvaIlbcfix_PitchSyncSequence(sum, history, start, periods);
  MorvaIlbcfix_SmoothBlock(out, history + start, sum);
}

namespace {

// Period (Q2) of the 80-sample block at |position| from the down-sampled
// history |down| (sample d at history position |down_start| + 2 d).
int16_t IlbcEnhBlockPeriod(const int16_t* down, int down_length, int down_start, int position) {
  const int at = (position - down_start) / 2;
  int16_t around[89];
  for (int k = 0; k < 89; ++k) around[k] = IlbcEnhAt(down, down_length, at - 49 + k);
  const int16_t max_abs = MorvaSpl_MaxAbsValueW16(around, 89);
  const int shift =
      std::max(0, MorvaSpl_BitLength(static_cast<uint32_t>(max_abs * max_abs)) - 25);
  int64_t corr[50];
  for (int l = 10; l < 60; ++l) {
    int64_t sum = 0;
    for (int k = 0; k < 40; ++k) {
      sum += (IlbcEnhAt(down, down_length, at + k) * IlbcEnhAt(down, down_length, at + k - l)) >> shift;
    }
    corr[l - 10] = sum;
  }
  int candidates[3];
  int64_t work[50];
  memcpy(work, corr, sizeof(corr));
  for (int c = 0; c < 3; ++c) {
    int best = 0;
    for (int i = 1; i < 50; ++i) {
      if (work[i] > work[best]) best = i;
    }
    candidates[c] = best;
    for (int i = std::max(0, best - 2); i <= std::min(49, best + 2); ++i) work[i] = INT64_MIN;
  }
  int chosen = candidates[0];
  int64_t best_cross = -1, best_den = 1;
  for (int c = 0; c < 3; ++c) {
    const int l = candidates[c] + 10;
    int64_t energy = 0;
    for (int k = 0; k < 40; ++k) {
      const int16_t v = IlbcEnhAt(down, down_length, at + k - l);
      energy += (v * v) >> shift;
    }
    const int64_t cross = std::max<int64_t>(corr[candidates[c]], 0);
    const int64_t den = std::max<int64_t>(energy, 1);
    if (best_cross < 0 || MorvaIlbcfix_Better(cross, den, best_cross, best_den)) {
      best_cross = cross;
      best_den = den;
      chosen = candidates[c];
    }
  }
  return static_cast<int16_t>((chosen + 10) * 8);
}

}  // namespace

int MorvaIlbcfix_Enhance(int16_t* out, const int16_t* residual, IlbcDecoderState* state) {
  const IlbcModeTable& table = state->table;
  const int len = table.block_length;
  int16_t* history = state->enhancement_history;
  memmove(history, history + len, (kIlbcEnhancerHistory - len) * sizeof(int16_t));
  memcpy(history + kIlbcEnhancerHistory - len, residual, len * sizeof(int16_t));
  const int new_blocks = len / kEnhBlock;
  memmove(state->period_history, state->period_history + new_blocks,
          (8 - new_blocks) * sizeof(int16_t));

  // Down-sample the newest len + 120 samples by 2 (delay 3).
  const int down_start = kIlbcEnhancerHistory - len - 120;
  const int down_length = (len + 120) / 2;
  int16_t down[180];
  for (int d = 0; d < down_length; ++d) {
    int32_t sum = 2048;
    for (int i = 0; i < 7; ++i) {
      sum += kIlbcEnhancerDownsample[i] *
             IlbcEnhAt(history, kIlbcEnhancerHistory, down_start + 2 * d + 3 - i);
    }
    down[d] = MorvaSpl_SatW32ToW16(sum >> 12);
  }
  for (int b = 0; b < new_blocks; ++b) {
    const int slot = 8 - new_blocks + b;
    state->period_history[slot] = IlbcEnhBlockPeriod(down, down_length, down_start, kEnhBlock * slot);
  }
  const int first = 8 - new_blocks;
  int lag = state->period_history[state->previous_enhancement == 1 ? first : first + 1] / 4;

  const int begin = kIlbcEnhancerHistory - len;  // the new residual
  const int join = table.mode == 20 ? 40 : 80;    // the concealment block
  if (state->previous_enhancement == 1 || state->previous_enhancement == 2) {
    const int16_t* res = history + begin;
    const int16_t max_abs = MorvaSpl_MaxAbsValueW16(res + lag - 1, join + 2);
    const int shift = max_abs > 5000 ? 2 : 0;
    int best = 0;
    int64_t best_cross = 0;
    for (int j = 0; j < 3; ++j) {
      const int64_t c = MorvaIlbcfix_Dot64(res, res + lag - 1 + j, join, shift);
      if (j == 0 || c > best_cross) {
        best_cross = c;
        best = j;
      }
    }
    const int period = lag - 1 + best;
    int16_t extension[80];
    int16_t* old = history + begin - join;
    if (state->previous_enhancement == 1) {
      if (period > join) {
        memcpy(extension, res + period - join, join * sizeof(int16_t));
      } else {
        memcpy(extension + join - period, res, period * sizeof(int16_t));
        memcpy(extension, old + period, (join - period) * sizeof(int16_t));
      }
      const int16_t largest = std::max(MorvaSpl_MaxAbsValueW16(old, join),
                                       MorvaSpl_MaxAbsValueW16(extension, join));
      const int sh = std::max(0, 22 - (largest > 0 ? MorvaSpl_NormW32(largest) : 31));
      const int64_t e_old = MorvaIlbcfix_Dot64(old, old, join, sh);
      const int64_t e_ext = MorvaIlbcfix_Dot64(extension, extension, join, sh);
      if (e_ext > 0 && e_old < (e_ext >> 2)) {
        const int32_t g = static_cast<int32_t>(IlbcEnhSqrt((e_old << 28) / e_ext));  // Q14
        for (int k = 0; k < join - 16; ++k) {
          extension[k] = static_cast<int16_t>((g * extension[k]) >> 14);
        }
        for (int k = 0; k < 16; ++k) {
          const int32_t gk = g + ((k * (2048 - g / 8)) >> 1);
          extension[join - 16 + k] =
              static_cast<int16_t>((gk * extension[join - 16 + k]) >> 14);
        }
      }
      const int step = join == 40 ? 400 : 202;
      for (int j = 0; j < join; ++j) {
        const int i = join - 1 - j;
        const int32_t w = step * (j + 1);
        old[i] = static_cast<int16_t>((old[i] * w + extension[i] * (16384 - w)) >> 14);
      }
    } else {
      for (int k = 0; k < join; ++k) {
        // extension[k] = res[(k - join) mod period]
        int at = (k - join) % period;
        if (at < 0) at += period;
        extension[k] = res[at];
      }
      memcpy(old, extension, join * sizeof(int16_t));
      memset(state->synthesis_memory, 0, sizeof(state->synthesis_memory));
      memset(state->highpass_memory, 0, sizeof(state->highpass_memory));
      const int n = std::min(period, join);
      const int16_t* poly = state->previous_synthesis + 11 * (table.sub_blocks - 1);
      for (int pass = 0; pass < 2; ++pass) {
        int16_t buffer[10 + 80];
        memcpy(buffer, state->synthesis_memory, 10 * sizeof(int16_t));
        MorvaSpl_AllPoleFilterQ12(old, buffer + 10, poly, 11, static_cast<int16_t>(n));
        memcpy(state->synthesis_memory, buffer + n, 10 * sizeof(int16_t));
        MorvaIlbcfix_HighpassOutput(buffer + 10, n, state->highpass_memory);
      }
    }
  }

  const int enhance_start = begin - join;
  for (int b = 0; b < new_blocks; ++b) {
    MorvaIlbcfix_EnhanceBlock(out + kEnhBlock * b, history, enhance_start + kEnhBlock * b,
                              state->period_history);
  }
  return lag;
}
