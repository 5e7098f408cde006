// Half-band all-pass stages of the resamplers, in their plain and SSE2 forms
// (resample_internal.h); the public functions run the SSE2 form where it is
// built.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstring>

#include "morva/audio_processing/spl/fixed_point_wrap.h"
#include "morva/audio_processing/spl/resample.h"
#include "morva/audio_processing/spl/resample_internal.h"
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

// (x - s + 8192) >> 14, wrapped; the rounding is added to x, which is known
// first, so that only one subtraction waits for the previous output s.
int32_t HalfBandShiftRounded(int32_t x, int32_t s) {
  return WrapSubW32(WrapAddW32(x, 8192), s) >> 14;
}

// d >> 14, plus one when d is negative.
int32_t HalfBandShiftTowardZero(int32_t d) { return (d >> 14) - (d >> 31); }

// Three first-order all-pass sections with state (s0, s1, s2, s3); returns s3.
int32_t HalfBandAllPass(int32_t x, int32_t* s, const int32_t* c) {
  const int32_t t1 = WrapAddW32(s[0], WrapMulW32(c[0], HalfBandShiftRounded(x, s[1])));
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

// A section state of four words held in locals for the length of a call, so
// that the recursions run in registers; written back when it ends.
struct HalfBandLocalState {
  explicit HalfBandLocalState(int32_t* state) : home(state) {
    for (int i = 0; i < 4; ++i) s[i] = state[i];
  }
  ~HalfBandLocalState() {
    for (int i = 0; i < 4; ++i) home[i] = s[i];
  }
  HalfBandLocalState(const HalfBandLocalState&) = delete;
  HalfBandLocalState& operator=(const HalfBandLocalState&) = delete;
  int32_t s[4];
  int32_t* home;
};


#if defined(__SSE2__)
// Coefficient sets of four chains, lanes (first, second, first, second),
// with the odd lanes also moved down for the odd-lane products.
struct HalfBandLaneCoefficients {
  HalfBandLaneCoefficients(const int32_t* first, const int32_t* second) {
    for (int j = 0; j < 3; ++j) {
      c[j] = _mm_set_epi32(second[j], first[j], second[j], first[j]);
      c_odd[j] = _mm_srli_epi64(c[j], 32);
    }
  }
  __m128i c[3];
  __m128i c_odd[3];
};

// The wrapped 32-bit products of four lanes.
inline __m128i HalfBandLaneMul(__m128i d, __m128i c, __m128i c_odd) {
  const __m128i even = _mm_mul_epu32(d, c);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(d, 32), c_odd);
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                            _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// Four chains of HalfBandAllPass side by side: lane k holds the four words
// of state + 4k; s[j] holds word j of every chain.
struct HalfBandLanes {
  explicit HalfBandLanes(const int32_t* state) {
    const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
    const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
    const __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 8));
    const __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 12));
    Transpose(r0, r1, r2, r3, s);
  }
  void Store(int32_t* state) const {
    __m128i rows[4];
    Transpose(s[0], s[1], s[2], s[3], rows);
    for (int k = 0; k < 4; ++k) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4 * k), rows[k]);
    }
  }
  static void Transpose(__m128i r0, __m128i r1, __m128i r2, __m128i r3, __m128i* t) {
    const __m128i a = _mm_unpacklo_epi32(r0, r1);  // r0[0] r1[0] r0[1] r1[1]
    const __m128i b = _mm_unpacklo_epi32(r2, r3);
    const __m128i c = _mm_unpackhi_epi32(r0, r1);  // r0[2] r1[2] r0[3] r1[3]
    const __m128i d = _mm_unpackhi_epi32(r2, r3);
    t[0] = _mm_unpacklo_epi64(a, b);
    t[1] = _mm_unpackhi_epi64(a, b);
    t[2] = _mm_unpacklo_epi64(c, d);
    t[3] = _mm_unpackhi_epi64(c, d);
  }
  // HalfBandAllPass in every lane; returns the new s[3].
  __m128i AllPass(__m128i x, const HalfBandLaneCoefficients& k) {
    const __m128i rounded =
        _mm_srai_epi32(_mm_sub_epi32(_mm_add_epi32(x, _mm_set1_epi32(8192)), s[1]), 14);
    const __m128i t1 = _mm_add_epi32(s[0], HalfBandLaneMul(rounded, k.c[0], k.c_odd[0]));
    s[0] = x;
    const __m128i d2 = _mm_sub_epi32(t1, s[2]);
    const __m128i t2 = _mm_add_epi32(
        s[1], HalfBandLaneMul(_mm_sub_epi32(_mm_srai_epi32(d2, 14), _mm_srai_epi32(d2, 31)),
                              k.c[1], k.c_odd[1]));
    s[1] = t1;
    const __m128i d3 = _mm_sub_epi32(t2, s[3]);
    s[3] = _mm_add_epi32(
        s[2], HalfBandLaneMul(_mm_sub_epi32(_mm_srai_epi32(d3, 14), _mm_srai_epi32(d3, 31)),
                              k.c[2], k.c_odd[2]));
    s[2] = t2;
    return s[3];
  }
  __m128i s[4];
};

// Two chains of HalfBandAllPass in lanes 0 and 2 (lanes 1 and 3 carry
// nothing used), so that one unsigned 32 x 32 multiply gives both wrapped
// products.
struct HalfBandPairLanes {
  HalfBandPairLanes(int32_t* first, int32_t* second, const int32_t* c_first,
                    const int32_t* c_second)
      : home_first(first), home_second(second) {
    for (int j = 0; j < 4; ++j) s[j] = _mm_set_epi32(0, second[j], 0, first[j]);
    for (int j = 0; j < 3; ++j) {
      c[j] = _mm_set_epi32(0, c_second[j], 0, c_first[j]);
      c_high[j] = _mm_slli_epi32(c[j], 16);
    }
  }
  ~HalfBandPairLanes() {
    for (int j = 0; j < 4; ++j) {
      home_first[j] = _mm_cvtsi128_si32(s[j]);
      home_second[j] = _mm_cvtsi128_si32(_mm_shuffle_epi32(s[j], _MM_SHUFFLE(2, 2, 2, 2)));
    }
  }
  HalfBandPairLanes(const HalfBandPairLanes&) = delete;
  HalfBandPairLanes& operator=(const HalfBandPairLanes&) = delete;
  // HalfBandAllPass in lanes 0 and 2; returns the new s[3].
  __m128i AllPass(__m128i x) {
    const __m128i rounded =
        _mm_srai_epi32(_mm_sub_epi32(_mm_add_epi32(x, _mm_set1_epi32(8192)), s[1]), 14);
    const __m128i t1 = _mm_add_epi32(s[0], _mm_mul_epu32(rounded, c[0]));
    s[0] = x;
    const __m128i d2 = _mm_sub_epi32(t1, s[2]);
    const __m128i t2 = _mm_add_epi32(
        s[1], _mm_mul_epu32(_mm_sub_epi32(_mm_srai_epi32(d2, 14), _mm_srai_epi32(d2, 31)), c[1]));
    s[1] = t1;
    const __m128i d3 = _mm_sub_epi32(t2, s[3]);
    s[3] = _mm_add_epi32(
        s[2], _mm_mul_epu32(_mm_sub_epi32(_mm_srai_epi32(d3, 14), _mm_srai_epi32(d3, 31)), c[2]));
    s[2] = t2;
    return s[3];
  }
  // HalfBandMulQ16 in lanes 0 and 2: the unsigned product's bits 16..47,
  // less c << 16 where d is negative, are the signed product's.
  __m128i MulQ16(__m128i d, int j) const {
    const __m128i high = _mm_srli_epi64(_mm_mul_epu32(d, c[j]), 16);
    return _mm_sub_epi32(high, _mm_and_si128(_mm_srai_epi32(d, 31), c_high[j]));
  }
  // HalfBandAllPassQ16 in lanes 0 and 2; returns the new s[3].
  __m128i AllPassQ16(__m128i x) {
    const __m128i t0 = _mm_add_epi32(s[0], MulQ16(_mm_sub_epi32(x, s[1]), 0));
    s[0] = x;
    const __m128i t1 = _mm_add_epi32(s[1], MulQ16(_mm_sub_epi32(t0, s[2]), 1));
    s[1] = t0;
    s[3] = _mm_add_epi32(s[2], MulQ16(_mm_sub_epi32(t1, s[3]), 2));
    s[2] = t1;
    return s[3];
  }
  __m128i s[4];
  __m128i c[3];
  __m128i c_high[3];  // c << 16
  int32_t* home_first;
  int32_t* home_second;
};

// Lanes 0 and 2 of |y|, saturated to 16 bits, as out[0] and out[1].
inline void HalfBandStorePair(int16_t* out, __m128i y) {
  const __m128i both = _mm_shuffle_epi32(y, _MM_SHUFFLE(2, 2, 2, 0));
  const int32_t packed = _mm_cvtsi128_si32(_mm_packs_epi32(both, both));
  std::memcpy(out, &packed, sizeof(packed));
}
#endif

}  // namespace

// Each stage runs its independent all-pass chains side by side in one loop
// (in scalars in the plain form, in the lanes of one vector in the SSE2
// form); every chain sees the same inputs in the same order as it would
// alone, so the results are the same either way.

namespace morva::resample {

void DownsampleBy2Plain(const int16_t* in, size_t length, int16_t* out, int32_t* state) {
  HalfBandLocalState q_state(state);
  HalfBandLocalState p_state(state + 4);
  for (size_t i = 0; i + 1 < length; i += 2) {
    const int32_t q = HalfBandAllPassQ16(in[i] * 1024, q_state.s, kHalfBandQ);
    const int32_t p = HalfBandAllPassQ16(in[i + 1] * 1024, p_state.s, kHalfBandP);
    out[i / 2] = MorvaSpl_SatW32ToW16(WrapAddW32(WrapAddW32(q, p), 1024) >> 11);
  }
}

void UpsampleBy2Plain(const int16_t* in, size_t length, int16_t* out, int32_t* state) {
  HalfBandLocalState p_state(state);
  HalfBandLocalState q_state(state + 4);
  for (size_t i = 0; i < length; ++i) {
    const int32_t x = in[i] * 1024;
    out[2 * i] =
        MorvaSpl_SatW32ToW16(WrapAddW32(HalfBandAllPassQ16(x, p_state.s, kHalfBandP), 512) >> 10);
    out[2 * i + 1] =
        MorvaSpl_SatW32ToW16(WrapAddW32(HalfBandAllPassQ16(x, q_state.s, kHalfBandQ), 512) >> 10);
  }
}

void DownBy2IntToShortPlain(int32_t* in, size_t length, int16_t* out, int32_t* state) {
  HalfBandLocalState b_state(state);
  HalfBandLocalState a_state(state + 4);
  const size_t half = length / 2;
  for (size_t i = 0; i < half; ++i) {
    const int32_t even = HalfBandAllPass(in[2 * i], b_state.s, kHalfBandB) >> 1;
    const int32_t odd = HalfBandAllPass(in[2 * i + 1], a_state.s, kHalfBandA) >> 1;
    in[2 * i] = even;
    in[2 * i + 1] = odd;
    out[i] = MorvaSpl_SatW32ToW16(WrapAddW32(even, odd) >> 15);
  }
}

void UpBy2ShortToIntPlain(const int16_t* in, size_t length, int32_t* out, int32_t* state) {
  HalfBandLocalState b_state(state);
  HalfBandLocalState a_state(state + 4);
  for (size_t i = 0; i < length; ++i) {
    const int32_t x = HalfBandScaleQ15(in[i]);
    const int32_t even = HalfBandAllPass(x, a_state.s, kHalfBandA) >> 15;
    const int32_t odd = HalfBandAllPass(x, b_state.s, kHalfBandB) >> 15;
    out[2 * i] = even;
    out[2 * i + 1] = odd;
  }
}

void UpBy2IntToShortPlain(const int32_t* in, size_t length, int16_t* out, int32_t* state) {
  HalfBandLocalState b_state(state);
  HalfBandLocalState a_state(state + 4);
  for (size_t i = 0; i < length; ++i) {
    const int32_t x = in[i];
    const int16_t even = MorvaSpl_SatW32ToW16(HalfBandAllPass(x, a_state.s, kHalfBandA) >> 15);
    const int16_t odd = MorvaSpl_SatW32ToW16(HalfBandAllPass(x, b_state.s, kHalfBandB) >> 15);
    out[2 * i] = even;
    out[2 * i + 1] = odd;
  }
}

// Even outputs: branch B over the odd inputs one sample late (its last output
// of the previous call is the first one used) plus branch A over the even
// inputs. Odd outputs: branch B over the even inputs plus branch A over the
// odd inputs.
void LPBy2ShortToIntPlain(const int16_t* in, size_t length, int32_t* out, int32_t* state) {
  const size_t half = length / 2;
  HalfBandLocalState late_b(state);
  HalfBandLocalState even_a(state + 4);
  HalfBandLocalState even_b(state + 8);
  HalfBandLocalState odd_a(state + 12);
  for (size_t i = 0; i < half; ++i) {
    const int32_t x_even = HalfBandScaleQ15(in[2 * i]);
    const int32_t x_odd = HalfBandScaleQ15(in[2 * i + 1]);
    const int32_t late = late_b.s[3] >> 1;
    const int32_t even = HalfBandAllPass(x_even, even_a.s, kHalfBandA) >> 1;
    HalfBandAllPass(x_odd, late_b.s, kHalfBandB);
    const int32_t b = HalfBandAllPass(x_even, even_b.s, kHalfBandB) >> 1;
    const int32_t a = HalfBandAllPass(x_odd, odd_a.s, kHalfBandA) >> 1;
    out[2 * i] = WrapAddW32(late, even) >> 15;
    out[2 * i + 1] = WrapAddW32(b, a) >> 15;
  }
}

#if defined(__SSE2__)

void DownsampleBy2Sse2(const int16_t* in, size_t length, int16_t* out, int32_t* state) {
  HalfBandPairLanes lanes(state, state + 4, kHalfBandQ, kHalfBandP);
  for (size_t i = 0; i + 1 < length; i += 2) {
    const __m128i x = _mm_set_epi32(0, in[i + 1] * 1024, 0, in[i] * 1024);
    const __m128i y = lanes.AllPassQ16(x);
    const __m128i sum = _mm_srai_epi32(
        _mm_add_epi32(_mm_add_epi32(y, _mm_shuffle_epi32(y, _MM_SHUFFLE(2, 2, 2, 2))),
                      _mm_set1_epi32(1024)),
        11);
    out[i / 2] = static_cast<int16_t>(_mm_cvtsi128_si32(_mm_packs_epi32(sum, sum)));
  }
}

void UpsampleBy2Sse2(const int16_t* in, size_t length, int16_t* out, int32_t* state) {
  HalfBandPairLanes lanes(state, state + 4, kHalfBandP, kHalfBandQ);
  for (size_t i = 0; i < length; ++i) {
    const __m128i y = _mm_srai_epi32(
        _mm_add_epi32(lanes.AllPassQ16(_mm_set1_epi32(in[i] * 1024)), _mm_set1_epi32(512)), 10);
    HalfBandStorePair(out + 2 * i, y);
  }
}

void DownBy2IntToShortSse2(int32_t* in, size_t length, int16_t* out, int32_t* state) {
  HalfBandPairLanes lanes(state, state + 4, kHalfBandB, kHalfBandA);
  const size_t half = length / 2;
  for (size_t i = 0; i < half; ++i) {
    const __m128i x = _mm_shuffle_epi32(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 2 * i)), _MM_SHUFFLE(1, 1, 0, 0));
    const __m128i y = _mm_srai_epi32(lanes.AllPass(x), 1);
    const __m128i both = _mm_shuffle_epi32(y, _MM_SHUFFLE(2, 2, 2, 0));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(in + 2 * i), both);
    const __m128i sum = _mm_srai_epi32(_mm_add_epi32(y, _mm_shuffle_epi32(y, _MM_SHUFFLE(2, 2, 2, 2))), 15);
    out[i] = static_cast<int16_t>(_mm_cvtsi128_si32(_mm_packs_epi32(sum, sum)));
  }
}

void UpBy2ShortToIntSse2(const int16_t* in, size_t length, int32_t* out, int32_t* state) {
  HalfBandPairLanes lanes(state + 4, state, kHalfBandA, kHalfBandB);
  for (size_t i = 0; i < length; ++i) {
    const __m128i x = _mm_set1_epi32(HalfBandScaleQ15(in[i]));
    const __m128i y = _mm_srai_epi32(lanes.AllPass(x), 15);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * i),
                     _mm_shuffle_epi32(y, _MM_SHUFFLE(2, 2, 2, 0)));
  }
}

void UpBy2IntToShortSse2(const int32_t* in, size_t length, int16_t* out, int32_t* state) {
  HalfBandPairLanes lanes(state + 4, state, kHalfBandA, kHalfBandB);
  for (size_t i = 0; i < length; ++i) {
    const __m128i y = _mm_srai_epi32(lanes.AllPass(_mm_set1_epi32(in[i])), 15);
    HalfBandStorePair(out + 2 * i, y);
  }
}

void LPBy2ShortToIntSse2(const int16_t* in, size_t length, int32_t* out, int32_t* state) {
  const size_t half = length / 2;
  // The four chains in the four lanes, in the order of their states: B over
  // the odd inputs, A over the even, B over the even, A over the odd.
  HalfBandLanes lanes(state);
  const HalfBandLaneCoefficients c(kHalfBandB, kHalfBandA);
  for (size_t i = 0; i < half; ++i) {
    // (odd, even, even, odd), each x * 32768 + 16384.
    const __m128i pair = _mm_cvtsi32_si128(static_cast<int>(
        static_cast<uint16_t>(in[2 * i]) | static_cast<uint32_t>(static_cast<uint16_t>(in[2 * i + 1])) << 16));
    const __m128i wide = _mm_srai_epi32(_mm_unpacklo_epi16(pair, pair), 16);
    const __m128i x = _mm_add_epi32(_mm_slli_epi32(_mm_shuffle_epi32(wide, _MM_SHUFFLE(1, 0, 0, 1)), 15),
                                    _mm_set1_epi32(16384));
    const __m128i late = lanes.s[3];
    const __m128i y = lanes.AllPass(x, c);
    // Lane 0 takes the late output; pairs of lanes are summed.
    const __m128i terms = _mm_srai_epi32(
        _mm_castps_si128(_mm_move_ss(_mm_castsi128_ps(y), _mm_castsi128_ps(late))), 1);
    const __m128i sums = _mm_srai_epi32(
        _mm_add_epi32(terms, _mm_shuffle_epi32(terms, _MM_SHUFFLE(2, 3, 0, 1))), 15);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * i),
                     _mm_shuffle_epi32(sums, _MM_SHUFFLE(3, 1, 2, 0)));
  }
  lanes.Store(state);
}

#endif

}  // namespace morva::resample

void MorvaSpl_DownsampleBy2(const int16_t* in, size_t length, int16_t* out, int32_t* state) {
#if defined(__SSE2__)
  morva::resample::DownsampleBy2Sse2(in, length, out, state);
#else
  morva::resample::DownsampleBy2Plain(in, length, out, state);
#endif
}

void MorvaSpl_UpsampleBy2(const int16_t* in, size_t length, int16_t* out, int32_t* state) {
#if defined(__SSE2__)
  morva::resample::UpsampleBy2Sse2(in, length, out, state);
#else
  morva::resample::UpsampleBy2Plain(in, length, out, state);
#endif
}

void MorvaSpl_DownBy2IntToShort(int32_t* in, size_t length, int16_t* out, int32_t* state) {
#if defined(__SSE2__)
  morva::resample::DownBy2IntToShortSse2(in, length, out, state);
#else
  morva::resample::DownBy2IntToShortPlain(in, length, out, state);
#endif
}

void MorvaSpl_UpBy2ShortToInt(const int16_t* in, size_t length, int32_t* out, int32_t* state) {
#if defined(__SSE2__)
  morva::resample::UpBy2ShortToIntSse2(in, length, out, state);
#else
  morva::resample::UpBy2ShortToIntPlain(in, length, out, state);
#endif
}

void MorvaSpl_UpBy2IntToShort(const int32_t* in, size_t length, int16_t* out, int32_t* state) {
#if defined(__SSE2__)
  morva::resample::UpBy2IntToShortSse2(in, length, out, state);
#else
  morva::resample::UpBy2IntToShortPlain(in, length, out, state);
#endif
}

void MorvaSpl_LPBy2ShortToInt(const int16_t* in, size_t length, int32_t* out, int32_t* state) {
#if defined(__SSE2__)
  morva::resample::LPBy2ShortToIntSse2(in, length, out, state);
#else
  morva::resample::LPBy2ShortToIntPlain(in, length, out, state);
#endif
}
