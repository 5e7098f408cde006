#include "morva/audio_codecs/g722/g722.h"

#include <cstdlib>
#include <cstring>

namespace {

// Half of the 24-tap filter of both filter banks (Q13); the other half is
// the same values mirrored.
constexpr int kQmf[12] = {3, -11, 12, 32, -210, 951, 3876, -805, 362, -156, 53, -11};

// The 4-bit inverse quantiser of the lower band (Q15 of the scale factor):
// codes 1..7 the negative levels from the largest magnitude down, 8..14 the
// positive ones, 0 and 15 zero.
constexpr int kQm4[16] = {0,     -20456, -12896, -8968, -6288, -4240, -2584, -1200,
                          20456, 12896,  8968,   6288,  4240,  2584,  1200,  0};

// Our own quantiser design around kQm4. The magnitude classes 0 (zero) to 7
// have the kQm4 levels 0, 1200, ... 20456; the class edges lie half-way
// between neighbouring levels (the last one as far above 20456 as the one
// below it), except that the zero class reaches 1024: at the smallest scale
// factor (32) a difference of 0 or -1 must still fall into it, or silence
// never settles. Each class splits into four equal 6-bit cells (the zero
// class into two), so a 6-bit code >> 2 is its 4-bit code and >> 1 its 5-bit
// one; within a class the codes run from the largest cell down, as kQm4 does.
// Decision levels of the 6-bit quantiser: the cell edges in Q12 of the scale
// factor (kQm4's scale / 8), cells k = 1..29; cell 30 is open above.
constexpr int kQ6[30] = {0,    64,   128,  155,  182,  209,  236,  284,  332,  379,
                         426,  484,  542,  600,  658,  732,  806,  880,  954,  1057,
                         1160, 1263, 1366, 1546, 1726, 1905, 2084, 2321, 2557, 2793};
// 6-bit codes of the cells 1..30 for negative and positive differences.
constexpr int kIln[31] = {0,  3,  2,  31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19,
                          18, 17, 16, 15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4};
constexpr int kIlp[31] = {0,  63, 62, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47,
                          46, 45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32};
// 6-bit inverse quantiser: the centre of each cell (the four codes that no
// cell uses, 0, 1, 60 and 61, take the nearest zero-class cell).
constexpr int kQm6[64] = {
    -768,   -768,   -768,   -256,   -23291, -21401, -19511, -17621, -15958, -14522, -13086,
    -11650, -10519, -9693,  -8867,  -8041,  -7332,  -6742,  -6150,  -5560,  -5032,  -4570,
    -4106,  -3644,  -3222,  -2842,  -2462,  -2082,  -1784,  -1566,  -1350,  -1132,  23291,
    21401,  19511,  17621,  15958,  14522,  13086,  11650,  10519,  9693,   8867,   8041,
    7332,   6742,   6150,   5560,   5032,   4570,   4106,   3644,   3222,   2842,   2462,
    2082,   1784,   1566,   1350,   1132,   768,    768,    768,    256};
// 5-bit inverse quantiser: the centre of each pair of 6-bit cells.
constexpr int kQm5[32] = {-512,  -512,  -22346, -18566, -15240, -12368, -10106, -8454,
                          -7037, -5855, -4801,  -3875,  -3032,  -2272,  -1675,  -1241,
                          22346, 18566, 15240,  12368,  10106,  8454,   7037,   5855,
                          4801,  3875,  3032,   2272,   1675,   1241,   512,    512};
// Magnitude class of each 4-bit code, and the log scale factor step of each
// class: 2048 * log2 of the step multipliers 0.9 (classes 0..3), 1.2, 1.6,
// 2.0 and 2.4.
constexpr int kRl42[16] = {0, 7, 6, 5, 4, 3, 2, 1, 7, 6, 5, 4, 3, 2, 1, 0};
constexpr int kWl[8] = {-311, -311, -311, -311, 539, 1389, 2048, 2587};
// Antilogarithm of the fractional log scale factor: 2048 * 2^(i / 32).
constexpr int kIlb[32] = {2048, 2093, 2139, 2186, 2233, 2282, 2332, 2383, 2435, 2489, 2543,
                          2599, 2656, 2714, 2774, 2834, 2896, 2960, 3025, 3091, 3158, 3228,
                          3298, 3371, 3444, 3520, 3597, 3676, 3756, 3838, 3922, 4008};
// Upper band: one decision level (Q12) splits each sign into an inner and an
// outer cell; codes 0 and 2 are the outer cells, 1 and 3 the inner ones. The
// levels are the middles of the cells [0, T) and [T, 2T) (Q15), and the
// scale factor steps are 2048 * log2 of 0.8 (inner) and 1.6 (outer).
constexpr int kUpperThreshold = 564;
constexpr int kIhn[3] = {0, 1, 0};
constexpr int kIhp[3] = {0, 3, 2};
constexpr int kQm2[4] = {-6768, -2256, 6768, 2256};
constexpr int kRh2[4] = {1, 0, 1, 0};
constexpr int kWh[2] = {-659, 1389};

constexpr int kLowerNbLimit = 18432;
constexpr int kUpperNbLimit = 22528;

int G722Saturate(int value) {
  if (value > 32767) return 32767;
  if (value < -32768) return -32768;
  return value;
}

int G722Clamp(int value, int low, int high) {
  return value < low ? low : (value > high ? high : value);
}

// |value| on the quantisers' scale: value, or -value - 1 when negative.
int G722Magnitude(int value) { return value < 0 ? ~value : value; }

// Scale factor from the log scale factor: the antilogarithm of its fraction
// shifted by its octave against |base| (8 lower band, 10 upper), times 4.
int G722ScaleFactor(int nb, int base) {
  const int shift = base - (nb >> 11);
  const int mantissa = kIlb[(nb >> 6) & 31];
  const int value = shift < 0 ? mantissa << -shift : mantissa >> shift;
  return value << 2;
}

// Adapts band |band_index| to its quantised difference |d|: the log scale
// factor leaks toward 0, takes |step| and stays within [0, |limit|]; then the
// predictor.
void G722Adapt(G722State* state, int band_index, int d, int step, int limit, int base) {
  G722Band& band = state->band[band_index];
  band.nb = G722Clamp(((band.nb * 127) >> 7) + step, 0, limit);
  band.det = G722ScaleFactor(band.nb, base);
  MorvaG722_UpdatePredictor(band_index, state, d);
}

void G722AdaptLower(G722State* state, int code4) {
  const int dlow = (state->band[0].det * kQm4[code4]) >> 15;
  G722Adapt(state, 0, dlow, kWl[kRl42[code4]], kLowerNbLimit, 8);
}

void G722AdaptUpper(G722State* state, int code2) {
  const int dhigh = (state->band[1].det * kQm2[code2]) >> 15;
  G722Adapt(state, 1, dhigh, kWh[kRh2[code2]], kUpperNbLimit, 10);
}

int G722QuantiseLower(const G722Band& band, int xlow) {
  const int el = G722Saturate(xlow - band.s);
  const int magnitude = G722Magnitude(el);
  int k = 1;
  while (k < 30 && magnitude >= ((band.det * kQ6[k]) >> 12)) ++k;
  return el < 0 ? kIln[k] : kIlp[k];
}

int G722QuantiseUpper(const G722Band& band, int xhigh) {
  const int eh = G722Saturate(xhigh - band.s);
  const int outer = G722Magnitude(eh) >= ((band.det * kUpperThreshold) >> 12) ? 2 : 1;
  return eh < 0 ? kIhn[outer] : kIhp[outer];
}

// Whether a decode of |len| bytes is one the 16-bit sample count can
// return: a negative count, or one whose samples pass 32767, is refused,
// where the count returned would wrap and the caller read it as a length.
bool G722CountFits(const G722State* state, int len) {
  // Samples per code: 1 in the 8 kHz mode, else 2.
  const int per_code = state->eight_k ? 1 : 2;
  const int codes = state->packed ? (len * 8 + state->in_bits) / state->bits_per_sample : len;
  return len >= 0 && codes * per_code <= 32767;
}

}  // namespace

int16_t MorvaG722_CreateState(G722State** state) {
  *state = static_cast<G722State*>(std::calloc(1, sizeof(G722State)));
  return *state ? 0 : -1;
}

int16_t MorvaG722_InitState(G722State* state) {
  if (!state) return -1;
  return MorvaG722_ResetState(state, 64000, kG722Packed) ? 0 : -1;
}

G722State* MorvaG722_ResetState(G722State* state, int rate, int options) {
  if (!state) {
    state = static_cast<G722State*>(std::malloc(sizeof(G722State)));
    if (!state) return nullptr;
  }
  std::memset(state, 0, sizeof(*state));
  state->bits_per_sample = rate == 48000 ? 6 : (rate == 56000 ? 7 : 8);
  state->eight_k = (options & kG722Sample8000) ? 1 : 0;
  state->packed = ((options & kG722Packed) && state->bits_per_sample != 8) ? 1 : 0;
  state->band[0].det = 32;
  state->band[1].det = 8;
  return state;
}

void MorvaG722_UpdatePredictor(int band_index, G722State* state, int d) {
  G722Band& band = state->band[band_index];
  const int r0 = G722Saturate(band.s + d);
  const int p0 = G722Saturate(band.sz + d);
  const bool sg0 = p0 < 0;
  const bool sg1 = band.p[1] < 0;
  const bool sg2 = band.p[2] < 0;

  // Second pole coefficient.
  int wd = G722Saturate(band.a[1] * 4);
  wd = sg0 == sg1 ? -wd : wd;
  if (wd > 32767) wd = 32767;
  wd = (wd >> 7) + (sg0 == sg2 ? 128 : -128) + ((band.a[2] * 32512) >> 15);
  band.ap[2] = G722Clamp(wd, -12288, 12288);

  // First pole coefficient, bounded by the second.
  wd = G722Saturate((sg0 == sg1 ? 192 : -192) + ((band.a[1] * 32640) >> 15));
  const int limit = G722Saturate(15360 - band.ap[2]);
  band.ap[1] = G722Clamp(wd, -limit, limit);

  // Zero coefficients: a step toward the sign agreement of d with each
  // earlier difference, none when d is 0.
  const int sgd = d < 0 ? -1 : 0;
  for (int i = 1; i < 7; ++i) {
    const int step = d == 0 ? 0 : (sgd == band.sg[i] ? 128 : -128);
    band.bp[i] = G722Saturate(step + ((band.b[i] * 32640) >> 15));
  }

  // Delay lines and the coefficients taken over.
  for (int i = 6; i > 0; --i) {
    band.d[i] = i == 1 ? d : band.d[i - 1];
    band.sg[i] = i == 1 ? sgd : band.sg[i - 1];
    band.b[i] = band.bp[i];
  }
  band.d[0] = d;
  band.sg[0] = sgd;
  band.r[2] = band.r[1];
  band.r[1] = r0;
  band.r[0] = r0;
  band.p[2] = band.p[1];
  band.p[1] = p0;
  band.p[0] = p0;
  band.a[1] = band.ap[1];
  band.a[2] = band.ap[2];

  // Next estimate: pole part from the reconstructed signal, zero part from
  // the differences.
  band.sp = G722Saturate(((band.a[1] * G722Saturate(band.r[1] * 2)) >> 15) +
                         ((band.a[2] * G722Saturate(band.r[2] * 2)) >> 15));
  int sz = 0;
  for (int i = 6; i > 0; --i) {
    sz = G722Saturate(sz + ((band.b[i] * G722Saturate(band.d[i] * 2)) >> 15));
  }
  band.sz = sz;
  band.s = G722Saturate(band.sp + band.sz);
}

int16_t MorvaG722_EncodeCore(G722State* state, uint8_t* encoded, const int16_t* speech,
                             int16_t len) {
  // A negative count, or an odd one where two samples make a code, is
  // refused: the last code would read a sample past the input.
  if (len < 0 || (!state->eight_k && (len & 1))) return -1;
  int out = 0;
  for (int j = 0; j < len;) {
    int xlow;
    int xhigh = 0;
    if (state->eight_k) {
      xlow = speech[j++] >> 1;
    } else if (state->test_mode) {
      xlow = speech[j++] >> 1;
      xhigh = speech[j++] >> 1;
    } else {
      // Analysis filter bank: the even taps against the even positions of
      // the history, the mirrored ones against the odd positions.
      std::memmove(state->x, state->x + 2, 22 * sizeof(state->x[0]));
      state->x[22] = speech[j++];
      state->x[23] = speech[j++];
      int even = 0;
      int odd = 0;
      for (int i = 0; i < 12; ++i) {
        even += state->x[2 * i] * kQmf[i];
        odd += state->x[2 * i + 1] * kQmf[11 - i];
      }
      xlow = (even + odd) >> 14;
      xhigh = (even - odd) >> 14;
    }

    const int ilow = G722QuantiseLower(state->band[0], xlow);
    G722AdaptLower(state, ilow >> 2);
    int ihigh = 3;
    if (!state->eight_k) {
      ihigh = G722QuantiseUpper(state->band[1], xhigh);
      G722AdaptUpper(state, ihigh);
    }

    const int code = ((ihigh << 6) | ilow) >> (8 - state->bits_per_sample);
    if (state->packed) {
      state->out_buffer |= static_cast<uint32_t>(code) << state->out_bits;
      state->out_bits += state->bits_per_sample;
      if (state->out_bits >= 8) {
        encoded[out++] = static_cast<uint8_t>(state->out_buffer);
        state->out_buffer >>= 8;
        state->out_bits -= 8;
      }
    } else {
      encoded[out++] = static_cast<uint8_t>(code);
    }
  }
  return static_cast<int16_t>(out);
}

int16_t MorvaG722_DecodeCore(G722State* state, int16_t* decoded, const uint8_t* encoded,
                             int16_t len) {
  if (!G722CountFits(state, len)) return -1;
  const int bits = state->bits_per_sample;
  int out = 0;
  int j = 0;
  for (;;) {
    int code;
    if (state->packed) {
      if (state->in_bits < bits) {
        if (j >= len) break;
        state->in_buffer |= static_cast<uint32_t>(encoded[j++]) << state->in_bits;
        state->in_bits += 8;
      }
      code = static_cast<int>(state->in_buffer & ((1u << bits) - 1));
      state->in_buffer >>= bits;
      state->in_bits -= bits;
    } else {
      if (j >= len) break;
      code = encoded[j++];
    }

    int lower;
    int upper;
    const int* inverse;
    if (bits == 8) {
      lower = code & 0x3F;
      upper = code >> 6;
      inverse = kQm6;
    } else if (bits == 7) {
      lower = code & 0x1F;
      upper = (code >> 5) & 3;
      inverse = kQm5;
    } else {
      lower = code & 0x0F;
      upper = (code >> 4) & 3;
      inverse = kQm4;
    }

    G722Band& low_band = state->band[0];
    const int rlow = G722Clamp(low_band.s + ((low_band.det * inverse[lower]) >> 15), -16384, 16383);
    G722AdaptLower(state, lower >> (bits - 6));

    if (state->eight_k) {
      decoded[out++] = static_cast<int16_t>(rlow * 2);
      continue;
    }
    G722Band& high_band = state->band[1];
    const int rhigh =
        G722Clamp(high_band.s + ((high_band.det * kQm2[upper]) >> 15), -16384, 16383);
    G722AdaptUpper(state, upper);

    if (state->test_mode) {
      decoded[out++] = static_cast<int16_t>(rlow * 2);
      decoded[out++] = static_cast<int16_t>(rhigh * 2);
      continue;
    }
    // Synthesis filter bank.
    std::memmove(state->x, state->x + 2, 22 * sizeof(state->x[0]));
    state->x[22] = rlow + rhigh;
    state->x[23] = rlow - rhigh;
    int first = 0;
    int second = 0;
    for (int i = 0; i < 12; ++i) {
      first += state->x[2 * i] * kQmf[11 - i];
      second += state->x[2 * i + 1] * kQmf[i];
    }
    decoded[out++] = static_cast<int16_t>(G722Saturate(first >> 11));
    decoded[out++] = static_cast<int16_t>(G722Saturate(second >> 11));
  }
  return static_cast<int16_t>(out);
}

int16_t MorvaG722_Encode(G722State* state, const int16_t* speech, int16_t len,
                         uint8_t* encoded) {
  return MorvaG722_EncodeCore(state, encoded, speech, len);
}

int16_t MorvaG722_Decode(G722State* state, const uint8_t* encoded, int16_t len,
                         int16_t* decoded, int16_t* speech_type) {
  const int16_t samples = MorvaG722_DecodeCore(state, decoded, encoded, len);
  if (samples >= 0) *speech_type = 1;
  return samples;
}
