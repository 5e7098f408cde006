/*
 * Checks the pose arithmetic against small tables of worked cases, and the stored form by writing,
 * reading and writing again. The tables set just the fields a case needs and leave the others at
 * their defaults, so a zero deviation in a case is often the default.
 */
#include "tarsel_legacy/modules/detector/vlf_specs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/detector/vde_startup.h"

TEST(VlfSpecsTest, RollTurnsAndMirrors) {
  struct Case {
    float roll, pan;
    int op;  // 0 rotateRoll(arg), 1 mirrorHorizontally, 2 mirror(arg)
    float arg, wantRoll, wantPan;
  };
  // 170 + 200 is 370, whose remainder is 10, and −170 − 30 is −200, which one turn brings to 160.
  // A roll of 0 does not count as positive, so the horizontal mirror takes it to −180.
  for (const Case& c : {Case{170, 5, 0, 200, 10, 5}, Case{-170, 5, 0, -30, 160, 5},
                        Case{0, 5, 1, 0, -180, -5}, Case{30, 5, 1, 0, 150, -5},
                        Case{30, 5, 2, 0, -30, -5}, Case{30, 5, 2, 90, 150, -5}}) {
    vlf_Specs specsL;
    specsL.rollE = c.roll;
    specsL.panE = c.pan;
    // A field that no operation here may touch; it is compared again at the end of the case.
    specsL.tiltDevE = 7;
    if (c.op == 0) specsL.rotateRoll(c.arg);
    if (c.op == 1) specsL.mirrorHorizontally();
    if (c.op == 2) specsL.mirror(c.arg);
    EXPECT_EQ(specsL.rollE, c.wantRoll) << c.roll << " " << c.op;
    EXPECT_EQ(specsL.panE, c.wantPan) << c.roll << " " << c.op;
    EXPECT_EQ(specsL.tiltDevE, 7.0f);
  }
  vlf_Specs specsL;
  specsL.rollE = 30;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { specsL.mirror(45); })
                .find("only angle values 0, 90 are allowed"),
            std::string::npos);
  EXPECT_EQ(specsL.rollE, 30.0f);
}

TEST(VlfSpecsTest, RollOverlapAndContains) {
  struct Case {
    float roll, rollDev, start, range, want;
  };
  // 350 wraps to −10, so the second case equals the first. The interval 50 to 60 starts 40 above
  // the upper end 10, hence −40, and a deviation of 0 gives an overlap of 0 even inside the range.
  for (const Case& c : {Case{0, 20, -10, 5, 5}, Case{0, 20, 350, 5, 5}, Case{170, 20, 160, 40, 30},
                        // The specs' interval starts below −180: moved a turn up.
                        Case{-175, 10, 170, 20, 15}, Case{0, 10, 50, 10, -40},
                        Case{30, 0, 0, 90, 0}, Case{0, 5, -720, 1, 1}}) {
    vlf_Specs specsL;
    specsL.rollE = c.roll;
    specsL.rollDevE = c.rollDev;
    EXPECT_FLOAT_EQ(specsL.rollOverlap(c.start, c.range), c.want) << c.roll << " " << c.start;
  }
  vlf_Specs specsL;
  specsL.tiltDevE = 10;
  specsL.panE = 30;
  specsL.panDevE = 5;
  specsL.rollE = 90;
  EXPECT_TRUE(specsL.contains(10.05f, 25, 90, 0.1f));
  // The roll deviation is still 0, so the tolerance alone lets 90.05 pass; tilt and pan lie 0.05
  // beyond their deviations.
  EXPECT_TRUE(specsL.contains(-10.05f, 35.05f, 90.05f, 0.1f));
  EXPECT_FALSE(specsL.contains(10.2f, 30, 90, 0.1f));
  EXPECT_FALSE(specsL.contains(0, 24.8f, 90, 0.1f));
  EXPECT_FALSE(specsL.contains(0, 30, 90.2f, 0.1f));
  // Roll is compared unwrapped: −270 is not 90.
  EXPECT_FALSE(specsL.contains(0, 30, -270, 0.1f));
  // A huge turn from a stored instruction ends, inside one turn.
  specsL.rotateRoll(1e30f);
  EXPECT_LE(std::fabs(specsL.rollE), 180.0f);
  specsL.rollE = 10;
  // 10 − 1090 is −1080, three whole turns, so the remainder is already zero.
  specsL.rotateRoll(-1090);
  EXPECT_FLOAT_EQ(specsL.rollE, 0);
}

TEST(VlfSpecsTest, StoredForms) {
  vde_init();
  vlf_Specs specsL;
  specsL.tiltE = 1.5f;
  specsL.panE = -30;
  specsL.scaleDevE = 0.25f;
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselObjectBytes(specsL, typeL);
    vlf_Specs backL;
    tarselReadValue(backL, bytesL, typeL);
    // Comparing the bytes covers the fields that are not checked by name. The values set above are
    // exact in binary floating point, so rounding does not blur the comparison.
    EXPECT_EQ(tarselObjectBytes(backL, typeL), bytesL);
    EXPECT_EQ(backL.scaleDevE, 0.25f);
  }
  EXPECT_NE(tarselObjectBytes(specsL, esm_IO_ASCII).find("scale dev = 0.25"), std::string::npos);
  EXPECT_EQ(vlf_Specs().scaleDevE, -1.0f);
}
