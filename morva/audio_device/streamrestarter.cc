/*
 * Runs restart attempts for two stream directions on one worker thread. Request gives its
 * direction a due time and wakes the worker; Loop picks the earliest due direction, calls the
 * restart function without the lock and, if that fails, books the next try through Schedule. One
 * mutex guards both directions' entries, the stop flag and the worker pointer, and Cancel and
 * Shutdown steer the loop by changing these.
 */
#include "morva/audio_device/streamrestarter.h"

#include <algorithm>

#include "morva/system/trace.h"
#include "platform/threads.h"

namespace morva {

namespace {

const char* RestarterSideName(StreamRestarter::Direction direction) {
  return direction == StreamRestarter::kRender ? "render" : "capture";
}

}  // namespace

StreamRestarter::StreamRestarter(int32_t id, RestartFunction restart)
    : StreamRestarter(id, std::move(restart), Policy()) {}

StreamRestarter::StreamRestarter(int32_t id, RestartFunction restart,
                                 Policy policy)
    : id_(id), restart_(std::move(restart)), policy_(policy) {}

StreamRestarter::~StreamRestarter() { Shutdown(); }

// A direction that has given up stays so until Cancel, or until a request comes at least settledMs
// after its last attempt.
void StreamRestarter::Request(Direction direction) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_ || sides_[direction].pending)
    return;
  Side& side = sides_[direction];
  const Clock::time_point now = Clock::now();
  // A stream that ran a good while since its last restart starts a new
  // count: stalls minutes apart are each given every attempt.
  if (side.restarted &&
      now - side.lastRestart >= std::chrono::milliseconds(policy_.settledMs)) {
    side.attempts = 0;
    side.gaveUp = false;
  }
  Schedule(direction, now);
}

void StreamRestarter::Schedule(Direction direction, Clock::time_point now) {
  Side& side = sides_[direction];
  if (side.attempts >= policy_.maxAttempts) {
    if (!side.gaveUp) {
      side.gaveUp = true;
      Trace::Add(kTraceError, kTraceAudioDevice, id_,
                 "the %s stream is not restarted again: %d attempts failed",
                 RestarterSideName(direction), side.attempts);
    }
    return;
  }
  // With the default policy the waits are 100, 200, 400 and 800 ms, then 1000, since 1600 exceeds
  // maxDelayMs. The shift limit of 20 keeps the 64-bit product from overflowing however many
  // attempts are allowed.
  const uint32_t shift = static_cast<uint32_t>(std::min(side.attempts, 20));
  const uint64_t delay = std::min<uint64_t>(
      uint64_t{policy_.firstDelayMs} << shift, policy_.maxDelayMs);
  // Set before the worker exists, which is fine because the caller holds the mutex and Loop has to
  // wait for it.
  side.pending = true;
  side.due = now + std::chrono::milliseconds(delay);
  if (!worker_) {
    try {
      worker_ = std::make_unique<std::thread>([this] { Loop(); });
    } catch (const std::exception&) {
      // Left pending, the direction would turn away later requests as duplicates, and the thread
      // would not be tried again.
      side.pending = false;
      Trace::Add(kTraceError, kTraceAudioDevice, id_,
                 "the %s stream cannot be restarted: no thread for it",
                 RestarterSideName(direction));
      return;
    }
  }
  changed_.notify_all();
}

void StreamRestarter::Cancel(Direction direction) {
  std::lock_guard<std::mutex> lock(mutex_);
  Side& side = sides_[direction];
  side.pending = false;
  side.attempts = 0;
  side.gaveUp = false;
  side.restarted = false;
}

void StreamRestarter::Shutdown() {
  std::unique_ptr<std::thread> worker;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    sides_[kRender].pending = false;
    sides_[kCapture].pending = false;
    // Moved out so that the join runs without the mutex, which Loop needs in order to end. A
    // second Shutdown, such as the destructor's, then finds no worker to join.
    worker = std::move(worker_);
  }
  changed_.notify_all();
  if (worker && worker->joinable())
    worker->join();
}

int StreamRestarter::Attempts(Direction direction) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sides_[direction].attempts;
}

void StreamRestarter::Loop() {
  platform::SetCurrentThreadName("morva_audio_restart_thread");
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    // The direction whose attempt is due first.
    int next = -1;
    for (int d = 0; d < 2; ++d) {
      if (sides_[d].pending && (next < 0 || sides_[d].due < sides_[next].due))
        next = d;
    }
    if (next < 0) {
      changed_.wait(lock);
      continue;
    }
    if (Clock::now() < sides_[next].due) {
      // A new request may be due earlier, so each wake-up picks again from both directions.
      changed_.wait_until(lock, sides_[next].due);
      continue;
    }
    const Direction direction = static_cast<Direction>(next);
    Side& side = sides_[direction];
    // Cleared before the attempt, so a request that arrives while it runs is kept as a new one.
    side.pending = false;
    const int attempt = ++side.attempts;
    lock.unlock();
    Trace::Add(kTraceWarning, kTraceAudioDevice, id_,
               "restarting the %s stream after its thread ended (attempt %d of %d)",
               RestarterSideName(direction), attempt, policy_.maxAttempts);
    const Outcome outcome = restart_(direction);
    if (outcome == kRunning) {
      Trace::Add(kTraceWarning, kTraceAudioDevice, id_, "the %s stream runs again (attempt %d)",
                 RestarterSideName(direction), attempt);
    } else if (outcome == kFailed) {
      Trace::Add(kTraceError, kTraceAudioDevice, id_,
                 "the %s stream could not be restarted (attempt %d)",
                 RestarterSideName(direction), attempt);
    } else {
      Trace::Add(kTraceDebugInfo, kTraceAudioDevice, id_,
                 "the %s stream was stopped or started meanwhile: nothing to restart",
                 RestarterSideName(direction));
    }
    // Nothing to restart counts as ok and brings no retry, yet it has used up an attempt. Success
    // does not reset the count either.
    const bool ok = outcome != kFailed;
    lock.lock();
    side.restarted = true;
    side.lastRestart = Clock::now();
    // A failed attempt is tried again, unless the stream was stopped (and
    // its count reset) meanwhile.
    if (!ok && !stopping_ && side.attempts == attempt && !side.pending)
      Schedule(direction, side.lastRestart);
  }
}

}  // namespace morva
