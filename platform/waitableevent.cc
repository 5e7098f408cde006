/*
 * Implements events on an eventfd counter, where nonzero means signalled. Setting adds one and a
 * read zeroes it; waiting polls the descriptors, then claims an auto-reset signal by reading it,
 * while a manual one stays set until reset.
 */
#include "platform/waitableevent.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

namespace platform {

namespace {

// Monotonic, so changes to the wall clock don't stretch or shorten a wait.
int64_t WaitEventNowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

WaitableEvent::WaitableEvent(Reset reset)
    : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), reset_(reset) {}

WaitableEvent::~WaitableEvent() {
  if (fd_ >= 0)
    close(fd_);
}

bool WaitableEvent::Set() {
  if (fd_ < 0)
    return false;
  const uint64_t one = 1;
  // A full counter is still signalled.
  return write(fd_, &one, sizeof(one)) == sizeof(one) || errno == EAGAIN;
}

void WaitableEvent::ResetEvent() {
  uint64_t value;
  if (fd_ >= 0)
    (void)!read(fd_, &value, sizeof(value));
}

// One read takes the whole count, so several Set calls before it release a single waiter. The
// descriptor is non-blocking: with nothing to take, this returns false at once.
bool WaitableEvent::TryConsume() {
  uint64_t value;
  return fd_ >= 0 && read(fd_, &value, sizeof(value)) == sizeof(value);
}

int WaitForAnyEvent(WaitableEvent* const* events, size_t count,
                    uint32_t timeout_ms) {
  constexpr size_t kMaxEvents = 8;
  if (count == 0 || count > kMaxEvents)
    return kWaitFailed;
  pollfd fds[kMaxEvents];
  for (size_t i = 0; i < count; ++i) {
    if (events[i] == nullptr || !events[i]->valid())
      return kWaitFailed;
    fds[i] = {events[i]->fd(), POLLIN, 0};
  }
  // Fixed once so retries share one budget: a 100 ms wait interrupted after 30 ms polls again for
  // about 70.
  const int64_t deadline = WaitEventNowMs() + timeout_ms;
  for (;;) {
    int wait_ms = -1;
    if (timeout_ms != kWaitInfinite) {
      const int64_t left = deadline - WaitEventNowMs();
      wait_ms = left < 0 ? 0 : static_cast<int>(left);
    }
    const int n = poll(fds, static_cast<nfds_t>(count), wait_ms);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return kWaitFailed;
    }
    if (n == 0)
      return kWaitTimeout;
    // The lowest index wins when several are signalled.
    for (size_t i = 0; i < count; ++i) {
      if ((fds[i].revents & POLLIN) == 0)
        continue;
      // Another waiter may have taken an auto-reset signal meanwhile.
      if (events[i]->manual() || events[i]->TryConsume())
        return static_cast<int>(i);
    }
    // No signal could be claimed, so poll again for the time left.
    for (size_t i = 0; i < count; ++i)
      fds[i].revents = 0;
  }
}

int WaitForEvent(WaitableEvent* event, uint32_t timeout_ms) {
  return WaitForAnyEvent(&event, 1, timeout_ms);
}

}  // namespace platform
