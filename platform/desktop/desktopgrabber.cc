/*
 * Builds picture sources for one screen or one window, over either the virtual desktop or an X
 * server. The two factories at the end first check that the source exists, then let UsesXServer()
 * choose the class, so callers deal with the DesktopGrabber interface alone. The virtual classes
 * look the size up again at each grab and paint a computed picture. The X classes each own a
 * capture connection and pass the grab on to it. A grabber keeps just an index or handle, so its
 * source may change size or vanish between calls.
 */
#include "platform/desktop/desktopgrabber.h"

#include <chrono>

#include "platform/desktop/desktopfixture.h"
#include "platform/desktop/windowlist.h"
#include "platform/desktop/xdesktop.h"

namespace platform {
namespace desktop {

namespace {

// Goes through uintptr_t because an integer may be turned into a pointer of another width only by
// way of the pointer-sized type.
HWND HandleOf(uint64_t window) {
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(window));
}

// Bounds the buffer the virtual grabbers allocate: at 8192 x 8192 and 4 bytes a pixel it is
// 268435456 bytes at most.
bool PictureFits(int width, int height) {
  return width > 0 && height > 0 && width <= kMaxVirtualSide && height <= kMaxVirtualSide;
}

class VirtualScreenGrabber : public DesktopGrabber {
 public:
  explicit VirtualScreenGrabber(int index) : index_(index) {}

  bool Size(int* width, int* height) override {
    RECT r;
    // The monitor's rectangle is in desktop coordinates, so the size is a difference: a second
    // screen from 1280 to 2560 is 1280 wide.
    if (!GetMonitorBounds(index_, &r)) return false;
    *width = static_cast<int>(r.right - r.left);
    *height = static_cast<int>(r.bottom - r.top);
    return true;
  }
  State Poll() override { return kShown; }
  bool Grab(uint32_t frame, std::vector<uint8_t>* argb, int* width, int* height,
            std::string* why) override {
    // Size has already written |*width| and |*height| when PictureFits refuses them, so after a
    // failure the caller must not use either.
    if (!Size(width, height) || !PictureFits(*width, *height)) {
      *why = "the screen is gone";
      return false;
    }
    // The product is taken in size_t, before the factor 4, so no step of it is done in int. A
    // buffer reused at the same size is not allocated again.
    argb->resize(static_cast<size_t>(*width) * static_cast<size_t>(*height) * 4);
    FillVirtualPicture(0, *width, *height, frame, argb->data());
    return true;
  }

 private:
  const int index_;
};

class VirtualWindowGrabber : public DesktopGrabber {
 public:
  explicit VirtualWindowGrabber(uint64_t window) : window_(window) {}

  bool Size(int* width, int* height) override {
    return GetWindowSize(HandleOf(window_), width, height);
  }
  State Poll() override {
    // This is the desktop's window list, not platform::IsWindow, which knows message windows.
    // Existence is asked first, so a closed window reports kGone rather than shown.
    if (!desktop::IsWindow(HandleOf(window_))) return kGone;
    return desktop::IsIconic(HandleOf(window_)) ? kMinimized : kShown;
  }
  bool Grab(uint32_t frame, std::vector<uint8_t>* argb, int* width, int* height,
            std::string* why) override {
    if (!Size(width, height) || !PictureFits(*width, *height)) {
      *why = "the window is gone";
      return false;
    }
    argb->resize(static_cast<size_t>(*width) * static_cast<size_t>(*height) * 4);
    FillVirtualPicture(window_, *width, *height, frame, argb->data());
    return true;
  }

 private:
  const uint64_t window_;
};

class XScreenGrabber : public DesktopGrabber {
 public:
  XScreenGrabber(std::unique_ptr<x11::Capture> capture, int index)
      : capture_(std::move(capture)), index_(index) {}

  bool Size(int* width, int* height) override {
    RECT r;
    if (!GetMonitorBounds(index_, &r)) return false;
    *width = static_cast<int>(r.right - r.left);
    *height = static_cast<int>(r.bottom - r.top);
    return true;
  }
  State Poll() override { return capture_->Alive() ? kShown : kGone; }
  bool Grab(uint32_t, std::vector<uint8_t>* argb, int* width, int* height,
            std::string* why) override {
    if (!capture_->Alive()) {
      *why = "the X server went away";
      return false;
    }
    // The monitor's place is asked again once a second, not at each frame.
    const auto now = std::chrono::steady_clock::now();
    // A monitor that moves is thus grabbed at its old place for up to a second. After a failed
    // look-up bounds_known_ is false, so the very next grab asks again instead of waiting the
    // second out.
    if (!bounds_known_ || now - bounds_read_ >= std::chrono::seconds(1)) {
      bounds_known_ = GetMonitorBounds(index_, &bounds_);
      bounds_read_ = now;
    }
    if (!bounds_known_) {
      *why = "the monitor is gone";
      return false;
    }
    return capture_->GrabRoot(bounds_, argb, width, height, why);
  }

 private:
  std::unique_ptr<x11::Capture> capture_;
  const int index_;
  RECT bounds_{};
  bool bounds_known_ = false;
  std::chrono::steady_clock::time_point bounds_read_{};
};

class XWindowGrabber : public DesktopGrabber {
 public:
  XWindowGrabber(std::unique_ptr<x11::Capture> capture, uint32_t window)
      : capture_(std::move(capture)), window_(window) {}

  bool Size(int* width, int* height) override {
    return GetWindowSize(HandleOf(window_), width, height);
  }
  State Poll() override {
    // Whatever state is neither shown nor minimised counts as gone.
    switch (capture_->WindowState(window_)) {
      case x11::Capture::kShown: return kShown;
      case x11::Capture::kMinimized: return kMinimized;
      default: return kGone;
    }
  }
  bool Grab(uint32_t, std::vector<uint8_t>* argb, int* width, int* height,
            std::string* why) override {
    return capture_->GrabWindow(window_, argb, width, height, why);
  }

 private:
  std::unique_ptr<x11::Capture> capture_;
  const uint32_t window_;
};

// Each call opens a new connection, which the grabber then owns and closes with itself. Null, with
// |*why| left to Connect, when there is none.
std::unique_ptr<x11::Capture> XCapture(std::string* why) {
  return x11::Capture::Connect(x11::DisplayName(), why);
}

}  // namespace

std::unique_ptr<DesktopGrabber> DesktopGrabber::ForScreen(int index, std::string* why) {
  RECT r;
  if (!GetMonitorBounds(index, &r)) {
    *why = "no screen " + std::to_string(index);
    return nullptr;
  }
  // Checked once here for both kinds of screen; XScreenGrabber does not repeat the check, while
  // VirtualScreenGrabber does at each grab.
  if (!PictureFits(static_cast<int>(r.right - r.left), static_cast<int>(r.bottom - r.top))) {
    *why = "screen " + std::to_string(index) + " measures " +
           std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) +
           ", beyond what can be captured";
    return nullptr;
  }
  if (!UsesXServer()) return std::make_unique<VirtualScreenGrabber>(index);
  std::unique_ptr<x11::Capture> capture = XCapture(why);
  if (!capture) return nullptr;
  return std::make_unique<XScreenGrabber>(std::move(capture), index);
}

std::unique_ptr<DesktopGrabber> DesktopGrabber::ForWindow(uint64_t window, std::string* why) {
  int width = 0, height = 0;
  // The size is asked only to learn that the window exists; the values are dropped, as it may be
  // resized before the first grab.
  if (!GetWindowSize(HandleOf(window), &width, &height)) {
    *why = "no window " + std::to_string(window);
    return nullptr;
  }
  if (!UsesXServer()) return std::make_unique<VirtualWindowGrabber>(window);
  // X window ids have 32 bits. Without this test the cast below would turn 0x100000001 into 1 and
  // capture some other window.
  if (window > 0xFFFFFFFFu) {
    *why = "no window " + std::to_string(window);
    return nullptr;
  }
  std::unique_ptr<x11::Capture> capture = XCapture(why);
  if (!capture) return nullptr;
  return std::make_unique<XWindowGrabber>(std::move(capture), static_cast<uint32_t>(window));
}

}  // namespace desktop
}  // namespace platform
