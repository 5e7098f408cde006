/*
 * Runs timer callbacks on the thread that calls DezTimerQueueRun, earliest expiry first. Armed
 * timers sit in a binary heap guarded by the queue's mutex; the runner sets a timerfd for the
 * root, sleeps in poll and wakes on that or on an eventfd written by other threads. Callbacks run
 * with the mutex released, and the running flag and the idle condition let Stop and Destruct on
 * other threads wait for one in progress. Expiries are nanoseconds of CLOCK_MONOTONIC. Timers must
 * be destructed before their queue is destroyed, since their calls lock its mutex.
 */
#include "platform/dez/deztimer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "platform/clock.h"

namespace platform {

namespace {

constexpr uint32_t kDezTimerLive = 0x524D5444u;  // "DTMR"

int64_t DezTimerRealNow() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace

// Allocated apart from the caller's record, so that a callback may destruct its own timer while
// the state lasts until the callback returns. The queue's mutex guards the fields that change
// after construction.
struct DezTimerState {
  DezTimer* record;
  DezTimerQueue* queue;
  DezTimerCallback callback;
  void* user;
  const DezAllocator* allocator;
  int64_t expiry = 0;
  uint64_t order = 0;     // ties of equal expiries keep their start order
  long heap_index = -1;   // -1: not armed
  bool running = false;
  bool destroy_pending = false;
};

struct DezTimerQueue {
  std::mutex mutex;
  std::condition_variable idle;  // a callback returned
  std::vector<DezTimerState*> heap;
  uint64_t next_order = 0;
  bool quit = false;
  std::thread::id runner;
  int timer_fd = -1;
  int wake_fd = -1;

  // With equal expiries of 500 and orders 3 and 7, order 3 comes first.
  static bool Earlier(const DezTimerState* a, const DezTimerState* b) {
    return a->expiry != b->expiry ? a->expiry < b->expiry : a->order < b->order;
  }
  void Place(size_t i) {
    heap[i]->heap_index = static_cast<long>(i);
  }
  // Swaps the entry toward the root while it is earlier than its parent; index 4 is compared with
  // (4 - 1) / 2 = 1. Each swap also records the displaced entry's new index, which Remove relies
  // on.
  void Up(size_t i) {
    while (i > 0) {
      const size_t parent = (i - 1) / 2;
      if (!Earlier(heap[i], heap[parent])) break;
      std::swap(heap[i], heap[parent]);
      Place(i);
      i = parent;
    }
    Place(i);
  }
  void Down(size_t i) {
    for (;;) {
      size_t best = i;
      const size_t l = 2 * i + 1;
      const size_t r = l + 1;
      if (l < heap.size() && Earlier(heap[l], heap[best])) best = l;
      if (r < heap.size() && Earlier(heap[r], heap[best])) best = r;
      if (best == i) break;
      std::swap(heap[i], heap[best]);
      Place(i);
      i = best;
    }
    Place(i);
  }
  void Remove(DezTimerState* t) {
    if (t->heap_index < 0) return;
    const size_t i = static_cast<size_t>(t->heap_index);
    t->heap_index = -1;
    // The last entry fills the gap. If t was itself the last, i now equals the new size and
    // nothing needs moving.
    heap[i] = heap.back();
    heap.pop_back();
    if (i < heap.size()) {
      Place(i);
      // The moved entry may come from another branch, so it can be earlier than its new parent or
      // later than its new children. If Up moves it, the former parent now at i already precedes
      // what lies below, and Down stops at once.
      Up(i);
      Down(static_cast<size_t>(heap[i]->heap_index));
    }
  }
  bool Insert(DezTimerState* t) {
    try {
      heap.push_back(t);
    } catch (const std::bad_alloc&) {
      // StartAt has removed the timer before this, so heap_index is still -1 and a failed insert
      // leaves it unarmed.
      return false;
    }
    Up(heap.size() - 1);
    return true;
  }
  void Wake() {
    const uint64_t one = 1;
    if (write(wake_fd, &one, sizeof(one)) < 0) {
      // The counter is already non-zero: the runner wakes anyway.
    }
  }
};

int64_t DezTimeGetCurrentMonotonicTime() { return static_cast<int64_t>(MonotonicNanos()); }

bool DezTimeToCalendarText(int64_t time, char* out, size_t room) {
  if (out == nullptr || room == 0) return false;
  const size_t n = room < kDezCalendarTextLength ? room : kDezCalendarTextLength;
  std::tm parts{};
  // Rounds toward minus infinity: a time of -1 gives second -1, where plain division gives 0.
  // Adding 1 before negating also keeps the smallest int64_t from overflowing.
  const int64_t seconds = time >= 0 ? time / 1000000000 : -((-(time + 1)) / 1000000000) - 1;
  const std::time_t t = static_cast<std::time_t>(seconds);
  // strftime returns 0 when the text does not fit; with n at 10 the buffer then holds "Invalid t".
  if (localtime_r(&t, &parts) == nullptr || std::strftime(out, n, "%Y-%m-%d %H:%M:%S", &parts) == 0) {
    std::snprintf(out, n, "%s", "Invalid time");
    return false;
  }
  return true;
}

DezTimerQueue* DezTimerQueueCreate(const DezAllocator* allocator) {
  void* memory = DezAllocate(allocator, sizeof(DezTimerQueue));
  if (memory == nullptr) return nullptr;
  DezTimerQueue* queue = new (memory) DezTimerQueue();
  queue->timer_fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  queue->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (queue->timer_fd < 0 || queue->wake_fd < 0) {
    // Destroy closes whichever descriptor was opened and skips one that is still negative.
    DezTimerQueueDestroy(queue, allocator);
    return nullptr;
  }
  return queue;
}

void DezTimerQueueDestroy(DezTimerQueue* queue, const DezAllocator* allocator) {
  if (queue == nullptr) return;
  if (queue->timer_fd >= 0) close(queue->timer_fd);
  if (queue->wake_fd >= 0) close(queue->wake_fd);
  queue->~DezTimerQueue();
  DezRelease(allocator, queue, sizeof(DezTimerQueue));
}

void DezTimerQueueQuit(DezTimerQueue* queue) {
  std::lock_guard<std::mutex> hold(queue->mutex);
  queue->quit = true;
  queue->Wake();
}

void DezTimerQueueRun(DezTimerQueue* queue) {
  std::unique_lock<std::mutex> lock(queue->mutex);
  queue->runner = std::this_thread::get_id();
  while (!queue->quit) {
    const int64_t now = DezTimerRealNow();
    if (!queue->heap.empty() && queue->heap[0]->expiry <= now) {
      DezTimerState* t = queue->heap[0];
      // Taken off the heap first, so the callback can arm the timer again. The running flag makes
      // a Destruct on another thread wait, which keeps the state alive while the mutex is
      // released.
      queue->Remove(t);
      t->running = true;
      DezTimer* record = t->record;
      lock.unlock();
      t->callback(record, t->user);
      lock.lock();
      t->running = false;
      // Set when the callback destructed its own timer, which leaves the state for this thread to
      // free.
      if (t->destroy_pending) {
        const DezAllocator* allocator = t->allocator;
        t->~DezTimerState();
        DezRelease(allocator, t, sizeof(DezTimerState));
      }
      queue->idle.notify_all();
      continue;
    }
    // A zero it_value disarms the timerfd, so with an empty heap the poll waits for a Wake. An
    // expiry of 2500000000 becomes 2 s and 500000000 ns.
    itimerspec spec = {};
    if (!queue->heap.empty()) {
      const int64_t expiry = queue->heap[0]->expiry;
      spec.it_value.tv_sec = expiry / 1000000000;
      spec.it_value.tv_nsec = expiry % 1000000000;
    }
    timerfd_settime(queue->timer_fd, TFD_TIMER_ABSTIME, &spec, nullptr);
    lock.unlock();
    // A Wake sent after the unlock stays in the eventfd's counter, so poll returns at once instead
    // of missing it.
    pollfd fds[2] = {{queue->timer_fd, POLLIN, 0}, {queue->wake_fd, POLLIN, 0}};
    poll(fds, 2, -1);
    uint64_t count = 0;
    // Reading clears the descriptor's readiness; left unread, it would make the next poll return
    // at once.
    if (fds[0].revents & POLLIN) {
      if (read(queue->timer_fd, &count, sizeof(count)) < 0) count = 0;
    }
    if (fds[1].revents & POLLIN) {
      if (read(queue->wake_fd, &count, sizeof(count)) < 0) count = 0;
    }
    lock.lock();
  }
  queue->runner = std::thread::id();
}

bool DezTimerConstruct(DezTimer* timer, DezTimerManager* manager, DezTimerCallback callback,
                       void* user, const DezAllocator* allocator) {
  if (timer == nullptr || callback == nullptr) return false;
  DezTimerQueue* queue = DezTimerManagerGetQueue(manager);
  if (queue == nullptr) return false;
  void* memory = DezAllocate(allocator, sizeof(DezTimerState));
  if (memory == nullptr) return false;
  DezTimerState* t = new (memory) DezTimerState();
  t->record = timer;
  t->queue = queue;
  t->callback = callback;
  t->user = user;
  t->allocator = allocator;
  // The record is written once nothing can fail any more, so a failed call leaves it as it was.
  timer->header = kDezTimerLive;
  timer->state = t;
  return true;
}

bool DezTimerStartAt(DezTimer* timer, int64_t expiry) {
  if (timer == nullptr || timer->state == nullptr) return false;
  DezTimerState* t = timer->state;
  DezTimerQueue* queue = t->queue;
  std::lock_guard<std::mutex> hold(queue->mutex);
  if (t->destroy_pending) return false;
  queue->Remove(t);
  t->expiry = expiry;
  t->order = queue->next_order++;
  if (!queue->Insert(t)) return false;
  // The runner needs waking when this expiry is the new earliest. Otherwise its current deadline
  // comes no later, and if that deadline belonged to a timer since moved or stopped, it finds
  // nothing due and sleeps again.
  if (t->heap_index == 0) queue->Wake();
  return true;
}

bool DezTimerStart(DezTimer* timer, int64_t delay) {
  // A negative delay counts as 0, which makes the timer due at once.
  return DezTimerStartAt(timer, DezTimerRealNow() + (delay > 0 ? delay : 0));
}

void DezTimerStop(DezTimer* timer) {
  if (timer == nullptr || timer->state == nullptr) return;
  DezTimerState* t = timer->state;
  DezTimerQueue* queue = t->queue;
  std::unique_lock<std::mutex> lock(queue->mutex);
  queue->Remove(t);
  // The timer thread must not wait here: it clears running itself once the callback returns, so a
  // callback stopping its own timer would wait forever.
  if (queue->runner != std::this_thread::get_id()) {
    queue->idle.wait(lock, [t] { return !t->running; });
  }
}

bool DezTimerIsArmed(const DezTimer* timer) {
  if (timer == nullptr || timer->state == nullptr) return false;
  std::lock_guard<std::mutex> hold(timer->state->queue->mutex);
  // The runner takes a timer off the heap before its callback, so this is false during the
  // callback unless the timer was armed again.
  return timer->state->heap_index >= 0;
}

void DezTimerDestruct(DezTimer* timer) {
  if (timer == nullptr || timer->state == nullptr) return;
  DezTimerState* t = timer->state;
  DezTimerQueue* queue = t->queue;
  {
    std::unique_lock<std::mutex> lock(queue->mutex);
    queue->Remove(t);
    // With state null, later calls on this record return early.
    timer->state = nullptr;
    timer->header = 0;
    if (t->running && queue->runner == std::this_thread::get_id()) {
      // Its own callback (or another one on the timer thread while it runs,
      // which cannot be): freed once the callback returns.
      t->destroy_pending = true;
      return;
    }
    queue->idle.wait(lock, [t] { return !t->running; });
  }
  // The state is off the heap and its callback has returned, so the runner no longer uses it and
  // it can be freed outside the mutex.
  const DezAllocator* allocator = t->allocator;
  t->~DezTimerState();
  DezRelease(allocator, t, sizeof(DezTimerState));
}

}  // namespace platform
