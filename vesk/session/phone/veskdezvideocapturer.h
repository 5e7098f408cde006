// Captures a camera through the kit's camera capturer. Start returns at once
// with "pending": the kit start runs on a worker and SignalStartResult
// reports it on the thread that started. Frames arrive on the kit's capture
// thread and are handled under the capturer's lock, the lock Stop holds.

#ifndef VESK_SESSION_PHONE_VESKDEZVIDEOCAPTURER_H_
#define VESK_SESSION_PHONE_VESKDEZVIDEOCAPTURER_H_

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/camera/cameramoniker.h"
#include "platform/dez/dez.h"
#include "vesk/session/phone/mediaengine.h"
#include "vesk/session/phone/videocapturer.h"

namespace phone {

class VeskDezVideoCapturer : public VideoCapturer {
 public:
  VeskDezVideoCapturer();
  ~VeskDezVideoCapturer() override;

  bool Init(const Device& device);
  CaptureResult Start(const VideoFormat& format) override;
  void Stop() override;
  bool IsRunning() override;
  bool GetPreferredFourccs(std::vector<uint32_t>* fourccs) override;

  // The kit's frame callback; |context| is the capturer.
  static void OnKitFrame(platform::DezCapturer* kit,
                         const platform::DezFrame* frame, void* context);

 private:
  class StartWorker;
  CaptureResult KitStart();
  void OnStartDone(CaptureResult result);

  platform::DezCapturer* kit_ = nullptr;
  StartWorker* start_worker_ = nullptr;
  std::mutex lock_;
  // Set while Stop waits for the lock, so that a frame in the kit's
  // callback gives way instead of blocking the kit's stop.
  std::atomic<bool> stopping_{false};
  std::atomic<bool> started_{false};
  uint64_t captured_frames_ = 0;
  uint64_t dropped_frames_ = 0;
};

// Resets the cameras of the vendor whose models need it (register 0x2300 of
// their extension unit set to 0x3E, then 0x00), run for every camera the
// device manager enumerates. 1 when the camera needs no reset; the result is
// informational.
int32_t ResetCameraIfNeeded(platform::CameraMoniker* moniker);

}  // namespace phone

#endif  // VESK_SESSION_PHONE_VESKDEZVIDEOCAPTURER_H_
