// Long-term (pitch) prediction filters of the lower band: the pre-filter
// subtracts a damped, gain-scaled, fractionally delayed value of its running
// buffer one pitch lag earlier; the post-filter adds it back. Four lags and
// gains per 240-sample frame, one per 60-sample sub-frame, interpolated in
// steps of 12 samples.
#ifndef MORVA_AUDIO_CODECS_ISAC_PITCHFILTER_H_
#define MORVA_AUDIO_CODECS_ISAC_PITCHFILTER_H_

constexpr int kIsacPitchBufferSize = 190;
constexpr int kIsacPitchFrameSamples = 240;
constexpr int kIsacPitchLookahead = 24;
constexpr int kIsacPitchLookaheadSamples = kIsacPitchFrameSamples + kIsacPitchLookahead;
constexpr int kIsacPitchSubframes = 4;
constexpr double kIsacPostfilterGainFactor = 1.3;
// Bounds applied to the caller's lags and gains before they steer the filter.
constexpr double kIsacPitchMaxLag = 400.0;
constexpr double kIsacPitchMaxGain = 2.0;

struct IsacPitchFilterState {
  double buffer[kIsacPitchBufferSize];  // running buffer (input plus output)
  double damping_state[5];              // newest first
  double previous_lag;
  double previous_gain;
};

void MorvaIsac_PitchPrefilter(const double* in, double* out, IsacPitchFilterState* state,
                              const double* lags, const double* gains);
// 264 samples; the state is left as after the first 240.
void MorvaIsac_PitchPrefilterLookahead(const double* in, double* out,
                                       IsacPitchFilterState* state, const double* lags,
                                       const double* gains);
// As the lookahead variant, plus the output's derivatives with respect to
// each of the four gains; the state is not changed.
void MorvaIsac_PitchPrefilterGains(const double* in, double* out,
                                   double derivatives[kIsacPitchSubframes]
                                                     [kIsacPitchLookaheadSamples],
                                   const IsacPitchFilterState* state, const double* lags,
                                   const double* gains);
// Multiplies the caller's four gains by 1.3 in place and uses those.
void MorvaIsac_PitchPostfilter(const double* in, double* out, IsacPitchFilterState* state,
                               const double* lags, double* gains);

#endif  // MORVA_AUDIO_CODECS_ISAC_PITCHFILTER_H_
