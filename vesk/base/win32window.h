// A hidden window bound to an object with a virtual message handler.
#ifndef VESK_BASE_WIN32WINDOW_H_
#define VESK_BASE_WIN32WINDOW_H_

#include <string>

#include "platform/desktop/msgwin.h"

namespace vesk_base {

class Win32Window {
 public:
  Win32Window();
  // Does not destroy the window.
  virtual ~Win32Window();

  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  platform::HWND handle() const { return wnd_; }

  // False when this object already has a window, or when the window class
  // cannot be registered or the window not created.
  bool Create(platform::HWND parent, const std::string& title,
              platform::DWORD style, platform::DWORD exstyle, int x, int y,
              int cx, int cy);
  void Destroy();

  // Unregisters the window class when it is registered, so that a module
  // about to be unloaded leaves no class pointing into its code.
  static void Shutdown();

  // The window class every Win32Window uses.
  static constexpr const char kWindowBaseClassName[] = "WindowBaseClass";

 protected:
  virtual bool OnMessage(platform::UINT msg, platform::WPARAM wparam,
                         platform::LPARAM lparam, platform::LRESULT& result);
  // False keeps the window when it is asked to close.
  virtual bool OnClose();
  virtual void OnNcDestroy();

 private:
  static platform::LRESULT WndProc(platform::HWND hwnd, platform::UINT msg,
                                   platform::WPARAM wparam,
                                   platform::LPARAM lparam);

  platform::HWND wnd_;

  // Process-wide: the class atom (0 until registered) and the module found
  // for it.
  static platform::HINSTANCE instance_;
  static platform::ATOM window_class_;
};

}  // namespace vesk_base

#endif  // VESK_BASE_WIN32WINDOW_H_
