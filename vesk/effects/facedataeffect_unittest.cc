/*
 * Runs the face data effect and the face marking effect against a scripted detector, so each
 * expected value follows from points the test has set. Frames go in through ProcessVideo, which
 * must reach the detector. Results are then read from the recorded notifications or from the
 * frame's pixels.
 */
#include "vesk/effects/facedataeffect.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "vesk/base/jsontext_testutil.h"
#include "vesk/effects/effectimage.h"
#include "vesk/effects/notification_testutil.h"
#include "vesk/effects/facedetector_testutil.h"
#include "vesk/effects/facedetectortesteffect.h"

namespace vesk_effects {
namespace {

using vesk_base::testing_util::J;

TEST(FaceDataEffectTest, RepliesWithThePointsAsFractionsAndThePose) {
  ScriptedFaceDetector detector;
  FaceDataEffect effect(nullptr, &detector);
  NotificationRecorder replies;
  effect.SignalNotification.connect(&replies, &NotificationRecorder::OnNotification);
  effect.set_handle("h1");
  effect.Init(J("{}"));
  effect.SetEnabled(true);
  EffectImage frame;
  frame.Create(640, 480);
  effect.ProcessVideo(7, &frame);
  EXPECT_EQ(1, detector.updates);
  // The frame number must arrive at the detector unchanged.
  EXPECT_EQ(7u, detector.last_frame_count);

  // No face: only the image size.
  effect.SetProperties(J(R"({"get_face_data": true})"));
  ASSERT_EQ(1u, replies.replies.size());
  // The scripted pose is on by default but is withheld without a face, so comparing the whole
  // object also proves that no pose slips in.
  EXPECT_EQ(J(R"({"effect_handle": "h1", "face_data": {"image_width": 640,
                  "image_height": 480}})"),
            replies.replies[0]);

  detector.face = true;
  detector.SetPoint(0, 160, 120);
  detector.SetPoint(12, 320, 360);
  detector.pose = {1.5f, -2, 30};
  // A false value is no request, so the count of replies stays at 1.
  effect.SetProperties(J(R"({"get_face_data": false})"));
  EXPECT_EQ(1u, replies.replies.size());
  effect.SetProperties(J(R"({"get_face_data": true})"));
  ASSERT_EQ(2u, replies.replies.size());
  const Json::Value& data = replies.replies[1]["face_data"];
  // Member names come back sorted, not in the order they were set. Points that were not set must
  // be missing altogether rather than sent as zeros.
  EXPECT_EQ(std::vector<std::string>({"image_height", "image_width", "left_eye_center",
                                      "nose_tip", "pose_pan", "pose_roll", "pose_tilt"}),
            data.getMemberNames());
  EXPECT_EQ(640, data["image_width"].asInt());
  // 160 / 640 and 120 / 480 are both 0.25; the nose tip below gives 320 / 640 and 360 / 480.
  EXPECT_DOUBLE_EQ(0.25, data["left_eye_center"]["x"].asDouble());
  EXPECT_DOUBLE_EQ(0.25, data["left_eye_center"]["y"].asDouble());
  EXPECT_DOUBLE_EQ(0.5, data["nose_tip"]["x"].asDouble());
  EXPECT_DOUBLE_EQ(0.75, data["nose_tip"]["y"].asDouble());
  EXPECT_DOUBLE_EQ(1.5, data["pose_tilt"].asDouble());
  EXPECT_DOUBLE_EQ(-2, data["pose_pan"].asDouble());
  EXPECT_DOUBLE_EQ(30, data["pose_roll"].asDouble());
}

TEST(FacePointNameTest, NamesOfTheIndices) {
  EXPECT_STREQ("left_eye_center", FacePointName(0));
  EXPECT_STREQ("mouth_center", FacePointName(8));
  EXPECT_STREQ("nose_tip", FacePointName(12));
  // Index 13 has a name although it lies beyond the face points; 14 and -1 are the first indices
  // outside on either side.
  EXPECT_STREQ("hand_center", FacePointName(13));
  EXPECT_STREQ("", FacePointName(14));
  EXPECT_STREQ("", FacePointName(-1));
}

// 11 by 11 squares at each point, cut at the image's edges.
TEST(FaceDetectorTestEffectTest, MarksThePointsWithClippedSquares) {
  ScriptedFaceDetector detector;
  FaceDetectorTestEffect effect(nullptr, &detector);
  effect.Init(J("{}"));
  effect.SetEnabled(true);
  EffectImage frame;
  frame.CreateBlank(40, 30);
  effect.ProcessVideo(1, &frame);
  EXPECT_EQ(1, detector.updates);
  // With no face the blank frame must stay untouched; the same frame is used again below.
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) ASSERT_EQ(0u, frame.Pixel(x, y));
  }
  detector.face = true;
  detector.SetPoint(0, 20.4f, 15.6f);  // centre (20, 16)
  detector.SetPoint(1, 1, 28);         // reaches over the left and bottom edges
  detector.SetPoint(2, -40, 10);       // wholly outside
  detector.SetPoint(13, 38, 2);        // "hand_center", over the top right corner
  effect.ProcessVideo(2, &frame);
  int marked = 0;
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) {
      // Five pixels to each side of the centre (20, 16).
      const bool in_first = x >= 15 && x <= 25 && y >= 11 && y <= 21;
      // Around (1, 28) the square would span columns -4 to 6 and rows 23 to 33; 7 columns and 7
      // rows remain.
      const bool in_second = x <= 6 && y >= 23;
      // Around (38, 2) it would span columns 33 to 43 and rows -3 to 7, leaving 7 columns and 8
      // rows.
      const bool in_hand = x >= 33 && y <= 7;
      const uint32_t expected = in_first || in_second || in_hand ? 0xFF00FF00u : 0u;
      ASSERT_EQ(expected, frame.Pixel(x, y)) << x << "," << y;
      marked += expected != 0;
    }
  }
  // The three squares do not overlap, so their areas add up: 121 + 49 + 56 = 226.
  EXPECT_EQ(121 + 7 * 7 + 7 * 8, marked);
}

}  // namespace
}  // namespace vesk_effects
