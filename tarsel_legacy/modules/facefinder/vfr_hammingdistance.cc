#include "tarsel_legacy/modules/facefinder/vfr_hammingdistance.h"

#include <array>

namespace {

// Bits set in a word: pairwise sums of bits, then of pairs, then the
// nibble sums masked and added up bytewise.
inline uint32 hammingByteSums(uint32 vA) {
  vA = vA - ((vA >> 1) & 0x55555555u);
  vA = (vA & 0x33333333u) + ((vA >> 2) & 0x33333333u);
  return (vA + (vA >> 4)) & 0x0F0F0F0Fu;
}

inline uint32 hammingBitCount(uint32 vA) { return (hammingByteSums(vA) * 0x01010101u) >> 24; }

// Bits set in four words: their byte sums (each byte at most 8) added
// before the one fold (each byte at most 32).
inline uint32 hammingBitCount4(uint32 aA, uint32 bA, uint32 cA, uint32 dA) {
  const uint32 sumL = hammingByteSums(aA) + hammingByteSums(bA) + hammingByteSums(cA) + hammingByteSums(dA);
  return (sumL * 0x01010101u) >> 24;
}

constexpr std::array<uint8, 256> hammingByteCounts() {
  std::array<uint8, 256> countsL{};
  for (int32 v = 0; v < 256; ++v) {
    countsL[v] = static_cast<uint8>((v & 1) + countsL[v >> 1]);
  }
  return countsL;
}

constexpr std::array<uint8, 256> hammingByteCountTable = hammingByteCounts();

}  // namespace

uint32 hammingDistanceWords(const uint32* aA, const uint32* bA, int32 nA) {
  uint32 countL = 0;
  int32 i = 0;
  for (; i + 4 <= nA; i += 4) {
    countL += hammingBitCount4(aA[i] ^ bA[i], aA[i + 1] ^ bA[i + 1], aA[i + 2] ^ bA[i + 2], aA[i + 3] ^ bA[i + 3]);
  }
  for (; i + 2 <= nA; i += 2) {
    countL += hammingBitCount(aA[i] ^ bA[i]) + hammingBitCount(aA[i + 1] ^ bA[i + 1]);
  }
  for (; i < nA; ++i) countL += hammingBitCount(aA[i] ^ bA[i]);
  return countL;
}

uint32 hammingDistance1024(const uint32* aA, const uint32* bA) {
  uint32 countL = 0;
  for (int32 i = 0; i < 32; ++i) {
    const uint32 xL = aA[i] ^ bA[i];
    countL += hammingByteCountTable[xL & 0xFF] + hammingByteCountTable[(xL >> 8) & 0xFF] +
              hammingByteCountTable[(xL >> 16) & 0xFF] + hammingByteCountTable[xL >> 24];
  }
  return countL;
}
