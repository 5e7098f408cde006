/*
 * Tests the placement without any drawing: JSON goes in through Parse, Update is called by hand as
 * a frame would, and the current, target and computed transforms are compared with numbers worked
 * out beforehand. A scripted detector supplies the face points, pose and image size, so a test can
 * move or hide the face between two updates. Parsing a location runs an update by itself, and many
 * of the expected values count that hidden step. The averaging window has a short test of its own,
 * as the face tests build on its results.
 */
#include "vesk/effects/placement.h"

#include <cmath>

#include "gtest/gtest.h"
#include "vesk/base/jsontext_testutil.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/effects/facedetector_testutil.h"
#include "vesk/effects/smoothingwindow.h"

namespace vesk_effects {
namespace {

using PlacementLogCapture = vesk_base::testing_util::LogCapture;

Json::Value PlacementJson(const std::string& text) { return vesk_base::testing_util::J(text); }

// The mean covers the samples present until there are five: 10 and 20 give 15. From the sixth on
// the oldest drops out, so 20 to 60 give 40 and 30 to 70 give 50. An empty window gives 0.
TEST(SmoothingWindowTest, MeanOfTheLastFive) {
  SmoothingWindow window;
  EXPECT_EQ(0.0, window.Mean());
  const float values[] = {10, 20, 30, 40, 50, 60, 70};
  const double means[] = {10, 15, 20, 25, 30, 40, 50};
  for (int i = 0; i < 7; ++i) {
    window.Add(values[i]);
    EXPECT_DOUBLE_EQ(means[i], window.Mean()) << i;
  }
  EXPECT_EQ(5, window.count());
  // Fill replaces the five old samples; merely adding 3 would leave the mean far above it.
  window.Fill(3);
  EXPECT_DOUBLE_EQ(3, window.Mean());
}

TEST(PlacementTest, StaticLocations) {
  const struct {
    const char* properties;
    float x, y;
  } cases[] = {
      {R"({"location": "top_right"})", 0.8333333f, 0.16666667f},
      {R"({"location": "bottom_left"})", 0.16666667f, 0.8333333f},
      {R"({"location": "middle_middle"})", 0.5f, 0.5f},
      {R"({"location": "bottom_edge_right"})", 1.0f, 1.0f},
      {R"({"location": {"x": 0.25, "y": 0.75}})", 0.25f, 0.75f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.properties);
    // A new placement for each row, because only the first location is taken at once; a later one
    // would be approached by the affinity.
    Placement placement;
    placement.Parse(PlacementJson(c.properties));
    EXPECT_EQ(Placement::kLocationStatic, placement.location());
    // The first location is taken at once.
    EXPECT_FLOAT_EQ(c.x, placement.current().x);
    EXPECT_FLOAT_EQ(c.y, placement.current().y);
    EXPECT_FALSE(placement.IsFaceLocation());
  }
}

TEST(PlacementTest, BadMembersAreLoggedAndChangeNothing) {
  Placement placement;
  // The affinity of 0.5 is read after the location, so the first point is still taken whole. It
  // also differs from the default of 1, so a member that wrongly resets it would show.
  placement.Parse(PlacementJson(R"({"location": "top_left", "affinity": 0.5})"));
  const struct {
    const char* properties;
    int severity;
    const char* message;
  } cases[] = {
      {R"({"location": {"x": 0.25}})", vesk_base::LS_WARNING,
       "Format of static location field is incorrect. Location is not updated."},
      {R"({"location": "forehead"})", vesk_base::LS_ERROR,
       "Placement \"location\" not recognized: forehead"},
      {R"({"affinity": "fast"})", vesk_base::LS_ERROR,
       "Placement \"affinity\" not recognized: fast"},
      {R"({"scale_reference_frame": "screen"})", vesk_base::LS_ERROR,
       "Placement \"scale_reference_frame\" not recognized: screen"},
      {R"({"h_align": "middle"})", vesk_base::LS_WARNING,
       "Placement \"h_align\" not recognized: middle"},
      {R"({"v_align": "left"})", vesk_base::LS_WARNING,
       "Placement \"v_align\" not recognized: left"},
      {R"({"location": 3, "affinity": true, "h_align": [1], "scale": "big"})",
       vesk_base::LS_WARNING, nullptr},
  };
  // One placement goes through all the rows, so a change let in by an earlier row would fail the
  // later ones too.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.properties);
    PlacementLogCapture log(c.severity);
    placement.Parse(PlacementJson(c.properties));
    if (c.message) {
      EXPECT_TRUE(log.Contains(c.message)) << log.text();
    } else {
      EXPECT_EQ("", log.text());
    }
    // An extra step towards the target, which would bring out a target that was changed without
    // moving the current position.
    placement.Update();
    EXPECT_FLOAT_EQ(0.16666667f, placement.target().x);
    EXPECT_FLOAT_EQ(0.16666667f, placement.current().x);
    EXPECT_FLOAT_EQ(0.5f, placement.affinity());
    EXPECT_FLOAT_EQ(0.5f, placement.h_align());
    EXPECT_FLOAT_EQ(0.5f, placement.v_align());
    EXPECT_EQ(Placement::kScaleResource, placement.scale_mode());
    EXPECT_FLOAT_EQ(1.0f, placement.scale_factor());
  }
}

TEST(PlacementTest, AffinityMovesTowardsTheTarget) {
  const struct {
    const char* affinity;
    float value;
    // The first column is pasted into the JSON as it stands, so names carry their own quotes and
    // numbers have none. 1.5 and -3 check the limits of 1 and 0.
    float x_after_one;  // from 0 towards 1
  } cases[] = {
      {R"("none")", 0.0f, 0.0f},     {R"("low")", 0.05f, 0.05f}, {R"("medium")", 0.2f, 0.2f},
      {R"("high")", 0.6f, 0.6f},     {R"("immediate")", 1.0f, 1.0f}, {"0.2", 0.2f, 0.2f},
      {"1.5", 1.0f, 1.0f},           {"-3", 0.0f, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.affinity);
    Placement placement;
    // Three separate calls are needed: the first location is taken whole, and the affinity has to
    // be stored before the second location runs its update.
    placement.Parse(PlacementJson(R"({"location": "top_edge_left"})"));
    placement.Parse(PlacementJson(std::string(R"({"affinity": )") + c.affinity + "}"));
    placement.Parse(PlacementJson(R"({"location": {"x": 1, "y": 1}})"));
    EXPECT_FLOAT_EQ(c.value, placement.affinity());
    // Parsing the location ran one update already.
    EXPECT_FLOAT_EQ(c.x_after_one, placement.current().x);
    placement.Update();
    // What is left after two steps is the product of what each step leaves. For 0.2 that is 0.8 *
    // 0.8 = 0.64, so x is 0.36; for "none" it stays 0.
    EXPECT_NEAR(1 - (1 - c.x_after_one) * (1 - c.value), placement.current().x, 1e-6);
  }
  // A reset jumps.
  Placement placement;
  placement.Parse(PlacementJson(R"({"location": "top_edge_left", "affinity": 0.1})"));
  // This moves x to 0.1, a tenth of the way. The reset then has to reach 1 in a single update
  // despite the low affinity.
  placement.Parse(PlacementJson(R"({"location": "bottom_edge_right"})"));
  placement.set_reset(true);
  placement.Update();
  EXPECT_FLOAT_EQ(1.0f, placement.current().x);
}

// The overlay's point (h_align, v_align) lands on the placement point,
// scaled and rotated about it.
TEST(PlacementTest, TransformAlignsAndScales) {
  const struct {
    const char* properties;
    float x, y, scale;
  } cases[] = {
      {R"({"location": "middle_middle"})", 320 - 50, 240 - 25, 1},
      {R"({"location": "middle_middle", "h_align": "left", "v_align": "top"})", 320, 240, 1},
      {R"({"location": "middle_middle", "h_align": "right", "v_align": "bottom"})", 220, 190, 1},
      {R"({"location": "middle_middle", "h_align": 0.25, "v_align": 1})", 295, 190, 1},
      {R"({"location": "top_edge_left", "h_align": 0, "v_align": 0, "scale": 2})", 0, 0, 2},
      // The overlay becomes half the frame's width: 0.5 * 640 / 100.
      {R"({"location": "top_edge_left", "h_align": 0, "v_align": 0,
           "scale_reference_frame": "frame_width", "scale": 0.5})", 0, 0, 3.2f},
      {R"({"location": "middle_middle", "scale_reference_frame": "frame_height",
           "scale": 0.5})", 320 - 50 * 4.8f, 240 - 25 * 4.8f, 4.8f},
      {R"({"location": "top_edge_left", "h_align": 0, "v_align": 0, "offset_x": 0.1,
           "offset_y": 0.25})", 64, 120, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.properties);
    Placement placement;
    placement.Parse(PlacementJson(c.properties));
    const PlacementTransform t = placement.ComputeTransform(100, 50, 640, 480);
    EXPECT_NEAR(c.x, t.x, 1e-3);
    EXPECT_NEAR(c.y, t.y, 1e-3);
    EXPECT_NEAR(c.scale, t.scale, 1e-5);
    EXPECT_FLOAT_EQ(0, t.angle);
  }
  // A rotated offset turns the overlay about the placement point.
  Placement rotated;
  rotated.Parse(PlacementJson(R"({"location": "middle_middle", "rotation": 1.5707964})"));
  const PlacementTransform t = rotated.ComputeTransform(100, 50, 640, 480);
  // The centring shift of (-50, -25) is turned by a quarter into (25, -50) before it is added to
  // the middle of the frame.
  EXPECT_NEAR(320 + 25, t.x, 1e-3);
  EXPECT_NEAR(240 - 50, t.y, 1e-3);
  EXPECT_NEAR(1.5707964, t.angle, 1e-6);
}

// Gives each face test a 640 by 480 picture with a face in the middle. The placement does not own
// the detector, which is declared first and so outlives it.
class PlacementFaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    detector_.SetImageSize(640, 480);
    detector_.SetFace(320, 240);
    placement_.set_face_detector(&detector_);
  }
  ScriptedFaceDetector detector_;
  Placement placement_;
};

TEST_F(PlacementFaceTest, FollowsTheFacePointSmoothed) {
  placement_.Parse(PlacementJson(R"({"location": "left_eye", "affinity": "immediate"})"));
  EXPECT_TRUE(placement_.IsFaceLocation());
  EXPECT_EQ(3, placement_.location());
  EXPECT_FLOAT_EQ(0.5f, placement_.current().x);
  // The eye moves right 64 pixels a frame: the target is the mean of the
  // last five positions (the window was filled with the first).
  const float xs[] = {384, 448, 512, 576, 640, 640};
  // Five samples of 320 are in the window at the start. The first move gives (4 * 320 + 384) / 5 =
  // 332.8, and the fifth, with the last 320 gone, gives 512. The position thus trails a moving
  // face by about two frames.
  const float means[] = {332.8f, 358.4f, 396.8f, 448, 512, 563.2f};
  for (int i = 0; i < 6; ++i) {
    detector_.SetPoint(0, xs[i], 240);
    placement_.Update();
    EXPECT_NEAR(means[i] / 640, placement_.target().x, 1e-6) << i;
    // The affinity is 1, so the current position equals the target and the lag seen here is that
    // of the window alone.
    EXPECT_NEAR(means[i] / 640, placement_.current().x, 1e-6) << i;
    EXPECT_FLOAT_EQ(0.5f, placement_.current().y);
  }
  // Another face point refills the windows: no mean with the eye.
  detector_.SetPoint(12, 100, 120);
  placement_.Parse(PlacementJson(R"({"location": "nose_tip"})"));
  EXPECT_EQ(15, placement_.location());
  EXPECT_FLOAT_EQ(100.0f / 640, placement_.target().x);
  EXPECT_FLOAT_EQ(0.25f, placement_.target().y);
  detector_.SetPoint(12, 200, 120);
  placement_.Update();
  // Four samples of 100 and one of 200 give 120, which shows that the new point filled the whole
  // window and did not just add one sample.
  EXPECT_NEAR(120.0f / 640, placement_.target().x, 1e-6);

  // Affinity 0: the placement stays where it is.
  placement_.Parse(PlacementJson(R"({"affinity": 0})"));
  detector_.SetPoint(12, 600, 400);
  placement_.Update();
  // The current position is checked here and not the target's: an update at affinity 0 returns
  // before it looks at the face.
  EXPECT_NEAR(120.0f / 640, placement_.current().x, 1e-6);
}

TEST_F(PlacementFaceTest, FaceScaleAndRoll) {
  // Nose root to mouth centre: 64 pixels, a tenth of 640.
  detector_.SetPoint(11, 300, 200);
  detector_.SetPoint(8, 300, 264);
  detector_.pose = {0, 0, 30};
  placement_.Parse(PlacementJson(R"({"location": "nose_tip", "affinity": "immediate",
      "scale_reference_frame": "face", "scale": 2, "use_face_rotation": true,
      "h_align": 0, "v_align": 0, "offset_x": 0.1})"));
  // The location took effect while parsing; the face's size and roll
  // count from the next frame.
  placement_.Update();
  EXPECT_EQ(Placement::kScaleFace, placement_.scale_mode());
  EXPECT_NEAR(0.2f, placement_.target().scale, 1e-6);
  EXPECT_NEAR(0.2f, placement_.current().scale, 1e-6);
  EXPECT_NEAR(0.5235988f, placement_.current().angle, 1e-6);
  EXPECT_NEAR(std::cos(0.5235988f), placement_.current().m00, 1e-6);
  EXPECT_NEAR(-std::sin(0.5235988f), placement_.current().m01, 1e-6);
  // The offset is in units of the face: 0.1 * 640 / W of the frame,
  // turned with the face and scaled by it.
  const PlacementTransform t = placement_.ComputeTransform(100, 50, 1280, 960);
  // This comes to 0.01 of the frame. Turned by 30 degrees it adds about 11.1 pixels to x = 640 and
  // 4.8 pixels to y = 480; the alignment is 0 and adds nothing.
  const double offset = 0.2 * 0.1 * 640 / 1280;
  EXPECT_NEAR(1280 * (0.5 + offset * std::cos(0.5235988)), t.x, 1e-3);
  EXPECT_NEAR(960 * 0.5 + 960 * offset * std::sin(0.5235988), t.y, 1e-3);
  EXPECT_NEAR(0.2, t.scale, 1e-6);

  // Roll and size pass through their windows too.
  detector_.pose = {0, 0, -20};
  detector_.SetPoint(8, 300, 328);
  placement_.Update();
  // Two samples are in the windows by now. 30 and -20 degrees average to 5, and face sizes of 0.1
  // and 0.2, the second from 128 pixels, average to 0.15, which the factor of 2 turns into 0.3.
  EXPECT_NEAR((30 - 20) / 2.0 * 0.017453292, placement_.current().angle, 1e-6);
  EXPECT_NEAR(2 * (0.1 + 0.2) / 2, placement_.current().scale, 1e-6);
}

TEST_F(PlacementFaceTest, LostFaceAndMissingDetector) {
  placement_.Parse(PlacementJson(R"({"location": "mouth_center", "affinity": 1})"));
  PlacementLogCapture log(vesk_base::LS_INFO);
  detector_.face = false;
  // Three updates without a face log one message, as only the change from found to lost is
  // reported.
  for (int i = 0; i < 3; ++i) placement_.Update();
  EXPECT_EQ(1u, log.Count("Placement did not find a face in frame.")) << log.text();
  // The target stays where the face was.
  EXPECT_FLOAT_EQ(0.5f, placement_.target().x);
  detector_.face = true;
  // One update with the face present is needed in between; it marks the face as found, so that the
  // next loss is logged again.
  placement_.Update();
  detector_.face = false;
  placement_.Update();
  EXPECT_EQ(2u, log.Count("Placement did not find a face in frame."));

  Placement without;
  // Declared before Parse, because the warning comes from the update that parsing the location
  // runs.
  PlacementLogCapture warning(vesk_base::LS_WARNING);
  without.Parse(PlacementJson(R"({"location": "nose_root"})"));
  EXPECT_TRUE(warning.Contains("No face detector for face location."));
  // With no detector the fallback point is the middle of the top row, and as a first location it
  // is taken at once.
  EXPECT_FLOAT_EQ(0.5f, without.current().x);
  EXPECT_FLOAT_EQ(0.16666667f, without.current().y);
}

}  // namespace
}  // namespace vesk_effects
