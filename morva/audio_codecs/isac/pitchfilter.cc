/*
 * Runs a recursive long-term predictor over a 240-sample frame, with one core for both directions:
 * the pre-filter subtracts the prediction and the post-filter adds it. The four public functions
 * pick a mode; the core then loads history, previous lag and previous gain from the state, walks
 * the four sub-frames and, except in the gains mode, writes the state back as it stands after
 * sample 240. The lookahead modes run on for 24 more samples with the last filter settings. Frames
 * of one stream must be filtered in order with the same state, because the next frame starts from
 * what this one saved.
 */
#include "morva/audio_codecs/isac/pitchfilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Lag and gain move once per 12 samples, so a 60-sample sub-frame has five steps; the divisor 5
// and the weight step 0.2 in the core depend on this ratio.
constexpr int kIsacPitchUpdate = 12;
constexpr int kIsacPitchSubframeSamples = 60;
constexpr int kIsacPitchTaps = 9;
// The taps sum to 1 and are symmetric, so this smoothing adds a delay of two samples, which the
// choice of li in the core makes up for.
constexpr double kIsacPitchDamping[5] = {-0.07, 0.25, 0.64, 0.25, -0.07};

// One row per eighth of a sample. Row 4 is a whole-sample delay with a single unit tap; rows 5 to
// 7 are rows 3 to 1 reversed.
constexpr double kIsacFracTable[8][kIsacPitchTaps] = {
    {-0.02239172458614, 0.06653315052934, -0.16515880017569, 0.60701333734125,
     0.64671399919202, -0.20249000396417, 0.09926548334755, -0.04765933793109,
     0.01754159521746},
    {-0.01985640750434, 0.05816126837866, -0.13991265473714, 0.44560418147643,
     0.79117042386876, -0.20266133815188, 0.09585268418555, -0.04533310458084,
     0.01654127246314},
    {-0.01463300534216, 0.0422988847506, -0.09897034715253, 0.28284326017787,
     0.90385267956632, -0.16976950138649, 0.07704272393639, -0.03584218578311,
     0.01295781500709},
    {-0.00764851320885, 0.02184035544377, -0.04985561057281, 0.13083306574393,
     0.97545011664662, -0.10177807997561, 0.04400901776474, -0.02010737175166,
     0.00719783432422},
    {0, 0, 0, 0, 1, 0, 0, 0, 0},
    {0.00719783432422, -0.02010737175166, 0.04400901776474, -0.10177807997561,
     0.97545011664662, 0.13083306574393, -0.04985561057281, 0.02184035544377,
     -0.00764851320885},
    {0.01295781500709, -0.03584218578311, 0.07704272393639, -0.16976950138649,
     0.90385267956632, 0.28284326017787, -0.09897034715253, 0.0422988847506,
     -0.01463300534216},
    {0.01654127246314, -0.04533310458084, 0.09585268418555, -0.20266133815188,
     0.79117042386876, 0.44560418147643, -0.13991265473714, 0.05816126837866,
     -0.01985640750434},
};

enum class IsacPitchMode { kPre, kPreLookahead, kPreGains, kPost };

// A gain or lag that is a NaN or negative counts as 0, and one above |hi|
// as |hi|: used as they come from a damaged payload, they would read the
// buffer outside its bounds or fill the output with NaNs.
double IsacSanitize(double v, double hi) {
  if (!(v >= 0.0)) return 0.0;  // NaN or negative
  return std::min(v, hi);
}

void IsacPitchFilterCore(const double* in, double* out, IsacPitchFilterState* state,
                         const double* lags_in, const double* gains_in, IsacPitchMode mode,
                         double (*deriv)[kIsacPitchLookaheadSamples]) {
  double lags[kIsacPitchSubframes];
  double gains[kIsacPitchSubframes];
  for (int k = 0; k < kIsacPitchSubframes; ++k) {
    lags[k] = IsacSanitize(lags_in[k], kIsacPitchMaxLag);
    // The limit is 2.0 * 1.3 = 2.6 in all modes, because the post-filter's gains arrive here
    // already multiplied by 1.3.
    gains[k] = IsacSanitize(gains_in[k], kIsacPitchMaxGain * kIsacPostfilterGainFactor);
  }
  const double sign = mode == IsacPitchMode::kPost ? 1.0 : -1.0;
  const bool with_lookahead = mode == IsacPitchMode::kPreLookahead || mode == IsacPitchMode::kPreGains;
  const bool with_deriv = mode == IsacPitchMode::kPreGains;

  double u[kIsacPitchBufferSize + kIsacPitchLookaheadSamples];
  std::memcpy(u, state->buffer, sizeof(state->buffer));
  double damp[5];
  std::memcpy(damp, state->damping_state, sizeof(damp));
  double l0 = IsacSanitize(state->previous_lag, kIsacPitchMaxLag);
  double g0 = IsacSanitize(state->previous_gain, kIsacPitchMaxGain * kIsacPostfilterGainFactor);
  double w[kIsacPitchSubframes] = {0, 0, 0, 0};
  double ds[kIsacPitchSubframes][5] = {};
  // A first lag more than 1.5 times or less than 0.67 times the previous one is a jump: gliding
  // there would pass through lags that belong to neither pitch. Starting from the new values makes
  // both steps of the first sub-frame zero, and its gain then depends on gains[0] alone, hence the
  // weight of 1.
  if (lags[0] > 1.5 * l0 || lags[0] < 0.67 * l0) {
    l0 = lags[0];
    g0 = gains[0];
    w[0] = 1.0;
  }

  double cur_lag = 0, cur_gain = 0, lag_step = 0, gain_step = 0;
  int li = 9;
  const double* taps = kIsacFracTable[4];
  // active: the highest gain index whose derivative is computed.
  auto filter_sample = [&](int i, int active) {
    for (int m = 4; m > 0; --m) damp[m] = damp[m - 1];
    // The nine taps read buffer positions i - li to i - li + 8 relative to the frame start, so li
    // must be at least 9 to stay on samples already written.
    const double* x = u + kIsacPitchBufferSize + i - li;
    double s = 0;
    for (int m = 0; m < kIsacPitchTaps; ++m) s += taps[m] * x[m];
    damp[0] = cur_gain * s;
    double d = 0;
    for (int m = 0; m < 5; ++m) d += kIsacPitchDamping[m] * damp[m];
    out[i] = in[i] + sign * d;
    // The sum of input and output is the same number in both directions, so pre- and post-filter
    // build equal buffers and equal predictions, which is what makes one undo the other. As in[i]
    // is read again after out[i] is written, the two arrays must not overlap.
    u[kIsacPitchBufferSize + i] = in[i] + out[i];
    if (!with_deriv) return;
    for (int j = 0; j < kIsacPitchSubframes; ++j) {
      for (int m = 4; m > 0; --m) ds[j][m] = ds[j][m - 1];
      if (j > active) {
        deriv[j][i] = 0.0;
        continue;
      }
      double acc = 0;
      for (int m = 0; m < kIsacPitchTaps; ++m) {
        // The product rule: w[j] * s is the direct effect of gain j, and acc its effect through
        // earlier outputs. Negative positions are history from before this frame, which does not
        // depend on these gains.
        const int idx = i - li + m;
        if (idx >= 0) acc += taps[m] * deriv[j][idx];
      }
      ds[j][0] = w[j] * s + cur_gain * acc;
      double dd = 0;
      for (int m = 0; m < 5; ++m) dd += kIsacPitchDamping[m] * ds[j][m];
      deriv[j][i] = -dd;
    }
  };

  for (int k = 0; k < kIsacPitchSubframes; ++k) {
    // With a lag going from 40 to 45 the five blocks use 41, 42, 43, 44 and 45: the step is added
    // before filtering, so the last block has the target value.
    lag_step = (lags[k] - l0) / 5;
    gain_step = (gains[k] - g0) / 5;
    cur_lag = l0;
    cur_gain = g0;
    l0 = lags[k];
    g0 = gains[k];
    for (int n = 0; n < kIsacPitchSubframeSamples; ++n) {
      const int i = k * kIsacPitchSubframeSamples + n;
      if (i % kIsacPitchUpdate == 0) {
        cur_gain += gain_step;
        cur_lag += lag_step;
        // For lag 50, li is 52 and the fraction rounds 3.5 to 4. The unit tap of row 4 then reads
        // 48 samples back, and the damping filter adds the other two.
        li = static_cast<int>(std::nearbyint(cur_lag + 2.0));
        int frc = static_cast<int>(std::nearbyint(8.0 * (li - (cur_lag + 1.5)) - 0.5));
        // A fraction of 8, which the rounding gives when the lag lies just
        // below a half sample, names a table row that does not exist; it is
        // a whole sample, so the same delay one tap over with row 0. The lag
        // stays inside the buffer the taps read.
        if (frc >= 8) {  // a whole sample: the same delay one tap over
          --li;
          frc = 0;
        }
        li = std::clamp(li, 9, kIsacPitchBufferSize);
        taps = kIsacFracTable[std::clamp(frc, 0, 7)];
        if (with_deriv) {
          // w[k] is the share of gains[k] in the current gain. It rises by 0.2 per step while the
          // share of the sub-frame before falls by as much.
          w[k] = std::min(w[k] + 0.2, 1.0);
          if (k > 0) w[k - 1] -= 0.2;
        }
      }
      filter_sample(i, k);
    }
  }
  // Must come before the lookahead, which goes on writing to u and damp; the next frame starts at
  // sample 240, not 264.
  if (mode != IsacPitchMode::kPreGains) {
    std::memcpy(state->buffer, u + kIsacPitchFrameSamples, sizeof(state->buffer));
    std::memcpy(state->damping_state, damp, sizeof(damp));
    state->previous_lag = l0;
    state->previous_gain = g0;
  }
  if (with_lookahead) {
    for (int i = kIsacPitchFrameSamples; i < kIsacPitchLookaheadSamples; ++i)
      filter_sample(i, kIsacPitchSubframes - 1);
  }
}

}  // namespace

void MorvaIsac_PitchPrefilter(const double* in, double* out, IsacPitchFilterState* state,
                              const double* lags, const double* gains) {
  IsacPitchFilterCore(in, out, state, lags, gains, IsacPitchMode::kPre, nullptr);
}

void MorvaIsac_PitchPrefilterLookahead(const double* in, double* out,
                                       IsacPitchFilterState* state, const double* lags,
                                       const double* gains) {
  IsacPitchFilterCore(in, out, state, lags, gains, IsacPitchMode::kPreLookahead, nullptr);
}

void MorvaIsac_PitchPrefilterGains(const double* in, double* out,
                                   double derivatives[kIsacPitchSubframes]
                                                     [kIsacPitchLookaheadSamples],
                                   const IsacPitchFilterState* state, const double* lags,
                                   const double* gains) {
  // The core takes a non-const state, so a copy keeps the caller's const one untouched.
  IsacPitchFilterState copy = *state;
  IsacPitchFilterCore(in, out, &copy, lags, gains, IsacPitchMode::kPreGains, derivatives);
}

void MorvaIsac_PitchPostfilter(const double* in, double* out, IsacPitchFilterState* state,
                               const double* lags, double* gains) {
  // The caller sees the scaled gains afterwards; passing the same array again would scale it
  // twice.
  for (int k = 0; k < kIsacPitchSubframes; ++k) gains[k] *= kIsacPostfilterGainFactor;
  IsacPitchFilterCore(in, out, state, lags, gains, IsacPitchMode::kPost, nullptr);
}
