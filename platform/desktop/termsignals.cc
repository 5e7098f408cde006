/*
 * Turns SIGTERM and SIGINT into a WM_CLOSE posted to a target window. The handler writes one byte
 * into a socket pair; the message loop of the installing thread reports the read end to a private
 * watching window, whose procedure drains it, marks a request as pending and posts the close if a
 * target is set. Setting a target later delivers a pending request the same way. A mutex guards
 * the shared state; the handler's descriptor is kept apart in an atomic, because a signal handler
 * must not wait for a lock that the interrupted code may hold.
 */
#include "platform/desktop/termsignals.h"

#include <errno.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "platform/desktop/msgwinsock.h"
#include "platform/sockets.h"

namespace platform {
namespace {

constexpr char kWatchClassName[] = "TermSignalWatch";
// The readiness message of the read end, on the watching window.
constexpr UINT kReadyMessage = WM_USER + 0x51;

// Written by the signal handler; -1 when nothing is installed.
std::atomic<int> g_write_fd{-1};

// While nothing is installed both descriptors are -1 and both windows null. |pending| is a flag
// and not a count, so several signals before a delivery end in a single close.
struct State {
  std::mutex mu;
  bool installed = false;
  int read_fd = -1;
  int write_fd = -1;
  HWND watch = nullptr;
  HWND target = nullptr;
  bool pending = false;
  struct sigaction old_term {};
  struct sigaction old_int {};
};

// Never destroyed, so a message handled late in process exit still finds a valid mutex.
State& S() {
  static State* state = new State;
  return *state;
}

// Runs in signal context, so it does no more than an atomic load and a send(). errno is put back
// because send() may change it under the interrupted code.
void OnTermSignal(int signo) {
  const int saved_errno = errno;
  const int fd = g_write_fd.load(std::memory_order_acquire);
  if (fd >= 0) {
    const unsigned char byte = static_cast<unsigned char>(signo);
    // Non-blocking: when the pipe is full a request is already waiting.
    ssize_t ignored = ::send(fd, &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    (void)ignored;
  }
  errno = saved_errno;
}

// Delivers a kept request when there is somewhere to deliver it.
void DeliverPending() {
  HWND target = nullptr;
  {
    std::lock_guard<std::mutex> lock(S().mu);
    if (!S().pending || !S().target) return;
    // Cleared under the lock before posting, so one request is not posted twice; the lock is
    // released before PostMessage.
    S().pending = false;
    target = S().target;
  }
  PostMessage(target, WM_CLOSE, 0, 0);
}

LRESULT WatchProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg != kReadyMessage) {
    // Nobody may close the watcher from outside; it goes with Remove.
    if (msg == WM_CLOSE) return 0;
    return DefWindowProc(hwnd, msg, wparam, lparam);
  }
  int fd;
  {
    std::lock_guard<std::mutex> lock(S().mu);
    fd = S().read_fd;
  }
  if (fd < 0) return 0;
  bool got = false;
  unsigned char buffer[64];
  // Reading until it would block re-arms the readiness report.
  while (SelectRecv(fd, buffer, sizeof(buffer), 0) > 0) got = true;
  if (got) {
    {
      std::lock_guard<std::mutex> lock(S().mu);
      S().pending = true;
    }
    DeliverPending();
  }
  return 0;
}

void CloseFds(int read_fd, int write_fd) {
  if (read_fd >= 0) ::close(read_fd);
  if (write_fd >= 0) ::close(write_fd);
}

}  // namespace

bool InstallTermSignalHandlers() {
  State& s = S();
  {
    std::lock_guard<std::mutex> lock(s.mu);
    if (s.installed) return false;
  }
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    return false;
  }
  if (SetNonBlocking(fds[1], true) != 0) {
    CloseFds(fds[0], fds[1]);
    return false;
  }
  WNDCLASSEX wc = {};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &WatchProc;
  wc.lpszClassName = kWatchClassName;
  // Removal leaves the class registered, so a second installation in the same process finds it
  // there and goes on.
  if (!RegisterClassEx(&wc) && LastWindowError() != ERROR_CLASS_ALREADY_EXISTS) {
    CloseFds(fds[0], fds[1]);
    return false;
  }
  HWND watch = CreateWindowEx(0, kWatchClassName, "", WS_DISABLED, 0, 0, 0, 0,
                              nullptr, nullptr, nullptr, nullptr);
  if (!watch) {
    CloseFds(fds[0], fds[1]);
    return false;
  }
  {
    // Filled in before the readiness request is made, since WatchProc takes the descriptor from
    // here.
    std::lock_guard<std::mutex> lock(s.mu);
    s.read_fd = fds[0];
    s.write_fd = fds[1];
    s.watch = watch;
    s.target = nullptr;
    s.pending = false;
  }
  if (AsyncSelect(fds[0], watch, kReadyMessage, FD_READ) != 0) {
    DestroyWindow(watch);
    std::lock_guard<std::mutex> lock(s.mu);
    CloseFds(s.read_fd, s.write_fd);
    s.read_fd = s.write_fd = -1;
    s.watch = nullptr;
    return false;
  }
  // Published before the handlers go in, so the first signal already finds a descriptor to write
  // to.
  g_write_fd.store(fds[1], std::memory_order_release);

  struct sigaction action = {};
  action.sa_handler = &OnTermSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  std::lock_guard<std::mutex> lock(s.mu);
  ::sigaction(SIGTERM, &action, &s.old_term);
  ::sigaction(SIGINT, &action, &s.old_int);
  s.installed = true;
  return true;
}

void SetTermSignalTarget(HWND hwnd) {
  {
    std::lock_guard<std::mutex> lock(S().mu);
    if (!S().installed) return;
    S().target = hwnd;
  }
  DeliverPending();
}

void RemoveTermSignalHandlers() {
  State& s = S();
  int read_fd;
  int write_fd;
  HWND watch;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    if (!s.installed) return;
    ::sigaction(SIGTERM, &s.old_term, nullptr);
    ::sigaction(SIGINT, &s.old_int, nullptr);
    s.installed = false;
    read_fd = s.read_fd;
    write_fd = s.write_fd;
    watch = s.watch;
    s.read_fd = s.write_fd = -1;
    s.watch = nullptr;
    s.target = nullptr;
    s.pending = false;
  }
  // The handlers were restored above, so only a handler already under way
  // can still pick up the old descriptor.
  g_write_fd.store(-1, std::memory_order_release);
  // Cancelled while the descriptor is still open; were it closed first, its number could already
  // belong to another file.
  AsyncSelect(read_fd, watch, 0, 0);
  DestroyWindow(watch);
  CloseFds(read_fd, write_fd);
}

bool TermSignalPending() {
  std::lock_guard<std::mutex> lock(S().mu);
  return S().pending;
}

}  // namespace platform
