// The face detector over the face-analysis library's models. For now it
// only finds its two model files; faces are looked for once the effects
// that need them exist.
#ifndef VESK_EFFECTS_TARSELFACEDETECTOR_H_
#define VESK_EFFECTS_TARSELFACEDETECTOR_H_

#include <string>

#include "vesk/effects/facedetector.h"

namespace vesk_effects {

class TarselFaceDetector : public FaceDetector {
 public:
  TarselFaceDetector() = default;
  ~TarselFaceDetector() override = default;

  // The model files in |data_path|, which ends with its separator.
  static std::string FaceFinderModelPath(const std::string& data_path);
  static std::string LandmarkerModelPath(const std::string& data_path);

  // False (with a warning) when either model file is missing.
  bool Init(const std::string& data_path) override;

  const std::string& data_path() const { return data_path_; }

 private:
  std::string data_path_;
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_TARSELFACEDETECTOR_H_
