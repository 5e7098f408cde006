/*
 * Checks the lattice conversion and both filters against each other and against cases with a known
 * result. Most polynomials are built by StepUp from chosen reflection coefficients, so the sines
 * the recursion must return are known in advance. Rows are laid out as the filters read them, a
 * gain followed by the coefficients without the leading 1, six to a call. Analysis and synthesis
 * each get their own zeroed state arrays, which must be carried along when a signal spans several
 * calls.
 */
#include "morva/audio_codecs/isac/lattice.h"

#include <cmath>
#include <random>
#include <vector>

#include "gtest/gtest.h"

namespace {

// Step-up recursion: the polynomial a[0..p] of reflection coefficients k.
std::vector<double> StepUp(const std::vector<double>& k) {
  // Raises the order by one per round. {0.7, -0.5} first gives {1, 0.7}, then {1, 0.7 - 0.5 * 0.7,
  // -0.5} = {1, 0.35, -0.5}. prev keeps the old values, since a[i] and a[m - i] depend on each
  // other.
  std::vector<double> a(k.size() + 1, 0.0);
  a[0] = 1.0;
  for (size_t m = 1; m <= k.size(); ++m) {
    std::vector<double> prev = a;
    for (size_t i = 1; i < m; ++i) a[i] = prev[i] + k[m - 1] * prev[m - i];
    a[m] = k[m - 1];
  }
  return a;
}

TEST(IsacLattice, DirectToLatticeRecoversReflections) {
  const std::vector<double> k = {0.7, -0.5, 0.3, -0.2, 0.9, 0.1};
  std::vector<double> a = StepUp(k);
  float sn[6], cs[6];
  MorvaIsac_DirectToLattice(a.data(), 6, sn, cs);
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(sn[i], k[i], 1e-5) << i;
    EXPECT_NEAR(cs[i], std::sqrt(1 - k[i] * k[i]), 1e-5) << i;
  }
  // Order 1 sets only the first stage.
  double a1[2] = {1.0, -0.25};
  // The nines are markers: with order 1 the recursion loop does not run, and nothing past index 0
  // may be written.
  float sn1[2] = {9.f, 9.f}, cs1[2] = {9.f, 9.f};
  MorvaIsac_DirectToLattice(a1, 1, sn1, cs1);
  EXPECT_FLOAT_EQ(sn1[0], -0.25f);
  EXPECT_FLOAT_EQ(cs1[0], std::sqrt(1.f - 0.0625f));
  EXPECT_EQ(sn1[1], 9.f);
  EXPECT_EQ(cs1[1], 9.f);
}

TEST(IsacLattice, UnstableReflectionIsClamped) {
  // The last coefficient is the top stage's reflection, so these values hit the clamp directly.
  // Lower stages follow: for 1.0 the next one comes to about (0.05 - 0.2) / 0.0002 = -750 and must
  // be clamped as well.
  for (double last : {1.0, -1.0, 1.5, -7.0, double(NAN)}) {
    double a[5] = {1.0, 0.2, -0.1, 0.05, last};
    float sn[4], cs[4];
    MorvaIsac_DirectToLattice(a, 4, sn, cs);
    for (int i = 0; i < 4; ++i) {
      EXPECT_LE(std::fabs(sn[i]), kIsacMaxReflection) << last;
      EXPECT_GT(cs[i], 0.f) << last;
    }
    // The filters stay finite with such a row in every sub-frame.
    std::vector<double> rows;
    for (int u = 0; u < 6; ++u) rows.insert(rows.end(), {1.0, 0.2, -0.1, 0.05, last});
    std::vector<float> in(240), back(240);
    for (int n = 0; n < 240; ++n) in[n] = float(1000 * std::sin(0.3 * n));
    std::vector<double> out(240);
    float f[5] = {}, g[5] = {}, f2[5] = {}, g2[5] = {};
    MorvaIsac_LatticeAnalysisFilter(4, f, g, in.data(), rows.data(), out.data());
    MorvaIsac_LatticeSynthesisFilter(4, f2, g2, out.data(), rows.data(), back.data());
    for (int n = 0; n < 240; ++n) {
      EXPECT_TRUE(std::isfinite(out[n])) << last;
      EXPECT_TRUE(std::isfinite(back[n])) << last;
    }
  }
}

TEST(IsacLattice, FlatPolynomialOnlyScales) {
  std::vector<double> rows;
  for (int u = 0; u < 6; ++u) {
    rows.push_back(0.5 + u);  // gain
    // Zero coefficients give sines of 0 and cosines of 1, so the overall gain is exactly the row's
    // gain.
    rows.insert(rows.end(), 6, 0.0);
  }
  std::vector<float> in(240), back(240);
  std::vector<double> out(240), din(240);
  for (int n = 0; n < 240; ++n) {
    in[n] = float(n % 17) - 8.f;
    din[n] = in[n];
  }
  float f[7] = {}, g[7] = {}, f2[7] = {}, g2[7] = {};
  MorvaIsac_LatticeAnalysisFilter(6, f, g, in.data(), rows.data(), out.data());
  // Synthesis gets the input itself, not the analysis output, so that an error in one filter
  // cannot cancel one in the other.
  MorvaIsac_LatticeSynthesisFilter(6, f2, g2, din.data(), rows.data(), back.data());
  for (int n = 0; n < 240; ++n) {
    // The integer division picks the sub-frame: n = 85 gives 2 and a gain of 2.5.
    const float gain = float(0.5 + n / 40);
    EXPECT_FLOAT_EQ(float(out[n]), gain * in[n]) << n;
    EXPECT_FLOAT_EQ(back[n], in[n] / gain) << n;
  }
}

TEST(IsacLattice, SynthesisInvertsAnalysisWithChangingPolynomials) {
  std::mt19937 rng(11);
  // Reflections up to 0.9 stay clear of the clamp, which would change the polynomial, and the gain
  // stays away from 0 because synthesis divides by it.
  std::uniform_real_distribution<double> refl(-0.9, 0.9), gain(0.3, 3.0), x(-3000, 3000);
  for (int order : {4, 6, 12}) {
    // Declared outside the frame loop, so the state crosses both sub-frame and frame borders while
    // the polynomials change.
    float fa[13] = {}, ga[13] = {}, fs[13] = {}, gs[13] = {};
    for (int frame = 0; frame < 5; ++frame) {
      std::vector<double> rows;
      for (int u = 0; u < 6; ++u) {
        std::vector<double> k(order);
        for (double& v : k) v = refl(rng);
        const std::vector<double> a = StepUp(k);
        rows.push_back(gain(rng));
        rows.insert(rows.end(), a.begin() + 1, a.end());
      }
      std::vector<float> in(240), back(240);
      std::vector<double> out(240);
      for (float& v : in) v = float(x(rng));
      MorvaIsac_LatticeAnalysisFilter(order, fa, ga, in.data(), rows.data(), out.data());
      MorvaIsac_LatticeSynthesisFilter(order, fs, gs, out.data(), rows.data(), back.data());
      for (int n = 0; n < 240; ++n)
        ASSERT_NEAR(back[n], in[n], 2e-3 * 3000) << "order " << order << " frame " << frame
                                                 << " n " << n;
      // The stricter check: samples may be off by 6 above, but an energy ratio of 1e-9 at a mean
      // square of about 3 million allows an RMS error of only about 0.05.
      double err = 0, sig = 0;
      for (int n = 0; n < 240; ++n) {
        err += (back[n] - in[n]) * double(back[n] - in[n]);
        sig += double(in[n]) * in[n];
      }
      EXPECT_LT(err / sig, 1e-9) << order;
    }
  }
}

TEST(IsacLattice, FreshStateEqualsZeroHistory) {
  std::vector<double> rows;
  for (int u = 0; u < 6; ++u) {
    const std::vector<double> a = StepUp({0.5, -0.3, 0.2, 0.1});
    rows.push_back(1.5);
    rows.insert(rows.end(), a.begin() + 1, a.end());
  }
  std::vector<float> zero(240, 0.f), in(240);
  for (int n = 0; n < 240; ++n) in[n] = float((n * 37) % 101) - 50.f;
  std::vector<double> o1(240), o2(240);
  float f1[5] = {}, g1[5] = {}, f2[5] = {}, g2[5] = {};
  // A frame of zeros must leave the state at zero, so the next frame has to match a fresh start
  // bit for bit. o2 is overwritten by the last call.
  MorvaIsac_LatticeAnalysisFilter(4, f2, g2, zero.data(), rows.data(), o2.data());
  MorvaIsac_LatticeAnalysisFilter(4, f1, g1, in.data(), rows.data(), o1.data());
  MorvaIsac_LatticeAnalysisFilter(4, f2, g2, in.data(), rows.data(), o2.data());
  EXPECT_EQ(o1, o2);
}

}  // namespace
