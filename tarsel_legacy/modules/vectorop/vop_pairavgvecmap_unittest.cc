/*
 * Runs a table of inputs through the vop and vqc forms of the pair-averaging map, which must
 * agree, then checks refused offsets and stored forms. Expected outputs are compared by size
 * first, then element by element.
 */
#include "tarsel_legacy/modules/vectorop/vop_pairavgvecmap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/quantcode/vqc_pairavgvecmap.h"

TEST(VopPairAvgVecMapTest, PairsAndPhases) {
  struct Case {
    int32 offs;
    bool phase;
    std::vector<float> in;
    std::vector<float> out;
  };
  // Offset -1 pairs the two halves, so with seven inputs the half is 3 and the trailing 100 is
  // unused. Offset 1 pairs neighbours: (1, 3) and (5, 7). A single input has no partner and gives
  // an empty output. For the angles 3 and -3 the mean 0 lies on the wrong side and becomes -pi.
  const Case casesL[] = {
      {-1, false, {1, 2, 3, 4, 5, 6}, {2.5f, 3.5f, 4.5f}},
      {-1, false, {1, 2, 3, 4, 5, 6, 100}, {2.5f, 3.5f, 4.5f}},
      {1, false, {1, 3, 5, 7}, {2, 6}},
      {5, false, {1, 2, 3, 4, 5, 6}, {3.5f}},
      // The last block is incomplete: only pairs inside the input.
      {3, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {1.5f, 2.5f, 3.5f, 7.5f}},
      {-1, false, {7}, {}},
      {-1, true, {3.0f, -3.0f}, {-3.1415927f}},
      {-1, true, {1.0f, 2.0f}, {1.5f}},
      {-1, true, {-3.0f, 2.0f}, {2.6415927f}},
  };
  for (const Case& c : casesL) {
    for (bool twinL : {false, true}) {
      ets_FloatVec inL = tarselArrayOf<ets_FloatVec>(std::initializer_list<float>{});
      inL.size(static_cast<int32>(c.in.size()));
      for (size_t i = 0; i < c.in.size(); ++i) inL[static_cast<int32>(i)] = c.in[i];
      ets_FloatVec outL;
      if (twinL) {
        vqc_PairAvgVecMap mapL;
        mapL.offsE = c.offs;
        mapL.phsAvgE = c.phase;
        outL = mapL.map(inL);
      } else {
        vop_PairAvgVecMap mapL;
        mapL.offsE = c.offs;
        mapL.phsAvgE = c.phase;
        outL = mapL.map(inL);
      }
      // Must stop the test on a mismatch, since the loop below indexes the expected values by the
      // output's size.
      ASSERT_EQ(outL.sizeE, static_cast<int32>(c.out.size())) << c.offs << " " << c.in.size();
      for (int32 i = 0; i < outL.sizeE; ++i) EXPECT_FLOAT_EQ(outL[i], c.out[static_cast<size_t>(i)]);
    }
  }
}

TEST(VopPairAvgVecMapTest, OffsetZeroStoredFormsAndOldVersion) {
  vop_PairAvgVecMap mapL;
  mapL.offsE = 0;
  // The offset is checked before the input is looked at, so an empty vector is enough to make map
  // throw.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { mapL.map(ets_FloatVec()); }),
            "ert_Error const ets_VectorMap& vop_PairAvgVecMap::map( const ets_FloatVec& inVecA, ets_FloatVec& "
            "outVecA ) const:\noffsE == 0");
  vqc_PairAvgVecMap twinL;
  twinL.offsE = 0;
  // The message takes its name from the object's class id, so the twin must report its own class.
  EXPECT_NE(tarselThrownText<ert_Error>([&] { twinL.map(ets_FloatVec()); }).find("vqc_PairAvgVecMap::map"),
            std::string::npos);
  mapL.offsE = -7;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { mapL.map(ets_FloatVec()); }).find("offsE (-7) < -1"),
            std::string::npos);
  // Neither value is a default, so a field lost in the round trip would show.
  mapL.offsE = 3;
  mapL.phsAvgE = true;
  EXPECT_EQ(tarselObjectBytes(mapL, esm_IO_ASCII), "vop_PairAvgVecMap 1.01\noffs = 3\nphs avg = true\n");
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const auto readL = tarselValueRead<vop_PairAvgVecMap>(tarselObjectBytes(mapL, typeL), typeL);
    EXPECT_EQ(readL.offsE, 3);
    EXPECT_TRUE(readL.phsAvgE);
  }
  // The older text ends after the offset, and the flag must stay at its default.
  const auto oldL = tarselValueRead<vop_PairAvgVecMap>("vop_PairAvgVecMap 1.00\noffs = 2\n", esm_IO_ASCII);
  EXPECT_EQ(oldL.offsE, 2);
  EXPECT_FALSE(oldL.phsAvgE);
}
