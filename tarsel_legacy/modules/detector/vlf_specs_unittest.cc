#include "tarsel_legacy/modules/detector/vlf_specs.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

TEST(VlfSpecsTest, RollTurnsAndMirrors) {
  struct Case {
    float roll, pan;
    int op;  // 0 rotateRoll(arg), 1 mirrorHorizontally, 2 mirror(arg)
    float arg, wantRoll, wantPan;
  };
  for (const Case& c : {Case{170, 5, 0, 200, 10, 5}, Case{-170, 5, 0, -30, 160, 5},
                        Case{0, 5, 1, 0, -180, -5}, Case{30, 5, 1, 0, 150, -5},
                        Case{30, 5, 2, 0, -30, -5}, Case{30, 5, 2, 90, 150, -5}}) {
    vlf_Specs specsL;
    specsL.rollE = c.roll;
    specsL.panE = c.pan;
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

TEST(VlfSpecsTest, StoredForms) {
  vde_init();
  vlf_init();
  vlf_Specs specsL;
  specsL.tiltE = 1.5f;
  specsL.panE = -30;
  specsL.scaleDevE = 0.25f;
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselObjectBytes(specsL, typeL);
    vlf_Specs backL;
    tarselReadValue(backL, bytesL, typeL);
    EXPECT_EQ(tarselObjectBytes(backL, typeL), bytesL);
    EXPECT_EQ(backL.scaleDevE, 0.25f);
  }
  EXPECT_NE(tarselObjectBytes(specsL, esm_IO_ASCII).find("scale dev = 0.25"), std::string::npos);
  EXPECT_EQ(vlf_Specs().scaleDevE, -1.0f);
}
