/*
 * Runs queued callbacks on up to kDezThreadPoolMaxThreads worker slots fed from a ring buffer.
 * Adding puts an item at the tail and wakes the workers; a worker takes the head item under lock
 * and runs it with the lock released. The target decides which slots stay: a worker whose index is
 * not below it leaves its loop. SetNumThreads changes the target, then joins or starts slots, and
 * holds config_lock throughout, so config_lock is taken before lock.
 */
#include "platform/dez/dezthreadpool.h"

#include <pthread.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/dez/dezthread.h"

namespace platform {

struct DezPoolItem {
  DezWorkFn work;
  void* user;
};

// Its address is the worker's argument, so pool and index are written before the thread starts.
// Here started means a handle is still to be joined, even if the body has already returned.
struct DezPoolSlot {
  DezThreadPoolState* pool;
  int index;
  DezThread thread;
  bool started;
};

struct DezThreadPoolState {
  const DezAllocator* allocator;
  char name[16];
  int priority;
  std::mutex config_lock;  // serialises changes of the thread count
  std::mutex lock;
  std::condition_variable changed;
  DezPoolItem* ring;
  size_t capacity;
  // Index of the oldest item; the other queued ones follow it, wrapping at capacity.
  size_t head = 0;
  size_t count = 0;
  int target = 0;  // slots below it run
  bool stopping = false;
  DezPoolSlot slots[kDezThreadPoolMaxThreads];
};

namespace {

void DezPoolBody(void* user) {
  DezPoolSlot* slot = static_cast<DezPoolSlot*>(user);
  DezThreadPoolState* s = slot->pool;
  for (;;) {
    DezPoolItem item;
    {
      std::unique_lock<std::mutex> hold(s->lock);
      s->changed.wait(
          hold, [s, slot] { return s->stopping || slot->index >= s->target || s->count > 0; });
      // Tested before the queue, so a leaving or stopping worker takes no further item and queued
      // work stays where it is.
      if (s->stopping || slot->index >= s->target) return;
      item = s->ring[s->head];
      s->head = (s->head + 1) % s->capacity;
      --s->count;
    }
    s->changed.notify_all();
    // Run without the lock, so other workers can take items meanwhile and the item may itself add
    // work to the pool.
    item.work(item.user);
  }
}

bool DezPoolIsCaller(const DezPoolSlot& slot) {
  return slot.started && pthread_equal(slot.thread.handle, pthread_self());
}

// Needs config_lock held and the target already above index, or the new body would return at once.
bool DezPoolStart(DezThreadPoolState* s, int index) {
  DezPoolSlot& slot = s->slots[index];
  if (slot.started) {
    DezThreadJoin(&slot.thread);  // one that left and was not joined yet
    slot.started = false;
  }
  slot.pool = s;
  slot.index = index;
  if (DezThreadConstruct(&slot.thread, s->name, s->priority, DezPoolBody, &slot) == nullptr ||
      !DezThreadStart(&slot.thread)) {
    return false;
  }
  slot.started = true;
  return true;
}

bool DezPoolAdd(DezThreadPool* pool, DezWorkFn work, void* user, bool need_thread) {
  if (pool == nullptr || pool->state == nullptr || work == nullptr) return false;
  DezThreadPoolState* s = pool->state;
  {
    std::lock_guard<std::mutex> hold(s->lock);
    if (s->stopping || s->count == s->capacity || (need_thread && s->target == 0)) return false;
    // With capacity 3, head 2 and count 2, the queued items sit at 2 and 0, and the new one goes
    // to (2 + 2) % 3 = 1.
    s->ring[(s->head + s->count) % s->capacity] = DezPoolItem{work, user};
    ++s->count;
  }
  s->changed.notify_all();
  return true;
}

}  // namespace

DezThreadPool* DezThreadPoolConstruct(DezThreadPool* pool, const char* name, int priority,
                                      size_t queue_capacity, int threads,
                                      const DezAllocator* allocator) {
  if (pool == nullptr || queue_capacity == 0 || threads < 0 || threads > kDezThreadPoolMaxThreads ||
      priority < DezThreadGetMinPriority() || priority > DezThreadGetMaxPriority()) {
    return nullptr;
  }
  void* memory = DezAllocate(allocator, sizeof(DezThreadPoolState));
  if (memory == nullptr) return nullptr;
  void* ring = DezAllocate(allocator, queue_capacity * sizeof(DezPoolItem));
  if (ring == nullptr) {
    DezRelease(allocator, memory, sizeof(DezThreadPoolState));
    return nullptr;
  }
  DezThreadPoolState* s = new (memory) DezThreadPoolState();
  s->allocator = allocator;
  std::memset(s->name, 0, sizeof(s->name));
  if (name != nullptr) std::strncpy(s->name, name, sizeof(s->name) - 1);
  s->priority = priority;
  s->ring = static_cast<DezPoolItem*>(ring);
  s->capacity = queue_capacity;
  for (DezPoolSlot& slot : s->slots) slot.started = false;
  pool->state = s;
  if (!DezThreadPoolSetNumThreads(pool, threads)) {
    // Threads that did start are using this state, so Destruct has to stop and join them before
    // the memory goes.
    DezThreadPoolDestruct(pool);
    return nullptr;
  }
  return pool;
}

void DezThreadPoolDestruct(DezThreadPool* pool) {
  if (pool == nullptr || pool->state == nullptr) return;
  DezThreadPoolState* s = pool->state;
  {
    std::lock_guard<std::mutex> hold(s->lock);
    // Set under the lock so that a worker cannot miss it between testing its predicate and going
    // to sleep.
    s->stopping = true;
  }
  s->changed.notify_all();
  for (DezPoolSlot& slot : s->slots) {
    if (slot.started) DezThreadJoin(&slot.thread);
  }
  const DezAllocator* allocator = s->allocator;
  DezRelease(allocator, s->ring, s->capacity * sizeof(DezPoolItem));
  s->~DezThreadPoolState();
  DezRelease(allocator, s, sizeof(DezThreadPoolState));
  pool->state = nullptr;
}

bool DezThreadPoolAddWork(DezThreadPool* pool, DezWorkFn work, void* user) {
  return DezPoolAdd(pool, work, user, false);
}

bool DezThreadPoolTryAddWork(DezThreadPool* pool, DezWorkFn work, void* user) {
  return DezPoolAdd(pool, work, user, true);
}

bool DezThreadPoolSetNumThreads(DezThreadPool* pool, int threads) {
  if (pool == nullptr || pool->state == nullptr || threads < 0 ||
      threads > kDezThreadPoolMaxThreads) {
    return false;
  }
  DezThreadPoolState* s = pool->state;
  std::lock_guard<std::mutex> config(s->config_lock);
  int old;
  {
    std::lock_guard<std::mutex> hold(s->lock);
    old = s->target;
    s->target = threads;
  }
  // All waiters are woken, because the slots that must leave cannot be singled out on a shared
  // condition.
  s->changed.notify_all();
  // Going from 4 to 1 joins slots 1, 2 and 3. The state's lock is free by now, since a leaving
  // worker needs it to see the new target.
  for (int i = threads; i < old; ++i) {
    DezPoolSlot& slot = s->slots[i];
    if (!slot.started || DezPoolIsCaller(slot)) continue;  // the caller leaves after its item
    DezThreadJoin(&slot.thread);
    slot.started = false;
  }
  for (int i = old; i < threads; ++i) {
    if (DezPoolIsCaller(s->slots[i]) || !DezPoolStart(s, i)) {
      std::lock_guard<std::mutex> hold(s->lock);
      // Keeps the slots that did start: growing from 1 to 4 with slot 2 failing leaves a target of
      // 2, for slots 0 and 1.
      s->target = i;
      return false;
    }
  }
  return true;
}

int DezThreadPoolGetNumThreads(DezThreadPool* pool) {
  if (pool == nullptr || pool->state == nullptr) return 0;
  std::lock_guard<std::mutex> hold(pool->state->lock);
  return pool->state->target;
}

size_t DezThreadPoolGetPending(DezThreadPool* pool) {
  if (pool == nullptr || pool->state == nullptr) return 0;
  std::lock_guard<std::mutex> hold(pool->state->lock);
  return pool->state->count;
}

}  // namespace platform
