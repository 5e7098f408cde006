/*
 * Follows the packed bit code from its source, a vfr_SivCue of patterned bit cues, through
 * conversion, scoring, export and storage, and then hands the exported words to
 * vfh_BitVecArrCueRelator. The helpers at the top build the source cues, export into an exactly
 * sized buffer and run the relator on two word arrays. The failure tests start from a good cue or
 * export and damage one property at a time, so that the thrown text shows which check answered.
 * Several of them depend on the order of those checks.
 */
#include "tarsel_legacy/modules/facecode/vfh_bitvecarrcue.h"

#include <gtest/gtest.h>

#include <vector>

#include "tarsel_legacy/Kernel/common/src/cue/evc_floatcue.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_sigmoid.h"
#include "tarsel_legacy/modules/facecode/vfh_bitcue.h"
#include "tarsel_legacy/modules/facecode/vfh_bitvecarrcuerelator.h"
#include "tarsel_legacy/modules/facecode/vfh_testsupport.h"
#include "tarsel_legacy/modules/facefinder/vfr_sivcue.h"

namespace {

constexpr const char* bvaRelatorSimText =
    "ert_Error float vfh_BitVecArrCueRelator::sim( const uint32* arr1A, int32 size1A, const uint32* arr2A, int32 "
    "size2A ) const:\n";
constexpr const char* bvaAssignText = "ert_Error ebs_Object& vfh_BitVecArrCue::operator=( const ebs_Object& objectA ):\n";

class VfhBitVecArrCueTest : public ::testing::Test {
 protected:
};

// A bit cue of |bitsA| bits, bit j set where (j · 7 + seed) % 3 is 0.
vfh_BitCue bvaPatternCue(int32 bitsA, int32 seedA) {
  // Since 7 leaves 1 modulo 3, bit j is set where (j + seed) % 3 is 0: seed 0 sets bits 0, 3, 6
  // and seed 1 sets bits 2, 5, 8. Neighbouring seeds share no set bit, and seeds 3 apart give the
  // same code.
  std::vector<float> valuesL(static_cast<size_t>(bitsA));
  for (int32 j = 0; j < bitsA; ++j) valuesL[static_cast<size_t>(j)] = (j * 7 + seedA) % 3 == 0 ? 1.0f : -1.0f;
  return vfh_BitCue(vfhTestFloats(valuesL));
}

// A SivCue of |countA| bit cues of |bitsA| bits with the weights given.
vfr_SivCue bvaSivOfBits(int32 countA, int32 bitsA, const std::vector<float>& weightsA, int32 seedA = 0) {
  vfr_SivCue sivL;
  for (int32 k = 0; k < countA; ++k) sivL.vecArrE.append().assign(bvaPatternCue(bitsA, k + seedA));
  sivL.wgtArrE = vfhTestFloats(weightsA);
  sivL.fermiCenterE = 0.5f;
  sivL.fermiFactorE = 4.0f;
  return sivL;
}

std::vector<uint32> bvaExported(const vfh_BitVecArrCue& cueA) {
  std::vector<uint32> wordsL(static_cast<size_t>(cueA.exportArrSize()));
  EXPECT_EQ(cueA.exportArr(wordsL.data(), static_cast<int32>(wordsL.size())), static_cast<int32>(wordsL.size()));
  return wordsL;
}

float bvaRelate(const std::vector<uint32>& aA, const std::vector<uint32>& bA) {
  // The sizes passed are the vectors' own lengths, independent of the byte length in word 0, so a
  // test can make the two disagree.
  return vfh_BitVecArrCueRelator().sim(aA.data(), static_cast<int32>(aA.size()), bA.data(),
                                      static_cast<int32>(bA.size()));
}

// The words with the check word made to fit again.
std::vector<uint32> bvaResealed(std::vector<uint32> wordsA) {
  // The same sum as in exportArr, over all words but the last. With it a changed header still
  // carries a matching check word, so a refusal comes from the header values.
  uint32 sumL = 0;
  for (size_t i = 0; i + 1 < wordsA.size(); ++i) sumL += wordsA[i];
  wordsA.back() = ~sumL;
  return wordsA;
}

TEST_F(VfhBitVecArrCueTest, ExportLayout) {
  const vfh_BitVecArrCue cueL(bvaSivOfBits(3, 40, {0.25f, 0.25f, 0.5f}));
  EXPECT_EQ(cueL.sizeE, 3);
  EXPECT_EQ(cueL.subSizeE, 40);
  EXPECT_EQ(cueL.blockSizeE, 2);
  const std::vector<uint32> wordsL = bvaExported(cueL);
  // 40 bits take two 32-bit words, so the total is 3 + 3 · 2 + 9 = 18.
  ASSERT_EQ(wordsL.size(), 18u);
  uint32 sumL = 0;
  for (uint32 w : wordsL) sumL += w;
  EXPECT_EQ(sumL, 0xFFFFFFFFu);
  // Eight header words and three weights: 72 is 4 · 18 bytes, 32818 is 0.5 · 65636, 262544 is 4 ·
  // 65636, and the weights 0.25 and 0.5 at scale 2^30 give 2^28 and 2^29.
  const std::vector<uint32> headL(wordsL.begin(), wordsL.begin() + 11);
  EXPECT_EQ(headL, (std::vector<uint32>{72, 0x41501d, 0, 3, 40, 2, 32818, 262544, 1u << 28, 1u << 28, 1u << 29}));
  // The data words are the bit cues' words in order.
  const vfh_BitCue secondL = bvaPatternCue(40, 1);
  // The data begin at word 8 + 3 = 11, so landmark 1 starts at 11 + 1 · 2 = 13.
  EXPECT_EQ(wordsL[13], static_cast<uint32>(secondL.bitArrE.dataE[0]));
  EXPECT_EQ(wordsL[14], static_cast<uint32>(secondL.bitArrE.dataE[1]));
  std::vector<uint32> shortL(17);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { cueL.exportArr(shortL.data(), 17); }),
            "ert_Error int32 vfh_BitVecArrCue::exportArr( uint32* arrA, int32 arrSizeA ) const:\narrSizeA < "
            "exportArrSize()");
}

TEST_F(VfhBitVecArrCueTest, ScoresOfCueAndRelator) {
  // The weights add up to 1, so the cue against itself has a weighted sum of 1 and a logistic
  // argument of (1 − 0.5) · 4 = 2.
  const vfh_BitVecArrCue cueL(bvaSivOfBits(3, 40, {0.25f, 0.25f, 0.5f}));
  // Itself: all bit similarities 1.
  EXPECT_FLOAT_EQ(cueL.sim(cueL), evc_sigmoid((1.0f - 0.5f) * 4.0f));
  // The export keeps the centre as 32818 / 2^16 = 0.500763 and the factor as
  // 262544 / 2^16.
  const std::vector<uint32> wordsL = bvaExported(cueL);
  EXPECT_NEAR(static_cast<float>(wordsL[6]) / 65536.0f, 0.500763f, 1e-6f);
  EXPECT_FLOAT_EQ(bvaRelate(wordsL, wordsL),
                  evc_sigmoid((1.0f - 32818.0f / 65536.0f) * (262544.0f / 65536.0f)));
  // Another code: Σ w_k · s_k with the bit similarities of the blocks.
  const vfh_BitVecArrCue otherL(bvaSivOfBits(3, 40, {0.25f, 0.25f, 0.5f}, 1));
  // otherL starts at seed 1, so landmark k compares the patterns of seeds k and k + 1. The same
  // sum serves both scores, which differ in centre and factor: the cue uses 0.5 and 4, the relator
  // the decoded 0.500763 and about 4.0061.
  float gL = 0.0f;
  const float weightsL[3] = {0.25f, 0.25f, 0.5f};
  for (int32 k = 0; k < 3; ++k) gL += bvaPatternCue(40, k).sim(bvaPatternCue(40, k + 1)) * weightsL[k];
  EXPECT_FLOAT_EQ(cueL.sim(otherL), evc_sigmoid((gL - 0.5f) * 4.0f));
  EXPECT_NEAR(bvaRelate(wordsL, bvaExported(otherL)), evc_sigmoid((gL - 32818.0f / 65536.0f) * (262544.0f / 65536.0f)),
              1e-6f);
  // The relator's cue form is the first cue's own.
  EXPECT_FLOAT_EQ(vfh_BitVecArrCueRelator().sim(cueL, otherL), cueL.sim(otherL));
  // The check word is not verified.
  std::vector<uint32> changedL = wordsL;
  changedL.back() ^= 0x5u;
  EXPECT_FLOAT_EQ(bvaRelate(wordsL, changedL), bvaRelate(wordsL, wordsL));
}

// Each case passes the checks that come before the one it aims at; that is why the weights are set
// again after a sub-cue is added.
TEST_F(VfhBitVecArrCueTest, ConversionErrors) {
  vfr_SivCue floatsL;
  floatsL.vecArrE.append().assign(vfhTestFloats({1.0f}));
  floatsL.wgtArrE = vfhTestFloats({1.0f});
  vfr_SivCue unevenL = bvaSivOfBits(2, 40, {0.5f, 0.5f});
  // 41 bits still take two words, so the bit count differs here but the block size does not.
  unevenL.vecArrE.append().assign(bvaPatternCue(41, 0));
  unevenL.wgtArrE = vfhTestFloats({0.3f, 0.3f, 0.4f});
  vfr_SivCue widerL = bvaSivOfBits(2, 40, {0.5f, 0.5f});
  vfh_BitCue paddedL = bvaPatternCue(40, 0);
  // The extra word leaves sizeE at 40, so the size check passes and the block check sees 3 words
  // against 2.
  paddedL.bitArrE.append(0);
  widerL.vecArrE.append().assign(paddedL);
  widerL.wgtArrE = vfhTestFloats({0.3f, 0.3f, 0.4f});
  struct Case {
    vfr_SivCue siv;
    const char* text;
  };
  const Case casesL[] = {
      {vfr_SivCue(), "objectA (vfr_SivCue) contains no cues"},
      {bvaSivOfBits(2, 40, {1.0f}), "objectA (vfr_SivCue) inconsistent weight array"},
      {floatsL, "objectA (vfr_SivCue) contains unhandled cues (vfh_BitCue expected)"},
      {unevenL, "objectA (vfr_SivCue) sub-cues have no uniform size"},
      {widerL, "objectA (vfr_SivCue) sub-cues have no uniform block size"},
  };
  const vfh_BitVecArrCue keptL(bvaSivOfBits(1, 8, {1.0f}));
  for (const Case& c : casesL) {
    vfh_BitVecArrCue cueL = keptL;
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { cueL = static_cast<const ebs_Object&>(c.siv); }),
              std::string(bvaAssignText) + c.text);
    // The old 8-bit cue must survive, which holds because the conversion assigns its result only
    // after the last check.
    EXPECT_EQ(cueL.subSizeE, 8);
  }
  vfh_BitVecArrCue cueL;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { cueL = static_cast<const ebs_Object&>(evc_FloatCue()); }),
            std::string(bvaAssignText) + "cannot convert class 'evc_FloatCue&' into 'vfh_BitVecArrCue&'");
}

TEST_F(VfhBitVecArrCueTest, CueSimErrors) {
  const vfh_BitVecArrCue cueL(bvaSivOfBits(2, 40, {0.5f, 0.5f}));
  vfh_BitVecArrCue otherSubL(bvaSivOfBits(2, 41, {0.5f, 0.5f}));
  vfh_BitVecArrCue shortDataL = cueL;
  // Two landmarks of two words need 4 words; with 3, the message depends on which side of sim
  // holds the short cue.
  shortDataL.dataE.size(3);
  vfh_BitVecArrCue narrowL = cueL;
  // With blocks of 1 word the data check wants 2 · 1 = 2 words and passes, so the failure is left
  // to the 2 words that 40 bits need.
  narrowL.blockSizeE = 1;
  narrowL.dataE.size(2);
  const char* const sigL = "ert_Error float vfh_BitVecArrCue::sim( const evc_Cue& cueA ) const:\n";
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { cueL.sim(evc_FloatCue()); }),
            std::string(sigL) + " cueA (evc_FloatCue) must be vfh_BitVecArrCue");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { cueL.sim(otherSubL); }), std::string(sigL) + " sub size of both cues differ");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { shortDataL.sim(cueL); }), std::string(sigL) + " dataE is inconsistent");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { cueL.sim(shortDataL); }), std::string(sigL) + " cueL.dataE is inconsistent");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { narrowL.sim(cueL); }), std::string(sigL) + "size32 > blockSize");
}

TEST_F(VfhBitVecArrCueTest, RelatorComparesHeadersWordByWord) {
  const std::vector<uint32> wordsL = bvaExported(vfh_BitVecArrCue(bvaSivOfBits(3, 40, {0.25f, 0.25f, 0.5f})));
  struct Case {
    int32 word;
    uint32 value;
    const char* text;
  };
  const Case casesL[] = {
      {2, 1, "cues have different format ids"},         {3, 4, "cues have different size values"},
      {4, 39, "cues have different sub size values"},   {5, 3, "cues have different block size values"},
      {6, 1, "cues have different fermi center values"}, {7, 1, "cues have different fermi factor values"},
  };
  // The header comparison comes before the bounds of the body: a size that
  // the other array does not hold is reported as a different size value.
  for (const Case& c : casesL) {
    std::vector<uint32> otherL = wordsL;
    otherL[static_cast<size_t>(c.word)] = c.value;
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { bvaRelate(wordsL, otherL); }), std::string(bvaRelatorSimText) + c.text)
        << c.word;
  }
  std::vector<uint32> longerL = wordsL;
  // 76 bytes would be 19 words while the vector still has 18: the length words are compared with
  // each other.
  longerL[0] = 76;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { bvaRelate(wordsL, longerL); }),
            std::string(bvaRelatorSimText) + "cues have different size");
  std::vector<uint32> foreignL = wordsL;
  // In first place a foreign class id is reported as incorrect, in second place as different from
  // the first array's.
  foreignL[1] = 0x415014;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { bvaRelate(foreignL, wordsL); }),
            std::string(bvaRelatorSimText) + "cues have incorrect class id");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { bvaRelate(wordsL, foreignL); }),
            std::string(bvaRelatorSimText) + "cues have different class ids");
  std::vector<uint32> wideSubL = wordsL;
  // 65 bits need 3 words and the blocks have 2. Both arrays carry the change, so the header
  // comparison does not stop it first.
  wideSubL[4] = 65;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { bvaRelate(wideSubL, wideSubL); }),
            std::string(bvaRelatorSimText) + "size32 > blockSize");
}

// Arrays too short for the words their header has the relator read are
// refused before any word past them is read (the buffers are sized exactly,
// under the address checker); the other header words are taken as they
// stand.
TEST_F(VfhBitVecArrCueTest, RelatorBoundsTheBuffers) {
  const std::vector<uint32> wordsL = bvaExported(vfh_BitVecArrCue(bvaSivOfBits(3, 40, {0.25f, 0.25f, 0.5f})));
  const float centerL = 32818.0f / 65536.0f;
  const float factorL = 262544.0f / 65536.0f;
  std::vector<uint32> bigSizeL = wordsL;
  // Calls for 8 + 1000 + 1000 · 2 = 3008 words, far more than the 18 present.
  bigSizeL[3] = 1000;
  std::vector<uint32> hugeSizeL = wordsL;
  // The product of the two sizes is close to 2^62, so a bound computed in 32 bits would wrap and
  // could let the arrays through.
  hugeSizeL[3] = 0x7FFFFFFFu;
  hugeSizeL[5] = 0x7FFFFFFFu;
  std::vector<uint32> negativeL = wordsL;
  negativeL[3] = 0xFFFFFFFFu;
  std::vector<uint32> zeroBlockL = wordsL;
  // Without data words the array is long enough, 8 + 3 = 11 of 18, so the block check has to
  // refuse it.
  zeroBlockL[5] = 0;
  std::vector<uint32> oddLengthL = wordsL;
  oddLengthL[0] = 71;
  struct Case {
    std::vector<uint32> words;
    const char* text;  // null: compared, to |sim|
    float sim;
  };
  const Case casesL[] = {
      {std::vector<uint32>(wordsL.begin(), wordsL.begin() + 16), "inconsistent cue data", 0.0f},  // a data word short
      {std::vector<uint32>(wordsL.begin(), wordsL.begin() + 5), "inconsistent cue data", 0.0f},   // no whole header
      {std::vector<uint32>(wordsL.begin(), wordsL.begin() + 1), "inconsistent cue data", 0.0f},   // one word
      {bvaResealed(bigSizeL), "inconsistent cue data", 0.0f},
      {bvaResealed(hugeSizeL), "inconsistent cue data", 0.0f},
      {bvaResealed(zeroBlockL), "size32 > blockSize", 0.0f},
      // Without its check word, which is not read.
      {std::vector<uint32>(wordsL.begin(), wordsL.begin() + 17), nullptr, evc_sigmoid((1.0f - centerL) * factorL)},
      // A length word that does not match the contents.
      {oddLengthL, nullptr, evc_sigmoid((1.0f - centerL) * factorL)},
      // A negative size compares no landmark.
      {bvaResealed(negativeL), nullptr, evc_sigmoid((0.0f - centerL) * factorL)},
  };
  // Each array is compared with itself, so the headers agree and only the bounds and the block
  // check can refuse it.
  for (const Case& c : casesL) {
    if (c.text == nullptr) {
      EXPECT_FLOAT_EQ(bvaRelate(c.words, c.words), c.sim) << c.words.size() << " " << c.words[0] << " " << c.words[3];
    } else {
      EXPECT_EQ(tarselThrownText<ert_Error>([&] { bvaRelate(c.words, c.words); }),
                std::string(bvaRelatorSimText) + c.text)
          << c.words.size() << " " << (c.words.size() > 3 ? c.words[3] : 0);
    }
  }
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { vfh_BitVecArrCueRelator().sim(nullptr, 0, wordsL.data(), 18); }),
            std::string(bvaRelatorSimText) + "inconsistent cue data");
  // An empty code (size 0) compares: Σ is 0.
  vfh_BitVecArrCue emptyL;
  // Sub size 8 with block size 1 satisfies the block check. Centre and factor stay 0, so the
  // logistic argument is (0 − 0) · 0 = 0, and the export is just the header and the check word.
  emptyL.subSizeE = 8;
  emptyL.blockSizeE = 1;
  const std::vector<uint32> emptyWordsL = bvaExported(emptyL);
  EXPECT_EQ(emptyWordsL.size(), 9u);
  EXPECT_FLOAT_EQ(bvaRelate(emptyWordsL, emptyWordsL), evc_sigmoid(0.0f));
}

TEST_F(VfhBitVecArrCueTest, StoredForms) {
  const vfh_BitVecArrCue cueL(bvaSivOfBits(3, 40, {0.25f, 0.25f, 0.5f}));
  const vfh_BitVecArrCue readL = vfhTestRoundTrip(cueL);
  EXPECT_EQ(bvaExported(readL), bvaExported(cueL));
  vfhTestRoundTrip(vfh_BitVecArrCueRelator());
  EXPECT_EQ(tarselObjectBytes(vfh_BitVecArrCueRelator(), esm_IO_ASCII), "vfh_BitVecArrCueRelator 1.00\n");
  // The sizes are read as stored, also where the arrays are shorter; the
  // similarity and the export refuse what they cannot read.
  vfh_BitVecArrCue forgedL = cueL;
  forgedL.dataE.size(5);
  vfh_BitVecArrCue targetL;
  tarselReadValue(targetL, tarselObjectBytes(forgedL, esm_IO_ASCII), esm_IO_ASCII);
  EXPECT_EQ(targetL.sizeE, 3);
  EXPECT_EQ(targetL.dataE.sizeE, 5);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { targetL.sim(cueL); }),
            "ert_Error float vfh_BitVecArrCue::sim( const evc_Cue& cueA ) const:\n dataE is inconsistent");
  // exportArrSize looks at the sizes alone and gives 18 here, so the refusal has to come from
  // exportArr.
  std::vector<uint32> bufferL(static_cast<size_t>(targetL.exportArrSize()));
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { targetL.exportArr(bufferL.data(), static_cast<int32>(bufferL.size())); }),
            "ert_Error int32 vfh_BitVecArrCue::exportArr( uint32* arrA, int32 arrSizeA ) const:\nweights or data are "
            "shorter than the sizes");
  forgedL = cueL;
  // Unchecked, this size would give −2 − 4 + 9 = 3 words, fewer than the header alone; read still
  // accepts it, and exportArrSize throws.
  forgedL.sizeE = -2;
  tarselReadValue(targetL, tarselObjectBytes(forgedL, esm_IO_BINARY), esm_IO_BINARY);
  EXPECT_EQ(targetL.sizeE, -2);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { targetL.exportArrSize(); }).find("size -2 with block size 2 has no export"),
            std::string::npos);
}

}  // namespace
