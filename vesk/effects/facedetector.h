// What the effects ask of a face detector: the 13 face points (0 to 12, in
// detector image pixels) and the head pose of the last image it was given.
#ifndef VESK_EFFECTS_FACEDETECTOR_H_
#define VESK_EFFECTS_FACEDETECTOR_H_

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace vesk_effects {

class EffectImage;

// Face points 0 to 12; the names know one more, 13 "hand_center", which a
// detector may give too (the face test marks it when it does).
constexpr int kFacePointCount = 13;
constexpr int kFaceMarkCount = kFacePointCount + 1;
// "left_eye_center" ... "nose_tip", "hand_center"; empty for other indices.
const char* FacePointName(int index);

// One image's results, all of one frame.
struct FaceSnapshot {
  int image_width = 0;
  int image_height = 0;
  // Whether the detector reports all features; then |has_point| tells
  // which points it gives.
  bool has_features = false;
  std::array<bool, kFacePointCount> has_point{};
  std::array<float, kFacePointCount> x{};
  std::array<float, kFacePointCount> y{};
  bool has_pose = false;
  float tilt = 0;
  float pan = 0;
  float roll = 0;
};

class FaceDetector {
 public:
  FaceDetector() = default;
  virtual ~FaceDetector() = default;
  FaceDetector(const FaceDetector&) = delete;
  FaceDetector& operator=(const FaceDetector&) = delete;

  // Readies the detector with the model files of |data_path| (a folder
  // ending with its separator); false when it cannot work. Here: false.
  virtual bool Init(const std::string& data_path);
  // The frame's picture; |frame_count| tells frames apart. Here: keeps the
  // image's size (a null image is logged).
  virtual void UpdateImage(uint32_t frame_count, const EffectImage* image);
  // Whether the last image gave the face's features.
  virtual bool HasAllFeatures() = 0;
  // Point |index| in image pixels. Here: false.
  virtual bool GetFeature(int index, float* x, float* y);
  // The head pose, roll in degrees. Here: false.
  virtual bool GetPoseAngles(float* tilt, float* pan, float* roll);
  // Everything the queries above tell, taken from one image even while
  // another thread hands the detector the next. Here: built from them.
  virtual FaceSnapshot Snapshot();

  int image_width() const { return image_width_; }
  int image_height() const { return image_height_; }

 protected:
  void set_image_size(int width, int height) {
    image_width_ = width;
    image_height_ = height;
  }

 private:
  std::atomic<int> image_width_{0};
  std::atomic<int> image_height_{0};
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_FACEDETECTOR_H_
