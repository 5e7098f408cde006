// The adaptive codebook of the narrowband block codec: vectors, gains, the
// three-stage search, and the walk over a block's segments that the encoder
// and the decoder share.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "morva/audio_codecs/ilbc/ilbc_internal.h"
#include "morva/audio_codecs/ilbc/ilbc_tables.h"
#include "morva/audio_processing/spl/codec_vector_primitives.h"
#include "morva/audio_processing/spl/signal_processing_library.h"

// Half the entries are plain memory vectors, the other half filtered ones. A half has one entry
// per start position, memory - length + 1, and for 40-sample segments 20 more that repeat lags 20
// to 39. With 147 samples of memory that is 108 + 20 = 128 per half.
int MorvaIlbcfix_CodebookSize(int length, int memory) {
  return length == kIlbcSubLength ? 2 * (memory - 19) : 2 * (memory - length + 1);
}

// Gains are Q14 and chained: a later stage's table value multiplies the magnitude of the gain
// before it, but at least 1638 (about 0.1). After a first gain of 800 the second is scaled from
// 1638. The masks keep an index inside its table.
void MorvaIlbcfix_DequantizeGain(int16_t* gains, const int16_t* index) {
  gains[0] = static_cast<int16_t>((16384 * kIlbcGain5[index[0] & 31] + 8192) >> 14);
  const int32_t scale1 = std::max<int32_t>(std::abs(gains[0]), 1638);
  gains[1] = static_cast<int16_t>((scale1 * kIlbcGain4[index[1] & 15] + 8192) >> 14);
  const int32_t scale2 = std::max<int32_t>(std::abs(gains[1]), 1638);
  gains[2] = static_cast<int16_t>((scale2 * kIlbcGain3[index[2] & 7] + 8192) >> 14);
}

// Finds the entry of an ascending table whose scaled value lies nearest to |gain|, comparing
// products in 64 bits so that nothing is divided or rounded. The returned gain follows the same
// formula as MorvaIlbcfix_DequantizeGain, which keeps the search in step with the decoder.
int16_t MorvaIlbcfix_QuantizeGain(int32_t gain, int16_t scale, int stage, int16_t* index) {
  const int16_t* table = stage == 0 ? kIlbcGain5 : stage == 1 ? kIlbcGain4 : kIlbcGain3;
  const int size = stage == 0 ? 32 : stage == 1 ? 16 : 8;
  scale = std::max<int16_t>(scale, 1638);
  const int64_t target = int64_t{gain} * 16384;
  int i = size / 2;
  int step = size / 4;
  // Stage 0 starts at 16 and steps by 8, 4, 2, 1, so it lands in 1 to 31. Index 0 is reached
  // through the neighbour test below, where a tie goes to the lower index.
  for (int s = 0; s < 4 - stage; ++s) {
    i += int64_t{scale} * table[i] < target ? step : -step;
    step = std::max(1, step >> 1);
  }
  i = std::clamp(i, 0, size - 1);
  const int64_t here = int64_t{scale} * table[i];
  const int other = std::clamp(here < target ? i + 1 : i - 1, 0, size - 1);
  const int64_t there = int64_t{scale} * table[other];
  const int64_t d_here = here > target ? here - target : target - here;
  const int64_t d_there = there > target ? there - target : target - there;
  if (d_there < d_here || (d_there == d_here && other < i)) i = other;
  *index = static_cast<int16_t>(i);
  return static_cast<int16_t>((scale * table[i] + 8192) >> 14);
}

// Fills 40 samples by repeating the last |lag| ones. The final four of the first period are
// blended towards the samples just before that period, so the repeat joins smoothly. For lag 25,
// samples 0 to 20 are copied, 21 to 24 blended, and 25 to 39 repeat 0 to 14. The lag must be at
// least 20, or the last copy would overlap itself.
void MorvaIlbcfix_AugmentedVector(int16_t* out, const int16_t* memory_end, int lag) {
  const int16_t* last = memory_end - lag;
  memcpy(out, last, (lag - 4) * sizeof(int16_t));
  for (int j = 0; j < 4; ++j) {
    const int32_t end = memory_end[j - 4] * kIlbcAugmentWeights[3 - j];
    const int32_t earlier = last[j - 4] * kIlbcAugmentWeights[j];
    out[lag - 4 + j] = static_cast<int16_t>((end >> 15) + (earlier >> 15));
  }
  memcpy(out + lag, out, (kIlbcSubLength - lag) * sizeof(int16_t));
}

void MorvaIlbcfix_FilteredCodebookMemory(int16_t* out, const int16_t* memory, int length) {
  for (int n = 0; n < length; ++n) {
    int32_t sum = 2048;
    for (int j = 0; j < 8; ++j) {
      const int at = n + 4 - j;
      if (at >= 0 && at < length) sum += kIlbcCodebookFilter[j] * memory[at];
    }
    out[n] = MorvaSpl_SatW32ToW16(sum >> 12);
  }
}

// Within a half, index 0 is the newest |length| samples, each further lag starts one sample
// earlier, and the augmented lags follow from 20 up. With 147 samples of memory and a length of
// 40, index 107 starts at sample 0, 108 is lag 20 and 128 is the first filtered vector. The index
// must lie below MorvaIlbcfix_CodebookSize.
void MorvaIlbcfix_GetCodebookVector(int16_t* out, const int16_t* memory, const int16_t* filtered,
                                    int memory_length, int length, int index) {
  const int half = MorvaIlbcfix_CodebookSize(length, memory_length) / 2;
  const int16_t* base = memory;
  int16_t local[kIlbcCbMemory];
  if (index >= half) {
    index -= half;
    if (filtered == nullptr) {
      MorvaIlbcfix_FilteredCodebookMemory(local, memory, memory_length);
      filtered = local;
    }
    base = filtered;
  }
  const int lags = memory_length - length + 1;
  if (index < lags) {
    memcpy(out, base + memory_length - length - index, length * sizeof(int16_t));
  } else {
    MorvaIlbcfix_AugmentedVector(out, base + memory_length, index - lags + 20);
  }
}

void MorvaIlbcfix_CodebookConstruct(int16_t* out, const int16_t* memory, int memory_length,
                                    int length, const int16_t* cb_index,
                                    const int16_t* gain_index) {
  int16_t gains[3];
  MorvaIlbcfix_DequantizeGain(gains, gain_index);
  int16_t filtered[kIlbcCbMemory];
  MorvaIlbcfix_FilteredCodebookMemory(filtered, memory, memory_length);
  int16_t v[3][kIlbcSubLength];
  for (int s = 0; s < 3; ++s) {
    MorvaIlbcfix_GetCodebookVector(v[s], memory, filtered, memory_length, length, cb_index[s]);
  }
  for (int k = 0; k < length; ++k) {
    // Three products of up to 2^30 can exceed 32 bits when added, hence the 64-bit sum.
    const int64_t sum =
        int64_t{gains[0]} * v[0][k] + int64_t{gains[1]} * v[1][k] + int64_t{gains[2]} * v[2][k];
    out[k] = static_cast<int16_t>(std::clamp<int64_t>((sum + 8192) >> 14, -32768, 32767));
  }
}

void MorvaIlbcfix_InvertEnergies(int16_t* inverse, int16_t* shift, const int64_t* energy, int n) {
  for (int i = 0; i < n; ++i) {
    const IlbcNorm16 e = MorvaIlbcfix_Norm16(energy[i]);
    // The floor of 16384 keeps a zero energy from dividing by zero. It also bounds the quotient at
    // 32767; without the minus 1 it would be 32768 and overflow.
    const int32_t e16 = std::max<int32_t>(e.part, 16384);
    inverse[i] = static_cast<int16_t>(((int32_t{1} << 29) - 1) / e16);
    shift[i] = static_cast<int16_t>(e.shift);
  }
}

// Rates each candidate by cross^2 / energy and derives its gain, cross / energy in Q14, limited to
// 1.3. One shift taken from the largest cross product serves the whole set, so criteria within a
// set differ in scale by the energy shift alone. |exponent| keeps the full scale for comparing
// candidates of different sets.
void MorvaIlbcfix_CandidateCriteria(IlbcCandidate* out, const int64_t* cross,
                                    const int16_t* inverse, const int16_t* energy_shift, int n) {
  int64_t largest = 0;
  for (int i = 0; i < n; ++i) largest = std::max(largest, cross[i] < 0 ? -cross[i] : cross[i]);
  // cross ~= c16 * 2^common, 1 / energy ~= inverse * 2^-(29 + energy shift).
  const int common = MorvaIlbcfix_Norm16(largest).shift;
  for (int i = 0; i < n; ++i) {
    const int32_t c16 = static_cast<int32_t>(MorvaIlbcfix_Shift(cross[i], common));
    out[i].position = i;
    out[i].criterion = static_cast<int32_t>(((int64_t{c16} * c16) >> 16) * inverse[i]);
    out[i].exponent = 2 * common - energy_shift[i];
    const int64_t gain = MorvaIlbcfix_Shift(int64_t{c16} * inverse[i], energy_shift[i] - common + 15);
    out[i].gain = static_cast<int16_t>(std::clamp<int64_t>(gain, -21299, 21299));
  }
}

// Moves each criterion down by its energy shift above the smallest, which puts the set on one
// scale. |n| must be at least 1. Starting at -1 accepts the first candidate even when all criteria
// are 0, and ties keep the earlier one.
IlbcCandidate MorvaIlbcfix_SearchCandidates(const IlbcCandidate* candidates,
                                            const int16_t* energy_shift, int n) {
  int smallest = energy_shift[0];
  for (int i = 1; i < n; ++i) smallest = std::min<int>(smallest, energy_shift[i]);
  int best = 0;
  int32_t best_value = -1;
  for (int i = 0; i < n; ++i) {
    const int32_t value = candidates[i].criterion >> std::min(16, energy_shift[i] - smallest);
    if (value > best_value) {
      best_value = value;
      best = i;
    }
  }
  return candidates[best];
}

// Brings both criteria to the larger exponent before comparing. A tie keeps the present best.
bool MorvaIlbcfix_UpdateBestCandidate(IlbcCandidate* best, const IlbcCandidate& candidate) {
  int64_t mine = candidate.criterion;
  int64_t theirs = best->criterion;
  if (candidate.exponent > best->exponent) {
    theirs = MorvaIlbcfix_Shift(theirs, candidate.exponent - best->exponent);
  } else {
    mine = MorvaIlbcfix_Shift(mine, best->exponent - candidate.exponent);
  }
  if (mine <= theirs) return false;
  *best = candidate;
  return true;
}

// Chooses index and gain in three stages, each coding what the earlier ones left of the weighted
// target. A stage searches the unfiltered half, then a window of the filtered half, quantises the
// gain and subtracts the scaled vector from |t|.
void MorvaIlbcfix_CodebookSearch(int16_t* cb_index, int16_t* gain_index, const int16_t* target,
                                 const int16_t* memory, int memory_length, int length,
                                 const int16_t* weighting, int segment) {
  const int M = memory_length;
  const int L = length;
  const int half = MorvaIlbcfix_CodebookSize(L, M) / 2;
  const int lags = M - L + 1;

  // Weighted memory (the last filter-range samples, the rest zero) and the
  // target weighted from the end of that memory.
  int16_t wmem[10 + kIlbcCbMemory] = {0};
  const int range = std::min<int>(kIlbcFilterRange[segment], M);
  MorvaSpl_AllPoleFilterQ12(memory + M - range, wmem + 10 + M - range, weighting, 11,
                            static_cast<int16_t>(range));
  int16_t wtarget[10 + kIlbcSubLength];
  // The last ten weighted memory samples become the filter's history, so the target is weighted as
  // a continuation of the memory and not from rest.
  memcpy(wtarget, wmem + M, 10 * sizeof(int16_t));
  MorvaSpl_AllPoleFilterQ12(target, wtarget + 10, weighting, 11, static_cast<int16_t>(L));
  const int16_t* wm = wmem + 10;
  int16_t* t = wtarget + 10;
  int16_t initial[kIlbcSubLength];
  memcpy(initial, t, L * sizeof(int16_t));
  int16_t wfiltered[kIlbcCbMemory];
  MorvaIlbcfix_FilteredCodebookMemory(wfiltered, wm, M);

  const int16_t max_mem = MorvaSpl_MaxAbsValueW16(wm, M);
  const int16_t max_target = MorvaSpl_MaxAbsValueW16(t, L);
  const int16_t larger = std::max(max_mem, max_target);
  // Scales the largest square down to 25 bits: a peak of 32767 has a 30-bit square and gives a
  // shift of 5, a peak of 1000 gives 0.
  const int shift = (max_mem == 0 || max_target == 0)
                        ? 5
                        : std::max(0, MorvaSpl_BitLength(static_cast<uint32_t>(larger * larger)) - 25);
  const int64_t target_energy = MorvaIlbcfix_Dot64(t, t, L, shift);

  // Candidates of both halves and their energies; lag energies recursively,
  // then each normalised to 16 bits and inverted.
  static_assert(kIlbcCbMemory - 19 <= 128, "codebook half");
  int16_t vectors[2][128][kIlbcSubLength];
  int16_t inverse[2][128], energy_shift[2][128];
  const int search_lags = L == kIlbcSubLength ? lags : std::min(lags, 58);
  for (int h = 0; h < 2; ++h) {
    const int16_t* base = h == 0 ? wm : wfiltered;
    for (int i = 0; i < half; ++i) {
      MorvaIlbcfix_GetCodebookVector(vectors[h][i], base, base, M, L, i);
    }
    int64_t energy[128];
    // Vector i covers base[M - L - i] to base[M - i - 1], so its energy follows from the one
    // before. Augmented vectors are not such slides and need a full sum.
    int64_t e = MorvaIlbcfix_Dot64(vectors[h][0], vectors[h][0], L, shift);
    for (int i = 0; i < half; ++i) {
      if (i > 0 && i < lags) {
        // One sample enters at the front, one leaves at the end.
        const int16_t in = base[M - L - i];
        const int16_t out = base[M - i];
        e += ((in * in) >> shift) - ((out * out) >> shift);
      } else if (i >= lags) {
        e = MorvaIlbcfix_Dot64(vectors[h][i], vectors[h][i], L, shift);
      }
      // A short segment searches only the first range of lags.
      energy[i] = L != kIlbcSubLength && i >= search_lags ? 0 : e;
    }
    MorvaIlbcfix_InvertEnergies(inverse[h], energy_shift[h], energy, half);
  }

  int16_t scale = 16384;
  int16_t gains[3] = {0, 0, 0};
  for (int stage = 0; stage < 3; ++stage) {
    const int reach = std::min<int>(kIlbcSearchRange[segment][stage], search_lags);
    auto searched = [&](int i) { return i < reach || (L == kIlbcSubLength && i >= lags); };
    // The candidates of one half at the given positions, criteria and gains.
    int64_t cross[128];
    int16_t inv[128], esh[128];
    int position[128];
    IlbcCandidate candidates[128];
    // Fills the shared arrays above for one half. The second call overwrites them, so |best| is a
    // copy and |best_i| must be read from |position| before the filtered pass.
    auto gather = [&](int h, int from, int to) {
      int n = 0;
      for (int i = from; i <= to; ++i) {
        if (!searched(i)) continue;
        cross[n] = MorvaIlbcfix_Dot64(t, vectors[h][i], L, shift);
        if (stage == 0 && cross[n] < 0) cross[n] = 0;  // positive gains only
        inv[n] = inverse[h][i];
        esh[n] = energy_shift[h][i];
        position[n] = i;
        ++n;
      }
      MorvaIlbcfix_CandidateCriteria(candidates, cross, inv, esh, n);
      return n;
    };
    const int unfiltered = gather(0, 0, half - 1);
    IlbcCandidate best = MorvaIlbcfix_SearchCandidates(candidates, esh, unfiltered);
    int best_h = 0;
    int best_i = position[best.position];
    // A window of 35 filtered candidates around the best unfiltered one.
    const int last = L == kIlbcSubLength ? half - 1 : reach - 1;
    // With 128 entries per half, a best of 5 gives the window 0 to 34, and for a best of 120 the
    // window is moved back to 93 to 127.
    int start = std::max(0, best_i - 17);
    int end = start + 34;
    if (end > last) {
      end = last;
      start = std::max(0, end - 34);
    }
    const int filtered = gather(1, start, end);
    for (int k = 0; k < filtered; ++k) {
      if (MorvaIlbcfix_UpdateBestCandidate(&best, candidates[k])) {
        best_h = 1;
        best_i = position[k];
      }
    }
    gains[stage] = MorvaIlbcfix_QuantizeGain(best.gain, scale, stage, &gain_index[stage]);
    scale = static_cast<int16_t>(std::max<int>(std::abs(gains[stage]), 1638));
    cb_index[stage] = static_cast<int16_t>(best_h * half + best_i);
    // Subtracting with the quantised gain lets the next stage make up for the quantisation error
    // too.
    for (int k = 0; k < L; ++k) {
      t[k] = MorvaSpl_SatW32ToW16(t[k] + ((-gains[stage] * vectors[best_h][best_i][k] + 8192) >> 14));
    }
  }

  // Energy matching: raise the first gain while the coded energy stays
  // below the target's.
  int16_t coded[kIlbcSubLength];
  for (int k = 0; k < L; ++k) coded[k] = MorvaSpl_SatW32ToW16(initial[k] - t[k]);
  const int64_t ec = MorvaIlbcfix_Dot64(coded, coded, L, shift);
  const int64_t et = target_energy;
  if (ec > 0 && et > 0) {
    // Both to 16 bits by the same shift, that of the larger.
    const int bits = MorvaIlbcfix_Norm16(std::max(ec, et)).shift;
    const int64_t ec16 = MorvaIlbcfix_Shift(ec, bits);
    const int64_t et16 = MorvaIlbcfix_Shift(et, bits);
    const int32_t g0 = gains[0];
    int selected = gain_index[0];
    for (int i = gain_index[0]; i < 32; ++i) {
      // Raising the first gain from g0 to an entry scales the energy by about (entry / g0)^2,
      // since the later gains are chained to it; the test compares that with the target energy,
      // multiplied out. The second condition takes a further entry just while the last one taken
      // is below about twice g0.
      if (kIlbcGain5Squared[i] * ec16 - et16 * ((g0 * g0) >> 14) < 0 &&
          kIlbcGain5[selected] < 2 * g0 - 2) {
        selected = i;
      }
    }
    gain_index[0] = static_cast<int16_t>(selected);
  }
}

// Moves the second and third stage indices of the second segment into 0 to 127, so 120 becomes 56
// and 240 becomes 112. This can be undone only if the search yields nothing in 44 to 107 or 172 to
// 235 here, as with 128 entries per half and a search range of at most 44.
void MorvaIlbcfix_CompactCbIndices(int16_t* cb_index) {
  for (int k = 4; k <= 5; ++k) {
    if (cb_index[k] >= 108 && cb_index[k] <= 171) {
      cb_index[k] = static_cast<int16_t>(cb_index[k] - 64);
    } else if (cb_index[k] >= 236) {
      cb_index[k] = static_cast<int16_t>(cb_index[k] - 128);
    }
  }
}

// Undoes MorvaIlbcfix_CompactCbIndices: 56 becomes 120 again and 112 becomes 240, while 0 to 43
// stay.
void MorvaIlbcfix_ExpandCbIndices(int16_t* cb_index) {
  for (int k = 4; k <= 5; ++k) {
    if (cb_index[k] >= 44 && cb_index[k] <= 107) {
      cb_index[k] = static_cast<int16_t>(cb_index[k] + 64);
    } else if (cb_index[k] >= 108 && cb_index[k] <= 127) {
      cb_index[k] = static_cast<int16_t>(cb_index[k] + 128);
    }
  }
}

namespace {

// Position in the block of the scalar-coded state.
int IlbcStatePosition(const IlbcFrameParameters* p, const IlbcModeTable& table) {
  // The state fills the front or the back of the 80-sample start pair. With |start_index| 2, 57
  // state samples and |state_first| 0 this gives 40 + 23 = 63.
  return 40 * (p->start_index - 1) + (p->state_first ? 0 : 80 - table.state_short_length);
}

}  // namespace

// Whether every codebook index of a received frame lies inside its
// codebook. A frame that fails is concealed as the good-frame test conceals
// others: an index past the codebook (the short first segment's codebook is
// smaller than the index field) would read the codebook memory past its end.
bool MorvaIlbcfix_CbIndicesValid(const IlbcFrameParameters* p, const IlbcModeTable& table) {
  const int segments = table.analysis_blocks + 1;
  for (int s = 0; s < segments; ++s) {
    const int length = s == 0 ? 80 - table.state_short_length : kIlbcSubLength;
    const int size = MorvaIlbcfix_CodebookSize(length, s == 0 ? kIlbcStartMemory : kIlbcCbMemory);
    for (int k = 0; k < 3; ++k) {
      if (p->cb_index[3 * s + k] < 0 || p->cb_index[3 * s + k] >= size) return false;
    }
  }
  return true;
}

// Codes or decodes everything but the state, which must already stand in |decoded|. With
// |residual| the search picks the indices; with null they come from |p| and |weighting| is not
// used. Both ways the output is rebuilt from the indices, so encoder and decoder predict from the
// same memory. For |start_index| 3 in a 30 ms block the order is the rest of sub-blocks 2 and 3,
// then 4, 5, then 1, 0.
void MorvaIlbcfix_CodeSegments(int16_t* decoded, const int16_t* residual, IlbcFrameParameters* p,
                               const int16_t* weighting, const IlbcModeTable& table) {
  const int ssl = table.state_short_length;
  const int pair = 40 * (p->start_index - 1);
  const int state_at = IlbcStatePosition(p, table);
  int segment = 0;
  int16_t memory[kIlbcCbMemory];
  int16_t target[kIlbcSubLength];
  int16_t out[kIlbcSubLength];

  auto code = [&](int length, int memory_length, int weight_block) {
    int16_t* cb = p->cb_index + 3 * segment;
    int16_t* gain = p->gain_index + 3 * segment;
    if (residual != nullptr) {
      MorvaIlbcfix_CodebookSearch(cb, gain, target, memory, memory_length, length,
                                  weighting + 11 * weight_block, segment);
    }
    MorvaIlbcfix_CodebookConstruct(out, memory, memory_length, length, cb, gain);
    ++segment;
  };

  // The rest of the start pair, from a memory holding only the state.
  const int rest = 80 - ssl;
  memset(memory, 0, sizeof(memory));
  if (p->state_first) {
    memcpy(memory + kIlbcStartMemory - ssl, decoded + state_at, ssl * sizeof(int16_t));
    if (residual) memcpy(target, residual + state_at + ssl, rest * sizeof(int16_t));
    code(rest, kIlbcStartMemory, p->start_index);
    memcpy(decoded + state_at + ssl, out, rest * sizeof(int16_t));
  } else {
    // The missing samples come before the state here, so both are time-reversed: the state's first
    // sample lands last in the memory, next to the target, and the result is turned back.
    MorvaSpl_CopyReversed(memory + kIlbcStartMemory - 1, decoded + state_at,
                          static_cast<int16_t>(ssl));
    if (residual) MorvaSpl_CopyReversed(target + rest - 1, residual + pair, static_cast<int16_t>(rest));
    code(rest, kIlbcStartMemory, p->start_index - 1);
    MorvaSpl_CopyReversed(decoded + pair + rest - 1, out, static_cast<int16_t>(rest));
  }

  // Later sub-blocks, forwards.
  for (int sb = p->start_index + 1; sb < table.sub_blocks; ++sb) {
    // Nothing before the start pair is decoded yet, so the memory reaches back to |pair| at most:
    // 80 samples for the first later sub-block, 120 for the next.
    const int available = 40 * sb - pair;
    const int take = std::min(available, kIlbcCbMemory);
    memset(memory, 0, sizeof(memory));
    memcpy(memory + kIlbcCbMemory - take, decoded + 40 * sb - take, take * sizeof(int16_t));
    if (residual) memcpy(target, residual + 40 * sb, kIlbcSubLength * sizeof(int16_t));
    code(kIlbcSubLength, kIlbcCbMemory, sb);
    memcpy(decoded + 40 * sb, out, kIlbcSubLength * sizeof(int16_t));
  }

  // Earlier sub-blocks, on the time-reversed signal.
  for (int sb = p->start_index - 2; sb >= 0; --sb) {
    const int from = 40 * (sb + 1);
    // Everything from |from| to the block's end is decoded by now, which is why the later
    // sub-blocks must go first.
    const int take = std::min(table.block_length - from, kIlbcCbMemory);
    memset(memory, 0, sizeof(memory));
    MorvaSpl_CopyReversed(memory + kIlbcCbMemory - 1, decoded + from, static_cast<int16_t>(take));
    if (residual) {
      MorvaSpl_CopyReversed(target + kIlbcSubLength - 1, residual + 40 * sb, kIlbcSubLength);
    }
    code(kIlbcSubLength, kIlbcCbMemory, sb);
    MorvaSpl_CopyReversed(decoded + 40 * sb + kIlbcSubLength - 1, out, kIlbcSubLength);
  }
}

void MorvaIlbcfix_DecodeResidual(int16_t* residual, const IlbcFrameParameters* p,
                                 const int16_t* synthesis, const IlbcModeTable& table) {
  IlbcFrameParameters copy = *p;
  // The state has to be built before the segments, which are predicted from it.
  MorvaIlbcfix_StateConstruct(residual + IlbcStatePosition(p, table), p,
                              synthesis + 11 * (p->start_index - 1), table.state_short_length);
  MorvaIlbcfix_CodeSegments(residual, nullptr, &copy, nullptr, table);
}
