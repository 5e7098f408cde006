// The face detector over the face-analysis library's toolkit: each new
// frame becomes a grey image in the toolkit's data carrier, the face finder
// runs on it and, when it approves a face, the landmarker; the landmark
// nodes give the 13 face points and the carrier the head pose.
//
// Init only checks that the two model files are there; the toolkit comes up
// on the first frame and is not tried again after a failure. Toolkit errors
// are caught and logged here. Frames arrive on the media processor's worker
// thread; each frame's results are published as one snapshot under a lock,
// so that queries from other threads (the face data reply) see one whole
// frame.
#ifndef VESK_EFFECTS_TARSELFACEDETECTOR_H_
#define VESK_EFFECTS_TARSELFACEDETECTOR_H_

#include <cstdint>
#include <memory>
#include <string>

#include "vesk/base/criticalsection.h"
#include "vesk/effects/facedetector.h"

class qsd_DCR;
class qsd_GeneralModule;

namespace vesk_effects {

class TarselFaceDetector : public FaceDetector {
 public:
  // The landmark graph node of face point |index| (0 to 12), else -1.
  static int LandmarkNode(int index);
  // A face counts when the landmarker's confidence is above this.
  static constexpr float kMinConfidence = 0.2f;

  TarselFaceDetector();
  // Releases the grey buffer, the landmarker, the face finder and the
  // carrier, in that order.
  ~TarselFaceDetector() override;

  // The model files in |data_path|, which ends with its separator.
  static std::string FaceFinderModelPath(const std::string& data_path);
  static std::string LandmarkerModelPath(const std::string& data_path);

  // True at once once the toolkit was tried; else false (with a warning)
  // when either model file is missing.
  bool Init(const std::string& data_path) override;
  // Runs the detector on a frame it has not seen (by |frame_count|).
  void UpdateImage(uint32_t frame_count, const EffectImage* image) override;
  // Whether the last frame gave at least one face point.
  bool HasAllFeatures() override;
  // Indices outside 0 to 12 and null outputs are logged and refused.
  bool GetFeature(int index, float* x, float* y) override;
  // Null outputs are logged and refused; the pose is the carrier's as it is.
  bool GetPoseAngles(float* tilt, float* pan, float* roll) override;
  FaceSnapshot Snapshot() override;

  const std::string& data_path() const { return data_path_; }

 private:
  // Brings the toolkit up on the first call; whether a face finder exists.
  bool InitToolkit();
  bool CarrierValid() const;
  bool DetectFace();
  void RunFaceFinder();
  void RunLandmarker();
  // The face points and pose of the carrier into |working_|.
  void StoreFeatures();
  void StorePose();

  bool toolkit_attempted_ = false;
  std::unique_ptr<qsd_DCR> carrier_;
  std::unique_ptr<qsd_GeneralModule> face_finder_;
  std::unique_ptr<qsd_GeneralModule> landmarker_;
  bool face_finder_ran_ = false;
  bool landmarker_ran_ = false;
  int64_t frame_count_ = -1;
  std::unique_ptr<uint8_t[]> grey_buffer_;
  uint8_t* grey_ = nullptr;
  std::string data_path_;
  bool report_init_failure_ = true;

  // The frame in work (worker thread only) and the last one published.
  FaceSnapshot working_;
  vesk_base::CriticalSection published_lock_;
  FaceSnapshot published_;
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_TARSELFACEDETECTOR_H_
