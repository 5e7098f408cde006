/*
 * Checks the cluster relators against relators whose similarity is a simple function of two cue
 * indices, so that every expected value can be worked out by hand. The standard relator is tested
 * for its pair count, its norms and its stored form. The two retired relators are tested for
 * refusing to be read, and for still clustering and comparing when used directly.
 */
#include "tarsel_legacy/modules/facefinder/vfr_stdclusterrelator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/facefinder/vfr_advancedsowgrowrelator.h"
#include "tarsel_legacy/modules/facefinder/vfr_recognitiontestsupport.h"
#include "tarsel_legacy/modules/facefinder/vfr_sowgrowclusterrelator.h"

TEST(VfrStdClusterRelatorTest, PairsAreCappedBySamplingAndReducedByTheNorm) {
  const VfrTestTableRelator relatorL([](int32 aA, int32 bA) { return aA == bA ? 1.0f : 0.5f; });
  vfr_StdClusterRelator clusterL;
  struct Case {
    int32 n1E;
    int32 n2E;
    int64 pairsE;
  };
  // The pair count is the product of the sizes while it stays within the default cap: 100 x 100
  // meets the 10000 exactly, 99 x 100 gives 9900. An empty cluster relates nothing and yields 0.
  for (const Case& caseL : {Case{100, 100, 10000}, Case{99, 100, 9900}, Case{0, 5, 0}}) {
    // The relator is shared by the cases and counts its calls, so the count has to restart for
    // each one.
    relatorL.callsE = 0;
    const float simL = clusterL.compareClusters(relatorL, vfrTestIndexCues(caseL.n1E),
                                                vfrTestIndexCues(caseL.n2E));
    EXPECT_EQ(relatorL.callsE, caseL.pairsE) << caseL.n1E;
    if (caseL.pairsE == 0) {
      EXPECT_EQ(simL, 0.0f);
    }
  }
  // All pairs of 3 x 2: sims 1, 0.5 / 0.5, 1 / 0.5, 0.5.
  const ebs_ObjectArr threeL = vfrTestIndexCues(3);
  const ebs_ObjectArr twoL = vfrTestIndexCues(2);
  struct NormCase {
    vfr_SimNorm normE;
    float expectedE;
  };
  // The six similarities sum to 4, so the average is 4/6. Their squares are 1 + 1 + 4 x 0.25 = 3,
  // so the root mean square is the root of 3/6. A norm value outside the known ones gives 0 and no
  // error.
  for (const NormCase& caseL : {NormCase{vfr_SIM_NORM_MAX, 1.0f}, NormCase{vfr_SIM_NORM_AVG, 4.0f / 6},
                                NormCase{vfr_SIM_NORM_RMS, std::sqrt(3.0f / 6)},
                                NormCase{static_cast<vfr_SimNorm>(7), 0.0f}}) {
    clusterL.compareClustersNormE = caseL.normE;
    clusterL.compareToClusterNormE = caseL.normE;
    EXPECT_FLOAT_EQ(clusterL.compareClusters(relatorL, threeL, twoL), caseL.expectedE);
    // Cue 0 against cues 0 and 1 has the similarities 1 and 0.5: maximum 1, average 0.75, and mean
    // square (1 + 0.25) / 2.
    EXPECT_FLOAT_EQ(clusterL.compareToCluster(relatorL, vfrTestIndexCue(0), twoL),
                    caseL.normE == vfr_SIM_NORM_MAX   ? 1.0f
                    : caseL.normE == vfr_SIM_NORM_AVG ? 0.75f
                    : caseL.normE == vfr_SIM_NORM_RMS ? std::sqrt(1.25f / 2)
                                                      : 0.0f);
  }
  // The maximum starts at 0.
  const VfrTestTableRelator negativeL([](int32, int32) { return -0.5f; });
  clusterL.compareClustersNormE = vfr_SIM_NORM_MAX;
  clusterL.compareToClusterNormE = vfr_SIM_NORM_MAX;
  EXPECT_EQ(clusterL.compareClusters(negativeL, threeL, twoL), 0.0f);
  EXPECT_EQ(clusterL.compareToCluster(negativeL, vfrTestIndexCue(0), twoL), 0.0f);
  EXPECT_EQ(clusterL.compareToCluster(relatorL, vfrTestIndexCue(0), ebs_ObjectArr()), 0.0f);
}

TEST(VfrStdClusterRelatorTest, StoredFormAndTheRetiredReaders) {
  vfr_StdClusterRelator clusterL;
  const std::string textL = tarselObjectBytes(clusterL, esm_IO_ASCII);
  EXPECT_NE(textL.find("compare clusters pairs cap = 10000\ncompare clusters norm =      "
                       "vfr_SIM_NORM_RMS\ncompare to cluster norm =    vfr_SIM_NORM_MAX\n"),
            std::string::npos)
      << textL;
  // Both values differ from their defaults, and the negative cap is stored as it stands.
  clusterL.compareClustersPairsCapE = -1;
  clusterL.compareToClusterNormE = vfr_SIM_NORM_AVG;
  evcTestRoundTrip(clusterL);
  std::string badL = textL;
  // The name replaced is 16 characters long, and its first occurrence is the norm between
  // clusters, which follows the cap. The cap of 10000 in the text has therefore been read before
  // the bad name throws.
  badL.replace(badL.find("vfr_SIM_NORM_RMS"), 16, "vfr_SIM_NORM_L1");
  EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselReadValue(clusterL, badL, esm_IO_ASCII); })
                .find("could not parse 'vfr_SIM_NORM_L1'"),
            std::string::npos);
  // The object still holds -1 and not the 10000 already parsed, because read assigns only after
  // every field has succeeded.
  EXPECT_EQ(clusterL.compareClustersPairsCapE, -1);

  // Both retired relators refuse even the form they wrote.
  vfr_SowGrowClusterRelator oldL;
  vfr_AdvancedSowGrowRelator advancedL;
  struct Case {
    ebs_Object* objectE;
    const char* messageE;
  };
  for (const Case& caseL :
       {Case{&oldL, "esm_InStream& vfr_SowGrowClusterRelator::read( esm_InStream& inA ):\n"
                    "vfr_SowGrowClusterRelator is deprecated and can no longer be used.\n\nIf "
                    "this error occurs while loading relator module RELstd_100, please switch\n"
                    "to RELstd_102. For questions contact "},
        Case{&advancedL, "esm_InStream& vfr_AdvancedSowGrowRelator::read( esm_InStream& inA ):\n"
                         "vfr_AdvancedSowGrowRelator is deprecated and can no longer be used.\n\n"
                         "If this error occurs while loading relator module RELstd_101, please "
                         "switch\nto RELstd_102. For questions contact "}}) {
    // The refusal has to come in both forms, whether or not the stream carries labels.
    for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
      const std::string bytesL = tarselObjectBytes(*caseL.objectE, typeL);
      // The build's support address (empty by default) and two line breaks
      // end the message.
      const std::string textL =
          tarselThrownText<ert_Error>([&] { tarselReadValue(*caseL.objectE, bytesL, typeL); });
      EXPECT_NE(textL.find(caseL.messageE), std::string::npos) << textL;
      EXPECT_EQ(textL.substr(textL.size() - 2), "\n\n") << textL;
    }
  }
  // Writing still works for a retired relator; only reading is refused.
  EXPECT_NE(tarselObjectBytes(oldL, esm_IO_ASCII).find("grow sim thr =    0.7"), std::string::npos);
}

TEST(VfrSowGrowClusterRelatorTest, SowsOnTheMatrixAndSplitsLargeClusters) {
  vfr_SowGrowClusterRelator clusterL;
  struct Case {
    const char* nameE;
    float simE;
    int32 maxSizeE;
    int32 createdE;
    std::vector<int32> idsE;
  };
  // An id of -1 means unclustered. In the split case five cues with at most two per cluster need
  // three clusters, and the cues are dealt out in turn along the grown order 0, 1, 4, 3, 2: cues 0
  // and 3 get id 0, cues 1 and 2 get id 1, cue 4 gets id 2.
  const std::vector<Case> casesL = {
      {"dissimilar cues make no cluster", 0.3f, 0, 0, {-1, -1, -1, -1, -1}},
      {"one cluster", 0.9f, 0, 1, {0, 0, 0, 0, 0}},
      // Grown in the order 0, 1, 4, 3, 2 (the last remaining cue takes the
      // place of the one taken); split in that order.
      {"split into 2, 2 and 1", 0.9f, 2, 3, {0, 1, 1, 0, 2}},
  };
  for (const Case& caseL : casesL) {
    const float simL = caseL.simE;
    const VfrTestTableRelator relatorL([simL](int32, int32) { return simL; });
    ebs_IntArr idsL = vfrTestUnclustered(5);
    EXPECT_EQ(clusterL.createClusters(vfrTestIndexCues(5), relatorL, idsL, -1.0f, caseL.maxSizeE),
              caseL.createdE)
        << caseL.nameE;
    EXPECT_EQ(vfrTestIds(idsL), caseL.idsE) << caseL.nameE;
  }
  // Assigning follows the strongest link to a clustered cue.
  const VfrTestTableRelator relatorL([](int32 aA, int32 bA) {
    // Cues 0 and 1 form one group and cues 2 and 3 another: 0.9 within a group, 0.2 across.
    return (aA < 2) == (bA < 2) ? 0.9f : 0.2f;
  });
  ebs_IntArr idsL = vfrTestUnclustered(4);
  idsL[0] = 3;
  // Cue 0 already belongs to cluster 3, and cue 1 joins it through their 0.9 link, which makes one
  // assignment. Cues 2 and 3 reach a clustered cue only at 0.2 and stay at -1; their own 0.9 link
  // does not help, since neither of them is clustered.
  EXPECT_EQ(clusterL.assignClusters(vfrTestIndexCues(4), relatorL, idsL, -1.0f), 1);
  EXPECT_EQ(vfrTestIds(idsL), (std::vector<int32>{3, 3, -1, -1}));

  // The advanced relator clusters as the sow-grow clusterer does and
  // compares by the cues' own similarities.
  vfr_AdvancedSowGrowRelator advancedL;
  const VfrTestTableRelator sameL([](int32, int32) { return 0.9f; });
  ebs_IntArr advancedIdsL = vfrTestUnclustered(5);
  EXPECT_EQ(advancedL.createClusters(vfrTestIndexCues(5), sameL, advancedIdsL, -1.0f, 2), 3);
  // Again three clusters of at most two cues, but here the id is the cue index modulo 3.
  EXPECT_EQ(vfrTestIds(advancedIdsL), (std::vector<int32>{0, 1, 2, 0, 1}));
  const ebs_ObjectArr cuesL = vfrTestIndexCues(2);
  // This overload takes no relator. The cluster holds cues 0 and 1, so the expected value is the
  // similarity of cue 1 with itself.
  EXPECT_FLOAT_EQ(advancedL.compareToCluster(vfrTestIndexCue(1), cuesL),
                  vfrTestIndexCue(1).sim(vfrTestIndexCue(1)));
}
