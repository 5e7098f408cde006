/*
 * Checks the 16-bit jet array against the jet graph it is quantised from and the bit-packed
 * reduced array it converts to and from. Three helpers supply the data: one builds a graph of
 * three differing jets, one exports a cue to words, one returns the error text of an import into a
 * new array. The tests then go through conversion, packing limits, storing one jet, word buffers
 * with altered headers, and text streams with altered sizes. Each test calls egc_init() before it
 * builds an array. Refused input is checked twice over: by the error text and by the target
 * keeping its earlier contents.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphcompactcuearr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphhomcuearr.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphreducedcuearr.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_gabortestsupport.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_startup.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuetestsupport.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

// Three jets of the 5 × 8 bank: the test jet shifted by (j, 0.5·j).
egc_APhHomCueArr compactTestGraph() {
  egc_GaborParam bankL;
  bankL.init(5, 8, 1.5708, 0.7071, 6.2832, 10);
  egc_APhHomCueArr arrL;
  arrL.create(3, bankL);
  const egc_APhCue jetL = egcTestJet(bankL);
  // The shifts (0, 0), (1, 0.5) and (2, 1) make the jets differ, so a mix-up of nodes in the
  // layout shows as wrong values.
  for (int32 j = 0; j < 3; ++j) arrL.cue(j, egcTestShifted(jetL, 1.0f * j, 0.5f * j));
  return arrL;
}

std::vector<uint32> compactTestExport(const evc_Cue& cueA) {
  // exportArrSize() sizes the buffer and exportArr() must report the same count. The check is an
  // EXPECT, since a fatal assertion cannot be used in a function that returns a value.
  std::vector<uint32> wordsL(static_cast<size_t>(cueA.exportArrSize()));
  EXPECT_EQ(cueA.exportArr(wordsL.data(), static_cast<int32>(wordsL.size())),
            static_cast<int32>(wordsL.size()));
  return wordsL;
}

// Returns the text thrown by an import into a new Arr. A negative sizeA passes the full length; a
// smaller one only claims a shorter buffer, the words themselves stay.
template <class Arr>
std::string compactTestImportError(const std::vector<uint32>& wordsA, int32 sizeA = -1) {
  Arr arrL;
  return egcThrown([&] {
    arrL.importArr(wordsA.data(), sizeA < 0 ? static_cast<int32>(wordsA.size()) : sizeA);
  });
}

}  // namespace

TEST(EgcCompactCueArrTest, QuantisesUnitJetsAndPacksLosslesslyAt30Bits) {
  egc_init();
  const egc_APhHomCueArr homL = compactTestGraph();
  egc_APhCompactCueArr compactL;
  // The cast selects the overload for any ebs_Object, which finds the conversion by the class of
  // its source.
  compactL = static_cast<const ebs_Object&>(homL);
  EXPECT_EQ(compactL.size(), 3);
  EXPECT_EQ(compactL.blockSizeE, 40);
  EXPECT_EQ(compactL.levelsE, 5);
  EXPECT_EQ(compactL.directionsE, 8);
  EXPECT_FLOAT_EQ(compactL.maximumE, 1.5708f);
  // 3 jets × 40 coefficients × 2 values; fatal on mismatch because the loops below index up to
  // 239.
  ASSERT_EQ(compactL.dataE.sizeE, 240);
  for (int32 q = 0; q < 3; ++q) {
    const auto& jetL = dynamic_cast<const egc_APhCue&>(homL.cue(q));
    for (int32 j = 0; j < 40; ++j) {
      // The jets of the graph are used here without normalising them, which matches only because
      // they already have unit norm. A magnitude of 0.25 is stored as 4096.
      EXPECT_EQ(compactL.dataE.dataE[2 * (q * 40 + j)], std::lrint(jetL.dataE[j].absE * 16384.0f));
      EXPECT_EQ(compactL.dataE.dataE[2 * (q * 40 + j) + 1], jetL.dataE[j].phaseE);
    }
  }
  // 14 + 16 bits give the compact values back; fewer bits the words needed.
  egc_APhReducedCueArr reducedL;
  reducedL = static_cast<const ebs_Object&>(compactL);
  // 120 coefficients of 30 bits are 3600 bits or 112.5 words, rounded up to 113.
  EXPECT_EQ(reducedL.dataE.sizeE, (30 * 120 + 31) / 32);
  egc_APhCompactCueArr backL;
  backL = static_cast<const ebs_Object&>(reducedL);
  EXPECT_EQ(backL.dataE.sizeE, 240);
  for (int32 i = 0; i < 240; ++i) EXPECT_EQ(backL.dataE.dataE[i], compactL.dataE.dataE[i]) << i;
  EXPECT_EQ(backL.blockSizeE, 40);
  EXPECT_EQ(backL.maximumE, compactL.maximumE);
  // From the jet array directly.
  egc_APhReducedCueArr directL;
  // The bit widths must be set before the assignment, which packs with them: 11 × 120 = 1320 bits
  // fill 42 words.
  directL.absBitsE = 6;
  directL.phsBitsE = 5;
  directL = static_cast<const ebs_Object&>(homL);
  EXPECT_EQ(directL.dataE.sizeE, (11 * 120 + 31) / 32);
  ebs_ShortArr unpackedL;
  directL.extractCues(unpackedL);
  ASSERT_EQ(unpackedL.sizeE, 240);
  for (int32 i = 0; i < 240; i += 2) {
    // Six of 14 magnitude bits leave a step of 256 and clear the low 8 bits. Rounding alone errs
    // by 128 at most, but the top code 63 unpacks to 16128, which is 256 short of a full 16384.
    // Five of 16 phase bits leave a step of 2048 and clear the low 11 bits.
    EXPECT_NEAR(unpackedL.dataE[i], compactL.dataE.dataE[i], 256) << i;
    EXPECT_EQ(unpackedL.dataE[i] & 255, 0);
    EXPECT_EQ(unpackedL.dataE[i + 1] & 2047, 0);
  }
  int16 smallL[10];
  EXPECT_EQ(egcThrown([&] { directL.extractCues(smallL, 10); }),
            "void egc_APhReducedCueArr::extractCues( int16* arrA, int32 arrSizrA ) const:\n"
            "arrSizeA 10 is too small (240 required)\n");
  for (const ebs_Object* objectL :
       std::vector<const ebs_Object*>{&compactL, &reducedL, &directL}) {
    evcTestRoundTrip(*objectL);
  }
  EXPECT_NE(egcThrown([&] { compactL = static_cast<const ebs_Object&>(egcTestBank()); })
                .find("cannot convert class 'egc_GaborParam&' into 'egc_APhCompactCueArr&'"),
            std::string::npos);
  EXPECT_EQ(egcThrown([&] { compactL.cue(0); }),
            "const evc_Cue& egc_APhCompactCueArr::cue( int32 indexA ) const:\nFunction is not "
            "implemented");
}

TEST(EgcCompactCueArrTest, PackingRefusesBitsOutOfRangeSaturatesMagnitudesAndWrapsPhases) {
  egc_init();
  egc_APhCompactCueArr compactL;
  // One level by two directions gives two coefficients, so four values.
  compactL.create(1, egcTestBank(1, 2));
  ASSERT_EQ(compactL.dataE.sizeE, 4);
  const std::string prefixL =
      "egc_APhReducedCueArr& egc_APhReducedCueArr::operator=( const egc_APhCompactCueArr& "
      "aphCompactCueArrA ):\n";
  // Each case is one step outside a limit while the other width is valid. The refusal must come
  // before the target takes over any sizes, hence the check that cuesE is still 0.
  struct BitsCase {
    int16 absBitsE;
    int16 phsBitsE;
    const char* errorE;
  } const bitsCasesL[] = {
      {0, 16, "absBitsE = '0' is out of allowed range [1,14]"},
      {15, 16, "absBitsE = '15' is out of allowed range [1,14]"},
      {14, 0, "phsBitsE = '0' is out of allowed range [1,16]"},
      {14, 17, "phsBitsE = '17' is out of allowed range [1,16]"},
  };
  for (const BitsCase& caseL : bitsCasesL) {
    egc_APhReducedCueArr reducedL;
    reducedL.absBitsE = caseL.absBitsE;
    reducedL.phsBitsE = caseL.phsBitsE;
    EXPECT_EQ(egcThrown([&] { reducedL = static_cast<const ebs_Object&>(compactL); }),
              prefixL + caseL.errorE);
    EXPECT_EQ(reducedL.cuesE, 0);
  }
  // (bits, stored magnitude, phase) -> unpacked magnitude and phase.
  struct FieldCase {
    // Magnitudes round to the nearest step of 2^(14 - bits) and stop at the highest code. With 8
    // bits the step is 64, so 100 becomes code 2 and returns as 128. With 13 bits 16383 would
    // round to code 8192, is held at 8191 and returns as 16382.
    int16 absBitsE;
    int16 phsBitsE;
    int16 magnitudeE;
    // Phases round to steps of 2^(16 - bits), halves upwards, and wrap. With 8 bits 300 becomes
    // 256, -128 becomes 0 and -129 becomes -256. With one bit 16384 rounds up to 32768, which as a
    // 16-bit value is -32768.
    int16 phaseE;
    int16 magnitudeBackE;
    int16 phaseBackE;
  } const fieldCasesL[] = {
      {14, 16, 16383, -32768, 16383, -32768},
      // A unit jet with all its energy in one coefficient keeps it.
      {14, 16, 16384, 5, 16383, 5},
      {13, 16, 16383, 5, 16382, 5},
      {8, 8, 100, 300, 128, 256},
      // Within half a step below a full turn the phase wraps to 0.
      {8, 8, 0, -1, 0, 0},
      {8, 8, 0, -128, 0, 0},
      {8, 8, 0, -129, 0, -256},
      {1, 1, 16384, 16384, 8192, -32768},
  };
  for (const FieldCase& caseL : fieldCasesL) {
    // Only coefficient 0 is set; the other keeps the zeros from create().
    compactL.dataE.dataE[0] = caseL.magnitudeE;
    compactL.dataE.dataE[1] = caseL.phaseE;
    egc_APhReducedCueArr reducedL;
    reducedL.absBitsE = caseL.absBitsE;
    reducedL.phsBitsE = caseL.phsBitsE;
    reducedL = static_cast<const ebs_Object&>(compactL);
    ebs_ShortArr backL;
    reducedL.extractCues(backL);
    ASSERT_EQ(backL.sizeE, 4);
    EXPECT_EQ(backL.dataE[0], caseL.magnitudeBackE) << caseL.absBitsE << " " << caseL.magnitudeE;
    EXPECT_EQ(backL.dataE[1], caseL.phaseBackE) << caseL.phsBitsE << " " << caseL.phaseE;
  }
  // Nothing to pack: no words.
  egc_APhCompactCueArr emptyL;
  emptyL.create(0, egcTestBank());
  egc_APhReducedCueArr reducedL;
  reducedL = static_cast<const ebs_Object&>(emptyL);
  EXPECT_EQ(reducedL.dataE.sizeE, 0);
  // The reduced form has 11 header words, so without jets the header is all that is exported.
  EXPECT_EQ(reducedL.exportArrSize(), 11);
}

TEST(EgcCompactCueArrTest, StoresSingleJetsWithChecks) {
  egc_init();
  const egc_GaborParam bankL = egcTestBank();
  egc_APhCompactCueArr compactL;
  compactL.create(2, bankL);
  egc_APhCue jetL = egcTestJet(bankL);
  // Tripling the magnitudes shows that cue() normalises what it stores. It works on a copy, so
  // jetL must be normalised separately below to give the expected values.
  for (int32 i = 0; i < jetL.sizeE; ++i) jetL.dataE[i].absE *= 3.0f;
  compactL.cue(1, jetL);
  jetL.normalize();
  for (int32 j = 0; j < 12; ++j) {
    EXPECT_EQ(compactL.dataE.dataE[2 * (12 + j)], std::lrint(jetL.dataE[j].absE * 16384.0f));
  }
  // Storing jet 1 must leave jet 0 with the zeros from create().
  EXPECT_EQ(compactL.dataE.dataE[0], 0);
  const std::string prefixL =
      "void egc_APhCompactCueArr::cue( int32 indexA, const evc_Cue& cueA ) const:\n";
  EXPECT_EQ(egcThrown([&] { compactL.cue(2, jetL); }),
            prefixL + "indexA (2) is out of range [ 0, 1 ]");
  EXPECT_EQ(egcThrown([&] { compactL.cue(0, egcTestJet(egcTestBank(2, 4))); }),
            prefixL + "cueA (egc_APhCue) has incorrect gabor parameter");
  EXPECT_EQ(egcThrown([&] { compactL.cue(0, egc_AbsCue()); }),
            prefixL + "cueA (egc_AbsCue) must be egc_APhCue");
  // A bank not built regularly: the numbers from its wave vectors.
  egc_GaborParam explicitL = egcTestBank(3, 4, 2.0, 0.5);
  // With both counts at zero the bank no longer states its shape, yet 3 levels, 4 directions,
  // maximum 2 and factor 0.5 must come back.
  explicitL.levelsE = 0;
  explicitL.directionsE = 0;
  compactL.create(1, explicitL);
  EXPECT_EQ(compactL.levelsE, 3);
  EXPECT_EQ(compactL.directionsE, 4);
  EXPECT_FLOAT_EQ(compactL.maximumE, 2.0f);
  EXPECT_FLOAT_EQ(compactL.factorE, 0.5f);
  EXPECT_FLOAT_EQ(compactL.sigmaE, 6.2832f);
}

TEST(EgcCompactCueArrTest, BuffersRoundTripAndRefuseForgedHeaders) {
  egc_init();
  egc_APhCompactCueArr compactL;
  compactL = static_cast<const ebs_Object&>(compactTestGraph());
  const std::vector<uint32> compactWordsL = compactTestExport(compactL);
  ASSERT_EQ(compactWordsL.size(), 12u + 120u);
  EXPECT_EQ(compactWordsL[0], 132u);
  EXPECT_EQ(compactWordsL[1], 0x16020u);
  EXPECT_EQ(compactWordsL[11], 240u);
  // The casts through uint16 keep a negative phase from filling the upper half with sign bits when
  // it is widened.
  EXPECT_EQ(compactWordsL[12], static_cast<uint16>(compactL.dataE.dataE[0]) |
                                   (static_cast<uint32>(static_cast<uint16>(compactL.dataE.dataE[1])) << 16));
  egc_APhCompactCueArr backL;
  // The size passed may exceed the packed length; the result is word 0, here 132, and not the size
  // offered.
  EXPECT_EQ(backL.importArr(compactWordsL.data(), 200), 132);
  EXPECT_EQ(compactTestExport(backL), compactWordsL);

  egc_APhReducedCueArr reducedL;
  reducedL.absBitsE = 9;
  reducedL.phsBitsE = 7;
  reducedL = static_cast<const ebs_Object&>(compactL);
  const std::vector<uint32> reducedWordsL = compactTestExport(reducedL);
  // 9 + 7 = 16 bits for 120 coefficients fill exactly 60 words, 71 with the header.
  EXPECT_EQ(reducedWordsL[0], 11u + (16u * 120u + 31u) / 32u);
  EXPECT_EQ(reducedWordsL[3], 9u | (7u << 16));
  EXPECT_EQ(reducedWordsL[4], 5u | (8u << 16));
  egc_APhReducedCueArr reducedBackL;
  reducedBackL.importArr(reducedWordsL.data(), static_cast<int32>(reducedWordsL.size()));
  EXPECT_EQ(compactTestExport(reducedBackL), reducedWordsL);
  // A reduced buffer imports into a compact array as its expansion.
  egc_APhCompactCueArr expandedL;
  expandedL = static_cast<const ebs_Object&>(reducedL);
  // backL still holds the unreduced values, so equality with expandedL also shows that the import
  // replaces them.
  backL.importArr(reducedWordsL.data(), static_cast<int32>(reducedWordsL.size()));
  EXPECT_EQ(compactTestExport(backL), compactTestExport(expandedL));

  const std::string compactSigL = "int32 egc_APhCompactCueArr::importArr( const uint32* arrA, int32 arrSizeA ):\n";
  const std::string reducedSigL = "int32 egc_APhReducedCueArr::importArr( const uint32* arrA, int32 arrSizeA ):\n";
  // The reverse direction is refused: a reduced array does not import the compact form.
  EXPECT_EQ(compactTestImportError<egc_APhReducedCueArr>(compactWordsL),
            reducedSigL + "Object id mismatch (detected id is of object egc_APhCompactCueArr)\n");
  EXPECT_EQ(compactTestImportError<egc_APhCompactCueArr>(compactWordsL, 131),
            compactSigL + "Buffer too small\n");
  // (word, value) changes to each form and the error they give.
  struct ForgeCase {
    bool compactE;
    size_t wordE;
    // For the compact form 240 values must equal 2 × 40 × 3 and word 0 must equal 12 + 240 / 2, so
    // 238, 242, a block size of 39 and 4 cues each break a relation. For the reduced form 15 and
    // 17 bits exceed the limits of 14 and 16, while 9 + 8 bits are allowed but would need 64 words
    // instead of 60.
    uint32 valueE;
    const char* errorE;
  } const casesL[] = {
      {true, 2, 101, "Version mismatch\n"},
      {true, 11, 238, "Data corrupt\n"},
      {true, 11, 242, "Data corrupt\n"},
      {true, 3, 39, "Data corrupt\n"},
      {true, 4, 4, "Data corrupt\n"},
      {true, 0, 131, "Data corrupt\n"},
      {true, 0, 5, "Data corrupt\n"},
      {true, 1, 0x15007, "Object id mismatch (detected id is of object evc_CueArr)\n"},
      {true, 1, 0x7777777, "Object id mismatch (detected id is of object unknown)\n"},
      {false, 2, 101, "Version mismatch\n"},
      {false, 3, 15u | (7u << 16), "Data corrupt\n"},
      {false, 3, 9u | (17u << 16), "Data corrupt\n"},
      {false, 3, 9u | (8u << 16), "Data corrupt\n"},
      {false, 4, 5u | (9u << 16), "Data corrupt\n"},
      {false, 9, 0x40000000u, "Data corrupt\n"},
      {false, 10, 59, "Data corrupt\n"},
  };
  for (const ForgeCase& caseL : casesL) {
    // A new copy for each case, so that one changed word is the only difference from a valid
    // buffer.
    std::vector<uint32> wordsL = caseL.compactE ? compactWordsL : reducedWordsL;
    wordsL[caseL.wordE] = caseL.valueE;
    if (caseL.compactE) {
      EXPECT_EQ(compactTestImportError<egc_APhCompactCueArr>(wordsL), compactSigL + caseL.errorE)
          << caseL.wordE;
    } else {
      EXPECT_EQ(compactTestImportError<egc_APhReducedCueArr>(wordsL), reducedSigL + caseL.errorE)
          << caseL.wordE;
      // The compact array must refuse the same reduced buffers with the same reason, but under its
      // own signature.
      EXPECT_EQ(compactTestImportError<egc_APhCompactCueArr>(wordsL), compactSigL + caseL.errorE)
          << caseL.wordE;
    }
  }
  // A refused buffer leaves the array as it was.
  std::vector<uint32> forgedL = compactWordsL;
  forgedL[11] = 238;
  EXPECT_THROW(backL.importArr(forgedL.data(), static_cast<int32>(forgedL.size())), ert_Error);
  EXPECT_EQ(compactTestExport(backL), compactTestExport(expandedL));
  std::vector<uint32> shortL(8, 0);
  EXPECT_EQ(egcThrown([&] { compactL.exportArr(shortL.data(), 8); }),
            "int32 egc_APhCompactCueArr::exportArr( uint32* arrA, int32 arrSizeA ) const:\nBuffer "
            "too small\n");
}

TEST(EgcCompactCueArrTest, ReadingRefusesSizesThatDisagree) {
  egc_init();
  egc_APhCompactCueArr compactL;
  compactL = static_cast<const ebs_Object&>(compactTestGraph());
  egc_APhReducedCueArr reducedL;
  reducedL = static_cast<const ebs_Object&>(compactL);
  std::string compactTextL = tarselObjectBytes(compactL, esm_IO_ASCII);
  // 2 cues × 40 × 2 are 160 values, not the 240 that follow in the text. Were the search text
  // absent, find() would return npos and replace() would throw, so an unedited text cannot slip
  // through.
  compactTextL.replace(compactTextL.find("cues = 3"), 8, "cues = 2");
  std::string reducedTextL = tarselObjectBytes(reducedL, esm_IO_ASCII);
  reducedTextL.replace(reducedTextL.find("abs bits = 14"), 13, "abs bits = 15");
  egc_APhCompactCueArr readCompactL;
  egc_APhReducedCueArr readReducedL;
  EXPECT_NE(egcThrown([&] { tarselReadValue(readCompactL, compactTextL, esm_IO_ASCII); })
                .find("2 cues of 40 coefficients"),
            std::string::npos);
  EXPECT_NE(egcThrown([&] { tarselReadValue(readReducedL, reducedTextL, esm_IO_ASCII); })
                .find("at 15 + 16 bits"),
            std::string::npos);
  EXPECT_EQ(readCompactL.size(), 0);
  EXPECT_EQ(readReducedL.size(), 0);
}
