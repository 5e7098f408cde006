/*
 * Runs the kit's capture of one screen on top of the shared capturer base. Init builds the kit
 * under the screen's index, and StartCapture then passes that index to the kit.
 */
#include "vesk/session/phone/veskdezdesktopcapturer.h"

#include <string>

#include "vesk/base/logging.h"

namespace phone {

bool VeskDezDesktopCapturer::Init(int screen_index) {
  if (screen_index_ != -1 || screen_index == -1) return false;
  if (!InitKit(std::to_string(screen_index))) return false;
  // Recorded only after InitKit succeeded, so a failed Init leaves -1 here.
  screen_index_ = screen_index;
  return true;
}

CaptureResult VeskDezDesktopCapturer::StartCapture(const VideoFormat& format) {
  if (platform::DezDesktopCapturerStart(kit(), screen_index_, &OnKitFrame, 1,
                                        format.interval, this) != 0) {
    LOG(LS_WARNING) << "Desktop capturer failed to start";
    return CR_FAILURE;
  }
  return CR_SUCCESS;
}

}  // namespace phone
