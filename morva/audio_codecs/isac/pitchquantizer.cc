// The table-free half of the pitch parameter coding, shared with the
// training program.
#include <algorithm>
#include <cmath>

#include "morva/audio_codecs/isac/pitchcoding.h"

const double kIsacPitchTransform[4][4] = {{-0.5, -0.5, -0.5, -0.5},
                                          {0.67082039, 0.2236068, -0.2236068, -0.67082039},
                                          {0.5, -0.5, -0.5, 0.5},
                                          {0.2236068, -0.67082039, 0.67082039, -0.2236068}};
const double kIsacPitchLagSteps[3] = {2.0, 1.0, 0.5};
const int kIsacPitchLagLower[3][4] = {{-140, -9, 0, -4}, {-280, -17, 0, -9}, {-552, -34, 0, -16}};
const int kIsacPitchLagUpper[3][4] = {{-20, 9, 0, 4}, {-40, 17, 0, 9}, {-80, 32, 0, 17}};

namespace {

// Non-negative gains make the first transform coefficient zero or negative, because its row is all
// -0.5; its range therefore ends at 0.
constexpr int kGainLow[3] = {-7, -2, -1};
constexpr int kGainHigh[3] = {0, 3, 1};

}  // namespace

// Quantises three transform coefficients of the arcsines in steps of 1/8 and packs them as 8 * 6 *
// 3 = 144 indices. Four gains of 1024 (0.25) give -4, 0 and 0, thus digits 3, 2 and 1 and index
// 61.
int MorvaIsac_PitchGainIndex(const int16_t* gains_q12) {
  double s[4];
  for (int i = 0; i < 4; ++i) s[i] = std::asin(std::clamp(gains_q12[i] / 4096.0, -1.0, 1.0));
  int x[3];
  for (int k = 0; k < 3; ++k) {
    double dot = 0;
    for (int i = 0; i < 4; ++i) dot += kIsacPitchTransform[k][i] * s[i];
    x[k] = std::clamp(int(std::nearbyint(8.0 * dot)), kGainLow[k], kGainHigh[k]) - kGainLow[k];
  }
  return x[0] * 18 + x[1] * 3 + x[2];
}

// Unpacks the digits and runs the transform backwards with the fourth coefficient taken as 0.
// Index 61 gives sin(0.25), which is 1013 in Q12.
int16_t MorvaIsac_PitchGainByRule(int index, int subframe) {
  const int x[3] = {index / 18, (index / 3) % 6, index % 3};
  double s = 0;
  for (int k = 0; k < 3; ++k) s += kIsacPitchTransform[k][subframe] * (x[k] + kGainLow[k]) / 8.0;
  return int16_t(std::lround(4096.0 * std::min(std::max(std::sin(s), 0.0), 0.45)));
}

// A higher mean gain selects a higher class; mean_gain may be null.
int MorvaIsac_PitchLagClassIndex(const int16_t* gains_q12, double* mean_gain) {
  const double m = (gains_q12[0] + gains_q12[1] + gains_q12[2] + gains_q12[3]) / 4096.0 / 4.0;
  if (mean_gain) *mean_gain = m;
  return m < 0.2 ? 0 : m < 0.4 ? 1 : 2;
}

// c must not overlap lags, since c[k] is cleared while lags are still being read.
void MorvaIsac_PitchLagTransform(const double* lags, double* c) {
  for (int k = 0; k < 4; ++k) {
    c[k] = 0;
    for (int i = 0; i < 4; ++i) c[k] += kIsacPitchTransform[k][i] * lags[i];
  }
}
