#include "tarsel_legacy/Kernel/common/src/ebs_phase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"

namespace {

TEST(EbsPhaseTest, SineCosineAndArctangentOfPhaseCodes) {
  ebs_init();
  const struct {
    float x, y;
    int16 code;
  } anglesL[] = {{1, 0, 0},       {0, 1, 16384},   {-1, 0, -32768}, {0, -1, -16384},
                 {0, 0, 0},       {1, 1, 8192},    {-1, -1, -24576}, {-1, 1, 24576},
                 {1, -1, -8192},  {2, 1, 4836},    {-2, 1, 27932},  {1, -2, -11548}};
  for (const auto& a : anglesL) {
    EXPECT_EQ(ebs_phaseAtan2(a.x, a.y), a.code) << a.x << " " << a.y;
  }
  EXPECT_NEAR(ebs_phaseSin(0), 0, 1e-6);
  EXPECT_NEAR(ebs_phaseCos(16384), 0, 1e-6);
  // Every code agrees with the angle's sine and cosine well within a table
  // step.
  float worstL = 0;
  for (int32 code = -32768; code < 32768; code += 37) {
    const double angleL = code * std::numbers::pi / 32768;
    worstL = std::max<float>(worstL, std::fabs(ebs_phaseSin(static_cast<int16>(code)) -
                                               static_cast<float>(std::sin(angleL))));
    worstL = std::max<float>(worstL, std::fabs(ebs_phaseCos(static_cast<int16>(code)) -
                                               static_cast<float>(std::cos(angleL))));
  }
  EXPECT_LT(worstL, 1e-4f);
  const ebs_Complex valueL = ebs_complexFromAbsPhase(ebs_AbsPhase{2, 8192});
  EXPECT_NEAR(valueL.reE, std::sqrt(2.0f), 1e-4f);
  EXPECT_NEAR(valueL.imE, std::sqrt(2.0f), 1e-4f);
}

}  // namespace
