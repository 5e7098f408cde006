/*
 * Turns a page's placement properties into a transform for an overlay. Parse stores the settings,
 * and a new location also runs Update; after that Update is meant to run once per frame, as each
 * run adds samples to the moving averages. It refreshes the target, from the face detector where
 * the settings call for it, and moves the current transform towards it. ComputeTransform then
 * joins the current transform, the page's offset and the alignment into frame pixels. Positions
 * are fractions of the frame until that last step, which keeps them independent of the frame's
 * size.
 */
#include "vesk/effects/placement.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "vesk/base/json.h"
#include "vesk/base/logging.h"
#include "vesk/effects/facedetector.h"

namespace vesk_effects {

namespace {

// One "location" name. For face points the code minus kFirstFaceLocation is the detector's point
// index, and x and y are not read.
struct PlacementLocationName {
  const char* name;
  int code;
  float x, y;  // the static point
};

constexpr float kPlacementSixth = 0.16666667f;
constexpr float kPlacementFiveSixths = 0.8333333f;

// Code 1 is kLocationStatic. The face codes must stay in step with the detector's points:
// "mouth_center" is 11, so point 8, and "nose_root" is 14, so point 11. Two names may share a
// code, as "left_eye" and "left_eye_center" do.
const PlacementLocationName kPlacementLocations[] = {
    {"top_left", 1, kPlacementSixth, kPlacementSixth},
    {"top_middle", 1, 0.5f, kPlacementSixth},
    {"top_right", 1, kPlacementFiveSixths, kPlacementSixth},
    {"middle_left", 1, kPlacementSixth, 0.5f},
    {"middle_middle", 1, 0.5f, 0.5f},
    {"middle_right", 1, kPlacementFiveSixths, 0.5f},
    {"bottom_left", 1, kPlacementSixth, kPlacementFiveSixths},
    {"bottom_middle", 1, 0.5f, kPlacementFiveSixths},
    {"bottom_right", 1, kPlacementFiveSixths, kPlacementFiveSixths},
    {"top_edge_left", 1, 0.0f, 0.0f},
    {"top_edge_middle", 1, 0.5f, 0.0f},
    {"top_edge_right", 1, 1.0f, 0.0f},
    {"left_edge_middle", 1, 0.0f, 0.5f},
    {"right_edge_middle", 1, 1.0f, 0.5f},
    {"bottom_edge_left", 1, 0.0f, 1.0f},
    {"bottom_edge_middle", 1, 0.5f, 1.0f},
    {"bottom_edge_right", 1, 1.0f, 1.0f},
    {"left_eye", 3, 0, 0},
    {"left_eye_center", 3, 0, 0},
    {"right_eye", 4, 0, 0},
    {"right_eye_center", 4, 0, 0},
    {"left_eyebrow_left", 5, 0, 0},
    {"left_eyebrow_right", 6, 0, 0},
    {"right_eyebrow_left", 7, 0, 0},
    {"right_eyebrow_right", 8, 0, 0},
    {"mouth_left", 9, 0, 0},
    {"mouth_right", 10, 0, 0},
    {"mouth_center", 11, 0, 0},
    {"lip_lower", 12, 0, 0},
    {"lip_upper", 13, 0, 0},
    {"nose_root", 14, 0, 0},
    {"nose_tip", 15, 0, 0},
};

struct PlacementNamedValue {
  const char* name;
  float value;
};

const PlacementNamedValue kPlacementAffinities[] = {
    {"none", 0.0f}, {"low", 0.05f}, {"medium", 0.2f}, {"high", 0.6f}, {"immediate", 1.0f}};
const PlacementNamedValue kPlacementHorizontal[] = {
    {"center", 0.5f}, {"left", 0.0f}, {"right", 1.0f}};
const PlacementNamedValue kPlacementVertical[] = {
    {"center", 0.5f}, {"top", 0.0f}, {"bottom", 1.0f}};

// An exact, case-sensitive search. The result points into the static table, so it may be kept;
// null means that the name is unknown.
template <size_t N>
const PlacementNamedValue* PlacementFind(const PlacementNamedValue (&table)[N],
                                         const std::string& name) {
  for (const PlacementNamedValue& entry : table) {
    if (name == entry.name) return &entry;
  }
  return nullptr;
}

// A page's number as a float that stays finite.
float PlacementFloat(double value) {
  // Just below the largest float, so a number such as 1e300 becomes a huge but finite value.
  // Converting a double outside float's range is undefined in C++.
  constexpr double kLimit = 3.4028234e38;
  return static_cast<float>(std::clamp(value, -kLimit, kLimit));
}

// An alignment member: a number or one of |table|'s names (else the
// warning); |value| unchanged otherwise.
template <size_t N>
void PlacementReadAlign(const Json::Value& properties, const char* key,
                        const PlacementNamedValue (&table)[N], float* value) {
  // A member that is neither a number nor a string is passed over without a message. Numbers are
  // not limited to 0..1, so an alignment may lie outside the overlay.
  Json::Value member;
  if (!vesk_base::GetValueFromJsonObject(properties, key, &member)) return;
  if (member.isNumeric()) {
    *value = PlacementFloat(member.asDouble());
  } else if (member.isString()) {
    if (const PlacementNamedValue* entry = PlacementFind(table, member.asString())) {
      *value = entry->value;
    } else {
      LOG(LS_WARNING) << "Placement \"" << key << "\" not recognized: " << member.asString();
    }
  }
}

}  // namespace

// The matrix has to match the angle, so code that changes the angle goes through here. With y
// growing downwards a positive angle turns clockwise: at a quarter turn (1, 0) becomes (0, 1).
void SetPlacementAngle(PlacementTransform* transform, float angle) {
  transform->angle = angle;
  transform->m00 = std::cos(angle);
  transform->m01 = -std::sin(angle);
  transform->m10 = std::sin(angle);
  transform->m11 = std::cos(angle);
}

// The order matters, since q's offset is turned and scaled by p. With p at (320, 240) turned by a
// quarter and q at (-50, -25), the result is (320 + 25, 240 - 50) = (345, 190).
PlacementTransform ComposePlacement(const PlacementTransform& p, const PlacementTransform& q) {
  PlacementTransform t;
  t.x = p.x + p.scale * (p.m00 * q.x + p.m01 * q.y);
  t.y = p.y + p.scale * (p.m10 * q.x + p.m11 * q.y);
  SetPlacementAngle(&t, p.angle + q.angle);
  t.scale = p.scale * q.scale;
  return t;
}

Placement::Placement() = default;

// The location is read first, and setting it runs one Update. That step therefore still uses the
// affinity, scale mode and face rotation from before this call; the new ones count from the next
// Update.
void Placement::Parse(const Json::Value& properties) {
  Json::Value location;
  if (vesk_base::GetValueFromJsonObject(properties, "location", &location)) {
    if (location.isString()) {
      const std::string name = location.asString();
      const PlacementLocationName* found = nullptr;
      for (const PlacementLocationName& entry : kPlacementLocations) {
        if (name == entry.name) found = &entry;
      }
      if (found == nullptr) {
        LOG(LS_ERROR) << "Placement \"location\" not recognized: " << name;
      } else {
        // The point has to be in place before SetLocation, whose Update moves towards it. The
        // other way round, that step would head for the old point.
        if (found->code == kLocationStatic) SetTargetPoint(found->x, found->y);
        SetLocation(found->code);
      }
    } else if (location.isObject()) {
      double x = 0, y = 0;
      // Both coordinates are needed before anything is stored, so a lone x cannot move the
      // placement halfway.
      if (vesk_base::GetDoubleFromJsonObject(location, "x", &x) &&
          vesk_base::GetDoubleFromJsonObject(location, "y", &y)) {
        SetTargetPoint(PlacementFloat(x), PlacementFloat(y));
        SetLocation(kLocationStatic);
      } else {
        LOG(LS_WARNING) << "Format of static location field is incorrect."
                        << " Location is not updated.";
      }
    }
  }

  Json::Value affinity;
  if (vesk_base::GetValueFromJsonObject(properties, "affinity", &affinity)) {
    if (affinity.isNumeric()) {
      SetAffinity(PlacementFloat(affinity.asDouble()));
    } else if (affinity.isString()) {
      if (const PlacementNamedValue* entry =
              PlacementFind(kPlacementAffinities, affinity.asString())) {
        SetAffinity(entry->value);
      } else {
        LOG(LS_ERROR) << "Placement \"affinity\" not recognized: " << affinity.asString();
      }
    }
  }

  float h_align = h_align_, v_align = v_align_;
  PlacementReadAlign(properties, "h_align", kPlacementHorizontal, &h_align);
  PlacementReadAlign(properties, "v_align", kPlacementVertical, &v_align);
  h_align_ = h_align;
  v_align_ = v_align;

  std::string reference;
  // Read before "scale" below, which has to know the new mode to decide where the factor goes.
  if (vesk_base::GetStringFromJsonObject(properties, "scale_reference_frame", &reference)) {
    if (reference == "resource") {
      LOG(LS_WARNING) << "Scaling with respect to resource frame is used. The scaled results "
                         "may vary according to camera resolution. This feature has been "
                         "deprecated.";
      scale_mode_ = kScaleResource;
      offset_.scale = scale_factor_;
    } else if (reference == "frame_width" || reference == "frame_height" || reference == "face") {
      scale_mode_ = reference == "frame_width"    ? kScaleFrameWidth
                    : reference == "frame_height" ? kScaleFrameHeight
                                                  : kScaleFace;
      // The factor enters elsewhere in these modes: ComputeTransform sets offset_.scale anew from
      // the frame's size, and in face mode the factor is part of target_.scale. Leaving the old
      // value here would apply it twice in face mode.
      offset_.scale = 1.0f;
    } else {
      LOG(LS_ERROR) << "Placement \"scale_reference_frame\" not recognized: " << reference;
    }
  }

  vesk_base::GetBoolFromJsonObject(properties, "use_face_rotation", &use_face_rotation_);
  double number = 0;
  if (vesk_base::GetDoubleFromJsonObject(properties, "offset_x", &number)) {
    offset_.x = PlacementFloat(number);
  }
  if (vesk_base::GetDoubleFromJsonObject(properties, "offset_y", &number)) {
    offset_.y = PlacementFloat(number);
  }
  if (vesk_base::GetDoubleFromJsonObject(properties, "rotation", &number)) {
    SetPlacementAngle(&offset_, PlacementFloat(number));
  }
  if (vesk_base::GetDoubleFromJsonObject(properties, "scale", &number)) {
    scale_factor_ = PlacementFloat(number);
    // The other modes pick the stored factor up at the next ComputeTransform or face refresh;
    // resource mode has no such later step.
    if (scale_mode_ == kScaleResource) offset_.scale = scale_factor_;
  }
}

void Placement::SetLocation(int code) {
  const int previous = location_;
  location_ = code;
  Update();
  // Copies the whole target, which also places the overlay when the affinity is 0 and Update
  // returned without moving anything.
  if (previous == kLocationUnset) current_ = target_;
}

void Placement::SetAffinity(float affinity) { affinity_ = std::clamp(affinity, 0.0f, 1.0f); }

void Placement::SetTargetPoint(float x, float y) {
  target_.x = x;
  target_.y = y;
}

bool Placement::IsFaceLocation() const {
  return location_ >= kFirstFaceLocation && location_ <= kLastFaceLocation;
}

void Placement::Update() {
  // With an affinity of about zero the placement is frozen: the face is not read, the averages get
  // no samples, and a pending reset waits until the affinity is raised.
  if (affinity_ <= 0.00001f) return;
  if (location_ < kFirstFaceLocation) {
    // A fixed point can still grow and turn with the face, so these two are refreshed without
    // touching the target's position.
    if (scale_mode_ == kScaleFace) RefreshFaceSize();
    if (use_face_rotation_) RefreshRoll();
  } else {
    RefreshFaceTarget();
  }
  if (reset_) {
    current_ = target_;
    reset_ = false;
    return;
  }
  // Each step covers the fraction a of the distance left. With 0.2, going from 0 towards 1 gives
  // 0.2 and then 0.36, so the movement slows down as it nears the target.
  const float a = affinity_;
  current_.x += (target_.x - current_.x) * a;
  current_.y += (target_.y - current_.y) * a;
  if (use_face_rotation_) {
    SetPlacementAngle(&current_, current_.angle + a * (target_.angle - current_.angle));
  }
  // No other mode sets target_.scale, so the current scale is left alone outside face mode.
  if (scale_mode_ == kScaleFace) current_.scale += (target_.scale - current_.scale) * a;
}

void Placement::RefreshFaceTarget() {
  if (detector_ == nullptr) {
    LOG(LS_WARNING) << "No face detector for face location.";
    SetTargetPoint(0.5f, kPlacementSixth);
    return;
  }
  if (!detector_->HasAllFeatures()) {
    // Logged when the face is lost, not on each frame without one. The target keeps its last
    // value, so the overlay waits where the face was.
    if (face_found_) {
      LOG(LS_INFO) << "Placement did not find a face in frame.";
      face_found_ = false;
    }
    return;
  }
  face_found_ = true;
  // Roll and size come before the position, so they are refreshed even if the point itself cannot
  // be read below.
  if (use_face_rotation_) RefreshRoll();
  if (scale_mode_ == kScaleFace) RefreshFaceSize();
  const int index = location_ - kFirstFaceLocation;
  if (index < 0 || index >= kFacePointCount) {
    LOG(LS_ERROR) << "Invalid target_location specified: " << location_;
    return;
  }
  float fx = 0, fy = 0;
  if (!detector_->GetFeature(index, &fx, &fy)) return;
  if (smooth_features_) SmoothPosition(index, &fx, &fy);
  // Divides by the size of the detector's image, not the output frame's, because the point is in
  // that image's pixels: 320 of 640 gives 0.5.
  const int width = detector_->image_width(), height = detector_->image_height();
  if (width > 0 && height > 0) SetTargetPoint(fx / width, fy / height);
}

void Placement::RefreshFaceSize() {
  float x11 = 0, y11 = 0, x8 = 0, y8 = 0;
  if (detector_ == nullptr || !detector_->GetFeature(11, &x11, &y11) ||
      !detector_->GetFeature(8, &x8, &y8)) {
    return;
  }
  // 0.0015625 is 1/640. Point 11 is the nose root and point 8 the mouth centre; 64 pixels between
  // them give a size of 0.1.
  const float dy = (y11 - y8) * 0.0015625f, dx = (x11 - x8) * 0.0015625f;
  float size = std::sqrt(dy * dy + dx * dx);
  if (smooth_features_) {
    face_size_.Add(size);
    size = static_cast<float>(face_size_.Mean());
  }
  // The factor is applied after the mean, so a new "scale" takes full effect at the next refresh
  // and is not averaged in over five frames.
  target_.scale = scale_factor_ * size;
}

void Placement::RefreshRoll() {
  float tilt = 0, pan = 0, roll = 0;
  if (detector_ == nullptr || !detector_->GetPoseAngles(&tilt, &pan, &roll)) return;
  if (smooth_features_) {
    roll_.Add(roll);
    roll = static_cast<float>(roll_.Mean());
  }
  // The detector's roll is in degrees and is averaged as such; 30 becomes about 0.5236 radians
  // here.
  SetPlacementAngle(&target_, roll * 0.017453292f);
}

void Placement::SmoothPosition(int index, float* x, float* y) {
  // While a reset is pending the position is stored but passed on as it is, so the jump in Update
  // lands on the face and not on a mean that lags behind it.
  if (reset_) {
    last_feature_ = index;
    feature_x_.Add(*x);
    feature_y_.Add(*y);
    return;
  }
  if (index == last_feature_) {
    feature_x_.Add(*x);
    feature_y_.Add(*y);
    *x = static_cast<float>(feature_x_.Mean());
    *y = static_cast<float>(feature_y_.Mean());
    return;
  }
  last_feature_ = index;
  // Filling the windows drops the samples of the previous point, which would otherwise pull the
  // overlay back towards it for several frames.
  feature_x_.Fill(*x);
  feature_y_.Fill(*y);
}

PlacementTransform Placement::ComputeTransform(int overlay_width, int overlay_height,
                                               int frame_width, int frame_height) {
  if (scale_mode_ == kScaleFrameWidth && overlay_width != 0) {
    // The overlay's width becomes scale_factor_ times the frame's: 0.5 * 640 / 100 = 3.2. An
    // overlay without a width keeps the scale it had, which avoids dividing by zero.
    offset_.scale = scale_factor_ * frame_width / overlay_width;
  } else if (scale_mode_ == kScaleFrameHeight && overlay_height != 0) {
    offset_.scale = scale_factor_ * frame_height / overlay_height;
  }
  PlacementTransform offset = offset_;
  if (scale_mode_ == kScaleFace && frame_width != 0) {
    // Face offsets are in units of 640 pixels, for y as well, and the composition then multiplies
    // them by the face's scale. In a 1280-wide frame 0.1 becomes 0.05, and at scale 0.2 it ends as
    // 0.01.
    offset.x *= 640.0f / frame_width;
    offset.y *= 640.0f / frame_width;
  }
  PlacementTransform p = ComposePlacement(current_, offset);
  // The alignment is in overlay pixels, so the position has to become pixels before the two are
  // joined. A centred overlay of 100 by 50 in a frame of 640 by 480 goes from (320, 240) to (270,
  // 215).
  p.x *= frame_width;
  p.y *= frame_height;
  PlacementTransform align;
  align.x = -overlay_width * h_align_;
  align.y = -overlay_height * v_align_;
  return ComposePlacement(p, align);
}

}  // namespace vesk_effects
