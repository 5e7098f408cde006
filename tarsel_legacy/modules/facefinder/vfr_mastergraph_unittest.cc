/*
 * Checks the built-in face graph node by node, then the eye distance and the plain similarity on
 * small graphs whose results can be worked out by hand. The hand-made graphs come from one helper
 * that pairs a list of positions with a list of ids. Edge cases covered are duplicate ids, a
 * missing eye, empty graphs, graphs collapsed to a point and graphs of unequal size.
 */
#include "tarsel_legacy/modules/facefinder/vfr_mastergraph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// Position i gets id i of the second list, which must be at least as long as the first because it
// is indexed without a check.
egp_SpatialGraph masterGraphTestGraph(const std::vector<ets_Float3DVec>& positionsA,
                                      const std::vector<int32>& idsA) {
  egp_SpatialGraph graphL;
  // The nodes must exist before the loop, which writes through references into them.
  graphL.createNodes(static_cast<int32>(positionsA.size()));
  for (size_t i = 0; i < positionsA.size(); ++i) {
    graphL.position(static_cast<int32>(i)) = positionsA[i];
    graphL.spatialNode(static_cast<int32>(i)).idE = idsA[i];
  }
  return graphL;
}

}  // namespace

TEST(VfrMasterGraphTest, SixtyEightSymmetricNodesInTheFrame) {
  const egp_SpatialGraph graphL = vpt_calibratedMasterGraph();
  // A fatal check, since the loops below index all 68 nodes.
  ASSERT_EQ(graphL.size(), 68);
  // The ids are listed in the order of the text, so a reordered node fails as well as a missing
  // one: 7 + 5 + 8 + 8 + 4 + 8 + 8 + 5 + 15 = 68.
  std::vector<int32> wantIdsL;
  for (int32 i = 0; i <= 6; ++i) wantIdsL.push_back(i);
  for (int32 i = 9; i <= 13; ++i) wantIdsL.push_back(i);
  for (int32 id : {43, 44, 45, 200, 201, 202, 203, 210}) wantIdsL.push_back(id);
  for (int32 i = 220; i <= 227; ++i) wantIdsL.push_back(i);
  for (int32 id : {230, 231, 234, 235}) wantIdsL.push_back(id);
  for (int32 i = 240; i <= 247; ++i) wantIdsL.push_back(i);
  for (int32 i = 300; i <= 307; ++i) wantIdsL.push_back(i);
  for (int32 i = 312; i <= 316; ++i) wantIdsL.push_back(i);
  for (int32 row : {8000, 8010, 8020}) {
    for (int32 k = 1; k <= 5; ++k) wantIdsL.push_back(row + k);
  }
  int32 lowestL = 0;
  for (int32 i = 0; i < 68; ++i) {
    EXPECT_EQ(graphL.spatialNode(i).idE, wantIdsL[i]) << i;
    EXPECT_EQ(graphL.spatialNode(i).groupsE.valueE, 0x80000000u) << i;
    if (graphL.position(i).zE < graphL.position(lowestL).zE) lowestL = i;
    // Every node has a mirror image about the eyes' midpoint.
    const ets_Float3DVec& pL = graphL.position(i);
    // The mirror axis lies at about x = -0.000667, not at 0, so the x values of a pair add up to
    // about -0.001337, as in -1.00067 + 0.999333. A node on the axis is its own partner. The
    // tolerance absorbs the rounding of the printed digits, while y and z are printed alike on
    // both sides and must match exactly.
    bool mirroredL = false;
    for (int32 j = 0; j < 68; ++j) {
      const ets_Float3DVec& qL = graphL.position(j);
      mirroredL = mirroredL || (std::fabs(pL.xE + qL.xE + 0.001337f) < 1e-5f && pL.yE == qL.yE &&
                                pL.zE == qL.zE);
    }
    EXPECT_TRUE(mirroredL) << graphL.spatialNode(i).idE;
  }
  EXPECT_EQ(graphL.spatialNode(lowestL).idE, 9);
  // The entries hold positions in the list, not ids: index 7 is the node with id 9, because ids 7
  // and 8 do not occur.
  const struct {
    int32 index;
    ets_Float3DVec pos;
  } fixedL[] = {{0, {-1.00067f, -0.970429f, -0.198377f}},
                {1, {0.999333f, -0.970429f, -0.198377f}},
                {7, {-0.000666778f, 0.180059f, -1.26071f}}};
  for (const auto& f : fixedL) {
    EXPECT_EQ(graphL.position(f.index).xE, f.pos.xE);
    EXPECT_EQ(graphL.position(f.index).yE, f.pos.yE);
    EXPECT_EQ(graphL.position(f.index).zE, f.pos.zE);
  }
  // The printed coordinates give about 2.000003, hence a tolerance instead of equality.
  EXPECT_NEAR(graphNodeDistance01(graphL), 2.0, 5e-5);
  EXPECT_NEAR(graphNodeDistance01XY(graphL), 2.0, 5e-5);
  // Identity principal matrix, empty tags; the graph's own text form reads
  // back equal.
  EXPECT_EQ(graphL.principalMatE.a11E, 1.0f);
  EXPECT_EQ(graphL.principalMatE.a12E, 0.0f);
  egp_SpatialGraph backL;
  tarselReadValue(backL, tarselObjectBytes(graphL, esm_IO_ASCII), esm_IO_ASCII);
  EXPECT_TRUE(backL == graphL);
}

TEST(VfrMasterGraphTest, NodeDistancesOfIdsZeroAndOne) {
  // The first node of each id counts; 3D against (x, y).
  const egp_SpatialGraph graphL = masterGraphTestGraph(
      {{5, 5, 5}, {0, 0, 0}, {3, 4, 12}, {9, 9, 9}, {1, 1, 1}}, {7, 0, 1, 0, 1});
  // Had the later duplicates been taken, (9, 9, 9) and (1, 1, 1) would give about 13.86 instead of
  // 13.
  EXPECT_FLOAT_EQ(graphNodeDistance01(graphL), 13.0f);
  EXPECT_FLOAT_EQ(graphNodeDistance01XY(graphL), 5.0f);
  // Id 0 is present but id 1 is not; one eye alone must not yield a distance.
  const egp_SpatialGraph oneEyeL = masterGraphTestGraph({{0, 0, 0}, {3, 4, 0}}, {0, 2});
  EXPECT_EQ(graphNodeDistance01(oneEyeL), -1.0f);
  EXPECT_EQ(graphNodeDistance01XY(egp_SpatialGraph()), -1.0f);
}

TEST(VfrMasterGraphTest, PlainSimilarity) {
  const std::vector<int32> idsL = {0, 1, 2, 3};
  const egp_SpatialGraph aL = masterGraphTestGraph({{0, 0, 0}, {4, 0, 0}, {4, 2, 0}, {0, 2, 0}}, idsL);
  EXPECT_FLOAT_EQ(vtr_plainSim(aL, aL), 1.0f);
  // Shifted by (3, 4): spreads sqrt(5) each, rms move 5.
  egp_SpatialGraph shiftedL = aL;
  shiftedL.translate(ets_Float3DVec(3, 4, 7));
  // About 2.236 / 7.236 = 0.309. The shift of 7 in z adds nothing to the move.
  EXPECT_NEAR(vtr_plainSim(aL, shiftedL), std::sqrt(5.0) / (std::sqrt(5.0) + 5), 1e-6);
  EXPECT_LT(vtr_plainSim(aL, shiftedL), 1.0f);
  // Ids are not compared; z is ignored.
  egp_SpatialGraph renamedL = masterGraphTestGraph({{0, 0, 9}, {4, 0, 9}, {4, 2, 9}, {0, 2, 9}}, {5, 6, 7, 8});
  EXPECT_FLOAT_EQ(vtr_plainSim(aL, renamedL), 1.0f);
  // All nodes in one point: no spread, no similarity.
  const egp_SpatialGraph pointL = masterGraphTestGraph({{1, 1, 0}, {1, 1, 0}, {1, 1, 0}, {1, 1, 0}}, idsL);
  // Spread and move are both 0 here, so this reaches the guard on the denominator; the empty
  // graphs below return earlier, at the size check.
  EXPECT_EQ(vtr_plainSim(pointL, pointL), 0.0f);
  EXPECT_EQ(vtr_plainSim(egp_SpatialGraph(), egp_SpatialGraph()), 0.0f);
  const egp_SpatialGraph smallL = masterGraphTestGraph({{0, 0, 0}}, {0});
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { vtr_plainSim(aL, smallL); }),
            "ert_Error float vtr_plainSim( const egp_SpatialGraph& g1A, const egp_SpatialGraph& "
            "g2A ):\ngraphs differ in size");
}
