/*
 * Finds four pitch lags and gains for each frame of 240 samples and pre-filters the input with
 * them. The high-passed input is turned into a weighted signal, which feeds the lag search, and a
 * whitened one, on which two Newton steps refine the gains. The final values then drive two filter
 * runs: one over the whitened signal, to advance the filter state, and one over the input, for the
 * output. Look-ahead tails and filter memories live in the state, so it must be initialised first
 * and frames must come in order.
 */
#include "morva/audio_codecs/isac/pitchanalysis.h"

#include <cmath>
#include <cstring>

#include "morva/audio_codecs/isac/lpcanalysis.h"

namespace {

constexpr double kIsacFluctuationWeight = 3.0;
constexpr double kIsacSpectralWeight = 0.005;
// Symmetric quadratic penalty on the previous gain followed by the four new ones. Each row sums to
// zero, so five equal gains cost nothing.
constexpr double kIsacGainFluctuation[5][5] = {
    {0.29714285714286, -0.30857142857143, -0.05714285714286, 0.05142857142857,
     0.01714285714286},
    {-0.30857142857143, 0.67428571428571, -0.27142857142857, -0.14571428571429,
     0.05142857142857},
    {-0.05714285714286, -0.27142857142857, 0.65714285714286, -0.27142857142857,
     -0.05714285714286},
    {0.05142857142857, -0.14571428571429, -0.27142857142857, 0.67428571428571,
     -0.30857142857143},
    {0.01714285714286, 0.05142857142857, -0.05714285714286, -0.30857142857143,
     0.29714285714286},
};

}  // namespace

// Takes one Newton step on a cost with three parts: the normalised energy of o, the fluctuation
// penalty, and a term that grows as a gain nears 1. d[k] serves as the derivative of o by g[k],
// and second derivatives of o are left out. The gains must be below 1 on entry.
void MorvaIsac_PitchGainStep(const double* o,
                             const double (*d)[kIsacPitchLookaheadSamples], double wn,
                             double old_gain, double* g) {
  double grad[4], h[4][4] = {};
  for (int k = 0; k < 4; ++k) {
    double s = 0;
    for (int n = 0; n < kIsacPitchLookaheadSamples; ++n) s += o[n] * d[k][n];
    grad[k] = wn * s;
    // Only the lower triangle is filled, since the matrix is symmetric and the factorisation needs
    // the upper half for its own results.
    for (int m = 0; m <= k; ++m) {
      double t = 0;
      for (int n = 0; n < kIsacPitchLookaheadSamples; ++n) t += d[k][n] * d[m][n];
      h[k][m] = wn * t;
    }
  }
  for (int k = 0; k < 4; ++k) {
    double s = kIsacGainFluctuation[k + 1][0] * old_gain;
    for (int m = 0; m < 4; ++m) s += kIsacGainFluctuation[k + 1][m + 1] * g[m];
    grad[k] += kIsacFluctuationWeight * s;
    for (int m = 0; m <= k; ++m)
      h[k][m] += kIsacFluctuationWeight * kIsacGainFluctuation[k + 1][m + 1];
  }
  for (int k = 0; k < 4; ++k) {
    // The penalty is w * 0.005 / (1 - g), with derivatives proportional to t^2 and 2 * t^3. For g
    // = 0.5 and w = 1, t is 2, which adds 0.02 to the gradient and 0.08 to the diagonal.
    const double t = 1.0 / (1.0 - g[k]);
    const double w = k < 3 ? 1.0 : 1.33;
    grad[k] += w * kIsacSpectralWeight * t * t;
    h[k][k] += 2 * w * t * kIsacSpectralWeight * t * t;
  }
  // LDL' factorisation in place: the upper triangle takes the multipliers.
  h[0][1] = h[1][0] / h[0][0];
  h[0][2] = h[2][0] / h[0][0];
  h[0][3] = h[3][0] / h[0][0];
  // Each pivot must be final before the multipliers of its row are divided by it, so the order of
  // these lines matters. The lower triangle keeps its original values throughout.
  h[1][1] -= h[0][0] * h[0][1] * h[0][1];
  h[1][2] = (h[2][1] - h[0][1] * h[2][0]) / h[1][1];
  h[1][3] = (h[3][1] - h[0][1] * h[3][0]) / h[1][1];
  h[2][2] -= h[0][0] * h[0][2] * h[0][2] + h[1][1] * h[1][2] * h[1][2];
  h[2][3] = (h[3][2] - h[0][2] * h[3][0] - h[1][2] * h[1][1] * h[1][3]) / h[2][2];
  h[3][3] -= h[0][0] * h[0][3] * h[0][3] + h[1][1] * h[1][3] * h[1][3] +
             h[2][2] * h[2][3] * h[2][3];
  // Solves for the step against the gradient: forward substitution, division by the pivots, then
  // back substitution from the last gain to the first.
  double dg[4] = {-grad[0], -grad[1], -grad[2], -grad[3]};
  dg[1] -= dg[0] * h[0][1];
  dg[2] -= dg[0] * h[0][2] + dg[1] * h[1][2];
  dg[3] -= dg[0] * h[0][3] + dg[1] * h[1][3] + dg[2] * h[2][3];
  for (int k = 0; k < 4; ++k) dg[k] /= h[k][k];
  dg[2] -= dg[3] * h[2][3];
  dg[1] -= dg[3] * h[1][3] + dg[2] * h[1][2];
  dg[0] -= dg[3] * h[0][3] + dg[2] * h[0][2] + dg[1] * h[0][1];
  for (int k = 0; k < 4; ++k) {
    g[k] += dg[k];
    if (g[k] > kIsacMaxPitchGain) g[k] = kIsacMaxPitchGain;
    if (!(g[k] >= 0.0)) g[k] = 0.0;  // also a NaN step
  }
}

namespace {

// One Newton step on the four gains, from the pre-filter run at the gains.
void IsacNewtonStep(const double* whitened, double wn, double old_gain, const double* lags,
                    const IsacPitchFilterState* filter, double* g) {
  double o[kIsacPitchLookaheadSamples];
  double d[kIsacPitchSubframes][kIsacPitchLookaheadSamples];
  // The filter state is const here, so both Newton steps start from the same history; it advances
  // only once the gains are settled.
  MorvaIsac_PitchPrefilterGains(whitened, o, d, filter, lags, g);
  MorvaIsac_PitchGainStep(o, d, wn, old_gain, g);
}

}  // namespace

void MorvaIsac_InitPitchAnalysis(IsacPitchAnalysisState* state) {
  std::memset(state, 0, sizeof(*state));
  state->weighted_filter.previous_lag = 50.0;
  state->lookahead_filter.previous_lag = 50.0;
  // A squared sine with warped phase: it rises slowly and falls faster, peaking near sample 157 of
  // 240, which favours the newer samples.
  for (int i = 0; i < 240; ++i) {
    const double t = i + 0.5;
    const double s = std::sin(3.14159265 * (0.7 * t * t / 57600 + 0.3 * t / 240));
    state->weighting.window[i] = s * s;
  }
}

void MorvaIsac_PitchHighpass(const double* in, double* out, double* state, int n) {
  for (int i = 0; i < n; ++i) {
    const double x = in[i];
    const double y = x + state[1];
    // Second-order section with two delay cells. This cell needs the old state[0], so it must be
    // updated first. A constant input settles at about 0.05 of its level.
    state[1] = state[0] - 1.9952459171827 * x + 1.86864659625574 * y;
    state[0] = 0.996004 * x - 0.8836 * y;
    out[i] = y;
  }
}

void MorvaIsac_WeightingFilter(const double* in, double* weighted, double* whitened,
                               IsacWeightingFilterState* state) {
  double b[480];
  // The previous frame has to be copied out before the buffer is overwritten with the present one
  // for the next call.
  std::memcpy(b, state->buffer, sizeof(state->buffer));
  std::memcpy(b + 240, in, 240 * sizeof(double));
  std::memcpy(state->buffer, in, 240 * sizeof(double));
  double wo[6 + 240], wh[6 + 240];
  std::memcpy(wo, state->weighted_state, sizeof(state->weighted_state));
  std::memcpy(wh, state->whitened_state, sizeof(state->whitened_state));
  for (int n = 0; n < 4; ++n) {
    double win[240];
    // The four windows start 60 samples apart, and the last covers exactly the present frame. The
    // 60 samples filtered in each round are the newest of their window.
    for (int i = 0; i < 240; ++i) win[i] = b[60 + 60 * n + i] * state->window[i];
    double r[7], a[7], k[6], ar[7];
    MorvaIsac_AutoCorrelation(r, win, 240, 6);
    // The 1% lift and the added 1 keep the zero-lag term positive, so a silent frame does not lead
    // to a division by zero in the recursion.
    r[0] = 1.01 * r[0] + 1.0;
    MorvaIsac_LevinsonDurbin(a, k, r, 6);
    MorvaIsac_BandwidthExpand(ar, a, 0.9, 7);
    const double* x = b + 240 + 60 * n;
    // The weighted signal passes through a and then the inverse of ar, in place, while the
    // whitened one passes through ar alone. The six slots ahead of the output hold the filter
    // history.
    MorvaIsac_AllZeroFilter(x, a, 60, 6, wo + 6 + 60 * n);
    MorvaIsac_AllPoleFilter(wo + 6 + 60 * n, ar, 60, 6);
    MorvaIsac_AllZeroFilter(x, ar, 60, 6, wh + 6 + 60 * n);
  }
  // Offset 240 of the 246 values marks the last six outputs, which become the next frame's
  // history.
  std::memcpy(state->weighted_state, wo + 240, sizeof(state->weighted_state));
  std::memcpy(state->whitened_state, wh + 240, sizeof(state->whitened_state));
  std::memcpy(weighted, wo + 6, 240 * sizeof(double));
  std::memcpy(whitened, wh + 6, 240 * sizeof(double));
}

void MorvaIsac_PitchAnalysis(const double* in, double* out, IsacPitchAnalysisState* state,
                             double* lags, double* gains) {
  double hp[240];
  MorvaIsac_PitchHighpass(in, hp, state->highpass_state, 240);
  double whitened[kIsacPitchLookaheadSamples], weighted[240];
  // The tail kept from the last frame comes first, so the gains are optimised on a signal delayed
  // by the look-ahead.
  std::memcpy(whitened, state->whitened_lookahead, sizeof(state->whitened_lookahead));
  MorvaIsac_WeightingFilter(hp, weighted, whitened + kIsacPitchLookahead, &state->weighting);
  std::memcpy(state->whitened_lookahead, whitened + 240, sizeof(state->whitened_lookahead));

  // The previous lag and gain must be read before the filter run further down is handed this state
  // to update.
  const double old_lag = state->weighted_filter.previous_lag;
  const double old_gain = state->weighted_filter.previous_gain;
  MorvaIsac_InitialPitchEstimate(weighted, old_lag, old_gain, &state->lag_estimator, lags);

  double e = 0;
  for (double v : whitened) e += v * v;
  double g[4] = {kIsacInitialPitchGain, kIsacInitialPitchGain, kIsacInitialPitchGain,
                 kIsacInitialPitchGain};
  // A silent whitened frame leaves nothing to optimise, and one whose energy
  // does not fit a double gives no usable weight: both keep the initial
  // gains.
  if (e > 0 && std::isfinite(e)) {
    // Dividing by the energy makes the error term independent of the signal level, so the fixed
    // penalty weights act alike on loud and quiet frames.
    const double wn = 1.0 / e;
    for (int it = 0; it < 2; ++it)
      IsacNewtonStep(whitened, wn, old_gain, lags, &state->weighted_filter, g);
  }

  double discard[240];
  // This run is made only to advance the filter state with the final lags and gains; its output is
  // dropped.
  MorvaIsac_PitchPrefilter(whitened, discard, &state->weighted_filter, lags, g);

  double x[kIsacPitchLookaheadSamples];
  std::memcpy(x, state->input_lookahead, sizeof(state->input_lookahead));
  // The output is made from the input as given, not from the high-passed copy.
  std::memcpy(x + kIsacPitchLookahead, in, 240 * sizeof(double));
  MorvaIsac_PitchPrefilterLookahead(x, out, &state->lookahead_filter, lags, g);
  // The input is read again after the output has been written, so the two buffers must not
  // overlap.
  std::memcpy(state->input_lookahead, in + 240 - kIsacPitchLookahead,
              sizeof(state->input_lookahead));
  for (int k = 0; k < 4; ++k) gains[k] = g[k];
}
