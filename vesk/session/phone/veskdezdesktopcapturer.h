// Captures one screen, by index, through the kit's desktop capturer.

#ifndef VESK_SESSION_PHONE_VESKDEZDESKTOPCAPTURER_H_
#define VESK_SESSION_PHONE_VESKDEZDESKTOPCAPTURER_H_

#include "vesk/session/phone/dezcapturerbase.h"

namespace phone {

class VeskDezDesktopCapturer : public DezCapturerBase {
 public:
  VeskDezDesktopCapturer() : DezCapturerBase(Kind::kDesktop) {}
  // False when a screen is already set or |screen_index| is -1.
  bool Init(int screen_index);

 protected:
  CaptureResult StartCapture(const VideoFormat& format) override;

 private:
  int screen_index_ = -1;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_VESKDEZDESKTOPCAPTURER_H_
