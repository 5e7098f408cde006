/*
 * Checks the distance for repeated, missing and equal ids, then the default fields and the two
 * stored forms.
 */
#include "tarsel_legacy/modules/detector/vde_refdistance.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/detector/vde_testsupport.h"

TEST(VdeRefDistanceTest, DistanceOfTheTwoNodes) {
  // Each row is id, x, y, z. For ids 0 and 1 the walk ends at the fourth node with (4, 7, 3) and
  // (4, 3, 0), 5 apart; the last row would change the result if it were still visited.
  const egp_SpatialGraph graphL =
      vdeTestGraph({{0, 1, 1, 1}, {5, 0, 0, 0}, {0, 4, 7, 3}, {1, 4, 3, 0}, {0, 99, 99, 99}});
  struct Case {
    int32 id1, id2;
    float want;
  };
  for (const Case& c : {
           Case{0, 1, 5.0f},                     // the second 0 replaced the first before 1 came
           Case{1, 5, 5.0f}, Case{0, 7, -1.0f},  // missing id
           Case{0, 0, -1.0f},                    // the same id twice
       }) {
    EXPECT_FLOAT_EQ(vde_RefDistance(c.id1, c.id2, 0.0f).distance(graphL), c.want)
        << c.id1 << " " << c.id2;
  }
  EXPECT_EQ(vde_RefDistance().distance(egp_SpatialGraph()), -1.0f);
  const vde_RefDistance defaultL;
  EXPECT_EQ(defaultL.id1E, 0);
  EXPECT_EQ(defaultL.id2E, 1);
  EXPECT_EQ(defaultL.valueE, 0.0f);
}

TEST(VdeRefDistanceTest, StoredForms) {
  // 62.5 is exact in binary, so the value survives the text form and can be compared with ==.
  const vde_RefDistance distanceL(4, 9, 62.5f);
  EXPECT_EQ(tarselObjectBytes(distanceL, esm_IO_ASCII),
            "vde_RefDistance 1.00\nid1 =  4\nid2 =  9\nvalue = 62.5\n");
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    vde_RefDistance readL;
    tarselReadValue(readL, tarselObjectBytes(distanceL, typeL), typeL);
    EXPECT_TRUE(readL == distanceL) << typeL;
  }
}
