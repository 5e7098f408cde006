#include "vesk/effects/tarselfacedetector.h"

#include <atomic>
#include <cmath>
#include <string>
#include <thread>

#include "gtest/gtest.h"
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

// The committed model files on drawn faces.
class TarselFaceDetectorFramesTest : public ::testing::Test {
 protected:
  static constexpr float kEyeDistance = 60.0f;

  void SetUp() override {
    face_.Create(320, 240);
    truth_ = DrawTestFace(&face_, 165, 115, kEyeDistance, 12.0f);
    other_face_.Create(320, 240);
    other_truth_ = DrawTestFace(&other_face_, 140, 130, kEyeDistance, -12.0f);
    empty_.Create(320, 240);
    for (int i = 0; i < empty_.padded_count() * 4; ++i) empty_.data()[i] = 100;
  }

  // Every face point within 0.12 eye distances of |truth|, and the roll.
  static void ExpectFace(TarselFaceDetector& detector, const TestFacePoints& truth, float roll) {
    ASSERT_TRUE(detector.HasAllFeatures());
    for (int i = 0; i < kFacePointCount; ++i) {
      float x = -1, y = -1;
      ASSERT_TRUE(detector.GetFeature(i, &x, &y)) << i;
      EXPECT_LE(std::hypot(x - truth[i][0], y - truth[i][1]), 0.12f * kEyeDistance)
          << i << ": (" << x << ", " << y << ") against (" << truth[i][0] << ", " << truth[i][1]
          << ")";
    }
    float tilt = 0, pan = 0, pose_roll = 0;
    ASSERT_TRUE(detector.GetPoseAngles(&tilt, &pan, &pose_roll));
    EXPECT_NEAR(roll, pose_roll, 5.0f);
    EXPECT_NEAR(0, tilt, 5.0f);
    EXPECT_NEAR(0, pan, 5.0f);
  }

  EffectImage face_, other_face_, empty_;
  TestFacePoints truth_, other_truth_;
};

TEST_F(TarselFaceDetectorFramesTest, FindsTheDrawnFaceFrameByFrame) {
  TarselModelFolder folder(TarselModelFolder::kTrained, TarselModelFolder::kTrained);
  TarselFaceDetector detector;
  ASSERT_TRUE(detector.Init(folder.path()));
  EXPECT_FALSE(detector.HasAllFeatures());

  AdapterLogCapture log(vesk_base::LS_VERBOSE);
  detector.UpdateImage(10, &face_);
  EXPECT_TRUE(log.Contains("Updated Image"));
  EXPECT_EQ(1u, log.Count("Updating Face Finder"));
  EXPECT_EQ(1u, log.Count("Updating Landmarker"));
  EXPECT_EQ(320, detector.image_width());
  EXPECT_EQ(240, detector.image_height());
  ExpectFace(detector, truth_, 12.0f);
  FaceSnapshot snapshot = detector.Snapshot();
  EXPECT_TRUE(snapshot.has_features);
  EXPECT_TRUE(snapshot.has_pose);
  EXPECT_EQ(320, snapshot.image_width);

  // The same frame handed in again (a second effect of the chain) does
  // not run the detector again.
  detector.UpdateImage(10, &face_);
  EXPECT_EQ(1u, log.Count("Updating Face Finder"));
  EXPECT_TRUE(detector.HasAllFeatures());

  // A frame without a face: not approved, no landmarker, no features, no
  // pose.
  detector.UpdateImage(11, &empty_);
  EXPECT_EQ(2u, log.Count("Updating Face Finder"));
  EXPECT_EQ(1u, log.Count("Updating Landmarker"));
  float x = 0, y = 0, tilt = 0, pan = 0, roll = 0;
  EXPECT_FALSE(detector.HasAllFeatures());
  for (int i = 0; i < kFacePointCount; ++i) EXPECT_FALSE(detector.GetFeature(i, &x, &y)) << i;
  EXPECT_FALSE(detector.GetPoseAngles(&tilt, &pan, &roll));
  EXPECT_FALSE(detector.Snapshot().has_features);

  // The face again, moved and rolled the other way.
  detector.UpdateImage(12, &other_face_);
  ExpectFace(detector, other_truth_, -12.0f);
}

// The finder approves the face, but a landmarker whose features never
// respond has confidence 0: no face. A landmarker that cannot run is
// logged, and the face stands as the finder placed it.
TEST_F(TarselFaceDetectorFramesTest, LandmarkerDecidesTheFace) {
  {
    TarselModelFolder folder(TarselModelFolder::kTrained, TarselModelFolder::kSilent);
    TarselFaceDetector detector;
    ASSERT_TRUE(detector.Init(folder.path()));
    AdapterLogCapture log(vesk_base::LS_VERBOSE);
    detector.UpdateImage(1, &face_);
    EXPECT_EQ(1u, log.Count("Updating Landmarker"));
    EXPECT_FALSE(log.Contains("Exception")) << log.text();
    EXPECT_FALSE(detector.HasAllFeatures());
    float tilt = 0, pan = 0, roll = 0;
    EXPECT_FALSE(detector.GetPoseAngles(&tilt, &pan, &roll));
  }
  TarselModelFolder folder(TarselModelFolder::kTrained, TarselModelFolder::kNoFeatures);
  TarselFaceDetector detector;
  ASSERT_TRUE(detector.Init(folder.path()));
  AdapterLogCapture log(vesk_base::LS_VERBOSE);
  detector.UpdateImage(1, &face_);
  EXPECT_TRUE(log.Contains("Exception with Tarsel DCR: qsd_Error")) << log.text();
  EXPECT_TRUE(log.Contains("no local feature set attached")) << log.text();
  ASSERT_TRUE(detector.HasAllFeatures());
  float x = 0, y = 0;
  ASSERT_TRUE(detector.GetFeature(0, &x, &y));
  EXPECT_LE(std::hypot(x - truth_[0][0], y - truth_[0][1]), 0.3f * kEyeDistance);
}

TEST_F(TarselFaceDetectorFramesTest, BadQueriesAreRefused) {
  TarselModelFolder folder(TarselModelFolder::kTrained, TarselModelFolder::kTrained);
  TarselFaceDetector detector;
  ASSERT_TRUE(detector.Init(folder.path()));
  detector.UpdateImage(1, &face_);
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
// come in: each snapshot it takes is one whole frame's (all points of the
// one face or of the other).
TEST_F(TarselFaceDetectorFramesTest, SnapshotsAreWholeFrames) {
  TarselModelFolder folder(TarselModelFolder::kTrained, TarselModelFolder::kTrained);
  TarselFaceDetector detector;
  ASSERT_TRUE(detector.Init(folder.path()));
  std::atomic<bool> done{false};
  std::thread frames([&] {
    for (uint32_t frame = 0; frame < 24; ++frame) {
      detector.UpdateImage(frame, frame % 2 == 0 ? &face_ : &other_face_);
    }
    done = true;
  });
  const auto near = [](const FaceSnapshot& snapshot, const TestFacePoints& truth) {
    for (int i = 0; i < kFacePointCount; ++i) {
      if (!snapshot.has_point[i] ||
          std::hypot(snapshot.x[i] - truth[i][0], snapshot.y[i] - truth[i][1]) > 0.12f * kEyeDistance) {
        return false;
      }
    }
    return snapshot.has_pose;
  };
  int whole = 0, torn = 0;
  while (!done) {
    const FaceSnapshot snapshot = detector.Snapshot();
    if (!snapshot.has_features) continue;
    ++(near(snapshot, truth_) || near(snapshot, other_truth_) ? whole : torn);
  }
  frames.join();
  EXPECT_EQ(0, torn);
  EXPECT_GT(whole, 0);
}

// A model file that cannot be read leaves the detector without a face
// finder: one error line until a frame would have been taken.
TEST_F(TarselFaceDetectorFramesTest, ToolkitThatCannotComeUpIsReportedOnce) {
  const struct {
    TarselModelFolder::Model face_finder, landmarker;
    const char* message;
  } cases[] = {
      {TarselModelFolder::kFolder, TarselModelFolder::kTrained,
       "Cannot initialize Tarsel facefinder, exception: qsd_Error"},
      {TarselModelFolder::kFile, TarselModelFolder::kTrained,
       "Cannot initialize Tarsel facefinder, exception: qsd_Error"},
      {TarselModelFolder::kTrained, TarselModelFolder::kFolder,
       "Cannot initialize Tarsel landmarker, exception: qsd_Error"},
  };
  for (const auto& c : cases) {
    TarselModelFolder folder(c.face_finder, c.landmarker);
    TarselFaceDetector detector;
    ASSERT_TRUE(detector.Init(folder.path()));
    AdapterLogCapture log(vesk_base::LS_ERROR);
    for (uint32_t frame = 0; frame < 3; ++frame) detector.UpdateImage(frame, &face_);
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
