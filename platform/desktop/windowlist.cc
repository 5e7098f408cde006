/*
 * Answers window, monitor and device context calls in the Win32 style from an X server or from a
 * table held in memory. The first query that needs to know settles the source from the
 * environment, and calls that set up the table switch to it. The table is one process-wide object
 * behind a mutex, and queries on it first reread the fixture file if that has changed.
 * Enumerations copy their list under the lock and run the caller's procedure after releasing it.
 * Device contexts live in the table whichever source is used.
 */
#include "platform/desktop/windowlist.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "platform/desktop/desktopfixture.h"
#include "platform/desktop/xdesktop.h"
#include "platform/fixturejson.h"

namespace platform {
namespace desktop {

namespace {

// Handle ranges above 32 bits, well away from the message windows' handles.
constexpr uintptr_t kFirstWindowHandle = uintptr_t{1} << 32;
// Each kind of handle counts up in its own range of 2^32 values, so one kind is not taken for
// another. The shifts need a 64-bit uintptr_t.
constexpr uintptr_t kFirstMonitorHandle = uintptr_t{2} << 32;
constexpr uintptr_t kFirstDcHandle = uintptr_t{3} << 32;

constexpr RECT kDefaultMonitorBounds = {0, 0, 1920, 1080};

struct Monitor {
  uintptr_t handle;
  RECT bounds;
};

// The mutex guards everything in here. Keys in windows and z_order must match, so whatever adds or
// removes a window has to change both. The handle counters never go back, not even in Reset, so a
// stale handle does not come to mean a newer object.
struct Desktop {
  std::mutex mutex;
  std::map<uintptr_t, WindowSpec> windows;
  std::vector<uintptr_t> z_order;  // top first
  uintptr_t next_window = kFirstWindowHandle;
  std::vector<Monitor> monitors;
  bool default_monitor = true;  // the first AddMonitor replaces it
  uintptr_t next_monitor = kFirstMonitorHandle;
  // Handles given out by GetDC and not yet released.
  std::set<uintptr_t> open_dcs;
  uintptr_t next_dc = kFirstDcHandle;
  bool fail_enum_windows = false;
  bool fail_get_dc = false;
  bool fail_enum_monitors = false;
  // The fixture file last read (path and what stat said of it): each time
  // it changes, the table becomes what it says.
  std::string fixture_path;
  // Means something only while fixture_read is true.
  struct stat fixture_stat {};
  // True once the file was found, even if its content was then refused. It goes back to false when
  // the file cannot be found.
  bool fixture_read = false;

  Desktop() { monitors.push_back({next_monitor++, kDefaultMonitorBounds}); }
};

// The static is initialised once even when threads race here. Leaving it alive at exit lets late
// callers still use the mutex.
Desktop& D() {
  static Desktop* desktop = new Desktop();  // never destroyed
  return *desktop;
}

// Which desktop the queries read.
enum Backend { kUnsettled, kVirtual, kXServer };
// Atomic, so a settled choice can be read without taking the mutex below.
std::atomic<int> g_backend{kUnsettled};
std::mutex g_backend_mutex;

// Picks the source on first use and keeps it, so later changes to the environment do not move it.
// A non-empty fixture path wins over DISPLAY, and a server that does not answer leads to the
// virtual desktop.
Backend Settle() {
  int backend = g_backend.load();
  if (backend != kUnsettled) return static_cast<Backend>(backend);
  std::lock_guard<std::mutex> lock(g_backend_mutex);
  // Another thread may have settled the choice while this one waited for the lock. Without the
  // second look the server would be opened twice.
  backend = g_backend.load();
  if (backend != kUnsettled) return static_cast<Backend>(backend);
  const char* fixture = getenv("VESK_DESKTOP_FIXTURE");
  const char* display = getenv("DISPLAY");
  backend = kVirtual;
  if ((fixture == nullptr || fixture[0] == '\0') && display != nullptr &&
      display[0] != '\0') {
    if (x11::Open(nullptr)) {
      backend = kXServer;
    } else {
      fprintf(stderr, "desktop: the X server of DISPLAY=%s does not answer; "
                      "the virtual desktop is used\n", display);
    }
  }
  g_backend.store(backend);
  return static_cast<Backend>(backend);
}

bool OnXServer() { return Settle() == kXServer; }

// Code sets the virtual desktop: the queries read it from now on.
// Needs D().mutex.
void FromCodeLocked() { g_backend.store(kVirtual); }

HWND XHwnd(uint32_t window) {
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(window));
}
// Zero for a handle that cannot be an X window id.
uint32_t XId(HWND hwnd) {
  const uintptr_t key = reinterpret_cast<uintptr_t>(hwnd);
  // Cutting the value down instead would confuse the two kinds: 0x100000005, a table handle, would
  // become X window 5.
  return key > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(key);
}

// Decodes by hand so that bad input cannot fail: each byte that starts no valid sequence becomes
// U+FFFD and decoding goes on.
std::u16string Utf16(const std::string& utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    uint32_t cp = 0xFFFD;
    size_t n = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c >> 5) == 6 || (c >> 4) == 14 || (c >> 3) == 30) {
      // The leading bits give the length: 110 means two bytes, 1110 three and 11110 four.
      n = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
      // Keeps the payload bits of the first byte: the mask is 0x1F for two bytes, 0x0F for three
      // and 0x07 for four.
      uint32_t v = c & (0x3F >> (n - 1));
      // A sequence cut off by the end of the string is refused before its missing bytes are read.
      bool ok = i + n <= utf8.size();
      for (size_t k = 1; ok && k < n; ++k) {
        const unsigned char d = static_cast<unsigned char>(utf8[i + k]);
        ok = (d >> 6) == 2;
        v = (v << 6) | (d & 0x3F);
      }
      // Surrogate values and those above 0x10FFFF are not characters, even when the bytes are well
      // formed.
      if (ok && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
        cp = v;
      } else {
        // Skips only the first byte, so the next one gets its own chance: E2 41 gives U+FFFD and
        // then A.
        n = 1;
      }
    }
    if (cp >= 0x10000) {
      // Above 0xFFFF a surrogate pair is needed. U+1F600 leaves 0xF600, whose upper bits 0x3D give
      // D83D and whose lower ten bits 0x200 give DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += n;
  }
  return out;
}

// Replaces the table by the fixture's screens and windows. Needs D().mutex.
void LoadLocked(const std::vector<VirtualScreen>& screens,
                const std::vector<VirtualWindow>& windows) {
  Desktop& d = D();
  d.windows.clear();
  d.z_order.clear();
  d.monitors.clear();
  // Holds even for an empty screen list, so a later AddMonitor adds to these screens instead of
  // replacing them.
  d.default_monitor = false;
  // Screens stand side by side with their tops at 0: widths of 1920 and 1280 give 0 to 1920 and
  // 1920 to 3200.
  long left = 0;
  for (const VirtualScreen& screen : screens) {
    d.monitors.push_back({d.next_monitor++, {left, 0, left + screen.width,
                                             static_cast<long>(screen.height)}});
    left += screen.width;
  }
  for (const VirtualWindow& window : windows) {
    WindowSpec spec;
    spec.title = Utf16(window.title);
    spec.class_name = u"VeskVirtualWindow";
    spec.minimized = window.minimized;
    spec.width = window.width;
    spec.height = window.height;
    const uintptr_t handle = static_cast<uintptr_t>(window.id);
    // When an id occurs twice the first window wins. The check also keeps the id from entering
    // z_order twice.
    if (d.windows.count(handle)) continue;
    d.windows[handle] = spec;
    // Appending keeps the order of the list, so its first window is the topmost.
    d.z_order.push_back(handle);
  }
}

// Reads the fixture file again when it changed since the last read. A file
// that cannot be read or parsed is logged, and the desktop stays as it was.
// Needs D().mutex.
void FollowFixtureLocked() {
  Desktop& d = D();
  // Read on each call, so a change of the variable to another file is followed too.
  const char* path = getenv("VESK_DESKTOP_FIXTURE");
  if (path == nullptr || path[0] == '\0') return;
  struct stat now {};
  if (stat(path, &now) != 0) {
    // Logs a missing file once per path and not at every query. Clearing fixture_read also makes
    // sure the file is read when it comes back, even if its stat data is the same.
    if (d.fixture_read || d.fixture_path != path) {
      fprintf(stderr, "desktop fixture: cannot read %s\n", path);
      d.fixture_read = false;
      d.fixture_path = path;
    }
    return;
  }
  // A new inode shows a file replaced by renaming, while size and the modification time in
  // nanoseconds show one edited in place.
  if (d.fixture_read && d.fixture_path == path &&
      now.st_ino == d.fixture_stat.st_ino && now.st_size == d.fixture_stat.st_size &&
      now.st_mtim.tv_sec == d.fixture_stat.st_mtim.tv_sec &&
      now.st_mtim.tv_nsec == d.fixture_stat.st_mtim.tv_nsec) {
    return;
  }
  // Noted before parsing, so a refused file is logged once and not tried again until it changes.
  d.fixture_read = true;
  d.fixture_path = path;
  d.fixture_stat = now;
  std::string text, why;
  // Parsing fills locals, and the table is touched only after all of it has succeeded.
  std::vector<VirtualScreen> screens;
  std::vector<VirtualWindow> windows;
  if (!FixtureReadFile(path, &text, &why) ||
      !ParseDesktopFixture(text, &screens, &windows, &why)) {
    fprintf(stderr, "desktop fixture %s refused: %s\n", path, why.c_str());
    return;
  }
  LoadLocked(screens, windows);
}

// Takes the table's lock with the fixture followed.
class FixtureLock {
 public:
  // The member takes the lock before the body runs, as FollowFixtureLocked requires. The mutex is
  // not recursive, so this must not be created where it is already held.
  FixtureLock() : lock_(D().mutex) { FollowFixtureLocked(); }

 private:
  std::lock_guard<std::mutex> lock_;
};

uintptr_t Key(HWND hwnd) { return reinterpret_cast<uintptr_t>(hwnd); }
HWND ToHwnd(uintptr_t key) { return reinterpret_cast<HWND>(key); }

// Needs D().mutex.
WindowSpec* Find(HWND hwnd) {
  // The pointer leads into the map, so it may be used only while the lock is held and the window
  // is not erased.
  auto it = D().windows.find(Key(hwnd));
  return it == D().windows.end() ? nullptr : &it->second;
}

// Returns the UTF-16 units copied, without the terminator. Five units into a buffer of 4 give
// three units, a zero and the result 3. With no buffer or no room nothing is written.
int CopyText(const std::u16string& text, char16_t* buffer, int max_count) {
  if (!buffer || max_count <= 0) return 0;
  const size_t count =
      std::min(text.size(), static_cast<size_t>(max_count) - 1);
  std::memcpy(buffer, text.data(), count * sizeof(char16_t));
  buffer[count] = u'\0';
  return static_cast<int>(count);
}

}  // namespace

// The new window goes on top of the others.
HWND AddWindow(const WindowSpec& spec) {
  Desktop& d = D();
  std::lock_guard<std::mutex> lock(d.mutex);
  FromCodeLocked();
  const uintptr_t handle = d.next_window++;
  d.windows[handle] = spec;
  d.z_order.insert(d.z_order.begin(), handle);
  return ToHwnd(handle);
}

// For callers that choose the handle themselves. Zero and a handle in use are refused with null,
// but the queries have moved to the virtual desktop by then.
HWND AddWindowWithHandle(uintptr_t handle, const WindowSpec& spec) {
  Desktop& d = D();
  std::lock_guard<std::mutex> lock(d.mutex);
  FromCodeLocked();
  if (handle == 0 || d.windows.count(handle)) return nullptr;
  d.windows[handle] = spec;
  d.z_order.insert(d.z_order.begin(), handle);
  return ToHwnd(handle);
}

bool RemoveWindow(HWND hwnd) {
  Desktop& d = D();
  std::lock_guard<std::mutex> lock(d.mutex);
  FromCodeLocked();
  if (d.windows.erase(Key(hwnd)) == 0) return false;
  // Keeps the stacking order in step with the map. A handle left behind would still be listed by
  // EnumWindows.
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
  FromCodeLocked();
  WindowSpec* window = Find(hwnd);
  if (!window) return false;
  window->minimized = minimized;
  return true;
}

// Brings back the single default monitor, under a new handle. Open device contexts and the record
// of the fixture last read stay, so an unchanged fixture file is not loaded again after a reset.
void Reset() {
  Desktop& d = D();
  std::lock_guard<std::mutex> lock(d.mutex);
  FromCodeLocked();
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
  FromCodeLocked();
  if (d.default_monitor) {
    d.monitors.clear();
    d.default_monitor = false;
  }
  const uintptr_t handle = d.next_monitor++;
  d.monitors.push_back({handle, bounds});
  return reinterpret_cast<HMONITOR>(handle);
}

// An empty list is allowed and leaves a desktop without monitors.
void SetMonitors(const std::vector<RECT>& bounds) {
  Desktop& d = D();
  std::lock_guard<std::mutex> lock(d.mutex);
  FromCodeLocked();
  d.monitors.clear();
  d.default_monitor = false;
  for (const RECT& b : bounds) d.monitors.push_back({d.next_monitor++, b});
}

void SetVirtualDesktop(const std::vector<VirtualScreen>& screens,
                       const std::vector<VirtualWindow>& windows) {
  std::lock_guard<std::mutex> lock(D().mutex);
  FromCodeLocked();
  LoadLocked(screens, windows);
}

bool UsesXServer() { return OnXServer(); }

// Overrides a choice already made, in either direction: if the server cannot be opened, the
// queries go to the virtual desktop. Holding the mutex keeps a first-time Settle from opening a
// server at the same moment.
bool UseXServerForTesting(const char* display) {
  std::lock_guard<std::mutex> lock(g_backend_mutex);
  const bool ok = x11::Open(display);
  g_backend.store(ok ? kXServer : kVirtual);
  return ok;
}

// Sets all three switches at once, so a false clears an earlier failure. They stay on until
// changed here or by Reset.
void SetFailuresForTesting(bool enum_windows, bool get_dc,
                           bool enum_monitors) {
  std::lock_guard<std::mutex> lock(D().mutex);
  FromCodeLocked();
  D().fail_enum_windows = enum_windows;
  D().fail_get_dc = get_dc;
  D().fail_enum_monitors = enum_monitors;
}

// Lets a test check that each GetDC had its ReleaseDC.
int OpenDeviceContextsForTesting() {
  std::lock_guard<std::mutex> lock(D().mutex);
  return static_cast<int>(D().open_dcs.size());
}

// Returns true also when the procedure ends the walk early. False means that the walk never began.
BOOL EnumWindows(WNDENUMPROC proc, LPARAM param) {
  std::vector<uintptr_t> snapshot;
  if (OnXServer()) {
    std::vector<uint32_t> windows;
    if (!proc || !x11::ListWindows(&windows)) {
      SetLastWindowError(ERROR_INVALID_PARAMETER);
      return false;
    }
    for (uint32_t w : windows) snapshot.push_back(w);
  } else {
    FixtureLock lock;
    if (D().fail_enum_windows || !proc) {
      SetLastWindowError(ERROR_INVALID_PARAMETER);
      return false;
    }
    // A copy, so changes made by the procedure do not disturb the walk. A window removed meanwhile
    // is still passed on, and one added is not.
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
  if (OnXServer()) return XId(hwnd) != 0 && x11::Exists(XId(hwnd));
  FixtureLock lock;
  return Find(hwnd) != nullptr;
}

BOOL IsWindowVisible(HWND hwnd) {
  if (OnXServer()) return XId(hwnd) != 0 && x11::Viewable(XId(hwnd));
  FixtureLock lock;
  const WindowSpec* window = Find(hwnd);
  return window && window->visible;
}

BOOL IsIconic(HWND hwnd) {
  if (OnXServer()) return XId(hwnd) != 0 && x11::Minimized(XId(hwnd));
  FixtureLock lock;
  const WindowSpec* window = Find(hwnd);
  return window && window->minimized;
}

// Only the owner can be asked for. Another command on a known window gives null without setting an
// error, as does a window without an owner.
HWND GetWindow(HWND hwnd, UINT cmd) {
  if (OnXServer()) {
    if (XId(hwnd) == 0 || !x11::Exists(XId(hwnd))) {
      SetLastWindowError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    if (cmd != GW_OWNER) return nullptr;
    // The window that an X window is transient for plays the part of its owner.
    const uint32_t owner = x11::TransientFor(XId(hwnd));
    return owner ? XHwnd(owner) : nullptr;
  }
  FixtureLock lock;
  const WindowSpec* window = Find(hwnd);
  if (!window) {
    SetLastWindowError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return cmd == GW_OWNER ? window->owner : nullptr;
}

// Zero stands for an unknown window as well as for no style bits or another index. Only the
// unknown window sets the last error.
LONG GetWindowLong(HWND hwnd, int index) {
  if (OnXServer()) {
    // X windows carry no such styles: an owned (transient) window is a
    // dialog of its owner.
    if (XId(hwnd) == 0 || !x11::Exists(XId(hwnd))) {
      SetLastWindowError(ERROR_INVALID_WINDOW_HANDLE);
    }
    return 0;
  }
  FixtureLock lock;
  const WindowSpec* window = Find(hwnd);
  if (!window) {
    SetLastWindowError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return index == GWL_EXSTYLE ? static_cast<LONG>(window->ex_style) : 0;
}

namespace {

// The X window's title or class name as UTF-16 into |buffer|.
int XText(HWND hwnd, bool title, char16_t* buffer, int max_count) {
  std::string text;
  const uint32_t id = XId(hwnd);
  const bool ok = id != 0 && (title ? x11::Title(id, &text) : x11::ClassName(id, &text));
  if (!ok) {
    SetLastWindowError(ERROR_INVALID_WINDOW_HANDLE);
    // Leaves an empty string, so a caller that ignores the result does not read old buffer
    // content.
    if (buffer && max_count > 0) buffer[0] = u'\0';
    return 0;
  }
  return CopyText(Utf16(text), buffer, max_count);
}

}  // namespace

int GetWindowTextW(HWND hwnd, char16_t* buffer, int max_count) {
  if (OnXServer()) return XText(hwnd, true, buffer, max_count);
  FixtureLock lock;
  const WindowSpec* window = Find(hwnd);
  if (!window) {
    SetLastWindowError(ERROR_INVALID_WINDOW_HANDLE);
    if (buffer && max_count > 0) buffer[0] = u'\0';
    return 0;
  }
  return CopyText(window->title, buffer, max_count);
}

int GetClassNameW(HWND hwnd, char16_t* buffer, int max_count) {
  if (OnXServer()) return XText(hwnd, false, buffer, max_count);
  FixtureLock lock;
  const WindowSpec* window = Find(hwnd);
  if (!window) {
    SetLastWindowError(ERROR_INVALID_WINDOW_HANDLE);
    if (buffer && max_count > 0) buffer[0] = u'\0';
    return 0;
  }
  return CopyText(window->class_name, buffer, max_count);
}

BOOL SetForegroundWindow(HWND hwnd) {
  if (OnXServer()) return XId(hwnd) != 0 && x11::Raise(XId(hwnd));
  Desktop& d = D();
  FixtureLock lock;
  // An unknown handle must be turned away before the order is changed, or it would be inserted
  // without a window behind it.
  if (!Find(hwnd)) return false;
  // Taking the handle out before putting it in front keeps it in the list once.
  d.z_order.erase(std::remove(d.z_order.begin(), d.z_order.end(), Key(hwnd)),
                  d.z_order.end());
  d.z_order.insert(d.z_order.begin(), Key(hwnd));
  return true;
}

// On the virtual desktop the outputs are left untouched when the window is unknown.
bool GetWindowSize(HWND hwnd, int* width, int* height) {
  if (OnXServer()) return XId(hwnd) != 0 && x11::Size(XId(hwnd), width, height);
  FixtureLock lock;
  const WindowSpec* window = Find(hwnd);
  if (!window) return false;
  *width = window->width;
  *height = window->height;
  return true;
}

// The index counts from 0 in the order the monitors were added or loaded, or in the order the X
// server's list gives. One past the end returns false, which lets a caller loop until then.
bool GetMonitorBounds(int index, RECT* bounds) {
  if (index < 0) return false;
  if (OnXServer()) {
    std::vector<RECT> monitors;
    if (!x11::Monitors(&monitors) || static_cast<size_t>(index) >= monitors.size()) {
      return false;
    }
    *bounds = monitors[static_cast<size_t>(index)];
    return true;
  }
  FixtureLock lock;
  if (static_cast<size_t>(index) >= D().monitors.size()) return false;
  *bounds = D().monitors[static_cast<size_t>(index)].bounds;
  return true;
}

// Only the whole screen, a null window, is supported. The handle is a mere token in the table, so
// neither the fixture nor the X server is consulted.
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

// Erasing tells whether the handle was open, so a second release of the same one returns 0.
int ReleaseDC(HWND /*hwnd*/, HDC dc) {
  std::lock_guard<std::mutex> lock(D().mutex);
  return D().open_dcs.erase(reinterpret_cast<uintptr_t>(dc)) ? 1 : 0;
}

BOOL EnumDisplayMonitors(HDC dc, const RECT* clip, MONITORENUMPROC proc,
                         LPARAM param) {
  std::vector<Monitor> snapshot;
  {
    FixtureLock lock;
    // Null is accepted as no device context. Otherwise it must be one that is still open.
    const bool dc_ok =
        !dc || D().open_dcs.count(reinterpret_cast<uintptr_t>(dc)) != 0;
    // These checks hold for both sources, because device contexts and failure switches live in the
    // table. A clip rectangle is refused instead of being ignored.
    if (D().fail_enum_monitors || !proc || clip || !dc_ok) {
      SetLastWindowError(ERROR_INVALID_PARAMETER);
      return false;
    }
    snapshot = D().monitors;
  }
  if (OnXServer()) {
    std::vector<RECT> monitors;
    if (!x11::Monitors(&monitors)) {
      SetLastWindowError(ERROR_INVALID_PARAMETER);
      return false;
    }
    // On an X server the table's monitors give way to the real ones.
    snapshot.clear();
    for (size_t i = 0; i < monitors.size(); ++i) {
      // The handle depends only on the position in the list, so the same position has the same
      // handle in each call. The offset keeps it apart from the table's first 65536 monitor
      // handles.
      snapshot.push_back({kFirstMonitorHandle + 0x10000 + i, monitors[i]});
    }
  }
  // The procedure gets a pointer into this copy, so the rectangle is good only until the
  // enumeration returns.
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
