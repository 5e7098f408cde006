/*
 * Tests how fixture text becomes faces over time, and how bad text is refused. The first test
 * drives qsd_FaceFixture on its own through sorting, cycling and defaults. The second feeds it
 * malformed texts, then goes through the process-wide fixture, set from code and from the
 * environment, and counts the diagnostic lines. That part changes state shared by the process, so
 * it ends by unsetting the variable and installing an empty fixture.
 */
#include "vesk/effects/facefixture/qsd_facefixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// The key of the entry in force at (frame, ms), -1 for none.
int64 fixtureKeyAt(const qsd_FaceFixture& fixtureA, int64 frameA, int64 msA) {
  const qsd_FixtureFace* faceL = fixtureA.at(frameA, msA);
  return faceL != nullptr ? faceL->keyE : -1;
}

TEST(QsdFaceFixtureTest, EntriesHoldUntilTheNextAndCycle) {
  qsd_FaceFixture fixtureL;
  std::string errorL;
  // Out of order on purpose: entries are sorted by key.
  ASSERT_TRUE(fixtureL.parse(
      R"([{"frame": 12, "approved": true},
          {"frame": 4, "approved": true, "confidence": 0.5,
           "nodes": {"6": [10, 20], "45": [1.5, 2.5, 3.5]}, "pose": [1, -2, 30],
           "fail": "getPoseAngles"},
          {"frame": 8}])",
      errorL))
      << errorL;
  // Before the first key no face; the last entry lasts one step (4 frames),
  // so the fixture repeats every 16 frames.
  const struct {
    int64 frame;
    // Frame 31 folds to 31 % 16 = 15, where entry 12 still holds; frame 20 folds to 4 and starts
    // the second round. The constant 999 ms passed below shows that time is ignored with frame
    // keys.
    int64 key;
  } casesL[] = {{0, -1}, {3, -1}, {4, 4}, {7, 4}, {8, 8}, {12, 12},
                {15, 12}, {16, -1}, {20, 4}, {31, 12}, {-1, -1}};
  for (const auto& c : casesL) {
    EXPECT_EQ(c.key, fixtureKeyAt(fixtureL, c.frame, 999)) << "frame " << c.frame;
  }
  const qsd_FixtureFace* faceL = fixtureL.at(4, 0);
  ASSERT_NE(nullptr, faceL);
  EXPECT_TRUE(faceL->approvedE);
  EXPECT_FLOAT_EQ(0.5f, faceL->confidenceE);
  ASSERT_EQ(2u, faceL->nodesE.size());
  EXPECT_FLOAT_EQ(20.0f, faceL->nodesE.at(6)[1]);
  EXPECT_FLOAT_EQ(3.5f, faceL->nodesE.at(45)[2]);
  EXPECT_TRUE(faceL->hasPoseE);
  EXPECT_FLOAT_EQ(30.0f, faceL->poseE[2]);
  EXPECT_EQ("getPoseAngles", faceL->failE);
  // Defaults: not approved, confidence 1, no nodes or pose.
  faceL = fixtureL.at(8, 0);
  ASSERT_NE(nullptr, faceL);
  EXPECT_FALSE(faceL->approvedE);
  EXPECT_FLOAT_EQ(1.0f, faceL->confidenceE);
  EXPECT_TRUE(faceL->nodesE.empty());
  EXPECT_FALSE(faceL->hasPoseE);

  // Keyed by time, the frame count does not matter; one entry holds
  // always.
  ASSERT_TRUE(fixtureL.parse(R"([{"ms": 0}, {"ms": 100, "approved": true}])", errorL));
  EXPECT_EQ(0, fixtureKeyAt(fixtureL, 150, 99));
  EXPECT_EQ(100, fixtureKeyAt(fixtureL, 0, 150));
  // The step from 0 to 100 is repeated for the last entry, so the period is 200 and 200 ms folds
  // back to 0.
  EXPECT_EQ(0, fixtureKeyAt(fixtureL, 0, 200));
  ASSERT_TRUE(fixtureL.parse(R"([{"frame": 0, "approved": true}])", errorL));
  // A lone entry at key 0 has a period of 1, and every frame count folds to 0.
  EXPECT_EQ(0, fixtureKeyAt(fixtureL, 12345, 0));
  ASSERT_TRUE(fixtureL.parse("[]", errorL));
  EXPECT_TRUE(fixtureL.empty());
  EXPECT_EQ(nullptr, fixtureL.at(0, 0));
}

TEST(QsdFaceFixtureTest, MalformedFixturesFindNoFace) {
  const char* const textsL[] = {
      "not json",
      R"({"frame": 0})",
      R"([{"approved": true}])",
      R"([{"frame": 0, "ms": 0}])",
      R"([{"frame": -1}])",
      R"([{"frame": 1.5}])",
      R"([{"frame": 2000000000000000}])",
      R"([{"frame": 0}, {"ms": 10}])",
      R"([{"frame": 3}, {"frame": 3}])",
      R"([{"frame": 0, "approved": 1}])",
      R"([{"frame": 0, "confidence": "high"}])",
      R"([{"frame": 0, "nodes": [1, 2]}])",
      R"([{"frame": 0, "nodes": {"nose": [1, 2]}}])",
      R"([{"frame": 0, "nodes": {"-6": [1, 2]}}])",
      R"([{"frame": 0, "nodes": {"6": [1]}}])",
      R"([{"frame": 0, "nodes": {"6": [1, 2, 3, 4]}}])",
      R"([{"frame": 0, "nodes": {"6": [1e30, 2]}}])",
      R"([{"frame": 0, "pose": [1, 2]}])",
      R"([{"frame": 0, "fail": "everything"}])",
      R"([3])",
  };
  // Nested deeper than the reader goes.
  std::vector<std::string> allL(std::begin(textsL), std::end(textsL));
  // The brackets match, so it is the depth that stops the reader: 100 levels against its limit of
  // 64.
  allL.push_back(std::string(100, '[') + std::string(100, ']'));
  for (const std::string& textL : allL) {
    qsd_FaceFixture fixtureL;
    std::string errorL;
    // A good fixture goes in first, so that the null result below proves the failed parse dropped
    // the old face and did not merely add none.
    ASSERT_TRUE(fixtureL.parse(R"([{"frame": 0, "approved": true}])", errorL));
    EXPECT_FALSE(fixtureL.parse(textL, errorL)) << textL;
    EXPECT_FALSE(errorL.empty()) << textL;
    EXPECT_EQ(nullptr, fixtureL.at(0, 0)) << textL;
  }
  // From code or from the environment: one line, and no face.
  TarselMessageSink sinkL;
  EXPECT_FALSE(qsd_setFaceFixture(R"([{"frame": 0, "approved": "yes"}])"));
  ASSERT_EQ(1u, sinkL.texts().size());
  EXPECT_NE(std::string::npos, sinkL.texts()[0].find("Face fixture set from code is not usable"))
      << sinkL.texts()[0];
  TarselTestFolder folderL;
  const std::string fileL = folderL.make("faces.json", "[{\"frame\": 0,");
  setenv("VESK_FACE_FIXTURE", fileL.c_str(), 1);
  // Only drops the fixture set from code; the truncated file is read, and its line printed, at the
  // lookup below.
  EXPECT_TRUE(qsd_setFaceFixture(nullptr));
  qsd_FixtureDCR carrierL;
  // With the default index of -1 the lookup would return before reading the file.
  carrierL.imageIndexE = 0;
  qsd_FixtureFace faceL;
  EXPECT_FALSE(qsd_fixtureFaceOf(carrierL, faceL));
  ASSERT_EQ(2u, sinkL.texts().size());
  EXPECT_NE(std::string::npos, sinkL.texts()[1].find(fileL)) << sinkL.texts()[1];
  // A readable one is taken.
  std::string goodL = folderL.make("good.json", R"([{"frame": 0, "approved": true}])");
  setenv("VESK_FACE_FIXTURE", goodL.c_str(), 1);
  // Needed for the new path to count: after the failed read the source is settled, and changing
  // the variable alone would not cause another read.
  qsd_setFaceFixture(nullptr);
  EXPECT_TRUE(qsd_fixtureFaceOf(carrierL, faceL));
  EXPECT_TRUE(faceL.approvedE);
  unsetenv("VESK_FACE_FIXTURE");
  qsd_setFaceFixture("[]");
  // Still two lines: neither the good file nor the empty array is reported.
  EXPECT_EQ(2u, sinkL.texts().size());
}

}  // namespace
