#include "morva/system/conditionvariablelinux.h"

#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "morva/system/criticalsectionlinux.h"
#include "morva/system/trace.h"

namespace morva {

namespace {

constexpr unsigned long kInfinite = 0xFFFFFFFF;

// Process-wide choice. Two creations racing may both look up, with the same
// outcome, so plain atomics are enough.
std::atomic<bool> g_library_loaded{false};
std::atomic<bool> g_native{false};
std::atomic<NativePrimitives> g_offer{NativePrimitives::kAvailable};

bool LoadSystemLibrary() {
  return g_offer.load() != NativePrimitives::kLibraryMissing;
}

bool LookUpNativeFunctions() {
  return g_offer.load() == NativePrimitives::kAvailable;
}

void ChooseOnce() {
  if (g_library_loaded.load()) return;
  if (!LoadSystemLibrary()) return;  // retried by the next creation
  g_library_loaded.store(true);
  Trace::Add(kTraceStateInfo, kTraceUtility, -1, "Loaded Kernel.dll");
  if (LookUpNativeFunctions()) {
    Trace::Add(kTraceStateInfo, kTraceUtility, -1,
               "Loaded native condition variables");
    g_native.store(true);
  }
}

}  // namespace

// The emulation's three events: wake-all of generation 0 and 1 (manual
// reset) and wake-one (auto reset), all unsignalled at first.
class ConditionVariableLinux::Events {
 public:
  enum Outcome { kWakeOne, kWakeAll, kTimeout };

  void SetWakeAll(int generation) {
    std::lock_guard<std::mutex> lock(mutex_);
    wake_all_[generation] = true;
    cond_.notify_all();
  }

  void ResetWakeAll(int generation) {
    std::lock_guard<std::mutex> lock(mutex_);
    wake_all_[generation] = false;
  }

  void SetWakeOne() {
    std::lock_guard<std::mutex> lock(mutex_);
    wake_one_ = true;
    cond_.notify_all();
  }

  // Waits for the wake-one event or the wake-all event of |generation|; the
  // wake-one event is checked first and consumed when it ends the wait.
  Outcome Wait(int generation, unsigned long max_time_in_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto ready = [&] { return wake_one_ || wake_all_[generation]; };
    if (max_time_in_ms >= kInfinite) {
      cond_.wait(lock, ready);
    } else if (!cond_.wait_for(lock, std::chrono::milliseconds(max_time_in_ms),
                               ready)) {
      return kTimeout;
    }
    if (wake_one_) {
      wake_one_ = false;
      return kWakeOne;
    }
    return kWakeAll;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  bool wake_all_[2] = {false, false};
  bool wake_one_ = false;
};

ConditionVariableWrapper* ConditionVariableWrapper::CreateConditionVariable() {
  return new ConditionVariableLinux();
}

void ConditionVariableLinux::SetNativeAvailabilityForTesting(
    NativePrimitives offer) {
  g_offer.store(offer);
  g_native.store(false);
  g_library_loaded.store(false);
}

ConditionVariableLinux::ConditionVariableLinux()
    : native_(false),
      num_waiters_{0, 0},
      eventID_(0),
      num_waiters_crit_sect_(nullptr) {
  ChooseOnce();
  native_ = g_native.load();
  if (native_) {
    // Timed sleeps measure against the monotonic clock, so changes of the
    // wall clock do not stretch or cut them.
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&cond_, &attr);
    pthread_condattr_destroy(&attr);
  } else {
    num_waiters_crit_sect_ = new CriticalSectionLinux();
    events_ = std::make_unique<Events>();
  }
}

ConditionVariableLinux::~ConditionVariableLinux() {
  if (native_) {
    pthread_cond_destroy(&cond_);
  } else {
    events_.reset();
    delete num_waiters_crit_sect_;
  }
}

void ConditionVariableLinux::Sleep(CriticalSectionWrapper& crit_sect) {
  Sleep(crit_sect, kInfinite);
}

bool ConditionVariableLinux::Sleep(CriticalSectionWrapper& crit_sect,
                                   unsigned long max_time_in_ms) {
  if (native_) {
    // The only lock implementation; its mutex is waited on directly.
    pthread_mutex_t* mutex =
        &static_cast<CriticalSectionLinux&>(crit_sect).mutex_;
    if (max_time_in_ms >= kInfinite) {
      return pthread_cond_wait(&cond_, mutex) == 0;
    }
    // steady_clock reads the monotonic clock the condition was set up with.
    const auto until = std::chrono::steady_clock::now().time_since_epoch() +
                       std::chrono::milliseconds(max_time_in_ms);
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(until);
    timespec deadline;
    deadline.tv_sec = static_cast<time_t>(secs.count());
    deadline.tv_nsec = static_cast<long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(until - secs)
            .count());
    return pthread_cond_timedwait(&cond_, mutex, &deadline) == 0;
  }

  // Count this waiter in the generation the next WakeAll will signal.
  num_waiters_crit_sect_->Enter();
  const int generation = (eventID_ == 0) ? 1 : 0;
  ++num_waiters_[generation];
  num_waiters_crit_sect_->Leave();

  crit_sect.Leave();
  const Events::Outcome outcome = events_->Wait(generation, max_time_in_ms);

  num_waiters_crit_sect_->Enter();
  --num_waiters_[generation];
  // The last waiter woken by a WakeAll resets that generation's event.
  const bool last_of_wake_all =
      outcome == Events::kWakeAll && num_waiters_[generation] == 0;
  num_waiters_crit_sect_->Leave();
  if (last_of_wake_all) events_->ResetWakeAll(generation);

  crit_sect.Enter();
  return outcome != Events::kTimeout;
}

void ConditionVariableLinux::Wake() {
  if (native_) {
    pthread_cond_signal(&cond_);
    return;
  }
  num_waiters_crit_sect_->Enter();
  if (num_waiters_[0] > 0 || num_waiters_[1] > 0) events_->SetWakeOne();
  num_waiters_crit_sect_->Leave();
}

void ConditionVariableLinux::WakeAll() {
  if (native_) {
    pthread_cond_broadcast(&cond_);
    return;
  }
  num_waiters_crit_sect_->Enter();
  eventID_ = (eventID_ == 0) ? 1 : 0;
  if (num_waiters_[eventID_] > 0) events_->SetWakeAll(eventID_);
  num_waiters_crit_sect_->Leave();
}

}  // namespace morva
