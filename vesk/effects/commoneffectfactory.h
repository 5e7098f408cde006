// The effect factory of a call. Effects that find faces reach the shared
// face detector through the call's handle, which the factory does not own.
#ifndef VESK_EFFECTS_COMMONEFFECTFACTORY_H_
#define VESK_EFFECTS_COMMONEFFECTFACTORY_H_

#include <string>

#include "vesk/effects/effectfactory.h"

namespace vesk_effects {

class FaceDetector;
class FaceDetectorHandle;

class CommonEffectFactory : public EffectFactory {
 public:
  // A null |detector_handle| is logged; the factory then has no face
  // detector to offer.
  explicit CommonEffectFactory(FaceDetectorHandle* detector_handle);
  ~CommonEffectFactory() override;

  // The pixel and colour effects, "replace_background", "play_audio" and
  // "snapshot" need no face detector;
  // the effects that find faces take the shared one through the handle,
  // which is set up then.
  Effect* CreateEffect(ResourceManager* resource_manager, const std::string& type) override;

  // The shared face detector, taken through the handle on first use; null
  // without a handle or when it cannot be made.
  FaceDetector* GetFaceDetector();

  FaceDetectorHandle* detector_handle() const { return detector_handle_; }

 private:
  FaceDetectorHandle* const detector_handle_;
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_COMMONEFFECTFACTORY_H_
