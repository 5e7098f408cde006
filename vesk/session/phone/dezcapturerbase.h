// The common part of the kit's screen and window capturers: it owns the kit
// capturer, guards it with a lock and turns the kit's frames and window
// events, which arrive on the kit's capture thread, into the capturer's
// signals. The callbacks only try the lock, so a stop in progress never
// waits for the kit's thread; frames arriving meanwhile are dropped.

#ifndef VESK_SESSION_PHONE_DEZCAPTURERBASE_H_
#define VESK_SESSION_PHONE_DEZCAPTURERBASE_H_

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/dez/dez.h"
#include "vesk/session/phone/videocapturer.h"

namespace phone {

// A kit frame as a captured frame (rotation 0); its data stays the kit's,
// and so does the image it may lend.
void CapturedFrameFromKit(const platform::DezFrame& kit, CapturedFrame* frame);

class DezCapturerBase : public VideoCapturer {
 public:
  ~DezCapturerBase() override;

  CaptureResult Start(const VideoFormat& format) override;
  void Stop() override;
  bool IsRunning() override { return running_; }
  // ARGB only.
  bool GetPreferredFourccs(std::vector<uint32_t>* fourccs) override;

  // The kit's callbacks; |context| is the capturer.
  static void OnKitFrame(platform::DezCapturer* kit,
                         const platform::DezFrame* frame, void* context);
  static void OnKitWindowEvent(platform::DezCapturer* kit, int event,
                               void* context);

 protected:
  enum class Kind { kDesktop, kWindow };
  explicit DezCapturerBase(Kind kind) : kind_(kind) {}

  // Constructs the kit capturer and sets the id and the one format.
  bool InitKit(const std::string& id);
  virtual CaptureResult StartCapture(const VideoFormat& format) = 0;
  platform::DezCapturer* kit() const { return kit_; }

 private:
  void StopKit();

  const Kind kind_;
  std::mutex lock_;
  platform::DezCapturer* kit_ = nullptr;
  bool running_ = false;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_DEZCAPTURERBASE_H_
