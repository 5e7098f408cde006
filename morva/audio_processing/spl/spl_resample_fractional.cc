// Fractional FIR stages of the resamplers: int32 in, Q15 out (Q0 for the
// int16 variant). Outputs of a block are computed before any is stored, so a
// stage may write over its own input.
#include "morva/audio_processing/spl/fixed_point_wrap.h"
#include "morva/audio_processing/spl/resample.h"
#include "morva/audio_processing/spl/signal_processing_library.h"

namespace {

using morva::WrapAddW32;
using morva::WrapMulW32;

// Each row sums to about 32768, which is unity gain in Q15. The second row is the first one
// reversed, since the two outputs of a block mirror each other in position.
constexpr int32_t kFractional48To32[2][8] = {
    {778, -2050, 1087, 23285, 12903, -3783, 441, 222},
    {222, 441, -3783, 12903, 23285, 1087, -2050, 778}};
// The outer rows are mirror images and the middle row is symmetric in itself.
constexpr int32_t kFractional32To24[3][8] = {
    {767, -2362, 2434, 24406, 10620, -3838, 721, 90},
    {386, -381, -2646, 19062, 19062, -2646, -381, 386},
    {90, 721, -3838, 10620, 24406, 2434, -2362, 767}};
// Taps for output 4 of a block, which falls halfway between in[8] and in[9].
constexpr int32_t kFractional44To32Middle[9] = {-156, 974, -3863, 18603, 21691,
                                                -6246, 2353, -712, 126};
constexpr int32_t kFractional44To32[3][9] = {
    {117, -669, 2245, -6183, 26267, 13529, -3245, 845, -138},
    {-101, 612, -2283, 8532, 29790, -5138, 1789, -524, 91},
    {50, -292, 1016, -3064, 32010, 3933, -1147, 315, -53}};
constexpr int32_t kFractional32To22[5][9] = {
    {127, -712, 2359, -6333, 23456, 16775, -3695, 945, -154},
    {-39, 230, -830, 2785, 32366, -2324, 760, -218, 38},
    {117, -663, 2222, -6133, 26634, 13070, -3174, 831, -137},
    {-77, 457, -1677, 5958, 31175, -4136, 1405, -408, 71},
    {98, -560, 1900, -5406, 29240, 9423, -2480, 663, -110}};

// Half of one in Q15, so that a later shift right by 15 rounds to nearest.
constexpr int32_t kFractionalRounding = 16384;

int32_t FractionalDot(const int32_t* c, const int32_t* x, int taps) {
  int32_t sum = kFractionalRounding;
  for (int j = 0; j < taps; ++j) sum = WrapAddW32(sum, WrapMulW32(c[j], x[j]));
  return sum;
}

// r1 over a[0..8], r2 over b[0], b[-1], ..., b[-8].
void FractionalDotPair(const int32_t* a, const int32_t* b, const int32_t* c, int32_t* r1,
                       int32_t* r2) {
  // One table row serves two mirrored outputs, which is why b is walked downwards; b needs eight
  // valid samples below it.
  int32_t s1 = kFractionalRounding;
  int32_t s2 = kFractionalRounding;
  for (int j = 0; j < 9; ++j) {
    s1 = WrapAddW32(s1, WrapMulW32(c[j], a[j]));
    s2 = WrapAddW32(s2, WrapMulW32(c[j], b[-j]));
  }
  *r1 = s1;
  *r2 = s2;
}

// An output that falls exactly on an input sample needs no filter, only the scale and rounding
// that the others carry: 100 gives 100 * 32768 + 16384 = 3293184.
int32_t FractionalCentre(int32_t x) { return WrapAddW32(WrapMulW32(x, 32768), kFractionalRounding); }

// The eleven Q15 outputs of one 16:11 block.
void Fractional32To22Block(const int32_t* in, int32_t* o) {
  // Outputs lie 16/11 samples apart from in[3] on. Outputs r and 11 - r mirror each other about
  // in[11], so the two start offsets of each pair sum to 22.
  o[0] = FractionalCentre(in[3]);
  FractionalDotPair(in + 0, in + 22, kFractional32To22[0], &o[1], &o[10]);
  FractionalDotPair(in + 2, in + 20, kFractional32To22[1], &o[2], &o[9]);
  FractionalDotPair(in + 3, in + 19, kFractional32To22[2], &o[3], &o[8]);
  FractionalDotPair(in + 5, in + 17, kFractional32To22[3], &o[4], &o[7]);
  FractionalDotPair(in + 6, in + 16, kFractional32To22[4], &o[5], &o[6]);
}

}  // namespace

// A block advances by 3 samples but reads 9, so in must hold 3 * K + 6 samples.
void MorvaSpl_Resample48khzTo32khz(const int32_t* in, int32_t* out, size_t K) {
  for (size_t k = 0; k < K; ++k, in += 3, out += 2) {
    const int32_t o0 = FractionalDot(kFractional48To32[0], in, 8);
    const int32_t o1 = FractionalDot(kFractional48To32[1], in + 1, 8);
    out[0] = o0;
    out[1] = o1;
  }
}

// Reads in[0..9] per block, so in must hold 4 * K + 6 samples.
void MorvaSpl_Resample32khzTo24khz(const int32_t* in, int32_t* out, size_t K) {
  for (size_t k = 0; k < K; ++k, in += 4, out += 3) {
    int32_t o[3];
    for (int r = 0; r < 3; ++r) o[r] = FractionalDot(kFractional32To24[r], in + r, 8);
    for (int r = 0; r < 3; ++r) out[r] = o[r];
  }
}

// Reads in[0..17] per block, so in must hold 11 * K + 7 samples. Outputs are 11/8 samples apart
// and mirror about 8.5, hence start offsets that sum to 17.
void MorvaSpl_Resample44khzTo32khz(const int32_t* in, int32_t* out, size_t K) {
  for (size_t k = 0; k < K; ++k, in += 11, out += 8) {
    int32_t o[8];
    o[0] = FractionalCentre(in[3]);
    o[4] = FractionalDot(kFractional44To32Middle, in + 5, 9);
    FractionalDotPair(in + 0, in + 17, kFractional44To32[0], &o[1], &o[7]);
    FractionalDotPair(in + 2, in + 15, kFractional44To32[1], &o[2], &o[6]);
    FractionalDotPair(in + 3, in + 14, kFractional44To32[2], &o[3], &o[5]);
    for (int r = 0; r < 8; ++r) out[r] = o[r];
  }
}

// Reads in[0..22] per block, so in must hold 16 * K + 7 samples.
void MorvaSpl_32khzTo22khzIntToInt(const int32_t* in, int32_t* out, size_t K) {
  for (size_t k = 0; k < K; ++k, in += 16, out += 11) {
    int32_t o[11];
    Fractional32To22Block(in, o);
    for (int r = 0; r < 11; ++r) out[r] = o[r];
  }
}

void MorvaSpl_32khzTo22khzIntToShort(const int32_t* in, int16_t* out, size_t K) {
  for (size_t k = 0; k < K; ++k, in += 16, out += 11) {
    int32_t o[11];
    Fractional32To22Block(in, o);
    // Output 0 is the input sample itself. Taking it straight from in[3] saturates it correctly
    // even from 65536 up, where the Q15 product in o[0] no longer fits 32 bits.
    out[0] = MorvaSpl_SatW32ToW16(in[3]);
    // The shift leaves up to 17 significant bits, so the result still has to be saturated to 16.
    for (int r = 1; r < 11; ++r) out[r] = MorvaSpl_SatW32ToW16(o[r] >> 15);
  }
}
