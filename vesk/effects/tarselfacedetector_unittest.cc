#include "vesk/effects/tarselfacedetector.h"

#include <atomic>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "vesk/effects/facefixture/qsd_facefixture.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/effects/effectimage.h"
#include "vesk/effects/tarselfacedetector_testutil.h"

namespace vesk_effects {
namespace {

using AdapterLogCapture = vesk_base::testing_util::LogCapture;

TEST(TarselFaceDetectorTest, NeedsBothModelFiles) {
  EXPECT_EQ("/d/SFTprec_120.emd", TarselFaceDetector::FaceFinderModelPath("/d/"));
  EXPECT_EQ("/d/LMprec_508.emd", TarselFaceDetector::LandmarkerModelPath("/d/"));
  struct Case {
    bool face_finder, landmarker, ok;
    const char* warning;
  } cases[] = {
      {true, true, true, nullptr},
      // The face finder is looked for first.
      {false, false, false, "Face finder does not exist at the specified path."},
      {false, true, false, "Face finder does not exist at the specified path."},
      {true, false, false, "Landmarker does not exist at the specified path."},
  };
  for (const Case& c : cases) {
    TarselModelFolder folder(c.face_finder, c.landmarker);
    AdapterLogCapture log(vesk_base::LS_WARNING);
    TarselFaceDetector detector;
    EXPECT_EQ(c.ok, detector.Init(folder.path())) << folder.path();
    if (c.warning) {
      EXPECT_TRUE(log.Contains(c.warning)) << log.text();
      EXPECT_EQ(1u, log.Count("does not exist")) << log.text();
    }
    EXPECT_EQ(c.ok ? folder.path() : std::string(), detector.data_path());
  }
}

// The face points come from the landmark nodes of the node table.
TEST(TarselFaceDetectorTest, NodeTable) {
  const int nodes[] = {0, 1, 2, 3, 4, 5, 12, 13, 45, 11, 10, 6, 9};
  for (int i = 0; i < kFacePointCount; ++i) {
    EXPECT_EQ(nodes[i], TarselFaceDetector::LandmarkNode(i)) << i;
  }
  EXPECT_EQ(-1, TarselFaceDetector::LandmarkNode(13));
  EXPECT_EQ(-1, TarselFaceDetector::LandmarkNode(-1));
}

class TarselFaceDetectorFramesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    image_.Create(64, 48);
    for (int i = 0; i < image_.padded_count() * 4; ++i) image_.data()[i] = 100;
  }
  void TearDown() override { qsd_setFaceFixture(nullptr); }

  // Fixture entry |frame|: approved with every node at (node, 2 * node)
  // and the pose (1, 2, 30), at |confidence|; |extra| goes into the entry.
  static std::string Face(int frame, double confidence, const std::string& extra = "",
                          int shift = 0) {
    std::string nodes;
    for (int node : {0, 1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 45}) {
      if (!nodes.empty()) nodes += ", ";
      nodes += "\"" + std::to_string(node) + "\": [" + std::to_string(node + shift) + ", " +
               std::to_string(2 * node + shift) + "]";
    }
    return "{\"frame\": " + std::to_string(frame) + ", \"approved\": true, \"confidence\": " +
           std::to_string(confidence) + ", \"nodes\": {" + nodes + "}, \"pose\": [1, 2, 30]" +
           extra + "}";
  }

  TarselModelFolder folder_{true, true};
  EffectImage image_;
};

TEST_F(TarselFaceDetectorFramesTest, FacesOfTheFixtureFrameByFrame) {
  ASSERT_TRUE(qsd_setFaceFixture(("[" + Face(0, 0.9) + ", {\"frame\": 1}, " + Face(2, 0.2) +
                                  ", " + Face(3, 0.9, ", \"fail\": \"getNodePosition\"") + ", " +
                                  Face(4, 0.9, ", \"fail\": \"landmarker\"") + "]")
                                     .c_str()));
  TarselFaceDetector detector;
  ASSERT_TRUE(detector.Init(folder_.path()));
  EXPECT_FALSE(detector.HasAllFeatures());

  AdapterLogCapture log(vesk_base::LS_VERBOSE);
  detector.UpdateImage(10, &image_);
  EXPECT_TRUE(log.Contains("Updated Image"));
  EXPECT_TRUE(log.Contains("Updating Face Finder"));
  EXPECT_TRUE(log.Contains("Updating Landmarker"));
  EXPECT_EQ(64, detector.image_width());
  EXPECT_EQ(48, detector.image_height());
  // The toolkit came up with the face finder's two settings and saw the
  // frame as one grey image.
  qsd_FixtureRecord record = qsd_fixtureRecord();
  EXPECT_FLOAT_EQ(30, record.range[0]);
  EXPECT_FLOAT_EQ(100, record.range[1]);
  EXPECT_FLOAT_EQ(45, record.roll);
  EXPECT_EQ(1, record.imagesPut);
  EXPECT_EQ(64, record.lastWidth);
  EXPECT_EQ(48, record.lastHeight);
  EXPECT_EQ(1, record.finderRuns);
  EXPECT_EQ(1, record.landmarkerRuns);

  ASSERT_TRUE(detector.HasAllFeatures());
  for (int i = 0; i < kFacePointCount; ++i) {
    float x = -1, y = -1;
    ASSERT_TRUE(detector.GetFeature(i, &x, &y)) << i;
    const int node = TarselFaceDetector::LandmarkNode(i);
    EXPECT_FLOAT_EQ(static_cast<float>(node), x) << i;
    EXPECT_FLOAT_EQ(static_cast<float>(2 * node), y) << i;
  }
  float tilt = 0, pan = 0, roll = 0;
  ASSERT_TRUE(detector.GetPoseAngles(&tilt, &pan, &roll));
  EXPECT_FLOAT_EQ(1, tilt);
  EXPECT_FLOAT_EQ(2, pan);
  EXPECT_FLOAT_EQ(30, roll);
  FaceSnapshot snapshot = detector.Snapshot();
  EXPECT_TRUE(snapshot.has_features);
  EXPECT_TRUE(snapshot.has_pose);
  EXPECT_EQ(64, snapshot.image_width);
  EXPECT_FLOAT_EQ(45, snapshot.x[8]);  // mouth centre, node 45

  // The same frame handed in again (a second effect of the chain) does
  // not run the detector again.
  detector.UpdateImage(10, &image_);
  record = qsd_fixtureRecord();
  EXPECT_EQ(1, record.imagesPut);
  EXPECT_EQ(1, record.finderRuns);
  EXPECT_TRUE(detector.HasAllFeatures());

  // Not approved: no landmarker, no features, no pose.
  detector.UpdateImage(11, &image_);
  record = qsd_fixtureRecord();
  EXPECT_EQ(2, record.finderRuns);
  EXPECT_EQ(1, record.landmarkerRuns);
  float x = 0, y = 0;
  EXPECT_FALSE(detector.HasAllFeatures());
  for (int i = 0; i < kFacePointCount; ++i) EXPECT_FALSE(detector.GetFeature(i, &x, &y)) << i;
  EXPECT_FALSE(detector.GetPoseAngles(&tilt, &pan, &roll));
  EXPECT_FALSE(detector.Snapshot().has_features);

  // A confidence of 0.2 is no face.
  detector.UpdateImage(12, &image_);
  EXPECT_EQ(2, qsd_fixtureRecord().landmarkerRuns);
  EXPECT_FALSE(detector.HasAllFeatures());
  EXPECT_FALSE(detector.GetPoseAngles(&tilt, &pan, &roll));

  // Toolkit errors are caught and logged: a failing node query keeps no
  // point but the pose; a failing landmarker gives no face.
  log.Clear();
  detector.UpdateImage(13, &image_);
  EXPECT_TRUE(log.Contains("Exception with Tarsel DCR: qsd_Error")) << log.text();
  EXPECT_FALSE(detector.HasAllFeatures());
  EXPECT_TRUE(detector.GetPoseAngles(&tilt, &pan, &roll));
  log.Clear();
  detector.UpdateImage(14, &image_);
  EXPECT_TRUE(log.Contains("Exception with Tarsel DCR: qsd_Error")) << log.text();
  EXPECT_FALSE(detector.HasAllFeatures());
}

TEST_F(TarselFaceDetectorFramesTest, BadQueriesAreRefused) {
  ASSERT_TRUE(qsd_setFaceFixture(("[" + Face(0, 0.9) + "]").c_str()));
  TarselFaceDetector detector;
  ASSERT_TRUE(detector.Init(folder_.path()));
  detector.UpdateImage(1, &image_);
  ASSERT_TRUE(detector.HasAllFeatures());
  AdapterLogCapture log(vesk_base::LS_ERROR);
  float x = 0, y = 0, z = 0;
  EXPECT_FALSE(detector.GetFeature(13, &x, &y));
  EXPECT_TRUE(log.Contains("Invalid feature: 13"));
  EXPECT_FALSE(detector.GetFeature(-1, &x, &y));
  EXPECT_TRUE(log.Contains("Invalid feature: -1"));
  EXPECT_FALSE(detector.GetFeature(0, nullptr, &y));
  EXPECT_TRUE(log.Contains("NULL input parameter pointer."));
  EXPECT_FALSE(detector.GetPoseAngles(&x, nullptr, &z));
  EXPECT_TRUE(log.Contains("Tilt, pan and roll must be non-NULL."));
  log.Clear();
  detector.UpdateImage(2, nullptr);
  EXPECT_TRUE(log.Contains("NULL input image pointer."));
  // The last frame's results stay.
  EXPECT_TRUE(detector.HasAllFeatures());
}

// The face data reply reads the detector from another thread while frames
// come in: each snapshot it takes is one whole frame's.
TEST_F(TarselFaceDetectorFramesTest, SnapshotsAreWholeFrames) {
  ASSERT_TRUE(qsd_setFaceFixture(
      ("[" + Face(0, 0.9) + ", " + Face(1, 0.9, "", 100) + ", {\"frame\": 2}]").c_str()));
  TarselFaceDetector detector;
  ASSERT_TRUE(detector.Init(folder_.path()));
  std::atomic<bool> done{false};
  std::thread frames([&] {
    for (uint32_t frame = 0; frame < 300; ++frame) detector.UpdateImage(frame, &image_);
    done = true;
  });
  int whole = 0, torn = 0;
  while (!done) {
    const FaceSnapshot snapshot = detector.Snapshot();
    if (!snapshot.has_features) continue;
    const float shift = snapshot.x[0] - TarselFaceDetector::LandmarkNode(0);
    bool same = snapshot.has_pose;
    for (int i = 0; i < kFacePointCount; ++i) {
      same = same && snapshot.has_point[i] &&
             snapshot.x[i] == TarselFaceDetector::LandmarkNode(i) + shift &&
             snapshot.y[i] == 2 * TarselFaceDetector::LandmarkNode(i) + shift;
    }
    ++(same ? whole : torn);
  }
  frames.join();
  EXPECT_EQ(0, torn);
  EXPECT_GT(whole, 0);
}

// A model file that cannot be read leaves the detector without a face
// finder: one error line until a frame would have been taken.
TEST_F(TarselFaceDetectorFramesTest, ToolkitThatCannotComeUpIsReportedOnce) {
  ASSERT_TRUE(qsd_setFaceFixture(("[" + Face(0, 0.9) + "]").c_str()));
  const struct {
    TarselModelFolder::Model face_finder, landmarker;
    const char* message;
  } cases[] = {
      {TarselModelFolder::kFolder, TarselModelFolder::kFile,
       "Cannot initialize Tarsel facefinder, exception: qsd_Error"},
      {TarselModelFolder::kFile, TarselModelFolder::kFolder,
       "Cannot initialize Tarsel landmarker, exception: qsd_Error"},
  };
  for (const auto& c : cases) {
    TarselModelFolder folder(c.face_finder, c.landmarker);
    TarselFaceDetector detector;
    ASSERT_TRUE(detector.Init(folder.path()));
    AdapterLogCapture log(vesk_base::LS_ERROR);
    for (uint32_t frame = 0; frame < 3; ++frame) detector.UpdateImage(frame, &image_);
    EXPECT_EQ(1u, log.Count(c.message)) << log.text();
    EXPECT_EQ(1u, log.Count("Tarsel face detector did not initialize successfully."))
        << log.text();
    EXPECT_FALSE(detector.HasAllFeatures());
    // Once tried, Init answers at once.
    EXPECT_TRUE(detector.Init("/nowhere/"));
  }
}

}  // namespace
}  // namespace vesk_effects
