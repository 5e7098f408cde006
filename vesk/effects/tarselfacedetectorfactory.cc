/*
 * Builds a face detector, readies it from the stored data folder, and hands it to instance_ only
 * when Init succeeds.
 */
#include "vesk/effects/tarselfacedetectorfactory.h"

#include <memory>

#include "vesk/base/logging.h"
#include "vesk/effects/tarselfacedetector.h"

namespace vesk_effects {

TarselFaceDetectorFactory::TarselFaceDetectorFactory(
    const std::string& data_path)
    : data_path_(data_path) {}

TarselFaceDetectorFactory::~TarselFaceDetectorFactory() = default;

bool TarselFaceDetectorFactory::SetupInstance() {
  auto detector = std::make_unique<TarselFaceDetector>();
  if (!detector->Init(data_path_)) {
    LOG(LS_ERROR) << "Detector Initialization failed. "
                  << "data_path: " << data_path_;
    // The failed detector dies with the local pointer; clearing instance_ leaves nothing
    // half-ready to share.
    instance_.reset();
    return false;
  }
  instance_ = std::move(detector);
  return true;
}

}  // namespace vesk_effects
