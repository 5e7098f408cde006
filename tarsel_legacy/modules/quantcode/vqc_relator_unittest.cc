/*
 * Checks the relator's raw similarity, weight preparation, early stops, error texts and stored
 * form on small hand-made codes and on random ones. The helpers build the inputs: a data set, a
 * prepared relator over it, a code from its words and that code's export words, while a slow
 * nibble loop supplies the reference figure. Weights are prepared once per relator, so a test that
 * changes the exponent or the data set afterwards passes the relator through a copy, which
 * prepares anew. The ladder and the calibration fields are read at comparison time and are changed
 * in place.
 */
#include "tarsel_legacy/modules/quantcode/vqc_relator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/cue/evc_sigmoid.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectset.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// The array form's errors are compared as whole texts, so this prefix must match the thrown
// signature to the character, colon and line break included; the expected message is appended to
// it.
const char kArrSimError[] =
    "ert_Error virtual float vqc_Relator::sim( const uint32* arr1A, int32 arr1SizeA, const uint32* "
    "arr2A, int32 arr2SizeA ) const:\n";

// Id 2 stays unset, so a relator with the internal delta needs that entry added before it is
// prepared.
ebs_ObjectSet relatorTestData(const std::vector<float>& weightsA, int32 qA) {
  ebs_ObjectSet setL;
  ebs_FloatArr weightsL;
  for (float w : weightsA) weightsL.append(w);
  setL.set(0, weightsL);
  setL.set(1, ebs_IntObj(qA));
  return setL;
}

// A relator over |wordsA| words of 32 / q values, all weights |weightA|
// unless given.
vqc_Relator relatorTestMake(int32 qA, int32 wordsA, float groupFractionA = 0.0f,
                            std::vector<float> weightsA = {}) {
  // One weight per value: 3 words of 4-bit codes need 3 · 8 = 24 ones, 1 word of 2-bit codes needs
  // 16.
  if (weightsA.empty()) weightsA.assign(static_cast<size_t>(wordsA * (32 / qA)), 1.0f);
  vqc_Relator relatorL;
  relatorL.dataE.assign(relatorTestData(weightsA, qA));
  relatorL.unbiasExpE = 1.0f;
  relatorL.groupFractionE = groupFractionA;
  relatorL.simFactorE = 1.0f;
  // The fields above have to be set before this call, because a later init() on the same object
  // does nothing.
  relatorL.init();
  return relatorL;
}

// Without a size the code fills its last word: 3 words of 4 bits give 24 values. A smaller size
// leaves padding in the last word. Inverse norm, stamp and format id keep the class's defaults
// until a test sets them.
vqc_Cue relatorTestCue(int32 qA, const std::vector<uint32>& wordsA, int32 sizeA = -1) {
  vqc_Cue cueL;
  cueL.bitsE = qA;
  cueL.packSizeE = 32 / qA;
  cueL.sizeE = sizeA >= 0 ? sizeA : static_cast<int32>(wordsA.size()) * cueL.packSizeE;
  for (uint32 w : wordsA) cueL.dataE.append(static_cast<int32>(w));
  return cueL;
}

// The cue itself gives the buffer size; a code of three data words exports to the 14 words that
// the array-form tests pass.
std::vector<uint32> relatorTestExport(const vqc_Cue& cueA) {
  std::vector<uint32> arrL(static_cast<size_t>(cueA.exportArrSize()));
  cueA.exportArr(arrL.data(), static_cast<int32>(arrL.size()));
  return arrL;
}

// The plain form: every nibble unpacked and multiplied.
double relatorPlainFourBit(const vqc_Relator& relatorA, const std::vector<uint32>& aA,
                           const std::vector<uint32>& bA) {
  const ebs_FloatArr& uL = relatorA.preparedWeights();
  const int32 eL = relatorA.valueWords();
  double sL = 0.0;
  for (int32 k = 0; k < relatorA.words(); ++k) {
    for (int32 i = 0; i < 8; ++i) {
      // Levels are centred on 7.5. Doubling them to 2v - 15 keeps the product an integer between
      // -225 and 225, and the final factor 0.25 takes both doublings out again.
      const int32 dL = (2 * static_cast<int32>((aA[k] >> (4 * i)) & 15u) - 15) *
                       (2 * static_cast<int32>((bA[k] >> (4 * i)) & 15u) - 15);
      // The prepared array holds 8 · E value weights, then one weight for each remaining word:
      // with E = 4, word 5 uses entry 32 + 1 = 33 for its eight nibbles.
      sL += (k < eL ? uL[8 * k + i] : uL[8 * eL + (k - eL)]) * static_cast<double>(dL);
    }
  }
  return sL * 0.25;
}

}  // namespace

TEST(VqcRelatorTest, RawSimilarityOfBothPaths) {
  const vqc_Relator relatorL = relatorTestMake(4, 1);
  const vqc_Cue allL = relatorTestCue(4, {0xFFFFFFFFu});
  // Nibble 15 becomes 15 once centred and doubled, so a word gives 8 · 225 · 0.25 = 450; against
  // nibble 0, which becomes -15, it gives -450.
  EXPECT_EQ(relatorL.rawSim(allL, allL), 450.0f);
  EXPECT_EQ(relatorL.rawSim(allL, relatorTestCue(4, {0u})), -450.0f);

  // q = 2: levels centred on 1.5; weights 1 ... 16.
  std::vector<float> wL;
  for (int32 i = 0; i < 16; ++i) wL.push_back(static_cast<float>(i + 1));
  const vqc_Relator twoL = relatorTestMake(2, 1, 0.0f, wL);
  const uint32 aL = 0x1B1B1B1Bu;  // levels 3 2 1 0 ...
  const uint32 bL = 0xFFFF0000u;
  double expectL = 0.0;
  for (int32 i = 0; i < 16; ++i) {
    // Value i starts at bit 2i. For i = 0 the term is 1 · (3 - 1.5) · (0 - 1.5) = -2.25; the
    // levels are not doubled here, so no factor 0.25 follows.
    expectL += (i + 1) * (((aL >> (2 * i)) & 3u) - 1.5) * (((bL >> (2 * i)) & 3u) - 1.5);
  }
  EXPECT_FLOAT_EQ(twoL.rawSim(relatorTestCue(2, {aL}), relatorTestCue(2, {bL})),
                  static_cast<float>(expectL));

  // The word kernel against the plain unpacking, on random codes, with
  // value- and word-weighted words.
  std::mt19937 randomL(4660);
  std::uniform_real_distribution<float> unitL(0.5f, 1.5f);
  std::vector<float> weightsL;
  for (int32 i = 0; i < 8 * 16; ++i) weightsL.push_back(unitL(randomL));
  // The fraction sets the split between value- and word-weighted words. The plain form follows it
  // through valueWords(), so one reference loop covers each split.
  for (float fractionL : {0.0f, 0.5f, 1.0f}) {
    const vqc_Relator fastL = relatorTestMake(4, 16, fractionL, weightsL);
    for (int32 round = 0; round < 20; ++round) {
      std::vector<uint32> xL, yL;
      for (int32 k = 0; k < 16; ++k) {
        xL.push_back(static_cast<uint32>(randomL()));
        yL.push_back(static_cast<uint32>(randomL()));
      }
      const double plainL = relatorPlainFourBit(fastL, xL, yL);
      // The tolerance grows with the figure but keeps a floor of 1e-5, since a sum of signed terms
      // can land near zero, where a relative bound alone would be too tight.
      EXPECT_NEAR(fastL.rawSim(xL.data(), yL.data()), plainL, 1e-5 * (1.0 + std::fabs(plainL)))
          << fractionL;
    }
  }
}

TEST(VqcRelatorTest, VectorKernelsMatchThePortableOne) {
  // Bit for bit, with the words read: word counts around the kernels'
  // strides, value- and word-weighted words, with and without a ladder.
  std::mt19937 randomL(913);
  std::uniform_real_distribution<float> weightL(0.01f, 3.0f);
  for (int32 wordsL : {1, 3, 4, 7, 8, 9, 31, 64, 65, 130}) {
    std::vector<float> weightsL;
    for (int32 i = 0; i < 8 * wordsL; ++i) weightsL.push_back(weightL(randomL));
    for (float fractionL : {0.0f, 0.3f, 0.5f, 1.0f}) {
      vqc_Relator relatorL = relatorTestMake(4, wordsL, fractionL, weightsL);
      for (const bool ladderL : {false, true}) {
        // The ladder is swapped without another init(), so both settings run on the same prepared
        // weights.
        relatorL.trmThrArrE = ebs_FloatArr();
        if (ladderL) {
          for (float t : {-2000.0f, -300.0f, 0.0f}) relatorL.trmThrArrE.append(t);
        }
        for (int32 round = 0; round < 40; ++round) {
          std::vector<uint32> xL, yL;
          for (int32 k = 0; k < wordsL; ++k) {
            xL.push_back(static_cast<uint32>(randomL()));
            // Round 0 compares a code with itself, so each term is positive. Round 1 uses the
            // complement, where nibble v meets 15 - v and each term is negative: v = 12 gives 9 ·
            // 9 = 81 in round 0 and 9 · -9 = -81 in round 1. The sum then falls with each word,
            // which gives the ladder low partial sums.
            yL.push_back(round == 0 ? xL.back() : (round == 1 ? ~xL.back() : static_cast<uint32>(randomL())));
          }
          // The two start values differ, so the comparison of the counts also fails when neither
          // kernel writes its count.
          int32 readL = -1, portableReadL = -2;
          const float simL = relatorL.rawSim(xL.data(), yL.data(), &readL);
          const float portableL = relatorL.portableRawSim(xL.data(), yL.data(), &portableReadL);
          // No tolerance here: a vector kernel that added its terms in another order could round
          // differently, and the two forms must agree exactly.
          EXPECT_EQ(simL, portableL) << wordsL << " " << fractionL << " " << ladderL;
          EXPECT_EQ(readL, portableReadL) << wordsL << " " << fractionL << " " << ladderL;
        }
      }
    }
  }
}

TEST(VqcRelatorTest, WeightPreparationAndEarlyStops) {
  std::vector<float> wL;
  for (int32 i = 0; i < 64; ++i) wL.push_back(static_cast<float>(i + 1));
  const vqc_Relator halfL = relatorTestMake(4, 8, 0.5f, wL);
  EXPECT_EQ(halfL.words(), 8);
  EXPECT_EQ(halfL.valueWords(), 4);
  // Four value-weighted words take 4 · 8 entries and the other four words one entry each, 36 in
  // total.
  ASSERT_EQ(halfL.preparedWeights().sizeE, 36);
  EXPECT_EQ(halfL.preparedWeights()[31], 32.0f);
  // A word weight is the mean of its eight value weights: word 4 covers 33 to 40, so its entry is
  // 36.5.
  for (int32 k = 4; k < 8; ++k) EXPECT_FLOAT_EQ(halfL.preparedWeights()[32 + k - 4], 8.0f * k + 4.5f);

  // Exponent 0 makes every weight the old mean; 2 keeps the mean.
  vqc_Relator flatL = relatorTestMake(4, 8, 0.0f, wL);
  // Changing the exponent leaves the weights already prepared as they are; the copies made below
  // bring it into effect.
  flatL.unbiasExpE = 0.0f;
  vqc_Relator squaredL = flatL;
  squaredL.unbiasExpE = 2.0f;
  flatL = vqc_Relator(flatL);
  squaredL = vqc_Relator(squaredL);
  EXPECT_FLOAT_EQ(flatL.preparedWeights()[0], 32.5f);
  EXPECT_FLOAT_EQ(flatL.preparedWeights()[63], 32.5f);
  // The squares are rescaled so that their mean is again (1 + 64) / 2 = 32.5, while the ratio of
  // the last weight to the first stays 64 · 64 = 4096.
  EXPECT_NEAR(squaredL.preparedWeights().sum() / 64.0, 32.5, 1e-4);
  EXPECT_FLOAT_EQ(squaredL.preparedWeights()[63] / squaredL.preparedWeights()[0], 64.0f * 64.0f);

  // Group fraction 1 and three thresholds: tests after words 1, 2 and 4.
  vqc_Relator ladderL = relatorTestMake(4, 8, 1.0f);
  const std::vector<uint32> sameL(8, 0xFFFFFFFFu);
  struct Case {
    std::vector<float> thresholds;
    int32 words;
  };
  // A test stops the comparison when the partial sum is below its threshold, and equality goes on.
  // Four words at 450 each give 4 · 1800 = 7200, so 7200.1 stops there while 7200.0 lets all eight
  // words be read.
  const Case casesL[] = {
      {{-1e9f, -1e9f, -1e9f}, 8},
      {{1e9f, 0, 0}, 1},
      {{0, 1e9f, 0}, 2},
      {{0, 0, 1e9f}, 4},
      // The thresholds are four times the partial similarity.
      {{1800.0f, 3600.0f, 7200.1f}, 4},
      {{1800.0f, 3600.0f, 7200.0f}, 8},
      {{}, 8},
  };
  for (const Case& c : casesL) {
    ladderL.trmThrArrE = ebs_FloatArr();
    for (float t : c.thresholds) ladderL.trmThrArrE.append(t);
    int32 readL = -1;
    const float simL = ladderL.rawSim(sameL.data(), sameL.data(), &readL);
    EXPECT_EQ(readL, c.words) << c.thresholds.size();
    // After an early stop the result is the sum of the words read, not an estimate for the whole
    // code: a stop after 2 words returns 900.
    EXPECT_EQ(simL, 450.0f * static_cast<float>(c.words));
  }
}

TEST(VqcRelatorTest, CueAndArrayForms) {
  vqc_Relator relatorL = relatorTestMake(4, 3);
  // Twenty values take two full words and four nibbles of a third. The kernel works on whole
  // words, so the four padding nibbles add 4 · 56.25 = 225 to the sum.
  vqc_Cue aL = relatorTestCue(4, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFu}, 20);
  aL.invNormE = 0.5f;
  aL.imageStampE = 9;
  aL.formatIdE = 3;
  vqc_Cue bL = aL;
  const std::vector<uint32> xL = relatorTestExport(aL);
  const std::vector<uint32> yL = relatorTestExport(bL);
  const float rawL = relatorL.rawSim(aL, bL);
  // Equal zero nibbles correlate as much as equal 15s.
  EXPECT_EQ(rawL, 450.0f * 3);
  relatorL.simFactorE = 0.01f;
  relatorL.simDeltaE = 0.5f;
  // Both inverse norms are 0.5, hence the 0.25: 1350 · 0.25 · 0.01 + 0.5 = 3.875.
  EXPECT_FLOAT_EQ(relatorL.sim(aL, bL), rawL * 0.25f * 0.01f + 0.5f);
  EXPECT_FLOAT_EQ(relatorL.sim(xL.data(), 14, yL.data(), 14), rawL * 0.25f * 0.01f + 0.5f);

  // Logistic: a value above the stamp threshold stays in the cue form; the
  // array form takes the factor whenever the stamps are equal.
  relatorL.logisticMapE = true;
  relatorL.imageStampFactorE = 0.5f;
  // Chosen so that the linear figure is 6, which the logistic function takes to about 0.9975,
  // above the default stamp threshold of 0.98.
  relatorL.simFactorE = 6.0f / (rawL * 0.25f);
  relatorL.simDeltaE = 0.0f;
  const float sigL = evc_sigmoid(6.0f);
  ASSERT_GT(sigL, 0.98f);
  EXPECT_FLOAT_EQ(relatorL.sim(aL, bL), sigL);
  EXPECT_FLOAT_EQ(relatorL.sim(xL.data(), 14, yL.data(), 14), sigL * 0.5f);
  // Three times 0.9975 would exceed the logistic function's range; the result is capped at 1.
  relatorL.imageStampFactorE = 3.0f;
  EXPECT_EQ(relatorL.sim(xL.data(), 14, yL.data(), 14), 1.0f);
  EXPECT_EQ(relatorL.imageStamp(xL.data(), 14), 9u);
  EXPECT_EQ(relatorL.imageStamp(aL), 9u);

  // Takes the array by value, so xL stays intact for the other cases.
  auto withL = [&](std::vector<uint32> arrA, size_t indexA, uint32 valueA) {
    arrA[indexA] = valueA;
    return arrA;
  };
  vqc_Cue otherL = aL;
  // 21 values still fit three words, so this code exports to the same 14 words and differs from aL
  // in its size alone.
  otherL.sizeE = 21;
  // Neither code has format id 5, which the last case needs. The setting holds for the earlier
  // cases too, yet they expect their own errors, so those tests have to come before the format
  // check.
  relatorL.cueFormatIdE = 5;
  struct Case {
    std::vector<uint32> a, b;
    int32 sizeA, sizeB;
    std::string error;
  };
  const std::vector<Case> casesL = {
      {xL, yL, 14, 1, "Incorrect cue formet"},
      {xL, yL, 13, 14, "Corrupt cue data"},
      {withL(xL, 0, 52), yL, 13, 14, "Corrupt cue data"},
      {withL(xL, 1, 0x423001), yL, 14, 14, "Cue relates to different object"},
      {withL(xL, 3, 4), yL, 14, 14, "Cues are not comparable"},
      {xL, yL, 14, 14, "cue format id 3 is not supported by this relator (5 expected)"},
  };
  for (const Case& c : casesL) {
    EXPECT_EQ(tarselThrownText<ert_Error>(
                  [&] { relatorL.sim(c.a.data(), c.sizeA, c.b.data(), c.sizeB); }),
              kArrSimError + c.error);
  }
  // With -1 the relator takes codes of any format id, so the format error cannot mask the size and
  // exponent errors below.
  relatorL.cueFormatIdE = -1;
  const std::vector<uint32> zL = relatorTestExport(otherL);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { relatorL.sim(xL.data(), 14, zL.data(), 14); }),
            kArrSimError + std::string("Cues differ in size"));
  const std::vector<uint32> badQL = withL(xL, 5, 2);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { relatorL.sim(badQL.data(), 14, xL.data(), 14); }),
            kArrSimError + std::string("Cues have improper quantum exponent"));
  // A code shorter than the relator's words is refused in the cue form.
  EXPECT_EQ(tarselThrownText<ert_Error>(
                [&] { relatorL.sim(aL, relatorTestCue(4, {0xFFFFFFFFu}, 8)); }),
            "ert_Error float vqc_Relator::sim( const evc_Cue& cue1A, const evc_Cue& cue2A ) "
            "const:\ncue holds 1 words, the relator compares 3");

  // sim() does not prepare the weights on its own: a relator that has not been prepared is refused
  // in both forms.
  const vqc_Relator freshL;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { freshL.sim(aL, bL); }),
            "ert_Error float vqc_Relator::sim( const evc_Cue& cue1A, const evc_Cue& cue2A ) "
            "const:\nrelator was not initialized");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { freshL.sim(xL.data(), 14, yL.data(), 14); }),
            kArrSimError + std::string("relator was not initialized"));
}

TEST(VqcRelatorTest, DataSetsAndStoredForms) {
  const std::string initL = "ert_Error void dqc_Relator::init() const:\n";
  struct Case {
    bool weights, q, delta;
    int32 qValue;
    float fraction;
    std::string error;
  };
  const Case casesL[] = {
      {true, false, false, 4, 0.0f, "quantum exponent missing"},
      {false, true, false, 4, 0.0f, "weight array missing"},
      {true, true, false, 0, 0.0f, "quantum exponent 0 out of range"},
      {true, true, false, 2, 0.5f, "group fraction needs 4-bit codes"},
      {true, true, true, 4, 0.0f, "delta term missing"},
  };
  // Eight weights make one word of 4-bit codes, so each set would be complete but for the entry or
  // value that its case spoils.
  for (const Case& c : casesL) {
    ebs_ObjectSet setL;
    if (c.weights) setL.set(0, tarselArrayOf<ebs_FloatArr>({1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f}));
    if (c.q) setL.set(1, ebs_IntObj(c.qValue));
    vqc_Relator relatorL;
    relatorL.dataE.assign(setL);
    relatorL.groupFractionE = c.fraction;
    relatorL.applyInternalDeltaE = c.delta;
    // Reading runs the preparation, so the stored form fails to read.
    const std::string bytesL = tarselObjectBytes(relatorL, esm_IO_ASCII);
    // Writing needs no prepared weights, which is why an incomplete relator can be stored at all
    // and the error appears on reading.
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { tarselValueRead<vqc_Relator>(bytesL, esm_IO_ASCII); }),
              initL + c.error);
  }
  vqc_Relator emptyL;
  emptyL.dataE.assign(ebs_FloatArr());
  // Copying prepares the new object, so a data member of the wrong class surfaces as an exception
  // from the copy constructor.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { vqc_Relator copyL(emptyL); }),
            initL + "dataE must be ebs_ObjectSet");
  // An empty weight array's mean is reported and taken as 0: the relator
  // compares no words.
  ebs_ObjectSet noWeightsL;
  noWeightsL.set(0, ebs_FloatArr());
  noWeightsL.set(1, ebs_IntObj(4));
  vqc_Relator noWordsL;
  noWordsL.dataE.assign(noWeightsL);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { noWordsL = vqc_Relator(noWordsL); }), "(nothing thrown)");
  const std::vector<uint32> anyL(1, 0x12345678u);
  EXPECT_FLOAT_EQ(noWordsL.rawSim(anyL.data(), anyL.data()), 0.0f);

  vqc_Relator relatorL = relatorTestMake(4, 2, 0.5f);
  // Adds to the set the relator already holds; the delta takes effect through the copy below,
  // which prepares afresh.
  ebs_ObjectSet& setL = dynamic_cast<ebs_ObjectSet&>(*relatorL.dataE.ptrE);
  setL.set(2, ebs_FloatObj(2.5f));
  relatorL.applyInternalDeltaE = true;
  relatorL.trmThrArrE = tarselArrayOf<ebs_FloatArr>({-5.0f});
  relatorL.logisticMapE = true;
  relatorL.imageStampThrE = 0.75f;
  relatorL.cueFormatIdE = 12;
  relatorL = vqc_Relator(relatorL);
  const std::vector<uint32> zeroL(2, 0u);
  // Zero nibbles count as -15 each, so two words give 2 · 450, and the delta brings the raw sum to
  // 902.5. The partial sum stays above the ladder's -5, so both words are read.
  EXPECT_FLOAT_EQ(relatorL.rawSim(zeroL.data(), zeroL.data()), 2.5f + 450.0f * 2);
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselObjectBytes(relatorL, typeL);
    const vqc_Relator readL = tarselValueRead<vqc_Relator>(bytesL, typeL);
    // Writing the read object again must give the same bytes, which tests the stored fields
    // together, in text and in binary.
    EXPECT_EQ(tarselObjectBytes(readL, typeL), bytesL);
    EXPECT_FLOAT_EQ(readL.rawSim(zeroL.data(), zeroL.data()), 2.5f + 450.0f * 2);
  }
  const std::string textL = tarselObjectBytes(relatorL, esm_IO_ASCII);
  EXPECT_NE(textL.find("vqc_Relator 1.02\n"), std::string::npos) << textL;
  EXPECT_NE(textL.find("\nimage stamp thr = 0.75"), std::string::npos) << textL;
  EXPECT_NE(textL.find("\ncue format id =  12\n"), std::string::npos) << textL;
}
