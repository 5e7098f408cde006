/*
 * Keeps a bounded count under a mutex, with a condition variable for threads that find it at 0.
 * Release raises the count and wakes one waiter, while Wait and TryWait lower it, so it stays
 * within 0 to maximum. The state lives in a block from the caller's allocator, and the calls
 * between Construct and Destruct use it unchecked, so they need a successful Construct first.
 */
#include "platform/dez/dezsemaphore.h"

#include <condition_variable>
#include <mutex>
#include <new>

namespace platform {

struct DezSemaphoreState {
  const DezAllocator* allocator;
  std::mutex lock;
  std::condition_variable raised;
  uint32_t count;
  uint32_t maximum;
};

DezSemaphore* DezSemaphoreConstruct(DezSemaphore* semaphore, uint32_t initial, uint32_t maximum,
                                    const DezAllocator* allocator) {
  if (semaphore == nullptr || maximum == 0 || initial > maximum) return nullptr;
  void* memory = DezAllocate(allocator, sizeof(DezSemaphoreState));
  if (memory == nullptr) return nullptr;
  DezSemaphoreState* s = new (memory) DezSemaphoreState();
  s->allocator = allocator;
  s->count = initial;
  s->maximum = maximum;
  semaphore->state = s;
  return semaphore;
}

void DezSemaphoreDestruct(DezSemaphore* semaphore) {
  if (semaphore == nullptr || semaphore->state == nullptr) return;
  DezSemaphoreState* s = semaphore->state;
  // Copied out because the state holding this pointer is destroyed before its block is released.
  const DezAllocator* allocator = s->allocator;
  s->~DezSemaphoreState();
  DezRelease(allocator, s, sizeof(DezSemaphoreState));
  semaphore->state = nullptr;
}

bool DezSemaphoreRelease(DezSemaphore* semaphore) {
  DezSemaphoreState* s = semaphore->state;
  // Notified under the lock: a waiter that destroys the semaphore once it
  // wakes cannot do so while this call still touches it.
  std::lock_guard<std::mutex> hold(s->lock);
  if (s->count >= s->maximum) return false;
  ++s->count;
  s->raised.notify_one();
  return true;
}

void DezSemaphoreWait(DezSemaphore* semaphore) {
  DezSemaphoreState* s = semaphore->state;
  std::unique_lock<std::mutex> hold(s->lock);
  // The predicate is tested again after each wakeup, since a wakeup may be spurious or a TryWait
  // may have taken the count first.
  s->raised.wait(hold, [s] { return s->count > 0; });
  --s->count;
}

bool DezSemaphoreTryWait(DezSemaphore* semaphore) {
  DezSemaphoreState* s = semaphore->state;
  std::lock_guard<std::mutex> hold(s->lock);
  if (s->count == 0) return false;
  --s->count;
  return true;
}

}  // namespace platform
