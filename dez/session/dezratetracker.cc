/*
 * Amounts are summed over a sliding window in a ring of time buckets, where head_idx is the oldest
 * bucket and tail_idx the newest. DezRateTrackerConstruct has to come first. The updates go
 * through DezRateAdd, which allocates the ring when needed and puts each sample into the newest
 * bucket or opens another one. Queries first discard what has left the window, so they change the
 * tracker too, and then answer from the running totals. The ring and its totals change under the
 * tracker's lock, while constructed and bucket_count are atomic so that an idle tracker can be
 * answered without it.
 */
#include "dez/session/dezratetracker.h"

#include <cinttypes>
#include <cstring>

#include "platform/dez/deztimer.h"

namespace dez {

namespace {

constexpr int64_t kDezRateNanosPerSecond = 1000000000;

std::mutex& DezRateTrackerModuleLock() {
  // Allocated once and not deleted, so the mutex stays usable while static objects are destroyed
  // at exit. Construct and destruct take it before the tracker's own lock; keep that order.
  static std::mutex* lock = new std::mutex();
  return *lock;
}

int DezRateTrackerCategory() {
  static const int handle = [] {
    int h = -1;
    platform::DezLogRegisterCategory(&h, "DezRateTracker", "Rate tracker and calculator");
    return h;
  }();
  return handle;
}

int64_t DezRateBucketDuration(const DezRateTracker* t) {
  // The division truncates: a window of 1 s gives 20 ms, and a window under 50 ns gives 0, so that
  // any later time opens a new bucket.
  return t->window / DEZ_RATE_TRACKER_NumSampleBuckets;
}

DezRateTrackerBucket* DezRateNewest(DezRateTracker* t) { return &t->sample_bucket[t->tail_idx]; }

// Under the lock.
void DezRateEmpty(DezRateTracker* t) {
  if (t->sample_bucket != nullptr) {
    std::memset(t->sample_bucket, 0, sizeof(DezRateTrackerBucket) * DEZ_RATE_TRACKER_NumSampleBuckets);
  }
  t->tail_idx = t->head_idx = 0;
  t->total = 0;
  t->sample_count = 0;
  t->bucket_count = 0;
}

// Takes the oldest bucket out of the running totals before clearing it, which keeps them equal to
// the sums over the ring. The cleared slot matters to DezRateAdd, which recognizes a fresh bucket
// by num_samples being 0.
void DezRateDropOldest(DezRateTracker* t) {
  DezRateTrackerBucket* oldest = &t->sample_bucket[t->head_idx];
  t->total -= oldest->total;
  t->sample_count -= oldest->num_samples;
  std::memset(oldest, 0, sizeof(*oldest));
  t->bucket_count = t->bucket_count - 1;
  if (t->bucket_count == 0) {
    DezRateEmpty(t);
  } else {
    t->head_idx = (t->head_idx + 1) % DEZ_RATE_TRACKER_NumSampleBuckets;
  }
}

void DezRateLogTimeBack(int64_t back) {
  // The remainder is printed as microseconds: 1,234,567 ns reads as 1.234 ms.
  platform::DezLog(DezRateTrackerCategory(), platform::DEZ_LOG_WARNING,
                   "Time has gone back by %d.%03d ms", static_cast<int>(back / 1000000),
                   static_cast<int>(back / 1000 % 1000));
}

// Under the lock: drops what lies outside the window at |time|.
void DezRateDropOld(DezRateTracker* t, int64_t time) {
  if (t->bucket_count == 0) return;
  const DezRateTrackerBucket* newest = DezRateNewest(t);
  // Times up to one bucket duration before the newest sample are accepted and drop nothing; a
  // larger step back makes the stored times useless for comparison, so everything goes.
  if (time >= newest->last_time) {
    if (time - newest->last_time > t->window) {
      DezRateEmpty(t);
      return;
    }
    // A bucket leaves as a whole, judged by its first sample, so later samples still inside the
    // window go with it. An age of exactly the window stays.
    while (t->bucket_count > 0 && time - t->sample_bucket[t->head_idx].start_time > t->window) {
      DezRateDropOldest(t);
    }
  } else if (newest->last_time - time > DezRateBucketDuration(t)) {
    DezRateLogTimeBack(newest->last_time - time);
    DezRateEmpty(t);
  }
}

uint32_t DezRateSaturate(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v); }

// Under the lock.
uint32_t DezRateAt(DezRateTracker* t, int64_t time) {
  DezRateDropOld(t, time);
  if (t->bucket_count == 0 || t->window <= 0) return 0;
  // The product fits in 64 bits, since a 32-bit total times 10^9 is below 2^63. The divisor is the
  // full window even when the samples cover less of it.
  return DezRateSaturate(static_cast<uint64_t>(t->total) * kDezRateNanosPerSecond /
                         static_cast<uint64_t>(t->window));
}

// A check without the lock. The tracker may be destructed right after it, so callers test
// constructed again once they hold the lock.
bool DezRateInUse(const DezRateTracker* t) {
  return t != nullptr && t->constructed.load(std::memory_order_acquire) &&
         t->bucket_count.load(std::memory_order_relaxed) > 0;
}

uint32_t DezRateAdd(DezRateTracker* t, uint32_t amount, int64_t time, bool want_rate) {
  if (t == nullptr) return 0;
  std::lock_guard<std::mutex> hold(t->lock);
  // The flag stays set until the next construct. Without this test, an update after destruction
  // would find constructed false and allocate a new ring.
  if (t->destroying) {
    platform::DezLog(DezRateTrackerCategory(), platform::DEZ_LOG_WARNING,
                     "Rate Tracker internal construction failed: the object is being destructed");
    return 0;
  }
  if (!t->constructed) {
    if (t->sample_bucket != nullptr) {
      platform::DezLog(DezRateTrackerCategory(), platform::DEZ_LOG_WARNING,
                       "Double memory allocation attempt");
      return 0;
    }
    const size_t size = sizeof(DezRateTrackerBucket) * DEZ_RATE_TRACKER_NumSampleBuckets;
    // If this fails, constructed stays false, so this sample is lost but the next update tries
    // again.
    t->sample_bucket = static_cast<DezRateTrackerBucket*>(platform::DezAllocate(t->allocator, size));
    if (t->sample_bucket == nullptr) {
      platform::DezLog(DezRateTrackerCategory(), platform::DEZ_LOG_WARNING,
                       "Failed to update Rate Tracker: buffer is not allocated");
      return 0;
    }
    DezRateEmpty(t);
    t->constructed = true;
  }
  if (t->bucket_count > 0) {
    DezRateTrackerBucket* newest = DezRateNewest(t);
    if (newest->last_time - time > DezRateBucketDuration(t)) {
      DezRateLogTimeBack(newest->last_time - time);
      DezRateEmpty(t);
    } else {
      // A small step back counts as 0 and joins the newest bucket. With 20 ms buckets, samples at
      // 0, 10 and 20 ms share one and 30 ms opens the next.
      const int64_t since = time - newest->start_time;
      if ((since < 0 ? 0 : since) > DezRateBucketDuration(t)) {
        t->tail_idx = (t->tail_idx + 1) % DEZ_RATE_TRACKER_NumSampleBuckets;
        // Meeting the head means all 50 slots are taken. Dropping the oldest clears this slot for
        // the new sample and moves the head on; otherwise the sample would be merged into the
        // oldest data.
        if (t->tail_idx == t->head_idx) DezRateDropOldest(t);
      }
    }
  }
  DezRateTrackerBucket* bucket = DezRateNewest(t);
  // This is the time of the latest call, not the largest one, so after a small step back it can
  // lie before start_time.
  bucket->last_time = time;
  // An opened bucket is counted here, at its first sample, and not where tail_idx moves.
  if (bucket->num_samples == 0) {
    bucket->start_time = time;
    t->bucket_count = t->bucket_count + 1;
  }
  ++bucket->num_samples;
  bucket->total += amount;
  if (amount > bucket->largest) bucket->largest = amount;
  ++t->sample_count;
  t->total += amount;
  // Without want_rate, buckets that have aged out remain until a query or until the ring needs
  // their slot.
  return want_rate ? DezRateAt(t, time) : 0;
}

}  // namespace

// Allocates nothing. Use it on a new or destructed tracker, because the bucket pointer is
// overwritten without a release. The allocator pointer is kept and must stay valid until
// destruction.
DezRateTracker* DezRateTrackerConstruct(DezRateTracker* tracker, int64_t window,
                                        const platform::DezAllocator* allocator) {
  if (tracker == nullptr) return nullptr;
  std::lock_guard<std::mutex> module(DezRateTrackerModuleLock());
  DezRateTrackerCategory();
  std::lock_guard<std::mutex> hold(tracker->lock);
  tracker->sample_bucket = nullptr;
  tracker->constructed = false;
  tracker->destroying = false;
  tracker->tail_idx = tracker->head_idx = 0;
  tracker->total = 0;
  tracker->sample_count = 0;
  tracker->bucket_count = 0;
  tracker->window = window;
  tracker->allocator = allocator;
  return tracker;
}

// May be called twice: the second call finds no buckets to release.
void DezRateTrackerDestruct(DezRateTracker* tracker) {
  if (tracker == nullptr) return;
  std::lock_guard<std::mutex> module(DezRateTrackerModuleLock());
  std::lock_guard<std::mutex> hold(tracker->lock);
  tracker->destroying = true;
  if (tracker->sample_bucket != nullptr) {
    platform::DezRelease(tracker->allocator, tracker->sample_bucket,
                         sizeof(DezRateTrackerBucket) * DEZ_RATE_TRACKER_NumSampleBuckets);
    tracker->sample_bucket = nullptr;
  }
  tracker->bucket_count = 0;
  tracker->total = 0;
  tracker->sample_count = 0;
  tracker->constructed = false;
}

void DezRateTrackerReset(DezRateTracker* tracker) {
  if (!DezRateInUse(tracker)) return;
  std::lock_guard<std::mutex> hold(tracker->lock);
  if (tracker->constructed) DezRateEmpty(tracker);
}

int64_t DezRateTrackerGetWindow(const DezRateTracker* tracker) {
  return tracker == nullptr ? 0 : tracker->window;
}

uint32_t DezRateTrackerUpdate(DezRateTracker* tracker, uint32_t amount, int64_t time) {
  return DezRateAdd(tracker, amount, time, false);
}

uint32_t DezRateTrackerUpdateAndGetRate(DezRateTracker* tracker, uint32_t amount, int64_t time) {
  return DezRateAdd(tracker, amount, time, true);
}

uint32_t DezRateTrackerUpdateNow(DezRateTracker* tracker, uint32_t amount) {
  return DezRateTrackerUpdate(tracker, amount, platform::DezTimeGetCurrentMonotonicTime());
}

uint32_t DezRateTrackerGetRateAt(DezRateTracker* tracker, int64_t time) {
  if (!DezRateInUse(tracker)) return 0;
  std::lock_guard<std::mutex> hold(tracker->lock);
  if (!tracker->constructed) return 0;
  return DezRateAt(tracker, time);
}

uint32_t DezRateTrackerGetRate(DezRateTracker* tracker) {
  return DezRateTrackerGetRateAt(tracker, platform::DezTimeGetCurrentMonotonicTime());
}

uint32_t DezRateTrackerGetAverageAt(DezRateTracker* tracker, int64_t time) {
  if (!DezRateInUse(tracker)) return 0;
  std::lock_guard<std::mutex> hold(tracker->lock);
  if (!tracker->constructed) return 0;
  DezRateDropOld(tracker, time);
  return tracker->sample_count == 0 ? 0 : tracker->total / tracker->sample_count;
}

uint32_t DezRateTrackerGetMaxAt(DezRateTracker* tracker, int64_t time) {
  if (!DezRateInUse(tracker)) return 0;
  std::lock_guard<std::mutex> hold(tracker->lock);
  if (!tracker->constructed) return 0;
  DezRateDropOld(tracker, time);
  uint32_t largest = 0;
  uint32_t idx = tracker->head_idx;
  // Stops before the newest bucket, so a single bucket gives 0. Writing i + 1 on the left avoids
  // an unsigned underflow when bucket_count is 0.
  for (uint32_t i = 0; i + 1 < tracker->bucket_count; ++i) {
    if (tracker->sample_bucket[idx].largest > largest) largest = tracker->sample_bucket[idx].largest;
    idx = (idx + 1) % DEZ_RATE_TRACKER_NumSampleBuckets;
  }
  return largest;
}

uint32_t DezRateTrackerGetCount(DezRateTracker* tracker) {
  if (!DezRateInUse(tracker)) return 0;
  std::lock_guard<std::mutex> hold(tracker->lock);
  if (!tracker->constructed) return 0;
  DezRateDropOld(tracker, platform::DezTimeGetCurrentMonotonicTime());
  if (tracker->bucket_count == 0) return 0;
  const int64_t covered =
      DezRateNewest(tracker)->last_time - tracker->sample_bucket[tracker->head_idx].start_time;
  // A lone sample covers no time, and a small step back can make the span negative; both would
  // break the unsigned division below.
  if (covered <= 0) return 0;
  return DezRateSaturate(static_cast<uint64_t>(tracker->total) * kDezRateNanosPerSecond /
                         static_cast<uint64_t>(covered));
}

}  // namespace dez
