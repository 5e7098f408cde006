// Internals shared by the message-window layer's source files.
#ifndef PLATFORM_DESKTOP_MSGWINIMPL_H_
#define PLATFORM_DESKTOP_MSGWINIMPL_H_

#include <stdint.h>
#include <sys/epoll.h>
#include <sys/types.h>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/desktop/msgwin.h"

namespace platform {
namespace msgwin_internal {

struct ThreadQueue;

// A message another thread sent and waits for.
struct SentMessage {
  HWND hwnd = nullptr;
  UINT msg = 0;
  WPARAM wparam = 0;
  LPARAM lparam = 0;
  bool handled = false;  // the window procedure ran
  LRESULT result = 0;
  std::atomic<bool> done{false};
  std::shared_ptr<ThreadQueue> sender;  // woken when done
};

struct Timer {
  HWND hwnd;
  UINT_PTR id;
  UINT elapse_ms;
  int64_t due_ms;
};

// The message queue of one thread.
struct ThreadQueue {
  ThreadQueue();
  ~ThreadQueue();
  ThreadQueue(const ThreadQueue&) = delete;
  ThreadQueue& operator=(const ThreadQueue&) = delete;

  void Wake();
  void DrainWake();

  uint32_t tid = 0;
  int epoll_fd = -1;
  int wake_fd = -1;
  // Messages taken since the queue's thread last looked at its sockets
  // (that thread only).
  int takes_since_poll = 0;

  std::mutex mu;  // guards everything below
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SentMessage>> sent;
  std::vector<Timer> timers;
  bool quit = false;
  int quit_code = 0;
  bool alive = true;
};

// The calling thread's queue, made on first use.
std::shared_ptr<ThreadQueue> CurrentQueue();

struct Window {
  uintptr_t handle = 0;
  std::string class_name;
  std::string title;
  DWORD style = 0;
  DWORD ex_style = 0;
  uintptr_t parent = 0;
  std::vector<uintptr_t> children;  // in creation order
  WNDPROC proc = nullptr;
  HINSTANCE instance = nullptr;
  LONG_PTR user_data = 0;
  std::shared_ptr<ThreadQueue> queue;
  uint32_t tid = 0;
  bool destroying = false;
  // A window of another process, found through its published socket.
  bool remote = false;
  pid_t pid = 0;
  uint64_t remote_handle = 0;
  uint32_t remote_tid = 0;
};

inline HWND ToHwnd(uintptr_t handle) { return reinterpret_cast<HWND>(handle); }
inline uintptr_t FromHwnd(HWND hwnd) { return reinterpret_cast<uintptr_t>(hwnd); }

// The window record, or null. Takes the table lock.
std::shared_ptr<Window> FindWindowRecord(HWND hwnd);
// Local top-level windows matching |class_name| and |title| (null: any), in
// handle order.
std::vector<std::shared_ptr<Window>> LocalTopLevelWindows(const char* class_name,
                                                          const char* title);
// The handle that stands for window |remote_handle| of process |pid| (made
// on first use).
HWND RemoteWindowHandle(pid_t pid, uint64_t remote_handle, uint32_t remote_tid);

// Appends a message to a queue and wakes its thread. False when the queue's
// thread has ended.
bool PostToQueue(ThreadQueue* queue, const MSG& msg);

// Sends to a window of this process and waits up to |timeout_ms| (-1: no
// limit). Sets |*timed_out| when it gave up; false when the window is
// unknown or was destroyed before the message was handled.
bool SendLocal(const std::shared_ptr<Window>& window, UINT msg, WPARAM wparam,
               LPARAM lparam, int64_t timeout_ms, LRESULT* result,
               bool* timed_out);

// The readiness of |count| sockets (msgwinsock.cc), from a wait that
// |may_block| or a look that does not.
void HandleSocketReadiness(ThreadQueue* queue, const epoll_event* events, int count,
                           bool may_block);
// Drops the socket requests that report to a window or to a queue.
void ForgetWindowSockets(uintptr_t hwnd);
void ForgetQueueSockets(ThreadQueue* queue);

// Publishing (msgwinremote.cc).
void EnsurePublished();
void FindRemoteWindows(const char* class_name, const char* title,
                       std::vector<HWND>* out);
// Results: 0 ok; else a window error value (ERROR_TIMEOUT, ...).
DWORD RemoteSend(const Window& window, UINT msg, WPARAM wparam, LPARAM lparam,
                 int64_t timeout_ms, LRESULT* result);
DWORD RemotePost(const Window& window, UINT msg, WPARAM wparam, LPARAM lparam);

void Log(int severity, const std::string& text);

// Timers and waits read RealMonotonicMillis() (platform/clock.h): they never
// follow a fake clock, which would stop every wait.

}  // namespace msgwin_internal
}  // namespace platform

#endif  // PLATFORM_DESKTOP_MSGWINIMPL_H_
