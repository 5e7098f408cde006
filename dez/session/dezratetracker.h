// Sums of amounts (bits, packets, bytes, delays) over a sliding time window,
// kept in 50 time buckets: the rate per second, the average and the largest
// amount per sample. Its buckets are allocated by the first update; it is
// inert before that and again after destruction (queries answer 0, updates
// are logged and ignored). Safe to use from several threads.
#ifndef DEZ_SESSION_DEZRATETRACKER_H_
#define DEZ_SESSION_DEZRATETRACKER_H_

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/dez/dezkit.h"

namespace dez {

constexpr uint32_t DEZ_RATE_TRACKER_NumSampleBuckets = 50;

struct DezRateTrackerBucket {
  int64_t start_time;
  int64_t last_time;
  uint32_t total;
  uint32_t largest;
  uint32_t num_samples;
};
static_assert(sizeof(DezRateTrackerBucket) == 32, "a bucket is 32 bytes");

struct DezRateTracker {
  DezRateTrackerBucket* sample_bucket = nullptr;
  std::atomic<bool> constructed{false};
  bool destroying = false;
  uint32_t tail_idx = 0;
  uint32_t head_idx = 0;
  uint32_t total = 0;
  uint32_t sample_count = 0;
  std::atomic<uint32_t> bucket_count{0};
  std::mutex lock;
  int64_t window = 0;
  const platform::DezAllocator* allocator = nullptr;
};

DezRateTracker* DezRateTrackerConstruct(DezRateTracker* tracker, int64_t window,
                                        const platform::DezAllocator* allocator);
void DezRateTrackerDestruct(DezRateTracker* tracker);
void DezRateTrackerReset(DezRateTracker* tracker);
int64_t DezRateTrackerGetWindow(const DezRateTracker* tracker);
// Adds |amount| at |time| (ns); returns 0.
uint32_t DezRateTrackerUpdate(DezRateTracker* tracker, uint32_t amount, int64_t time);
uint32_t DezRateTrackerUpdateAndGetRate(DezRateTracker* tracker, uint32_t amount, int64_t time);
uint32_t DezRateTrackerUpdateNow(DezRateTracker* tracker, uint32_t amount);
// Amount per second over the window at |time| (saturated to 32 bits).
uint32_t DezRateTrackerGetRateAt(DezRateTracker* tracker, int64_t time);
uint32_t DezRateTrackerGetRate(DezRateTracker* tracker);
uint32_t DezRateTrackerGetAverageAt(DezRateTracker* tracker, int64_t time);
// The largest single amount of the buckets before the newest one.
uint32_t DezRateTrackerGetMaxAt(DezRateTracker* tracker, int64_t time);
// Amount per second over the time the samples cover, at now.
uint32_t DezRateTrackerGetCount(DezRateTracker* tracker);

}  // namespace dez

#endif  // DEZ_SESSION_DEZRATETRACKER_H_
