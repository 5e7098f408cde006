// The number of distinct frames seen during the last second: a ring of the
// 120 newest frame ids with their times. Safe to use from several threads.
#ifndef DEZ_SESSION_DEZFRAMERATETRACKER_H_
#define DEZ_SESSION_DEZFRAMERATETRACKER_H_

#include <cstdint>
#include <mutex>

#include "platform/dez/dezkit.h"

namespace dez {

constexpr uint32_t kDezFrameRateTrackerEntries = 120;

struct DezFrameRateTrackerEntry {
  uint32_t frame_id;
  int64_t time;
};

struct DezFrameRateTracker {
  DezFrameRateTrackerEntry* entries = nullptr;
  uint32_t head_idx = 0;
  uint32_t tail_idx = 0;
  uint32_t count = 0;
  std::mutex lock;
  const platform::DezAllocator* allocator = nullptr;
};

// Null when the entries cannot be allocated.
DezFrameRateTracker* DezFrameRateTrackerConstruct(DezFrameRateTracker* tracker,
                                                  const platform::DezAllocator* allocator);
void DezFrameRateTrackerDestruct(DezFrameRateTracker* tracker);
// Records frame |frame_id| once: true also when it is already present.
bool DezFrameRateTrackerUpdateWithTime(DezFrameRateTracker* tracker, uint32_t frame_id,
                                       int64_t time);
bool DezFrameRateTrackerUpdate(DezFrameRateTracker* tracker, uint32_t frame_id);
// Frames within the second before |time|.
uint32_t DezFrameRateTrackerGetFrameRateAt(DezFrameRateTracker* tracker, int64_t time);
uint32_t DezFrameRateTrackerGetFrameRate(DezFrameRateTracker* tracker);

}  // namespace dez

#endif  // DEZ_SESSION_DEZFRAMERATETRACKER_H_
