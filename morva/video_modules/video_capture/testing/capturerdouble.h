// For tools and benchmarks: the video engine's capturer as the capture
// module sees it. It takes each captured frame by swapping it into its
// pending frame, hands it on from a thread of its own, keeps the capture
// delay and passes the frame rate and the no-picture alarm to an observer.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CAPTURE_TESTING_CAPTURERDOUBLE_H_
#define MORVA_VIDEO_MODULES_VIDEO_CAPTURE_TESTING_CAPTURERDOUBLE_H_

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "morva/video_modules/video_capture/videocapturedefines.h"

namespace morva {
namespace capturetest {

class CapturerDouble : public CaptureDataCallback,
                       public CaptureFeedbackCallback {
 public:
  // |deliver| gets each frame on the capturer's thread.
  explicit CapturerDouble(std::function<void(VideoFrame&)> deliver);
  ~CapturerDouble() override;

  void OnIncomingCapturedFrame(const int32_t id, VideoFrame& videoFrame,
                               VideoCodecType codecType) override;
  void OnCaptureDelayChanged(const int32_t id, const int32_t delay) override;
  void OnCaptureFrameRate(const int32_t id, const uint32_t frameRate) override;
  void OnNoPictureAlarm(const int32_t id, const VideoCaptureAlarm alarm) override;

  std::function<void(uint32_t)> onFrameRate;
  std::function<void(bool)> onAlarm;  // true: raised
  int32_t CaptureDelay() const { return captureDelay_; }

 private:
  void Run();

  std::function<void(VideoFrame&)> deliver_;
  std::mutex mu_;
  std::condition_variable cv_;
  VideoFrame pending_;
  VideoFrame working_;
  bool hasPending_ = false;
  bool quit_ = false;
  int32_t captureDelay_ = 0;
  std::thread thread_;
};

}  // namespace capturetest
}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CAPTURE_TESTING_CAPTURERDOUBLE_H_
