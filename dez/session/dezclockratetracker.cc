#include "dez/session/dezclockratetracker.h"

#include <cinttypes>

namespace dez {

namespace {

int DezClockRateCategory() {
  static const int handle = [] {
    int h = -1;
    platform::DezLogRegisterCategory(&h, "DezRateTracker", "Rate tracker and calculator");
    return h;
  }();
  return handle;
}

}  // namespace

DezClockRateTracker* DezClockRateTrackerConstruct(DezClockRateTracker* tracker,
                                                  size_t history_window_size,
                                                  const platform::DezAllocator* allocator) {
  if (tracker == nullptr) return nullptr;
  platform::DezDequeConstruct(&tracker->samples, allocator);
  tracker->allocator = allocator;
  tracker->history_window_size = history_window_size;
  return tracker;
}

void DezClockRateTrackerDestruct(DezClockRateTracker* tracker) {
  platform::DezDequeDestruct(&tracker->samples);
}

void DezClockRateTrackerClear(DezClockRateTracker* tracker) {
  platform::DezDequeClear(&tracker->samples);
}

bool DezClockRateTrackerUpdate(DezClockRateTracker* tracker, uint32_t timestamp, int64_t time) {
  if (tracker->history_window_size == 0) return true;
  const bool full = platform::DezDequeSize(&tracker->samples) >= tracker->history_window_size;
  if (full) {
    // Room is there already: the push after the pop never allocates.
    platform::DezDequePopFront(&tracker->samples);
  }
  return platform::DezDequePushBack(&tracker->samples, DezClockRateSample{time, timestamp});
}

uint32_t DezClockRateTrackerGetRate(const DezClockRateTracker* tracker, uint32_t timestamp,
                                    int64_t time) {
  int64_t sum = 0;
  uint64_t counted = 0;
  for (size_t i = 0; i < platform::DezDequeSize(&tracker->samples); ++i) {
    const DezClockRateSample* sample = platform::DezDequeAt(&tracker->samples, i);
    if (sample->time == time) {
      if (sample->timestamp != timestamp) {
        platform::DezLog(DezClockRateCategory(), platform::DEZ_LOG_WARNING,
                         "Clock rate tracker previous sample %lu and current sample %lu are both at "
                         "monotonic time %lld.%09ld -- time resolution problem?",
                         static_cast<unsigned long>(sample->timestamp),
                         static_cast<unsigned long>(timestamp),
                         static_cast<long long>(time / 1000000000),
                         static_cast<long>(time % 1000000000));
      }
      continue;
    }
    const int64_t ticks = static_cast<int32_t>(timestamp - sample->timestamp);
    // |ticks| is below 2^31 and the factor 10^9 below 2^30: no overflow.
    const int64_t rate = ticks * 1000000000 / (time - sample->time);
    // The sum is 64 bits and saturates, where it could be 32 bits: the time
    // stamps are the peer's, and a few samples far apart in them would wrap
    // a 32-bit sum into a plainly wrong rate.
    if (__builtin_add_overflow(sum, rate, &sum)) sum = rate > 0 ? INT64_MAX : INT64_MIN;
    ++counted;
  }
  // A sum of 0 or below (time stamps that ran backwards) gives no rate, where
  // dividing it as unsigned would give one of billions of Hz; a mean past
  // 32 bits is capped rather than wrapped.
  if (counted == 0 || sum <= 0) return 0;
  const uint64_t mean = static_cast<uint64_t>(sum) / counted;
  return mean > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(mean);
}

}  // namespace dez
