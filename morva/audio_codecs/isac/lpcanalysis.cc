/*
 * Turns band samples into prediction polynomials and gains, one step of 40 samples at a time. Each
 * step slides a 256-sample history held in the masking state, windows it, correlates it and, where
 * a polynomial is due, solves for it with Levinson-Durbin; the gain then follows from the residual
 * energy, the target SNR and a masking factor. The state carries history, correlation averages and
 * the last quarter's energy between frames, so it must be initialised once and then see the frames
 * in order. For the upper band the gains are a separate, later step that takes the stored
 * correlations and rows supplied by the caller.
 */
#include "morva/audio_codecs/isac/lpcanalysis.h"

#include <cmath>
#include <cstring>
#include <mutex>

namespace {

constexpr double kIsacHearingThreshold = 0.039810717055349725;  // 10^-1.4
constexpr int kIsacLpcShift = 40;

// The window is fixed at the listed points; between them it follows a
// monotone cubic through ln w, raised just enough (keeping every segment
// monotone) that the whole window sums to 1.
constexpr int kIsacWindowKnots = 12;
// Positions must ascend and run from 1 to 255; entry 0 is set apart because its value 0 has no
// logarithm.
constexpr int kIsacWindowKnotX[kIsacWindowKnots] = {1, 2, 3, 8, 32, 100, 128, 201, 220, 240, 254, 255};
constexpr double kIsacWindowKnotY[kIsacWindowKnots] = {
    1e-8, 4e-8, 1e-7, 1.18e-6, 6.236e-5, 0.00195799, 0.00398135, 0.00949294, 0.0084728,
    0.00456935, 0.0003932, 0.00015881};

// Three-point estimate of the slope at an end knot; h0 and d0 belong to the outermost segment, h1
// and d1 to its neighbour. A slope against the segment's direction becomes 0, and one too steep
// next to a turn is cut to 3 * d0, so the cubic cannot overshoot. With h0 = h1 = 1, d0 = 1 and d1
// = -4 the estimate 3.5 is cut to 3.
double IsacPchipEndSlope(double h0, double h1, double d0, double d1) {
  double m = ((2 * h0 + h1) * d0 - h0 * d1) / (h0 + h1);
  if ((m > 0) != (d0 > 0)) return 0.0;
  if ((d0 > 0) != (d1 > 0) && std::fabs(m) > 3 * std::fabs(d0)) return 3 * d0;
  return m;
}

void IsacFillWindow(double* w) {
  double y[kIsacWindowKnots], h[kIsacWindowKnots - 1], d[kIsacWindowKnots - 1],
      m[kIsacWindowKnots];
  for (int i = 0; i < kIsacWindowKnots; ++i) y[i] = std::log(kIsacWindowKnotY[i]);
  for (int i = 0; i + 1 < kIsacWindowKnots; ++i) {
    h[i] = kIsacWindowKnotX[i + 1] - kIsacWindowKnotX[i];
    d[i] = (y[i + 1] - y[i]) / h[i];
  }
  for (int i = 1; i + 1 < kIsacWindowKnots; ++i) {
    // The slopes change sign at the peak, knot 201; a flat tangent there keeps the curve from
    // rising above the listed value.
    if (d[i - 1] * d[i] <= 0) {
      m[i] = 0;
    } else {
      const double w1 = 2 * h[i] + h[i - 1], w2 = h[i] + 2 * h[i - 1];
      // Weighted harmonic mean, which stays near the smaller slope: equal widths with slopes 1 and
      // 3 give 1.5, not 2.
      m[i] = (w1 + w2) / (w1 / d[i - 1] + w2 / d[i]);
    }
  }
  m[0] = IsacPchipEndSlope(h[0], h[1], d[0], d[1]);
  const int e = kIsacWindowKnots - 1;
  m[e] = IsacPchipEndSlope(h[e - 1], h[e - 2], d[e - 1], d[e - 2]);

  // ln w per entry, and for the free entries the bump u(1 - u)|dL| of their
  // segment, where u runs from 0 to 1 with ln w between the segment's knots.
  double lw[kIsacLpcWindowLength] = {};
  double bump[kIsacLpcWindowLength] = {};
  int seg = 0;
  // seg only moves forward, and a knot counts as the end of the segment before it: n = 8 is t = 1
  // of the segment from 3 to 8.
  for (int n = 1; n < kIsacLpcWindowLength; ++n) {
    while (seg + 1 < e && n > kIsacWindowKnotX[seg + 1]) ++seg;
    const double t = (n - kIsacWindowKnotX[seg]) / h[seg];
    const double t2 = t * t, t3 = t2 * t;
    lw[n] = (2 * t3 - 3 * t2 + 1) * y[seg] + (t3 - 2 * t2 + t) * h[seg] * m[seg] +
            (-2 * t3 + 3 * t2) * y[seg + 1] + (t3 - t2) * h[seg] * m[seg + 1];
    const double dl = y[seg + 1] - y[seg];
    if (n != kIsacWindowKnotX[seg] && n != kIsacWindowKnotX[seg + 1] && dl != 0) {
      const double u = (lw[n] - y[seg]) / dl;
      // Along a segment the raised curve changes with u at a rate of at least |dl| * (1 - c),
      // which is why c has to stay below 1.
      bump[n] = u * (1 - u) * std::fabs(dl);
    }
  }
  // Raising every free entry by c times its bump keeps each segment monotone
  // for 0 <= c < 1 and leaves the listed values alone; c is chosen so that
  // the rounded window sums to 1.
  auto fill = [&](double c) {
    double sum = 0;
    w[0] = 0.0;
    for (int n = 1; n < kIsacLpcWindowLength; ++n) {
      // Rounding to steps of 1e-8 makes the sum move in small jumps as c grows, so it may not hit
      // 1 exactly.
      w[n] = std::round(std::exp(lw[n] + c * bump[n]) * 1e8) / 1e8;
      sum += w[n];
    }
    for (int i = 0; i < kIsacWindowKnots; ++i) {
      // Puts the listed constants back bit for bit, since exp(log(v)) may differ in the last
      // place, and corrects the sum to match.
      sum += kIsacWindowKnotY[i] - w[kIsacWindowKnotX[i]];
      w[kIsacWindowKnotX[i]] = kIsacWindowKnotY[i];
    }
    return sum;
  };
  double lo = 0.0, hi = 0.99;
  // The bumps are not negative, so the sum never falls as c grows and bisection applies; 60
  // halvings exhaust the precision of a double.
  for (int it = 0; it < 60; ++it) {
    const double mid = 0.5 * (lo + hi);
    (fill(mid) < 1.0 ? lo : hi) = mid;
  }
  const double s_lo = fill(lo), s_hi = fill(hi);
  // Each call to fill overwrites w, so the last one has to be for the c that is kept.
  fill(std::fabs(s_lo - 1.0) <= std::fabs(s_hi - 1.0) ? lo : hi);
}

// R = a' C a for the symmetric Toeplitz matrix of c, and the masked gain.
double IsacLpcGain(const double* a, const double* c, int order, double s, double factor) {
  double r = 0;
  for (int j = 0; j <= order; ++j)
    for (int n = 0; n <= order; ++n) r += a[j] * c[j > n ? j - n : n - j] * a[n];
  // Rounding can push r slightly below 0, and a NaN fails the comparison as well; both become 0,
  // which caps the gain at s / 0.0398, about 25 * s.
  if (!(r > 0)) r = 0;
  return s / (std::sqrt(r) / factor + kIsacHearingThreshold);
}

// Converts dB to an amplitude ratio and scales it: 20 dB gives 10 / 3.46, about 2.89.
double IsacSnrFactor(double snr) { return std::pow(10.0, 0.05 * snr) / 3.46; }

void IsacQuarterEnergies(const double* x, int start, double* e) {
  for (int q = 0; q < 4; ++q) {
    // The small seed keeps the energy ratios and their logarithms finite on silence.
    e[q] = 0.0001;
    for (int n = 0; n < 60; ++n) e[q] += x[start + 60 * q + n] * x[start + 60 * q + n];
  }
}

void IsacShiftIn(double* buf, const double* x) {
  // The kept 216 samples overlap their destination, so this has to be memmove.
  std::memmove(buf, buf + kIsacLpcShift,
               (kIsacLpcWindowLength - kIsacLpcShift) * sizeof(double));
  std::memcpy(buf + kIsacLpcWindowLength - kIsacLpcShift, x, kIsacLpcShift * sizeof(double));
}

void IsacWindowed(const double* buf, double* out) {
  const double* w = MorvaIsac_LpcWindow();
  for (int n = 0; n < kIsacLpcWindowLength; ++n) out[n] = buf[n] * w[n];
}

}  // namespace

void MorvaIsac_InitMaskingState(IsacMaskingState* state) {
  std::memset(state, 0, sizeof(*state));
  // MorvaIsac_MaskingChange divides by this value, so the 0 left by memset would not do for the
  // first frame.
  state->previous_energy = 10.0;
}

const double* MorvaIsac_LpcWindow() {
  static double window[kIsacLpcWindowLength];
  static std::once_flag once;
  // The window is built on first use; call_once makes concurrent first callers wait until it is
  // complete.
  std::call_once(once, [] { IsacFillWindow(window); });
  return window;
}

void MorvaIsac_AutoCorrelation(double* r, const double* x, int n, int order) {
  for (int lag = 0; lag <= order; ++lag) {
    double s = 0;
    for (int i = 0; i + lag < n; ++i) s += x[i] * x[i + lag];
    r[lag] = s;
  }
}

double MorvaIsac_LevinsonDurbin(double* a, double* k, const double* r, int order) {
  a[0] = 1.0;
  // Written as a negation so that a NaN in r[0] also takes the zero path.
  if (!(r[0] >= 1e-10)) {
    for (int i = 0; i < order; ++i) k[i] = a[i + 1] = 0.0;
    return 0.0;
  }
  a[1] = k[0] = -r[1] / r[0];
  // For r = {1, 0.5} this gives k[0] = -0.5 and a residual energy of 0.75.
  double e = r[0] + r[1] * k[0];
  for (int m = 1; m < order; ++m) {
    double s = r[m + 1];
    for (int i = 0; i < m; ++i) s += a[i + 1] * r[m - i];
    k[m] = -s / e;
    e += k[m] * s;
    // Updates the coefficients in place from both ends; t keeps the new left value until the right
    // one has used the old. For odd m the middle entry pairs with itself, and both assignments
    // agree.
    for (int i = 0; i < (m + 1) / 2; ++i) {
      const double t = a[i + 1] + k[m] * a[m - i];
      a[m - i] += k[m] * a[i + 1];
      a[i + 1] = t;
    }
    a[m + 1] = k[m];
  }
  return e;
}

// b may be the same array as a, since each entry is read before it is written. Length counts a[0],
// which keeps its value because the factor starts at 1.
void MorvaIsac_BandwidthExpand(double* b, const double* a, double g, int length) {
  double f = 1.0;
  for (int i = 0; i < length; ++i) {
    b[i] = f * a[i];
    f *= g;
  }
}

// y must not be x: later outputs would then read filtered samples instead of the input.
void MorvaIsac_AllZeroFilter(const double* x, const double* c, int length, int order,
                             double* y) {
  for (int n = 0; n < length; ++n) {
    double s = 0;
    for (int j = 0; j <= order; ++j) s += c[j] * x[n - j];
    y[n] = s;
  }
}

// Works in place, so x[n - j] is already output; the `order` entries before x must hold the
// previous outputs.
void MorvaIsac_AllPoleFilter(double* x, const double* c, int length, int order) {
  if (c[0] > 0.9999 && c[0] < 1.0001) {
    for (int n = 0; n < length; ++n) {
      double s = x[n];
      for (int j = 1; j <= order; ++j) s -= c[j] * x[n - j];
      x[n] = s;
    }
  } else {
    const double g = 1.0 / c[0];
    for (int n = 0; n < length; ++n) {
      x[n] *= g;
      for (int j = 1; j <= order; ++j) x[n] -= g * c[j] * x[n - j];
    }
  }
}

// Mean absolute step in dB over previous, e[0], e[1], e[2], e[3]; a tenfold rise at each step
// gives 10. All five energies must be above 0.
double MorvaIsac_MaskingChange(const double* e, double previous) {
  return 0.25 * (std::fabs(10.0 * std::log10(e[3] / e[2])) +
                 std::fabs(10.0 * std::log10(e[2] / e[1])) +
                 std::fabs(10.0 * std::log10(e[1] / e[0])) +
                 std::fabs(10.0 * std::log10(e[0] / previous)));
}

double MorvaIsac_MaskingVariance(const double* low, const int16_t* pitch_gains_q12,
                                 IsacMaskingState* state) {
  double e[4];
  IsacQuarterEnergies(low, 12, e);
  const double chng = MorvaIsac_MaskingChange(e, state->previous_energy);
  double pg = 0;
  for (int k = 0; k < 4; ++k) pg += pitch_gains_q12[k] / 4096.0;
  pg *= 0.25;
  state->previous_energy = e[3];
  // Strong pitch cancels the exponent: a mean gain of 0.5 makes the inner term exp(-25), so the
  // factor is almost 1. With no pitch and a steady level it is exp(-1.4), about 0.25.
  return std::exp(-1.4 * std::exp(-200.0 * pg * pg * pg) / (1.0 + 0.4 * chng));
}

double MorvaIsac_MaskingVarianceUb(const double* signal, IsacMaskingState* state) {
  double e[4];
  IsacQuarterEnergies(signal, 0, e);
  const double chng = MorvaIsac_MaskingChange(e, state->previous_energy);
  state->previous_energy = e[3];
  return std::exp(-1.4 / (1.0 + 0.4 * chng));
}

void MorvaIsac_LpcAnalysisLb(const double* low, const double* high, IsacMaskingState* state,
                             double snr, const int16_t* pitch_gains_q12, double* low_coeffs,
                             double* high_coeffs) {
  const double factor = MorvaIsac_MaskingVariance(low, pitch_gains_q12, state);
  const double aa = 0.35 * (0.5 + 0.5 * factor);
  const double s = IsacSnrFactor(snr);
  // The last 24 slots still hold the previous call's low[240..263]; this frame's first 24 samples
  // replace them, and the six shifts then take low[24..263].
  std::memcpy(state->low_data + 232, low, 24 * sizeof(double));
  for (int sf = 0; sf < kIsacLpcSubframes; ++sf) {
    IsacShiftIn(state->low_data, low + 24 + kIsacLpcShift * sf);
    IsacShiftIn(state->high_data, high + kIsacLpcShift * sf);
    double wl[kIsacLpcWindowLength], wh[kIsacLpcWindowLength];
    IsacWindowed(state->low_data, wl);
    IsacWindowed(state->high_data, wh);
    double cl[kIsacLpcOrderLow + 2], ch[kIsacLpcOrderHigh + 1];
    MorvaIsac_AutoCorrelation(cl, wl, kIsacLpcWindowLength, kIsacLpcOrderLow + 1);
    MorvaIsac_AutoCorrelation(ch, wh, kIsacLpcWindowLength, kIsacLpcOrderHigh);
    double c2[kIsacLpcOrderLow + 1];
    // Lags of the signal as if filtered by 1 - aa * z^-1, worked out without filtering it. Each
    // needs its neighbour on both sides, hence the extra lag in cl; at lag 0 both neighbours are
    // cl[1].
    c2[0] = (1 + aa * aa) * cl[0] - 2 * aa * cl[1];
    for (int n = 1; n <= kIsacLpcOrderLow; ++n)
      c2[n] = (1 + aa * aa) * cl[n] - aa * (cl[n - 1] + cl[n + 1]);
    // 1 + aa is the gain of that same filter at its top frequency, applied here to the high band
    // as a constant.
    for (int n = 0; n <= kIsacLpcOrderHigh; ++n) ch[n] *= (1 + aa) * (1 + aa);
    // Keeps lag 0 above the 1e-10 cut-off of Levinson-Durbin when the input is silent.
    c2[0] += 1e-6;
    ch[0] += 1e-6;
    for (int n = 0; n <= kIsacLpcOrderLow; ++n) {
      double& avg = state->low_corr_average[n];
      // On a steady input avg settles at c2 / 0.99, so the smoothed value is 0.01 + 0.99 = 1 times
      // c2 and the level is kept.
      avg = 0.01 * avg + c2[n];
      c2[n] = 0.0099 * avg + 0.99 * c2[n];
    }
    for (int n = 0; n <= kIsacLpcOrderHigh; ++n) {
      double& avg = state->high_corr_average[n];
      avg = 0.01 * avg + ch[n];
      ch[n] = 0.0099 * avg + 0.99 * ch[n];
    }
    double al[kIsacLpcOrderLow + 1], ah[kIsacLpcOrderHigh + 1], k[kIsacLpcOrderLow];
    MorvaIsac_LevinsonDurbin(al, k, c2, kIsacLpcOrderLow);
    MorvaIsac_LevinsonDurbin(ah, k, ch, kIsacLpcOrderHigh);
    // Has to come before the gain, which measures the residual of the expanded polynomial and not
    // of the solved one.
    MorvaIsac_BandwidthExpand(al, al, 0.9, kIsacLpcOrderLow + 1);
    MorvaIsac_BandwidthExpand(ah, ah, 0.8, kIsacLpcOrderHigh + 1);
    double* rl = low_coeffs + sf * (kIsacLpcOrderLow + 1);
    double* rh = high_coeffs + sf * (kIsacLpcOrderHigh + 1);
    rl[0] = IsacLpcGain(al, c2, kIsacLpcOrderLow, s, factor);
    rh[0] = IsacLpcGain(ah, ch, kIsacLpcOrderHigh, s, factor);
    for (int n = 1; n <= kIsacLpcOrderLow; ++n) rl[n] = al[n];
    for (int n = 1; n <= kIsacLpcOrderHigh; ++n) rh[n] = ah[n];
  }
}

void MorvaIsac_LpcAnalysisUb(const double* signal, IsacMaskingState* state, double* polys,
                             double (*corr)[5], double* factors, int16_t bandwidth) {
  const bool wide = bandwidth == kIsacBandwidth16;
  const int count = wide ? 12 : 6;
  factors[0] = MorvaIsac_MaskingVarianceUb(signal, state);
  // Gives the second factor a defined value when there are only six steps.
  factors[1] = factors[0];
  int poly = 0;
  for (int sf = 0; sf < count; ++sf) {
    // Runs after the first half's call, whose last quarter energy is the reference for this one.
    if (sf == 6) factors[1] = MorvaIsac_MaskingVarianceUb(signal + 240, state);
    IsacShiftIn(state->low_data, signal + kIsacLpcShift * sf);
    double wd[kIsacLpcWindowLength], r[kIsacLpcOrderUb + 2];
    IsacWindowed(state->low_data, wd);
    MorvaIsac_AutoCorrelation(r, wd, kIsacLpcWindowLength, kIsacLpcOrderUb + 1);
    // The rows are stored before the 1e-6 is added to lag 0, so MorvaIsac_LpcGainUb works on the
    // plain correlation.
    for (int n = 0; n <= kIsacLpcOrderUb; ++n) corr[sf][n] = r[n];
    const bool make = wide ? (sf == 3 || sf == 7 || sf == 11) : (sf == 0 || sf == 5);
    if (!make) continue;
    r[0] += 1e-6;
    double a[kIsacLpcOrderUb + 1], k[kIsacLpcOrderUb];
    MorvaIsac_LevinsonDurbin(a, k, r, kIsacLpcOrderUb);
    MorvaIsac_BandwidthExpand(a, a, 0.9, kIsacLpcOrderUb + 1);
    for (int n = 1; n <= kIsacLpcOrderUb; ++n) polys[poly * kIsacLpcOrderUb + n - 1] = a[n];
    ++poly;
  }
}

void MorvaIsac_LpcGainUb(double snr, const double* rows, int count, double* gains,
                         const double (*corr)[5], const double* factors) {
  const double s = IsacSnrFactor(snr);
  for (int i = 0; i < count; ++i) {
    double a[kIsacLpcOrderUb + 1];
    a[0] = 1.0;
    for (int n = 1; n <= kIsacLpcOrderUb; ++n) a[n] = rows[i * 5 + n];
    gains[i] = IsacLpcGain(a, corr[i], kIsacLpcOrderUb, s, factors[i < 6 ? 0 : 1]);
  }
}
