// A call's hold on the shared face detector: the first Get takes one
// reference from the factory, which the handle gives back when it goes.
#ifndef VESK_EFFECTS_FACEDETECTORHANDLE_H_
#define VESK_EFFECTS_FACEDETECTORHANDLE_H_

#include <memory>

#include "vesk/base/referencecountedsingletonfactory.h"
#include "vesk/effects/facedetector.h"

namespace vesk_effects {

class FaceDetectorHandle {
 public:
  using Factory = vesk_base::ReferenceCountedSingletonFactory<FaceDetector>;

  // Takes no reference yet.
  explicit FaceDetectorHandle(std::unique_ptr<Factory> factory);
  ~FaceDetectorHandle();
  FaceDetectorHandle(const FaceDetectorHandle&) = delete;
  FaceDetectorHandle& operator=(const FaceDetectorHandle&) = delete;

  // The detector; the first call that finds none asks the factory for it.
  // Null when it could not be made.
  FaceDetector* Get();

  Factory* factory() const { return factory_.get(); }

 private:
  std::unique_ptr<Factory> factory_;
  FaceDetector* detector_ = nullptr;
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_FACEDETECTORHANDLE_H_
