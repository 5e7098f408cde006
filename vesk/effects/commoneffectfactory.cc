#include "vesk/effects/commoneffectfactory.h"

#include "vesk/base/logging.h"
#include "vesk/effects/facedetectorhandle.h"

namespace vesk_effects {

CommonEffectFactory::CommonEffectFactory(FaceDetectorHandle* detector_handle)
    : detector_handle_(detector_handle) {
  if (!detector_handle_) {
    LOG(LS_WARNING) << "Detector handle is invalid"
                    << " detector handle: "
                    << static_cast<const void*>(detector_handle_);
  }
}

CommonEffectFactory::~CommonEffectFactory() = default;

FaceDetector* CommonEffectFactory::GetFaceDetector() {
  return detector_handle_ ? detector_handle_->Get() : nullptr;
}

}  // namespace vesk_effects
