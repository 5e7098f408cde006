/*
 * Converts LPC coefficients to log-area ratios and back for both bands. The forward path goes
 * through Poly2Rc and Rc2Lar, the return path through Lar2Rc and Rc2Poly; the band functions slice
 * the rows around the gain slot and, in the upper band, interpolate between vectors. Nothing is
 * kept between calls, but the work arrays are fixed, so the order must not exceed 12.
 */
#include "morva/audio_codecs/isac/lpcconversions.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMaxConversionOrder = 12;
constexpr double kMaxRcMagnitude = 0.999999;
constexpr int kLowOrder = 12;
constexpr int kHighOrder = 6;

void LarVectorToPoly(const double* lar, int order, double* a) {
  double k[kMaxConversionOrder];
  for (int i = 0; i < order; ++i) k[i] = MorvaIsac_Lar2Rc(lar[i]);
  MorvaIsac_Rc2Poly(k, order, a);
}

}  // namespace

// Step-down recursion: the last coefficient of the order-m polynomial is its reflection
// coefficient, and removing its effect leaves the polynomial of order m - 1. For {1, 0.6, 0.2},
// k[1] = 0.2 and k[0] = (0.6 - 0.2 * 0.6) / 0.96 = 0.5.
void MorvaIsac_Poly2Rc(const double* a, int order, double* k) {
  double poly[kMaxConversionOrder + 1];
  std::copy(a, a + order + 1, poly);
  k[order - 1] = poly[order];
  for (int m = order - 1; m >= 1; --m) {
    const double km = k[m];
    const double denom = 1.0 - km * km;
    double next[kMaxConversionOrder + 1];
    for (int i = 1; i <= m; ++i) {
      // A reflection coefficient of exactly 1 or -1 makes the denominator zero; the remaining
      // coefficients then become 0 instead of infinite.
      next[i] = denom != 0.0 ? (poly[i] - km * poly[m + 1 - i]) / denom : 0.0;
    }
    for (int i = 1; i <= m; ++i) poly[i] = next[i];
    k[m - 1] = poly[m];
  }
}

void MorvaIsac_Rc2Poly(const double* k, int order, double* a) {
  double prev[kMaxConversionOrder + 1];
  a[0] = 1.0;
  for (int m = 1; m <= order; ++m) {
    // Each new coefficient needs the old values at i and m - i, so updating without this copy
    // would mix the two orders.
    std::copy(a, a + m, prev);
    a[m] = k[m - 1];
    for (int i = 1; i < m; ++i) a[i] = prev[i] + k[m - 1] * prev[m - i];
  }
}

// A non-finite coefficient gives the LAR 0, and a magnitude of 1 or more is
// held just inside: the logarithm would be infinite or a NaN.
double MorvaIsac_Rc2Lar(double k) {
  if (!std::isfinite(k)) return 0.0;
  k = std::clamp(k, -kMaxRcMagnitude, kMaxRcMagnitude);
  return std::log((1.0 + k) / (1.0 - k));
}

double MorvaIsac_Lar2Rc(double lar) {
  // The limit keeps the exponential finite, as infinity over infinity would be a NaN. At 30 the
  // result is still about 2e-13 short of 1.
  const double e = std::exp(std::clamp(lar, -30.0, 30.0));
  return (e - 1.0) / (e + 1.0);
}

void MorvaIsac_Poly2Lar(const double* low_rows, const double* high_rows, double* lars) {
  for (int s = 0; s < 6; ++s) {
    double a[kMaxConversionOrder + 1];
    double k[kMaxConversionOrder];
    a[0] = 1.0;
    std::copy(low_rows + 13 * s + 1, low_rows + 13 * s + 13, a + 1);
    MorvaIsac_Poly2Rc(a, kLowOrder, k);
    for (int i = 0; i < kLowOrder; ++i) lars[18 * s + i] = MorvaIsac_Rc2Lar(k[i]);
    std::copy(high_rows + 7 * s + 1, high_rows + 7 * s + 7, a + 1);
    MorvaIsac_Poly2Rc(a, kHighOrder, k);
    for (int i = 0; i < kHighOrder; ++i) lars[18 * s + kLowOrder + i] = MorvaIsac_Rc2Lar(k[i]);
  }
}

void MorvaIsac_Lar2Poly(const double* lars, double* low_rows, double* high_rows) {
  for (int s = 0; s < 6; ++s) {
    double a[kMaxConversionOrder + 1];
    LarVectorToPoly(lars + 18 * s, kLowOrder, a);
    std::copy(a + 1, a + 13, low_rows + 13 * s + 1);
    LarVectorToPoly(lars + 18 * s + kLowOrder, kHighOrder, a);
    std::copy(a + 1, a + 7, high_rows + 7 * s + 1);
  }
}

void MorvaIsac_Poly2LarUb(double* vectors, int vectors_count) {
  for (int v = 0; v < vectors_count; ++v) {
    double a[5] = {1.0, vectors[4 * v], vectors[4 * v + 1], vectors[4 * v + 2],
                   vectors[4 * v + 3]};
    double k[4];
    MorvaIsac_Poly2Rc(a, 4, k);
    for (int i = 0; i < 4; ++i) vectors[4 * v + i] = MorvaIsac_Rc2Lar(k[i]);
  }
}

void MorvaIsac_Lar2PolyUb(const double* lars, double* rows, int bandwidth) {
  // Bandwidth 16 yields 5 + 4 + 4 = 13 rows; any other value is handled as 12, with a single
  // segment of 6 rows.
  const int segments = bandwidth == 16 ? 3 : 1;
  const int per_segment = bandwidth == 16 ? 5 : 6;
  int row = 0;
  for (int seg = 0; seg < segments; ++seg) {
    const double* from = lars + 4 * seg;
    const double* to = lars + 4 * (seg + 1);
    // Each later segment starts at the row where the previous one ended.
    for (int i = seg == 0 ? 0 : 1; i < per_segment; ++i) {
      double lar[4];
      for (int c = 0; c < 4; ++c) {
        // The weight runs from 0 to 1 inclusive, so both end vectors are met exactly; with five
        // rows, i = 2 lies halfway. Interpolating LARs rather than polynomial coefficients keeps
        // each row stable, since every LAR maps to a magnitude below 1.
        lar[c] = from[c] + i * (to[c] - from[c]) / (per_segment - 1);
      }
      LarVectorToPoly(lar, 4, rows + 5 * row);
      ++row;
    }
  }
}
