// Where an overlay goes on each frame: at a fixed point of the frame, or at
// a face point that follows the face smoothly, optionally turning with the
// face's roll and growing with the face's size.
//
// The current transform holds the smoothed placement (x and y as fractions
// of the frame); each Update moves it towards the target by the affinity.
// Face positions, the face size and the roll pass through five-value
// moving averages first.
#ifndef VESK_EFFECTS_PLACEMENT_H_
#define VESK_EFFECTS_PLACEMENT_H_

#include <json/json.h>

#include "vesk/effects/effectimage.h"
#include "vesk/effects/smoothingwindow.h"

namespace vesk_effects {

class FaceDetector;

// T = P after Q: Q's point in P's frame (P's scale and rotation applied),
// the angles added and the scales multiplied.
PlacementTransform ComposePlacement(const PlacementTransform& p, const PlacementTransform& q);
// Sets the angle and rebuilds the rotation matrix from it.
void SetPlacementAngle(PlacementTransform* transform, float angle);

class Placement {
 public:
  enum Location {
    kLocationUnset = 0,
    kLocationStatic = 1,
    kFirstFaceLocation = 3,   // face point 0, "left_eye"
    kLastFaceLocation = 15,   // face point 12, "nose_tip"
  };
  enum ScaleMode {
    kScaleResource = 0,
    kScaleFrameWidth = 1,
    kScaleFrameHeight = 2,
    kScaleFace = 3,
  };

  Placement();

  // Not owned; null: face locations fall back to a fixed point.
  void set_face_detector(FaceDetector* detector) { detector_ = detector; }

  // "location" (a name or {"x", "y"}), "affinity", "h_align", "v_align",
  // "scale_reference_frame", "use_face_rotation", "offset_x", "offset_y",
  // "rotation" and "scale". Unknown names are logged and change nothing.
  void Parse(const Json::Value& properties);
  // Stores the code and updates; the first location is taken at once.
  void SetLocation(int code);
  // Limited to 0..1.
  void SetAffinity(float affinity);
  void SetTargetPoint(float x, float y);
  bool IsFaceLocation() const;
  // Once per frame: refreshes the target from the face and moves towards
  // it, or jumps to it after a reset.
  void Update();
  // The transform of an |overlay_width| by |overlay_height| overlay in a
  // |frame_width| by |frame_height| frame, in frame pixels.
  PlacementTransform ComputeTransform(int overlay_width, int overlay_height, int frame_width,
                                      int frame_height);

  int location() const { return location_; }
  float affinity() const { return affinity_; }
  float h_align() const { return h_align_; }
  float v_align() const { return v_align_; }
  int scale_mode() const { return scale_mode_; }
  float scale_factor() const { return scale_factor_; }
  bool use_face_rotation() const { return use_face_rotation_; }
  void set_reset(bool reset) { reset_ = reset; }
  const PlacementTransform& current() const { return current_; }
  const PlacementTransform& target() const { return target_; }
  const PlacementTransform& offset() const { return offset_; }

 private:
  void RefreshFaceTarget();
  void RefreshFaceSize();
  void RefreshRoll();
  // Passes a face position through the position windows.
  void SmoothPosition(int index, float* x, float* y);

  FaceDetector* detector_ = nullptr;
  int location_ = kLocationUnset;
  float affinity_ = 1.0f;
  float h_align_ = 0.5f;
  float v_align_ = 0.5f;
  int scale_mode_ = kScaleResource;
  float scale_factor_ = 1.0f;
  bool use_face_rotation_ = false;
  bool reset_ = false;
  PlacementTransform offset_;
  PlacementTransform current_;
  PlacementTransform target_;
  bool face_found_ = true;
  bool smooth_features_ = true;
  int last_feature_ = -1;
  SmoothingWindow feature_x_;
  SmoothingWindow feature_y_;
  SmoothingWindow face_size_;
  SmoothingWindow roll_;
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_PLACEMENT_H_
