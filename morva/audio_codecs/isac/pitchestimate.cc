/*
 * Estimates two pitch lags for a 240-sample weighted frame, one for each half. The frame is halved
 * in rate and each half correlated with its own past; the two curves are summed into a surface
 * over pairs of lags, whose peaks are refined to fractions of a sample and scored. Lags are in
 * decimated samples until the end, where they are doubled. The state carries filter memory and
 * past samples, so frames must come in order.
 */
#include "morva/audio_codecs/isac/pitchestimate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kIsacSurfaceRows = 25;
constexpr int kIsacSurfaceCols = 69;
constexpr int kIsacSpread = 11;
// Zero margin around the surface: the refinement of a peak in row 1 reads up
// to 143 positions before it, and of row 21 as far after it. What those
// entries hold is left open; zeros, like the ten leading ones, keep the
// reads inside the array.
constexpr int kIsacSurfaceMargin = 144;
constexpr int kIsacMaxPeaks = 10;
constexpr double kIsacHalfSample[8] = {-0.0006755602864, 0.02184247643159, -0.12203175715679,
                                       0.6008648410116,  0.6008648410116,  -0.12203175715679,
                                       0.02184247643159, -0.0006755602864};

// Interpolates halfway between s[q] and s[q + 1] from entries q - 3 to q + 4; the taps sum to 1.
double IsacHalfValue(const double* s, int q) {
  double v = 0;
  for (int t = 0; t < 8; ++t) v += kIsacHalfSample[t] * s[q - 3 + t];
  return v;
}

// Value at doubled lag offset (U, W) from position p.
double IsacSurfaceAt(const double* s, int p, int u2, int w2) {
  // Raising the first lag by one moves a row and a column on (+70), raising the second moves a row
  // back (-69). An odd total lies between two entries.
  const int pos2 = 2 * p + 70 * u2 - 69 * w2;
  if (pos2 % 2 == 0) return s[pos2 / 2];
  return IsacHalfValue(s, (pos2 - 1) / 2);
}

}  // namespace

// Filters in place through two first-order all-pass sections in series, y[n] = a x[n] + x[n-1] - a
// y[n-1], with memory kept across calls.
void MorvaIsac_DecimatorAllPass(double* data, const double* coefficients, int n,
                                double* states) {
  for (int j = 0; j < 2; ++j) {
    const double a = coefficients[j];
    double s = states[j];
    for (int i = 0; i < n; ++i) {
      const double t = data[i];
      data[i] = s + a * t;
      s = t - a * data[i];
    }
    states[j] = s;
  }
}

void MorvaIsac_DecimateByTwo(const double* in, double* state, int n, double* out) {
  constexpr double kUpper[2] = {0.0347, 0.3826};
  constexpr double kLower[2] = {0.1544, 0.744};
  constexpr int kMax = 240;
  double odd[kMax / 2], even[kMax / 2];
  const int half = std::min(n, kMax) / 2;
  for (int i = 0; i < half; ++i) {
    // This branch runs one sample behind the other, so it starts with the previous frame's last
    // sample.
    even[i] = i == 0 ? state[4] : in[2 * i - 1];
    odd[i] = in[2 * i];
  }
  state[4] = in[n - 1];
  MorvaIsac_DecimatorAllPass(odd, kUpper, half, state);
  MorvaIsac_DecimatorAllPass(even, kLower, half, state + 2);
  for (int i = 0; i < half; ++i) out[i] = even[i] + odd[i];
}

// Correlates 60 samples with their past at lags 72 down to 8; lag L lands in out[L - 8]. Only the
// past segment's energy normalises it.
void MorvaIsac_PitchCorrelation(const double* in, double* out) {
  const double* x = in + kIsacDecimatedBuffer;
  double e = 1e-13;
  for (int n = 0; n < 60; ++n) e += in[n] * in[n];
  for (int k = 0; k < kIsacPitchCorrelations; ++k) {
    if (k > 0) e += in[59 + k] * in[59 + k] - in[k - 1] * in[k - 1];
    double s = 0;
    for (int n = 0; n < 60; ++n) s += x[n] * in[k + n];
    // The running energy is floored at its start value: the updates can
    // round it below zero on a near-silent frame, and the root of a
    // negative number is a NaN that would spread through the surface.
    out[64 - k] = s / std::sqrt(std::max(e, 1e-13));
  }
}

// Fits z + b.d - d'Ad to the grid and moves to its maximum, d = A^-1 b / 2, by a Cholesky solve.
// With b = (0.4, 0), A the identity and z = 1, lag1 moves by 0.2 and the peak is 1.04.
void MorvaIsac_PeakInterpolate2D(const double t[3][3], double* lag1, double* lag2,
                                 double* peak) {
  const double z = t[1][1];
  const double t1 = 0.5 * (t[0][0] + t[2][2]) - z;
  const double t2 = 0.5 * (t[0][2] + t[2][0]) - z;
  const double e = 0.5 * (t[0][1] + t[1][2] + t[1][0] + t[2][1] - 4 * z - t1 - t2);
  const double a00 = -t1 - e;
  const double a11 = -t2 - e;
  const double a01 = -0.5 * (t[0][1] + t[2][1] - t[1][0] - t[1][2]);
  // Unless A is clearly positive definite there is no maximum to move to, and the lags stay as
  // they are; the negated tests also catch a NaN.
  if (!(a00 >= 1e-7) || !(a00 * a11 - a01 * a01 >= 1e-7)) {
    *peak = z;
    return;
  }
  const double s = std::sqrt(a00);
  const double a01s = a01 / s;
  const double q = std::sqrt(a11 - a01s * a01s);
  const double b0 = 0.5 * (t[1][2] + t[2][1] - t[0][1] - t[1][0]);
  const double b1 = 0.5 * (t[1][0] + t[2][1] - t[0][1] - t[1][2]);
  double d2 = (b1 - (b0 / s) * a01s) / (q * q);
  double d1 = 0.5 * ((b0 / s) - a01s * d2) / s;
  // Halved only now, since d1 needed the full value.
  d2 *= 0.5;
  const double n = d1 * d1 + d2 * d2;
  // Dividing by the squared length leaves a shift shorter than one: (2, 0) has n = 4 and becomes
  // (0.5, 0).
  if (n > 1) {
    d1 /= n;
    d2 /= n;
  }
  *peak = z + 0.5 * (b1 * d2 + b0 * d1);
  *lag1 += d1;
  *lag2 += d2;
}

void MorvaIsac_InitialPitchEstimate(const double* weighted, double old_lag, double old_gain,
                                    IsacLagEstimatorState* state, double* lags) {
  double buf[192];
  std::memcpy(buf, state->decimated, sizeof(state->decimated));
  MorvaIsac_DecimateByTwo(weighted, state->decimator, 240, buf + kIsacDecimatedBuffer);
  for (int k = kIsacDecimatedBuffer; k < 192; ++k)
    buf[k] += 0.75 * buf[k - 1] - 0.25 * buf[k - 2];
  // Saved after the recursive filter, whose first step in the next frame reads the last two
  // filtered samples.
  std::memcpy(state->decimated, buf + 120, sizeof(state->decimated));

  double c1[kIsacPitchCorrelations], c2[kIsacPitchCorrelations];
  MorvaIsac_PitchCorrelation(buf, c1);
  MorvaIsac_PitchCorrelation(buf + 60, c2);

  if (old_lag > 0 && std::isfinite(old_lag)) {
    const double l = std::log(0.5 * old_lag);
    // A gain of 0.45 gives 0.81, held to 0.8: c1 is scaled by 1.8 at the old lag and by about 1.07
    // at twice that lag.
    const double gb = std::isfinite(old_gain) ? std::min(4 * old_gain * old_gain, 0.8) : 0.0;
    for (int k = 0; k < kIsacPitchCorrelations; ++k) {
      const double d = std::log(k + 8.0) - l;
      c1[k] *= 1 + gb * std::exp(-5 * d * d);
    }
  }
  constexpr double kTaper[3] = {0.2, 0.5, 0.98};
  for (int k = 0; k < 3; ++k) {
    c1[k] *= kTaper[k];
    c2[k] *= kTaper[k];
    c1[64 - k] *= kTaper[k];
    c2[64 - k] *= kTaper[k];
  }

  // Column c and row r stand for lag1 = c + 6 and lag2 = lag1 + 11 - r, so row 11 holds equal
  // lags.
  double area[kIsacSurfaceMargin + kIsacSurfaceRows * kIsacSurfaceCols + kIsacSurfaceMargin] = {};
  double* s = area + kIsacSurfaceMargin;
  double max = 0;
  int max_pos = 0;
  auto put = [&](int row, int col, double v) {
    const int p = row * kIsacSurfaceCols + col;
    s[p] = v;
    if (v > max) {
      max = v;
      max_pos = p;
    }
  };
  for (int k = 0; k < kIsacPitchCorrelations; ++k) put(kIsacSpread, 2 + k, c1[k] + c2[k]);
  for (int m = 0; m < kIsacSpread; ++m) {
    const int d = kIsacSpread - m;
    const double f = m == 0 ? 0.2 : m == 1 ? 0.9 : 1.0;
    for (int k = 0; k <= 53 + m; ++k) {
      const double r = (k + 12.0) / (k + d + 12.0);
      // Unequal lags lose weight: k = 8 and d = 10 give r = 20/30 and r * (2 - r) = 0.889, or 0.8
      // after f.
      const double a = f * r * (2 - r);
      put(m, 2 + k, a * (c1[k] + c2[k + d]));
      put(22 - m, 2 + d + k, a * (c1[k + d] + c2[k]));
    }
  }

  const double threshold = 0.6 * max;
  int peaks[kIsacMaxPeaks];
  int npeaks = 0;
  auto scan = [&](int row, int c0, int c1e) {
    for (int k = c0; k <= c1e && npeaks < kIsacMaxPeaks; ++k) {
      const int p = row * kIsacSurfaceCols + k;
      const double v = s[p];
      // The four neighbours are one step of a single lag away; a tie with one makes no peak.
      if (v > threshold && v > s[p - 70] && v > s[p - 69] && v > s[p + 69] && v > s[p + 70])
        peaks[npeaks++] = p;
    }
  };
  for (int m = 1; m <= 11; ++m) scan(m, 2, 51 + m);
  for (int m = 12; m <= 21; ++m) scan(m, m - 9, 62);

  double lag1 = 0, lag2 = 0;
  // In silence max_pos stays 0, giving 6 and 17, which end as 20 and 34.
  if (npeaks == 0) {
    lag1 = max_pos % kIsacSurfaceCols + 6;
    lag2 = lag1 + kIsacSpread - max_pos / kIsacSurfaceCols;
  } else {
    double best = 0;
    bool have = false;
    for (int i = 0; i < npeaks; ++i) {
      const int p = peaks[i];
      const double v = s[p];
      double l1 = p % kIsacSurfaceCols + 6;
      double l2 = l1 + kIsacSpread - p / kIsacSurfaceCols;
      const double mid[4] = {IsacHalfValue(s, p - 70), IsacHalfValue(s, p - 1),
                             IsacHalfValue(s, p), IsacHalfValue(s, p + 69)};
      constexpr int kMidU[4] = {-1, -1, 1, 1};
      constexpr int kMidW[4] = {1, -1, 1, -1};
      int cu = 0, cw = 0;
      const double mmax = std::max(std::max(mid[0], mid[1]), std::max(mid[2], mid[3]));
      // A midpoint at least as high as the peak becomes the centre of the fit.
      if (!(v > mmax)) {
        for (int j = 0; j < 4; ++j) {
          if (mid[j] == mmax) {
            cu = kMidU[j];
            cw = kMidW[j];
            break;
          }
        }
        l1 += 0.5 * cu;
        l2 += 0.5 * cw;
      }
      // Index a raises both lags by half a sample, b raises the first and lowers the second, so
      // each corner is a full sample away in one lag.
      double t[3][3];
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) t[a][b] = IsacSurfaceAt(s, p, cu + a + b - 2, cw + a - b);
      double pv;
      MorvaIsac_PeakInterpolate2D(t, &l1, &l2, &pv);
      // Doubling both lags costs about 11 percent of the score (0.85^0.693 = 0.893), which favours
      // a short lag over its multiples.
      const double score = pv * std::pow(0.85, std::log(l1 + l2));
      if (!have || score > best) {
        have = true;
        best = score;
        lag1 = l1;
        lag2 = l2;
      }
    }
  }
  lag1 = std::clamp(2 * lag1, kIsacMinLag, kIsacMaxLag);
  lag2 = std::clamp(2 * lag2, kIsacMinLag, kIsacMaxLag);
  // std::clamp lets a NaN through, so it is replaced afterwards.
  if (!std::isfinite(lag1)) lag1 = kIsacMinLag;
  if (!std::isfinite(lag2)) lag2 = kIsacMinLag;
  lags[0] = lags[1] = lag1;
  lags[2] = lags[3] = lag2;
}
