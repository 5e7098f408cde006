/*
 * Checks the score for both status cases and that a verdict survives text and binary storage.
 */
#include "tarsel_legacy/modules/detector/vlf_opinion.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/testsupport.h"

TEST(VlfOpinionTest, ValueAndStoredForms) {
  vlf_Opinion opinionL;
  opinionL.stageE = 3;
  opinionL.stagesE = 5;
  // Confidence 0 adds 0.5, and status 0 takes the stage reached, 3.
  EXPECT_FLOAT_EQ(opinionL.value(), 3.5f);
  opinionL.statusE = 1;
  // Status 1 takes the number of stages, 5, instead.
  EXPECT_FLOAT_EQ(opinionL.value(), 5.5f);
  opinionL.confidenceE = 2000;
  EXPECT_NEAR(opinionL.value(), 5.0f + 1.0f / (1.0f + std::exp(-2.0f)), 1e-6f);

  vde_init();
  opinionL.hitE = 4;
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselObjectBytes(opinionL, typeL);
    vlf_Opinion backL;
    tarselReadValue(backL, bytesL, typeL);
    EXPECT_EQ(tarselObjectBytes(backL, typeL), bytesL);
    // 4 differs from the default 1, so it must have come from the stream.
    EXPECT_EQ(backL.hitE, 4);
  }
  EXPECT_NE(tarselObjectBytes(opinionL, esm_IO_ASCII).find("\nhit = 4"), std::string::npos);
}
