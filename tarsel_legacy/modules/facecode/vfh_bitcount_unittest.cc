/*
 * Holds the vectorised bit-error counts of a 32-word patch against a plain loop that XORs and
 * counts one word at a time. Both tests walk the same table of start counts and fills, whose words
 * come from fixed seeds, so a failing row can be repeated. One test compares the error of each
 * start in a single column; the other compares the best start of eight interleaved lanes.
 */
#include "tarsel_legacy/modules/facecode/vfh_bitcount.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Words of a kind: random, all zeros, all ones, or random with about one
// bit in eight set (so that windows tie now and then).
enum bitCountTestFill { bitCountRandom, bitCountZeros, bitCountOnes, bitCountSparse };

// The seed is a copy, so equal arguments give equal words. Each word takes three generator steps
// whatever the fill.
std::vector<uint32> bitCountTestWords(int32 countA, bitCountTestFill fillA, uint32 seedA) {
  std::vector<uint32> wordsL(static_cast<size_t>(countA));
  for (uint32& w : wordsL) {
    seedA = seedA * 1664525u + 1013904223u;
    const uint32 aL = seedA;
    seedA = seedA * 1664525u + 1013904223u;
    const uint32 bL = seedA;
    seedA = seedA * 1664525u + 1013904223u;
    switch (fillA) {
      // The low bits of such a generator repeat after few steps, so the high half of a second draw
      // is mixed into them.
      case bitCountRandom: w = aL ^ (bL >> 16); break;
      case bitCountZeros: w = 0u; break;
      case bitCountOnes: w = 0xFFFFFFFFu; break;
      case bitCountSparse: w = aL & bL & seedA; break;
    }
  }
  return wordsL;
}

// Row i of the window is rowsA[strideA * i]: stride 1 walks a plain column, stride 8 one lane of
// eight.
uint32 bitCountTestPlainError(const uint32* patchA, const uint32* rowsA, int32 strideA) {
  uint32 errL = 0;
  for (int32 i = 0; i < 32; ++i) errL += static_cast<uint32>(__builtin_popcount(patchA[i] ^ rowsA[strideA * i]));
  return errL;
}

bool bitCountTestHasShuffle() { return !VFH_HAS_SHUFFLE_COUNT || vfh_countKind() >= vfh_countShuffle; }

struct bitCountTestCase {
  int32 startsE;
  bitCountTestFill patchE;
  bitCountTestFill columnE;
};

// Counts up to the full 1024 of a patch against its complement, starts that
// fill no whole vector, and chunks of the lane search that end inside the
// column.
const bitCountTestCase bitCountTestCases[] = {
    {1, bitCountRandom, bitCountRandom},   {7, bitCountRandom, bitCountRandom}, {8, bitCountOnes, bitCountZeros},
    {9, bitCountZeros, bitCountZeros},     {17, bitCountSparse, bitCountSparse}, {65, bitCountRandom, bitCountRandom},
    {66, bitCountOnes, bitCountSparse},    {67, bitCountSparse, bitCountRandom}, {140, bitCountRandom, bitCountSparse},
};

TEST(VfhBitCountTest, WindowErrorsAsThePlainCount) {
  if (!bitCountTestHasShuffle()) GTEST_SKIP() << "no 256-bit vectors";
  uint32 seedL = 11u;
  for (const bitCountTestCase& c : bitCountTestCases) {
    const std::vector<uint32> patchL = bitCountTestWords(32, c.patchE, ++seedL);
    // The last start, startsE - 1, still reads 32 words, hence the 31 extra: 9 starts need 40
    // words.
    const std::vector<uint32> columnL = bitCountTestWords(c.startsE + 31, c.columnE, ++seedL);
    // The extra element is a guard. 0xDEAD is 57005, far above the largest error of 1024, so it
    // can't pass for a result.
    std::vector<uint32> errL(static_cast<size_t>(c.startsE) + 1, 0xDEADu);
    vfh_windowErrors32Shuffle(patchL.data(), columnL.data(), c.startsE, errL.data());
    for (int32 y = 0; y < c.startsE; ++y) {
      ASSERT_EQ(errL[static_cast<size_t>(y)], bitCountTestPlainError(patchL.data(), columnL.data() + y, 1))
          << c.startsE << " starts, start " << y;
    }
    // Nothing past the last start is written.
    EXPECT_EQ(errL.back(), 0xDEADu) << c.startsE;
  }
}

TEST(VfhBitCountTest, LaneBestAsThePlainSearch) {
  if (!bitCountTestHasShuffle()) GTEST_SKIP() << "no 256-bit vectors";
  uint32 seedL = 23u;
  for (const bitCountTestCase& c : bitCountTestCases) {
    const std::vector<uint32> patchL = bitCountTestWords(32, c.patchE, ++seedL);
    // Word y of lane k is at 8 * y + k.
    const std::vector<uint32> lanesL = bitCountTestWords(8 * (c.startsE + 31), c.columnE, ++seedL);
    uint32 bestErrL[8];
    int32 bestStartL[8];
    vfh_laneBest32Shuffle(patchL.data(), lanesL.data(), c.startsE, bestErrL, bestStartL);
    for (int32 k = 0; k < 8; ++k) {
      uint32 wantErrL = 0x7FFFFFFFu;
      int32 wantStartL = 0;
      for (int32 y = 0; y < c.startsE; ++y) {
        const uint32 errL = bitCountTestPlainError(patchL.data(), lanesL.data() + 8 * y + k, 8);
        // Strictly less keeps the earliest of tied starts: zeros against zeros must give error 0
        // at start 0.
        if (errL < wantErrL) {
          wantErrL = errL;
          wantStartL = y;
        }
      }
      EXPECT_EQ(bestErrL[k], wantErrL) << c.startsE << " starts, lane " << k;
      EXPECT_EQ(bestStartL[k], wantStartL) << c.startsE << " starts, lane " << k;
    }
  }
  uint32 bestErrL[8];
  int32 bestStartL[8];
  // With no starts the lanes may be null, and each result keeps its initial value.
  vfh_laneBest32Shuffle(bitCountTestWords(32, bitCountOnes, 1u).data(), nullptr, 0, bestErrL, bestStartL);
  EXPECT_EQ(bestErrL[3], 0x7FFFFFFFu);
  EXPECT_EQ(bestStartL[3], 0);
}

}  // namespace
