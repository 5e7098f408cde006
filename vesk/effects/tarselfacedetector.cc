#include "vesk/effects/tarselfacedetector.h"

#include "vesk/base/filesystem.h"
#include "vesk/base/logging.h"
#include "vesk/base/pathname.h"

namespace vesk_effects {

std::string TarselFaceDetector::FaceFinderModelPath(
    const std::string& data_path) {
  return data_path + "SFTprec_120.emd";
}

std::string TarselFaceDetector::LandmarkerModelPath(
    const std::string& data_path) {
  return data_path + "LMprec_508.emd";
}

bool TarselFaceDetector::Init(const std::string& data_path) {
  vesk_base::Filesystem* fs = vesk_base::Filesystem::default_filesystem();
  if (fs->IsAbsent(vesk_base::Pathname(FaceFinderModelPath(data_path)))) {
    LOG(LS_WARNING) << "Face finder does not exist at the specified path.";
    return false;
  }
  if (fs->IsAbsent(vesk_base::Pathname(LandmarkerModelPath(data_path)))) {
    LOG(LS_WARNING) << "Landmarker does not exist at the specified path.";
    return false;
  }
  data_path_ = data_path;
  return true;
}

}  // namespace vesk_effects
