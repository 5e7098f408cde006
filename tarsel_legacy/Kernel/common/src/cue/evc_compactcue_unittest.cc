/*
 * Checks the packed cue from its bits up to its similarities. Small hand-computed vectors fix the
 * quantisation and the bit layout, then exports are read back, forged and compared. The
 * correlation is held against an element-by-element sum and the float dot product, and the packed
 * comparison against that of imported cues. Random cues come from seeded generators, so a failure
 * repeats. Forged exports need their checksum mended, or the import stops there and never reaches
 * the field under test.
 */
#include "tarsel_legacy/Kernel/common/src/cue/evc_compactcue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/cue/evc_cuetestsupport.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_sigmoid.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_startup.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// Takes the generator by reference, so that successive calls in a test give different cues.
evc_FloatCue compactTestRandomCue(std::mt19937& rngA, int32 sizeA) {
  std::normal_distribution<float> normalL;
  std::vector<float> valuesL(static_cast<size_t>(sizeA));
  for (float& v : valuesL) v = normalL(rngA);
  return evcTestFloatCue(valuesL);
}

// Sizes the buffer with exportArrSize() and expects exportArr() to report the same number of
// words, which ties the two methods together for each caller.
std::vector<uint32> compactTestExport(const evc_Cue& cueA) {
  std::vector<uint32> wordsL(static_cast<size_t>(cueA.exportArrSize()));
  EXPECT_EQ(cueA.exportArr(wordsL.data(), static_cast<int32>(wordsL.size())),
            static_cast<int32>(wordsL.size()));
  return wordsL;
}

// The sum wraps modulo 2^32, as the checksum rule needs; an intact export gives 0xFFFFFFFF.
uint32 compactTestSum(const std::vector<uint32>& wordsA) {
  uint32 sumL = 0;
  for (uint32 w : wordsA) sumL += w;
  return sumL;
}

// Sets word |indexA| and mends the checksum.
void compactTestForge(std::vector<uint32>& wordsA, size_t indexA, uint32 valueA) {
  wordsA[indexA] = valueA;
  // The old checksum must be out of the sum before the new one is taken. If the other words add up
  // to 5, word 9 becomes 0xFFFFFFFA.
  wordsA[9] = 0;
  wordsA[9] = 0xFFFFFFFFu - compactTestSum(wordsA);
}

}  // namespace

TEST(EvcCompactCueTest, CreatePacksQuantisedElements) {
  evc_init();
  evc_CompactCue cueL;
  // The largest magnitude, 1.0, is scaled to 2^15 - 1 = 32767, and -0.5 · 32767 = -16383.5 is
  // stored as -16384. The stream has (2 · 16 >> 4) + 1 = 3 words, of which the last is zero
  // padding.
  cueL.create(evcTestFloatCue({1.0f, -0.5f}), 16);
  ASSERT_EQ(cueL.dataArrE.sizeE, 3);
  EXPECT_EQ(cueL.dataArrE.dataE[0], 32767);
  EXPECT_EQ(cueL.dataArrE.dataE[1], -16384);
  EXPECT_EQ(cueL.dataArrE.dataE[2], 0);
  // The inv norm undoes the scaling: 32767 · (1 / 32767) is the original 1.0.
  EXPECT_FLOAT_EQ(cueL.invNormE, 1.0f / 32767.0f);

  // 6 bits: q = 31, elements 31, -16, 8 in 18 stream bits over 2 words.
  cueL.create(evcTestFloatCue({1.0f, -0.5f, 0.25f}), 6);
  ASSERT_EQ(cueL.dataArrE.sizeE, 2);
  // -0.5 · 31 = -15.5 becomes -16, which is 48 in 6 bits, and 0.25 · 31 = 7.75 becomes 8. The
  // third element covers stream bits 12 to 17, so its upper two bits fall into the second word.
  const uint32 e0 = 31, e1 = static_cast<uint32>(-16) & 63u, e2 = static_cast<uint32>(8);
  EXPECT_EQ(static_cast<uint16>(cueL.dataArrE.dataE[0]), (e0 | e1 << 6 | e2 << 12) & 0xFFFFu);
  EXPECT_EQ(static_cast<uint16>(cueL.dataArrE.dataE[1]), e2 >> 4);
  const uint16* dataL = reinterpret_cast<const uint16*>(cueL.dataArrE.dataE);
  // element() returns the value left-aligned in 16 bits, here shifted by 16 - 6 = 10: -16 gives
  // -16384 and 8 gives 8192. This puts elements of different widths on one scale.
  EXPECT_EQ(evc_CompactCue::element(dataL, 2, 6, 1), -16 << 10);
  EXPECT_EQ(evc_CompactCue::element(dataL, 2, 6, 2), 8 << 10);

  // Without a nonzero element there is nothing to scale by. An inv norm of 0 makes each
  // correlation with such a cue 0.
  cueL.create(evcTestFloatCue({0.0f, 0.0f}), 8);
  EXPECT_EQ(cueL.invNormE, 0.0f);
  EXPECT_EQ(cueL.dataArrE.dataE[0], 0);

  EXPECT_EQ(tarselThrownText<ert_Error>([&] { cueL.create(evcTestFloatCue({1.0f}), 17); }),
            "ert_Error void evc_CompactCue::create( const evc_FloatCue& cueA, int32 bitsA )\nbitsA "
            "> 16 or bitsA < 2 not supported");
  // One element more than maxSize.
  std::vector<float> largeL(4097, 1.0f);
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              cueL.create(evcTestFloatCue(largeL), 8);
            }).find("cueA is too large"),
            std::string::npos);
}

TEST(EvcCompactCueTest, ExportImportRoundTrip) {
  evc_init();
  std::mt19937 rngL(7);
  for (int32 bitsL : {2, 4, 6, 8, 11, 16}) {
    evc_CompactCue cueL;
    evc_FloatCue floatL = compactTestRandomCue(rngL, 40);
    floatL.formatIdE = 5;
    // This centre and the factor below are whole multiples of 1/65536 (0.25 is 16384 steps, -3.5
    // is -229376), so they survive the export exactly and can be compared with EXPECT_EQ. The
    // negative factor also covers the sign.
    floatL.fermiCenterE = 0.25f;
    floatL.fermiFactorE = -3.5f;
    cueL.create(floatL, bitsL);
    const std::vector<uint32> wordsL = compactTestExport(cueL);
    // Ten header words plus the data words: 40 elements of 11 bits are 440 bits, so (440 >> 5) +
    // 11 = 24.
    ASSERT_EQ(wordsL.size(), static_cast<size_t>((bitsL * 40 >> 5) + 11));
    EXPECT_EQ(compactTestSum(wordsL), 0xFFFFFFFFu);
    EXPECT_EQ(wordsL[0], 4 * wordsL.size());
    EXPECT_EQ(wordsL[1], 0x15010u);
    evc_CompactCue backL;
    EXPECT_EQ(backL.importArr(wordsL.data(), static_cast<int32>(wordsL.size())),
              static_cast<int32>(wordsL.size()));
    EXPECT_EQ(backL.formatIdE, 5);
    EXPECT_EQ(backL.fermiCenterE, 0.25f);
    EXPECT_EQ(backL.fermiFactorE, -3.5f);
    EXPECT_EQ(backL.sizeE, 40);
    EXPECT_EQ(backL.bitsE, bitsL);
    // The export keeps the inv norm in steps of 2^-32, about 2.3e-10, so it comes back close but
    // not always equal.
    EXPECT_NEAR(backL.invNormE, cueL.invNormE, 1e-9);
    // The import takes both halves of each 32-bit word and can therefore hold one 16-bit word more
    // than create made: at 8 bits 22 against 21. That is why the loop below runs over the size of
    // the original.
    EXPECT_EQ(backL.dataArrE.sizeE, 2 * ((bitsL * 40 >> 5) + 1));
    for (int32 i = 0; i < cueL.dataArrE.sizeE; ++i) {
      EXPECT_EQ(backL.dataArrE.dataE[i], cueL.dataArrE.dataE[i]);
    }
    EXPECT_FLOAT_EQ(backL.sim(cueL), cueL.sim(cueL));
    // The export of the import is the same export.
    EXPECT_EQ(compactTestExport(backL), wordsL);
  }
}

TEST(EvcCompactCueTest, ImportRefusesCorruptExports) {
  evc_init();
  evc_CompactCue cueL;
  // Four elements of 8 bits give (32 >> 5) + 11 = 12 export words.
  cueL.create(evcTestFloatCue({1.0f, -0.5f, 0.25f, 0.125f}), 8);
  const std::vector<uint32> goodL = compactTestExport(cueL);
  const std::string prefixL =
      "ert_Error int32 evc_CompactCue::importArr( const uint32* arrA, int32 arrSizeA ):\n";
  struct {
    const char* name;
    size_t index;
    uint32 value;
    // Whether the checksum is recomputed after the change. With it the import gets as far as the
    // damaged field; without it the checksum itself is what fails.
    bool mend;
    // How many words at the end are withheld from the length passed in; the vector itself stays
    // whole.
    int32 trim;
    const char* text;
    // The packed similarity checks only sizes and fields.
    bool simRefuses = true;
  } const casesL[] = {
      {"short buffer", 0, goodL[0], false, 1, "Corrupt data"},
      {"checksum", 10, goodL[10] ^ 1u, false, 0, "Checksum error", false},
      {"word 0 below 4", 0, 3, false, 0, "Checksum error", false},
      {"class", 1, 0x15007, true, 0, "Format Error (Different object associated)", false},
      {"export format", 2, 1, true, 0, "Format Error (Unsupported export format number)", false},
      {"bits 17", 8, 17, true, 0, "Corrupt data"},
      {"bits 1", 8, 1, true, 0, "Corrupt data"},
      {"size beyond words", 7, 400, true, 0, "Corrupt data"},
      {"huge size", 7, 0x80000000u, true, 0, "Corrupt data"},
  };
  // A size of 400 at 8 bits would need 111 words where 12 are given. The size 0x80000000 times 8
  // wraps to 0 in 32 bits, so it passes any check that looks at a 32-bit product alone.
  for (const auto& caseL : casesL) {
    std::vector<uint32> wordsL = goodL;
    if (caseL.mend) {
      compactTestForge(wordsL, caseL.index, caseL.value);
    } else {
      wordsL[caseL.index] = caseL.value;
    }
    evc_CompactCue targetL;
    const int32 givenL = static_cast<int32>(wordsL.size()) - caseL.trim;
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { targetL.importArr(wordsL.data(), givenL); }),
              prefixL + caseL.text)
        << caseL.name;
    // The cases with index 0 are left out here; a truncated export given to the packed similarity
    // is tested in CorrelationAndSimilarity.
    if (!caseL.simRefuses || caseL.index == 0) continue;
    EXPECT_EQ(tarselThrownText<ert_Error>([&] {
                evc_CompactCue::sim(wordsL.data(), givenL, goodL.data(),
                                    static_cast<int32>(goodL.size()), evc_SM_RAW_SIM);
              }),
              "ert_Error float evc_CompactCue::sim( const uint32* arr1A, int32 arr1SizeA, const "
              "uint32* arr2A, int32 arr2SizeA ):\nCorrupt data")
        << caseL.name;
  }
  // Exports of more elements than create makes are taken as long as the
  // integer correlation cannot overflow.
  auto exportOfL = [](uint32 sizeA) {
    // Each byte 0x81 is an 8-bit element of -127, close to the largest magnitude, which drives the
    // correlation near its limit. The fill also lands in the fields that are not set below.
    std::vector<uint32> wordsL(10 + (sizeA * 8 >> 5) + 1, 0x81818181u);
    wordsL[0] = static_cast<uint32>(4 * wordsL.size());
    wordsL[1] = 0x15010;
    wordsL[2] = 0;
    wordsL[7] = sizeA;
    // Sets the width to 8 bits. It has to be the last change, as it computes the checksum over all
    // the words.
    compactTestForge(wordsL, 8, 8);
    return wordsL;
  };
  for (uint32 sizeL : {5000u, 8191u}) {
    const std::vector<uint32> wordsL = exportOfL(sizeL);
    evc_CompactCue largeL;
    EXPECT_EQ(largeL.importArr(wordsL.data(), static_cast<int32>(wordsL.size())),
              static_cast<int32>(wordsL.size()));
    EXPECT_EQ(largeL.sizeE, static_cast<int32>(sizeL));
    const uint16* dataL = reinterpret_cast<const uint16*>(largeL.dataArrE.dataE);
    // Each element is left-aligned to -127 · 256 and adds 127 · 127 · 16 = 258064. For 8191
    // elements that makes 2113802224, still below 2^31.
    EXPECT_EQ(evc_CompactCue::rawCorrl(dataL, sizeL, 8, dataL, sizeL, 8),
              static_cast<int32>(sizeL) * 127 * 127 * 16);
  }
  // With up to 2^18 per element, 8192 elements could reach 2^31, one more than int32 holds, so the
  // import has to refuse this size.
  const std::vector<uint32> tooLargeL = exportOfL(8192);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] {
              cueL.importArr(tooLargeL.data(), static_cast<int32>(tooLargeL.size()));
            }),
            prefixL + "Corrupt data");
  // Three words cannot even hold the ten header words.
  std::vector<uint32> smallL(3);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { cueL.exportArr(smallL.data(), 3); }),
            "ert_Error int32 evc_CompactCue::exportArr( uint32* arrA, int32 arrSizeA ) "
            "const:\nbuffer too small");
}

TEST(EvcCompactCueTest, CorrelationAndSimilarity) {
  evc_init();
  std::mt19937 rngL(11);
  const evc_FloatCue aL = compactTestRandomCue(rngL, 40);
  // The specialised widths agree with the element-by-element sum, also for
  // sizes that end inside a byte or a group of fields.
  for (int32 sizeL : {40, 41, 42, 43}) {
    const evc_FloatCue xL = compactTestRandomCue(rngL, sizeL);
    const evc_FloatCue yL = compactTestRandomCue(rngL, sizeL);
    for (int32 bitsL : {3, 4, 6, 8, 13, 16}) {
      evc_CompactCue cxL;
      evc_CompactCue cyL;
      cxL.create(xL, bitsL);
      cyL.create(yL, bitsL);
      const uint16* dxL = reinterpret_cast<const uint16*>(cxL.dataArrE.dataE);
      const uint16* dyL = reinterpret_cast<const uint16*>(cyL.dataArrE.dataE);
      int32 expectedL = 0;
      for (int32 i = 0; i < sizeL; ++i) {
        const int32 exL = evc_CompactCue::element(dxL, cxL.dataArrE.sizeE, bitsL, i);
        const int32 eyL = evc_CompactCue::element(dyL, cyL.dataArrE.sizeE, bitsL, i);
        // Adding 2048, half of 4096, rounds each product before the shift. This must happen per
        // element, since rounding the finished sum once would give another result. Two elements of
        // 32767 add 262128.
        expectedL += (exL * eyL + 2048) >> 12;
      }
      EXPECT_EQ(evc_CompactCue::rawCorrl(dxL, sizeL, bitsL, dyL, sizeL, bitsL), expectedL)
          << sizeL << " elements, " << bitsL << " bits";
    }
  }
  // Mixed widths (generic path): 4 against 8 bits.
  evc_CompactCue c4L;
  evc_CompactCue c8L;
  c4L.create(aL, 4);
  c8L.create(aL, 8);
  // Both are the float dot product within their quantisation.
  double dotL = 0;
  for (int32 i = 0; i < 40; ++i) dotL += aL.vecE.dataE[i] * aL.vecE.dataE[i];
  EXPECT_NEAR(c8L.rawCorrelation(c8L), dotL, 0.05 * dotL + 1.0);
  // At 4 bits the largest element is scaled to 7 rather than 127, so the tolerance is much wider
  // than for 8 bits. The pair also shows that the two widths need not agree.
  EXPECT_NEAR(c4L.rawCorrelation(c8L), dotL, 0.25 * dotL + 1.0);
  // With centre 0 and factor 20 the similarity is the sigmoid of 20 times the raw correlation.
  EXPECT_FLOAT_EQ(c8L.sim(c8L), evc_sigmoid(20.0f * c8L.rawCorrelation(c8L)));

  evc_CompactCue otherSizeL;
  otherSizeL.create(compactTestRandomCue(rngL, 39), 8);
  // The formats agree, so the comparison gets as far as rawCorrl, whose signature appears in the
  // error.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { c8L.sim(otherSizeL); }),
            "ert_Error int32 evc_CompactCue::rawCorrl( const uint16* data1A, uint32 size1A, "
            "uint32 bits1A, const uint16* data2A, uint32 size2A, uint32 bits2A ):\nComparing "
            "cues of different sizes is currently not supported\n");
  evc_CompactCue otherFormatL = c8L;
  // Differs from c8L in the format id alone, so no other check can cause the refusal.
  otherFormatL.formatIdE = 3;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { c8L.sim(otherFormatL); }),
            "ert_Error float evc_CompactCue::sim( const evc_Cue& cueA ) const:\nCues have "
            "incompatible formats\nThe templates were probably generated by incompatible "
            "converter modules");
  // Float and compact cues refuse each other in both directions, each with its own text.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { aL.sim(c8L); }),
            "ert_Error float evc_FloatCue::sim( const evc_Cue& cueA ) const:\ncannot compare "
            "with evc_CompactCue");
  EXPECT_NE(tarselThrownText<ert_Error>([&] { c8L.sim(aL); })
                .find("cannot compare with "
                      "evc_FloatCue\nThe templates"),
            std::string::npos);

  // Packed similarity of the exports is that of the cues (standard map,
  // clamped).
  const std::vector<uint32> e8L = compactTestExport(c8L);
  EXPECT_NEAR(evc_CompactCue::sim(e8L.data(), static_cast<int32>(e8L.size()), e8L.data(),
                                  static_cast<int32>(e8L.size()), evc_SM_STD_FERMI_SIM),
              c8L.sim(c8L), 1e-5);
  std::vector<uint32> otherIdL = e8L;
  // Word 3 is the format id. With the checksum mended, the two exports differ in their formats and
  // nothing else that matters.
  compactTestForge(otherIdL, 3, 9);
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              evc_CompactCue::sim(e8L.data(), static_cast<int32>(e8L.size()), otherIdL.data(),
                                  static_cast<int32>(otherIdL.size()), evc_SM_RAW_SIM);
            }).find("Cues are not comparable"),
            std::string::npos);
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              // A length of 5 ends inside the ten header words.
              evc_CompactCue::sim(e8L.data(), 5, e8L.data(), static_cast<int32>(e8L.size()),
                                  evc_SM_RAW_SIM);
            }).find("Corrupt cue data"),
            std::string::npos);
}

// The packed comparison of two exports is exactly the object comparison
// of the cues read back from them, for every map and width; the cues that
// wrote the exports differ from it only by the export's fixed point.
TEST(EvcCompactCueTest, PackedSimEqualsReadBackCues) {
  evc_init();
  std::mt19937 rngL(13);
  std::uniform_real_distribution<float> uniformL(0.0f, 1.0f);
  for (int32 bitsL : {2, 4, 5, 6, 8, 16}) {
    for (int32 pairL = 0; pairL < 40; ++pairL) {
      // Pairs from opposite to equal, with centres and factors off the
      // export's fixed-point steps.
      evc_FloatCue aL = compactTestRandomCue(rngL, 41);
      evc_FloatCue bL = compactTestRandomCue(rngL, 41);
      // From -1 to 1: near -1 the second cue points away from the first, near 1 it almost equals
      // it, and the 0.3 share of noise keeps the pairs from being exact multiples.
      const float mixL = uniformL(rngL) * 2.0f - 1.0f;
      for (int32 i = 0; i < 41; ++i)
        bL.vecE.dataE[i] = mixL * aL.vecE.dataE[i] + 0.3f * bL.vecE.dataE[i];
      // With unit length the raw correlation is about the cosine of the pair, between -1 and 1, so
      // negative values exercise the lower clamp.
      aL.vecE.normalize();
      bL.vecE.normalize();
      aL.fermiCenterE = uniformL(rngL) - 0.5f;
      bL.fermiCenterE = uniformL(rngL);
      aL.fermiFactorE = 2.0f + 20.0f * uniformL(rngL);
      bL.fermiFactorE = 2.0f + 20.0f * uniformL(rngL);
      evc_CompactCue caL;
      evc_CompactCue cbL;
      caL.create(aL, bitsL);
      cbL.create(bL, bitsL);
      const std::vector<uint32> eaL = compactTestExport(caL);
      const std::vector<uint32> ebL = compactTestExport(cbL);
      evc_CompactCue raL;
      evc_CompactCue rbL;
      raL.importArr(eaL.data(), static_cast<int32>(eaL.size()));
      rbL.importArr(ebL.data(), static_cast<int32>(ebL.size()));
      for (const evc_SimMapType mapL :
           {evc_SM_RAW_SIM, evc_SM_STD_FERMI_SIM, evc_SM_SOFT_FERMI_SIM}) {
        const float packedL = evc_CompactCue::sim(eaL.data(), static_cast<int32>(eaL.size()),
                                                  ebL.data(), static_cast<int32>(ebL.size()), mapL);
        // Compared exactly, because both sides start from the same exported words; even a
        // different order of float operations in one of them could break this.
        EXPECT_EQ(packedL, std::clamp(raL.mappedSim(rbL, mapL), 0.0f, 1.0f))
            << bitsL << " bits, map " << mapL;
        // The original cues keep their unrounded centre, factor and inv norm, so a small tolerance
        // is needed here.
        EXPECT_NEAR(packedL, std::clamp(caL.mappedSim(cbL, mapL), 0.0f, 1.0f), 1e-4)
            << bitsL << " bits, map " << mapL;
      }
      // Ties the standard map to the member sim(), without a clamp on that side, for cues whose
      // centres and factors differ.
      EXPECT_EQ(evc_CompactCue::sim(eaL.data(), static_cast<int32>(eaL.size()), ebL.data(),
                                    static_cast<int32>(ebL.size()), evc_SM_STD_FERMI_SIM),
                raL.sim(rbL));
    }
  }
}

TEST(EvcCompactCueTest, SimMapNames) {
  EXPECT_EQ(evc_simMapType("evc_SM_RAW_SIM"), evc_SM_RAW_SIM);
  EXPECT_EQ(evc_simMapType("evc_SM_SOFT_FERMI_SIM"), evc_SM_SOFT_FERMI_SIM);
  EXPECT_STREQ(evc_name(evc_SM_STD_FERMI_SIM), "evc_SM_STD_FERMI_SIM");
  EXPECT_EQ(tarselThrownText<ert_Error>([] { evc_name(static_cast<evc_SimMapType>(3)); }),
            "ert_Error const char* evc_name( evc_SimMapType typeA ): unhandled type value '3'");
  // The beginning of a valid name is not enough; the whole name has to match.
  EXPECT_EQ(tarselThrownText<ert_Error>([] { evc_simMapType("evc_SM_RAW"); }),
            "ert_Error evc_SimMapType evc_simMapType( const char* nameA ): could not parse "
            "'evc_SM_RAW'");
  // Unlike evc_name, evc_mapSim does not throw for an unknown type but returns 0.
  EXPECT_EQ(evc_mapSim(static_cast<evc_SimMapType>(7), 0.5f, 0.0f, 1.0f), 0.0f);
}
