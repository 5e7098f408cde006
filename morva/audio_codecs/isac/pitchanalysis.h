// Pitch analysis of the lower band, per 240-sample half-rate frame: high-pass,
// LPC weighting into a weighted and a whitened signal, the initial two-lag
// estimate, a Newton optimisation of four gains on the whitened signal, and
// the pre-filtering of the input with lookahead for the LPC analysis.
#ifndef MORVA_AUDIO_CODECS_ISAC_PITCHANALYSIS_H_
#define MORVA_AUDIO_CODECS_ISAC_PITCHANALYSIS_H_

#include "morva/audio_codecs/isac/pitchestimate.h"
#include "morva/audio_codecs/isac/pitchfilter.h"

constexpr double kIsacInitialPitchGain = 0.27;
constexpr double kIsacMaxPitchGain = 0.45;

struct IsacWeightingFilterState {
  double buffer[240];  // previous frame's high-passed input
  double weighted_state[6];
  double whitened_state[6];
  double window[240];
};

struct IsacPitchAnalysisState {
  IsacLagEstimatorState lag_estimator;
  double highpass_state[2];
  double whitened_lookahead[kIsacPitchLookahead];
  double input_lookahead[kIsacPitchLookahead];
  IsacPitchFilterState weighted_filter;   // its previous lag and gain bias the next estimate
  IsacPitchFilterState lookahead_filter;
  IsacWeightingFilterState weighting;
};

// Zeroes the state, sets both filters' previous lag to 50 and fills the window.
void MorvaIsac_InitPitchAnalysis(IsacPitchAnalysisState* state);

// in: 240 samples; out: 264 pre-filtered samples (the previous frame's last
// 24 input samples, then this frame's first 240); lags in half-rate samples,
// gains in 0..0.45.
void MorvaIsac_PitchAnalysis(const double* in, double* out, IsacPitchAnalysisState* state,
                             double* lags, double* gains);
// One Newton step of the gain optimisation: from the pre-filter output |o|
// and its derivatives |d| by each of the four gains (264 samples each), the
// energy weight |wn| and the previous frame's gain, the gradient and Hessian
// of the weighted output energy plus the gain-fluctuation and spectral
// penalties; the step that solves them is added to |g|, which is then held
// to 0..0.45.
void MorvaIsac_PitchGainStep(const double* o,
                             const double (*d)[kIsacPitchLookaheadSamples], double wn,
                             double old_gain, double* g);
void MorvaIsac_PitchHighpass(const double* in, double* out, double* state, int n);
void MorvaIsac_WeightingFilter(const double* in, double* weighted, double* whitened,
                               IsacWeightingFilterState* state);

#endif  // MORVA_AUDIO_CODECS_ISAC_PITCHANALYSIS_H_
