/*
 * Filters 240 samples in six sub-frames of 40, either whitening a signal with a gain and an
 * all-zero polynomial or undoing that with the matching all-pole filter. Each sub-frame's row is
 * first turned into stage sines, cosines and one overall gain, and the samples then pass through
 * the stages. The last path values of a sub-frame are written to the caller's state and start the
 * next one, also across calls, so each direction and band needs its own state.
 */
#include "morva/audio_codecs/isac/lattice.h"

#include <cmath>

namespace {

// A reflection coefficient of magnitude 1 or more is held just inside the
// unit circle, and a NaN counts as 0: the lattice would otherwise be
// unstable, or take the root of a negative 1 - sn^2.
float IsacClampReflection(float sn) {
  // The comparison is negated so that a NaN, for which every comparison is false, enters the
  // branch too.
  if (!(std::fabs(sn) <= kIsacMaxReflection)) {
    if (sn != sn) return 0.f;  // NaN
    return sn > 0 ? kIsacMaxReflection : -kIsacMaxReflection;
  }
  return sn;
}

// Lattice coefficients and gain of one sub-frame's row.
float IsacLatticeRow(const double* row, int order, float* sn, float* cs) {
  // The recursion overwrites its polynomial, so it works on a copy and the caller's row stays
  // intact. row[0] holds the gain, hence the separate leading 1.
  double a[kIsacLatticeMaxOrder + 1];
  a[0] = 1.0;
  for (int k = 1; k <= order; ++k) a[k] = row[k];
  MorvaIsac_DirectToLattice(a, order, sn, cs);
  float gain = static_cast<float>(row[0]);
  // The analysis stages each divide by their cosine; the product of the cosines cancels this. With
  // one stage of sn 0.6 and cs 0.8, (x + 0.6 * x') / 0.8 times 0.8 is the plain polynomial again.
  for (int k = 0; k < order; ++k) gain *= cs[k];
  return gain;
}

}  // namespace

// The last coefficient of each polynomial is its reflection coefficient; removing it gives the
// polynomial one order lower. For {1, 0.35, -0.5}, sn[1] is -0.5, q is 0.75 and sn[0] is (0.35 +
// 0.5 * 0.35) / 0.75 = 0.7. The clamp keeps the divisor q above 0.
void MorvaIsac_DirectToLattice(double* a, int order, float* sn, float* cs) {
  sn[order - 1] = IsacClampReflection(static_cast<float>(a[order]));
  float q = 1.f - sn[order - 1] * sn[order - 1];
  cs[order - 1] = std::sqrt(q);
  float t[kIsacLatticeMaxOrder + 1];
  for (int m = order - 1; m >= 1; --m) {
    // Coefficients k and m + 1 - k each need the other's old value, so the results go to t before
    // a is changed.
    for (int k = 1; k <= m; ++k)
      t[k] = (static_cast<float>(a[k]) - sn[m] * static_cast<float>(a[m + 1 - k])) / q;
    for (int k = 1; k < m; ++k) a[k] = t[k];
    sn[m - 1] = IsacClampReflection(t[m]);
    q = 1.f - sn[m - 1] * sn[m - 1];
    cs[m - 1] = std::sqrt(q);
  }
}

void MorvaIsac_LatticeAnalysisFilter(int order, float* f_state, float* g_state,
                                     const float* input, const double* coefficients,
                                     double* output) {
  const int p = order;
  float f[kIsacLatticeMaxOrder + 1][kIsacSubframeSamples];
  float g[kIsacLatticeMaxOrder + 1][kIsacSubframeSamples];
  float sn[kIsacLatticeMaxOrder];
  float cs[kIsacLatticeMaxOrder];
  float r[kIsacLatticeMaxOrder];
  for (int u = 0; u < kIsacSubframes; ++u) {
    const float gain = IsacLatticeRow(coefficients + u * (p + 1), p, sn, cs);
    for (int k = 0; k < p; ++k) r[k] = 1.f / cs[k];
    const float* in = input + u * kIsacSubframeSamples;
    for (int n = 0; n < kIsacSubframeSamples; ++n) f[0][n] = g[0][n] = in[n];
    // Sample 0 has no predecessor in this sub-frame; its delayed backward values come from
    // g_state.
    for (int i = 1; i <= p; ++i) {
      f[i][0] = r[i - 1] * (f[i - 1][0] + sn[i - 1] * g_state[i - 1]);
      g[i][0] = cs[i - 1] * g_state[i - 1] + sn[i - 1] * f[i][0];
    }
    // Each stage reads only the stage below, so it can run over the whole sub-frame before the
    // next one starts.
    for (int k = 0; k < p; ++k) {
      for (int n = 0; n < kIsacSubframeSamples - 1; ++n) {
        f[k + 1][n + 1] = r[k] * (f[k][n + 1] + sn[k] * g[k][n]);
        g[k + 1][n + 1] = cs[k] * g[k][n] + sn[k] * f[k + 1][n + 1];
      }
    }
    double* out = output + u * kIsacSubframeSamples;
    for (int n = 0; n < kIsacSubframeSamples; ++n) out[n] = static_cast<double>(gain * f[p][n]);
    for (int i = 0; i <= p; ++i) {
      f_state[i] = f[i][kIsacSubframeSamples - 1];
      g_state[i] = g[i][kIsacSubframeSamples - 1];
    }
  }
}

void MorvaIsac_LatticeSynthesisFilter(int order, float* f_state, float* g_state,
                                      const double* input, const double* coefficients,
                                      float* output) {
  const int p = order;
  float f[kIsacLatticeMaxOrder + 1][kIsacSubframeSamples];
  float g[kIsacLatticeMaxOrder + 1][kIsacSubframeSamples];
  float sn[kIsacLatticeMaxOrder];
  float cs[kIsacLatticeMaxOrder];
  for (int u = 0; u < kIsacSubframes; ++u) {
    const float gain = IsacLatticeRow(coefficients + u * (p + 1), p, sn, cs);
    const double* in = input + u * kIsacSubframeSamples;
    // The inverse of the output scaling in the analysis, which requires a gain other than 0.
    for (int n = 0; n < kIsacSubframeSamples; ++n) f[p][n] = static_cast<float>(in[n]) / gain;
    for (int i = p - 1; i >= 0; --i) {
      f[i][0] = cs[i] * f[i + 1][0] - sn[i] * g_state[i];
      g[i + 1][0] = sn[i] * f[i + 1][0] + cs[i] * g_state[i];
    }
    g[0][0] = f[0][0];
    // Here the samples must form the outer loop: the backward values of sample n, which depend on
    // its finished output f[0][n], feed every stage of sample n + 1. The stages run from the top
    // down, solving the analysis step for f[k].
    for (int n = 0; n < kIsacSubframeSamples - 1; ++n) {
      for (int k = p - 1; k >= 0; --k) {
        f[k][n + 1] = cs[k] * f[k + 1][n + 1] - sn[k] * g[k][n];
        g[k + 1][n + 1] = sn[k] * f[k + 1][n + 1] + cs[k] * g[k][n];
      }
      g[0][n + 1] = f[0][n + 1];
    }
    float* out = output + u * kIsacSubframeSamples;
    for (int n = 0; n < kIsacSubframeSamples; ++n) out[n] = f[0][n];
    for (int i = 0; i <= p; ++i) {
      f_state[i] = f[i][kIsacSubframeSamples - 1];
      g_state[i] = g[i][kIsacSubframeSamples - 1];
    }
  }
}
