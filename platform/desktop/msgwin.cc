/*
 * Gives each thread a Win32-style message queue on top of epoll and an eventfd, and keeps one
 * process-wide table of windows. A post appends to the owning thread's queue and wakes it. A send
 * to another thread queues a record and blocks until that thread has run the procedure, serving
 * incoming sends meanwhile. GetMessage merges sent messages, posted ones, socket events, the quit
 * flag and timers, in that order of service. Records of other processes' windows share the table,
 * but their messages go out through RemotePost and RemoteSend. Window procedures are called with
 * no lock held.
 */
#include "platform/desktop/msgwin.h"

#include "platform/paths.h"

#include <dlfcn.h>
#include <poll.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <unordered_map>

#include "platform/desktop/msgwinimpl.h"
#include "platform/clock.h"
#include "platform/threads.h"

namespace platform {

namespace msgwin_internal {

namespace {

// The name keeps the spelling it was registered with; the map key beside it is the lower-case
// form, so look-ups ignore case.
struct WindowClass {
  std::string name;
  WNDPROC proc = nullptr;
  HINSTANCE instance = nullptr;
  ATOM atom = 0;
};

// Process-wide state. Never destroyed: threads may still use it while the
// process exits.
struct Globals {
  std::mutex mu;  // guards everything below; never held while a queue lock is
                  // taken
  std::map<uintptr_t, std::shared_ptr<Window>> windows;
  // The same records by handle, unordered: the look-up of every message.
  std::unordered_map<uintptr_t, std::shared_ptr<Window>> by_handle;
  // Only ever counts up, so a handle is not given out twice and a stale one finds nothing. It also
  // makes the order of |windows| the order of creation, which GetWindow and FindWindowEx rely on.
  uintptr_t next_handle = 0x10000;
  std::map<std::string, WindowClass> classes;  // by lower-case name
  ATOM next_atom = 0xC000;
  std::map<std::string, UINT> registered_messages;  // by lower-case name
  UINT next_message = kFirstRegisteredMessage;
  // Handles standing for windows of other processes: (pid, handle) -> ours.
  std::map<std::pair<pid_t, uint64_t>, uintptr_t> remote_handles;
  // Null drops the log lines.
  MsgWinLogSink log_sink = nullptr;
};

// The static's initialisation is thread-safe, so the first callers may race here.
Globals& G() {
  static Globals* globals = new Globals();
  return *globals;
}

// Null becomes the empty string. The cast to unsigned char is needed because tolower is undefined
// for negative values, which plain char gives for non-ASCII bytes.
std::string Lower(const char* text) {
  std::string out = text ? text : "";
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A null |wanted| matches anything, while an empty one matches only an empty value.
bool Matches(const char* wanted, const std::string& value, bool case_insensitive) {
  if (!wanted) return true;
  if (case_insensitive) return Lower(wanted) == Lower(value.c_str());
  return value == wanted;
}

// No call here clears it on success, so it tells something only after a call that reported
// failure.
thread_local DWORD t_last_error = 0;

// Messages GetMessage may take in a row without looking at the sockets.
constexpr int kTakesBetweenPolls = 64;

// Ends the queue with its thread: the thread's windows go away without
// messages (there is no thread left to run their procedures), and whoever
// waits for a message sent to it is released.
void ShutdownQueue(const std::shared_ptr<ThreadQueue>& queue) {
  std::vector<std::shared_ptr<Window>> doomed;
  {
    // The windows leave the tables first, so new look-ups miss them. Threads that already hold a
    // record are turned away by |alive| further down.
    std::lock_guard<std::mutex> lock(G().mu);
    for (auto it = G().windows.begin(); it != G().windows.end();) {
      // Remote records belong to no queue here and outlive the thread that first looked them up.
      if (!it->second->remote && it->second->queue == queue) {
        doomed.push_back(it->second);
        G().by_handle.erase(it->first);
        it = G().windows.erase(it);
      } else {
        ++it;
      }
    }
  }
  ForgetQueueSockets(queue.get());
  std::deque<std::shared_ptr<SentMessage>> pending;
  {
    std::lock_guard<std::mutex> lock(queue->mu);
    // Cleared under the lock that takes the pending sends. SendLocal and PostToQueue test it under
    // the same lock, so nothing can slip in after the swap and be left waiting.
    queue->alive = false;
    pending.swap(queue->sent);
    queue->posted.clear();
    queue->timers.clear();
  }
  for (auto& sent : pending) {
    // |handled| stays false, so the released sender reports failure rather than a result of 0.
    sent->done.store(true, std::memory_order_release);
    if (sent->sender) sent->sender->Wake();
  }
  for (auto& window : doomed) window->queue.reset();
}

// Its destructor runs at thread exit, which is what ties the queue's end to the thread's.
struct QueueHolder {
  std::shared_ptr<ThreadQueue> queue;
  ~QueueHolder() {
    if (queue) ShutdownQueue(queue);
  }
};

thread_local QueueHolder t_holder;

// Copies the procedure under the lock and calls it without. Procedures call back into these
// functions, and the mutex is not recursive, so holding it would deadlock. A window with no
// procedure answers 0.
LRESULT CallProc(const std::shared_ptr<Window>& window, UINT msg, WPARAM wparam,
                 LPARAM lparam) {
  WNDPROC proc;
  {
    std::lock_guard<std::mutex> lock(G().mu);
    proc = window->proc;
  }
  return proc ? proc(ToHwnd(window->handle), msg, wparam, lparam) : 0;
}

// Handles the messages other threads sent to this one.
void ProcessSentMessages(const std::shared_ptr<ThreadQueue>& queue) {
  // One message is taken per round, with the lock released before the call, because a procedure
  // may send or wait itself and so enter this loop again for the same queue.
  for (;;) {
    std::shared_ptr<SentMessage> sent;
    {
      std::lock_guard<std::mutex> lock(queue->mu);
      if (queue->sent.empty()) return;
      sent = queue->sent.front();
      queue->sent.pop_front();
    }
    std::shared_ptr<Window> window = FindWindowRecord(sent->hwnd);
    // The window may have gone since the send was queued. The message then still ends, but with
    // |handled| false, so its sender fails instead of hanging.
    if (window && !window->remote && window->queue == queue && !window->destroying) {
      sent->result = CallProc(window, sent->msg, sent->wparam, sent->lparam);
      sent->handled = true;
    }
    // The release store comes after |result| and |handled| and pairs with the sender's acquire
    // load. The wake-up must follow it: a sender woken earlier would find |done| unset and sleep
    // again.
    sent->done.store(true, std::memory_order_release);
    if (sent->sender) sent->sender->Wake();
  }
}

// Waits up to |timeout_ms| for the wake-up or a socket of the queue and
// turns socket readiness into posted messages.
void PollOnce(ThreadQueue* queue, int timeout_ms) {
  // Events beyond 32 are not lost; they stay ready for the next epoll_wait.
  epoll_event events[32];
  int n = ::epoll_wait(queue->epoll_fd, events, 32, timeout_ms);
  if (n < 0) return;  // EINTR: the caller looks again
  // The sockets' events are handled together, in the order they came.
  int sockets = 0;
  for (int i = 0; i < n; ++i) {
    if (events[i].data.fd == queue->wake_fd) {
      queue->DrainWake();
    } else {
      // Packs the socket events to the front in place. With events socket, wake-up, socket, the
      // third moves to slot 1 and |sockets| ends at 2; the write index cannot pass the read index.
      events[sockets++] = events[i];
    }
  }
  if (sockets > 0) HandleSocketReadiness(queue, events, sockets, timeout_ms != 0);
}

// Both ends count, and 0 with 0 means no filter.
bool InRange(UINT message, UINT min, UINT max) {
  if (min == 0 && max == 0) return true;
  return message >= min && message <= max;
}

// Takes the oldest message that passes the filter. Those it skips keep their place and order for a
// later, wider look.
bool TakePosted(const std::shared_ptr<ThreadQueue>& queue, HWND hwnd, UINT min,
                UINT max, MSG* out) {
  for (;;) {
    bool found = false;
    {
      std::lock_guard<std::mutex> lock(queue->mu);
      for (auto it = queue->posted.begin(); it != queue->posted.end(); ++it) {
        // With a window given, thread messages, whose hwnd is null, are passed over too.
        if (hwnd && it->hwnd != hwnd) continue;
        if (!InRange(it->message, min, max)) continue;
        *out = *it;
        queue->posted.erase(it);
        found = true;
        break;
      }
    }
    if (!found) return false;
    if (!out->hwnd) return true;
    // A message whose window was destroyed meanwhile is dropped.
    std::shared_ptr<Window> window = FindWindowRecord(out->hwnd);
    // Looked up only after the queue lock is released, since FindWindowRecord takes the global
    // lock and the two are not nested. On a miss the loop goes on to the next match.
    if (window && window->queue == queue) return true;
  }
}

// A due timer's WM_TIMER, or the time until the next one in |*wait_ms|
// (-1 when none).
bool TakeTimer(const std::shared_ptr<ThreadQueue>& queue, HWND hwnd, UINT min,
               UINT max, MSG* out, int* wait_ms) {
  *wait_ms = -1;
  // With WM_TIMER filtered out the wait stays -1, so timers do not cut short a wait that could not
  // return them.
  if (!InRange(WM_TIMER, min, max)) return false;
  std::lock_guard<std::mutex> lock(queue->mu);
  const int64_t now = RealMonotonicMillis();
  Timer* due = nullptr;
  int64_t next = -1;
  for (Timer& timer : queue->timers) {
    if (hwnd && timer.hwnd != hwnd) continue;
    if (timer.due_ms <= now) {
      // The most overdue timer wins, so a fast timer cannot starve a slow one. With dues of 90 and
      // 100 at time 120, the one at 90 goes first and is then re-armed behind the other.
      if (!due || timer.due_ms < due->due_ms) due = &timer;
    } else if (next < 0 || timer.due_ms < next) {
      next = timer.due_ms;
    }
  }
  if (due) {
    *out = MSG{due->hwnd, WM_TIMER, due->id, 0, static_cast<DWORD>(now), {0, 0}};
    // Counted from now, not from the missed due time, so late ticks are not made up. A 50 ms timer
    // due at 100 but taken at 230 is next due at 280.
    due->due_ms = now + due->elapse_ms;
    return true;
  }
  // Every timer counted in |next| lies after |now|, so the wait is at least 1 ms. The cap keeps it
  // within the int that epoll_wait takes.
  if (next >= 0) {
    int64_t wait = next - now;
    *wait_ms = static_cast<int>(std::min<int64_t>(wait, 0x7FFFFFFF));
  }
  return false;
}

// Unhooks a destroyed window from the tables, its parent, its sockets and its queue. The tables
// come first, so that whatever still arrives for the handle during the later steps finds no
// record.
void RemoveWindowState(const std::shared_ptr<Window>& window) {
  std::shared_ptr<ThreadQueue> queue;
  {
    std::lock_guard<std::mutex> lock(G().mu);
    G().windows.erase(window->handle);
    G().by_handle.erase(window->handle);
    if (window->parent) {
      auto parent = G().windows.find(window->parent);
      if (parent != G().windows.end()) {
        // Without this the parent would go on listing a dead handle, which GetWindow returns as a
        // child or sibling.
        auto& siblings = parent->second->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), window->handle),
                       siblings.end());
      }
    }
    queue = window->queue;
  }
  ForgetWindowSockets(window->handle);
  if (!queue) return;
  const HWND hwnd = ToHwnd(window->handle);
  std::vector<std::shared_ptr<SentMessage>> orphans;
  {
    std::lock_guard<std::mutex> lock(queue->mu);
    auto& posted = queue->posted;
    // A message posted by another thread after this sweep is dropped by TakePosted, which finds no
    // window for it.
    posted.erase(std::remove_if(posted.begin(), posted.end(),
                                [hwnd](const MSG& m) { return m.hwnd == hwnd; }),
                 posted.end());
    auto& timers = queue->timers;
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                                [hwnd](const Timer& t) { return t.hwnd == hwnd; }),
                 timers.end());
    for (auto it = queue->sent.begin(); it != queue->sent.end();) {
      // These senders are blocked in SendLocal and must be released. A send queued after the sweep
      // ends unhandled in ProcessSentMessages.
      if ((*it)->hwnd == hwnd) {
        orphans.push_back(*it);
        it = queue->sent.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Woken outside the queue lock, with |handled| still false.
  for (auto& sent : orphans) {
    sent->done.store(true, std::memory_order_release);
    if (sent->sender) sent->sender->Wake();
  }
}

// The parent hears WM_DESTROY before its children are destroyed and WM_NCDESTROY after, so the
// latter is the last message of its life. The record stays in the tables until then, so the
// procedure can still read its user data.
void DestroyTree(const std::shared_ptr<Window>& window) {
  {
    std::lock_guard<std::mutex> lock(G().mu);
    // From here on DestroyWindow on this handle is a no-op, new children are refused and sends
    // from other threads go unhandled.
    window->destroying = true;
  }
  CallProc(window, WM_DESTROY, 0, 0);
  // Collected after WM_DESTROY, as the procedure may have destroyed some children itself. A copy
  // is needed because each child removes itself from the parent's list on its way out.
  std::vector<std::shared_ptr<Window>> children;
  {
    std::lock_guard<std::mutex> lock(G().mu);
    for (uintptr_t child : window->children) {
      auto it = G().windows.find(child);
      if (it != G().windows.end() && !it->second->destroying) children.push_back(it->second);
    }
  }
  for (auto& child : children) DestroyTree(child);
  CallProc(window, WM_NCDESTROY, 0, 0);
  RemoveWindowState(window);
}

// The local window of the calling thread, or null with the error set.
std::shared_ptr<Window> OwnWindow(HWND hwnd) {
  std::shared_ptr<Window> window = FindWindowRecord(hwnd);
  if (!window || window->remote) {
    t_last_error = ERROR_INVALID_WINDOW_HANDLE;
    return nullptr;
  }
  // Calls that touch a window's queue or lifetime are kept to its own thread. A separate error
  // lets DestroyWindow tell this case from a bad handle.
  if (window->queue != CurrentQueue()) {
    t_last_error = ERROR_WINDOW_OF_OTHER_THREAD;
    return nullptr;
  }
  return window;
}

}  // namespace

// A failed descriptor stays negative rather than throwing; CreateWindowEx and GetMessage test for
// it. The eventfd is non-blocking so that DrainWake returns at once when nothing was signalled.
ThreadQueue::ThreadQueue()
    : tid(CurrentThreadId()),
      epoll_fd(::epoll_create1(EPOLL_CLOEXEC)),
      wake_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (epoll_fd >= 0 && wake_fd >= 0) {
    epoll_event ev = {};
    ev.events = EPOLLIN;
    // PollOnce tells a wake-up from a socket by this value.
    ev.data.fd = wake_fd;
    ::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, wake_fd, &ev);
  }
}

// The queue is shared, and a SentMessage holds its sender's. The descriptors therefore close only
// when no one can wake the queue any more, and a late Wake cannot write to a reused number.
ThreadQueue::~ThreadQueue() {
  if (wake_fd >= 0) ::close(wake_fd);
  if (epoll_fd >= 0) ::close(epoll_fd);
}

// Any thread may call it. Wake-ups before the next drain add up in one counter, so they carry no
// message count.
void ThreadQueue::Wake() {
  if (wake_fd < 0) return;
  uint64_t one = 1;
  // EAGAIN means the counter is saturated: it is signalled anyway.
  ssize_t ignored = ::write(wake_fd, &one, sizeof(one));
  (void)ignored;
}

void ThreadQueue::DrainWake() {
  if (wake_fd < 0) return;
  uint64_t value;
  // One read takes the whole counter: after three wake-ups it returns 3 and the descriptor is
  // quiet again.
  ssize_t ignored = ::read(wake_fd, &value, sizeof(value));
  (void)ignored;
}

// Made on first use, so a thread that only sends gets a queue too; it needs the wake-up descriptor
// to wait on.
std::shared_ptr<ThreadQueue> CurrentQueue() {
  if (!t_holder.queue) t_holder.queue = std::make_shared<ThreadQueue>();
  return t_holder.queue;
}

// The returned reference keeps the record alive but not the window, which may be destroyed right
// after. Callers therefore look at |queue| or |destroying| before they act.
std::shared_ptr<Window> FindWindowRecord(HWND hwnd) {
  if (!hwnd) return nullptr;
  std::lock_guard<std::mutex> lock(G().mu);
  auto it = G().by_handle.find(FromHwnd(hwnd));
  return it == G().by_handle.end() ? nullptr : it->second;
}

// Class names match in any case, titles exactly. The results come in order of creation and stay
// valid after the lock is released.
std::vector<std::shared_ptr<Window>> LocalTopLevelWindows(const char* class_name,
                                                          const char* title) {
  std::vector<std::shared_ptr<Window>> out;
  std::lock_guard<std::mutex> lock(G().mu);
  for (auto& item : G().windows) {
    const Window& w = *item.second;
    if (w.remote || w.parent || w.destroying) continue;
    if (!Matches(class_name, w.class_name, true) || !Matches(title, w.title, false)) continue;
    out.push_back(item.second);
  }
  return out;
}

// The same remote window gets the same local handle each time, so callers may compare handles.
// Handles come from the counter local windows use and cannot clash with theirs.
HWND RemoteWindowHandle(pid_t pid, uint64_t remote_handle, uint32_t remote_tid) {
  std::lock_guard<std::mutex> lock(G().mu);
  auto key = std::make_pair(pid, remote_handle);
  auto it = G().remote_handles.find(key);
  if (it != G().remote_handles.end()) {
    auto window = G().windows.find(it->second);
    // The handle is kept, but the owning thread id is brought up to date.
    if (window != G().windows.end()) window->second->remote_tid = remote_tid;
    return ToHwnd(it->second);
  }
  auto window = std::make_shared<Window>();
  window->handle = G().next_handle++;
  window->remote = true;
  window->pid = pid;
  window->remote_handle = remote_handle;
  window->remote_tid = remote_tid;
  G().windows[window->handle] = window;
  G().by_handle[window->handle] = window;
  G().remote_handles[key] = window->handle;
  return ToHwnd(window->handle);
}

bool PostToQueue(ThreadQueue* queue, const MSG& msg) {
  {
    std::lock_guard<std::mutex> lock(queue->mu);
    // Tested under the lock ShutdownQueue uses, so a post either lands before the queue is emptied
    // or reports failure.
    if (!queue->alive) return false;
    queue->posted.push_back(msg);
  }
  // A thread posting to its own queue is not waiting: it looks at the queue
  // before it waits again.
  if (queue != t_holder.queue.get()) queue->Wake();
  return true;
}

bool SendLocal(const std::shared_ptr<Window>& window, UINT msg, WPARAM wparam,
               LPARAM lparam, int64_t timeout_ms, LRESULT* result, bool* timed_out) {
  *timed_out = false;
  *result = 0;
  std::shared_ptr<ThreadQueue> me = CurrentQueue();
  std::shared_ptr<ThreadQueue> target = window->queue;
  if (!target) return false;
  // A send within the thread is a plain call: it overtakes posted messages and ignores the
  // timeout.
  if (target == me) {
    // A window under destruction still gets its own thread's messages until its record is removed;
    // after that the send fails.
    if (window->destroying && !FindWindowRecord(ToHwnd(window->handle))) return false;
    *result = CallProc(window, msg, wparam, lparam);
    return true;
  }
  // Shared with the target because a sender that times out just leaves. The message stays queued,
  // and the target may still handle it later on its own reference.
  auto sent = std::make_shared<SentMessage>();
  sent->hwnd = ToHwnd(window->handle);
  sent->msg = msg;
  sent->wparam = wparam;
  sent->lparam = lparam;
  sent->sender = me;
  {
    std::lock_guard<std::mutex> lock(target->mu);
    if (!target->alive) return false;
    target->sent.push_back(sent);
  }
  target->Wake();
  const int64_t deadline = timeout_ms < 0 ? -1 : RealMonotonicMillis() + timeout_ms;
  while (!sent->done.load(std::memory_order_acquire)) {
    // Serve what is sent to us meanwhile, so that two threads sending to
    // each other both complete.
    ProcessSentMessages(me);
    // A procedure run just above may have sent a message itself and drained our wake-up with its
    // own, so |done| is read again before sleeping.
    if (sent->done.load(std::memory_order_acquire)) break;
    int wait = -1;
    if (deadline >= 0) {
      int64_t left = deadline - RealMonotonicMillis();
      if (left <= 0) {
        *timed_out = true;
        return false;
      }
      wait = static_cast<int>(std::min<int64_t>(left, 0x7FFFFFFF));
    }
    // Only the wake-up is waited for: this thread's sockets, timers and posted messages rest until
    // the send ends.
    pollfd pfd = {me->wake_fd, POLLIN, 0};
    ::poll(&pfd, 1, wait);
    me->DrainWake();
  }
  // The drained wake-ups may have been meant for the loop: let it look again.
  me->Wake();
  *result = sent->result;
  return sent->handled;
}

// The sink is copied and called outside the lock, so it may use the window functions itself.
void Log(int severity, const std::string& text) {
  MsgWinLogSink sink;
  {
    std::lock_guard<std::mutex> lock(G().mu);
    sink = G().log_sink;
  }
  if (sink) sink(severity, text);
}

}  // namespace msgwin_internal

using namespace msgwin_internal;

DWORD LastWindowError() { return t_last_error; }

void SetLastWindowError(DWORD error) { t_last_error = error; }

// Only the look-up by address is supported. The handle is the load address of the object that
// contains |address|, and no reference to it is taken.
BOOL GetModuleHandleEx(DWORD flags, const void* address, HMODULE* module) {
  if (!module || !(flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS)) {
    t_last_error = ERROR_INVALID_PARAMETER;
    return false;
  }
  Dl_info info;
  if (::dladdr(address, &info) == 0 || !info.dli_fbase) {
    *module = nullptr;
    t_last_error = ERROR_MOD_NOT_FOUND;
    return false;
  }
  *module = static_cast<HMODULE>(info.dli_fbase);
  return true;
}

ATOM RegisterClassEx(const WNDCLASSEX* wc) {
  if (!wc || wc->cbSize != sizeof(WNDCLASSEX) || !wc->lpfnWndProc ||
      !wc->lpszClassName || !*wc->lpszClassName) {
    t_last_error = ERROR_INVALID_PARAMETER;
    return 0;
  }
  std::lock_guard<std::mutex> lock(G().mu);
  std::string key = Lower(wc->lpszClassName);
  // Names that differ only in case are the same class.
  if (G().classes.count(key)) {
    t_last_error = ERROR_CLASS_ALREADY_EXISTS;
    return 0;
  }
  // Atoms are not reused after UnregisterClass, so the limit counts registrations over the life of
  // the process, not classes in use.
  if (G().next_atom == 0) {  // wrapped: the atom range is used up
    t_last_error = ERROR_NOT_ENOUGH_MEMORY;
    return 0;
  }
  WindowClass& wclass = G().classes[key];
  wclass.name = wc->lpszClassName;
  wclass.proc = wc->lpfnWndProc;
  wclass.instance = wc->hInstance;
  wclass.atom = G().next_atom++;
  return wclass.atom;
}

BOOL UnregisterClass(const char* class_name, HINSTANCE /*instance*/) {
  if (!class_name || !*class_name) {
    t_last_error = ERROR_INVALID_PARAMETER;
    return 0;
  }
  std::lock_guard<std::mutex> lock(G().mu);
  const std::string key = Lower(class_name);
  auto wclass = G().classes.find(key);
  if (wclass == G().classes.end()) {
    t_last_error = ERROR_CLASS_DOES_NOT_EXIST;
    return 0;
  }
  // A window stays in the table until its WM_NCDESTROY has returned, so a class cannot be
  // unregistered from inside that message.
  for (const auto& entry : G().windows) {
    const Window& window = *entry.second;
    if (!window.remote && Lower(window.class_name.c_str()) == key) {
      t_last_error = ERROR_CLASS_HAS_WINDOWS;
      return 0;
    }
  }
  G().classes.erase(wclass);
  return 1;
}

// The window belongs to the calling thread, which must then run the GetMessage loop for it.
// Position and size are handed to WM_CREATE but not stored in the record.
HWND CreateWindowEx(DWORD ex_style, const char* class_name, const char* title,
                    DWORD style, int x, int y, int width, int height, HWND parent,
                    void* menu, HINSTANCE instance, void* param) {
  std::shared_ptr<ThreadQueue> queue = CurrentQueue();
  if (queue->epoll_fd < 0 || queue->wake_fd < 0) {
    t_last_error = ERROR_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
  auto window = std::make_shared<Window>();
  {
    std::lock_guard<std::mutex> lock(G().mu);
    auto wclass = G().classes.find(Lower(class_name));
    if (wclass == G().classes.end()) {
      t_last_error = ERROR_CANNOT_FIND_WND_CLASS;
      return nullptr;
    }
    if (parent) {
      auto it = G().windows.find(FromHwnd(parent));
      if (it == G().windows.end() || it->second->remote || it->second->destroying) {
        t_last_error = ERROR_INVALID_WINDOW_HANDLE;
        return nullptr;
      }
      // The child is listed before its handle is drawn, under one lock: if next_handle is 0x10005,
      // that value is added here and becomes the window's handle just below.
      it->second->children.push_back(G().next_handle);
    }
    window->handle = G().next_handle++;
    window->class_name = wclass->second.name;
    window->title = title ? title : "";
    window->style = style;
    window->ex_style = ex_style;
    window->parent = FromHwnd(parent);
    window->proc = wclass->second.proc;
    window->instance = instance;
    window->queue = queue;
    window->tid = queue->tid;
    // Entered before WM_CREATE is sent, so the procedure can already use its own handle, for
    // instance to store user data.
    G().windows[window->handle] = window;
    G().by_handle[window->handle] = window;
  }
  CREATESTRUCT cs = {param, instance, menu, parent, height, width, y, x,
                     static_cast<LONG>(style), title, class_name, ex_style};
  // |cs| lives on this stack, so the procedure must copy what it wants to keep.
  LRESULT created = CallProc(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs));
  // A refusal takes the normal way out, so the procedure also gets WM_DESTROY and WM_NCDESTROY for
  // a window whose creation failed.
  if (created == -1) {
    DestroyTree(window);
    t_last_error = ERROR_INVALID_PARAMETER;
    return nullptr;
  }
  // Child windows are left out, as they are in LocalTopLevelWindows.
  if (!parent) EnsurePublished();
  return ToHwnd(window->handle);
}

BOOL DestroyWindow(HWND hwnd) {
  std::shared_ptr<Window> window = OwnWindow(hwnd);
  if (!window) {
    if (t_last_error == ERROR_WINDOW_OF_OTHER_THREAD) t_last_error = ERROR_ACCESS_DENIED;
    return false;
  }
  // Asked again from inside its own destruction: already under way.
  if (window->destroying) return true;
  DestroyTree(window);
  return true;
}

// True for a known remote handle as well, without asking the other process.
BOOL IsWindow(HWND hwnd) {
  std::shared_ptr<Window> window = FindWindowRecord(hwnd);
  return window != nullptr;
}

// Climbs from |hwnd|, so indirect descendants count. With A above B above C, IsChild(A, C) steps
// from C to B and finds A; a window is not its own child.
BOOL IsChild(HWND parent, HWND hwnd) {
  if (!parent) return false;
  std::lock_guard<std::mutex> lock(G().mu);
  uintptr_t current = FromHwnd(hwnd);
  for (;;) {
    auto it = G().windows.find(current);
    if (it == G().windows.end() || !it->second->parent) return false;
    if (it->second->parent == FromHwnd(parent)) return true;
    current = it->second->parent;
  }
}

HWND GetWindow(HWND hwnd, UINT cmd) {
  std::lock_guard<std::mutex> lock(G().mu);
  auto it = G().windows.find(FromHwnd(hwnd));
  if (it == G().windows.end() || it->second->remote) {
    t_last_error = ERROR_INVALID_WINDOW_HANDLE;
    return nullptr;
  }
  const Window& window = *it->second;
  if (cmd == GW_CHILD) {
    // The front is the child created first.
    return window.children.empty() ? nullptr : ToHwnd(window.children.front());
  }
  if (cmd == GW_HWNDNEXT) {
    if (window.parent) {
      auto parent = G().windows.find(window.parent);
      if (parent == G().windows.end()) return nullptr;
      const auto& siblings = parent->second->children;
      auto self = std::find(siblings.begin(), siblings.end(), window.handle);
      if (self == siblings.end() || ++self == siblings.end()) return nullptr;
      return ToHwnd(*self);
    }
    // Top-level windows have no list of siblings; the ordered table serves as one, starting just
    // past this window. At the end the answer is null with no error set.
    for (auto next = std::next(it); next != G().windows.end(); ++next) {
      if (!next->second->remote && !next->second->parent) return ToHwnd(next->first);
    }
    return nullptr;
  }
  t_last_error = ERROR_INVALID_PARAMETER;
  return nullptr;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* pid) {
  std::shared_ptr<Window> window = FindWindowRecord(hwnd);
  if (!window) {
    t_last_error = ERROR_INVALID_WINDOW_HANDLE;
    if (pid) *pid = 0;
    return 0;
  }
  if (pid) *pid = static_cast<DWORD>(window->remote ? window->pid : ::getpid());
  // The remote thread id is the one given at the last RemoteWindowHandle call for this window.
  return window->remote ? window->remote_tid : window->tid;
}

LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
  std::lock_guard<std::mutex> lock(G().mu);
  // Every window message reads its window's data: found by hash, not down
  // the ordered tree of every window.
  auto it = G().by_handle.find(FromHwnd(hwnd));
  if (it == G().by_handle.end() || it->second->remote) {
    t_last_error = ERROR_INVALID_WINDOW_HANDLE;
    return 0;
  }
  if (index != GWLP_USERDATA) {
    t_last_error = ERROR_INVALID_PARAMETER;
    return 0;
  }
  // 0 may be a stored value as well as a failure; set the last error to 0 beforehand to tell them
  // apart.
  return it->second->user_data;
}

// Not limited to the window's own thread; the global lock orders it against readers.
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
  std::lock_guard<std::mutex> lock(G().mu);
  auto it = G().by_handle.find(FromHwnd(hwnd));
  if (it == G().by_handle.end() || it->second->remote) {
    t_last_error = ERROR_INVALID_WINDOW_HANDLE;
    return 0;
  }
  if (index != GWLP_USERDATA) {
    t_last_error = ERROR_INVALID_PARAMETER;
    return 0;
  }
  LONG_PTR previous = it->second->user_data;
  it->second->user_data = value;
  return previous;
}

// WM_CLOSE ends in destruction unless the procedure handles it itself. The 0 for everything else
// also lets WM_CREATE succeed.
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM, LPARAM) {
  if (msg == WM_CLOSE) DestroyWindow(hwnd);
  return 0;
}

// Numbers are handed out in order of first registration, and a name asked again, in any case,
// gives the number it already has.
UINT RegisterWindowMessage(const char* name) {
  if (!name || !*name) {
    t_last_error = ERROR_INVALID_PARAMETER;
    return 0;
  }
  std::lock_guard<std::mutex> lock(G().mu);
  std::string key = Lower(name);
  auto it = G().registered_messages.find(key);
  if (it != G().registered_messages.end()) return it->second;
  if (G().next_message > kLastRegisteredMessage) {
    t_last_error = ERROR_NOT_ENOUGH_MEMORY;
    return 0;
  }
  UINT id = G().next_message++;
  G().registered_messages[key] = id;
  return id;
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  MSG m = {hwnd, msg, wparam, lparam, static_cast<DWORD>(RealMonotonicMillis()), {0, 0}};
  // Without a window the message goes to the calling thread's own queue; DispatchMessage ignores
  // it, so the loop must look at it itself.
  if (!hwnd) return PostToQueue(CurrentQueue().get(), m);
  std::shared_ptr<Window> window = FindWindowRecord(hwnd);
  // A local record without a queue is one whose thread has ended.
  if (!window || (!window->remote && !window->queue)) {
    t_last_error = ERROR_INVALID_WINDOW_HANDLE;
    return false;
  }
  if (window->remote) {
    DWORD error = RemotePost(*window, msg, wparam, lparam);
    if (error) t_last_error = error;
    return error == 0;
  }
  if (!PostToQueue(window->queue.get(), m)) {
    t_last_error = ERROR_INVALID_WINDOW_HANDLE;
    return false;
  }
  return true;
}

// Sets a flag rather than posting, so GetMessage hands out matching messages already posted before
// it reports the quit. A second call before that replaces the exit code.
void PostQuitMessage(int exit_code) {
  std::shared_ptr<ThreadQueue> queue = CurrentQueue();
  {
    std::lock_guard<std::mutex> lock(queue->mu);
    queue->quit = true;
    queue->quit_code = exit_code;
  }
  queue->Wake();
}

namespace {

// Common part of SendMessage and SendMessageTimeout.
bool DoSend(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, int64_t timeout_ms,
            LRESULT* result) {
  *result = 0;
  std::shared_ptr<Window> window = FindWindowRecord(hwnd);
  if (!window) {
    t_last_error = ERROR_INVALID_WINDOW_HANDLE;
    return false;
  }
  if (window->remote) {
    DWORD error = RemoteSend(*window, msg, wparam, lparam, timeout_ms, result);
    if (error) t_last_error = error;
    return error == 0;
  }
  bool timed_out = false;
  // A send fails by time-out, because the window went away or because its thread ended; only the
  // first has an error of its own.
  if (SendLocal(window, msg, wparam, lparam, timeout_ms, result, &timed_out)) return true;
  t_last_error = timed_out ? ERROR_TIMEOUT : ERROR_INVALID_WINDOW_HANDLE;
  return false;
}

}  // namespace

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  LRESULT result;
  // A failure reads as a result of 0, since DoSend clears |result| first; SendMessageTimeout tells
  // the two apart.
  DoSend(hwnd, msg, wparam, lparam, -1, &result);
  return result;
}

LRESULT SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT,
                           UINT timeout_ms, DWORD_PTR* result) {
  LRESULT value;
  // The unsigned time-out widens to a non-negative value, so 0xFFFFFFFF means about 49.7 days, not
  // the endless wait that -1 asks for.
  bool ok = DoSend(hwnd, msg, wparam, lparam, timeout_ms, &value);
  if (result) *result = ok ? static_cast<DWORD_PTR>(value) : 0;
  return ok ? 1 : 0;
}

int GetMessage(MSG* msg, HWND hwnd, UINT min, UINT max) {
  std::shared_ptr<ThreadQueue> queue = CurrentQueue();
  if (!msg || queue->epoll_fd < 0) {
    t_last_error = ERROR_INVALID_PARAMETER;
    return -1;
  }
  if (hwnd && !OwnWindow(hwnd)) {
    t_last_error = ERROR_INVALID_WINDOW_HANDLE;
    return -1;
  }
  // What the last look at the sockets posted is taken before they are
  // looked at again (a look answers for many sockets at once), but never
  // more than a few messages in a row, so that busy posters cannot hold
  // the sockets off.
  if (queue->takes_since_poll < kTakesBetweenPolls) {
    ProcessSentMessages(queue);
    if (TakePosted(queue, hwnd, min, max, msg)) {
      ++queue->takes_since_poll;
      return msg->message == WM_QUIT ? 0 : 1;
    }
  }
  // The first look does not block, as something may be waiting already. With a timer due in 40 ms,
  // TakeTimer sets this to 40 and the next round sleeps at most that long; with no timer it
  // becomes -1 and the sleep lasts until an event.
  int wait_ms = 0;
  for (;;) {
    // Drains the wake-up before the queue is read. A message that arrives after the read then
    // leaves a new signal, and the next wait returns at once.
    PollOnce(queue.get(), wait_ms);
    queue->takes_since_poll = 0;
    ProcessSentMessages(queue);
    if (TakePosted(queue, hwnd, min, max, msg)) return msg->message == WM_QUIT ? 0 : 1;
    // The quit is a thread message: only an unfiltered (or WM_QUIT-including)
    // look takes it, so that a wait for one message leaves it to the loop.
    if (!hwnd && InRange(WM_QUIT, min, max)) {
      std::lock_guard<std::mutex> lock(queue->mu);
      if (queue->quit) {
        queue->quit = false;
        *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue->quit_code), 0,
                   static_cast<DWORD>(RealMonotonicMillis()), {0, 0}};
        return 0;
      }
    }
    // Timers come last, so they fire only when no matching message is posted.
    if (TakeTimer(queue, hwnd, min, max, msg, &wait_ms)) return 1;
  }
}

BOOL TranslateMessage(const MSG*) { return false; }

LRESULT DispatchMessage(const MSG* msg) {
  if (!msg || !msg->hwnd) return 0;
  std::shared_ptr<Window> window = FindWindowRecord(msg->hwnd);
  // Messages copied from another thread are ignored: a procedure runs only on its window's own
  // thread.
  if (!window || window->remote || window->queue != CurrentQueue()) return 0;
  return CallProc(window, msg->message, msg->wParam, msg->lParam);
}

// There is no keyboard handling: a message for the dialog or a descendant is dispatched here, and
// true tells the caller not to dispatch it again.
BOOL IsDialogMessage(HWND dialog, MSG* msg) {
  if (!dialog || !msg || !msg->hwnd) return false;
  if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return false;
  DispatchMessage(msg);
  return true;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms, void* timer_proc) {
  // Timer callbacks are not supported; a timer shows itself only as WM_TIMER from GetMessage.
  if (timer_proc) {
    t_last_error = ERROR_INVALID_PARAMETER;
    return 0;
  }
  std::shared_ptr<Window> window = OwnWindow(hwnd);
  if (!window) return 0;
  if (elapse_ms > USER_TIMER_MAXIMUM) elapse_ms = USER_TIMER_MAXIMUM;
  std::shared_ptr<ThreadQueue> queue = window->queue;
  {
    std::lock_guard<std::mutex> lock(queue->mu);
    const int64_t due = RealMonotonicMillis() + elapse_ms;
    bool found = false;
    for (Timer& timer : queue->timers) {
      // Setting an existing timer again restarts it with the new interval instead of adding a
      // second one.
      if (timer.hwnd == hwnd && timer.id == id) {
        timer.elapse_ms = elapse_ms;
        timer.due_ms = due;
        found = true;
      }
    }
    if (!found) queue->timers.push_back(Timer{hwnd, id, elapse_ms, due});
  }
  // 0 would mean failure, so a timer with id 0 answers 1. It is still stored, reported and killed
  // under 0.
  return id ? id : 1;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  std::shared_ptr<Window> window = OwnWindow(hwnd);
  if (!window) return false;
  std::lock_guard<std::mutex> lock(window->queue->mu);
  auto& timers = window->queue->timers;
  auto it = std::find_if(timers.begin(), timers.end(), [&](const Timer& t) {
    return t.hwnd == hwnd && t.id == id;
  });
  if (it == timers.end()) {
    t_last_error = ERROR_INVALID_PARAMETER;
    return false;
  }
  // WM_TIMER is made when GetMessage takes it and is not queued by the timer, so no leftover tick
  // follows.
  timers.erase(it);
  return true;
}

// Unlike SetTimer and KillTimer it works from any thread, and it leaves the last error alone.
bool GetTimerInfo(HWND hwnd, UINT_PTR id, UINT* elapse_ms) {
  std::shared_ptr<Window> window = FindWindowRecord(hwnd);
  if (!window || window->remote || !window->queue) return false;
  std::lock_guard<std::mutex> lock(window->queue->mu);
  for (const Timer& timer : window->queue->timers) {
    if (timer.hwnd == hwnd && timer.id == id) {
      if (elapse_ms) *elapse_ms = timer.elapse_ms;
      return true;
    }
  }
  return false;
}

HWND FindWindow(const char* class_name, const char* title) {
  return FindWindowEx(nullptr, nullptr, class_name, title);
}

// Local matches come before what FindRemoteWindows adds. To walk through all of them, pass each
// result as the next |after|.
HWND FindWindowEx(HWND parent, HWND after, const char* class_name, const char* title) {
  if (parent) {
    t_last_error = ERROR_INVALID_PARAMETER;
    return nullptr;
  }
  std::vector<HWND> found;
  for (auto& window : LocalTopLevelWindows(class_name, title)) {
    found.push_back(ToHwnd(window->handle));
  }
  FindRemoteWindows(class_name, title, &found);
  auto it = found.begin();
  if (after) {
    // If |after| is no longer among the matches the search ends with null rather than starting
    // over.
    it = std::find(found.begin(), found.end(), after);
    if (it != found.end()) ++it;
  }
  return it == found.end() ? nullptr : *it;
}

// Without a user data root this gives /tmp/vesk/run. It only builds the path and creates nothing.
std::string WindowRuntimeFolder() {
  std::string root = UserDataRoot();
  if (root.empty()) root = "/tmp";
  return root + "/vesk/run";
}

void SetMsgWinLogSink(MsgWinLogSink sink) {
  std::lock_guard<std::mutex> lock(G().mu);
  G().log_sink = sink;
}

void BroadcastPowerEventForTesting(WPARAM event, LPARAM data) {
  // Works on a copy of the list, so procedures may create or destroy windows as it goes. Each send
  // waits for its window, and one destroyed meanwhile merely fails.
  for (auto& window : LocalTopLevelWindows(nullptr, nullptr)) {
    SendMessage(ToHwnd(window->handle), WM_POWERBROADCAST, event, data);
  }
}

}  // namespace platform
