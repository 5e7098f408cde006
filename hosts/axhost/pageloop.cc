/*
 * Pumps the calling thread's messages until a condition holds, using an invisible window as the
 * owner of two timers. RunUntil tests the condition once before waiting and again after each
 * dispatched message, and stops both timers on its way out. Without a window it returns false and
 * never calls the condition.
 */
#include "hosts/axhost/pageloop.h"

#include "platform/desktop/msgwin.h"

namespace platform {

namespace {

// Timers of the page window: one ends the wait, the other wakes the loop
// often enough to look at |done| while nothing else arrives.
constexpr UINT_PTR kDeadlineTimer = 1;
constexpr UINT_PTR kPollTimer = 2;
constexpr UINT kPollMs = 50;

}  // namespace

class PageLoop::Window {
 public:
  Window() {
    static const ATOM atom = [] {
      WNDCLASSEX wc = {};
      wc.cbSize = sizeof(wc);
      wc.lpfnWndProc = &DefWindowProc;
      wc.lpszClassName = "VeskAxHostPage";
      return RegisterClassEx(&wc);
    }();
    if (atom) {
      hwnd_ = CreateWindowEx(0, "VeskAxHostPage", "AxHostPage", 0, 0, 0, 0, 0,
                             nullptr, nullptr, nullptr, nullptr);
    }
  }
  ~Window() {
    if (hwnd_) DestroyWindow(hwnd_);
  }
  HWND handle() const { return hwnd_; }

 private:
  HWND hwnd_ = nullptr;
};

PageLoop::PageLoop() : window_(std::make_unique<Window>()) {}

PageLoop::~PageLoop() = default;

bool PageLoop::RunUntil(const std::function<bool()>& done, int timeout_ms) {
  HWND hwnd = window_->handle();
  if (!hwnd) return false;
  // A zero or negative timeout becomes 1 ms, so the deadline message still comes.
  SetTimer(hwnd, kDeadlineTimer, timeout_ms > 0 ? timeout_ms : 1, nullptr);
  SetTimer(hwnd, kPollTimer, kPollMs, nullptr);
  bool finished = done();
  while (!finished) {
    MSG msg;
    if (GetMessage(&msg, nullptr, 0, 0) <= 0) break;
    if (msg.hwnd == hwnd && msg.message == WM_TIMER &&
        msg.wParam == kDeadlineTimer) {
      // The last test lets a condition that came true just before the deadline count as success.
      finished = done();
      break;
    }
    TranslateMessage(&msg);
    DispatchMessage(&msg);
    finished = done();
  }
  KillTimer(hwnd, kPollTimer);
  KillTimer(hwnd, kDeadlineTimer);
  return finished;
}

}  // namespace platform
