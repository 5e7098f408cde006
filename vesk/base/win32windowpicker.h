// The window picker over the window system's enumeration of top-level
// windows and display monitors.
#ifndef VESK_BASE_WIN32WINDOWPICKER_H_
#define VESK_BASE_WIN32WINDOWPICKER_H_

#include "vesk/base/windowpicker.h"

namespace vesk_base {

class Win32WindowPicker : public WindowPicker {
 public:
  Win32WindowPicker() = default;

  bool Init() override;
  bool IsVisible(const WindowId& id) override;
  bool MoveToFront(const WindowId& id) override;
  // Appends the windows a user would recognise as applications, top of the
  // z-order first; false when the enumeration fails.
  bool GetWindowList(WindowList* windows) override;
  // Appends one entry per monitor (index 0, 1, ...); on failure appends
  // nothing and returns false.
  bool GetDesktopList(DesktopList* desktops) override;
  // Not available: logs and returns false.
  bool GetDesktopDimensions(const DesktopId& id, int* width,
                            int* height) override;

 protected:
  // Enumeration callbacks; |param| is the list being filled.
  static platform::BOOL EnumProc(platform::HWND hwnd, platform::LPARAM param);
  static platform::BOOL MonitorEnumProc(platform::desktop::HMONITOR monitor,
                                        platform::desktop::HDC dc,
                                        platform::desktop::RECT* bounds,
                                        platform::LPARAM param);
};

}  // namespace vesk_base

#endif  // VESK_BASE_WIN32WINDOWPICKER_H_
