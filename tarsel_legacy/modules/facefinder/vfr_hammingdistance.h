// Hamming distances between binary face codes: the number of bits in which
// two codes differ.
#ifndef TARSEL_FACEFINDER_VFR_HAMMINGDISTANCE_H_
#define TARSEL_FACEFINDER_VFR_HAMMINGDISTANCE_H_

#include "tarsel_legacy/Kernel/common/src/ert_types.h"

// Over the first |nA| 32-bit words of both codes (none for nA <= 0).
uint32 hammingDistanceWords(const uint32* aA, const uint32* bA, int32 nA);
// Over two 1024-bit codes (32 words each).
uint32 hammingDistance1024(const uint32* aA, const uint32* bA);

#endif  // TARSEL_FACEFINDER_VFR_HAMMINGDISTANCE_H_
