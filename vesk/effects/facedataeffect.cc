/*
 * Answers a page's request for face data from the detector that this effect's own kernel feeds
 * with frames. The reply is built from a single snapshot, so its size, points and pose belong
 * together.
 */
#include "vesk/effects/facedataeffect.h"

#include <memory>

#include "vesk/base/json.h"
#include "vesk/base/logging.h"
#include "vesk/effects/facedetector.h"

namespace vesk_effects {

FaceDataEffect::FaceDataEffect(ResourceManager* manager, FaceDetector* detector)
    : Effect(manager), detector_(detector) {
  AddKernel(std::make_unique<FaceDetectorKernel>(detector));
}

FaceDataEffect::~FaceDataEffect() { DeleteKernels(); }

Json::Value FaceDataEffect::FaceData(FaceDetector* detector) {
  Json::Value data(Json::objectValue);
  // Without a detector the defaults stay, and the reply is a 0 by 0 image size with no points.
  FaceSnapshot snapshot;
  if (detector != nullptr) {
    snapshot = detector->Snapshot();
  } else {
    LOG(LS_ERROR) << "NULL face detector pointer.";
  }
  data["image_width"] = snapshot.image_width;
  data["image_height"] = snapshot.image_height;
  // Also keeps the divisions below from dividing by zero. The pose is left out here too, even if
  // the snapshot has one.
  if (!snapshot.has_features || snapshot.image_width <= 0 || snapshot.image_height <= 0) {
    return data;
  }
  for (int i = 0; i < kFacePointCount; ++i) {
    if (!snapshot.has_point[i]) continue;
    Json::Value point(Json::objectValue);
    // Pixel 160 of a 640 wide image becomes 0.25.
    point["x"] = static_cast<double>(snapshot.x[i]) / snapshot.image_width;
    point["y"] = static_cast<double>(snapshot.y[i]) / snapshot.image_height;
    data[FacePointName(i)] = point;
  }
  if (snapshot.has_pose) {
    data["pose_tilt"] = snapshot.tilt;
    data["pose_pan"] = snapshot.pan;
    data["pose_roll"] = snapshot.roll;
  }
  return data;
}

void FaceDataEffect::ParseProperties(const Json::Value& properties) {
  bool get = false;
  if (vesk_base::GetBoolFromJsonObject(properties, "get_face_data", &get) && get) {
    SendNotification("face_data", FaceData(detector_));
  }
}

}  // namespace vesk_effects
