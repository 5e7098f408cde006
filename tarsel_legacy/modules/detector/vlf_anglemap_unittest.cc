/*
 * Checks the angle map's interpolation, its symmetry about 0 and its stored forms. The helper
 * fills the two anchor arrays directly, so these maps do not pass the reader's length check. The
 * stored-form test writes and rereads a map, then feeds hand-made text for the anchor list, for
 * refused input and for a descending src.
 */
#include "tarsel_legacy/modules/detector/vlf_anglemap.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

vlf_AngleMap angleMapTestOf(std::initializer_list<float> srcA, std::initializer_list<float> dstA) {
  vlf_AngleMap mapL;
  mapL.srcArrE = tarselArrayOf<ebs_FloatArr>(srcA);
  mapL.dstArrE = tarselArrayOf<ebs_FloatArr>(dstA);
  return mapL;
}

}  // namespace

TEST(VlfAngleMapTest, MapsBetweenAnchors) {
  const vlf_AngleMap mapL = angleMapTestOf({30}, {40});
  // 15 is halfway from the implied (0, 0) to (30, 40), which gives 20.
  EXPECT_FLOAT_EQ(mapL.map(15), 20);
  EXPECT_FLOAT_EQ(mapL.map(-15), -20);
  // 60 is halfway from the last anchor (30, 40) to the implied (90, 90), which gives 65.
  EXPECT_FLOAT_EQ(mapL.map(60), 65);
  // Without anchors map returns the angle itself, so the comparison can be exact.
  EXPECT_EQ(vlf_AngleMap().map(-12.5f), -12.5f);
  // Equal anchors take the upper one's dst; a last anchor at 90 its own dst,
  // not 0/0.
  const vlf_AngleMap equalL = angleMapTestOf({20, 20}, {10, 30});
  EXPECT_FLOAT_EQ(equalL.map(20), 30);
  const vlf_AngleMap lastL = angleMapTestOf({90}, {80});
  EXPECT_FLOAT_EQ(lastL.map(95), 90);
  EXPECT_FLOAT_EQ(lastL.map(-90), -90);
}

TEST(VlfAngleMapTest, StoredForms) {
  vde_init();
  const vlf_AngleMap mapL = angleMapTestOf({10, 20}, {12, 25});
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselObjectBytes(mapL, typeL);
    vlf_AngleMap backL;
    tarselReadValue(backL, bytesL, typeL);
    // Writing the copy again and comparing the bytes covers both arrays at once.
    EXPECT_EQ(tarselObjectBytes(backL, typeL), bytesL);
  }
  const std::string headerL = "vlf_AngleMap 1.00 ";
  vlf_AngleMap listL;
  tarselReadValue(listL, headerL + "anchor list:\n10 -> 12\n20 -> 25\nend_of_list\n", esm_IO_ASCII);
  // The anchor list is an input form only: write puts out the two arrays, so both maps must give
  // the same text.
  EXPECT_EQ(tarselObjectBytes(listL, esm_IO_ASCII), tarselObjectBytes(mapL, esm_IO_ASCII));

  struct Case {
    std::string text, error;
  };
  const std::string goodSrcL = tarselObjectBytes(tarselArrayOf<ebs_FloatArr>({10.0f, 20.0f}), esm_IO_ASCII);
  const std::string oneL = tarselObjectBytes(tarselArrayOf<ebs_FloatArr>({10.0f}), esm_IO_ASCII);
  const std::string downL = tarselObjectBytes(tarselArrayOf<ebs_FloatArr>({20.0f, 10.0f}), esm_IO_ASCII);
  for (const Case& c : {
           // With no end_of_list the loop goes on to a third pair, and the missing arrow is what
           // stops it.
           Case{headerL + "anchor list:\n10 -> 12\n", "string '->' does not match"},
           Case{headerL + "src arr = " + goodSrcL + "dst arr = " + oneL, "differ in length"},
       }) {
    vlf_AngleMap badL = mapL;
    const std::string textL =
        tarselThrownText<ert_Error>([&] { tarselReadValue(badL, c.text, esm_IO_ASCII); });
    EXPECT_NE(textL.find(c.error), std::string::npos) << textL;
    // The target starts with two anchors and must keep them, as read assigns only after its last
    // check.
    EXPECT_EQ(badL.srcArrE.sizeE, 2) << c.error;
  }

  // A src that descends is read as stored; map takes the first anchor above
  // |angle|: 15 lies below src[0] = 20, 25 above every anchor.
  vlf_AngleMap downMapL;
  tarselReadValue(downMapL, headerL + "src arr = " + downL + "dst arr = " + goodSrcL, esm_IO_ASCII);
  ASSERT_EQ(downMapL.srcArrE.sizeE, 2);
  // The segment is (0, 0) to (20, 10), so 15 gives 10 · 15 / 20 = 7.5.
  EXPECT_FLOAT_EQ(downMapL.map(15), 7.5f);
  // No src is above 25, so the segment starts at the last stored pair (10, 20) and ends at (90,
  // 90): 20 + 70 · 15 / 80 = 33.125, then negated.
  EXPECT_FLOAT_EQ(downMapL.map(-25), -(20 + 15 * 70 / 80.0f));
}
