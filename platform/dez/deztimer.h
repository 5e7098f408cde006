// The video-conferencing kit's clock and timers. Kit times are signed 64-bit
// monotonic nanoseconds; kDezTimeInfinite stands for an unknown time.
//
// Timers run on their timer manager's first thread, ordered by expiry in a
// min-heap and waited for with a timerfd (sub-millisecond expiries keep
// their precision). A timer fires once per start; its callback may start it
// again, stop it or destroy it. Callbacks of one timer never overlap. Stop
// and destruct return only once the timer's callback is not running, unless
// they are called from that callback. Timers are destroyed before their
// manager. Expiries are on the real monotonic clock.
#ifndef PLATFORM_DEZ_DEZTIMER_H_
#define PLATFORM_DEZ_DEZTIMER_H_

#include <cstddef>
#include <cstdint>

#include "platform/dez/dezkit.h"

namespace platform {

constexpr int64_t kDezTimeInfinite = INT64_MAX;

// Nanoseconds of the monotonic clock (the process's fake clock while a test
// sets one).
int64_t DezTimeGetCurrentMonotonicTime();

// The local calendar text ("%Y-%m-%d %H:%M:%S", at most 32 characters with
// its terminator) of a kit wall-clock time (ns since 1970-01-01); false,
// with "Invalid time", when it cannot be converted.
constexpr size_t kDezCalendarTextLength = 32;
bool DezTimeToCalendarText(int64_t time, char* out, size_t room);

struct DezTimer;
struct DezTimerState;
typedef void (*DezTimerCallback)(DezTimer* timer, void* user);

struct DezTimer {
  uint32_t header;
  DezTimerState* state;
};

// False for a missing manager or callback, or without memory (nothing to
// destroy then).
bool DezTimerConstruct(DezTimer* timer, DezTimerManager* manager, DezTimerCallback callback,
                       void* user, const DezAllocator* allocator);
// Stops it and frees it; from its own callback the memory goes once the
// callback returns.
void DezTimerDestruct(DezTimer* timer);
// (Re)arms it |delay| ns from now (at once for 0 or less).
bool DezTimerStart(DezTimer* timer, int64_t delay);
// (Re)arms it at the monotonic time |expiry|.
bool DezTimerStartAt(DezTimer* timer, int64_t expiry);
void DezTimerStop(DezTimer* timer);
bool DezTimerIsArmed(const DezTimer* timer);

// The manager's timer queue (for the manager itself).
struct DezTimerQueue;
DezTimerQueue* DezTimerQueueCreate(const DezAllocator* allocator);
// Runs the timers on the calling thread until DezTimerQueueQuit.
void DezTimerQueueRun(DezTimerQueue* queue);
void DezTimerQueueQuit(DezTimerQueue* queue);
void DezTimerQueueDestroy(DezTimerQueue* queue, const DezAllocator* allocator);
DezTimerQueue* DezTimerManagerGetQueue(const DezTimerManager* manager);

}  // namespace platform

#endif  // PLATFORM_DEZ_DEZTIMER_H_
