// What the effects ask of a face detector.
#ifndef VESK_EFFECTS_FACEDETECTOR_H_
#define VESK_EFFECTS_FACEDETECTOR_H_

#include <string>

namespace vesk_effects {

class FaceDetector {
 public:
  FaceDetector() = default;
  virtual ~FaceDetector() = default;
  FaceDetector(const FaceDetector&) = delete;
  FaceDetector& operator=(const FaceDetector&) = delete;

  // Readies the detector with the model files of |data_path| (a folder
  // ending with its separator); false when it cannot work.
  virtual bool Init(const std::string& data_path) = 0;
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_FACEDETECTOR_H_
