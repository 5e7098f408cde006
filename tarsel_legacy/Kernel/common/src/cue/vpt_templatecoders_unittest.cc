/*
 * Pins the coders down in two ways: exact coded bytes for small inputs, and encode-decode round
 * trips on pseudo-random data. Corrupt forms go to the decoders through tarselThrownText, whose
 * text is compared with the expected error message. Small helpers build byte arrays and graphs and
 * turn arrays back into integer vectors for comparison. The random sequences start from fixed
 * seeds, so a failing trial repeats, and the stored digests also depend on them. The graph tests
 * call egp_init before they build a graph.
 */
#include "tarsel_legacy/Kernel/common/src/cue/vpt_templatecoders.h"

#include <gtest/gtest.h>

#include <functional>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_startup.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

ebs_ByteArr coderTestBytes(const std::vector<int32>& bytesA) {
  ebs_ByteArr arrL;
  arrL.size(static_cast<int32>(bytesA.size()));
  for (size_t i = 0; i < bytesA.size(); ++i) arrL.dataE[i] = static_cast<uint8>(bytesA[i]);
  return arrL;
}

std::vector<int32> coderTestValues(const ebs_ByteArr& arrA) {
  return std::vector<int32>(arrA.dataE, arrA.dataE + arrA.sizeE);
}

// Random bytes: |spreadA| distinct values, repeated in runs up to |runA|.
ebs_ByteArr coderTestRandom(std::mt19937& rngA, int32 sizeA, int32 spreadA, int32 runA) {
  std::vector<int32> bytesL;
  while (static_cast<int32>(bytesL.size()) < sizeA) {
    // As 7 is odd, multiplying by it modulo 256 maps different draws below 256 to different bytes:
    // 37 becomes 259 - 256 = 3.
    const int32 valueL = static_cast<int32>(rngA() % spreadA) * 7 % 256;
    const int32 lengthL = 1 + static_cast<int32>(rngA() % runA);
    // The last run is cut so that the result has exactly sizeA bytes. Neighbouring runs may draw
    // the same value and join, so a run in the result can be longer than runA.
    for (int32 k = 0; k < lengthL && static_cast<int32>(bytesL.size()) < sizeA; ++k) {
      bytesL.push_back(valueL);
    }
  }
  return coderTestBytes(bytesL);
}

// The total code length of an optimal prefix code for the counts.
int64 coderTestOptimalBits(const ebs_ByteArr& arrA) {
  int64 countsL[256] = {};
  for (int32 i = 0; i < arrA.sizeE; ++i) ++countsL[arrA.dataE[i]];
  std::priority_queue<int64, std::vector<int64>, std::greater<int64>> queueL;
  for (int64 c : countsL) {
    if (c > 0) queueL.push(c);
  }
  int64 bitsL = 0;
  while (queueL.size() > 1) {
    const int64 aL = queueL.top();
    queueL.pop();
    const int64 bL = queueL.top();
    queueL.pop();
    // A merge puts one more bit on every byte below the new node, so the sum of the merged counts
    // is the total code length. Counts 2 and 1 give 3 bits; counts 8, 8, 8 give 16 + 24 = 40. A
    // single value needs no merge and gives 0.
    bitsL += aL + bL;
    queueL.push(aL + bL);
  }
  return bitsL;
}

TEST(VptTemplateCodersTest, RunLengthForm) {
  EXPECT_EQ(coderTestValues(vpt_rlEncode(ebs_ByteArr())),
            (std::vector<int32>{0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(coderTestValues(vpt_rlEncode(coderTestBytes({7, 7, 7, 7}))),
            (std::vector<int32>{4, 0, 0, 0, 0, 0, 3, 7, 0x1C, 0, 0, 0}));
  // Runs of one or two other bytes are written as they are.
  EXPECT_EQ(coderTestValues(vpt_rlEncode(coderTestBytes({5, 5, 6}))),
            (std::vector<int32>{3, 0, 0, 0, 0, 5, 5, 6, 16, 0, 0, 0}));
  // 300 equal bytes: runs of 256 and 44.
  const ebs_ByteArr longL = coderTestBytes(std::vector<int32>(300, 9));
  EXPECT_EQ(coderTestValues(vpt_rlEncode(longL)),
            (std::vector<int32>{0x2C, 1, 0, 0, 0, 0, 255, 9, 0, 43, 9, 0x8C, 0x0A, 0, 0}));
  // Every value occurs, 9 least often: it is the escape and, alone, a run.
  std::vector<int32> allL;
  for (int32 v = 0; v < 256; ++v) allL.insert(allL.end(), v == 9 ? 1 : 2, v);
  for (size_t i = 0; i + 1 < allL.size(); i += 2) std::swap(allL[i], allL[allL.size() - 1 - i]);
  const ebs_ByteArr codedL = vpt_rlEncode(coderTestBytes(allL));
  EXPECT_EQ(codedL.dataE[4], 9);
  const std::vector<int32> codedValuesL = coderTestValues(codedL);
  int32 runsL = 0;
  // Starts after n and the escape; the bound keeps the pattern before the four bytes of the sum. A
  // lone 9 must be written as the run 9, 0, 9, since a bare 9 would be read as the start of a run.
  for (size_t i = 5; i + 6 < codedValuesL.size(); ++i) {
    if (codedValuesL[i] == 9 && codedValuesL[i + 1] == 0 && codedValuesL[i + 2] == 9) ++runsL;
  }
  EXPECT_EQ(runsL, 1);
  EXPECT_EQ(coderTestValues(vpt_rlDecode(codedL)), allL);

  std::mt19937 rngL(106);
  for (int32 trialL = 0; trialL < 40; ++trialL) {
    const ebs_ByteArr inL = coderTestRandom(rngL, static_cast<int32>(rngL() % 2000), 1 + trialL * 6,
                                            1 + trialL % 9 * 60);
    EXPECT_EQ(coderTestValues(vpt_rlDecode(vpt_rlEncode(inL))), coderTestValues(inL)) << trialL;
  }
}

TEST(VptTemplateCodersTest, RunLengthDecodingRefusesCorruptInput) {
  const std::string corruptL =
      "void vpt_rlDecode( const ebs_ByteArr& inA, ebs_ByteArr& outA ):\ndecoding error (input "
      "maybe corrupt)";
  const std::string checksumL =
      "void vpt_rlDecode( const ebs_ByteArr& inA, ebs_ByteArr& outA ):\nchecksum error";
  const struct {
    std::vector<int32> bytes;
    const std::string& text;
  } casesL[] = {
      {{}, corruptL},
      {{4, 0, 0, 0}, corruptL},
      {{4, 0, 0, 0, 0, 0, 3, 7}, corruptL},                   // no sum
      {{4, 0, 0, 0, 0, 0, 3}, corruptL},                      // run cut short
      {{3, 0, 0, 0, 0, 0, 3, 7, 0x1C, 0, 0, 0}, corruptL},    // run past n
      {{5, 0, 0, 0, 0, 0, 3, 7, 0x1C, 0, 0, 0}, corruptL},    // ends before n
      {{4, 0, 0, 0x80, 0, 0, 3, 7, 0x1C, 0, 0, 0}, corruptL}, // top bit
      {{0, 0, 1, 0, 0, 0, 255, 7, 0, 0, 0, 0}, corruptL},     // n beyond 256 per byte
      {{4, 0, 0, 0, 0, 0, 3, 7, 0x1D, 0, 0, 0}, checksumL},
      {{0, 0, 0, 0, 0, 1, 0, 0, 0}, checksumL},
  };
  // The size case declares n = 0x010000 = 65536 in 12 bytes, which may give at most 12 * 256 =
  // 3072. In the last two cases the data fit n and only the sum is wrong, so the other message is
  // expected.
  for (const auto& caseL : casesL) {
    ebs_ByteArr outL;
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { vpt_rlDecode(coderTestBytes(caseL.bytes), outL); }),
              "ert_Error " + caseL.text);
  }
  EXPECT_EQ(vpt_rlDecode(coderTestBytes({0, 0, 0, 0, 0, 0, 0, 0, 0})).sizeE, 0);
}

TEST(VptTemplateCodersTest, HuffmanForm) {
  EXPECT_EQ(coderTestValues(vpt_rlEncode(ebs_ByteArr())).size(), 9u);
  ebs_ByteArr outL;
  vpt_huffmanEncode(coderTestBytes({'a', 'a', 'b'}), outL);
  // The root's children are b (0x62) and a (0x61), both flagged as leaves by the first 3. With the
  // codes 0 for b and 1 for a, the input gives the bits 1, 1, 0, which make the second 3. The sum
  // is 97 + 97 + 98 = 292 = 0x0124.
  EXPECT_EQ(coderTestValues(outL),
            (std::vector<int32>{3, 0, 0, 0, 1, 0x62, 0x61, 3, 3, 0x24, 1, 0, 0}));
  vpt_huffmanEncode(coderTestBytes({200, 200, 200}), outL);
  EXPECT_EQ(coderTestValues(outL), (std::vector<int32>{3, 0, 0, 0, 0, 200}));
  ebs_ByteArr backL;
  vpt_huffmanDecode(outL, backL);
  EXPECT_EQ(coderTestValues(backL), (std::vector<int32>{200, 200, 200}));
  vpt_huffmanEncode(ebs_ByteArr(), outL);
  EXPECT_EQ(coderTestValues(outL), (std::vector<int32>{0, 0, 0, 0}));
  vpt_huffmanDecode(outL, backL);
  EXPECT_EQ(backL.sizeE, 0);

  // Round trips; the code is optimal whatever the tie order.
  std::mt19937 rngL(27106);
  for (int32 trialL = 0; trialL < 40; ++trialL) {
    const ebs_ByteArr inL = coderTestRandom(rngL, 1 + static_cast<int32>(rngL() % 3000),
                                            2 + trialL * 7, 1 + trialL % 4);
    vpt_huffmanEncode(inL, outL);
    const int32 mL = outL.dataE[4] + 1;
    // n, m - 1, the table entries and one flag bit per entry, rounded up to bytes. Holds for m >=
    // 2 only: a one-value form has six bytes and no sum, so each draw must contain two values.
    const int64 headerL = 5 + 2 * (mL - 1) + (2 * (mL - 1) + 7) / 8;
    EXPECT_EQ(outL.sizeE, headerL + (coderTestOptimalBits(inL) + 7) / 8 + 4) << trialL;
    vpt_huffmanDecode(outL, backL);
    EXPECT_EQ(coderTestValues(backL), coderTestValues(inL)) << trialL;
  }
}

TEST(VptTemplateCodersTest, HuffmanDecodingRefusesCorruptInput) {
  const std::string prefixL = "ert_Error void vpt_huffmanDecode( const ebs_ByteArr& inA, ebs_ByteArr& outA ):\n";
  const struct {
    std::vector<int32> bytes;
    const char* text;
  } casesL[] = {
      {{3, 0, 0, 0, 1}, "invalid header"},
      {{3, 0, 0, 0, 2, 0x62, 0x61, 3}, "invalid header"},           // table of 4 cut
      {{3, 0, 0, 0, 1, 0x62, 0x61}, "parse error"},                 // no flags
      {{3, 0, 0, 0, 1, 0x62, 0x61, 3}, "parse error"},              // n beyond the code
      {{41, 0, 0, 0, 1, 0x62, 0x61, 3, 3, 0, 0, 0, 0}, "parse error"},
      {{3, 0, 0, 0, 1, 0x62, 0x61, 3, 3, 0x24, 1, 0, 1}, "checksum error"},
      {{3, 0, 0, 0, 1, 0x62, 0x61, 3, 3, 0x24, 1}, "checksum error"},
      {{3, 0, 0, 0, 1, 0x62, 5, 1, 3, 0x24, 1, 0, 0}, "parse error"}, // child 5 of 1 node
      {{0, 0, 0, 8, 0, 7}, "invalid header"},                       // one value, 2^27 bytes
  };
  // n = 41 exceeds 8 * 5 = 40 even when the four sum bytes are counted with the code byte. The
  // last case declares 0x08000000 = 2^27 bytes of one value, above the limit of 2^26.
  for (const auto& caseL : casesL) {
    ebs_ByteArr outL;
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { vpt_huffmanDecode(coderTestBytes(caseL.bytes), outL); }),
              prefixL + caseL.text);
  }
  // Code bits that end before n values: codes of 1 and 2 bits, n raised.
  std::vector<int32> valuesL;
  for (int32 i = 0; i < 24; ++i) valuesL.push_back(1 + i % 3);
  ebs_ByteArr codedL, outL;
  vpt_huffmanEncode(coderTestBytes(valuesL), codedL);
  // Only the low byte of n changes. The 24 values, eight each of 1, 2 and 3, take 8 * 1 + 16 * 2 =
  // 40 code bits, while 60 values would need at least 60.
  codedL.dataE[0] = 60;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { vpt_huffmanDecode(codedL, outL); }),
            prefixL + "parse error");
}

egp_SpatialGraph coderTestGraph(int32 countA) {
  egp_SpatialGraph graphL;
  for (int32 i = 0; i < countA; ++i) {
    egp_SpatialNode& nodeL = static_cast<egp_SpatialNode&>(*graphL.addNode());
    nodeL.idE = i == 3 ? -1 : i;
    // Every coordinate is a multiple of 1/256 (0.00390625 is 1/256 itself), so the coded form
    // holds it exactly and the round trip can be compared for equality.
    nodeL.positionE = ets_Float3DVec(i * 10.5f, -i * 3.25f - 0.00390625f, i % 2 ? 1000.75f : -4);
    // Bit 31 is set in each node although the form carries only the low 31 bits; the other bit
    // cycles through bits 0 to 30.
    nodeL.groupsE = ebs_Flags32(0x80000000u | (1u << (i % 31)));
  }
  graphL.principalMatE.a12E = 0.25f;
  graphL.principalMatE.a33E = -1.5f;
  return graphL;
}

TEST(VptTemplateCodersTest, GraphForm) {
  egp_init();
  ebs_ByteArr codedL;
  vpt_graphEncode(egp_SpatialGraph(), codedL);
  const ebs_ByteArr planesL = vpt_rlDecode(codedL);
  ASSERT_EQ(planesL.sizeE, 4 + 4 * 9);
  // K = 0 is stored as 0x80808080; reading adds 0x7F7F7F80, and the sum 2^32 wraps to 0.
  EXPECT_EQ(vpt_readUint32(planesL.dataE, 1), 0x80808080u + 0x7F7F7F80u);
  // The planes follow the four bytes of K. Without nodes a plane has nine bytes, one per matrix
  // element, so the bytes of one word lie nine apart; a11 = 1 gives 65536.
  EXPECT_EQ(static_cast<int32>(vpt_readUint32(planesL.dataE + 4, 9)), 65536);  // a11
  EXPECT_EQ(planesL.dataE[4 + 1], 0x80);  // a12 = 0: 0x80808080
  EXPECT_EQ(vpt_graphDecode(codedL).size(), 0);

  for (int32 countL : {1, 7, 68}) {
    const egp_SpatialGraph graphL = coderTestGraph(countL);
    vpt_graphEncode(graphL, codedL);
    const egp_SpatialGraph backL = vpt_graphDecode(codedL);
    EXPECT_TRUE(sameObject(backL, graphL)) << countL;
    EXPECT_EQ(backL.edgeSize(), 0);
  }
  // Positions keep 1/256, the matrix 1/65536 (nearest, ties to even).
  egp_SpatialGraph roughL = coderTestGraph(1);
  // Positions are cut towards zero: 1.999 * 256 = 511.744 gives 511, and 0.001 * 256 = 0.256 gives
  // 0.
  roughL.position(0) = ets_Float3DVec(1.999f, -1.999f, 0.001f);
  // In units of 1/65536 these are the ties 1.5 and 2.5, and both go to the even 2.
  roughL.principalMatE.a11E = 1.5f / 65536;
  roughL.principalMatE.a21E = 2.5f / 65536;
  vpt_graphEncode(roughL, codedL);
  const egp_SpatialGraph backL = vpt_graphDecode(codedL);
  EXPECT_FLOAT_EQ(backL.position(0).xE, 511.0f / 256);
  EXPECT_FLOAT_EQ(backL.position(0).yE, -511.0f / 256);
  EXPECT_FLOAT_EQ(backL.position(0).zE, 0);
  EXPECT_FLOAT_EQ(backL.principalMatE.a11E, 2.0f / 65536);
  EXPECT_FLOAT_EQ(backL.principalMatE.a21E, 2.0f / 65536);

  egp_SpatialGraph edgedL = coderTestGraph(2);
  edgedL.addEdge(0, 1);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { vpt_graphEncode(edgedL, codedL); }),
            "ert_Error void vpt_graphEncode( const egp_SpatialGraph& graphA, ebs_ByteArr& outA "
            "):\ngraph has edges; encoding of edges not implementd");

  // A forged node count: 2^30 + 1 nodes make 4 (5K + 10) = 60 modulo 2^32.
  ebs_ByteArr forgedL;
  forgedL.size(60);
  std::fill(forgedL.dataE, forgedL.dataE + 60, uint8{0});
  vpt_writeUint32(0x40000001u, forgedL.dataE, 1);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { vpt_graphDecode(vpt_rlEncode(forgedL)); }),
            "ert_Error ebs_ByteArr vpt_graphDecode( const egp_SpatialGraph& graphA ):\nsize "
            "mismatch");
  EXPECT_NE(tarselThrownText<ert_Error>([&] { vpt_graphDecode(ebs_ByteArr()); }), "(nothing thrown)");
}

TEST(VptTemplateCodersTest, NodeDistanceAndCosineTransforms) {
  egp_init();
  egp_SpatialGraph graphL = coderTestGraph(3);
  graphL.position(0) = ets_Float3DVec(1, 2, 3);
  graphL.position(1) = ets_Float3DVec(4, 6, 3);
  EXPECT_FLOAT_EQ(vpt_nodeDistance(graphL), 5);
  graphL.node(1)->idE = 7;
  EXPECT_FLOAT_EQ(vpt_nodeDistance(graphL), -1);

  const int32 onesL[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  int32 outL[8];
  vpt_dct8(onesL, outL);
  EXPECT_EQ(std::vector<int32>(outL, outL + 8), (std::vector<int32>{8, 0, 0, 0, 0, 0, 0, 0}));
  const int32 dcL[8] = {8, 0, 0, 0, 0, 0, 0, 0};
  vpt_idct8(dcL, outL);
  EXPECT_EQ(std::vector<int32>(outL, outL + 8), std::vector<int32>(8, 1));

  // A horizontal ramp has only horizontal frequencies (positions 8 u + 0),
  // and the pair returns the block within a few grey levels.
  int32 blockL[64], coefL[64], backL[64];
  for (int32 i = 0; i < 64; ++i) blockL[i] = 16 * (i % 8);
  vpt_dct8x8(blockL, coefL);
  for (int32 u = 0; u < 8; ++u) {
    // All rows of the block are equal, so after the transposition each row u is constant and its
    // second transform leaves only v = 0.
    for (int32 v = 1; v < 8; ++v) EXPECT_EQ(coefL[8 * u + v], 0) << u << " " << v;
  }
  EXPECT_NE(coefL[8], 0);
  std::mt19937 rngL(8);
  for (int32 i = 0; i < 64; ++i) blockL[i] = static_cast<int32>(rngL() % 256);
  vpt_dct8x8(blockL, coefL);
  vpt_idct8x8(coefL, backL);
  for (int32 i = 0; i < 64; ++i) EXPECT_NEAR(backL[i], blockL[i], 4) << i;
}


// A linear congruential step modulo 2^32; the state is advanced in place and also returned. The
// digests below depend on this sequence, so the constants cannot change without new digests.
uint32 coderTestNext(uint32& seedA) {
  seedA = seedA * 1664525u + 1013904223u;
  return seedA;
}

// 64-bit FNV-1a, xor before multiply; the result depends on the order of the bytes as well as
// their values.
uint64 coderTestDigest(const uint8* bytesA, int64 sizeA) {
  uint64 hashL = 14695981039346656037ull;
  for (int64 i = 0; i < sizeA; ++i) hashL = (hashL ^ bytesA[i]) * 1099511628211ull;
  return hashL;
}

TEST(VptTemplateCodersTest, HuffmanFormsOfFixedInputs) {
  // Stored templates hold these forms: the digests of the coded bytes of
  // uniform, triangular, geometric (codes longer than the decoder looks
  // ahead) and two-valued bytes.
  struct Case {
    int32 size;
    int32 kind;
    uint64 digest;
  };
  const Case casesL[] = {
      {1000, 0, 1827120476621474655ull},  {30000, 0, 13252273493361963949ull},
      {1000, 1, 13694138975411362932ull}, {30000, 1, 7394062916943834324ull},
      {1000, 2, 6663665253721161786ull},  {30000, 2, 17298118355188072505ull},
      {1000, 3, 11786726284196003153ull}, {30000, 3, 10853334986548668794ull},
  };
  for (const Case& c : casesL) {
    uint32 seedL = 77u + static_cast<uint32>(c.kind);
    std::vector<int32> bytesL;
    for (int32 i = 0; i < c.size; ++i) {
      const uint32 xL = coderTestNext(seedL);
      // All four candidates fit a byte: 0 to 255, 0 to 78, 3 times 0 to 31, and 7 or 200. The top
      // bit is set before __builtin_ctz because its result for 0 is undefined. xL = 8 gives 3 * 3
      // = 9 for kind 2.
      const uint32 valueL[4] = {xL >> 24, (xL >> 24) % 40 + (xL >> 8) % 40,
                                3u * static_cast<uint32>(__builtin_ctz(xL | 0x80000000u)), (xL >> 30) == 0 ? 7u : 200u};
      bytesL.push_back(static_cast<int32>(valueL[c.kind]));
    }
    const ebs_ByteArr plainL = coderTestBytes(bytesL);
    ebs_ByteArr codedL;
    vpt_huffmanEncode(plainL, codedL);
    // Round trips accept any order among equal counts; the digest fixes the one that the encoder
    // uses.
    EXPECT_EQ(coderTestDigest(codedL.dataE, codedL.sizeE), c.digest) << c.size << " " << c.kind;
    ebs_ByteArr backL;
    vpt_huffmanDecode(codedL, backL);
    EXPECT_EQ(coderTestValues(backL), bytesL) << c.size << " " << c.kind;
  }
}

TEST(VptTemplateCodersTest, BlockTransformsAreTheKernelsComposed) {
  // Rows transformed and transposed, then the rows again, on blocks below,
  // at and beyond the magnitudes that the forms take in 32-bit lanes.
  auto composedL = [](void (*kernelA)(const int32*, int32*), const int32* inA, int32* outA) {
    int32 midL[64];
    int32 rowL[8];
    for (int32 i = 0; i < 8; ++i) {
      kernelA(inA + 8 * i, rowL);
      // Output j of row i goes to row j, column i, so the second pass transforms the columns of
      // the block with the same row kernel.
      for (int32 j = 0; j < 8; ++j) midL[8 * j + i] = rowL[j];
    }
    for (int32 i = 0; i < 8; ++i) kernelA(midL + 8 * i, outA + 8 * i);
  };
  uint32 seedL = 5;
  // The magnitudes are int64 because 2 * 2^30 + 1, the modulus of the draws below, does not fit
  // int32. Results must match exactly on both sides of 2^17 and 2^22.
  for (const int64 magnitudeL : {int64{128}, (int64{1} << 17) - 1, int64{1} << 17, (int64{1} << 22) - 1,
                                 int64{1} << 22, int64{1} << 30}) {
    for (int32 round = 0; round < 100; ++round) {
      int32 blockL[64];
      for (int32 i = 0; i < 64; ++i) {
        const int64 valueL = round < 2 ? ((i * 5 + round) % 3 == 0 ? -magnitudeL : magnitudeL)
                                       : static_cast<int64>(coderTestNext(seedL) % (2 * magnitudeL + 1)) - magnitudeL;
        blockL[i] = static_cast<int32>(valueL);
      }
      int32 expectL[64], outL[64];
      composedL(vpt_dct8, blockL, expectL);
      vpt_dct8x8(blockL, outL);
      EXPECT_EQ(std::vector<int32>(outL, outL + 64), std::vector<int32>(expectL, expectL + 64)) << magnitudeL;
      composedL(vpt_idct8, blockL, expectL);
      vpt_idct8x8(blockL, outL);
      EXPECT_EQ(std::vector<int32>(outL, outL + 64), std::vector<int32>(expectL, expectL + 64)) << magnitudeL;
    }
  }
}

}  // namespace
