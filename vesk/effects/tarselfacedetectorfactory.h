// The shared face detector of a call's effects: made and readied with the
// helper's data folder when the first effect needs it, deleted when the
// last one lets it go.
#ifndef VESK_EFFECTS_TARSELFACEDETECTORFACTORY_H_
#define VESK_EFFECTS_TARSELFACEDETECTORFACTORY_H_

#include <string>

#include "vesk/base/referencecountedsingletonfactory.h"
#include "vesk/effects/facedetector.h"

namespace vesk_effects {

class TarselFaceDetectorFactory
    : public vesk_base::ReferenceCountedSingletonFactory<FaceDetector> {
 public:
  explicit TarselFaceDetectorFactory(const std::string& data_path);
  ~TarselFaceDetectorFactory() override;

  const std::string& data_path() const { return data_path_; }

 protected:
  bool SetupInstance() override;

 private:
  const std::string data_path_;
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_TARSELFACEDETECTORFACTORY_H_
