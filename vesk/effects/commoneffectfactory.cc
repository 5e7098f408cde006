/*
 * Turns a type name into a new effect, trying the types that need no face detector first. Only
 * when none of them matches does it ask the handle for the shared detector, so a call that uses
 * just blur or audio never sets it up. The result is a raw pointer that the caller must give up
 * later, or null after a log line.
 */
#include "vesk/effects/commoneffectfactory.h"

#include <memory>

#include "vesk/base/logging.h"
#include "vesk/effects/backgroundreplacementeffect.h"
#include "vesk/effects/effect.h"
#include "vesk/effects/facedataeffect.h"
#include "vesk/effects/facedetectorhandle.h"
#include "vesk/effects/facedetectortesteffect.h"
#include "vesk/effects/mixaudioeffect.h"
#include "vesk/effects/overlayeffect.h"
#include "vesk/effects/pixeleffects.h"
#include "vesk/effects/snapshoteffect.h"

namespace vesk_effects {

CommonEffectFactory::CommonEffectFactory(FaceDetectorHandle* detector_handle)
    : detector_handle_(detector_handle) {
  // A null handle is no reason to stop: the factory still makes the effects that need no detector.
  if (!detector_handle_) {
    LOG(LS_WARNING) << "Detector handle is invalid"
                    << " detector handle: "
                    << static_cast<const void*>(detector_handle_);
  }
}

CommonEffectFactory::~CommonEffectFactory() = default;

Effect* CommonEffectFactory::CreateEffect(ResourceManager* resource_manager,
                                          const std::string& type) {
  if (type == "replace_background") return new BackgroundReplacementEffect(resource_manager);
  if (type == "play_audio") return new MixAudioEffect(resource_manager);
  if (type == "snapshot") return new SnapshotEffect();
  // Null here means that the name is no pixel effect, and the search goes on. The release keeps
  // the new effect alive past the end of this statement.
  if (std::unique_ptr<Effect> pixel = CreatePixelEffect(type)) return pixel.release();

  // Without a handle, an unknown name also ends here, with this error and not the "unrecognized
  // id" warning below.
  if (!detector_handle_) {
    LOG(LS_ERROR) << "Data installation path or detector handle is invalid"
                  << " detector handle: " << static_cast<const void*>(detector_handle_)
                  << " Effect with id " << type;
    return nullptr;
  }
  // Set up on first use, whatever the type turns out to be.
  FaceDetector* detector = GetFaceDetector();
  if (detector == nullptr) {
    LOG(LS_ERROR) << "Face detector init failed. Effect with id:" << type;
    return nullptr;
  }
  if (type == "detect_face_test") return new FaceDetectorTestEffect(resource_manager, detector);
  if (type == "overlay") return new OverlayEffect(resource_manager, detector);
  if (type == "face_data") return new FaceDataEffect(resource_manager, detector);
  LOG(LS_WARNING) << "Could not create Effect with "
                  << "unrecognized id " << type;
  return nullptr;
}

FaceDetector* CommonEffectFactory::GetFaceDetector() {
  return detector_handle_ ? detector_handle_->Get() : nullptr;
}

}  // namespace vesk_effects
