// The desktop: the top-level application windows and the display monitors
// that screen sharing can pick from, read the way the window-system calls
// they stand for read a real screen. Which desktop that is is settled once
// per process, at the first query:
// - the virtual desktop, a process-wide table that code fills (the fixture
//   side below: its first call settles the virtual desktop) and that a
//   fixture file ($VESK_DESKTOP_FIXTURE, desktopfixture.h) replaces each
//   time the file changes;
// - the X server of $DISPLAY when that is set, no fixture is, and the server
//   answers (xdesktop.h): its monitors and its top-level windows, whose
//   handles are their X window ids.
//
// These windows are not the hidden message windows of platform/desktop/msgwin.h:
// their handles come from a range of their own, and the calls here know only
// desktop windows. Call them qualified (desktop::IsWindow): an unqualified
// call with an HWND also finds the message-window calls of the same name.
// The table is safe to use from any thread.
#ifndef PLATFORM_DESKTOP_WINDOWLIST_H_
#define PLATFORM_DESKTOP_WINDOWLIST_H_

#include <cstdint>
#include <string>
#include <vector>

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
  int width = 320;  // what a capture of it measures
  int height = 240;
};

// Fixture side -----------------------------------------------------------

// Adds a window at the top of the z-order.
HWND AddWindow(const WindowSpec& spec);
// The same with the handle given (a fixture's window id); null when it is
// null or taken.
HWND AddWindowWithHandle(uintptr_t handle, const WindowSpec& spec);
// False for an unknown handle. Handles are never reused.
bool RemoveWindow(HWND hwnd);
bool SetWindowMinimized(HWND hwnd, bool minimized);
// Removes every window and goes back to the single default monitor.
void Reset();

// Adds a monitor after those already there. The desktop starts with one
// monitor of 1920 x 1080 at the origin; the first call replaces it.
HMONITOR AddMonitor(const RECT& bounds);
// Replaces the monitors by these (none at all for an empty list).
void SetMonitors(const std::vector<RECT>& bounds);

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

// What a capture of the window or of monitor |index| (in enumeration
// order) measures; false for an unknown one.
bool GetWindowSize(HWND hwnd, int* width, int* height);
bool GetMonitorBounds(int index, RECT* bounds);

// Whether the queries read an X server (settled at the first call).
bool UsesXServer();
// Makes the queries read the X server of |display| (null: $DISPLAY) from
// now on; false, and the virtual desktop, when it does not answer. Reset
// goes back to the virtual desktop.
bool UseXServerForTesting(const char* display);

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
