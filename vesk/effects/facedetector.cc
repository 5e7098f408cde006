/*
 * Supplies the point names and the fallback behaviour of a detector, which on its own only
 * remembers the size of the last image. Snapshot gathers a frame's results by calling the virtual
 * queries, so a subclass that overrides those gets a filled snapshot without overriding it.
 */
#include "vesk/effects/facedetector.h"

#include "vesk/base/logging.h"
#include "vesk/effects/effectimage.h"

namespace vesk_effects {

namespace {

// The position in this table is the point's index, so the order must match what detectors use.
const char* const kFacePointNames[kFacePointCount + 1] = {
    "left_eye_center",     "right_eye_center",   "left_eyebrow_left", "left_eyebrow_right",
    "right_eyebrow_left",  "right_eyebrow_right", "mouth_left",       "mouth_right",
    "mouth_center",        "lip_lower",          "lip_upper",         "nose_root",
    "nose_tip",            "hand_center"};

}  // namespace

const char* FacePointName(int index) {
  // The upper bound itself is let through, because the table holds one name more than there are
  // face points.
  if (index < 0 || index > kFacePointCount) return "";
  return kFacePointNames[index];
}

bool FaceDetector::Init(const std::string&) { return false; }

void FaceDetector::UpdateImage(uint32_t, const EffectImage* image) {
  if (image == nullptr) {
    LOG(LS_ERROR) << "NULL input image pointer.";
    return;
  }
  set_image_size(image->width(), image->height());
}

bool FaceDetector::GetFeature(int, float*, float*) { return false; }

bool FaceDetector::GetPoseAngles(float*, float*, float*) { return false; }

FaceSnapshot FaceDetector::Snapshot() {
  FaceSnapshot snapshot;
  snapshot.image_width = image_width();
  snapshot.image_height = image_height();
  snapshot.has_features = HasAllFeatures();
  if (snapshot.has_features) {
    for (int i = 0; i < kFacePointCount; ++i) {
      // A point the detector refuses is marked as not given, and the others are still asked for.
      snapshot.has_point[i] = GetFeature(i, &snapshot.x[i], &snapshot.y[i]);
    }
  }
  snapshot.has_pose = GetPoseAngles(&snapshot.tilt, &snapshot.pan, &snapshot.roll);
  return snapshot;
}

}  // namespace vesk_effects
