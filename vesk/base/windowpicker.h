// What can be shared on screen: application windows and desktops (one per
// display monitor), as the window picker dialog lists them.
#ifndef VESK_BASE_WINDOWPICKER_H_
#define VESK_BASE_WINDOWPICKER_H_

#include <string>
#include <vector>

#include "platform/desktop/msgwin.h"
#include "platform/desktop/windowlist.h"

namespace vesk_base {

// A window is named by its handle.
using WindowId = platform::HWND;

struct DesktopId {
  DesktopId() = default;
  DesktopId(platform::desktop::HMONITOR monitor, int monitor_index)
      : id(monitor), index(monitor_index) {}

  platform::desktop::HMONITOR id = nullptr;
  // The monitor's position in the enumeration, from 0.
  int index = -1;
};

struct WindowEntry {
  WindowId id = nullptr;
  std::string title;  // UTF-8
};

// The title stays empty; the dialog names desktops itself.
struct DesktopEntry {
  DesktopId id;
  std::string title;
};

using WindowList = std::vector<WindowEntry>;
using DesktopList = std::vector<DesktopEntry>;

class WindowPicker {
 public:
  virtual ~WindowPicker() = default;
  virtual bool Init() = 0;
  // True when |id| names an existing, visible window.
  virtual bool IsVisible(const WindowId& id) = 0;
  virtual bool MoveToFront(const WindowId& id) = 0;
  // Append to the list; neither clears it first.
  virtual bool GetWindowList(WindowList* windows) = 0;
  virtual bool GetDesktopList(DesktopList* desktops) = 0;
  virtual bool GetDesktopDimensions(const DesktopId& id, int* width,
                                    int* height) = 0;
};

}  // namespace vesk_base

#endif  // VESK_BASE_WINDOWPICKER_H_
