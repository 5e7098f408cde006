// The video-conferencing kit's bounded queue of pointers between threads.
// Pushing waits while the queue is full and fails once the queue is
// stopped; popping waits for an item and reports the stop; stopping wakes
// every waiter. Items still queued at the stop stay for DezQueueTryPop.
#ifndef PLATFORM_DEZ_DEZQUEUE_H_
#define PLATFORM_DEZ_DEZQUEUE_H_

#include <cstddef>

#include "platform/dez/dezkit.h"

namespace platform {

enum DezQueueResult { DEZ_QUEUE_OK = 0, DEZ_QUEUE_EMPTY = 1, DEZ_QUEUE_STOPPED = 3 };

struct DezQueueState;
struct DezQueue {
  DezQueueState* state;
};

// Null (|queue| untouched) for a capacity of 0 or no memory.
DezQueue* DezQueueConstruct(DezQueue* queue, size_t capacity, const DezAllocator* allocator);
// Items still queued are dropped (not freed: they belong to the caller).
void DezQueueDestruct(DezQueue* queue);
// False once stopped (the item is not queued).
bool DezQueuePush(DezQueue* queue, void* item);
// DEZ_QUEUE_OK with the oldest item, or DEZ_QUEUE_STOPPED.
int DezQueuePop(DezQueue* queue, void** item);
// DEZ_QUEUE_OK with the oldest item or DEZ_QUEUE_EMPTY; never waits.
int DezQueueTryPop(DezQueue* queue, void** item);
void DezQueueStop(DezQueue* queue);
size_t DezQueueSize(DezQueue* queue);

}  // namespace platform

#endif  // PLATFORM_DEZ_DEZQUEUE_H_
