/*
 * Checks suppression, grouping, hit filtering, sorting and the stored forms on small hand-made
 * sets of windows. Records are built from brace lists, and results are turned into std::vector so
 * that a whole sequence is compared and printed at once. With the 10 by 10 patch used throughout,
 * the side of a window is ten times its scale, so the expected areas can be worked out by hand.
 */
#include "tarsel_legacy/modules/detector/vde_detinfoarr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/detector/vde_startup.h"

namespace {

// Records (x, y, s, act) with patch 10 × 10; optional pose and channel.
struct DetInfoArrTestRec {
  // Brace lists fill the fields by position, so their order matters to the cases below: in {0, 0,
  // 1, 0.5f, 0, 0, 0, 3, 4} the last two values are gdx 3 and hit 4.
  float x, y, s, act;
  float tilt = 0.0f, pan = 0.0f, roll = 0.0f;
  int32 gdx = 0, hit = 1;
};

vde_DetInfoArr detInfoArrTestOf(const std::vector<DetInfoArrTestRec>& recsA) {
  vde_DetInfoArr arrL;
  for (const DetInfoArrTestRec& r : recsA) {
    arrL.append(vde_DetInfo(ets_Float3DVec(r.x, r.y, r.s), r.act, r.tilt, r.pan, r.roll, r.gdx,
                            r.hit));
  }
  return arrL;
}

std::vector<float> detInfoArrTestActs(const vde_DetInfoArr& arrA) {
  std::vector<float> actsL;
  for (int32 i = 0; i < arrA.size(); ++i) actsL.push_back(arrA[i].actE);
  return actsL;
}

std::vector<int32> detInfoArrTestInts(const ebs_IntArr& arrA) {
  return std::vector<int32>(arrA.dataE, arrA.dataE + arrA.sizeE);
}

// Writes the value, reads it into a default object and writes that again, in both stream types.
// Comparing the two byte strings needs no equality operator on Value, and an error during reading
// shows up as its text.
template <class Value>
void detInfoArrTestRoundTrip(const Value& valueA) {
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselObjectBytes(valueA, typeL);
    Value backL;
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { tarselReadValue(backL, bytesL, typeL); }),
              "(nothing thrown)")
        << bytesL;
    EXPECT_EQ(tarselObjectBytes(backL, typeL), bytesL) << typeL;
  }
}

}  // namespace

TEST(VdeDetInfoArrTest, SuppressKeepsTheBestAndMergesHits) {
  struct Case {
    const char* name;
    std::vector<DetInfoArrTestRec> recs;
    float overlap;
    bool samePose;
    std::vector<float> acts;
    std::vector<int32> hits;
  };
  // Expected activities and hits are in kept order, which is decreasing activity except in the
  // untouched first case. In the second, the 0.9 window spans 9 to 19 both ways: it shares a 1 by
  // 1 square with the 0.5 window and merges its hit, but only touches the window at x = 19, which
  // stays. In the last, the 10 by 10 window lies inside the 20 by 20 one, so the shared 100
  // exceeds 0.9 · 100, though it is just a quarter of the larger area.
  const std::vector<Case> casesL = {
      {"overlap 1 untouched", {{0, 0, 1, 0.5f}, {0, 0, 1, 0.9f}}, 1.0f, false, {0.5f, 0.9f}, {1, 1}},
      {"overlap 0 removes any intersection",
       {{0, 0, 1, 0.5f}, {9, 9, 1, 0.9f}, {19, 0, 1, 0.2f}, {20, 20, 1, 0.1f}},
       0.0f, false, {0.9f, 0.2f, 0.1f}, {2, 1, 1}},
      {"same gdx and roll merge hits", {{0, 0, 1, 0.9f}, {0, 0, 1, 0.5f}}, 0.5f, false, {0.9f},
       {2}},
      {"other roll keeps its hits",
       {{0, 0, 1, 0.9f}, {0, 0, 1, 0.5f, 0, 0, 15}}, 0.5f, false, {0.9f}, {1}},
      {"other gdx keeps its hits",
       {{0, 0, 1, 0.9f}, {0, 0, 1, 0.5f, 0, 0, 0, 3, 4}}, 0.5f, false, {0.9f}, {1}},
      {"other pan is removed by suppress",
       {{0, 0, 1, 0.9f}, {0, 0, 1, 0.5f, 0, 30}}, 0.5f, false, {0.9f}, {2}},
      {"other pan survives suppressSamePose",
       {{0, 0, 1, 0.9f}, {0, 0, 1, 0.5f, 0, 30}}, 0.5f, true, {0.9f, 0.5f}, {1, 1}},
      {"same pose removed by suppressSamePose",
       {{0, 0, 1, 0.9f, 5, 30}, {1, 0, 1, 0.5f, 5, 30}}, 0.5f, true, {0.9f}, {2}},
      {"half overlap is not strictly more", {{0, 0, 1, 0.9f}, {5, 0, 1, 0.5f}}, 0.5f, false,
       {0.9f, 0.5f}, {1, 1}},
      {"smaller area is the reference", {{0, 0, 2, 0.9f}, {5, 5, 1, 0.5f}}, 0.9f, false, {0.9f},
       {2}},
  };
  for (const Case& c : casesL) {
    vde_DetInfoArr arrL = detInfoArrTestOf(c.recs);
    const int32 nL = c.samePose ? arrL.suppressSamePose(c.overlap, 10, 10)
                                : arrL.suppress(c.overlap, 10, 10);
    EXPECT_EQ(nL, static_cast<int32>(c.acts.size())) << c.name;
    EXPECT_EQ(detInfoArrTestActs(arrL), c.acts) << c.name;
    std::vector<int32> hitsL;
    for (int32 i = 0; i < arrL.size(); ++i) hitsL.push_back(arrL[i].hitE);
    EXPECT_EQ(hitsL, c.hits) << c.name;
  }
}

TEST(VdeDetInfoArrTest, TiesKeepTheLowerPosition) {
  // Same window and same activity, so only the position decides. The differing gdx shows which
  // record was kept.
  vde_DetInfoArr arrL = detInfoArrTestOf({{0, 0, 1, 0.7f, 0, 0, 0, 1}, {0, 0, 1, 0.7f, 0, 0, 0, 2}});
  EXPECT_EQ(arrL.suppress(0.5f, 10, 10), 1);
  EXPECT_EQ(arrL[0].gdxE, 1);
}

TEST(VdeDetInfoArrTest, GroupListsOverlapsAfterTheirBest) {
  // The best (index 1) overlaps the third (index 2) but not the first.
  const vde_DetInfoArr arrL =
      detInfoArrTestOf({{40, 40, 1, 0.3f}, {0, 0, 1, 0.9f}, {2, 2, 1, 0.5f}});
  ebs_IntArr orderL, sizesL;
  EXPECT_EQ(arrL.group(0.3f, 10, 10, orderL, sizesL), 2);
  // Windows 1 and 2 share 8 by 8 = 64, more than 0.3 · 100. The order starts as 0, 1, 2; bringing
  // the best forward gives 1, 0, 2, and pulling window 2 into its group gives 1, 2, 0.
  EXPECT_EQ(detInfoArrTestInts(orderL), (std::vector<int32>{1, 2, 0}));
  EXPECT_EQ(detInfoArrTestInts(sizesL), (std::vector<int32>{2, 1}));
  EXPECT_EQ(detInfoArrTestActs(arrL), (std::vector<float>{0.3f, 0.9f, 0.5f}));

  const vde_DetInfoArr emptyL;
  // The output arrays still hold the earlier result, so this also checks that an empty input
  // resizes the order to 0.
  EXPECT_EQ(emptyL.group(0.3f, 10, 10, orderL, sizesL), 0);
  EXPECT_EQ(orderL.size(), 0);
}

TEST(VdeDetInfoArrTest, RemoveBelowHitsAndSortIndices) {
  vde_DetInfoArr arrL = detInfoArrTestOf(
      {{0, 0, 1, 0.1f, 0, 0, 0, 0, 1}, {0, 0, 1, 0.7f, 0, 0, 0, 0, 3}, {0, 0, 1, -1, 0, 0, 0, 0, 2}});
  EXPECT_EQ(detInfoArrTestInts(arrL.sortIndices(1)), (std::vector<int32>{1, 0, 2}));
  EXPECT_EQ(detInfoArrTestInts(arrL.sortIndices(0)), (std::vector<int32>{2, 0, 1}));
  // Neither 0 nor 1, so the indices come back unsorted.
  EXPECT_EQ(detInfoArrTestInts(arrL.sortIndices(7)), (std::vector<int32>{0, 1, 2}));
  // The hits are 1, 3 and 2, so only the first record goes; the negative activity of the last one
  // plays no part.
  EXPECT_EQ(arrL.removeBelowHits(2), 2);
  EXPECT_EQ(detInfoArrTestActs(arrL), (std::vector<float>{0.7f, -1.0f}));
}

TEST(VdeDetInfoArrTest, NonMaxSuppressionCarriesTheThirdArray) {
  ets_Float3DVecArr ulsL = tarselArrayOf<ets_Float3DVecArr>(
      {ets_Float3DVec(0, 0, 1), ets_Float3DVec(1, 1, 1), ets_Float3DVec(30, 0, 1)});
  ebs_FloatArr actL = tarselArrayOf<ebs_FloatArr>({0.2f, 0.8f, 0.5f});
  ebs_FloatArr carriedL = tarselArrayOf<ebs_FloatArr>({10.0f, 11.0f, 12.0f});
  // The best window, at position 1, shares 9 by 9 = 81 with the first, above 0.3 · 100. After the
  // swap the activities are 0.8, 0.2, 0.5, and removing 0.2 moves the last entry to position 1.
  // The carried values must make the same moves: 11 stays with 0.8 and 12 with 0.5.
  EXPECT_EQ(vde_nonMaxSuppression(0.3f, 10, 10, ulsL, actL, carriedL), 2);
  EXPECT_EQ(actL.size(), 2);
  EXPECT_EQ(carriedL.size(), 2);
  EXPECT_EQ(std::vector<float>(actL.dataE, actL.dataE + 2), (std::vector<float>{0.8f, 0.5f}));
  EXPECT_EQ(std::vector<float>(carriedL.dataE, carriedL.dataE + 2),
            (std::vector<float>{11.0f, 12.0f}));
  EXPECT_EQ(ulsL[1].xE, 30.0f);

  ebs_FloatArr act2L = tarselArrayOf<ebs_FloatArr>({0.2f, 0.8f});
  ets_Float3DVecArr uls2L =
      tarselArrayOf<ets_Float3DVecArr>({ets_Float3DVec(0, 0, 1), ets_Float3DVec(1, 1, 1)});
  EXPECT_EQ(vde_nonMaxSuppression(0.3f, 10, 10, uls2L, act2L), 1);
  EXPECT_EQ(act2L[0], 0.8f);
}

TEST(VdeDetInfoArrTest, StoredForms) {
  vde_init();
  const vde_DetInfo infoL(ets_Float3DVec(1.5f, 2, 3), 0.25f, 10, -20, 30, 4, 5);
  detInfoArrTestRoundTrip(infoL);
  const std::string textL = tarselObjectBytes(infoL, esm_IO_ASCII);
  // Labels are padded to one width when written, hence one blank after "tilt =" and two after "hit
  // =".
  EXPECT_NE(textL.find("tilt = 10"), std::string::npos) << textL;
  EXPECT_NE(textL.find("hit =  5"), std::string::npos) << textL;

  const vde_DetInfoArr arrL = detInfoArrTestOf({{0, 0, 1, 0.5f}, {3, 4, 2, 0.25f, 1, 2, 3, 4, 5}});
  detInfoArrTestRoundTrip(arrL);
  detInfoArrTestRoundTrip(vde_DetInfoArr());

  // A stored empty array empties a filled one.
  vde_DetInfoArr readL = arrL;
  tarselReadValue(readL, tarselObjectBytes(vde_DetInfoArr(), esm_IO_BINARY), esm_IO_BINARY);
  EXPECT_EQ(readL.size(), 0);

  // A count beyond the stream is refused before it sizes anything.
  std::string badL = tarselObjectBytes(arrL, esm_IO_ASCII);
  const size_t atL = badL.find("size = 2");
  ASSERT_NE(atL, std::string::npos);
  // Replaces the 8 characters of "size = 2" and leaves the two records intact, so the count alone
  // is what has to be refused.
  badL.replace(atL, 8, "size = 2000000000");
  vde_DetInfoArr badArrL;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselReadValue(badArrL, badL, esm_IO_ASCII); })
                .find("stored count 2000000000 is out of range"),
            std::string::npos);

  vde_DetInfo otherL;
  // Passed as an ebs_Object, the array reaches the assignment that checks the class at run time.
  EXPECT_NE(tarselThrownText<ert_Error>([&] { otherL = static_cast<const ebs_Object&>(arrL); })
                .find("cannot convert class"),
            std::string::npos);
}
