// The run-once steps of the library's start-up.
#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

struct StepProbe {
  int runsE = 0;
  bool failE = false;
  bool recurseE = false;
};

StepProbe probeG;

void probeStep() {
  EBS_RUN_ONCE();
  ++probeG.runsE;
  if (probeG.recurseE) probeStep();  // a dependency cycle returns at once
  if (probeG.failE) throw std::runtime_error("step failed");
}

// A step that threw is not done: its next call runs it (and reports its
// failure) again instead of returning as if start-up had succeeded. Once it
// succeeded it never runs again.
TEST(EbsStartupTest, AFailedStepRunsAgainAndASucceededOneNever) {
  probeG = StepProbe{};
  probeG.failE = true;
  probeG.recurseE = true;
  EXPECT_THROW(probeStep(), std::runtime_error);
  EXPECT_EQ(1, probeG.runsE);
  EXPECT_THROW(probeStep(), std::runtime_error);
  EXPECT_EQ(2, probeG.runsE);
  probeG.failE = false;
  probeStep();
  EXPECT_EQ(3, probeG.runsE);
  probeStep();
  EXPECT_EQ(3, probeG.runsE);
}

}  // namespace
