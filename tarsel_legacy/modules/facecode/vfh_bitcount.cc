#include "tarsel_legacy/modules/facecode/vfh_bitcount.h"

#include <cstring>

#if VFH_HAS_SHUFFLE_COUNT
#include <immintrin.h>
#endif

int32 vfh_countKind() {
#if defined(__x86_64__) || defined(__i386__)
  static const int32 kindL = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512vpopcntdq") && __builtin_cpu_supports("avx512f")) {
      return vfh_vectorCountInstruction;
    }
    if (!__builtin_cpu_supports("popcnt")) return vfh_countSwar;
    return __builtin_cpu_supports("avx2") ? vfh_countShuffle : vfh_countInstruction;
  }();
  return kindL;
#else
  return vfh_countSwar;
#endif
}

#if VFH_HAS_SHUFFLE_COUNT

namespace {

#define VFH_SHUFFLE_INLINE [[gnu::always_inline]] VFH_SHUFFLE_COUNT_TARGET inline

// Eight windows side by side: of eight consecutive starts of one column, or
// of one start of eight interleaved columns.
struct bitCountWindowRows {
  // The patch's rows in every lane.
  const __m256i* patchE;
  // Row 0 of the windows, and the words between two rows.
  const uint32* rowsE;
  int32 strideE;

  // Row |iA|'s differing bits.
  VFH_SHUFFLE_INLINE __m256i diff(int32 iA) const {
    return _mm256_xor_si256(patchE[iA], _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rowsE + strideE * iA)));
  }
  // Those of rows |iA| and |iA| + 1 added without their carries.
  VFH_SHUFFLE_INLINE __m256i pairSum(int32 iA) const { return _mm256_xor_si256(diff(iA), diff(iA + 1)); }
};

// The same with the sums of neighbouring rows at hand: row j of
// |neighbourE| holds rows j and j + 1 of the windows added without carries,
// and |pairE| those of the patch, so that a pair's sum costs one operation.
struct bitCountPairedRows : bitCountWindowRows {
  const __m256i* pairE;
  const uint32* neighbourE;

  VFH_SHUFFLE_INLINE __m256i pairSum(int32 iA) const {
    return _mm256_xor_si256(pairE[iA],
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(neighbourE + strideE * iA)));
  }
};

// A full adder on 256 bits at once: |sumA| takes the sum bits of a, b and c,
// |carryA| their carries.
VFH_SHUFFLE_INLINE void bitCountFullAdd(__m256i& sumA, __m256i& carryA, __m256i aA, __m256i bA, __m256i cA) {
  const __m256i halfL = _mm256_xor_si256(aA, bA);
  sumA = _mm256_xor_si256(halfL, cA);
  carryA = _mm256_or_si256(_mm256_and_si256(aA, bA), _mm256_and_si256(halfL, cA));
}

// Rows |iA| and |iA| + 1 added to |onesA|; their carries. Where the two rows
// differ the carry is the ones' bit, where they agree it is theirs.
template <class Rows>
VFH_SHUFFLE_INLINE __m256i bitCountAddPair(const Rows& rowsA, int32 iA, __m256i& onesA) {
  const __m256i sumL = rowsA.pairSum(iA);
  const __m256i carryL =
      _mm256_or_si256(_mm256_and_si256(onesA, sumL), _mm256_andnot_si256(sumL, rowsA.diff(iA)));
  onesA = _mm256_xor_si256(onesA, sumL);
  return carryL;
}

// Rows |iA| .. |iA| + 3 added to the ones and twos; the four they carry.
template <class Rows>
VFH_SHUFFLE_INLINE __m256i bitCountAddQuad(const Rows& rowsA, int32 iA, __m256i& onesA, __m256i& twosA) {
  const __m256i twoAL = bitCountAddPair(rowsA, iA, onesA);
  const __m256i twoBL = bitCountAddPair(rowsA, iA + 2, onesA);
  __m256i fourL;
  bitCountFullAdd(twosA, fourL, twosA, twoAL, twoBL);
  return fourL;
}

// The bits of every byte of |wordsA| times 2^|shiftA| (at most 16 times)
// by lookups in the nibble table of the weighted counts, added to the low
// and the high nibbles' byte sums.
VFH_SHUFFLE_INLINE void bitCountWeighted(__m256i wordsA, int32 shiftA, __m256i& lowA, __m256i& highA) {
  const __m256i tableL = _mm256_slli_epi16(
      _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4),
      shiftA);
  const __m256i nibbleL = _mm256_set1_epi8(0x0F);
  lowA = _mm256_add_epi8(lowA, _mm256_shuffle_epi8(tableL, _mm256_and_si256(wordsA, nibbleL)));
  highA = _mm256_add_epi8(highA,
                          _mm256_shuffle_epi8(tableL, _mm256_and_si256(_mm256_srli_epi16(wordsA, 4), nibbleL)));
}

// The errors of the eight windows: the 32 rows' differences go through a
// tree of adders (ones, twos, fours, eights and sixteens, with the last row
// as a second ones word), and the six words are counted with their weights.
// Each nibble sum stays within 4 · 32 = 128 per byte; the 32-bit lanes add
// their bytes at the end.
template <class Rows>
VFH_SHUFFLE_INLINE __m256i bitCountWindows8(const Rows& rowsA) {
  __m256i onesL = rowsA.diff(0);
  __m256i twosL = bitCountAddPair(rowsA, 1, onesL);
  __m256i foursL = bitCountAddQuad(rowsA, 3, onesL, twosL);
  __m256i eightsL, sixteensL, fourAL, fourBL, eightAL, eightBL;
  fourAL = bitCountAddQuad(rowsA, 7, onesL, twosL);
  fourBL = bitCountAddQuad(rowsA, 11, onesL, twosL);
  bitCountFullAdd(foursL, eightsL, foursL, fourAL, fourBL);
  fourAL = bitCountAddQuad(rowsA, 15, onesL, twosL);
  fourBL = bitCountAddQuad(rowsA, 19, onesL, twosL);
  bitCountFullAdd(foursL, eightAL, foursL, fourAL, fourBL);
  fourAL = bitCountAddQuad(rowsA, 23, onesL, twosL);
  fourBL = bitCountAddQuad(rowsA, 27, onesL, twosL);
  bitCountFullAdd(foursL, eightBL, foursL, fourAL, fourBL);
  bitCountFullAdd(eightsL, sixteensL, eightsL, eightAL, eightBL);
  __m256i lowL = _mm256_setzero_si256();
  __m256i highL = _mm256_setzero_si256();
  bitCountWeighted(onesL, 0, lowL, highL);
  bitCountWeighted(rowsA.diff(31), 0, lowL, highL);
  bitCountWeighted(twosL, 1, lowL, highL);
  bitCountWeighted(foursL, 2, lowL, highL);
  bitCountWeighted(eightsL, 3, lowL, highL);
  bitCountWeighted(sixteensL, 4, lowL, highL);
  const __m256i byteOnesL = _mm256_set1_epi8(1);
  const __m256i pairsL =
      _mm256_add_epi16(_mm256_maddubs_epi16(lowL, byteOnesL), _mm256_maddubs_epi16(highL, byteOnesL));
  return _mm256_madd_epi16(pairsL, _mm256_set1_epi16(1));
}

VFH_SHUFFLE_COUNT_TARGET void bitCountWindowErrors32(const uint32* patchA, const uint32* columnA, int32 startsA,
                                                     uint32* errA) {
  __m256i patchL[32];
  for (int32 i = 0; i < 32; ++i) patchL[i] = _mm256_set1_epi32(static_cast<int32>(patchA[i]));
  int32 yL = 0;
  for (; yL + 8 <= startsA; yL += 8) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(errA + yL),
                        bitCountWindows8(bitCountWindowRows{patchL, columnA + yL, 1}));
  }
  if (yL == startsA) return;
  // The last starts from a copy padded with zeros.
  const int32 restL = startsA - yL;
  uint32 tailL[8 + 31] = {};
  std::memcpy(tailL, columnA + yL, static_cast<size_t>(restL + 31) * sizeof(uint32));
  uint32 errTailL[8];
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(errTailL), bitCountWindows8(bitCountWindowRows{patchL, tailL, 1}));
  std::memcpy(errA + yL, errTailL, static_cast<size_t>(restL) * sizeof(uint32));
}

// Starts taken at once by the lane search: the neighbour sums of their rows
// stay on the stack.
constexpr int32 bitCountLaneChunk = 66;

VFH_SHUFFLE_COUNT_TARGET void bitCountLaneBest32(const uint32* patchA, const uint32* lanesA, int32 startsA,
                                                 uint32* bestErrA, int32* bestStartA) {
  __m256i patchL[32];
  __m256i pairL[31];
  for (int32 i = 0; i < 32; ++i) patchL[i] = _mm256_set1_epi32(static_cast<int32>(patchA[i]));
  for (int32 i = 0; i < 31; ++i) pairL[i] = _mm256_xor_si256(patchL[i], patchL[i + 1]);
  alignas(32) uint32 neighbourL[8 * (bitCountLaneChunk + 29)];
  // The smallest error and its first start as one key, the error above the
  // start's 20 bits.
  __m256i bestL = _mm256_set1_epi32(0x7FFFFFFF);
  for (int32 y0 = 0; y0 < startsA; y0 += bitCountLaneChunk) {
    const int32 countL = startsA - y0 < bitCountLaneChunk ? startsA - y0 : bitCountLaneChunk;
    const uint32* firstL = lanesA + 8 * y0;
    for (int32 j = 0; j < countL + 29; ++j) {
      const __m256i rowL = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(firstL + 8 * j));
      const __m256i nextL = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(firstL + 8 * j + 8));
      _mm256_store_si256(reinterpret_cast<__m256i*>(neighbourL + 8 * j), _mm256_xor_si256(rowL, nextL));
    }
    __m256i startL = _mm256_set1_epi32(y0);
    for (int32 y = 0; y < countL; ++y) {
      // The empty statement hides how the row pointers step: otherwise the
      // compiler carries the rows one start shares with the next through
      // copies on the stack, which costs more than loading them again.
      const uint32* rowPtrL = firstL + 8 * y;
      const uint32* neighbourPtrL = neighbourL + 8 * y;
      asm("" : "+r"(rowPtrL), "+r"(neighbourPtrL));
      bitCountPairedRows rowsL;
      rowsL.patchE = patchL;
      rowsL.rowsE = rowPtrL;
      rowsL.strideE = 8;
      rowsL.pairE = pairL;
      rowsL.neighbourE = neighbourPtrL;
      const __m256i errL = bitCountWindows8(rowsL);
      bestL = _mm256_min_epi32(bestL, _mm256_or_si256(_mm256_slli_epi32(errL, 20), startL));
      startL = _mm256_add_epi32(startL, _mm256_set1_epi32(1));
    }
  }
  if (startsA <= 0) {
    for (int32 k = 0; k < 8; ++k) {
      bestErrA[k] = 0x7FFFFFFFu;
      bestStartA[k] = 0;
    }
    return;
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(bestErrA), _mm256_srli_epi32(bestL, 20));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(bestStartA), _mm256_and_si256(bestL, _mm256_set1_epi32(0xFFFFF)));
}

#undef VFH_SHUFFLE_INLINE

}  // namespace

void vfh_windowErrors32Shuffle(const uint32* patchA, const uint32* columnA, int32 startsA, uint32* errA) {
  bitCountWindowErrors32(patchA, columnA, startsA, errA);
}

void vfh_laneBest32Shuffle(const uint32* patchA, const uint32* lanesA, int32 startsA, uint32* bestErrA,
                           int32* bestStartA) {
  bitCountLaneBest32(patchA, lanesA, startsA, bestErrA, bestStartA);
}

#else

void vfh_laneBest32Shuffle(const uint32* patchA, const uint32* lanesA, int32 startsA, uint32* bestErrA,
                           int32* bestStartA) {
  for (int32 k = 0; k < 8; ++k) {
    bestErrA[k] = 0x7FFFFFFFu;
    bestStartA[k] = 0;
    for (int32 y = 0; y < startsA; ++y) {
      uint32 errL = 0;
      for (int32 i = 0; i < 32; ++i) errL += vfh_bitsOf<vfh_countSwar>(patchA[i] ^ lanesA[8 * (y + i) + k]);
      if (errL < bestErrA[k]) {
        bestErrA[k] = errL;
        bestStartA[k] = y;
      }
    }
  }
}

void vfh_windowErrors32Shuffle(const uint32* patchA, const uint32* columnA, int32 startsA, uint32* errA) {
  for (int32 y = 0; y < startsA; ++y) {
    uint32 errL = 0;
    for (int32 i = 0; i < 32; ++i) errL += vfh_bitsOf<vfh_countSwar>(patchA[i] ^ columnA[y + i]);
    errA[y] = errL;
  }
}

#endif
