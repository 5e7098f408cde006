/*
 * Merges two small graphs under several settings, once into one of the inputs, and checks the
 * stored forms. Each expected number can be worked out by hand from the two graphs.
 */
#include "tarsel_legacy/modules/detector/vde_stdgraphmerger.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/detector/vde_testsupport.h"

TEST(VdeStdGraphMergerTest, BlendsMatchedNodesAndKeepsUnmatchedOnRequest) {
  // Each row is id, x, y, z. Ids 1 and 2 are in both graphs but in a different order, so pairing
  // by index would give other results; 3 is only in the first graph and 9 only in the second.
  egp_SpatialGraph g1L = vdeTestGraph({{1, 0, 0, 0}, {2, 10, 0, 4}, {3, 5, 5, 5}});
  egp_SpatialGraph g2L = vdeTestGraph({{9, 1, 1, 1}, {2, 20, 10, 0}, {1, 4, 8, 0}});
  g1L.principalMatE = ets_Float3DMat(1, 0, 0, 0, 1, 0, 0, 0, 1);
  g2L.principalMatE = ets_Float3DMat(3, 0, 0, 0, 3, 0, 0, 0, 3);
  struct Case {
    bool un1, un2;
    float mat, node;
    int32 wantNodes;
    float wantX1, wantY2, wantMat;
  };
  for (const Case& c : {
           // Id 1 has x 0 and 4, so 2 at balance 0.5; id 2 has y 0 and 10, so 5.
           Case{true, false, 0.0f, 0.5f, 3, 2.0f, 5.0f, 1.0f},  // defaults
           Case{true, false, 1.0f, 1.0f, 3, 4.0f, 10.0f, 3.0f},
           Case{false, true, 0.25f, 0.0f, 3, 0.0f, 0.0f, 1.5f},  // 1, 2 and graph2's 9
           Case{true, true, 0.5f, 0.5f, 4, 2.0f, 5.0f, 2.0f},
       }) {
    vde_StdGraphMerger mergerL;
    mergerL.useUnmatched1E = c.un1;
    mergerL.useUnmatched2E = c.un2;
    mergerL.matBalanceE = c.mat;
    mergerL.nodeBalanceE = c.node;
    const egp_SpatialGraph outL = mergerL.merge(g1L, g2L);
    SCOPED_TRACE(testing::Message() << c.un1 << c.un2 << " " << c.mat << " " << c.node);
    ASSERT_EQ(outL.size(), c.wantNodes);
    EXPECT_EQ(outL.spatialNode(0).idE, 1);
    EXPECT_FLOAT_EQ(outL.position(0).xE, c.wantX1);
    EXPECT_FLOAT_EQ(outL.position(1).yE, c.wantY2);
    EXPECT_FLOAT_EQ(outL.principalMatE.a22E, c.wantMat);
    // Nodes found only in the second graph come last, so 9 ends the list whenever they are wanted,
    // and otherwise 3 does.
    EXPECT_EQ(outL.spatialNode(c.wantNodes - 1).idE, c.un2 ? 9 : 3);
  }
  // The output may be one of the inputs.
  vde_StdGraphMerger mergerL;
  mergerL.merge(g1L, g2L, g1L);
  // Halfway between 10 and 20, although the first graph was both input and output.
  EXPECT_FLOAT_EQ(g1L.position(1).xE, 15.0f);
}

TEST(VdeStdGraphMergerTest, StoredFormsWithOptionalLabels) {
  vde_StdGraphMerger mergerL;
  mergerL.useUnmatched1E = false;
  mergerL.useUnmatched2E = true;
  // 0.75 and 0.125 are exact in binary, so both stored forms can be compared with ==.
  mergerL.matBalanceE = 0.75f;
  mergerL.nodeBalanceE = 0.125f;
  const std::string textL = tarselObjectBytes(mergerL, esm_IO_ASCII);
  EXPECT_NE(textL.find("vde_StdGraphMerger 1.00\nuse unmatched 1 = "), std::string::npos) << textL;
  EXPECT_NE(textL.find("\nmat balance =     0.75"), std::string::npos) << textL;
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    vde_StdGraphMerger readL;
    tarselReadValue(readL, tarselObjectBytes(mergerL, typeL), typeL);
    EXPECT_TRUE(readL == mergerL) << typeL;
  }
  vde_StdGraphMerger partL;
  // Only the last label is given; the other three settings must stay at their defaults.
  tarselReadValue(partL, "vde_StdGraphMerger 1.00\nnode balance = 0.2\n", esm_IO_ASCII);
  EXPECT_TRUE(partL.useUnmatched1E);
  EXPECT_FALSE(partL.useUnmatched2E);
  EXPECT_EQ(partL.matBalanceE, 0.0f);
  EXPECT_FLOAT_EQ(partL.nodeBalanceE, 0.2f);
}
