// Internal routines of the narrowband block codec, shared by its encoder
// and decoder. Samples are int16 Q0; polynomials Q12 with 11 coefficients
// (a[0] = 4096); LSFs Q13 radians; LSPs Q15.
#ifndef MORVA_AUDIO_CODECS_ILBC_ILBC_INTERNAL_H_
#define MORVA_AUDIO_CODECS_ILBC_ILBC_INTERNAL_H_

#include <algorithm>
#include <bit>
#include <cstdint>

#include "morva/audio_codecs/ilbc/ilbc.h"

constexpr int kIlbcOrder = 10;
constexpr int kIlbcPolyLength = 11;
constexpr int kIlbcSubLength = 40;
constexpr int kIlbcCbMemory = 147;
constexpr int kIlbcStartMemory = 85;
constexpr int kIlbcEnhancerHistory = 640;
constexpr int kIlbcEnhancerOverhead = 3;
constexpr int16_t kIlbcLsfMinSpacing = 319;
constexpr int16_t kIlbcLsfPush = 160;
constexpr int16_t kIlbcLsfFloor = 82;
constexpr int16_t kIlbcLsfCeiling = 25723;

// Sum of (a[k] b[k]) >> shift in 64 bits.
inline int64_t MorvaIlbcfix_Dot64(const int16_t* a, const int16_t* b, int n, int shift) {
  int64_t sum = 0;
  for (int k = 0; k < n; ++k) sum += (a[k] * b[k]) >> shift;
  return sum;
}

// |value| as a 16-bit part and a shift: value ~= part * 2^shift with
// |part| in [16384, 32767] (the shift is negative for small values; an
// arithmetic right shift truncates). 0 gives part 0 and shift 0.
struct IlbcNorm16 {
  int32_t part;
  int shift;
};
inline IlbcNorm16 MorvaIlbcfix_Norm16(int64_t value) {
  if (value == 0) return {0, 0};
  const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  const int shift = std::bit_width(magnitude) - 15;
  return {static_cast<int32_t>(shift >= 0 ? value >> shift : value * (int64_t{1} << -shift)), shift};
}

// A value shifted right by |shift| (left when negative), 0 beyond 62 bits.
inline int64_t MorvaIlbcfix_Shift(int64_t value, int shift) {
  if (shift >= 63) return value < 0 ? -1 : 0;
  return shift >= 0 ? value >> shift : value * (int64_t{1} << std::min(-shift, 62));
}

// cross_a^2 / energy_a > cross_b^2 / energy_b for positive energies, in the
// codec's fixed point: each correlation and energy normalised to 16 bits,
// the two sides formed as ((c * c) >> 16) * (the other energy) and compared
// after aligning their shifts. Ratios that agree to about 14 bits compare
// equal, so the earlier of two near ties stays best.
inline bool MorvaIlbcfix_Better(int64_t cross_a, int64_t energy_a, int64_t cross_b,
                                int64_t energy_b) {
  const IlbcNorm16 ca = MorvaIlbcfix_Norm16(cross_a);
  const IlbcNorm16 cb = MorvaIlbcfix_Norm16(cross_b);
  if (ca.part == 0) return false;
  if (cb.part == 0) return true;
  const IlbcNorm16 ea = MorvaIlbcfix_Norm16(energy_a);
  const IlbcNorm16 eb = MorvaIlbcfix_Norm16(energy_b);
  int64_t left = ((int64_t{ca.part} * ca.part) >> 16) * eb.part;
  int64_t right = ((int64_t{cb.part} * cb.part) >> 16) * ea.part;
  const int left_shift = 2 * ca.shift + eb.shift;
  const int right_shift = 2 * cb.shift + ea.shift;
  if (left_shift > right_shift) {
    right = MorvaIlbcfix_Shift(right, left_shift - right_shift);
  } else {
    left = MorvaIlbcfix_Shift(left, right_shift - left_shift);
  }
  return left > right;
}

// ---- mode table, frame packing (ilbc_frame.cc) ----

// Fills |table| for mode 20 or 30; false for another mode.
bool MorvaIlbcfix_FillModeTable(IlbcModeTable* table, int mode);
int16_t MorvaIlbcfix_InitEncoderState(IlbcEncoderState* state, int16_t mode);
int16_t MorvaIlbcfix_InitDecoderState(IlbcDecoderState* state, int16_t mode, int use_enhancer);
void MorvaIlbcfix_WriteFrameBits(uint16_t* words, const IlbcFrameParameters* p, int mode);
// Returns the frame's last (empty-frame) bit.
int MorvaIlbcfix_ReadFrameBits(IlbcFrameParameters* p, const uint16_t* words, int mode);
void MorvaIlbcfix_ExchangeWordBytes(uint16_t* words, int n);
// Width in bits of cb_index[k] in the frame (7 or 8).
int MorvaIlbcfix_CbIndexBits(int k);

// ---- filters and LPC (ilbc_lpc.cc) ----

// Second-order pole-zero high-pass in place. coef = b0 b1 b2 a1 a2 (Q12);
// memory = x1 x2 y1hi y1lo y2hi y2lo. |out_shift| 13 (input: halves) or 11
// (output: doubles), the rounded sum clamped to +-2^(out_shift + 15).
void MorvaIlbcfix_HighpassFilter(int16_t* signal, int length, const int16_t* coef,
                                 int16_t* memory, int out_shift);
void MorvaIlbcfix_HighpassInput(int16_t* signal, int length, int16_t* memory);
void MorvaIlbcfix_HighpassOutput(int16_t* signal, int length, int16_t* memory);

void MorvaIlbcfix_LagWindow(int32_t* r, int n);
void MorvaIlbcfix_BandwidthExpand(int16_t* out, const int16_t* in, const int16_t* chirp, int n);
// LPC analysis of one block: appends it to the analysis buffer and writes
// lpc_sets LSF vectors to |lsf| (10 each).
void MorvaIlbcfix_LpcAnalysis(int16_t* lsf, const int16_t* block, IlbcEncoderState* state);
int16_t MorvaIlbcfix_ChebyshevValue(int16_t x, const int16_t* f);
void MorvaIlbcfix_PolyToLsp(int16_t* lsp, const int16_t* a);
void MorvaIlbcfix_LspToLsf(int16_t* lsf, const int16_t* lsp, int n);
void MorvaIlbcfix_PolyToLsf(int16_t* lsf, const int16_t* a);
void MorvaIlbcfix_LsfToLsp(int16_t* lsp, const int16_t* lsf, int n);
void MorvaIlbcfix_LspSumPoly(const int16_t* lsp, int64_t* f);
void MorvaIlbcfix_LsfToPoly(int16_t* a, const int16_t* lsf);
void MorvaIlbcfix_InterpolateVectors(int16_t* out, const int16_t* a, const int16_t* b, int16_t w,
                                     int n);
void MorvaIlbcfix_InterpolateLsfToPoly(int16_t* a, const int16_t* lsf1, const int16_t* lsf2,
                                       int16_t w);
// Returns true when anything changed.
bool MorvaIlbcfix_LsfStabilityCheck(int16_t* lsf, int sets);
void MorvaIlbcfix_QuantizeLsf(int16_t* lsf_q, int16_t* index, const int16_t* lsf, int sets);
void MorvaIlbcfix_DequantizeLsf(int16_t* lsf_q, const int16_t* index, int sets);
// Synthesis polynomials (and, when |weighting| is not null, the weighting
// polynomials) of every sub-block; updates the previous LSF vectors.
void MorvaIlbcfix_InterpolateLsfEnc(int16_t* synthesis, int16_t* weighting, const int16_t* lsf,
                                    const int16_t* lsf_q, IlbcEncoderState* state);
void MorvaIlbcfix_InterpolateLsfDec(int16_t* synthesis, const int16_t* lsf_q,
                                    int16_t* lsf_previous, const IlbcModeTable& table);

// ---- start state (ilbc_state.cc) ----

int MorvaIlbcfix_ClassifyStartBlock(const int16_t* residual, const IlbcModeTable& table);
void MorvaIlbcfix_StateSearch(IlbcFrameParameters* p, const int16_t* state, int length,
                              const int16_t* synthesis, const int16_t* weighting);
int MorvaIlbcfix_ScalarQuantize(int16_t value);
void MorvaIlbcfix_StateConstruct(int16_t* out, const IlbcFrameParameters* p,
                                 const int16_t* synthesis, int length);

// ---- adaptive codebook (ilbc_codebook.cc) ----

// Number of vectors in the codebook of a segment of |length| samples over a
// memory of |memory| samples.
int MorvaIlbcfix_CodebookSize(int length, int memory);
void MorvaIlbcfix_DequantizeGain(int16_t* gains, const int16_t* index);
int16_t MorvaIlbcfix_QuantizeGain(int32_t gain, int16_t scale, int stage, int16_t* index);
void MorvaIlbcfix_AugmentedVector(int16_t* out, const int16_t* memory_end, int lag);
void MorvaIlbcfix_FilteredCodebookMemory(int16_t* out, const int16_t* memory, int length);
// Vector |index| of the codebook of |memory| (memory_length samples, and the
// filtered copy when not null; computed when null).
void MorvaIlbcfix_GetCodebookVector(int16_t* out, const int16_t* memory, const int16_t* filtered,
                                    int memory_length, int length, int index);
void MorvaIlbcfix_CodebookConstruct(int16_t* out, const int16_t* memory, int memory_length,
                                    int length, const int16_t* cb_index,
                                    const int16_t* gain_index);
// Codebook energies normalised to 16 bits with their own shifts, floored at
// 16384 and inverted: inverse[i] = (2^29 - 1) / energy16[i], shift[i] such
// that energy[i] ~= energy16[i] * 2^shift[i].
void MorvaIlbcfix_InvertEnergies(int16_t* inverse, int16_t* shift, const int64_t* energy, int n);
// One candidate of a codebook stage: its criterion
// ((c16 * c16) >> 16) * inverse energy, c16 its correlation normalised by
// the shift common to the candidates searched with it, where
// criterion * 2^exponent ~ correlation^2 / energy up to one constant; and
// its gain in Q14 (normalised correlation x inverse energy), clamped to
// +-21299.
struct IlbcCandidate {
  int position;
  int32_t criterion;
  int exponent;
  int16_t gain;
};
// The criteria and gains of |n| candidates searched together (|cross| their
// correlations with the target, already cleared where a stage allows only
// positive gains).
void MorvaIlbcfix_CandidateCriteria(IlbcCandidate* out, const int64_t* cross,
                                    const int16_t* inverse, const int16_t* energy_shift, int n);
// The first best of |n| candidates: criteria brought to the scale of the
// smallest energy shift (each shifted right by at most 16 bits).
IlbcCandidate MorvaIlbcfix_SearchCandidates(const IlbcCandidate* candidates,
                                            const int16_t* energy_shift, int n);
// Replaces |best| by |candidate| when its criterion, aligned by the two
// exponents, is strictly larger; returns whether it did.
bool MorvaIlbcfix_UpdateBestCandidate(IlbcCandidate* best, const IlbcCandidate& candidate);
void MorvaIlbcfix_CodebookSearch(int16_t* cb_index, int16_t* gain_index, const int16_t* target,
                                 const int16_t* memory, int memory_length, int length,
                                 const int16_t* weighting, int segment);
void MorvaIlbcfix_CompactCbIndices(int16_t* cb_index);
void MorvaIlbcfix_ExpandCbIndices(int16_t* cb_index);
// Walks the segments of a block besides the start state (which |decoded|
// already holds): the rest of the start pair, the later sub-blocks forwards,
// the earlier ones time-reversed. With a |residual| each is searched first
// (and |weighting| is used); every one is then rebuilt into |decoded|.
void MorvaIlbcfix_CodeSegments(int16_t* decoded, const int16_t* residual, IlbcFrameParameters* p,
                               const int16_t* weighting, const IlbcModeTable& table);
void MorvaIlbcfix_DecodeResidual(int16_t* residual, const IlbcFrameParameters* p,
                                 const int16_t* synthesis, const IlbcModeTable& table);
// False when some codebook index lies beyond its segment's codebook.
bool MorvaIlbcfix_CbIndicesValid(const IlbcFrameParameters* p, const IlbcModeTable& table);

// ---- encoder and decoder (ilbc_encoder.cc, ilbc_decoder.cc) ----

// 1 when the scalar-coded state starts the 80-sample start pair (its first
// |state_length| samples carry more energy than its last), else 0.
int MorvaIlbcfix_StateFirst(const int16_t* pair, int state_length);
void MorvaIlbcfix_EncodeFrame(uint16_t* words, const int16_t* block, IlbcEncoderState* state);
// Unpacked half of EncodeFrame, for tests: the parameters of one block.
void MorvaIlbcfix_EncodeParameters(IlbcFrameParameters* p, const int16_t* block,
                                   IlbcEncoderState* state);
void MorvaIlbcfix_DecodeFrame(int16_t* block, const uint16_t* words, IlbcDecoderState* state,
                              int mode);
void MorvaIlbcfix_ConcealLoss(IlbcDecoderState* state, int16_t* out, int16_t* out_poly,
                              const int16_t* residual, const int16_t* last_poly, int good);
void MorvaIlbcfix_CorrelationAtLag(int32_t* cross, int32_t* energy, const int16_t* buffer,
                                   int length, int lag, int corr_length, int scale);
// Attenuation of a concealed block after |samples_lost| samples in a row.
int16_t MorvaIlbcfix_ConcealmentGain(int samples_lost);
int16_t MorvaIlbcfix_PitchFactor(int16_t periodicity);
// Periodicity measure of a concealment lag in Q15: cross^2 /
// (target_energy x lagged_energy) from 16-bit parts, 0 when the target
// energy is not positive; at most 32767.
int16_t MorvaIlbcfix_Periodicity(int32_t cross, int32_t target_energy, int32_t lagged_energy);
int MorvaIlbcfix_FindBestLag(const int16_t* target, const int16_t* regressor, int length,
                             int lags, int offset, int step);

// ---- enhancer (ilbc_enhancer.cc) ----

// Enhances the newest blocks of the history (one or two sub-blocks behind
// |residual|, which it appends) into |out|; returns the lag for concealment.
int MorvaIlbcfix_Enhance(int16_t* out, const int16_t* residual, IlbcDecoderState* state);
void MorvaIlbcfix_EnhanceBlock(int16_t* out, const int16_t* history, int start,
                               const int16_t* periods);
void MorvaIlbcfix_PitchSyncSequence(int32_t* sum, const int16_t* history, int start,
                                    const int16_t* periods);
void MorvaIlbcfix_RefinePitchPosition(int32_t* sum, const int16_t* block, const int16_t* history,
                                      int position, int weight);
void MorvaIlbcfix_UpsampleCorrelation(int64_t* out, const int64_t* in, int n);
void MorvaIlbcfix_SegmentCorrelation(int64_t* out, const int16_t* block, const int16_t* history,
                                     int start, int count);
int MorvaIlbcfix_NearestNeighbour(const int16_t* centres, int n, int position);
void MorvaIlbcfix_SmoothBlock(int16_t* out, const int16_t* block, const int32_t* sum);

#endif  // MORVA_AUDIO_CODECS_ILBC_ILBC_INTERNAL_H_
