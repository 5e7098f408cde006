/*
 * Checks vfr_SowGrowClusterer and the stamp-aware class derived from it on similarities computed
 * from cue indices, so that the expected ids can be worked out by hand. A test builds index cues,
 * wraps a similarity function in a VfrTestTableRelator, runs the clusterer on an id array and
 * compares the ids and returned counts. A threshold of -1 leaves the choice to the clusterer's
 * stored thresholds, and the similarities are picked to lie on either side of their defaults.
 */
#include "tarsel_legacy/modules/facefinder/vfr_sowgrowclusterer.h"

#include <gtest/gtest.h>

#include <vector>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/facefinder/vfr_recognitiontestsupport.h"
#include "tarsel_legacy/modules/facefinder/vfr_sowgrowstampclusterer.h"

namespace {

// Groups of |sizeA| consecutive indices: 0.9 within a group, 0.1 across.
float sowGrowTestBlocks(int32 sizeA, int32 aA, int32 bA) {
  // Integer division gives the group number: with a size of 3, cues 0 and 2 both give 0 and score
  // 0.9, while cues 2 and 3 give 0 and 1 and score 0.1.
  return aA / sizeA == bA / sizeA ? 0.9f : 0.1f;
}

}  // namespace

TEST(VfrSowGrowClustererTest, CreatesClustersFromTheSeedsAndDropsWhatDoesNotLink) {
  struct Case {
    const char* nameE;
    int32 cuesE;
    float simE;
    int32 maxSizeE;
    int32 createdE;
    std::vector<int32> idsE;
  };
  // All pairs of a case share one similarity: 0.9 lies above the default simThrE of 0.7, 0.6 below
  // it. A size limit of 0 leaves the three linked cues whole; a limit of 2 cuts five into 3 parts,
  // dealt out in turn as 0, 1, 2, 0, 1.
  const std::vector<Case> casesL = {
      {"three at 0.9 are one cluster", 3, 0.9f, 0, 1, {0, 0, 0}},
      {"two at 0.6 stay apart", 2, 0.6f, 0, 0, {-1, -1}},
      {"five split by two", 5, 0.9f, 2, 3, {0, 1, 2, 0, 1}},
  };
  for (const Case& caseL : casesL) {
    const ebs_ObjectArr cuesL = vfrTestIndexCues(caseL.cuesE);
    const float simL = caseL.simE;
    const VfrTestTableRelator relatorL([simL](int32, int32) { return simL; });
    ebs_IntArr idsL = vfrTestUnclustered(caseL.cuesE);
    vfr_SowGrowClusterer clustererL;
    EXPECT_EQ(clustererL.createClusters(cuesL, relatorL, idsL, -1.0f, caseL.maxSizeE),
              caseL.createdE)
        << caseL.nameE;
    EXPECT_EQ(vfrTestIds(idsL), caseL.idsE) << caseL.nameE;
  }
}

TEST(VfrSowGrowClustererTest, SplittingMovesHigherIdsUpAndNewIdsFollowTheOldOnes) {
  // Cues 0-4 one group, 5-6 another; cue 7 already holds id 4.
  const ebs_ObjectArr cuesL = vfrTestIndexCues(8);
  const VfrTestTableRelator relatorL([](int32 aA, int32 bA) {
    return (aA < 5) == (bA < 5) ? 0.9f : 0.1f;
  });
  ebs_IntArr idsL = vfrTestUnclustered(8);
  idsL[7] = 4;
  vfr_SowGrowClusterer clustererL;
  EXPECT_EQ(clustererL.createClusters(cuesL, relatorL, idsL, -1.0f, 2), 4);
  // New ids start at 4 + 1 = 5. The group of five becomes the parts 5, 6 and 7, which pushes the
  // pair up to 8; three parts and one pair make the 4 returned above. Cue 7 keeps its 4, and cues
  // 5 and 6 do not join it although they match it at 0.9.
  EXPECT_EQ(vfrTestIds(idsL), (std::vector<int32>{5, 6, 7, 5, 6, 8, 8, 4}));
  // Nothing unassigned: nothing happens.
  EXPECT_EQ(clustererL.createClusters(cuesL, relatorL, idsL, -1.0f, 2), 0);
}

TEST(VfrSowGrowClustererTest, AssignsToExistingClustersOnly) {
  const ebs_ObjectArr cuesL = vfrTestIndexCues(6);
  const VfrTestTableRelator relatorL(
      [](int32 aA, int32 bA) { return sowGrowTestBlocks(3, aA, bA); });
  vfr_SowGrowClusterer clustererL;
  ebs_IntArr idsL = vfrTestUnclustered(6);
  // With no cluster present there is nothing to join, so even pairs at 0.9 stay unassigned.
  EXPECT_EQ(clustererL.assignClusters(cuesL, relatorL, idsL, -1.0f), 0);
  idsL[0] = 7;
  // Cues 1 and 2 match cue 0 at 0.9 and take its 7. Cues 3 to 5 match it at 0.1 only, and their
  // 0.9 links to each other must not start a cluster.
  EXPECT_EQ(clustererL.assignClusters(cuesL, relatorL, idsL, -1.0f), 2);
  EXPECT_EQ(vfrTestIds(idsL), (std::vector<int32>{7, 7, 7, -1, -1, -1}));
  // Chunked the same: a cap of 4 pairs takes one unassigned cue per pass.
  clustererL.assignClustersPairsCapE = 4;
  ebs_IntArr chunkedL = vfrTestUnclustered(6);
  chunkedL[0] = 7;
  EXPECT_EQ(clustererL.assignClusters(cuesL, relatorL, chunkedL, -1.0f), 2);
  EXPECT_EQ(vfrTestIds(chunkedL), vfrTestIds(idsL));
}

TEST(VfrSowGrowClustererTest, ChunksKeepEveryPassUnderTheCap) {
  // 40 cues in 4 groups of 10 cut into chunks of 10 (cap 100): each chunk
  // one group, and every pair of a chunk compared once.
  const ebs_ObjectArr cuesL = vfrTestIndexCues(40);
  const VfrTestTableRelator relatorL(
      [](int32 aA, int32 bA) { return sowGrowTestBlocks(10, aA, bA); });
  vfr_SowGrowClusterer clustererL;
  clustererL.createClustersPairsCapE = 100;
  ebs_IntArr idsL = vfrTestUnclustered(40);
  EXPECT_EQ(clustererL.createClusters(cuesL, relatorL, idsL, -1.0f, 0), 4);
  // Ten cues make 10 * 9 / 2 = 45 pairs; a higher count would mean that pairs across two chunks
  // were compared.
  EXPECT_EQ(relatorL.callsE, 4 * 45);
  // The chunks are clustered from the last to the first.
  for (int32 i = 0; i < 40; ++i) EXPECT_EQ(idsL[i], 3 - i / 10) << i;
  // A cap of 0 or below (other than -1) is a chunk length of 1: no pairs.
  for (int32 capL : {0, -5}) {
    clustererL.createClustersPairsCapE = capL;
    ebs_IntArr openL = vfrTestUnclustered(40);
    EXPECT_EQ(clustererL.createClusters(cuesL, relatorL, openL, -1.0f, 0), 0) << capL;
  }
}

TEST(VfrSowGrowClustererTest, StampsKeepCuesOfOneImageApart) {
  // Cues 0 and 1 come from one image; all pairs are alike at 0.95.
  const ebs_ObjectArr cuesL = vfrTestIndexCues(4, {5, 5, 0, 0});
  // The two values lie on either side of the default maxSimThrE of 0.98, which decides whether a
  // pair counts as near duplicates.
  for (float simL : {0.95f, 0.99f}) {
    const VfrTestTableRelator relatorL([simL](int32, int32) { return simL; });
    ebs_IntArr plainL = vfrTestUnclustered(4);
    EXPECT_EQ(vfr_SowGrowClusterer().createClusters(cuesL, relatorL, plainL, -1.0f, 0), 1);
    ebs_IntArr stampL = vfrTestUnclustered(4);
    vfr_SowGrowStampClusterer().createClusters(cuesL, relatorL, stampL, -1.0f, 0);
    if (simL > 0.98f) {
      // Near duplicates may share a cluster.
      EXPECT_EQ(vfrTestIds(stampL), vfrTestIds(plainL)) << simL;
    } else {
      // Equal ids fail here even if both are -1, so at least one of the two cues has to end up in
      // a cluster.
      EXPECT_NE(stampL[0], stampL[1]) << simL;
    }
  }
}

TEST(VfrSowGrowClustererTest, RepresentativesAndStoredForm) {
  const ebs_ObjectArr cuesL = vfrTestIndexCues(5);
  const VfrTestTableRelator relatorL([](int32 aA, int32 bA) {
    // Similarity falls by 0.1 per step of index distance. Cue 2 in the middle sums to 0.8 + 0.9 +
    // 0.9 + 0.8 = 3.4 over the others, cue 0 at the end only to 3.0.
    return 1.0f - 0.1f * static_cast<float>(aA > bA ? aA - bA : bA - aA);
  });
  vfr_SowGrowClusterer clustererL;
  ebs_IntArr indexL;
  EXPECT_EQ(clustererL.selectRepresentatives(cuesL, relatorL, 0, indexL), 0);
  EXPECT_EQ(indexL.size(), 0);
  EXPECT_EQ(clustererL.selectRepresentatives(cuesL, relatorL, 5, indexL), 5);
  EXPECT_EQ(vfrTestIds(indexL), (std::vector<int32>{0, 1, 2, 3, 4}));
  // The most central cue first.
  EXPECT_EQ(clustererL.selectRepresentatives(cuesL, relatorL, 1, indexL), 1);
  EXPECT_EQ(vfrTestIds(indexL), (std::vector<int32>{2}));
  EXPECT_EQ(clustererL.selectRepresentatives(cuesL, relatorL, 3, indexL), 3);
  // Only the first of the three is pinned down; the choice and order of the other two are left
  // open.
  EXPECT_EQ(indexL[0], 2);

  // Both values differ from the defaults, so a field that is not read back would show in backL
  // below.
  clustererL.simThrE = 0.5f;
  clustererL.assignClustersPairsCapE = -1;
  evcTestRoundTrip(clustererL);
  evcTestRoundTrip(vfr_SowGrowStampClusterer());
  EXPECT_NE(tarselObjectBytes(clustererL, esm_IO_ASCII).find("sim thr =                   0.5"),
            std::string::npos);
  vfr_SowGrowClusterer backL;
  tarselReadValue(backL, tarselObjectBytes(clustererL, esm_IO_BINARY), esm_IO_BINARY);
  EXPECT_EQ(backL.simThrE, 0.5f);
  EXPECT_EQ(backL.assignClustersPairsCapE, -1);
  const vfr_SowGrowStampClusterer stampL;
  // The cast selects the overload that takes an ebs_Object and checks the class; without it the
  // vfr_SowGrowClusterer overload would be the closer match.
  EXPECT_NE(tarselThrownText<ert_Error>([&] { backL = static_cast<const ebs_Object&>(stampL); })
                .find("ebs_Object& vfr_SowGrowClusterer::operator=( const ebs_Object& objectA ) "
                      ": cannot convert class"),
            std::string::npos);
}
