// A private X server for tests (Xvfb on a display number of its own, ended
// with the object), and top-level windows of known content on it.
#ifndef PLATFORM_DESKTOP_XVFB_TESTUTIL_H_
#define PLATFORM_DESKTOP_XVFB_TESTUTIL_H_

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/desktop/desktopfixture.h"
#include "platform/testing/missing.h"

namespace platform {
namespace desktop {
namespace testing_util {

class Xvfb {
 public:
  // Starts Xvfb with one screen of |width| x |height| (24-bit); ok() is
  // false when it is not installed or does not start, and error() says
  // which, with the server's own output.
  Xvfb(int width = 1280, int height = 720) {
    const std::string program = vesk_testing::ProgramOnPath("Xvfb");
    if (program.empty()) {
      error_ = "Xvfb is not installed (scripts/setup installs xvfb)";
      return;
    }
    char log[] = "/tmp/vesk-xvfb-XXXXXX";
    const int out = mkstemp(log);
    if (out >= 0) log_ = log;
    int fds[2];
    if (pipe(fds) != 0) {
      error_ = std::string("no pipe for Xvfb: ") + strerror(errno);
      if (out >= 0) close(out);
      return;
    }
    // All made before the fork: the child of a threaded process only execs.
    const std::string fd = std::to_string(fds[1]);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
      }
      execl(program.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
            "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (out >= 0) close(out);
    std::string number;
    char ch;
    while (read(fds[0], &ch, 1) == 1 && ch != '\n') number.push_back(ch);
    close(fds[0]);
    if (!number.empty()) {
      display_ = ":" + number;
      return;
    }
    int status = 0;
    if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_) {
      pid_ = -1;
      error_ = "Xvfb did not start: it " + vesk_testing::WaitStatusText(status) +
               vesk_testing::ServerOutput(log_);
    } else {
      error_ = "Xvfb did not start" + vesk_testing::ServerOutput(log_);
    }
  }
  ~Xvfb() {
    Stop();
    if (!log_.empty()) unlink(log_.c_str());
  }

  bool ok() const { return !display_.empty(); }
  // Why the server is not there (when !ok()).
  const std::string& error() const { return error_; }
  const std::string& display() const { return display_; }
  // Ends the server (the display goes away).
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::string log_;
  std::string error_;
};

// A client of the test's own that opens windows showing FillVirtualPicture.
class XClient {
 public:
  explicit XClient(const std::string& display) {
    c_ = xcb_connect(display.c_str(), nullptr);
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    gc_ = xcb_generate_id(c_);
    xcb_create_gc(c_, gc_, screen_->root, 0, nullptr);
  }
  ~XClient() { xcb_disconnect(c_); }

  xcb_connection_t* c() const { return c_; }
  xcb_window_t root() const { return screen_->root; }

  xcb_atom_t Atom(const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
    const xcb_atom_t atom = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    free(r);
    return atom;
  }

  // A mapped window titled |title| (UTF-8) at (x, y) showing the picture
  // of |seed|, frame 0.
  xcb_window_t Open(const std::string& title, int x, int y, int width, int height,
                    uint64_t seed) {
    const xcb_window_t w = xcb_generate_id(c_);
    const uint32_t back = screen_->black_pixel;
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, screen_->root, static_cast<int16_t>(x),
                      static_cast<int16_t>(y), static_cast<uint16_t>(width),
                      static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen_->root_visual, XCB_CW_BACK_PIXEL, &back);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, Atom("_NET_WM_NAME"),
                        Atom("UTF8_STRING"), 8, static_cast<uint32_t>(title.size()),
                        title.data());
    SetState(w, 1);
    xcb_map_window(c_, w);
    std::vector<uint8_t> argb(static_cast<size_t>(width) * height * 4);
    FillVirtualPicture(seed, width, height, 0, argb.data());
    for (int row = 0; row < height; row += 64) {
      const int n = std::min(64, height - row);
      xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, w, gc_, static_cast<uint16_t>(width),
                    static_cast<uint16_t>(n), 0, static_cast<int16_t>(row), 0,
                    screen_->root_depth, static_cast<uint32_t>(width * 4 * n),
                    argb.data() + static_cast<size_t>(width) * 4 * row);
    }
    Sync();
    return w;
  }
  // Replaces the 8-bit property |name| of |w| by |bytes| of type |type|, as a
  // client writes its title or class; a null |type| deletes it.
  void SetText(xcb_window_t w, const char* name, const char* type, const std::string& bytes) {
    if (type == nullptr) {
      xcb_delete_property(c_, w, Atom(name));
    } else {
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, Atom(name), Atom(type), 8,
                          static_cast<uint32_t>(bytes.size()), bytes.data());
    }
    Sync();
  }
  // WM_STATE as a window manager sets it: 1 normal, 3 iconic.
  void SetState(xcb_window_t w, uint32_t state) {
    const xcb_atom_t wm_state = Atom("WM_STATE");
    const uint32_t value[2] = {state, XCB_NONE};
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, wm_state, wm_state, 32, 2, value);
  }
  void Minimise(xcb_window_t w) {
    xcb_unmap_window(c_, w);
    SetState(w, 3);
    Sync();
  }
  void Restore(xcb_window_t w) {
    SetState(w, 1);
    xcb_map_window(c_, w);
    Sync();
  }
  void Close(xcb_window_t w) {
    xcb_destroy_window(c_, w);
    Sync();
  }
  void Sync() { free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

 private:
  xcb_connection_t* c_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  xcb_gcontext_t gc_ = 0;
};

}  // namespace testing_util
}  // namespace desktop
}  // namespace platform

#endif  // PLATFORM_DESKTOP_XVFB_TESTUTIL_H_
