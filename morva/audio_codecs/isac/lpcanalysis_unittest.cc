/*
 * Checks the linear prediction primitives against the equations that define them, and the masking
 * factors and analysis against closed formulas. Silence is used where an exact value can be
 * derived by hand, and louder signals where only finite results or a rough shape can be asked for.
 * Each masking state is set up first and then carried through several calls, so the order of calls
 * within a test matters.
 */
#include "morva/audio_codecs/isac/lpcanalysis.h"

#include <cmath>
#include <random>
#include <vector>

#include "gtest/gtest.h"

namespace {

TEST(IsacLpc, WindowKeepsListedValuesAndShape) {
  const double* w = MorvaIsac_LpcWindow();
  const std::pair<int, double> listed[] = {
      {0, 0.0},         {1, 1e-8},       {2, 4e-8},        {3, 1e-7},
      {8, 1.18e-6},     {32, 6.236e-5},  {100, 0.00195799}, {128, 0.00398135},
      {201, 0.00949294}, {220, 0.0084728}, {240, 0.00456935}, {254, 0.0003932},
      {255, 0.00015881}};
  // Exact comparison is right here, since the window fill writes these constants back after
  // rounding.
  for (const auto& [n, v] : listed) EXPECT_EQ(w[n], v) << n;
  double sum = 0;
  for (int n = 0; n < 256; ++n) sum += w[n];
  EXPECT_NEAR(sum, 1.0, 1e-8);
  // Strictly rising up to the peak at 201 and strictly falling after it; equal neighbours would
  // fail too.
  for (int n = 1; n < 201; ++n) EXPECT_LT(w[n], w[n + 1]) << n;
  for (int n = 201; n < 255; ++n) EXPECT_GT(w[n], w[n + 1]) << n;
}

TEST(IsacLpc, LevinsonDurbinSolvesTheNormalEquations) {
  std::mt19937 rng(2);
  std::normal_distribution<double> g(0, 1);
  for (int order : {1, 4, 6, 12}) {
    // Correlation of an AR-coloured noise: positive definite.
    std::vector<double> x(400);
    double y1 = 0, y2 = 0;
    for (double& v : x) {
      // The recursion is stable, with poles of radius sqrt(0.6), about 0.77, so the samples stay
      // bounded in practice.
      v = g(rng) + 1.3 * y1 - 0.6 * y2;
      y2 = y1;
      y1 = v;
    }
    std::vector<double> r(order + 1), a(order + 1), k(order);
    MorvaIsac_AutoCorrelation(r.data(), x.data(), 400, order);
    double direct = 0;
    for (int n = 0; n < 400; ++n) direct += x[n] * x[n];
    EXPECT_DOUBLE_EQ(r[0], direct);
    const double e = MorvaIsac_LevinsonDurbin(a.data(), k.data(), r.data(), order);
    EXPECT_EQ(a[0], 1.0);
    // The last step of the recursion stores its reflection coefficient as the highest coefficient.
    EXPECT_EQ(a[order], k[order - 1]);
    for (int i = 1; i <= order; ++i) {
      double s = 0;
      // Row i of the normal equations: the prediction error has no correlation left with the
      // sample i steps back.
      for (int j = 0; j <= order; ++j) s += a[j] * r[std::abs(i - j)];
      EXPECT_NEAR(s, 0.0, 1e-9 * r[0]) << order << " row " << i;
    }
    double e2 = 0;
    // Row 0 of the same system gives the residual energy, which must match the returned value.
    for (int j = 0; j <= order; ++j) e2 += a[j] * r[j];
    EXPECT_NEAR(e, e2, 1e-9 * r[0]);
    // A positive definite correlation keeps each reflection coefficient inside the unit interval.
    for (double kk : k) EXPECT_LT(std::fabs(kk), 1.0);
  }
  // 5e-11 lies under the 1e-10 cut-off; the nines show that the outputs are really overwritten and
  // not just left alone.
  double r0[5] = {5e-11, 1, 2, 3, 4}, a[5] = {9, 9, 9, 9, 9}, k[4] = {9, 9, 9, 9};
  EXPECT_EQ(MorvaIsac_LevinsonDurbin(a, k, r0, 4), 0.0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(k[i], 0.0);
    EXPECT_EQ(a[i + 1], 0.0);
  }
  EXPECT_EQ(a[0], 1.0);
}

TEST(IsacLpc, AllPoleInvertsAllZero) {
  // The two values of c0 take the two branches of the all-pole filter, without and with the
  // scaling by 1 / c[0].
  for (double c0 : {1.0, 2.5}) {
    const double c[4] = {c0, -0.9, 0.4, -0.1};
    // The three extra samples in front are the history that a filter of order 3 reads before index
    // 0.
    std::vector<double> x(3 + 100, 0.0), y(3 + 100, 0.0);
    for (int n = 0; n < 103; ++n) x[n] = std::sin(0.1 * n) * 100 + (n % 7);
    MorvaIsac_AllZeroFilter(x.data() + 3, c, 100, 3, y.data() + 3);
    for (int n = 0; n < 3; ++n) y[n] = x[n];  // the same history
    MorvaIsac_AllPoleFilter(y.data() + 3, c, 100, 3);
    for (int n = 3; n < 103; ++n) EXPECT_NEAR(y[n], x[n], 1e-9) << c0 << " " << n;
  }
  double b[4];
  const double a[4] = {1, 2, 3, 4};
  MorvaIsac_BandwidthExpand(b, a, 0.5, 4);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[1], 1);
  EXPECT_EQ(b[2], 0.75);
  EXPECT_EQ(b[3], 0.5);
}

TEST(IsacLpc, MaskingFactorFollowsLevelChanges) {
  IsacMaskingState st;
  MorvaIsac_InitMaskingState(&st);
  std::vector<double> zero(264, 0.0);
  const int16_t no_gain[4] = {0, 0, 0, 0};
  // 10 against 0.0001: 50 dB on the first ratio only, so chng = 12.5.
  EXPECT_NEAR(MorvaIsac_MaskingVariance(zero.data(), no_gain, &st), std::exp(-1.4 / 6.0),
              1e-12);
  // The first call left 0.0001 as the previous energy, so now nothing changes and the divisor is
  // 1.
  EXPECT_NEAR(MorvaIsac_MaskingVariance(zero.data(), no_gain, &st), std::exp(-1.4), 1e-12);

  // Four steps of 20 dB: chng = 20.
  std::vector<double> x(264, 0.0);
  // Alternating signs with amplitude 10^q give quarter energies of 60, 6000 and so on; they start
  // at sample 12, where the lower-band factor begins to read.
  for (int q = 0; q < 4; ++q)
    for (int n = 0; n < 60; ++n) x[12 + 60 * q + n] = std::pow(10.0, q) * ((n % 2) ? 1 : -1);
  const double e0 = 60 * 1.0 + 0.0001;
  double es[4];
  for (int q = 0; q < 4; ++q) es[q] = 60 * std::pow(100.0, q) + 0.0001;
  // A hundredth of the first quarter's energy makes the step into the frame 20 dB as well.
  st.previous_energy = e0 / 100;
  EXPECT_NEAR(MorvaIsac_MaskingChange(es, st.previous_energy), 20.0, 1e-3);
  const int16_t gains[4] = {1832, 1832, 1832, 1832};  // about sqrt(0.2) in Q12
  const double pg = 1832 / 4096.0;
  // Taken before the next call, which overwrites the previous energy it depends on.
  const double chng = MorvaIsac_MaskingChange(es, st.previous_energy);
  EXPECT_NEAR(MorvaIsac_MaskingVariance(x.data(), gains, &st),
              std::exp(-1.4 * std::exp(-200 * pg * pg * pg) / (1 + 0.4 * chng)), 1e-12);
  EXPECT_DOUBLE_EQ(st.previous_energy, es[3]);

  // The upper-band form reads samples 0..239.
  IsacMaskingState ub;
  MorvaIsac_InitMaskingState(&ub);
  // The same starting energy and the pointer moved by 12 give the same four steps, so chng can be
  // reused, without the pitch term.
  ub.previous_energy = e0 / 100;
  EXPECT_NEAR(MorvaIsac_MaskingVarianceUb(x.data() + 12, &ub), std::exp(-1.4 / (1 + 0.4 * chng)),
              1e-12);
}

TEST(IsacLpc, LowerBandAnalysisOfSilenceAndLoudFrames) {
  IsacMaskingState st;
  MorvaIsac_InitMaskingState(&st);
  std::vector<double> low(264, 0.0), high(240, 0.0), lc(6 * 13, -1), hc(6 * 7, -1);
  const int16_t g[4] = {0, 0, 0, 0};
  MorvaIsac_LpcAnalysisLb(low.data(), high.data(), &st, 20.0, g, lc.data(), hc.data());
  const double factor = std::exp(-1.4 / 6.0);
  const double s = std::pow(10.0, 1.0) / 3.46;
  // First sub-frame: the averaged lag 0 is 0.0099e-6 + 0.99e-6.
  const double r = 0.9999e-6;
  EXPECT_NEAR(lc[0], s / (std::sqrt(r) / factor + std::pow(10.0, -1.4)), 1e-9);
  // In both bands only the 1e-6 on lag 0 is left, so the two gains agree although the filters
  // differ in order.
  EXPECT_NEAR(hc[0], lc[0], 1e-12);
  for (int sf = 0; sf < 6; ++sf) {
    // 1e-6 is above the cut-off, so the full recursion runs; the coefficients vanish because the
    // other lags are 0.
    for (int n = 1; n <= 12; ++n) EXPECT_EQ(lc[sf * 13 + n], 0.0);
    for (int n = 1; n <= 6; ++n) EXPECT_EQ(hc[sf * 7 + n], 0.0);
    EXPECT_GT(lc[sf * 13], 0.0);
  }
  // Full scale, DC and a tone: finite, with a resonant low-band polynomial.
  for (int kind = 0; kind < 3; ++kind) {
    for (int n = 0; n < 264; ++n)
      low[n] = kind == 0 ? ((n % 2) ? 32767.0 : -32768.0)
                         : kind == 1 ? 20000.0 : 8000 * std::sin(0.3 * n);
    for (int n = 0; n < 240; ++n) high[n] = low[n];
    // Three frames are 720 samples, enough to push the earlier signal out of the 256-sample
    // history.
    for (int f = 0; f < 3; ++f)
      MorvaIsac_LpcAnalysisLb(low.data(), high.data(), &st, 20.0, g, lc.data(), hc.data());
    for (double v : lc) EXPECT_TRUE(std::isfinite(v)) << kind;
    for (double v : hc) EXPECT_TRUE(std::isfinite(v)) << kind;
  }
  // The tone is the last kind in the loop, so lc still holds its rows.
  EXPECT_LT(lc[1], -1.0);  // the tone at 0.3 rad gives a strong first coefficient
}

TEST(IsacLpc, UpperBandPolynomialsAndRows) {
  for (int bw : {12, 16}) {
    IsacMaskingState st;
    MorvaIsac_InitMaskingState(&st);
    std::vector<double> x(480);
    for (int n = 0; n < 480; ++n) x[n] = 3000 * std::sin(0.9 * n) + 500 * std::sin(2.1 * n);
    // 99 marks untouched slots: of the 16 entries 8 or 12 may change, and of the 13 correlation
    // rows 6 or 12.
    std::vector<double> polys(16, 99.0);
    double corr[13][5];
    for (auto& row : corr)
      for (double& v : row) v = 99.0;
    double factors[2];
    MorvaIsac_LpcAnalysisUb(x.data(), &st, polys.data(), corr, factors, int16_t(bw));
    const int npoly = bw == 12 ? 2 : 3, nrows = bw == 12 ? 6 : 12;
    for (int i = 0; i < 16; ++i) EXPECT_EQ(polys[i] == 99.0, i >= 4 * npoly) << bw << " " << i;
    for (int r = 0; r < 13; ++r) EXPECT_EQ(corr[r][0] == 99.0, r >= nrows) << bw << " " << r;
    // Gains: rows with the polynomial of the last one made.
    std::vector<double> rows(5 * nrows), gains(nrows);
    for (int r = 0; r < nrows; ++r)
      for (int n = 1; n <= 4; ++n) rows[5 * r + n] = polys[4 * (npoly - 1) + n - 1];
    // Slot 0 of each row is still 0 here, which does not matter because the gain code puts 1 in
    // its place.
    MorvaIsac_LpcGainUb(20.0, rows.data(), nrows, gains.data(), corr, factors);
    for (double g : gains) {
      EXPECT_TRUE(std::isfinite(g));
      EXPECT_GT(g, 0.0);
    }
  }
}

}  // namespace
