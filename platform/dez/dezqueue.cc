/*
 * Passes pointers between threads through a ring of fixed size. Push and pop wait on one shared
 * condition variable under one lock, and a stop ends both kinds of wait. The state and the ring
 * come from the caller's allocator, so destruction releases them by hand with their sizes.
 */
#include "platform/dez/dezqueue.h"

#include <condition_variable>
#include <mutex>
#include <new>

namespace platform {

// The |count| items start at |head| and wrap round: with a capacity of 4, a head of 3 and 2 items,
// the next push goes to slot (3 + 2) % 4 = 1.
struct DezQueueState {
  const DezAllocator* allocator;
  std::mutex lock;
  std::condition_variable changed;
  void** ring;
  size_t capacity;
  size_t head = 0;
  size_t count = 0;
  bool stopped = false;
};

DezQueue* DezQueueConstruct(DezQueue* queue, size_t capacity, const DezAllocator* allocator) {
  if (queue == nullptr || capacity == 0) return nullptr;
  void* memory = DezAllocate(allocator, sizeof(DezQueueState));
  if (memory == nullptr) return nullptr;
  void* ring = DezAllocate(allocator, capacity * sizeof(void*));
  if (ring == nullptr) {
    DezRelease(allocator, memory, sizeof(DezQueueState));
    return nullptr;
  }
  DezQueueState* s = new (memory) DezQueueState();
  s->allocator = allocator;
  s->ring = static_cast<void**>(ring);
  s->capacity = capacity;
  queue->state = s;
  return queue;
}

// No other thread may still be using the queue, since its lock is destroyed here.
void DezQueueDestruct(DezQueue* queue) {
  if (queue == nullptr || queue->state == nullptr) return;
  DezQueueState* s = queue->state;
  // Copied out because |s| is destroyed before its own memory is released.
  const DezAllocator* allocator = s->allocator;
  DezRelease(allocator, s->ring, s->capacity * sizeof(void*));
  s->~DezQueueState();
  DezRelease(allocator, s, sizeof(DezQueueState));
  queue->state = nullptr;
}

bool DezQueuePush(DezQueue* queue, void* item) {
  DezQueueState* s = queue->state;
  std::unique_lock<std::mutex> hold(s->lock);
  s->changed.wait(hold, [s] { return s->stopped || s->count < s->capacity; });
  if (s->stopped) return false;
  s->ring[(s->head + s->count) % s->capacity] = item;
  ++s->count;
  // Pushers and poppers wait on the same variable, so waking just one could pick a thread that
  // still cannot go on.
  s->changed.notify_all();
  return true;
}

namespace {
// The caller holds the lock and has made sure that |count| is not 0.
int DezQueueTake(DezQueueState* s, void** item) {
  *item = s->ring[s->head];
  s->head = (s->head + 1) % s->capacity;
  --s->count;
  s->changed.notify_all();
  return DEZ_QUEUE_OK;
}
}  // namespace

int DezQueuePop(DezQueue* queue, void** item) {
  DezQueueState* s = queue->state;
  std::unique_lock<std::mutex> hold(s->lock);
  s->changed.wait(hold, [s] { return s->stopped || s->count > 0; });
  // The stop wins over items still queued.
  if (s->stopped) return DEZ_QUEUE_STOPPED;
  return DezQueueTake(s, item);
}

int DezQueueTryPop(DezQueue* queue, void** item) {
  DezQueueState* s = queue->state;
  std::lock_guard<std::mutex> hold(s->lock);
  if (s->count == 0) return DEZ_QUEUE_EMPTY;
  return DezQueueTake(s, item);
}

void DezQueueStop(DezQueue* queue) {
  DezQueueState* s = queue->state;
  std::lock_guard<std::mutex> hold(s->lock);
  s->stopped = true;
  s->changed.notify_all();
}

size_t DezQueueSize(DezQueue* queue) {
  DezQueueState* s = queue->state;
  std::lock_guard<std::mutex> hold(s->lock);
  return s->count;
}

}  // namespace platform
