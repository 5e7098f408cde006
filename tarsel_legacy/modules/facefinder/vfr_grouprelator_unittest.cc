/*
 * Checks how the similarities of a group cue's members become one value. Group cues are built from
 * index cues and related through a table relator that answers from a function of the two indices,
 * so a statistic gets chosen inputs and its result can be worked out by hand. Further tests put
 * groups on either side, ask for the refused combinations and pass the relator through its stored
 * form, including an older and a damaged one.
 */
#include "tarsel_legacy/modules/facefinder/vfr_grouprelator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/facefinder/vfr_groupcue.h"
#include "tarsel_legacy/modules/facefinder/vfr_recognitiontestsupport.h"

namespace {

// A group of index cues |firstA| .. |firstA| + |countA| - 1.
vfr_GroupCue groupTestCue(int32 firstA, int32 countA) {
  vfr_GroupCue groupL;
  for (int32 i = 0; i < countA; ++i) groupL.cueArrE.append().assign(vfrTestIndexCue(firstA + i));
  return groupL;
}

// A group relator whose sub relator answers |simA| of the two indices.
vfr_GroupRelator groupTestRelator(vfr_GroupSimType typeA, bool negA,
                                  std::function<float(int32, int32)> simA) {
  vfr_GroupRelator relatorL;
  relatorL.simTypeE = typeA;
  relatorL.negSimHandlingE = negA;
  relatorL.subRelatorE.assign(VfrTestTableRelator(std::move(simA)));
  return relatorL;
}

}  // namespace

TEST(VfrGroupCueTest, BestMemberSimilarityNeverBelowZero) {
  const vfr_GroupCue groupL = groupTestCue(0, 2);
  vfr_GroupCue farL;
  farL.cueArrE.append().assign(evcTestFloatCue({-1.0f, 0.0f}, 0.0f, 20.0f));
  // Of the pairs of members 0 and 1, the pair (1, 1) is expected to win, so the group against
  // itself scores as member 1 against itself.
  EXPECT_FLOAT_EQ(groupL.sim(groupL), vfrTestIndexCue(1).sim(vfrTestIndexCue(1)));
  EXPECT_FLOAT_EQ(groupL.sim(vfrTestIndexCue(1)), vfrTestIndexCue(1).sim(vfrTestIndexCue(1)));
  EXPECT_EQ(vfr_GroupCue().sim(groupL), 0.0f);
  EXPECT_EQ(groupL.size(), 2);
  EXPECT_EQ(VfrTestTableRelator::index(groupL.cue(1)), 1);
  evcTestRoundTrip(groupL);
}

TEST(VfrGroupRelatorTest, StatisticsOfTheMemberSimilarities) {
  // Member i of cue1A relates with any cue at the value of the table.
  struct Case {
    const char* nameE;
    vfr_GroupSimType typeE;
    bool negE;
    std::vector<float> simsE;
    float expectedE;
  };
  // Averages: (0.2 + 0.6) / 2 = 0.4, and a sum of -0.4 gives 0. With negatives handled, -0.6
  // leaves both sum and count, (0.2 + 0.4) / 2 = 0.3, and -1 tells that no value was left. RMS is
  // the root of (0.36 + 0.64) / 2. RMC keeps the sign of the cubes: (-1 + 8) / 2 = 3.5, while (-8
  // + 1) / 2 gives 0. The median of four values is the upper middle one, 0.5 of 0.1, 0.3, 0.5,
  // 0.9.
  const std::vector<Case> casesL = {
      {"avg", vfr_GS_AVG, false, {0.2f, 0.6f}, 0.4f},
      {"avg of a negative sum", vfr_GS_AVG, false, {0.2f, -0.6f}, 0.0f},
      {"avg of the non-negative", vfr_GS_AVG, true, {0.2f, -0.6f, 0.4f}, 0.3f},
      {"avg of none non-negative", vfr_GS_AVG, true, {-0.2f}, -1.0f},
      {"avg of an empty group", vfr_GS_AVG, false, {}, 0.0f},
      {"avg of an empty group, negatives handled", vfr_GS_AVG, true, {}, -1.0f},
      {"rms", vfr_GS_RMS, false, {0.6f, 0.8f}, std::sqrt(0.5f)},
      {"rmc", vfr_GS_RMC, false, {-1.0f, 2.0f}, static_cast<float>(std::pow(3.5, 0.3333))},
      {"rmc of a negative sum", vfr_GS_RMC, false, {-2.0f, 1.0f}, 0.0f},
      {"max", vfr_GS_MAX, false, {-0.5f, -0.25f}, -0.25f},
      {"max of an empty group", vfr_GS_MAX, true, {}, 0.0f},
      {"median", vfr_GS_MED, false, {0.9f, 0.1f, 0.5f, 0.3f}, 0.5f},
      {"unknown type", static_cast<vfr_GroupSimType>(9), false, {0.5f}, 0.0f},
  };
  for (const Case& caseL : casesL) {
    const std::vector<float> simsL = caseL.simsE;
    // The group below gets one member per table value, numbered from 0, so the lookup stays in
    // range; an empty table goes with a group that has no member to ask for.
    const vfr_GroupRelator relatorL = groupTestRelator(
        caseL.typeE, caseL.negE, [simsL](int32 aA, int32) { return simsL[static_cast<size_t>(aA)]; });
    const vfr_GroupCue groupL = groupTestCue(0, static_cast<int32>(simsL.size()));
    // The tolerance also pins RMC's exponent: 3.5 to the power 0.3333 and its true cube root
    // differ by about 6e-5.
    EXPECT_NEAR(relatorL.sim(groupL, vfrTestIndexCue(7)), caseL.expectedE, 1e-6) << caseL.nameE;
  }
}

TEST(VfrGroupRelatorTest, GroupsOnEitherSideAndTheRefusedHandlings) {
  // Group x group with MAX: the largest over both members' indices.
  const vfr_GroupRelator maxL = groupTestRelator(
      vfr_GS_MAX, false, [](int32 aA, int32 bA) { return 0.1f * static_cast<float>(aA * bA); });
  EXPECT_FLOAT_EQ(maxL.sim(groupTestCue(1, 2), groupTestCue(3, 2)), 0.1f * 2 * 4);
  EXPECT_FLOAT_EQ(maxL.sim(vfrTestIndexCue(2), groupTestCue(3, 2)), 0.1f * 2 * 4);
  // Two single cues: the sub relator, else the first cue's own sim.
  EXPECT_FLOAT_EQ(maxL.sim(vfrTestIndexCue(2), vfrTestIndexCue(3)), 0.6f);
  EXPECT_FLOAT_EQ(vfr_GroupRelator().sim(vfrTestIndexCue(2), vfrTestIndexCue(3)),
                  vfrTestIndexCue(2).sim(vfrTestIndexCue(3)));
  for (vfr_GroupSimType typeL : {vfr_GS_RMS, vfr_GS_RMC, vfr_GS_MED}) {
    int64 callsL = 0;
    vfr_GroupRelator relatorL = groupTestRelator(typeL, true, [](int32, int32) { return 0.5f; });
    const std::string textL =
        tarselThrownText<ert_Error>([&] { relatorL.sim(vfrTestIndexCue(0), groupTestCue(0, 2)); });
    EXPECT_NE(textL.find(std::string(":\n neg sim handling not implemented for ") + vfr_name(typeL)),
              std::string::npos)
        << textL;
    // The call counter belongs to the relator held by the reference, hence the cast; it must be
    // read after the throw.
    callsL += dynamic_cast<const VfrTestTableRelator&>(*relatorL.subRelatorE.ptrE).callsE;
    EXPECT_EQ(callsL, 0);
  }
}

TEST(VfrGroupRelatorTest, StoredFormAndNames) {
  const std::string textL = tarselObjectBytes(vfr_GroupRelator(), esm_IO_ASCII);
  for (const char* lineL : {"sim type = vfr_GS_MAX\n", "neg sim handling = false\n", "1.01"}) {
    EXPECT_NE(textL.find(lineL), std::string::npos) << lineL << textL;
  }
  vfr_GroupRelator relatorL;
  relatorL.simTypeE = vfr_GS_RMC;
  relatorL.negSimHandlingE = true;
  relatorL.subRelatorE.assign(vfr_GroupRelator());
  evcTestRoundTrip(relatorL);
  // Version 1.00 holds "sub dim" in place of the handling, which stays
  // false.
  std::string oldL = tarselObjectBytes(relatorL, esm_IO_ASCII);
  // The first "1.01" is the outer relator's. The nested one keeps its own version and its own "neg
  // sim handling = false", so the two versions are read within one text.
  oldL.replace(oldL.find("1.01"), 4, "1.00");
  oldL.replace(oldL.find("neg sim handling = true"), 23, "sub dim = 12");
  vfr_GroupRelator backL;
  tarselReadValue(backL, oldL, esm_IO_ASCII);
  EXPECT_EQ(backL.simTypeE, vfr_GS_RMC);
  EXPECT_FALSE(backL.negSimHandlingE);
  EXPECT_FALSE(backL.subRelatorE.empty());
  std::string badL = textL;
  // Both names have ten characters, so only the type name changes in the stored text.
  badL.replace(badL.find("vfr_GS_MAX"), 10, "vfr_GS_TOP");
  EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselReadValue(backL, badL, esm_IO_ASCII); })
                .find("vfr_GroupSimType vfr_groupSimType( const char* nameA ): could not parse "
                      "'vfr_GS_TOP'"),
            std::string::npos);
  // Naming an unknown type throws, whereas relating with one gives 0 as in the table of
  // statistics.
  EXPECT_NE(tarselThrownText<ert_Error>([] { vfr_name(static_cast<vfr_GroupSimType>(5)); })
                .find("const char* vfr_name( vfr_GroupSimType typeA ): unhandled type value '5'"),
            std::string::npos);
}
