// Initial estimate of two pitch lags per 240-sample half-rate frame, one per
// half, from a surface of combined normalised correlations over lag pairs of
// the decimated weighted signal, refined by half-sample interpolation and a
// two-dimensional quadratic fit.
#ifndef MORVA_AUDIO_CODECS_ISAC_PITCHESTIMATE_H_
#define MORVA_AUDIO_CODECS_ISAC_PITCHESTIMATE_H_

constexpr int kIsacDecimatedBuffer = 72;
constexpr int kIsacPitchCorrelations = 65;  // decimated lags 8..72
constexpr double kIsacMinLag = 20.0;
constexpr double kIsacMaxLag = 140.0;

struct IsacLagEstimatorState {
  double decimated[kIsacDecimatedBuffer];
  double decimator[5];  // two all-pass states per branch, the last input
};

// weighted: 240 samples; lags: {L1, L1, L2, L2} in half-rate samples.
void MorvaIsac_InitialPitchEstimate(const double* weighted, double old_lag, double old_gain,
                                    IsacLagEstimatorState* state, double* lags);
void MorvaIsac_DecimateByTwo(const double* in, double* state, int n, double* out);
void MorvaIsac_DecimatorAllPass(double* data, const double* coefficients, int n,
                                double* states);
// in: 132 samples from the start position; out: 65 correlations, entry j for
// decimated lag j + 8.
void MorvaIsac_PitchCorrelation(const double* in, double* out);
void MorvaIsac_PeakInterpolate2D(const double t[3][3], double* lag1, double* lag2,
                                 double* peak);

#endif  // MORVA_AUDIO_CODECS_ISAC_PITCHESTIMATE_H_
