/*
 * Splits a frame into a low and a high band at half the rate and joins them again, using all-pass
 * chains on the odd and even samples. Analysis high-passes the input, filters each channel
 * backward and then forward, and forms half the sum and half the difference; a forward-only path
 * yields the lookahead bands. Synthesis reverses the sum and difference, filters, interleaves and
 * high-passes twice. Filter memories stay in the caller's state, so frames must come in order,
 * with one state per stream.
 */
#include "morva/audio_codecs/isac/filterbanks.h"

#include <cstring>

namespace {

// The upper and lower pairs merged. A section run backward and then forward cancels, so the
// forward pass over one pair leaves the other pair's backward response, which synthesis cancels in
// turn.
constexpr float kCompositeAllPass[4] = {0.0347f, 0.1544f, 0.3826f, 0.7440f};
constexpr float kUpperAllPass[2] = {0.0347f, 0.3826f};
constexpr float kLowerAllPass[2] = {0.1544f, 0.7440f};

// Turn the final state of a backward composite pass into a correction of the
// forward two-section state, row r = entries 4r..4r+3.
constexpr float kStateTransform1[8] = {-0.00158678507f, 0.00127157813f,  -0.00104805676f,
                                       0.000848372467f, 0.00134467985f,  -0.00107756548f,
                                       0.000888147915f, -0.000718930736f};
constexpr float kStateTransform2[8] = {-0.00170686038f, 0.0013678011f,   -0.00112736528f,
                                       0.000912570569f, 0.00103094277f,  -0.000826150761f,
                                       0.000680927536f, -0.000551191682f};

struct IsacHighPass {
  float a1, a2, c1, c2;
};
constexpr IsacHighPass kInputHighPass = {1.94895959f, 0.949845135f, 0.0510182604f,
                                         0.0501548387f};
constexpr IsacHighPass kOutputHighPass1 = {1.99701047f, 0.997142017f, 0.0170104932f,
                                           0.0170420446f};
constexpr IsacHighPass kOutputHighPass2 = {1.98645294f, 0.986724377f, 0.00645294506f,
                                           0.00662435545f};

// y = x + c1*s0 - c2*s1 (the input filter negates both terms), with the
// recursive part t = x + a1*s0 - a2*s1 as the new s0.
void IsacHighPassRun(const float* in, float* out, int length, const IsacHighPass& hp,
                     float sign_c, float* s) {
  for (int k = 0; k < length; ++k) {
    // Reading x before out[k] is written lets in and out be the same array, as synthesis needs.
    const float x = in[k];
    const float y = x + sign_c * (hp.c1 * s[0] - hp.c2 * s[1]);
    const float t = x + hp.a1 * s[0] - hp.a2 * s[1];
    s[1] = s[0];
    s[0] = t;
    out[k] = y;
  }
}

// Backward composite pass of one channel: `offset` 1 takes the odd samples,
// 0 the even ones; fills ch[0..263] and returns the composite state in f.
void IsacBackwardChannel(const float* in, int offset, float* lookahead_buf, float* ch,
                         float* f) {
  float tmp[kIsacHalfFrameSamples];
  // The literals assume 240 samples per channel: k = 0 reads in[478 + offset], the newest, and k =
  // 239 reads in[offset], so tmp runs backward in time.
  for (int k = 0; k < kIsacHalfFrameSamples; ++k) tmp[k] = in[478 + offset - 2 * k];
  float composite[4] = {0.f, 0.f, 0.f, 0.f};
  MorvaIsac_AllPassCascade(tmp, kCompositeAllPass, kIsacHalfFrameSamples, 4, composite);
  // The copy must be taken before the lookahead pass moves the state on.
  std::memcpy(f, composite, sizeof(composite));
  for (int k = 0; k < kIsacHalfFrameSamples; ++k) ch[263 - k] = tmp[k];
  MorvaIsac_AllPassCascade(lookahead_buf, kCompositeAllPass, kIsacFilterbankLookahead, 4,
                           composite);
  // The buffer held the previous frame's last samples, newest first. Their filtered values go in
  // front of this frame in time order, and only then does the raw sample for the next call replace
  // each one.
  for (int k = 0; k < kIsacFilterbankLookahead; ++k) {
    ch[23 - k] = lookahead_buf[k];
    lookahead_buf[k] = in[478 + offset - 2 * k];
  }
}

}  // namespace

// Works in place, each section feeding the next, with one state per section. With a = 0.5, state 0
// and input 1, 0 the output is 0.5, 0.75.
void MorvaIsac_AllPassCascade(float* data, const float* coefficients, int length,
                              int sections, float* states) {
  for (int j = 0; j < sections; ++j) {
    const float a = coefficients[j];
    float s = states[j];
    for (int k = 0; k < length; ++k) {
      const float x = data[k];
      const float y = a * x + s;
      s = x - a * y;
      data[k] = y;
    }
    states[j] = s;
  }
}

void MorvaIsac_AnalysisFilterbank(const float* input, float* low, float* high,
                                  double* low_lookahead, double* high_lookahead,
                                  IsacAnalysisFilterbankState* state) {
  float in[kIsacFrameSamples];
  IsacHighPassRun(input, in, kIsacFrameSamples, kInputHighPass, -1.f, state->highpass_state);

  float ch1[kIsacHalfFrameSamples + kIsacFilterbankLookahead];
  float ch2[kIsacHalfFrameSamples + kIsacFilterbankLookahead];
  float f1[4];
  float f2[4];
  IsacBackwardChannel(in, 1, state->lookahead_buf1, ch1, f1);
  IsacBackwardChannel(in, 0, state->lookahead_buf2, ch2, f2);

  // The correction has to be added before the forward passes below start from these states.
  for (int r = 0; r < 2; ++r) {
    for (int n = 0; n < 4; ++n) {
      state->ch1_state[r] += f1[n] * kStateTransform1[4 * r + n];
      state->ch2_state[r] += f2[n] * kStateTransform2[4 * r + n];
    }
  }

  // Only the first 240 of 264 entries are used, so the bands lag by 24 channel samples. The newest
  // 24 are filtered again in the next frame, with later samples known.
  MorvaIsac_AllPassCascade(ch1, kUpperAllPass, kIsacHalfFrameSamples, 2, state->ch1_state);
  MorvaIsac_AllPassCascade(ch2, kLowerAllPass, kIsacHalfFrameSamples, 2, state->ch2_state);
  for (int k = 0; k < kIsacHalfFrameSamples; ++k) {
    low[k] = 0.5f * (ch1[k] + ch2[k]);
    high[k] = 0.5f * (ch1[k] - ch2[k]);
  }

  float u1[kIsacHalfFrameSamples];
  float u2[kIsacHalfFrameSamples];
  for (int k = 0; k < kIsacHalfFrameSamples; ++k) {
    u1[k] = in[2 * k + 1];
    u2[k] = in[2 * k];
  }
  // This path sees undelayed samples, so it needs states of its own.
  MorvaIsac_AllPassCascade(u1, kUpperAllPass, kIsacHalfFrameSamples, 2,
                           state->ch1_lookahead_state);
  MorvaIsac_AllPassCascade(u2, kLowerAllPass, kIsacHalfFrameSamples, 2,
                           state->ch2_lookahead_state);
  for (int k = 0; k < kIsacHalfFrameSamples; ++k) {
    low_lookahead[k] = static_cast<double>(0.5f * (u1[k] + u2[k]));
    high_lookahead[k] = static_cast<double>(0.5f * (u1[k] - u2[k]));
  }
}

void MorvaIsac_SynthesisFilterbank(const float* low, const float* high, float* output,
                                   IsacSynthesisFilterbankState* state) {
  float sum[kIsacHalfFrameSamples];
  float diff[kIsacHalfFrameSamples];
  for (int k = 0; k < kIsacHalfFrameSamples; ++k) {
    // low + high gives back the odd channel and low - high the even one, which fixes the
    // interleaving below.
    sum[k] = low[k] + high[k];
    diff[k] = low[k] - high[k];
  }
  // The coefficient pairs go crosswise to the analysis side.
  MorvaIsac_AllPassCascade(sum, kLowerAllPass, kIsacHalfFrameSamples, 2, state->upper_state);
  MorvaIsac_AllPassCascade(diff, kUpperAllPass, kIsacHalfFrameSamples, 2, state->lower_state);
  for (int k = 0; k < kIsacHalfFrameSamples; ++k) {
    output[2 * k] = diff[k];
    output[2 * k + 1] = sum[k];
  }
  IsacHighPassRun(output, output, kIsacFrameSamples, kOutputHighPass1, 1.f,
                  state->highpass1_state);
  IsacHighPassRun(output, output, kIsacFrameSamples, kOutputHighPass2, 1.f,
                  state->highpass2_state);
}
