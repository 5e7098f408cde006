// "face_data": on "get_face_data" the page gets the face points (fractions
// of the detector's image) and the head pose of the last frame the shared
// face detector saw.
#ifndef VESK_EFFECTS_FACEDATAEFFECT_H_
#define VESK_EFFECTS_FACEDATAEFFECT_H_

#include "vesk/effects/effect.h"
#include "vesk/effects/facedetectorkernel.h"

namespace vesk_effects {

class FaceDetector;
class ResourceManager;

class FaceDataEffect : public Effect {
 public:
  // Neither is owned.
  FaceDataEffect(ResourceManager* manager, FaceDetector* detector);
  ~FaceDataEffect() override;

  // {"image_width", "image_height"}, and with a face each point found
  // ({"x", "y"} by its name) and "pose_tilt", "pose_pan", "pose_roll".
  static Json::Value FaceData(FaceDetector* detector);

 protected:
  // "get_face_data": true replies "face_data" at once.
  void ParseProperties(const Json::Value& properties) override;

 private:
  FaceDetector* const detector_;
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_FACEDATAEFFECT_H_
