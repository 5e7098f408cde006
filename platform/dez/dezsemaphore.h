// The video-conferencing kit's counting semaphore with a maximum count.
#ifndef PLATFORM_DEZ_DEZSEMAPHORE_H_
#define PLATFORM_DEZ_DEZSEMAPHORE_H_

#include <cstdint>

#include "platform/dez/dezkit.h"

namespace platform {

struct DezSemaphoreState;
struct DezSemaphore {
  DezSemaphoreState* state;
};

// Null for an initial count above the maximum, a maximum of 0 or no memory.
DezSemaphore* DezSemaphoreConstruct(DezSemaphore* semaphore, uint32_t initial, uint32_t maximum,
                                    const DezAllocator* allocator);
void DezSemaphoreDestruct(DezSemaphore* semaphore);
// Adds one to the count; false (nothing added) at the maximum.
bool DezSemaphoreRelease(DezSemaphore* semaphore);
// Waits until the count is above 0 and takes one.
void DezSemaphoreWait(DezSemaphore* semaphore);
// Takes one when the count is above 0; never waits.
bool DezSemaphoreTryWait(DezSemaphore* semaphore);

}  // namespace platform

#endif  // PLATFORM_DEZ_DEZSEMAPHORE_H_
