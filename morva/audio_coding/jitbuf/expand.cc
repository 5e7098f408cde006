/*
 * Conceals lost audio by extending the end of the history one pitch period at a time. The first
 * call of a loss, known by a consecutive count of zero, measures pitch, voicing, envelope and fade
 * speed into the expand state; later calls work from that state alone. A normal call picks a lag,
 * mixes repeated speech with filtered noise, fades the mix, adds background noise and raises the
 * count. The noise-only path skips all of this and leaves the count as it is. With stereo roles,
 * the master has to run before the slave, which takes over its lags.
 */
#include "morva/audio_coding/jitbuf/expand.h"

#include <algorithm>
#include <cstring>

#include "morva/audio_coding/jitbuf/dsp_helpers.h"
#include "morva/audio_coding/jitbuf/jitbuf_codes.h"
#include "morva/audio_processing/spl/codec_vector_primitives.h"
#include "morva/audio_processing/spl/signal_processing_library.h"

namespace {

constexpr int kExpandCorrelationLags = 54;
// 31 ms at 4 kHz: the last 60 samples are compared with stretches starting up to 63 samples
// earlier, so 123 are used.
constexpr int kExpandDownsampled = 124;
// Limits one noise-only call, whose noise passes through the fixed arrays of
// ExpandBackgroundNoise. Longer requests need several calls.
constexpr int kExpandMaxNoiseOnly = 510;
// Indexed by the frequency multiple (1 to 6).
constexpr int16_t kExpandMinSlope[7] = {0, 5243, 2621, 1747, 1310, 1048, 873};
// Least fade speeds, Q20 per sample, from the fourth call on. 1049 at multiple 1 is about 0.1 %
// per sample, or 8 % in 10 ms.
constexpr int16_t kExpandSlopeAfter3[7] = {0, 1049, 524, 349, 262, 209, 174};
constexpr int16_t kExpandSlopeAfter7[7] = {0, 2097, 1048, 699, 524, 419, 349};
// The accumulator starts at up to 16384 * 64 = 1048576, so 32 per sample at 8 kHz reaches silence
// after about 32768 samples, some 4 s.
constexpr int16_t kExpandBgnFadeOut[7] = {0, 32, 16, 5, 8, 5, 5};  // Q20 per sample

// The correlation reads this many samples, less one, ahead of its 31 ms, as run-in for the
// downsampling filter.
int ExpandTaps(int m) { return m == 1 ? 3 : (m == 2 ? 5 : 7); }

// Keeps a lag between 2.5 ms and just under 15 ms, 20 to 119 samples at multiple 1. The lag sets
// block lengths and how far back the history is read, so one from the other channel is clamped
// too.
int16_t ExpandClampLag(int lag, int m) { return static_cast<int16_t>(std::clamp(lag, 20 * m, 120 * m - 1)); }

// The even shift of MorvaJitBuf_NormaliseEven may be negative; floor
// division keeps the shift formulas exact for it.
int ExpandFloorHalf(int value) { return value >= 0 ? value / 2 : -((1 - value) / 2); }

// Pitch, voicing, envelope and level of the end of the history: the state
// every call of a new loss works from.
void ExpandAnalyse(MorvaJitBuf_DspInst* inst) {
  MorvaJitBuf_ExpandState* e = &inst->expand;
  MorvaJitBuf_MasterSlaveInfo* ms = inst->ms_info;
  const int m = inst->fs_mult;
  const int overlap = inst->overlap;
  const int16_t* end = inst->history + inst->end_position;
  // One step in direction 1 from here makes index 0, the most recent period alone, the first one
  // used.
  e->lag_index = -1;
  e->lag_direction = 1;
  e->fade_factor = 16384;
  // Background noise starts silent, and ExpandBackgroundNoise raises it while the speech fades.
  e->bgn_fade = 0;
  inst->seed_increment = 1;

  // Pitch candidates: the three best peaks of the 4 kHz correlation, each
  // refined by the least distortion nearby; the winner has the best ratio
  // of the two.
  int distortion_lag;
  int correlation_lag;
  // A slave reuses the master's pitch so that both channels repeat the same period. Without a
  // positive lag from the master it searches for itself.
  if (ms->role == kJitBufRoleSlave && ms->distortion_lag > 0) {
    distortion_lag = ExpandClampLag(ms->distortion_lag, m);
    correlation_lag = ExpandClampLag(ms->correlation_lag, m);
  } else {
    int16_t correlation[kExpandCorrelationLags];
    MorvaJitBuf_ExpandCorrelation(inst, correlation);
    int16_t positions[3] = {0, 0, 0};
    int16_t values[3] = {0, 0, 0};
    MorvaJitBuf_PeakDetection(correlation, kExpandCorrelationLags, 3, static_cast<int16_t>(m), positions,
                              values);
    int16_t candidates[3];
    int16_t lags[3];
    int32_t distortions[3];
    for (int j = 0; j < 3; ++j) {
      // Position 0 stands for the shortest lag, 20 * m. With m = 1 a peak at 30 becomes lag 50,
      // and the distortion search covers 46 to 54.
      candidates[j] = ExpandClampLag(positions[j] + 20 * m, m);
      const int low = std::max(20 * m, candidates[j] - 4 * m);
      const int high = std::min(120 * m - 1, candidates[j] + 4 * m);
      lags[j] = MorvaJitBuf_MinDistortion(end, static_cast<int16_t>(low), static_cast<int16_t>(high),
                                          static_cast<int16_t>(20 * m), &distortions[j]);
    }
    int best = 0;
    // Compares distortion / correlation by cross-multiplying, which avoids dividing by a zero
    // peak. Distortions 100 and 150 with peaks 10 and 20 give 1500 < 2000, so the second wins (7.5
    // against 10). A tie keeps the earlier candidate.
    if (int64_t{distortions[1]} * values[0] < int64_t{distortions[0]} * values[1]) best = 1;
    if (int64_t{distortions[2]} * values[best] < int64_t{distortions[best]} * values[2]) best = 2;
    distortion_lag = lags[best];
    correlation_lag = candidates[best];
    if (ms->role == kJitBufRoleMaster) {
      ms->distortion_lag = static_cast<int16_t>(distortion_lag);
      ms->correlation_lag = static_cast<int16_t>(correlation_lag);
    }
  }
  e->max_lag = static_cast<int16_t>(std::max(distortion_lag, correlation_lag));

  // Voicing: the best normalised correlation over the lags between the two.
  const int g = std::clamp(distortion_lag + 10, 60 * m, 120 * m);
  const int low_lag = std::min(distortion_lag, correlation_lag);
  const int high_lag = std::max(distortion_lag, correlation_lag);
  // Starting from the lowest value lets a lag be chosen even when all the correlations are
  // negative; the voicing is then held at 0 below.
  int64_t best_correlation = INT64_MIN;
  int best_lag = low_lag;
  for (int lag = low_lag; lag <= high_lag; ++lag) {
    const int64_t c = MorvaJitBuf_Dot64(end - g, end - g - lag, g);
    if (c > best_correlation) {
      best_correlation = c;
      best_lag = lag;
    }
  }
  const int64_t recent_energy = MorvaJitBuf_Dot64(end - g, end - g, g);
  const int64_t lagged_energy = MorvaJitBuf_Dot64(end - g - best_lag, end - g - best_lag, g);
  const int32_t voice_correlation =
      std::max<int32_t>(0, MorvaJitBuf_NormalisedCorrelationQ14(best_correlation, recent_energy, lagged_energy));

  // The two periods the voiced part is made of, and how the level moved
  // between them (Q13).
  const int span = overlap + e->max_lag;
  const int16_t* recent = end - span;
  const int16_t* earlier = end - span - distortion_lag;
  const int64_t span_energy = MorvaJitBuf_Dot64(recent, recent, span);
  const int64_t earlier_energy = MorvaJitBuf_Dot64(earlier, earlier, span);
  std::memset(e->vector0, 0, sizeof(e->vector0));
  std::memset(e->vector1, 0, sizeof(e->vector1));
  std::memcpy(e->vector0, recent, sizeof(int16_t) * static_cast<size_t>(span));
  int32_t ratio;
  // Within a factor of 4 in energy, the earlier period is scaled to the recent one's level, so
  // mixing them causes no jump. Twice the energy gives a ratio of about 11585, 1.41 in Q13.
  if (earlier_energy > 0 && span_energy <= 4 * earlier_energy && earlier_energy <= 4 * span_energy) {
    ratio = MorvaJitBuf_SqrtRatio(span_energy, earlier_energy, 13);
    for (int i = 0; i < span; ++i) e->vector1[i] = MorvaJitBuf_Sat16((int64_t{earlier[i]} * ratio + 4096) >> 13);
  } else {
    // The levels differ too much to mix, so both vectors hold the recent period. The ratio is
    // pinned to 2 for a rise and to 0.5 otherwise, which includes a silent earlier period.
    std::memcpy(e->vector1, recent, sizeof(int16_t) * static_cast<size_t>(span));
    ratio = earlier_energy != 0 && span_energy >= 4 * earlier_energy ? 16384 : 4096;
  }
  e->vector_length = static_cast<int16_t>(span);

  // The cycle moves from the distortion lag toward the correlation lag, so successive blocks
  // differ in length: 50 and 53 give 50, 51 and 52.
  if (distortion_lag != correlation_lag) {
    const int sum = distortion_lag + correlation_lag;
    e->lags[0] = static_cast<int16_t>(distortion_lag);
    e->lags[1] = static_cast<int16_t>(sum / 2);
    e->lags[2] = static_cast<int16_t>(distortion_lag > correlation_lag ? (sum - 1) / 2 : (sum + 1) / 2);
  } else {
    e->lags[0] = e->lags[1] = e->lags[2] = static_cast<int16_t>(distortion_lag);
  }

  // The envelope: a sixth-order model of the last 20 ms.
  const int model_length = 160 * m;
  const int16_t* segment = end - model_length;
  const int32_t peak = MorvaSpl_MaxAbsValueW16(segment, model_length);
  // Loud input gives up product bits to limit the sum, quiet input keeps them: a peak of 20000
  // shifts by 7, one of 10000 by 5, one of 1000 by 0.
  const int product_shift = std::max(0, 7 + 2 * std::min(0, 16 - MorvaSpl_NormW32(peak)));
  int64_t r64[kJitBufArOrder + 1];
  for (int lag = 0; lag <= kJitBufArOrder; ++lag) {
    int64_t sum = 0;
    for (int i = lag; i < model_length; ++i) sum += (int32_t{segment[i]} * segment[i - lag]) >> product_shift;
    r64[lag] = sum;
  }
  // At multiple 6, 960 products of up to 2^23 can still exceed 32 bits. Halving all lags together
  // keeps their ratios, and the model depends on those.
  while (r64[0] > INT32_MAX) {
    for (int64_t& r : r64) r /= 2;
  }
  int32_t r[kJitBufArOrder + 1];
  for (int lag = 0; lag <= kJitBufArOrder; ++lag) r[lag] = static_cast<int32_t>(r64[lag]);
  int16_t reflection[kJitBufArOrder];
  // Silence or a failed recursion falls back to a lone 1.0 in Q12, a filter that passes the noise
  // unshaped.
  if (r[0] <= 0 || MorvaSpl_LevinsonDurbin(r, e->ar_coefficients, reflection, kJitBufArOrder) != 1) {
    std::memset(e->ar_coefficients, 0, sizeof(e->ar_coefficients));
    e->ar_coefficients[0] = 4096;
  }

  // The first call's excitation: table noise for a period and more.
  const int period = distortion_lag < 40 ? 2 * distortion_lag : distortion_lag;
  e->noise_length = static_cast<int16_t>(std::min(period + 30, kJitBufExpandNoise));
  const int from_table = std::min<int>(e->noise_length, 256);
  std::memcpy(e->noise, kJitBufRandomTable, sizeof(int16_t) * static_cast<size_t>(from_table));
  if (e->noise_length > 256) {
    inst->seed_increment = static_cast<int16_t>((inst->seed_increment + 2) & 255);
    MorvaJitBuf_RandomVec(&inst->seed, e->noise + 256, e->noise_length - 256, inst->seed_increment);
  }

  // The unvoiced level: the model's residual over the last 128 samples.
  int16_t residual[128];
  MorvaSpl_FirFilterQ12(end - 128, residual, e->ar_coefficients, kJitBufArOrder + 1, 128);
  const int residual_shift = MorvaSpl_MaxAbsValueW16(residual, 128) > 4000 ? 4 : 0;
  int64_t residual_energy = 0;
  for (int16_t v : residual) residual_energy += (int32_t{v} * v) >> residual_shift;
  int16_t norm_shift = 0;
  const int32_t normalised = MorvaJitBuf_NormaliseEven(residual_energy, &norm_shift);
  e->unvoiced_scale = static_cast<int16_t>(MorvaSpl_SqrtFloor(normalised));
  // The even normalisation shift halves exactly under the square root, and 7 is the base-2
  // logarithm of the 128 samples, turning the sum into a mean. Shifts of 10 and 4 give floor(13 /
  // 2) + 13 = 19.
  e->unvoiced_shift = static_cast<int16_t>(ExpandFloorHalf(norm_shift - residual_shift + 7) + 13);
  // The unvoiced filter starts from the last real samples, so its output continues the signal.
  std::memcpy(e->ar_state, end - kJitBufArOrder, sizeof(e->ar_state));

  // The voiced share: a cubic of the voicing, none below 0.48.
  int32_t mix = 0;
  if (voice_correlation > 7875) {
    const int32_t x = voice_correlation;
    const int32_t x2 = (x * x) >> 14;
    const int32_t x3 = (x2 * x) >> 14;
    mix = (5776 * x3 - 16422 * x2 + 19931 * x - 5179 * 16384) / 4096;
  }
  // The cubic slightly overshoots at full voicing: 16384 gives 16424, cut to 16384. A voicing of
  // 8192 gives 5612, about a third.
  e->voice_mix = static_cast<int16_t>(std::clamp(mix, 0, 16384));

  // How fast the concealment fades (Q20 per sample): with the level's fall
  // per period, weakly voiced signals at least the minimum; a rising level
  // is an onset, faded only from the second call.
  int32_t slope;
  // Below a ratio of about 1.5 the fall per period is spread over its samples. Ratio 7372 (0.9)
  // with period 80 gives 820 * 128 / 80 = 1312. A strongly voiced signal with a steady level gets
  // 0 here.
  if (ratio < 12289) {
    const int32_t v = (8192 - ratio) * 128;
    if (e->voice_mix < 13108) {
      slope = v > 0 ? std::max<int32_t>(v / period, kExpandMinSlope[m]) : kExpandMinSlope[m];
    } else if (ratio < 8029) {
      slope = v / period;
    } else {
      slope = 0;
    }
    e->onset = 0;
  } else {
    // This is (1 - 1 / ratio) per period in Q20, of which an eighth or a half is used. Ratio 16384
    // with period 80 gives 6553, hence a slope of 3277.
    const int32_t v = ((ratio - 8192) * 4096) / std::max(1, period * ratio / 256);
    slope = ratio < 14747 ? (v + 4) / 8 : (v + 1) / 2;
    e->onset = 1;
  }
  e->mute_slope = static_cast<int16_t>(std::clamp(slope, 0, 32767));
}

// Background noise for |length| samples into |noise|, faded as the mode
// and the run ask.
void ExpandBackgroundNoise(MorvaJitBuf_DspInst* inst, int16_t* noise, int length, int noise_only) {
  MorvaJitBuf_ExpandState* e = &inst->expand;
  const MorvaJitBuf_BgnState& bgn_state = inst->bgn;
  // Without a background estimate the noise is plain silence, and neither the seed nor the filter
  // state moves.
  if (!bgn_state.valid) {
    std::memset(noise, 0, sizeof(int16_t) * static_cast<size_t>(length));
    return;
  }
  int16_t table_noise[kJitBufExpandNoise];
  MorvaJitBuf_RandomVec(&inst->seed, table_noise, length, inst->seed_increment);
  const int shift = bgn_state.scale_shift;
  const int32_t round = shift > 0 ? int32_t{1} << (shift - 1) : 0;
  int16_t filtered[kJitBufBgnOrder + kJitBufExpandNoise];
  // The filter's memory sits just ahead of the new samples, and the last outputs are saved back
  // before any fading, so the noise runs on smoothly across calls and the gain stays out of the
  // filter.
  std::memcpy(filtered, bgn_state.filter_state, sizeof(bgn_state.filter_state));
  for (int i = 0; i < length; ++i) {
    filtered[kJitBufBgnOrder + i] =
        MorvaJitBuf_Sat16((int32_t{table_noise[i]} * bgn_state.scale + round) >> shift);
  }
  MorvaSpl_AllPoleFilterQ12(filtered + kJitBufBgnOrder, filtered + kJitBufBgnOrder, bgn_state.filter,
                            kJitBufBgnOrder + 1, static_cast<int16_t>(length));
  std::memcpy(inst->bgn.filter_state, filtered + length, sizeof(inst->bgn.filter_state));
  std::memcpy(noise, filtered + kJitBufBgnOrder, sizeof(int16_t) * static_cast<size_t>(length));

  const bool long_run = e->consecutive > 199;
  if (inst->bgn_mode == kJitBufBgnFade && long_run && e->bgn_fade > 0) {
    // Fading out after two seconds of concealment.
    const int32_t step = kExpandBgnFadeOut[std::clamp<int>(inst->fs_mult, 1, 6)];
    int32_t accumulator = int32_t{e->bgn_fade} * 64;
    for (int i = 0; i < length; ++i) {
      noise[i] = static_cast<int16_t>((noise[i] * (accumulator >> 6) + 8192) >> 14);
      accumulator = std::max(accumulator - step, 0);
    }
    e->bgn_fade = static_cast<int16_t>(accumulator >> 6);
  } else if (e->bgn_fade < 16384 && !noise_only) {
    // These cases hold the gain where it is. As it starts at 0 for each loss, mode off stays
    // silent; otherwise the gain climbs by the slope that fades the speech.
    if (e->from_normal_or_merge || inst->bgn_mode == kJitBufBgnOff ||
        (inst->bgn_mode == kJitBufBgnFade && long_run)) {
      for (int i = 0; i < length; ++i) noise[i] = static_cast<int16_t>((noise[i] * e->bgn_fade + 8192) >> 14);
    } else {
      MorvaJitBuf_UnmuteSignal(noise, &e->bgn_fade, noise, e->mute_slope, length);
    }
  }
}

}  // namespace

void MorvaJitBuf_ExpandCorrelation(const MorvaJitBuf_DspInst* inst, int16_t* out) {
  const int m = inst->fs_mult;
  const int taps = ExpandTaps(m);
  const int16_t* end = inst->history + inst->end_position;
  int16_t x[kExpandDownsampled] = {};
  MorvaJitBuf_DownSampleTo4kHz(end - 248 * m - (taps - 1), 248 * m + taps - 1, inst->fs, x,
                               kExpandDownsampled, 0);
  const int16_t peak = MorvaSpl_MaxAbsValueW16(x, kExpandDownsampled);
  if (peak > 0) {
    // Brings the peak into the top bits of 16, so that quiet input still correlates precisely:
    // 1000 is shifted by 5 to 32000. Silence is skipped, having nothing to scale.
    const int up = MorvaSpl_NormW32(peak) - 16;
    for (int16_t& v : x) v = static_cast<int16_t>(v * (1 << up));
  }
  int32_t correlation[kExpandCorrelationLags];
  for (int k = 0; k < kExpandCorrelationLags; ++k) {
    int32_t sum = 0;
    // Entry k is lag 10 + k at 4 kHz, so the 54 entries span 2.5 to 15.75 ms. The shift by 6 keeps
    // the sum of 60 products within 32 bits.
    for (int i = 0; i < 60; ++i) sum += (int32_t{x[64 + i]} * x[54 + i - k]) >> 6;
    correlation[k] = sum;
  }
  MorvaJitBuf_ScaleTo14Bits(correlation, out, kExpandCorrelationLags);
}

// |length| is read only for noise-only calls, where zero or less means 15 ms. Otherwise the block
// is as long as the lag chosen here, and |length| only returns it.
int MorvaJitBuf_Expand(MorvaJitBuf_DspInst* inst, int16_t* out, int16_t* length, int noise_only) {
  MorvaJitBuf_MasterSlaveInfo* ms = inst->ms_info;
  if (ms == nullptr) return -kJitBufMasterSlaveError;
  MorvaJitBuf_ExpandState* e = &inst->expand;
  const int m = inst->fs_mult;
  const int overlap = inst->overlap;

  if (noise_only) {
    int wanted = *length;
    if (wanted <= 0) wanted = 120 * m;
    wanted = std::min(wanted, kExpandMaxNoiseOnly);
    ExpandBackgroundNoise(inst, out, wanted, 1);
    *length = static_cast<int16_t>(wanted);
    inst->mode = kJitBufModeExpand;
    inst->stats.expand_samples += wanted;
    inst->stats.expanded_noise_samples += wanted;
    return 0;
  }

  const int16_t* noise;
  int16_t drawn[kJitBufExpandNoise];
  // The count must be zero again before the next loss, or that loss would be concealed with the
  // old pitch and envelope. The analysis copies what it needs before the history is touched by the
  // cross-fade below.
  if (e->consecutive == 0) {
    ExpandAnalyse(inst);
    // Starts fully voiced, so the block joins the history as a plain repetition before noise is
    // mixed in.
    e->current_mix = 16384;
    noise = e->noise;
  } else {
    inst->seed_increment = static_cast<int16_t>((inst->seed_increment + 2) & 255);
    MorvaJitBuf_RandomVec(&inst->seed, drawn, e->max_lag, inst->seed_increment);
    noise = drawn;
  }

  // The next lag of the cycle 0, 1, 2, 1, 0 ...
  e->lag_index = static_cast<int16_t>(std::clamp(e->lag_index + e->lag_direction, 0, 2));
  if (e->lag_index == 0) e->lag_direction = 1;
  if (e->lag_index == 2) e->lag_direction = -1;
  const int k = e->lags[e->lag_index];

  // The voiced part: the last period (and the overlap) of the vectors, as
  // the lag index mixes them.
  int16_t voiced[kJitBufExpandVector];
  // Shorter lags skip the front of the vectors, so each block ends at the vectors' end: a longest
  // lag of 53 and k = 50 start at 3.
  const int start = e->max_lag - k;
  for (int i = 0; i < overlap + k; ++i) {
    const int32_t v0 = e->vector0[start + i];
    const int32_t v1 = e->vector1[start + i];
    voiced[i] = static_cast<int16_t>(e->lag_index == 0 ? v0 : (e->lag_index == 1 ? (3 * v0 + v1 + 2) >> 2
                                                                                   : (v0 + v1 + 1) >> 1));
  }
  // The first |overlap| voiced samples blend into the history at its end position, and the output
  // begins after them. Below 5 % fade or half voicing there is too little voiced signal to join.
  if (e->fade_factor >= 820 && e->current_mix >= 8193) {
    int16_t faded[kJitBufExpandVector];
    for (int i = 0; i < overlap; ++i) faded[i] = static_cast<int16_t>((voiced[i] * e->fade_factor + 8192) >> 14);
    MorvaJitBuf_OverlapCrossFade(inst->history + inst->end_position, faded, overlap);
  }
  // k is already chosen, so the longer blocks begin with the next call. Master and slave keep
  // their shared lags, and with them equal block lengths.
  if (e->fade_factor == 0 && ms->role == kJitBufRoleNone) {
    // Nothing voiced is left: long blocks of noise from now on.
    e->lags[0] = e->lags[1] = e->lags[2] = e->max_lag = static_cast<int16_t>(120 * m);
  }

  // The unvoiced part: scaled noise through the envelope's filter.
  int16_t unvoiced[kJitBufArOrder + kJitBufExpandNoise];
  std::memcpy(unvoiced, e->ar_state, sizeof(e->ar_state));
  const int shift = e->unvoiced_shift;
  const int32_t round = shift > 0 ? int32_t{1} << (shift - 1) : 0;
  for (int i = 0; i < k; ++i) {
    unvoiced[kJitBufArOrder + i] = MorvaJitBuf_Sat16((int32_t{noise[i]} * e->unvoiced_scale + round) >> shift);
  }
  MorvaSpl_AllPoleFilterQ12(unvoiced + kJitBufArOrder, unvoiced + kJitBufArOrder, e->ar_coefficients,
                            kJitBufArOrder + 1, static_cast<int16_t>(k));
  std::memcpy(e->ar_state, unvoiced + k, sizeof(e->ar_state));

  // Mixing: the voiced share moves from its current value toward the
  // target, then holds.
  const int norm_lag = MorvaSpl_NormW32(e->max_lag);
  const int16_t step = e->from_normal_or_merge ? 0 : static_cast<int16_t>(256 >> std::max(0, 26 - norm_lag));
  // Step and ramp length belong together: a longest lag of 100 gives a step of 64 and a shift of
  // 6, so going from 16384 to 12288 takes 64 samples. A target above the current share gives a
  // ramp of 0.
  const int ramp = std::clamp((e->current_mix - e->voice_mix) >> std::max(0, norm_lag - 18), 0, k);
  MorvaJitBuf_MixVoiceUnvoice(out, voiced + overlap, unvoiced + kJitBufArOrder, &e->current_mix, step, ramp);
  if (ramp < k) {
    // Lands exactly on the target, as the shift may have dropped a remainder.
    if (step != 0) e->current_mix = e->voice_mix;
    MorvaJitBuf_MixVoiceUnvoice(out + ramp, voiced + overlap + ramp, unvoiced + kJitBufArOrder + ramp,
                                &e->current_mix, 0, k - ramp);
  }

  // The count rises at the end of a call, so these apply in the fourth and eighth calls. They only
  // ever speed the fade up.
  if (e->consecutive == 3) e->mute_slope = std::max(e->mute_slope, kExpandSlopeAfter3[m]);
  if (e->consecutive == 7) e->mute_slope = std::max(e->mute_slope, kExpandSlopeAfter7[m]);
  if (!(e->consecutive == 0 && e->onset)) {
    for (int i = 0; i < k; ++i) out[i] = static_cast<int16_t>((out[i] * e->fade_factor + 8192) >> 14);
    if (!e->from_normal_or_merge) {
      MorvaJitBuf_MuteSignal(out, e->mute_slope, k);
      // Even a zero slope loses 128 / 16384 per call. With k = 80 and slope 5243 the factor goes
      // from 16384 to 16256 - 6553 = 9703.
      int64_t fade = ((16256 - int64_t{k} * e->mute_slope / 64) * e->fade_factor + 8192) / 16384;
      fade = std::max<int64_t>(fade, 0);
      // Rounding could hold a small factor for good: with k = 80 and slope 1049, 5 stays 5.
      // Setting it to 0 lets the fade finish.
      if (e->consecutive >= 3 && fade >= e->fade_factor) fade = 0;
      e->fade_factor = static_cast<int16_t>(fade);
    }
  }

  int16_t noise_under[kJitBufExpandNoise];
  // Added after the fade, so the background remains when the speech is gone.
  ExpandBackgroundNoise(inst, noise_under, k, 0);
  for (int i = 0; i < k; ++i) out[i] = MorvaJitBuf_Sat16(int32_t{out[i]} + noise_under[i]);
  // Restarting at 200 rather than wrapping keeps a very long loss above the 199 limit and avoids a
  // new analysis.
  e->consecutive = e->consecutive == INT16_MAX ? 200 : static_cast<int16_t>(e->consecutive + 1);

  inst->mode = kJitBufModeExpand;
  *length = static_cast<int16_t>(k);
  // Calls made for normal or merge operation produce samples that are not counted as expansion
  // here.
  if (!e->from_normal_or_merge) {
    inst->stats.expand_samples += k;
    if (e->fade_factor == 0) {
      inst->stats.expanded_noise_samples += k;
    } else {
      inst->stats.expanded_speech_samples += k;
    }
  }
  return 0;
}

// Splits the request into calls of at most 510 samples, 720 becoming 510 and 210, and returns the
// number really made, which is smaller if a call fails. Each call also sets the expand mode and
// adds to the noise statistics.
int MorvaJitBuf_GenerateBGN(MorvaJitBuf_DspInst* inst, int16_t* out, int length) {
  int done = 0;
  while (done < length) {
    int16_t part = static_cast<int16_t>(std::min(length - done, kExpandMaxNoiseOnly));
    if (MorvaJitBuf_Expand(inst, out + done, &part, 1) != 0 || part <= 0) break;
    done += part;
  }
  return done;
}
