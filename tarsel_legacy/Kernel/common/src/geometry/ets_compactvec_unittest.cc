// Compact vectors, compact matrices and compact affine maps.
#include "tarsel_legacy/Kernel/common/src/geometry/ets_compactvec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_compactalt.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_dotproduct.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatalt.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_startup.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_testmatrices.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// Reads through code(), so the tests compare sign-extended values whatever the width, not raw
// words.
std::vector<int32> compactCodes(const ets_CompactVec& vecA) {
  std::vector<int32> codesL;
  for (int32 i = 0; i < vecA.size(); ++i) codesL.push_back(vecA.code(i));
  return codesL;
}

// The matrix of width 5 with the row (1, 2) at offset 3.
ets_CompactMat compactOneRow() {
  // The row holds only its two stored columns, so with offset 3 it spans [3, 5) and just fits the
  // width of 5.
  ets_CompactMat matL;
  matL.widthE = 5;
  matL.heightE = 1;
  // At 16 bits the 2 gets code 32767; the 1 falls on 16383.5, which rounds to the even 16384 and
  // so comes back slightly above 1.
  matL.vecArrE.append().assign(ets_CompactVec(etsVec({1, 2}), 16));
  matL.offsArrE.append(3);
  return matL;
}

TEST(EtsCompactVecTest, Quantisation) {
  const ets_CompactVec vecL(etsVec({1, -0.5f, 0.25f}), 8);
  EXPECT_EQ(compactCodes(vecL), (std::vector<int32>{127, -64, 32}));  // rint(-63.5) = -64
  ASSERT_EQ(vecL.dataArrE.sizeE, 2);
  // Code 0 fills the low byte (127 = 0x7F) and code 1 the high byte (-64 = 0xC0); code 2 starts
  // the next word.
  EXPECT_EQ(static_cast<uint16>(vecL.dataArrE[0]), 0xC07F);
  EXPECT_EQ(vecL.dataArrE[1], 32);
  // The factor belongs to codes shifted up to 16 bits, hence the extra 256 = 2^(16 - 8) beside the
  // largest code 127.
  EXPECT_EQ(vecL.bwdFactorE, 1.0f / (127 * 256));
  ets_FloatVec expandedL;
  vecL.expand(expandedL);
  etsExpectNear(expandedL, etsVec({1, -64.0f / 127, 32.0f / 127}), 1e-7);
  // Codes across word boundaries, for every width; a width that fills its
  // words exactly leaves a last word of 0.
  const ets_FloatVec rampL = etsVec({0.9f, -1, 0.3f, -0.7f, 0.05f, 1, -0.2f, 0.6f, -0.95f});
  // The largest magnitude in the ramp is 1, so one code step is 1 / (2^(bits - 1) - 1): 1 at 2
  // bits, 1/127 at 8 bits.
  for (int32 bitsL = 2; bitsL <= 16; ++bitsL) {
    const ets_CompactVec packedL(rampL, bitsL);
    // Nine 5-bit codes take 45 bits and so 45 / 16 + 1 = 3 words; nine 16-bit codes fill 9 words
    // and get a tenth.
    EXPECT_EQ(packedL.dataArrE.sizeE, bitsL * 9 / 16 + 1);
    ets_FloatVec backL;
    packedL.expand(backL);
    const float stepL = 1.0f / ((1 << (bitsL - 1)) - 1);
    // Rounding to nearest is off by at most half a step; the 1e-6 leaves room for float
    // arithmetic.
    etsExpectNear(backL, rampL, stepL / 2 + 1e-6);
    for (int32 i = 0; i < 9; ++i) {
      // Compared exactly: expand() has to give the very float that the code, shifted to 16 bits,
      // gives with the factor.
      EXPECT_EQ(packedL.code(i) * std::ldexp(packedL.bwdFactorE, 16 - bitsL), backL[i]);
    }
  }
  // Eight 4-bit codes fill 32 bits, exactly two words, so the third word holds no code.
  const ets_CompactVec sixteenL(etsVec({1, 1, 1, 1, 1, 1, 1, 1}), 4);
  EXPECT_EQ(sixteenL.dataArrE.sizeE, 3);
  EXPECT_EQ(sixteenL.dataArrE[2], 0);
  // With a largest magnitude of 0 there is no scale to derive; factor and codes must come out as
  // 0, not as the result of a division by 0.
  const ets_CompactVec zeroL(etsVec({0, 0}), 6);
  EXPECT_EQ(zeroL.bwdFactorE, 0);
  EXPECT_EQ(compactCodes(zeroL), (std::vector<int32>{0, 0}));
  zeroL.expand(expandedL);
  EXPECT_EQ(etsValues(expandedL), (std::vector<float>{0, 0}));
  // One copy goes through all the refused calls below and is compared with vecL at the end, which
  // shows that none of them changed it.
  ets_CompactVec keptL = vecL;
  const std::string createL = "ert_Error void ets_CompactVec::create( const ets_FloatVec& vecA, int32 bitsA )";
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { keptL.create(rampL, 1); }),
            createL + "\nbitsA > 16 or bitsA < 2 not supported");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { keptL.create(rampL, 17); }),
            createL + "\nbitsA > 16 or bitsA < 2 not supported");
  // For an empty vector the error comes from the search for the maximum, so its text names
  // ebs_FloatArr::max and not create.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { keptL.create(ets_FloatVec(), 8); }),
            "ert_Error float ebs_FloatArr::max() const: array is empty");
  EXPECT_TRUE(static_cast<const ebs_Object&>(keptL) == vecL);
}

TEST(EtsCompactVecTest, DotProductsOnTheCodes) {
  const ets_FloatVec aL = etsVec({0.5f, -1, 0.25f, 0.75f, -0.125f, 0.3f, 0.9f});
  const ets_FloatVec bL = etsVec({-2, 1.5f, 3, -0.5f, 1, 2.5f, -1.25f});
  // The pairs cover equal and differing widths. With 5 or 6 bits some codes straddle two words:
  // the third 6-bit code lies in bits 12 to 17.
  for (const auto& [bitsA, bitsB] : {std::pair{4, 12}, {8, 8}, {16, 16}, {6, 6}, {5, 16}}) {
    const ets_CompactVec compactAL(aL, bitsA), compactBL(bL, bitsB);
    ets_FloatVec expandedAL, expandedBL;
    compactAL.expand(expandedAL);
    compactBL.expand(expandedBL);
    // The reference is built from the expansions, not from aL and bL, so quantisation error does
    // not count and a small tolerance is enough.
    const float expectedL = ets_dotProduct(expandedAL.dataE, expandedBL.dataE, 7);
    EXPECT_NEAR(compactAL * compactBL, expectedL, 1e-5) << bitsA << " " << bitsB;
    // Only the left side is quantised here; the floats of bL enter as they are.
    EXPECT_NEAR(compactAL.dotProduct(bL.dataE), ets_dotProduct(expandedAL.dataE, bL.dataE, 7), 1e-5)
        << bitsA;
  }
  const ets_CompactVec threeL(etsVec({1, 2, 3}), 8), fourL(etsVec({1, 2, 3, 4}), 8);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { threeL* fourL; }),
            "ert_Error float ets_CompactVec::operator*( const ets_CompactVec& vecA ):\nVectors "
            "have different size\n");
}

TEST(EtsCompactVecTest, StoredFormAndItsChecks) {
  ets_init();
  const ets_CompactVec vecL(etsVec({1, -0.5f, 0.25f}), 8);
  // The words print as signed 16-bit numbers: 0xC07F appears as -16257. The factor is 1 / 32512,
  // shown to six digits.
  EXPECT_EQ(tarselValueBytes(vecL, esm_IO_ASCII),
            "ets_CompactVec 1.00\nsize =       3\nbits =       8\nbwd factor = 3.07579e-05\n"
            "data arr =   ebs_ShortArr size = 2 ( -16257, 32 )\n");
  const ets_CompactVec binaryL =
      tarselValueRead<ets_CompactVec>(tarselValueBytes(vecL, esm_IO_BINARY), esm_IO_BINARY);
  EXPECT_TRUE(static_cast<const ebs_Object&>(binaryL) == vecL);
  const std::string textL = tarselValueBytes(vecL, esm_IO_ASCII);
  // Text is compared with text, not object with object, because the six printed digits of the
  // factor do not restore the exact float.
  EXPECT_EQ(tarselValueBytes(tarselValueRead<ets_CompactVec>(textL, esm_IO_ASCII), esm_IO_ASCII),
            textL);
  const std::string readL = "ert_Error esm_InStream& ets_CompactVec::read( esm_InStream& inA ): ";
  // Each record breaks one rule and meets the others. With 17 bits, three codes need 51 bits, so
  // four words are supplied; in the last case 5 codes of 8 bits need 40 bits, thus 3 words.
  const struct {
    const char* fields;
    std::string error;
  } casesL[] = {
      {"size = 3 bits = 1 bwd factor = 1 data arr = ebs_ShortArr size = 2 ( 1, 2 )",
       readL + "bits = 1 is outside [2, 16]"},
      {"size = 3 bits = 17 bwd factor = 1 data arr = ebs_ShortArr size = 4 ( 1, 2, 3, 4 )",
       readL + "bits = 17 is outside [2, 16]"},
      {"size = -1 bits = 8 bwd factor = 1 data arr = ebs_ShortArr size = 2 ( 1, 2 )",
       readL + "size = -1 is negative"},
      {"size = 5 bits = 8 bwd factor = 1 data arr = ebs_ShortArr size = 2 ( 1, 2 )",
       readL + "data arr holds 2 words, 3 needed for 5 codes of 8 bits"},
  };
  for (const auto& c : casesL) {
    // The target starts with known contents, so the comparison after the throw can show that a
    // refused read leaves them alone.
    ets_CompactVec targetL = vecL;
    EXPECT_EQ(tarselThrownText<ert_Error>([&] {
                tarselReadValue(targetL, std::string("ets_CompactVec 1.00\n") + c.fields,
                                esm_IO_ASCII);
              }),
              c.error);
    EXPECT_TRUE(static_cast<const ebs_Object&>(targetL) == vecL);
  }
  // Codes that fill their words exactly need no extra word.
  EXPECT_EQ(tarselValueRead<ets_CompactVec>(
                "ets_CompactVec 1.00 size = 2 bits = 8 bwd factor = 1 data arr = ebs_ShortArr "
                "size = 1 ( 258 )",
                esm_IO_ASCII)
                .code(1),
            1);
  // A default vector has 8 bits, and assigning floats keeps that width: 2 becomes 127, and -1
  // becomes -63.5, rounded to the even -64.
  ets_CompactVec targetL;
  static_cast<ebs_Object&>(targetL) = etsVec({2, -1});
  EXPECT_EQ(compactCodes(targetL), (std::vector<int32>{127, -64}));
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { static_cast<ebs_Object&>(targetL) = ebs_IntObj(); }),
            "ert_Error ebs_Object& ets_CompactVec::operator=( const ebs_Object& objectA ) : cannot "
            "convert class 'ebs_IntObj&' into 'ets_CompactVec&'");
}

TEST(EtsCompactMatTest, MapsConversionsAndChecks) {
  ets_init();
  const ets_CompactMat matL = compactOneRow();
  // The 16-bit codes of (1, 2) expand to 1.00003 and 2.
  etsExpectNear(matL.map(etsVec({0, 0, 0, 1, 2})), etsVec({5}), 1e-4);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { matL.map(etsVec({0, 0, 0, 1})); }),
            "ert_Error const ets_VectorMap& ets_CompactMat::map( const ets_FloatVec& inVecA, "
            "ets_FloatVec& outVecA ) const:\ninVecA has wrong size 4 - it should be 5");
  ets_FloatMat denseL;
  static_cast<ebs_Object&>(denseL) = matL;
  // The stored 1 expands to about 1.00003, so this holds only if the matrix comparison allows a
  // small difference.
  EXPECT_TRUE(denseL == etsMat({{0, 0, 0, 1, 2}}));
  // With vecE not yet set, the map gives the matrix product alone, 1 + 2 = 3; the offset -1 set
  // below lowers it to 2.
  ets_CompactAlt altL;
  altL.matE = matL;
  etsExpectNear(altL.map(etsVec({0, 0, 0, 1, 1})), etsVec({3}), 1e-4);
  altL.vecE = etsVec({-1});
  etsExpectNear(altL.map(etsVec({0, 0, 0, 1, 1})), etsVec({2}), 1e-4);
  ets_FloatAlt floatAltL;
  static_cast<ebs_Object&>(floatAltL) = altL;
  EXPECT_TRUE(floatAltL.matE == denseL);
  EXPECT_EQ(etsValues(floatAltL.vecE), (std::vector<float>{-1}));
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    // Writing, reading and writing again must give the same bytes in both forms.
    const std::string bytesL = tarselValueBytes(altL, typeL);
    EXPECT_EQ(tarselValueBytes(tarselValueRead<ets_CompactAlt>(bytesL, typeL), typeL), bytesL);
  }
  // A caller's matrix whose row leaves the width is refused by map.
  ets_CompactMat wideRowL = matL;
  // The row still has two elements, so offset 4 makes it end at 6, one past the width.
  wideRowL.offsArrE[0] = 4;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { wideRowL.map(etsVec({0, 0, 0, 1, 2})); }),
            "ert_Error const ets_VectorMap& ets_CompactMat::map( const ets_FloatVec& inVecA, "
            "ets_FloatVec& outVecA ) const: row 0 spans [4, 6), outside [0, 5)");
  // Stored matrices with spans outside the width, offsets and rows that do
  // not fit the height, and rows that are no compact vectors.
  const std::string goodL = tarselValueBytes(matL, esm_IO_ASCII);
  const std::string readL = "ert_Error esm_InStream& ets_CompactMat::read( esm_InStream& inA ): ";
  // Each case edits one field of a good record. The errors also fix the order of the checks:
  // height 2 disagrees with both arrays but is reported for the rows, and width -5 is reported
  // before any span.
  const struct {
    std::string from, to, error;
  } casesL[] = {
      {"offs arr = ebs_IntArr size = 1 ( 3 )", "offs arr = ebs_IntArr size = 1 ( 4 )",
       readL + "row 0 spans [4, 6), outside [0, 5)"},
      {"offs arr = ebs_IntArr size = 1 ( 3 )", "offs arr = ebs_IntArr size = 1 ( -1 )",
       readL + "row 0 spans [-1, 1), outside [0, 5)"},
      {"offs arr = ebs_IntArr size = 1 ( 3 )", "offs arr = ebs_IntArr size = 2 ( 3, 0 )",
       readL + "offs arr holds 2 offsets, height = 1"},
      {"height =   1", "height =   2", readL + "vec arr holds 1 rows, height = 2"},
      {"width =    5", "width =    -5", readL + "width = -5 is negative"},
  };
  for (const auto& c : casesL) {
    std::string textL = goodL;
    // Stops the test if the written form has changed; replace() with npos would otherwise throw
    // std::out_of_range.
    ASSERT_NE(textL.find(c.from), std::string::npos) << c.from;
    textL.replace(textL.find(c.from), c.from.size(), c.to);
    ets_CompactMat targetL = matL;
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { tarselReadValue(targetL, textL, esm_IO_ASCII); }),
              c.error);
    EXPECT_EQ(tarselValueBytes(targetL, esm_IO_ASCII), goodL);
  }
  ets_CompactMat otherRowL = matL;
  // The row array accepts objects of other classes, so the class of each element has to be checked
  // when the matrix is read.
  otherRowL.vecArrE.arrE[0].assign(ebs_IntObj(1));
  EXPECT_EQ(tarselThrownText<ert_Error>([&] {
              tarselValueRead<ets_CompactMat>(tarselValueBytes(otherRowL, esm_IO_BINARY),
                                              esm_IO_BINARY);
            }),
            readL + "vec arr element 0 is of class 'ebs_IntObj', not ets_CompactVec");
}

}  // namespace
