// Pictures of one screen or one top-level window of the desktop in use
// (windowlist.h): the virtual desktop's pictures (FillVirtualPicture), or
// the X server's through a capture connection of its own (xdesktop.h).
// One grabber is used by one thread at a time.
#ifndef PLATFORM_DESKTOP_DESKTOPGRABBER_H_
#define PLATFORM_DESKTOP_DESKTOPGRABBER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {
namespace desktop {

class DesktopGrabber {
 public:
  enum State { kShown, kMinimized, kGone };

  // Null, with |*why|, when there is no such screen or window now.
  static std::unique_ptr<DesktopGrabber> ForScreen(int index, std::string* why);
  static std::unique_ptr<DesktopGrabber> ForWindow(uint64_t window, std::string* why);
  virtual ~DesktopGrabber() = default;

  // The size the source has now.
  virtual bool Size(int* width, int* height) = 0;
  // Whether a window is shown, minimised or gone (closed, or its display
  // went away); a screen is shown while its display is there.
  virtual State Poll() = 0;
  // The source's picture now as ARGB (B G R A in memory); false, with
  // |*why|, when none can be had (a window that is minimised or gone, a
  // display that went away). |frame| counts the grabs.
  virtual bool Grab(uint32_t frame, std::vector<uint8_t>* argb, int* width, int* height,
                    std::string* why) = 0;
};

}  // namespace desktop
}  // namespace platform

#endif  // PLATFORM_DESKTOP_DESKTOPGRABBER_H_
