#include "morva/audio_codecs/isac/transform.h"

#include <cmath>
#include <mutex>

namespace {

constexpr int kIsacHalfLength = kIsacTransformLength / 2;

void IsacFillTables(IsacTransformTables* t) {
  // Both angles advance by repeated addition.
  double a = 0.0;
  for (int k = 0; k < kIsacTransformLength; ++k) {
    t->cos1[k] = std::cos(a);
    t->sin1[k] = std::sin(a);
    a += 0.013089969389957459;  // pi / 240
  }
  a = 1.5642513420999162;  // pi/2 - pi/480
  for (int k = 0; k < kIsacHalfLength; ++k) {
    t->cos2[k] = std::cos(a);
    t->sin2[k] = std::sin(a);
    a += 3.128502684199832;  // pi * 239/240
  }
}

// The design keeps the low 16 bits of the rounded value, without
// saturation. A loud frame's peak beyond the 16-bit range would then come
// out with the opposite sign, a wrong spectrum value that the coder codes and
// the decoder turns into a click. The value saturates here instead (and a NaN
// gives 0); for every value within range the two agree, and the payloads of
// this codec are decoded only by peers of this system.
int16_t IsacSaturateRound(double v) {
  const double r = std::nearbyint(v);
  if (!(r > -32768.0)) return r != r ? 0 : -32768;  // NaN gives 0
  if (r > 32767.0) return 32767;
  return static_cast<int16_t>(r);
}

}  // namespace

const IsacTransformTables& MorvaIsac_TransformTables() {
  static IsacTransformTables tables;
  static std::once_flag once;
  std::call_once(once, [] { IsacFillTables(&tables); });
  return tables;
}

void MorvaIsac_TimeToSpectrumUnrounded(const double* x1, const double* x2, double* re,
                                       double* im, IsacFftState* state) {
  const IsacTransformTables& t = MorvaIsac_TransformTables();
  double r[kIsacTransformLength];
  double i[kIsacTransformLength];
  const double f = 0.5 / std::sqrt(240.0);
  for (int k = 0; k < kIsacTransformLength; ++k) {
    r[k] = f * (x1[k] * t.cos1[k] + x2[k] * t.sin1[k]);
    i[k] = f * (x2[k] * t.cos1[k] - x1[k] * t.sin1[k]);
  }
  const int dims[1] = {kIsacTransformLength};
  MorvaIsac_Fftn(1, dims, r, i, -1, 1.0, state);
  for (int k = 0; k < kIsacHalfLength; ++k) {
    const int j = kIsacTransformLength - 1 - k;
    const double xr = r[k] + r[j];
    const double yi = r[j] - r[k];
    const double xi = i[k] - i[j];
    const double yr = i[k] + i[j];
    re[k] = 128.0 * (xr * t.cos2[k] - xi * t.sin2[k]);
    im[k] = 128.0 * (xr * t.sin2[k] + xi * t.cos2[k]);
    re[j] = 128.0 * (-yr * t.sin2[k] - yi * t.cos2[k]);
    im[j] = 128.0 * (yi * t.sin2[k] - yr * t.cos2[k]);
  }
}

void MorvaIsac_TimeToSpectrum(const double* x1, const double* x2, int16_t* re, int16_t* im,
                              IsacFftState* state) {
  double dr[kIsacTransformLength];
  double di[kIsacTransformLength];
  MorvaIsac_TimeToSpectrumUnrounded(x1, x2, dr, di, state);
  for (int k = 0; k < kIsacTransformLength; ++k) {
    re[k] = IsacSaturateRound(dr[k]);
    im[k] = IsacSaturateRound(di[k]);
  }
}

void MorvaIsac_SpectrumToTime(const double* re, const double* im, double* x1, double* x2,
                              IsacFftState* state) {
  const IsacTransformTables& t = MorvaIsac_TransformTables();
  for (int k = 0; k < kIsacHalfLength; ++k) {
    const int j = kIsacTransformLength - 1 - k;
    const double xr = re[k] * t.cos2[k] + im[k] * t.sin2[k];
    const double xi = im[k] * t.cos2[k] - re[k] * t.sin2[k];
    const double yr = -im[j] * t.cos2[k] - re[j] * t.sin2[k];
    const double yi = -re[j] * t.cos2[k] + im[j] * t.sin2[k];
    x1[k] = xr - yi;
    x1[j] = xr + yi;
    x2[k] = xi + yr;
    x2[j] = yr - xi;
  }
  const int dims[1] = {kIsacTransformLength};
  MorvaIsac_Fftn(1, dims, x1, x2, 1, 240.0, state);
  const double f = std::sqrt(240.0);
  for (int k = 0; k < kIsacTransformLength; ++k) {
    const double tmp = f * (x1[k] * t.cos1[k] - x2[k] * t.sin1[k]);
    x2[k] = f * (x2[k] * t.cos1[k] + x1[k] * t.sin1[k]);
    x1[k] = tmp;
  }
}
