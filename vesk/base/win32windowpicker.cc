#include "vesk/base/win32windowpicker.h"

#include "vesk/base/logging.h"
#include "vesk/base/stringencode.h"

namespace vesk_base {

namespace {

namespace desk = platform::desktop;

// Titles and class names are read into buffers of this many UTF-16 units,
// the terminator included.
constexpr int kMaxNameLength = 500;

// The desktop's own window and stand-alone buttons (the start button) are
// top-level windows nobody would share.
constexpr const char* kIgnoredClasses[] = {"Progman", "Button"};

}  // namespace

bool Win32WindowPicker::Init() { return true; }

bool Win32WindowPicker::IsVisible(const WindowId& id) {
  return desk::IsWindow(id) && desk::IsWindowVisible(id);
}

bool Win32WindowPicker::MoveToFront(const WindowId& id) {
  return desk::SetForegroundWindow(id) != 0;
}

bool Win32WindowPicker::GetWindowList(WindowList* windows) {
  return desk::EnumWindows(&Win32WindowPicker::EnumProc,
                           reinterpret_cast<platform::LPARAM>(windows)) != 0;
}

bool Win32WindowPicker::GetDesktopList(DesktopList* desktops) {
  desk::HDC dc = desk::GetDC(nullptr);
  if (!dc) return false;
  // Filled apart so that a failed enumeration appends nothing.
  DesktopList found;
  const bool ok =
      desk::EnumDisplayMonitors(dc, nullptr,
                                &Win32WindowPicker::MonitorEnumProc,
                                reinterpret_cast<platform::LPARAM>(&found)) !=
      0;
  desk::ReleaseDC(nullptr, dc);
  if (!ok) return false;
  desktops->insert(desktops->end(), found.begin(), found.end());
  return true;
}

bool Win32WindowPicker::GetDesktopDimensions(const DesktopId& /*id*/,
                                             int* /*width*/,
                                             int* /*height*/) {
  LOG(LS_ERROR) << "Not implemented.";
  return false;
}

platform::BOOL Win32WindowPicker::EnumProc(platform::HWND hwnd,
                                           platform::LPARAM param) {
  WindowList* list = reinterpret_cast<WindowList*>(param);

  char16_t title[kMaxNameLength];
  const int title_length = desk::GetWindowTextW(hwnd, title, kMaxNameLength);
  if (title_length <= 0) return true;
  if (desk::IsIconic(hwnd)) return true;
  if (!desk::IsWindowVisible(hwnd)) return true;
  // Owned windows (tool palettes, dialogs) count only when they ask for a
  // taskbar button of their own.
  if (desk::GetWindow(hwnd, desk::GW_OWNER) != nullptr &&
      (static_cast<platform::DWORD>(
           desk::GetWindowLong(hwnd, desk::GWL_EXSTYLE)) &
       desk::WS_EX_APPWINDOW) == 0) {
    return true;
  }
  char16_t class_name[kMaxNameLength];
  const int class_length =
      desk::GetClassNameW(hwnd, class_name, kMaxNameLength);
  const std::string class_utf8 =
      ToUtf8(class_name, class_length > 0 ? class_length : 0);
  for (const char* ignored : kIgnoredClasses) {
    if (class_utf8 == ignored) return true;
  }

  WindowEntry entry;
  entry.id = hwnd;
  entry.title = ToUtf8(title, static_cast<size_t>(title_length));
  list->push_back(entry);
  return true;
}

platform::BOOL Win32WindowPicker::MonitorEnumProc(
    platform::desktop::HMONITOR monitor, platform::desktop::HDC /*dc*/,
    platform::desktop::RECT* /*bounds*/, platform::LPARAM param) {
  DesktopList* list = reinterpret_cast<DesktopList*>(param);
  DesktopEntry entry;
  entry.id = DesktopId(monitor, static_cast<int>(list->size()));
  list->push_back(entry);
  return true;
}

}  // namespace vesk_base
