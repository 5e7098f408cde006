// The screens and top-level windows of an X server, for screen sharing:
// monitors from RandR, top-level windows from the window manager's client
// list (or the root's children when no window manager runs), titles and
// minimised state from their properties, and pictures through MIT-SHM.
//
// The queries share one connection, opened by Open and opened again (at
// most once a second) after the server went away; each capture has a
// connection of its own, so that a slow grab never holds the queries up.
// A server that is gone makes every query fail and every capture report
// kLost; nothing here ends the process.
#ifndef PLATFORM_DESKTOP_XDESKTOP_H_
#define PLATFORM_DESKTOP_XDESKTOP_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/windowlist.h"

namespace platform {
namespace desktop {
namespace x11 {

// Connects the queries to |display| (null: $DISPLAY, or the display opened
// before); false when the server does not answer.
bool Open(const char* display);
// The display name the queries use ("" before Open).
std::string DisplayName();

// Top-level windows, top of the stacking order first. Without a window
// manager: the root's mapped or unmapped children, less override-redirect
// (menus, tool tips) and input-only windows.
bool ListWindows(std::vector<uint32_t>* windows);
bool Exists(uint32_t window);
bool Viewable(uint32_t window);
// Iconic by WM_STATE, or hidden by _NET_WM_STATE.
bool Minimized(uint32_t window);
// WM_TRANSIENT_FOR, 0 for none.
uint32_t TransientFor(uint32_t window);
// UTF-8: _NET_WM_NAME of type UTF8_STRING, else WM_NAME of type STRING
// (Latin-1), UTF8_STRING, or COMPOUND_TEXT without escape sequences (its
// Latin-1); empty for none of these. Every property here counts only with
// the type it is read as.
bool Title(uint32_t window, std::string* title);
// The class half of WM_CLASS.
bool ClassName(uint32_t window, std::string* name);
// Asks the window manager to activate it, or raises and focuses it.
bool Raise(uint32_t window);
bool Size(uint32_t window, int* width, int* height);
// RandR's active monitors in root coordinates; the whole root when RandR
// lists none.
bool Monitors(std::vector<RECT>* monitors);

// Pictures of the root or of one window over a connection of its own.
class Capture {
 public:
  enum State { kShown, kMinimized, kGone, kLost };

  // Null, with |*why|, when |display| does not answer.
  static std::unique_ptr<Capture> Connect(const std::string& display,
                                          std::string* why);
  ~Capture();

  // kGone once the window is destroyed, kLost once the server is.
  State WindowState(uint32_t window);
  // The |bounds| of the root (clipped to it) as ARGB (B G R A in memory,
  // alpha opaque); false, with |*why|, when it cannot be had.
  bool GrabRoot(const RECT& bounds, std::vector<uint8_t>* argb, int* width,
                int* height, std::string* why);
  // The window's contents at its present size; the parts outside the
  // screen are black.
  bool GrabWindow(uint32_t window, std::vector<uint8_t>* argb, int* width,
                  int* height, std::string* why);
  bool lost() const;
  // Asks the server (one round trip); false once it is gone.
  bool Alive();

 private:
  struct Impl;
  explicit Capture(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace x11
}  // namespace desktop
}  // namespace platform

#endif  // PLATFORM_DESKTOP_XDESKTOP_H_
