// The video-conferencing kit's thread pool: named threads (0 up to
// kDezThreadPoolMaxThreads, changed at any time) that run queued work items
// in order, from a bounded queue.
//
// DezThreadPoolAddWork queues even while the pool has no thread (the item
// runs once one is added) and fails only when the queue is full or the pool
// is being destructed; DezThreadPoolTryAddWork also refuses while no thread
// runs, so that its caller can do the work at once instead.
#ifndef PLATFORM_DEZ_DEZTHREADPOOL_H_
#define PLATFORM_DEZ_DEZTHREADPOOL_H_

#include <cstddef>

#include "platform/dez/dezkit.h"

namespace platform {

constexpr int kDezThreadPoolMaxThreads = 32;

typedef void (*DezWorkFn)(void* user);

struct DezThreadPoolState;
struct DezThreadPool {
  DezThreadPoolState* state;
};

// Null for a queue capacity of 0, a thread count outside
// 0..kDezThreadPoolMaxThreads, a priority outside the kit's range, no
// memory or a thread that cannot start.
DezThreadPool* DezThreadPoolConstruct(DezThreadPool* pool, const char* name, int priority,
                                      size_t queue_capacity, int threads,
                                      const DezAllocator* allocator);
// Stops and joins the threads; work still queued is dropped unrun.
void DezThreadPoolDestruct(DezThreadPool* pool);
bool DezThreadPoolAddWork(DezThreadPool* pool, DezWorkFn work, void* user);
bool DezThreadPoolTryAddWork(DezThreadPool* pool, DezWorkFn work, void* user);
// Threads leaving the pool finish their item first and are joined, unless
// the call comes from one of them (that one leaves after its item). False
// outside 0..kDezThreadPoolMaxThreads or when a new thread cannot start.
bool DezThreadPoolSetNumThreads(DezThreadPool* pool, int threads);
int DezThreadPoolGetNumThreads(DezThreadPool* pool);
// Items queued and not yet taken.
size_t DezThreadPoolGetPending(DezThreadPool* pool);

}  // namespace platform

#endif  // PLATFORM_DEZ_DEZTHREADPOOL_H_
