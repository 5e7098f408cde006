/*
 * Ties a native window to a C++ object and turns its messages into virtual calls. Create registers
 * the shared window class on first use and hands the object over as the creation parameter;
 * WndProc picks it up at WM_CREATE, keeps it in the window's user data and routes messages to
 * OnMessage until WM_NCDESTROY cuts the link. The class atom and module handle are shared by all
 * objects and change only under one mutex. Shutdown succeeds only when no window of the class is
 * left, and a later Create registers the class anew.
 */
#include "vesk/base/win32window.h"

#include <mutex>

#include "vesk/base/logging.h"

namespace vesk_base {

using platform::HWND;
using platform::LPARAM;
using platform::LRESULT;
using platform::UINT;
using platform::WPARAM;

platform::HINSTANCE Win32Window::instance_ = nullptr;
platform::ATOM Win32Window::window_class_ = 0;

namespace {

// Guards the one-time class registration: windows may be made on several
// threads.
std::mutex g_class_mutex;

// What the window layer refuses (bad peers, bad requests) goes to our log.
void LogFromWindowLayer(int severity, const std::string& text) {
  LOG_V(severity) << text;
}

}  // namespace

Win32Window::Win32Window() : wnd_(nullptr) {}

Win32Window::~Win32Window() {}

bool Win32Window::Create(HWND parent, const std::string& title,
                         platform::DWORD style, platform::DWORD exstyle, int x,
                         int y, int cx, int cy) {
  if (wnd_) return false;
  {
    std::lock_guard<std::mutex> lock(g_class_mutex);
    // The atom doubles as the "registered" flag. It becomes nonzero only when RegisterClassEx
    // succeeds, so after a failure the next Create starts over.
    if (!window_class_) {
      platform::SetMsgWinLogSink(&LogFromWindowLayer);
      // Finds the module by an address inside it, so code built into a DLL gets the DLL's handle
      // and not the executable's. The refcount flag means no matching release is owed.
      if (!platform::GetModuleHandleEx(
              platform::GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                  platform::GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
              reinterpret_cast<const void*>(&Win32Window::WndProc),
              &instance_)) {
        LOG_ERR_EX(LS_ERROR, platform::LastWindowError())
            << "GetModuleHandleEx failed";
        return false;
      }
      platform::WNDCLASSEX wcex = {};
      wcex.cbSize = sizeof(wcex);
      wcex.hInstance = instance_;
      wcex.lpfnWndProc = &Win32Window::WndProc;
      wcex.lpszClassName = kWindowBaseClassName;
      window_class_ = platform::RegisterClassEx(&wcex);
      if (!window_class_) {
        LOG_ERR_EX(LS_ERROR, platform::LastWindowError())
            << "RegisterClassEx failed";
        return false;
      }
    }
  }
  // WM_CREATE arrives before this call returns, so WndProc has already set wnd_ through |this|.
  wnd_ = platform::CreateWindowEx(exstyle, kWindowBaseClassName, title.c_str(),
                                  style, x, y, cx, cy, parent, nullptr,
                                  instance_, this);
  return wnd_ != nullptr;
}

void Win32Window::Shutdown() {
  std::lock_guard<std::mutex> lock(g_class_mutex);
  if (!window_class_) return;
  if (!platform::UnregisterClass(kWindowBaseClassName, instance_)) {
    LOG_ERR_EX(LS_WARNING, platform::LastWindowError())
        << "UnregisterClass failed";
    // The atom stays set, because the class is still registered and a second registration would be
    // refused.
    return;
  }
  window_class_ = 0;
}

void Win32Window::Destroy() { platform::DestroyWindow(wnd_); }

// True makes WndProc answer with |result|; false passes the message on to DefWindowProc, which
// destroys the window on WM_CLOSE. So a refused close must be reported as handled.
bool Win32Window::OnMessage(UINT msg, WPARAM, LPARAM, LRESULT& result) {
  if (msg == platform::WM_CLOSE && !OnClose()) {
    result = 0;
    return true;
  }
  return false;
}

bool Win32Window::OnClose() { return true; }

void Win32Window::OnNcDestroy() {}

LRESULT Win32Window::WndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // Null before WM_CREATE, so earlier messages such as WM_NCCREATE get default handling only.
  Win32Window* that = reinterpret_cast<Win32Window*>(
      platform::GetWindowLongPtr(hwnd, platform::GWLP_USERDATA));
  if (!that && msg == platform::WM_CREATE) {
    auto* cs = reinterpret_cast<platform::CREATESTRUCT*>(lparam);
    that = static_cast<Win32Window*>(cs->lpCreateParams);
    that->wnd_ = hwnd;
    platform::SetWindowLongPtr(hwnd, platform::GWLP_USERDATA,
                               reinterpret_cast<platform::LONG_PTR>(that));
  }
  if (that) {
    LRESULT result = 0;
    // The handler may delete the object (a sink whose socket goes away):
    // only locals are used after it returns, except for the two destruction
    // messages, which come before any such deletion.
    bool handled = that->OnMessage(msg, wparam, lparam, result);
    if (msg == platform::WM_DESTROY) {
      for (HWND child = platform::GetWindow(hwnd, platform::GW_CHILD); child;
           child = platform::GetWindow(child, platform::GW_HWNDNEXT)) {
        LOG(LS_INFO) << "Child window: " << child;
      }
    }
    // The last message a window receives. Both links are cleared first, so OnNcDestroy sees a null
    // handle(), and |that| is not used after it.
    if (msg == platform::WM_NCDESTROY) {
      platform::SetWindowLongPtr(hwnd, platform::GWLP_USERDATA, 0);
      that->wnd_ = nullptr;
      that->OnNcDestroy();
    }
    if (handled) return result;
  }
  return platform::DefWindowProc(hwnd, msg, wparam, lparam);
}

}  // namespace vesk_base
