// Bit counts of the face-code searches, with the processor's count
// instructions where it has them: a search loop is compiled once per kind
// (vfh_bitsOf<kind> inside a function built with the kind's target) and
// the kind is picked at run time by vfh_countKind(). Processors with 256-bit
// integer vectors but no vector count instruction count the errors of 32-row
// windows with vfh_windowErrors32Shuffle and vfh_laneBest32Shuffle: eight
// windows at a time, their rows summed bit by bit in carry-save adders and
// the sums' bits counted by nibble-table lookups at the end.
#ifndef TARSEL_FACECODE_VFH_BITCOUNT_H_
#define TARSEL_FACECODE_VFH_BITCOUNT_H_

#include "tarsel_legacy/Kernel/common/src/ert_types.h"

#if defined(__x86_64__) || defined(__i386__)
#define VFH_COUNT_TARGET __attribute__((target("popcnt")))
#define VFH_SHUFFLE_COUNT_TARGET __attribute__((target("popcnt,avx2")))
#define VFH_VECTOR_COUNT_TARGET __attribute__((target("popcnt,avx512f,avx512vpopcntdq")))
#define VFH_HAS_SHUFFLE_COUNT 1
#else
#define VFH_COUNT_TARGET
#define VFH_SHUFFLE_COUNT_TARGET
#define VFH_VECTOR_COUNT_TARGET
#define VFH_HAS_SHUFFLE_COUNT 0
#endif

// Shifts and masks; the scalar count instruction; 256-bit vector adders and
// table lookups (the scalar instruction outside the window errors); the
// vector count instruction.
inline constexpr int32 vfh_countSwar = 0;
inline constexpr int32 vfh_countInstruction = 1;
inline constexpr int32 vfh_countShuffle = 2;
inline constexpr int32 vfh_vectorCountInstruction = 3;

// The best kind this processor runs.
int32 vfh_countKind();

template <int32 Kind>
[[gnu::always_inline]] inline uint32 vfh_bitsOf(uint32 wordA) {
  if constexpr (Kind == vfh_countSwar) {
    wordA -= (wordA >> 1) & 0x55555555u;
    wordA = (wordA & 0x33333333u) + ((wordA >> 2) & 0x33333333u);
    wordA = (wordA + (wordA >> 4)) & 0x0F0F0F0Fu;
    return (wordA * 0x01010101u) >> 24;
  } else {
    return static_cast<uint32>(__builtin_popcount(wordA));
  }
}

// The Hamming errors of the 32-word patch |patchA| against the windows of a
// column of |startsA| + 31 words: errA[y] = Σ_i bits(patchA[i] ^
// columnA[y + i]) for 0 ≤ y < |startsA|. Only for processors whose kind is
// at least vfh_countShuffle.
void vfh_windowErrors32Shuffle(const uint32* patchA, const uint32* columnA, int32 startsA, uint32* errA);
// The same for eight interleaved columns at once (word k of every eight
// words belongs to column k, |startsA| + 31 rows of eight, |startsA| below
// 2^20): for each column k the smallest error of its windows, bestErrA[k],
// and the first start that has it, bestStartA[k] (0x7FFFFFFF and 0 when
// nothing is searched).
void vfh_laneBest32Shuffle(const uint32* patchA, const uint32* lanesA, int32 startsA, uint32* bestErrA,
                           int32* bestStartA);

#endif  // TARSEL_FACECODE_VFH_BITCOUNT_H_
