/*
 * Keeps a signal flag that one wait consumes, and can raise it from a timer thread. A Set with
 * nobody waiting is kept for the next Wait, and several before it count as one. The timer has its
 * own lock, so stopping it does not involve the waiters.
 */
#include "morva/system/eventlinux.h"

#include <chrono>
#include <system_error>

namespace morva {

EventLinux::EventLinux() = default;

EventLinux::~EventLinux() { StopTimer(); }

bool EventLinux::Set() {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _state = true;
  }
  // One waiter is enough, since the first to wake clears the flag.
  _cond.notify_one();
  return true;
}

bool EventLinux::Reset() {
  std::lock_guard<std::mutex> lock(_mutex);
  _state = false;
  return true;
}

EventTypeWrapper EventLinux::Wait(unsigned long maxTime) {
  std::unique_lock<std::mutex> lock(_mutex);
  if (maxTime == kEventInfinite) {
    _cond.wait(lock, [this] { return _state; });
  } else if (!_cond.wait_for(lock, std::chrono::milliseconds(maxTime),
                             [this] { return _state; })) {
    return kEventTimeout;
  }
  // Auto reset: this wait consumes the signal.
  _state = false;
  return kEventSignaled;
}

bool EventLinux::StartTimer(bool periodic, unsigned long time) {
  // The old thread must be joined first: assigning to a joinable std::thread ends the process.
  StopTimer();
  // A timer needs a delay of at least one millisecond.
  if (time == 0)
    return false;
  {
    std::lock_guard<std::mutex> lock(_timerMutex);
    _timerStop = false;
  }
  try {
    _timer = std::thread(&EventLinux::TimerLoop, this, periodic, time);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

bool EventLinux::StopTimer() {
  {
    std::lock_guard<std::mutex> lock(_timerMutex);
    _timerStop = true;
  }
  _timerCond.notify_all();
  if (_timer.joinable())
    _timer.join();
  return true;
}

void EventLinux::TimerLoop(bool periodic, unsigned long time) {
  const auto period = std::chrono::milliseconds(time);
  // Absolute deadlines keep a periodic timer from drifting.
  auto deadline = std::chrono::steady_clock::now() + period;
  std::unique_lock<std::mutex> lock(_timerMutex);
  for (;;) {
    if (_timerCond.wait_until(lock, deadline, [this] { return _timerStop; }))
      return;
    // Released so that Set never runs with the timer lock held.
    lock.unlock();
    Set();
    lock.lock();
    if (!periodic)
      return;
    deadline += period;
    // After a long stall, start afresh rather than firing a burst.
    const auto now = std::chrono::steady_clock::now();
    // With a period of 10 and a deadline of 110, a clock at 125 moves the deadline to 135, while
    // at 115 it stays and the timer fires at once.
    if (deadline + period < now)
      deadline = now + period;
  }
}

}  // namespace morva
