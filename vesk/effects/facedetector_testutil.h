// Test support: a face detector whose answers the test sets.
#ifndef VESK_EFFECTS_FACEDETECTOR_TESTUTIL_H_
#define VESK_EFFECTS_FACEDETECTOR_TESTUTIL_H_

#include <array>
#include <string>

#include "vesk/effects/facedetector.h"

namespace vesk_effects {

// Plays a face detector from public fields that a test sets before or between frames. The face
// flag gates both points and pose, so setting a point alone shows nothing until it is true.
// UpdateImage counts calls and keeps the last frame number, and the inherited Snapshot then
// combines the scripted answers with the recorded image size.
class ScriptedFaceDetector : public FaceDetector {
 public:
  bool Init(const std::string&) override { return true; }
  void UpdateImage(uint32_t frame_count, const EffectImage* image) override {
    ++updates;
    last_frame_count = frame_count;
    // The base class stores the image size, which Snapshot reports.
    FaceDetector::UpdateImage(frame_count, image);
  }
  bool HasAllFeatures() override { return face; }
  bool GetFeature(int index, float* x, float* y) override {
    if (!face || index < 0 || index >= kFaceMarkCount || !has_point[index]) return false;
    *x = points[index][0];
    *y = points[index][1];
    return true;
  }
  bool GetPoseAngles(float* tilt, float* pan, float* roll) override {
    if (!face || !has_pose) return false;
    *tilt = pose[0];
    *pan = pose[1];
    *roll = pose[2];
    return true;
  }

  // Every point given, at |x|, |y| (detector pixels), with the pose.
  void SetFace(float x, float y) {
    face = true;
    has_point.fill(true);
    for (auto& point : points) point = {x, y};
  }
  // The index must be 0 to 13, as it is not checked here.
  void SetPoint(int index, float x, float y) {
    has_point[index] = true;
    points[index] = {x, y};
  }
  void SetImageSize(int width, int height) { set_image_size(width, height); }

  bool face = false;
  std::array<bool, kFaceMarkCount> has_point{};
  std::array<std::array<float, 2>, kFaceMarkCount> points{};
  // On by default, so a test that only turns the face on also gets a pose, all zeros until set.
  bool has_pose = true;
  std::array<float, 3> pose{};
  int updates = 0;
  uint32_t last_frame_count = 0;
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_FACEDETECTOR_TESTUTIL_H_
