// Half-band all-pass stages of the resamplers.
#include "morva/audio_processing/spl/fixed_point_wrap.h"
#include "morva/audio_processing/spl/resample.h"
#include "morva/audio_processing/spl/signal_processing_library.h"

namespace {

using morva::WrapAddW32;
using morva::WrapMulW32;
using morva::WrapSubW32;

// Int32-domain coefficient sets in Q14.
constexpr int32_t kHalfBandA[3] = {821, 6110, 12382};
constexpr int32_t kHalfBandB[3] = {3050, 9368, 15063};
// Int16-domain coefficient sets in unsigned Q16.
constexpr int32_t kHalfBandP[3] = {3284, 24441, 49528};
constexpr int32_t kHalfBandQ[3] = {12199, 37471, 60255};

int32_t HalfBandShiftRounded(int32_t d) { return WrapAddW32(d, 8192) >> 14; }

int32_t HalfBandShiftTowardZero(int32_t d) {
  int32_t q = d >> 14;
  return q < 0 ? q + 1 : q;
}

// Three first-order all-pass sections with state (s0, s1, s2, s3); returns s3.
int32_t HalfBandAllPass(int32_t x, int32_t* s, const int32_t* c) {
  const int32_t t1 = WrapAddW32(s[0], WrapMulW32(c[0], HalfBandShiftRounded(WrapSubW32(x, s[1]))));
  s[0] = x;
  const int32_t t2 =
      WrapAddW32(s[1], WrapMulW32(c[1], HalfBandShiftTowardZero(WrapSubW32(t1, s[2]))));
  s[1] = t1;
  s[3] = WrapAddW32(s[2], WrapMulW32(c[2], HalfBandShiftTowardZero(WrapSubW32(t2, s[3]))));
  s[2] = t2;
  return s[3];
}

// floor(d * c / 65536), wrapped to 32 bits.
int32_t HalfBandMulQ16(int32_t d, int32_t c) {
  return static_cast<int32_t>(static_cast<uint32_t>((static_cast<int64_t>(d) * c) >> 16));
}

int32_t HalfBandAllPassQ16(int32_t x, int32_t* s, const int32_t* c) {
  const int32_t t0 = WrapAddW32(s[0], HalfBandMulQ16(WrapSubW32(x, s[1]), c[0]));
  s[0] = x;
  const int32_t t1 = WrapAddW32(s[1], HalfBandMulQ16(WrapSubW32(t0, s[2]), c[1]));
  s[1] = t0;
  s[3] = WrapAddW32(s[2], HalfBandMulQ16(WrapSubW32(t1, s[3]), c[2]));
  s[2] = t1;
  return s[3];
}

int32_t HalfBandScaleQ15(int16_t x) { return x * 32768 + 16384; }

}  // namespace

void MorvaSpl_DownsampleBy2(const int16_t* in, size_t length, int16_t* out, int32_t* state) {
  for (size_t i = 0; i + 1 < length; i += 2) {
    const int32_t q = HalfBandAllPassQ16(in[i] * 1024, state, kHalfBandQ);
    const int32_t p = HalfBandAllPassQ16(in[i + 1] * 1024, state + 4, kHalfBandP);
    out[i / 2] = MorvaSpl_SatW32ToW16(WrapAddW32(WrapAddW32(q, p), 1024) >> 11);
  }
}

void MorvaSpl_UpsampleBy2(const int16_t* in, size_t length, int16_t* out, int32_t* state) {
  for (size_t i = 0; i < length; ++i) {
    const int32_t x = in[i] * 1024;
    out[2 * i] = MorvaSpl_SatW32ToW16(WrapAddW32(HalfBandAllPassQ16(x, state, kHalfBandP), 512) >> 10);
    out[2 * i + 1] =
        MorvaSpl_SatW32ToW16(WrapAddW32(HalfBandAllPassQ16(x, state + 4, kHalfBandQ), 512) >> 10);
  }
}

void MorvaSpl_DownBy2IntToShort(int32_t* in, size_t length, int16_t* out, int32_t* state) {
  const size_t half = length / 2;
  for (size_t i = 0; i < half; ++i) {
    in[2 * i] = HalfBandAllPass(in[2 * i], state, kHalfBandB) >> 1;
    in[2 * i + 1] = HalfBandAllPass(in[2 * i + 1], state + 4, kHalfBandA) >> 1;
  }
  for (size_t i = 0; i < half; ++i) {
    out[i] = MorvaSpl_SatW32ToW16(WrapAddW32(in[2 * i], in[2 * i + 1]) >> 15);
  }
}

void MorvaSpl_UpBy2ShortToInt(const int16_t* in, size_t length, int32_t* out, int32_t* state) {
  for (size_t i = 0; i < length; ++i) {
    out[2 * i] = HalfBandAllPass(HalfBandScaleQ15(in[i]), state + 4, kHalfBandA) >> 15;
  }
  for (size_t i = 0; i < length; ++i) {
    out[2 * i + 1] = HalfBandAllPass(HalfBandScaleQ15(in[i]), state, kHalfBandB) >> 15;
  }
}

void MorvaSpl_UpBy2IntToShort(const int32_t* in, size_t length, int16_t* out, int32_t* state) {
  for (size_t i = 0; i < length; ++i) {
    out[2 * i] = MorvaSpl_SatW32ToW16(HalfBandAllPass(in[i], state + 4, kHalfBandA) >> 15);
  }
  for (size_t i = 0; i < length; ++i) {
    out[2 * i + 1] = MorvaSpl_SatW32ToW16(HalfBandAllPass(in[i], state, kHalfBandB) >> 15);
  }
}

// Even outputs: branch B over the odd inputs one sample late (its last output
// of the previous call is the first one used) plus branch A over the even
// inputs. Odd outputs: branch B over the even inputs plus branch A over the
// odd inputs.
void MorvaSpl_LPBy2ShortToInt(const int16_t* in, size_t length, int32_t* out, int32_t* state) {
  const size_t half = length / 2;
  for (size_t i = 0; i < half; ++i) {
    const int32_t late = state[3] >> 1;
    const int32_t even = HalfBandAllPass(HalfBandScaleQ15(in[2 * i]), state + 4, kHalfBandA) >> 1;
    HalfBandAllPass(HalfBandScaleQ15(in[2 * i + 1]), state, kHalfBandB);
    out[2 * i] = WrapAddW32(late, even) >> 15;
  }
  for (size_t i = 0; i < half; ++i) {
    const int32_t b = HalfBandAllPass(HalfBandScaleQ15(in[2 * i]), state + 8, kHalfBandB) >> 1;
    const int32_t a = HalfBandAllPass(HalfBandScaleQ15(in[2 * i + 1]), state + 12, kHalfBandA) >> 1;
    out[2 * i + 1] = WrapAddW32(b, a) >> 15;
  }
}
