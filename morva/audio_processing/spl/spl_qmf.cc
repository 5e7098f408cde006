// Two-band quadrature mirror filter bank: two cascades of three first-order
// all-pass sections, one on the even and one on the odd samples.
#include "morva/audio_processing/spl/fixed_point_wrap.h"
#include "morva/audio_processing/spl/signal_processing_library.h"

namespace {

using morva::WrapAddW32;

constexpr int kQmfBandLength = 160;

// All-pass coefficients in unsigned Q16.
constexpr uint16_t kAllPassFilter1[3] = {6418, 36982, 57261};
constexpr uint16_t kAllPassFilter2[3] = {21333, 49062, 63010};

int32_t QmfSubSat(int32_t a, int32_t b) {
  int64_t d = static_cast<int64_t>(a) - b;
  if (d > INT32_MAX) return INT32_MAX;
  if (d < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(d);
}

// k * d in Q16 with the low half of d taken unsigned.
int32_t QmfMul(uint16_t k, int32_t d) {
  int32_t high = k * (d >> 16);
  int32_t low = static_cast<int32_t>((static_cast<uint32_t>(k) *
                                      (static_cast<uint32_t>(d) & 0xFFFFu)) >> 16);
  return WrapAddW32(high, low);
}

// One section from u into v with state words (s_a, s_b). The additions wrap
// as in 32-bit arithmetic; the differences saturate.
void QmfAllPassSection(const int32_t* u, int32_t* v, uint16_t k, int32_t* s_a,
                       int32_t* s_b) {
  v[0] = WrapAddW32(QmfMul(k, QmfSubSat(u[0], *s_b)), *s_a);
  for (int n = 1; n < kQmfBandLength; ++n) {
    v[n] = WrapAddW32(QmfMul(k, QmfSubSat(u[n], v[n - 1])), u[n - 1]);
  }
  *s_a = u[kQmfBandLength - 1];
  *s_b = v[kQmfBandLength - 1];
}

// Three sections: x -> y -> x -> y. |x| is overwritten; the result is in |y|.
void MorvaSpl_AllPassQMF(int32_t* x, int32_t* y, const uint16_t* k,
                         int32_t* state) {
  QmfAllPassSection(x, y, k[0], &state[0], &state[1]);
  QmfAllPassSection(y, x, k[1], &state[2], &state[3]);
  QmfAllPassSection(x, y, k[2], &state[4], &state[5]);
}

}  // namespace

void MorvaSpl_AnalysisQMF(const int16_t* in_data, int16_t* low_band,
                          int16_t* high_band, int32_t* filter_state1,
                          int32_t* filter_state2) {
  int32_t even[kQmfBandLength];
  int32_t odd[kQmfBandLength];
  int32_t a[kQmfBandLength];
  int32_t b[kQmfBandLength];
  for (int i = 0; i < kQmfBandLength; ++i) {
    even[i] = in_data[2 * i] << 10;
    odd[i] = in_data[2 * i + 1] << 10;
  }
  MorvaSpl_AllPassQMF(odd, a, kAllPassFilter1, filter_state1);
  MorvaSpl_AllPassQMF(even, b, kAllPassFilter2, filter_state2);
  for (int i = 0; i < kQmfBandLength; ++i) {
    // Summed in 64 bits: the bands saturate rather than wrap. In 32 bits,
    // two loud all-pass outputs overflow the sum, which is undefined and in
    // practice flips the sample's sign, a click in the band.
    int64_t sum = static_cast<int64_t>(a[i]) + b[i] + 1024;
    int64_t diff = static_cast<int64_t>(a[i]) - b[i] + 1024;
    low_band[i] = MorvaSpl_SatW32ToW16(static_cast<int32_t>(sum >> 11));
    high_band[i] = MorvaSpl_SatW32ToW16(static_cast<int32_t>(diff >> 11));
  }
}

void MorvaSpl_SynthesisQMF(const int16_t* low_band, const int16_t* high_band,
                           int16_t* out_data, int32_t* filter_state1,
                           int32_t* filter_state2) {
  int32_t sum[kQmfBandLength];
  int32_t diff[kQmfBandLength];
  int32_t a[kQmfBandLength];
  int32_t b[kQmfBandLength];
  for (int i = 0; i < kQmfBandLength; ++i) {
    sum[i] = (low_band[i] + high_band[i]) << 10;
    diff[i] = (low_band[i] - high_band[i]) << 10;
  }
  MorvaSpl_AllPassQMF(sum, a, kAllPassFilter2, filter_state1);
  MorvaSpl_AllPassQMF(diff, b, kAllPassFilter1, filter_state2);
  // The rounding term is added in 64 bits, for the same reason.
  for (int i = 0; i < kQmfBandLength; ++i) {
    out_data[2 * i] = MorvaSpl_SatW32ToW16(
        static_cast<int32_t>((static_cast<int64_t>(b[i]) + 512) >> 10));
    out_data[2 * i + 1] = MorvaSpl_SatW32ToW16(
        static_cast<int32_t>((static_cast<int64_t>(a[i]) + 512) >> 10));
  }
}
