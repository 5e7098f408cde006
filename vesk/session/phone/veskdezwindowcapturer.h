// Captures one window through the kit's window capturer and reports when the
// window is closed, minimised or restored.

#ifndef VESK_SESSION_PHONE_VESKDEZWINDOWCAPTURER_H_
#define VESK_SESSION_PHONE_VESKDEZWINDOWCAPTURER_H_

#include <cstdint>

#include "vesk/session/phone/dezcapturerbase.h"

namespace phone {

class VeskDezWindowCapturer : public DezCapturerBase {
 public:
  VeskDezWindowCapturer() : DezCapturerBase(Kind::kWindow) {}
  // False for no window or when a window is already set.
  bool Init(uint64_t window);

 protected:
  CaptureResult StartCapture(const VideoFormat& format) override;

 private:
  uint64_t window_ = 0;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_VESKDEZWINDOWCAPTURER_H_
