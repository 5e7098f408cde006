/*
 * Checks fused cues and their relator in memory, as packed words and as stored text. The helpers
 * build cues from given members and relators whose member similarities are fixed numbers, so the
 * expected results can be worked out by hand. The packed and stored tests first establish a valid
 * form, then alter single words or pieces of text and expect either a particular error or an
 * unchanged result.
 */
#include "tarsel_legacy/modules/facefinder/vfr_fusedrelator.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/cue/evc_compactcue.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_scalarmap.h"
#include "tarsel_legacy/modules/facefinder/vfr_fusedcue.h"
#include "tarsel_legacy/modules/facefinder/vfr_recognitiontestsupport.h"

namespace {

// The sum of the vector.
class FusedTestSumMap : public ets_ScalarMap {
 public:
  // A plain sum makes the mapped similarity predictable: it is the total of weight times
  // similarity, negative members included.
  float map(const ets_FloatVec& vecA) const override { return static_cast<float>(vecA.sum()); }
  ebs_ObjectPtr clone() const override {
    ebs_ObjectPtr ptrL;
    ptrL.adoptNew(new FusedTestSumMap);
    return ptrL;
  }
};

evc_CompactCue fusedTestCompact(const std::vector<float>& valuesA) {
  evc_CompactCue cueL;
  cueL.create(evcTestFloatCue(valuesA), 8);
  return cueL;
}

vfr_FusedCue fusedTestCue(const std::vector<const evc_Cue*>& membersA) {
  vfr_FusedCue cueL;
  for (const evc_Cue* memberL : membersA) cueL.cueArrE.append().assign(*memberL);
  return cueL;
}

// The vector gets exactly the size the cue reports, so its length is also the smallest buffer that
// exportArr accepts.
std::vector<uint32> fusedTestWords(const evc_Cue& cueA) {
  std::vector<uint32> wordsL(static_cast<size_t>(cueA.exportArrSize()));
  cueA.exportArr(wordsL.data(), static_cast<int32>(wordsL.size()));
  return wordsL;
}

// A relator of index cues per member: member i's similarity is |simsA|[i].
vfr_FusedRelator fusedTestRelator(const std::vector<float>& simsA,
                                  const std::vector<float>& weightsA) {
  vfr_FusedRelator relatorL;
  for (float simL : simsA) {
    // Captures the similarity by value, because the relator outlives the loop variable. The lambda
    // ignores both indices, so any pair of index cues yields the same number.
    relatorL.relatorArrE.append().assign(VfrTestTableRelator([simL](int32, int32) { return simL; }));
  }
  for (float weightL : weightsA) relatorL.weightArrE.append(weightL);
  return relatorL;
}

}  // namespace

// The members have four and five values, so the position of the second block has to come from the
// first one's export size.
TEST(VfrFusedCueTest, ExportsItsMembersBehindAHeaderThatSumsToAllOnes) {
  const evc_CompactCue aL = fusedTestCompact({0.5f, -0.25f, 0.75f, 0.1f});
  const evc_CompactCue bL = fusedTestCompact({0.1f, 0.2f, -0.3f, 0.4f, 0.9f});
  const vfr_FusedCue cueL = fusedTestCue({&aL, &bL});
  const std::vector<uint32> wordsL = fusedTestWords(cueL);
  ASSERT_EQ(static_cast<int32>(wordsL.size()), 5 + aL.exportArrSize() + bL.exportArrSize());
  EXPECT_EQ(wordsL[0], wordsL.size() * 4);
  EXPECT_EQ(wordsL[1], 0x40101Eu);
  EXPECT_EQ(wordsL[2], 0u);
  EXPECT_EQ(wordsL[3], 2u);
  // The sum starts from 0u and so wraps in 32 bits, as the export's own sum does. The check word
  // is the complement of the sum of the other words, and a number plus its complement has all bits
  // set.
  EXPECT_EQ(std::accumulate(wordsL.begin(), wordsL.end(), 0u), 0xFFFFFFFFu);
  // Looks at word 1 of the second member's block, which lies behind the 5 header words and the
  // whole first block.
  EXPECT_EQ(wordsL[5 + static_cast<size_t>(aL.exportArrSize()) + 1], 0x15010u);
  // One word too few is enough for a refusal. The message counts bytes, hence the factors of 4
  // below.
  std::vector<uint32> shortL(wordsL.size() - 1);
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              cueL.exportArr(shortL.data(), static_cast<int32>(shortL.size()));
            }).find("insufficient external cue-memory allocated\n" +
                    std::to_string(wordsL.size() * 4) + " bytes required\n" +
                    std::to_string(shortL.size() * 4) + " bytes allocated\n"),
            std::string::npos);
  // The mean of the member similarities; another class is refused.
  EXPECT_NEAR(cueL.sim(cueL), (aL.sim(aL) + bL.sim(bL)) / 2, 1e-6);
  // An empty cue shares no member with the other, so the result is 0 and no division takes place.
  EXPECT_EQ(vfr_FusedCue().sim(cueL), 0.0f);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { cueL.sim(aL); })
                .find(":\n cueA (evc_CompactCue) is not vfr_FusedCue"),
            std::string::npos);
  evcTestRoundTrip(cueL);
}

TEST(VfrFusedRelatorTest, WeightedMeanOfTheNonNegativeMembers) {
  const evc_FloatCue memberL = vfrTestIndexCue(0);
  const vfr_FusedCue cueL = fusedTestCue({&memberL, &memberL, &memberL});
  struct Case {
    std::vector<float> simsE;
    std::vector<float> weightsE;
    float plainE;
    float mappedE;
  };
  // In the first case the mean skips the negative member, 3.5 / 4 = 0.875, while the map gets 0.5
  // + 3 - 4 = -0.5. In the second nothing is left for the mean, which gives 0, but the map still
  // sums to -1.6.
  const std::vector<Case> casesL = {
      {{0.5f, 1.0f, -1.0f}, {1.0f, 3.0f, 4.0f}, 3.5f / 4.0f, 3.5f - 4.0f},
      {{-0.5f, -1.0f, -0.1f}, {1.0f, 1.0f, 1.0f}, 0.0f, -1.6f},
      // Fewer weights than members compare only the weighted members.
      {{0.2f, 0.4f, 0.6f}, {1.0f, 1.0f}, 0.3f, 0.6f},
  };
  for (const Case& caseL : casesL) {
    vfr_FusedRelator relatorL = fusedTestRelator(caseL.simsE, caseL.weightsE);
    EXPECT_NEAR(relatorL.sim(cueL, cueL), caseL.plainE, 1e-6);
    ets_FloatVec vecL;
    relatorL.vec(cueL, cueL, vecL);
    // The length follows the weights, as they are the smallest count in each case: the last one
    // yields 2 values for 3 members.
    ASSERT_EQ(vecL.size(), static_cast<int32>(caseL.weightsE.size()));
    EXPECT_EQ(vecL[0], caseL.weightsE[0] * caseL.simsE[0]);
    // Setting the map switches the same relator from the mean to the map, so the plain value has
    // to be tested before this line.
    relatorL.sclMapE.assign(FusedTestSumMap());
    EXPECT_NEAR(relatorL.sim(cueL, cueL), caseL.mappedE, 1e-6);
  }
  // One relator for two weights is refused even though the cues have enough members.
  vfr_FusedRelator relatorL = fusedTestRelator({0.5f}, {1.0f, 1.0f});
  EXPECT_NE(tarselThrownText<ert_Error>([&] { relatorL.sim(cueL, cueL); })
                .find("Improper amount of relators"),
            std::string::npos);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { relatorL.sim(cueL, memberL); })
                .find("Cannot compare vfr_FusedCue with evc_FloatCue"),
            std::string::npos);
}

TEST(VfrFusedRelatorTest, PackedFormMatchesTheObjectsAndRefusesBrokenArrays) {
  const evc_CompactCue aL = fusedTestCompact({0.5f, -0.25f, 0.75f, 0.1f});
  const evc_CompactCue bL = fusedTestCompact({0.4f, -0.2f, 0.7f, 0.3f});
  const evc_CompactCue cL = fusedTestCompact({0.1f, 0.2f, -0.3f, 0.4f, 0.9f});
  const vfr_FusedCue oneL = fusedTestCue({&aL, &cL});
  const vfr_FusedCue twoL = fusedTestCue({&bL, &cL});
  vfr_FusedRelator relatorL;
  relatorL.relatorArrE.append().assign(evc_Relator());
  relatorL.relatorArrE.append().assign(evc_Relator());
  // Unequal weights make a swapped pair show up in the result. The second member is the same cue
  // on both sides, so only the first one differs.
  relatorL.weightArrE.append(2.0f);
  relatorL.weightArrE.append(1.0f);
  const std::vector<uint32> w1L = fusedTestWords(oneL);
  std::vector<uint32> w2L = fusedTestWords(twoL);
  const int32 n1L = static_cast<int32>(w1L.size());
  const int32 n2L = static_cast<int32>(w2L.size());
  EXPECT_NEAR(relatorL.sim(w1L.data(), n1L, w2L.data(), n2L), relatorL.sim(oneL, twoL), 1e-5);

  // The first array stays intact in every call, so each error stems from the second one or from
  // the size passed with it.
  auto packedErrorL = [&](const std::vector<uint32>& twoA, int32 sizeA) {
    return tarselThrownText<ert_Error>(
        [&] { relatorL.sim(w1L.data(), n1L, twoA.data(), sizeA); });
  };
  EXPECT_NE(packedErrorL(w2L, 1).find("Incorrect cue formet"), std::string::npos);
  // Word 0 still claims the full length, one word more than is passed.
  EXPECT_NE(packedErrorL(w2L, n2L - 1).find("Corrupt cue data"), std::string::npos);
  struct Case {
    size_t wordE;
    uint32 valueE;
    const char* errorE;
  };
  // Word 5 is word 0 of the first member, its size in bytes. 0xFFFFFFF0 exceeds what is left, 0
  // gives no words, and 4 gives one word where two are the minimum.
  const std::vector<Case> casesL = {
      {1, 0x15007u, "Cue relates to different object"},
      {3, 3u, "Number of fused cues differ"},
      // A member that claims more words than are left, or too few.
      {5, 0xFFFFFFF0u, "Corrupt cue data"},
      {5, 0u, "Corrupt cue data"},
      {5, 4u, "Corrupt cue data"},
  };
  for (const Case& caseL : casesL) {
    std::vector<uint32> brokenL = w2L;
    brokenL[caseL.wordE] = caseL.valueE;
    EXPECT_NE(packedErrorL(brokenL, n2L).find(caseL.errorE), std::string::npos) << caseL.wordE;
  }
  // Both cues still have two members, so their counts agree and the third weight is what fails.
  // Weights are checked before relators, which decides the message.
  relatorL.weightArrE.append(1.0f);
  EXPECT_NE(packedErrorL(w2L, n2L).find("Improper amount of weights"), std::string::npos);
}

TEST(VfrFusedRelatorTest, StoredFormsOfEveryVersion) {
  vfr_FusedRelator relatorL;
  relatorL.relatorArrE.append().assign(evc_Relator());
  relatorL.weightArrE.append(0.25f);
  evcTestRoundTrip(relatorL);
  const std::string textL = tarselObjectBytes(relatorL, esm_IO_ASCII);
  ASSERT_NE(textL.find("1.03"), std::string::npos);
  // 1.02 holds the clustering values after the scalar map, dropped.
  std::string oldL = textL;
  // The extra 1.02 fields follow the scalar map, so appending them to the current text is enough
  // to build the old form.
  oldL.replace(oldL.find("1.03"), 4, "1.02");
  oldL += "sim thr = 0.7\nmax sim thr = 0.98\nfuse thr = 1\ncreate clusters pairs cap = 5\n"
          "assign clusters pairs cap = 6\ncompare clusters pairs cap = 7\n"
          "compare clusters norm = vfr_SIM_NORM_RMS\ncompare to cluster norm = vfr_SIM_NORM_MAX\n";
  vfr_FusedRelator backL;
  tarselReadValue(backL, oldL, esm_IO_ASCII);
  EXPECT_EQ(tarselObjectBytes(backL, esm_IO_ASCII), textL);
  // 1.00 holds no scalar map.
  std::string firstL = textL.substr(0, textL.find("scl map ="));
  firstL.replace(firstL.find("1.03"), 4, "1.00");
  // Reads into a relator that is already filled, so leftovers from the earlier read would show in
  // the comparison.
  tarselReadValue(backL, firstL, esm_IO_ASCII);
  EXPECT_EQ(tarselObjectBytes(backL, esm_IO_ASCII), textL);
  // A member that is no relator is refused and nothing changes.
  std::string wrongL = textL;
  // The 11 is the length of "evc_Relator"; only the stored class name of the member changes.
  wrongL.replace(wrongL.find("evc_Relator"), 11, "evc_FloatCue");
  EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselReadValue(backL, wrongL, esm_IO_ASCII); }),
            "(nothing thrown)");
  EXPECT_EQ(tarselObjectBytes(backL, esm_IO_ASCII), textL);
}
