// The page thread of the test host: its window-message loop, which also
// runs the window of every socket server the control puts on the thread.
#ifndef HOSTS_AXHOST_PAGELOOP_H_
#define HOSTS_AXHOST_PAGELOOP_H_

#include <functional>
#include <memory>

namespace platform {

class PageLoop {
 public:
  // Made and used on the page thread.
  PageLoop();
  ~PageLoop();

  PageLoop(const PageLoop&) = delete;
  PageLoop& operator=(const PageLoop&) = delete;

  // Dispatches the thread's window messages until |done| holds (checked
  // after each message and at least every 50 ms); false when |timeout_ms|
  // passes first or the thread is told to quit.
  bool RunUntil(const std::function<bool()>& done, int timeout_ms);

 private:
  class Window;
  std::unique_ptr<Window> window_;
};

}  // namespace platform

#endif  // HOSTS_AXHOST_PAGELOOP_H_
