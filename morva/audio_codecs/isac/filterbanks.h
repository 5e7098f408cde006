// Band split of a 16 kHz band signal into two 8 kHz half-rate bands and back,
// built from first-order all-pass sections in single precision. The analysis
// outputs lag the frame by 24 half-rate samples (their backward pass reaches
// into the previous frame); the lookahead outputs are causal versions of the
// same two bands covering this frame's samples.
#ifndef MORVA_AUDIO_CODECS_ISAC_FILTERBANKS_H_
#define MORVA_AUDIO_CODECS_ISAC_FILTERBANKS_H_

constexpr int kIsacFrameSamples = 480;     // one 30 ms frame at 16 kHz
constexpr int kIsacHalfFrameSamples = 240;  // one band of it at 8 kHz
constexpr int kIsacFilterbankLookahead = 24;

struct IsacAnalysisFilterbankState {
  float ch1_state[4];  // forward upper-channel cascade (first 2 used)
  float ch2_state[4];  // forward lower-channel cascade (first 2 used)
  float ch1_lookahead_state[4];
  float ch2_lookahead_state[4];
  float lookahead_buf1[kIsacFilterbankLookahead];  // odd samples, newest first
  float lookahead_buf2[kIsacFilterbankLookahead];  // even samples, newest first
  float highpass_state[2];
};

struct IsacSynthesisFilterbankState {
  float lower_state[6];  // cascade of the difference signal (first 2 used)
  float upper_state[6];  // cascade of the sum signal (first 2 used)
  float highpass1_state[2];
  float highpass2_state[2];
};

// Filters data[0..length-1] in place through `sections` all-pass sections
// (a + z^-1)/(1 + a z^-1), one whole section after the other.
void MorvaIsac_AllPassCascade(float* data, const float* coefficients, int length,
                              int sections, float* states);

// input: 480 samples; low, high, low_lookahead, high_lookahead: 240 each.
void MorvaIsac_AnalysisFilterbank(const float* input, float* low, float* high,
                                  double* low_lookahead, double* high_lookahead,
                                  IsacAnalysisFilterbankState* state);

// low, high: 240 samples each; output: 480 samples.
void MorvaIsac_SynthesisFilterbank(const float* low, const float* high, float* output,
                                   IsacSynthesisFilterbankState* state);

#endif  // MORVA_AUDIO_CODECS_ISAC_FILTERBANKS_H_
