/*
 * Counts distinct frames over a sliding one-second window. Updates append an id and a time at the
 * tail of a fixed ring, pushing out the oldest entry when it is full; a rate query drops entries
 * older than the window from the head and returns how many remain. Both work under the tracker's
 * lock and give up with false or zero when there are no entries, so construction has to succeed
 * first. Times should not run backwards, since expiry stops at the first entry that is still
 * recent.
 */
#include "dez/session/dezframeratetracker.h"

#include <cstring>

#include "platform/dez/deztimer.h"

namespace dez {

namespace {

constexpr int64_t kDezFrameRateWindow = 1000000000;

// Allocated once and never deleted, so the mutex outlives static destruction and a late destruct
// can still lock it.
std::mutex& DezFrameRateModuleLock() {
  static std::mutex* lock = new std::mutex();
  return *lock;
}

int DezFrameRateCategory() {
  // The static initializer runs once; it registers both categories but keeps only the first
  // handle.
  static const int handle = [] {
    int h = -1;
    platform::DezLogRegisterCategory(&h, "DezFrameRateTracker", "Frame rate tracker and calculator");
    int frames = -1;
    platform::DezLogRegisterCategory(&frames, "DezFrameTracker", "Tracker of relayed/dropped frames");
    return h;
  }();
  return handle;
}

void DezFrameRateEmpty(DezFrameRateTracker* t) {
  std::memset(t->entries, 0, sizeof(DezFrameRateTrackerEntry) * kDezFrameRateTrackerEntries);
  t->head_idx = t->tail_idx = 0;
  t->count = 0;
}

}  // namespace

DezFrameRateTracker* DezFrameRateTrackerConstruct(DezFrameRateTracker* tracker,
                                                  const platform::DezAllocator* allocator) {
  if (tracker == nullptr) return nullptr;
  std::lock_guard<std::mutex> module(DezFrameRateModuleLock());
  DezFrameRateCategory();
  void* memory = platform::DezAllocate(
      allocator, sizeof(DezFrameRateTrackerEntry) * kDezFrameRateTrackerEntries);
  if (memory == nullptr) return nullptr;
  tracker->entries = static_cast<DezFrameRateTrackerEntry*>(memory);
  tracker->allocator = allocator;
  DezFrameRateEmpty(tracker);
  return tracker;
}

void DezFrameRateTrackerDestruct(DezFrameRateTracker* tracker) {
  if (tracker == nullptr || tracker->entries == nullptr) return;
  std::lock_guard<std::mutex> module(DezFrameRateModuleLock());
  std::lock_guard<std::mutex> hold(tracker->lock);
  platform::DezRelease(tracker->allocator, tracker->entries,
                       sizeof(DezFrameRateTrackerEntry) * kDezFrameRateTrackerEntries);
  tracker->entries = nullptr;
  tracker->count = 0;
}

bool DezFrameRateTrackerUpdateWithTime(DezFrameRateTracker* tracker, uint32_t frame_id,
                                       int64_t time) {
  if (tracker == nullptr) return false;
  std::lock_guard<std::mutex> hold(tracker->lock);
  if (tracker->entries == nullptr) return false;
  // A repeated id keeps its first time, so repeats do not extend a frame's stay in the window.
  for (uint32_t i = 0, idx = tracker->head_idx; i < tracker->count;
       ++i, idx = (idx + 1) % kDezFrameRateTrackerEntries) {
    if (tracker->entries[idx].frame_id == frame_id) {
      platform::DezLog(DezFrameRateCategory(), platform::DEZ_LOG_DEBUG,
                       "FrameRate Buffer update: frame [%u] was found in the buffer, not added",
                       frame_id);
      return true;
    }
  }
  // The tail index names the newest entry, not the next free slot, so it stays put when the ring
  // is empty. With 120 entries, head 0 and tail 119, the tail moves to 0, the head to 1 and the
  // count to 119 before the new entry makes it 120 again.
  if (tracker->count > 0) {
    tracker->tail_idx = (tracker->tail_idx + 1) % kDezFrameRateTrackerEntries;
    if (tracker->tail_idx == tracker->head_idx && tracker->count > 1) {
      tracker->head_idx = (tracker->head_idx + 1) % kDezFrameRateTrackerEntries;
      --tracker->count;
    }
  }
  if (tracker->count + 1 > kDezFrameRateTrackerEntries) {
    platform::DezLog(DezFrameRateCategory(), platform::DEZ_LOG_ERROR,
                     "Frame Rate Buffer overflow [count:%lu tailIdx:%lu headIdx:%lu]",
                     static_cast<unsigned long>(tracker->count),
                     static_cast<unsigned long>(tracker->tail_idx),
                     static_cast<unsigned long>(tracker->head_idx));
    platform::DezLog(DezFrameRateCategory(), platform::DEZ_LOG_ERROR, "Frame insertion failed");
    return false;
  }
  tracker->entries[tracker->tail_idx] = {frame_id, time};
  ++tracker->count;
  return true;
}

bool DezFrameRateTrackerUpdate(DezFrameRateTracker* tracker, uint32_t frame_id) {
  return DezFrameRateTrackerUpdateWithTime(tracker, frame_id,
                                           platform::DezTimeGetCurrentMonotonicTime());
}

uint32_t DezFrameRateTrackerGetFrameRateAt(DezFrameRateTracker* tracker, int64_t time) {
  if (tracker == nullptr) return 0;
  std::lock_guard<std::mutex> hold(tracker->lock);
  if (tracker->entries == nullptr || tracker->count == 0) return 0;
  // If even the newest entry is too old, the whole ring is reset at once. Past this point the
  // newest is recent, so the loop below stops at the tail at the latest.
  if (time - tracker->entries[tracker->tail_idx].time > kDezFrameRateWindow) {
    DezFrameRateEmpty(tracker);
    return 0;
  }
  // An age of exactly one second still counts: at 5.0 s, entries from 3.9, 4.0 and 4.5 s leave
  // two.
  while (time - tracker->entries[tracker->head_idx].time > kDezFrameRateWindow) {
    if (tracker->count == 0) {
      platform::DezLog(DezFrameRateCategory(), platform::DEZ_LOG_ERROR,
                       "Invalid FrameRate Buffer count");
      break;
    }
    tracker->entries[tracker->head_idx] = {0, 0};
    tracker->head_idx = (tracker->head_idx + 1) % kDezFrameRateTrackerEntries;
    --tracker->count;
  }
  return tracker->count;
}

uint32_t DezFrameRateTrackerGetFrameRate(DezFrameRateTracker* tracker) {
  return DezFrameRateTrackerGetFrameRateAt(tracker, platform::DezTimeGetCurrentMonotonicTime());
}

}  // namespace dez
