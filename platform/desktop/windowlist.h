// The virtual desktop: the top-level application windows and the display
// monitors that screen sharing can pick from. There is no display on this
// system, so the desktop is a process-wide table that a fixture (or a
// virtual screen source) fills; the queries below read it the way the
// window-system calls they stand for read a real screen.
//
// These windows are not the hidden message windows of platform/desktop/msgwin.h:
// their handles come from a range of their own, and the calls here know only
// desktop windows. Call them qualified (desktop::IsWindow): an unqualified
// call with an HWND also finds the message-window calls of the same name.
// The table is safe to use from any thread.
#ifndef PLATFORM_DESKTOP_WINDOWLIST_H_
#define PLATFORM_DESKTOP_WINDOWLIST_H_

#include <string>

#include "platform/desktop/msgwin.h"

namespace platform {
namespace desktop {

struct HMONITOR__;
using HMONITOR = HMONITOR__*;
struct HDC__;
using HDC = HDC__*;

struct RECT {
  long left;
  long top;
  long right;
  long bottom;
};

// Extended window styles.
inline constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
inline constexpr DWORD WS_EX_APPWINDOW = 0x00040000;

// GetWindow command and GetWindowLong index of desktop windows.
inline constexpr UINT GW_OWNER = 4;
inline constexpr int GWL_EXSTYLE = -20;

// Texts are UTF-16, as the window system keeps them.
struct WindowSpec {
  std::u16string title;
  std::u16string class_name;
  bool visible = true;
  bool minimized = false;
  HWND owner = nullptr;  // another desktop window, or none
  DWORD ex_style = 0;
};

// Fixture side -----------------------------------------------------------

// Adds a window at the top of the z-order.
HWND AddWindow(const WindowSpec& spec);
// False for an unknown handle. Handles are never reused.
bool RemoveWindow(HWND hwnd);
bool SetWindowMinimized(HWND hwnd, bool minimized);
// Removes every window and goes back to the single default monitor.
void Reset();

// Adds a monitor after those already there. The desktop starts with one
// monitor of 1920 x 1080 at the origin; the first call replaces it.
HMONITOR AddMonitor(const RECT& bounds);

// Makes EnumWindows, GetDC or EnumDisplayMonitors fail
// (ERROR_INVALID_PARAMETER) until cleared or Reset.
void SetFailuresForTesting(bool enum_windows, bool get_dc, bool enum_monitors);
// Device contexts handed out by GetDC and not yet released.
int OpenDeviceContextsForTesting();

// Window-system side -----------------------------------------------------

using WNDENUMPROC = BOOL (*)(HWND hwnd, LPARAM param);
using MONITORENUMPROC = BOOL (*)(HMONITOR monitor, HDC dc, RECT* bounds,
                                 LPARAM param);

// Calls |proc| for each top-level window, top of the z-order first, until
// it returns false. Windows added or removed meanwhile do not disturb it.
// False (LastWindowError set) when the enumeration cannot run.
BOOL EnumWindows(WNDENUMPROC proc, LPARAM param);

BOOL IsWindow(HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);
BOOL IsIconic(HWND hwnd);
// GW_OWNER only; null for no owner, an unknown window or another command.
HWND GetWindow(HWND hwnd, UINT cmd);
// GWL_EXSTYLE only; 0 for an unknown window or another index.
LONG GetWindowLong(HWND hwnd, int index);

// Copy at most |max_count| - 1 UTF-16 units and a terminator into |buffer|;
// return the units copied (0 for an unknown window, with the error set).
int GetWindowTextW(HWND hwnd, char16_t* buffer, int max_count);
int GetClassNameW(HWND hwnd, char16_t* buffer, int max_count);

// Puts the window at the top of the z-order. False for an unknown window.
BOOL SetForegroundWindow(HWND hwnd);

// The screen's device context (|hwnd| must be null); null on failure.
HDC GetDC(HWND hwnd);
// 1 when |dc| was handed out by GetDC and is now released, else 0.
int ReleaseDC(HWND hwnd, HDC dc);

// Calls |proc| for each monitor in order with its bounds, until it returns
// false. |dc| must be one from GetDC or null; |clip| must be null.
BOOL EnumDisplayMonitors(HDC dc, const RECT* clip, MONITORENUMPROC proc,
                         LPARAM param);

}  // namespace desktop
}  // namespace platform

#endif  // PLATFORM_DESKTOP_WINDOWLIST_H_
