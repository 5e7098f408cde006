/*
 * Finds a face in each new frame with the Tarsel toolkit and serves its points and pose. Init()
 * checks the model files and keeps their path; loading waits for the first UpdateImage(). That
 * call puts a grey copy of the frame into the carrier, runs the face finder and then the
 * landmarker on it, and gathers the results in working_. The finished set is copied to published_
 * under published_lock_, and the getters read that copy under the same lock.
 */
#include "vesk/effects/tarselfacedetector.h"

#include <cstring>

#include "pixan/argb_convert.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"
#include "tarsel_legacy/modules/toolkit/qsd_toolkit.h"
#include "vesk/base/filesystem.h"
#include "vesk/base/logging.h"
#include "vesk/base/pathname.h"
#include "vesk/effects/effectimage.h"

namespace vesk_effects {

namespace {

// Landmark graph nodes of the face points 0 to 12.
constexpr int kTarselLandmarkNodes[kFacePointCount] = {0, 1, 2, 3, 4, 5, 12, 13, 45, 11, 10, 6, 9};

// Runs |step|; an error of the toolkit (or of the library under it) is
// logged after |prefix| and gives false.
template <class Step>
bool TarselDetectorGuard(const char* prefix, Step step) {
  // Only the two toolkit error types are caught; other exceptions pass through to the caller.
  try {
    step();
    return true;
  } catch (const qsd_Error& error) {
    LOG(LS_ERROR) << prefix << error.text();
  } catch (const ert_Error& error) {
    LOG(LS_ERROR) << prefix << error.text();
  }
  return false;
}

}  // namespace

int TarselFaceDetector::LandmarkNode(int index) {
  // Index 8 gives node 45, for example; an index outside the table gives -1.
  return index >= 0 && index < kFacePointCount ? kTarselLandmarkNodes[index] : -1;
}

TarselFaceDetector::TarselFaceDetector() = default;

TarselFaceDetector::~TarselFaceDetector() {
  grey_buffer_.reset();
  landmarker_.reset();
  face_finder_.reset();
  carrier_.reset();
}

std::string TarselFaceDetector::FaceFinderModelPath(const std::string& data_path) {
  // Joined as is, so |data_path| has to end with a path separator.
  return data_path + "SFTprec_120.emd";
}

std::string TarselFaceDetector::LandmarkerModelPath(const std::string& data_path) {
  return data_path + "LMprec_508.emd";
}

bool TarselFaceDetector::Init(const std::string& data_path) {
  if (toolkit_attempted_) return true;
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
  face_finder_ran_ = false;
  landmarker_ran_ = false;
  // No uint32_t frame number equals -1 once widened to int64_t, so the first frame always counts
  // as new.
  frame_count_ = -1;
  return true;
}

bool TarselFaceDetector::CarrierValid() const {
  // The carrier object can exist without the inner data carrier it wraps, so both pointers are
  // tested.
  return carrier_ != nullptr && carrier_->dcrPtrE != nullptr;
}

bool TarselFaceDetector::InitToolkit() {
  // Loading is tried once. Afterwards a null face_finder_ stands for failure, which is why each
  // failing step below leaves it null or resets it.
  if (toolkit_attempted_) return face_finder_ != nullptr;
  toolkit_attempted_ = true;
  if (!TarselDetectorGuard("Cannot initialize Tarsel, exception: ", [] { qsd_init(); })) {
    return false;
  }
  if (!TarselDetectorGuard("Cannot initialize Tarsel Data Carrier: ",
                           [this] { carrier_ = std::make_unique<qsd_DCR>(); })) {
    return false;
  }
  // The constructor may return without throwing and still leave no inner object.
  if (!CarrierValid()) {
    LOG(LS_ERROR) << "Cannot initialize Tarsel Data Carrier: "
                  << "the carrier holds no data carrier object";
    carrier_.reset();
    return false;
  }
  face_finder_ = std::make_unique<qsd_GeneralModule>();
  landmarker_ = std::make_unique<qsd_GeneralModule>();
  if (!TarselDetectorGuard("Cannot initialize Tarsel facefinder, exception: ", [this] {
        face_finder_->read(FaceFinderModelPath(data_path_).c_str());
      })) {
    face_finder_.reset();
    return false;
  }
  if (!TarselDetectorGuard("Cannot initialize Tarsel landmarker, exception: ", [this] {
        landmarker_->read(LandmarkerModelPath(data_path_).c_str());
      })) {
    face_finder_.reset();
    landmarker_.reset();
    return false;
  }
  if (!TarselDetectorGuard("Cannot initialize Tarsel, exception: ", [this] {
        // Each setting is sent only if the module says it can execute it; a module without it
        // still counts as loaded.
        if (face_finder_->canExecute("set range")) {
          const float range[2] = {30.0f, 100.0f};
          face_finder_->execute("set range", range);
        }
        if (face_finder_->canExecute("set roll")) {
          const float roll = 45.0f;
          face_finder_->execute("set roll", &roll);
        }
      })) {
    face_finder_.reset();
    landmarker_.reset();
    return false;
  }
  return true;
}

void TarselFaceDetector::UpdateImage(uint32_t frame_count, const EffectImage* image) {
  if (image == nullptr || !image->initialized()) {
    LOG(LS_ERROR) << "NULL input image pointer.";
    return;
  }
  if (!InitToolkit()) {
    if (report_init_failure_) {
      LOG(LS_ERROR) << "Tarsel face detector did not initialize successfully.";
      // Keeps the following frames from logging the same failure again.
      report_init_failure_ = false;
    }
    return;
  }
  // A repeated frame number keeps the results already published, without running the modules
  // again.
  if (static_cast<int64_t>(frame_count) == frame_count_) return;
  report_init_failure_ = true;
  const int width = image->width(), height = image->height();
  if (!grey_buffer_ || width != image_width() || height != image_height()) {
    // Rounds the pixel count up to a multiple of 16: 5 x 3 = 15 becomes 16. The 64 extra bytes
    // leave room for the shift below.
    const size_t padded = (static_cast<size_t>(width) * height + 15) & ~size_t{15};
    grey_buffer_ = std::make_unique<uint8_t[]>(padded + 64);
    const uintptr_t address = reinterpret_cast<uintptr_t>(grey_buffer_.get());
    // Moves grey_ to the next 16-byte boundary. An address with remainder 8 moves by 8; the outer
    // % 16 turns a shift of 16 into 0 for an aligned one.
    grey_ = grey_buffer_.get() + ((16 - address % 16) % 16);
  }
  FaceDetector::UpdateImage(frame_count, image);
  frame_count_ = frame_count;
  // Starts empty, so a frame without a face does not carry over points or a pose from the one
  // before.
  working_ = FaceSnapshot();
  working_.image_width = width;
  working_.image_height = height;

  const int padded = image->padded_count();
  // Converts the whole image as a single row of |padded| pixels, 4 bytes each in the source and 1
  // in the result.
  pixan::ARGBToI400(image->data(), padded * 4, grey_, padded, padded, 1);
  if (CarrierValid()) {
    TarselDetectorGuard("Exception with Tarsel DCR: ", [&] {
      carrier_->putImage(grey_, static_cast<uint32>(width), static_cast<uint32>(height),
                         qsd_GRAY_BYTE);
      carrier_->imageID(1);
    });
  }
  LOG(LS_VERBOSE) << "Updated Image";
  // Cleared only after the new image is in the carrier; this lets both modules run once more.
  face_finder_ran_ = false;
  landmarker_ran_ = false;
  if (DetectFace()) {
    StoreFeatures();
    StorePose();
  }
  // One point found is enough to set has_features.
  for (bool has : working_.has_point) working_.has_features = working_.has_features || has;
  // The lock is held just for the copy, so readers don't wait for detection and never see a
  // half-filled result.
  vesk_base::CritScope lock(&published_lock_);
  published_ = working_;
}

bool TarselFaceDetector::DetectFace() {
  if (frame_count_ < 0) return false;
  RunLandmarker();
  // Stays false if the toolkit throws below.
  bool found = false;
  TarselDetectorGuard("Exception with Tarsel DCR: ", [&] {
    // Once the landmarker has run, its confidence decides; otherwise the answer is the approval
    // left by the face finder.
    if (landmarker_ran_) {
      found = carrier_->confidence() > kMinConfidence;
    } else if (CarrierValid()) {
      found = carrier_->approved();
    }
  });
  return found;
}

void TarselFaceDetector::RunFaceFinder() {
  if (frame_count_ < 0 || face_finder_ran_ || !CarrierValid()) return;
  LOG(LS_VERBOSE) << "Updating Face Finder";
  // Set before the run, so a run that throws is not repeated for this frame.
  face_finder_ran_ = true;
  TarselDetectorGuard("Exception with Tarsel DCR: ", [this] {
    *carrier_ = carrier_->run(*face_finder_).out();
    if (!CarrierValid()) LOG(LS_ERROR) << "Tarsel DCR Corrupt after Updating face finder.";
  });
}

void TarselFaceDetector::RunLandmarker() {
  if (frame_count_ < 0 || landmarker_ran_) return;
  // The landmarker works on the face finder's result and is skipped when that is not approved.
  RunFaceFinder();
  if (!CarrierValid()) return;
  bool approved = false;
  if (!TarselDetectorGuard("Exception with Tarsel DCR: ",
                           [&] { approved = carrier_->approved(); }) ||
      !approved) {
    return;
  }
  LOG(LS_VERBOSE) << "Updating Landmarker";
  landmarker_ran_ = true;
  TarselDetectorGuard("Exception with Tarsel DCR: ", [this] {
    *carrier_ = carrier_->run(*landmarker_).out();
    if (!CarrierValid()) LOG(LS_ERROR) << "Tarsel DCR Corrupt after Updating landmarker.";
  });
}

void TarselFaceDetector::StoreFeatures() {
  if (!CarrierValid()) return;
  TarselDetectorGuard("Exception with Tarsel DCR: ", [this] {
    for (int i = 0; i < kFacePointCount; ++i) {
      float x = 0, y = 0;
      // A node without a position leaves has_point[i] false, and the other points are still
      // stored.
      if (carrier_->getNodePosition(kTarselLandmarkNodes[i], &x, &y, nullptr)) {
        working_.has_point[i] = true;
        working_.x[i] = x;
        working_.y[i] = y;
      }
    }
  });
}

void TarselFaceDetector::StorePose() {
  if (!CarrierValid()) return;
  TarselDetectorGuard("Exception with Tarsel DCR: ", [this] {
    float tilt = 0, pan = 0, roll = 0;
    if (carrier_->getPoseAngles(&tilt, &pan, &roll)) {
      working_.has_pose = true;
      working_.tilt = tilt;
      working_.pan = pan;
      working_.roll = roll;
    }
  });
}

bool TarselFaceDetector::HasAllFeatures() {
  vesk_base::CritScope lock(&published_lock_);
  // True as soon as a single point was found; GetFeature() can still fail for another index.
  return published_.has_features;
}

bool TarselFaceDetector::GetFeature(int index, float* x, float* y) {
  if (index < 0 || index >= kFacePointCount) {
    LOG(LS_ERROR) << "Invalid feature: " << index;
    return false;
  }
  if (x == nullptr || y == nullptr) {
    LOG(LS_ERROR) << "NULL input parameter pointer.";
    return false;
  }
  vesk_base::CritScope lock(&published_lock_);
  // On failure |x| and |y| keep the values the caller gave them.
  if (!published_.has_features || !published_.has_point[index]) return false;
  *x = published_.x[index];
  *y = published_.y[index];
  return true;
}

bool TarselFaceDetector::GetPoseAngles(float* tilt, float* pan, float* roll) {
  if (tilt == nullptr || pan == nullptr || roll == nullptr) {
    LOG(LS_ERROR) << "Tilt, pan and roll must be non-NULL.";
    return false;
  }
  vesk_base::CritScope lock(&published_lock_);
  if (!published_.has_pose) return false;
  *tilt = published_.tilt;
  *pan = published_.pan;
  *roll = published_.roll;
  return true;
}

// Returns points and pose of the same frame together, which separate getter calls can't promise if
// an update falls between them.
FaceSnapshot TarselFaceDetector::Snapshot() {
  vesk_base::CritScope lock(&published_lock_);
  return published_;
}

}  // namespace vesk_effects
