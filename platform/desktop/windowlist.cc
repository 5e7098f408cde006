#include "platform/desktop/windowlist.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace platform {
namespace desktop {

namespace {

// Handle ranges above 32 bits, well away from the message windows' handles.
constexpr uintptr_t kFirstWindowHandle = uintptr_t{1} << 32;
constexpr uintptr_t kFirstMonitorHandle = uintptr_t{2} << 32;
constexpr uintptr_t kFirstDcHandle = uintptr_t{3} << 32;

constexpr RECT kDefaultMonitorBounds = {0, 0, 1920, 1080};

struct Monitor {
  uintptr_t handle;
  RECT bounds;
};

struct Desktop {
  std::mutex mutex;
  std::map<uintptr_t, WindowSpec> windows;
  std::vector<uintptr_t> z_order;  // top first
  uintptr_t next_window = kFirstWindowHandle;
  std::vector<Monitor> monitors;
  bool default_monitor = true;  // the first AddMonitor replaces it
  uintptr_t next_monitor = kFirstMonitorHandle;
  std::set<uintptr_t> open_dcs;
  uintptr_t next_dc = kFirstDcHandle;
  bool fail_enum_windows = false;
  bool fail_get_dc = false;
  bool fail_enum_monitors = false;

  Desktop() { monitors.push_back({next_monitor++, kDefaultMonitorBounds}); }
};

Desktop& D() {
  static Desktop* desktop = new Desktop();  // never destroyed
  return *desktop;
}

uintptr_t Key(HWND hwnd) { return reinterpret_cast<uintptr_t>(hwnd); }
HWND ToHwnd(uintptr_t key) { return reinterpret_cast<HWND>(key); }

// Needs D().mutex.
WindowSpec* Find(HWND hwnd) {
  auto it = D().windows.find(Key(hwnd));
  return it == D().windows.end() ? nullptr : &it->second;
}

int CopyText(const std::u16string& text, char16_t* buffer, int max_count) {
  if (!buffer || max_count <= 0) return 0;
  const size_t count =
      std::min(text.size(), static_cast<size_t>(max_count) - 1);
  std::memcpy(buffer, text.data(), count * sizeof(char16_t));
  buffer[count] = u'\0';
  return static_cast<int>(count);
}

}  // namespace

HWND AddWindow(const WindowSpec& spec) {
  Desktop& d = D();
  std::lock_guard<std::mutex> lock(d.mutex);
  const uintptr_t handle = d.next_window++;
  d.windows[handle] = spec;
  d.z_order.insert(d.z_order.begin(), handle);
  return ToHwnd(handle);
}

bool RemoveWindow(HWND hwnd) {
  Desktop& d = D();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (d.windows.erase(Key(hwnd)) == 0) return false;
  d.z_order.erase(std::remove(d.z_order.begin(), d.z_order.end(), Key(hwnd)),
                  d.z_order.end());
  // An owner that goes away leaves its owned windows without an owner.
  for (auto& [handle, spec] : d.windows) {
    if (spec.owner == hwnd) spec.owner = nullptr;
  }
  return true;
}

bool SetWindowMinimized(HWND hwnd, bool minimized) {
  std::lock_guard<std::mutex> lock(D().mutex);
  WindowSpec* window = Find(hwnd);
  if (!window) return false;
  window->minimized = minimized;
  return true;
}

void Reset() {
  Desktop& d = D();
  std::lock_guard<std::mutex> lock(d.mutex);
  d.windows.clear();
  d.z_order.clear();
  d.monitors.clear();
  d.monitors.push_back({d.next_monitor++, kDefaultMonitorBounds});
  d.default_monitor = true;
  d.fail_enum_windows = false;
  d.fail_get_dc = false;
  d.fail_enum_monitors = false;
}

HMONITOR AddMonitor(const RECT& bounds) {
  Desktop& d = D();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (d.default_monitor) {
    d.monitors.clear();
    d.default_monitor = false;
  }
  const uintptr_t handle = d.next_monitor++;
  d.monitors.push_back({handle, bounds});
  return reinterpret_cast<HMONITOR>(handle);
}

void SetFailuresForTesting(bool enum_windows, bool get_dc,
                           bool enum_monitors) {
  std::lock_guard<std::mutex> lock(D().mutex);
  D().fail_enum_windows = enum_windows;
  D().fail_get_dc = get_dc;
  D().fail_enum_monitors = enum_monitors;
}

int OpenDeviceContextsForTesting() {
  std::lock_guard<std::mutex> lock(D().mutex);
  return static_cast<int>(D().open_dcs.size());
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM param) {
  std::vector<uintptr_t> snapshot;
  {
    std::lock_guard<std::mutex> lock(D().mutex);
    if (D().fail_enum_windows || !proc) {
      SetLastWindowError(ERROR_INVALID_PARAMETER);
      return false;
    }
    snapshot = D().z_order;
  }
  // The procedure runs without the lock, so it may query and change the
  // desktop.
  for (uintptr_t handle : snapshot) {
    if (!proc(ToHwnd(handle), param)) break;
  }
  return true;
}

BOOL IsWindow(HWND hwnd) {
  std::lock_guard<std::mutex> lock(D().mutex);
  return Find(hwnd) != nullptr;
}

BOOL IsWindowVisible(HWND hwnd) {
  std::lock_guard<std::mutex> lock(D().mutex);
  const WindowSpec* window = Find(hwnd);
  return window && window->visible;
}

BOOL IsIconic(HWND hwnd) {
  std::lock_guard<std::mutex> lock(D().mutex);
  const WindowSpec* window = Find(hwnd);
  return window && window->minimized;
}

HWND GetWindow(HWND hwnd, UINT cmd) {
  std::lock_guard<std::mutex> lock(D().mutex);
  const WindowSpec* window = Find(hwnd);
  if (!window) {
    SetLastWindowError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return cmd == GW_OWNER ? window->owner : nullptr;
}

LONG GetWindowLong(HWND hwnd, int index) {
  std::lock_guard<std::mutex> lock(D().mutex);
  const WindowSpec* window = Find(hwnd);
  if (!window) {
    SetLastWindowError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return index == GWL_EXSTYLE ? static_cast<LONG>(window->ex_style) : 0;
}

int GetWindowTextW(HWND hwnd, char16_t* buffer, int max_count) {
  std::lock_guard<std::mutex> lock(D().mutex);
  const WindowSpec* window = Find(hwnd);
  if (!window) {
    SetLastWindowError(ERROR_INVALID_WINDOW_HANDLE);
    if (buffer && max_count > 0) buffer[0] = u'\0';
    return 0;
  }
  return CopyText(window->title, buffer, max_count);
}

int GetClassNameW(HWND hwnd, char16_t* buffer, int max_count) {
  std::lock_guard<std::mutex> lock(D().mutex);
  const WindowSpec* window = Find(hwnd);
  if (!window) {
    SetLastWindowError(ERROR_INVALID_WINDOW_HANDLE);
    if (buffer && max_count > 0) buffer[0] = u'\0';
    return 0;
  }
  return CopyText(window->class_name, buffer, max_count);
}

BOOL SetForegroundWindow(HWND hwnd) {
  Desktop& d = D();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (!Find(hwnd)) return false;
  d.z_order.erase(std::remove(d.z_order.begin(), d.z_order.end(), Key(hwnd)),
                  d.z_order.end());
  d.z_order.insert(d.z_order.begin(), Key(hwnd));
  return true;
}

HDC GetDC(HWND hwnd) {
  Desktop& d = D();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (hwnd != nullptr || d.fail_get_dc) {
    SetLastWindowError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const uintptr_t handle = d.next_dc++;
  d.open_dcs.insert(handle);
  return reinterpret_cast<HDC>(handle);
}

int ReleaseDC(HWND /*hwnd*/, HDC dc) {
  std::lock_guard<std::mutex> lock(D().mutex);
  return D().open_dcs.erase(reinterpret_cast<uintptr_t>(dc)) ? 1 : 0;
}

BOOL EnumDisplayMonitors(HDC dc, const RECT* clip, MONITORENUMPROC proc,
                         LPARAM param) {
  std::vector<Monitor> snapshot;
  {
    std::lock_guard<std::mutex> lock(D().mutex);
    const bool dc_ok =
        !dc || D().open_dcs.count(reinterpret_cast<uintptr_t>(dc)) != 0;
    if (D().fail_enum_monitors || !proc || clip || !dc_ok) {
      SetLastWindowError(ERROR_INVALID_PARAMETER);
      return false;
    }
    snapshot = D().monitors;
  }
  for (Monitor& monitor : snapshot) {
    if (!proc(reinterpret_cast<HMONITOR>(monitor.handle), dc, &monitor.bounds,
              param)) {
      break;
    }
  }
  return true;
}

}  // namespace desktop
}  // namespace platform
