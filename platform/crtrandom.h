// One process-wide 15-bit pseudo-random generator with the seed-and-draw
// behaviour of the C runtime's, for the engines that draw identifiers and
// intervals from it. Not for secrets (see random.h).
#ifndef PLATFORM_CRTRANDOM_H_
#define PLATFORM_CRTRANDOM_H_

#include <cstdint>

namespace platform {

inline constexpr int kCrtRandomMax = 32767;

// Restarts the sequence from |seed|. Before any seed the sequence is that of
// seed 1.
void CrtSeedRandom(uint32_t seed);

// The next value of the sequence, 0..kCrtRandomMax. Safe on any thread.
int CrtRandom();

}  // namespace platform

#endif  // PLATFORM_CRTRANDOM_H_
