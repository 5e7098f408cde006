// Bit counts of the face-code searches, with the processor's count
// instructions where it has them: a search loop is compiled once per kind
// (vfh_bitsOf<kind> inside a function built with the kind's target) and
// the kind is picked at run time by vfh_countKind().
#ifndef TARSEL_FACECODE_VFH_BITCOUNT_H_
#define TARSEL_FACECODE_VFH_BITCOUNT_H_

#include "tarsel_legacy/Kernel/common/src/ert_types.h"

#if defined(__x86_64__) || defined(__i386__)
#define VFH_COUNT_TARGET __attribute__((target("popcnt")))
#define VFH_VECTOR_COUNT_TARGET __attribute__((target("popcnt,avx512f,avx512vpopcntdq")))
#else
#define VFH_COUNT_TARGET
#define VFH_VECTOR_COUNT_TARGET
#endif

// Shifts and masks; the scalar count instruction; its vector form.
inline constexpr int32 vfh_countSwar = 0;
inline constexpr int32 vfh_countInstruction = 1;
inline constexpr int32 vfh_vectorCountInstruction = 2;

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

#endif  // TARSEL_FACECODE_VFH_BITCOUNT_H_
