/*
 * Checks the roll, region and range commands through the finder modules and the window mapping by
 * direct calls. The roll cases are tables fed to slantStepsRun, which presets a module, executes
 * one command and compares the slant fields with either the expected result or the preset values.
 * The remaining tests use concrete numbers whose result can be worked out by hand.
 */
#include "tarsel_legacy/modules/facefinder/vfr_slantsteps.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/facefinder/vfr_facefinder.h"
#include "tarsel_legacy/modules/facefinder/vfr_vbffacefinder.h"
#include "tarsel_legacy/modules/facefinder/vfr_vdefacefinder.h"

namespace {

struct SlantStepsCase {
  const char* command;
  float step;  // the module's step before the command
  // "set roll" takes its angle from the first entry; "set roll step range" takes the step first
  // and the angle second.
  float args[2];
  int32 steps;
  float start, stepAfter;
  // With a message set, the expected numbers above are ignored, except for a zero roll on a module
  // that clears without a step.
  const char* error;  // part of the message, or null
};

// Runs the case on a module of the class; |clearsOnZeroA|: "set roll" 0
// clears without a step.
template <class Module>
void slantStepsRun(const SlantStepsCase& c, bool clearsOnZeroA) {
  Module moduleL;
  moduleL.slantStepAngleDegE = c.step;
  // No case expects 3 steps or a start of -7, so a command that touched these fields before
  // throwing would show up.
  moduleL.slantStepsE = 3;
  moduleL.slantStartAngleDegE = -7.0f;
  float argsL[2] = {c.args[0], c.args[1]};
  const std::string errorL =
      tarselThrownText<ert_Error>([&] { moduleL.execute(c.command, argsL); });
  const std::string labelL = std::string(moduleL.classId().name()) + " " + c.command + " " +
                             std::to_string(c.args[0]);
  const bool zeroRollL = std::string(c.command) == "set roll" && c.args[0] == 0.0f;
  // One table row serves both behaviours: "set roll" 0 with step 0 must throw on one module and
  // clear on the others, where the checks further down apply.
  if (c.error != nullptr && !(zeroRollL && clearsOnZeroA)) {
    EXPECT_NE(errorL.find(c.error), std::string::npos) << labelL << errorL;
    // Nothing changed.
    EXPECT_EQ(3, moduleL.slantStepsE) << labelL;
    EXPECT_FLOAT_EQ(-7.0f, moduleL.slantStartAngleDegE) << labelL;
    EXPECT_FLOAT_EQ(c.step, moduleL.slantStepAngleDegE) << labelL;
    return;
  }
  EXPECT_EQ("(nothing thrown)", errorL) << labelL;
  EXPECT_EQ(c.steps, moduleL.slantStepsE) << labelL;
  EXPECT_FLOAT_EQ(c.start, moduleL.slantStartAngleDegE) << labelL;
  EXPECT_FLOAT_EQ(c.stepAfter, moduleL.slantStepAngleDegE) << labelL;
}

}  // namespace

TEST(VfrSlantStepsTest, RollCommandsOfTheThreeFinders) {
  // 200 degrees is held to 180, giving 8 steps a side and 17 in all; 10 / 22.5 rounds to none. The
  // last row asks for 180000 steps a side, beyond int16.
  const SlantStepsCase casesL[] = {
      {"set roll", 22.5f, {45, 0}, 5, -45.0f, 22.5f, nullptr},
      {"set roll", 22.5f, {200, 0}, 17, -180.0f, 22.5f, nullptr},
      {"set roll", 22.5f, {10, 0}, 0, 0.0f, 22.5f, nullptr},
      // 33.75 / 22.5 = 1.5 rounds to 2, 11.25 / 22.5 = 0.5 to 0.
      {"set roll", 22.5f, {33.75f, 0}, 5, -45.0f, 22.5f, nullptr},
      {"set roll", 22.5f, {11.25f, 0}, 0, 0.0f, 22.5f, nullptr},
      {"set roll", 22.5f, {-1, 0}, 0, 0, 0, "roll angle must be positive or zero"},
      {"set roll", 0.0f, {0, 0}, 0, 0.0f, 0.0f,
       "module is not configured for roll adjustment (slantStepAngleDegE == 0)"},
      {"set roll", 0.0f, {30, 0}, 0, 0, 0,
       "module is not configured for roll adjustment (slantStepAngleDegE == 0)"},
      {"set roll", 0.001f, {180, 0}, 0, 0, 0, "roll step too small"},
  };
  for (const SlantStepsCase& c : casesL) {
    slantStepsRun<vfr_VdeFaceFinder>(c, true);
    slantStepsRun<vfr_VbfFaceFinder>(c, true);
    // Passing false expects this finder to demand a configured step even for a zero roll.
    slantStepsRun<vfr_FaceFinder>(c, false);
  }
  // 90 / 30 = 3 steps a side makes 7 from -90, and the given 30 replaces the preset 22.5.
  const SlantStepsCase rangeCasesL[] = {
      {"set roll step range", 22.5f, {30, 90}, 7, -90.0f, 30.0f, nullptr},
      {"set roll step range", 22.5f, {30, 0}, 0, 0.0f, 30.0f, nullptr},
      {"set roll step range", 22.5f, {0, 90}, 0, 0, 0, "roll step must be positive"},
      {"set roll step range", 22.5f, {30, -5}, 0, 0, 0, "roll angle must be positive or zero"},
  };
  // vfr_FaceFinder is left out because it does not offer this command, as asserted below.
  for (const SlantStepsCase& c : rangeCasesL) {
    slantStepsRun<vfr_VdeFaceFinder>(c, true);
    slantStepsRun<vfr_VbfFaceFinder>(c, true);
  }
  vfr_FaceFinder faceFinderL;
  EXPECT_FALSE(faceFinderL.canExecute("set roll step range"));
  EXPECT_FALSE(faceFinderL.canExecute("set region"));
  vfr_VbfFaceFinder vbfFinderL;
  EXPECT_FALSE(vbfFinderL.canExecute("set sensitivity"));
}

TEST(VfrSlantStepsTest, RegionAndRangeCommands) {
  vfr_VdeFaceFinder finderL;
  int32 regionL[4] = {10, 20, 5, 30};
  EXPECT_NE(tarselThrownText<ert_Error>([&] { finderL.execute("set region", regionL); })
                .find("Invalid scan region: xMin = 10, yMin = 20, xMax = 5, yMax = 30"),
            std::string::npos);
  // The rejected region must not have reached the module; its maximum is still 0.
  EXPECT_EQ(0, finderL.scanRegionE.vecMaxE.xE);
  regionL[2] = 50;
  finderL.execute("set region", regionL);
  EXPECT_EQ(50, finderL.scanRegionE.vecMaxE.xE);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { finderL.execute("set roll", nullptr); })
                .find("argument missing"),
            std::string::npos);

  vfr_FaceFinder faceFinderL;
  // A maximum below the minimum is raised to it, so both distances end at 100.
  float rangeL[2] = {100.0f, 30.0f};
  faceFinderL.execute("set range", rangeL);
  EXPECT_FLOAT_EQ(100.0f, faceFinderL.minEyeDistanceE);
  EXPECT_FLOAT_EQ(100.0f, faceFinderL.maxEyeDistanceE);
}

TEST(VfrSlantStepsTest, WindowsMapBackThroughTheInverseRotation) {
  eim_ByteImage imageL(64, 48);
  imageL.fill(0);
  eim_ByteImage workL;
  ets_Float2DAlt mapL;
  // Below the 0.0001 threshold the image is copied at its own size and the map is the identity.
  vfr_slantImage(imageL, 0.00005, workL, mapL);
  EXPECT_EQ(64, workL.width());
  // The centre (3 + 2·10, 4 + 2·5) = (23, 14) maps to itself, and taking off (20, 10) gives (3, 4)
  // again.
  const ets_Float3DVec sameL = vfr_mapWindowBack(mapL.inverted(), ets_Float3DVec(3, 4, 2), 21, 11);
  EXPECT_FLOAT_EQ(3.0f, sameL.xE);
  EXPECT_FLOAT_EQ(4.0f, sameL.yE);
  vfr_slantImage(imageL, 0.5, workL, mapL);
  // The canvas has to widen to hold the turned corners, about 64·cos 0.5 + 48·sin 0.5 = 79 pixels.
  EXPECT_GT(workL.width(), 64);
  // A window centred where the source centre landed comes back to it.
  const ets_Float2DVec cL = mapL * ets_Float2DVec(32, 24);
  // The halved extents of 21 and 11 are 10 and 5. The centre returns to (32, 24), so the corner is
  // (32 - 20, 24 - 10) = (12, 14).
  const ets_Float3DVec backL = vfr_mapWindowBack(
      mapL.inverted(), ets_Float3DVec(cL.xE - 2.0f * 10, cL.yE - 2.0f * 5, 2.0f), 21, 11);
  EXPECT_NEAR(12.0f, backL.xE, 1e-3f);
  EXPECT_NEAR(14.0f, backL.yE, 1e-3f);
  EXPECT_FLOAT_EQ(2.0f, backL.zE);
}
