/*
 * Ties the capturer to one window handle, then starts the kit on it with this object as the
 * callbacks' context.
 */
#include "vesk/session/phone/veskdezwindowcapturer.h"

#include <cinttypes>
#include <cstdio>

#include "vesk/base/logging.h"

namespace phone {

bool VeskDezWindowCapturer::Init(uint64_t window) {
  if (window == 0) {
    LOG(LS_ERROR) << "Cannot initialize VeskDezWindowCapturer "
                  << "with an invalid ScreencastId.";
    return false;
  }
  if (window_ != 0) {
    LOG(LS_ERROR) << "Cannot reinitialize VeskDezWindowCapturer.";
    return false;
  }
  // The handle's text form: upper-case hexadecimal, eight digits at least
  // (wider handles keep all their digits).
  char id[24];
  // 0x1A2B becomes 00001A2B; the longest handle, 16 digits and a terminator, fits.
  snprintf(id, sizeof(id), "%08" PRIX64, window);
  if (!InitKit(id)) return false;
  // Stored only after InitKit succeeds, so a failed Init does not trip the reinitialize check.
  window_ = window;
  return true;
}

CaptureResult VeskDezWindowCapturer::StartCapture(const VideoFormat& format) {
  platform::DezWindow window;
  window.handle = window_;
  // The kit returns 0 on success.
  if (platform::DezWindowCapturerStart(kit(), &window, &OnKitFrame,
                                       &OnKitWindowEvent, 1, format.interval,
                                       this) != 0) {
    LOG(LS_WARNING) << "Window capturer failed to start";
    return CR_FAILURE;
  }
  return CR_SUCCESS;
}

}  // namespace phone
