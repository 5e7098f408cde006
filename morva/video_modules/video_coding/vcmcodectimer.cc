/*
 * Filters decode times into one allowance. After the first sample, which is skipped, StopTimer
 * passes each one through MaxFilter to the window history and then recomputes the result at once,
 * so RequiredDecodeTimeMs only reads a stored value.
 */
#include "morva/video_modules/video_coding/vcmcodectimer.h"

namespace morva {

namespace {
constexpr int64_t kCodecTimerShortWindowMs = 1000;
constexpr int64_t kCodecTimerHistoryMs = 20000;
}  // namespace

VCMCodecTimer::VCMCodecTimer() { Reset(); }

void VCMCodecTimer::Reset() {
  filteredMax_ = 0;
  firstDecodeTime_ = true;
  shortMax_ = 0;
  for (MaxDecodeTimeEntry& entry : history_) {
    entry.shortMaxDecodeTimeMs = 0;
    entry.timeMs = -1;
  }
}

int32_t VCMCodecTimer::StopTimer(int64_t startTimeMs, int64_t nowMs) {
  const int32_t decodeTime = static_cast<int32_t>(nowMs - startTimeMs);
  MaxFilter(decodeTime, nowMs);
  return decodeTime;
}

void VCMCodecTimer::MaxFilter(int32_t decodeTime, int64_t nowMs) {
  if (firstDecodeTime_) {
    // The first decode is often slow (set-up): it does not count.
    firstDecodeTime_ = false;
    return;
  }
  UpdateMaxHistory(decodeTime, nowMs);
  ProcessHistory(nowMs);
}

void VCMCodecTimer::UpdateMaxHistory(int32_t decodeTime, int64_t nowMs) {
  if (history_[0].timeMs >= 0 &&
      nowMs - history_[0].timeMs < kCodecTimerShortWindowMs) {
    if (decodeTime > shortMax_) shortMax_ = decodeTime;
    return;
  }
  if (history_[0].timeMs == -1) {
    shortMax_ = decodeTime;
  } else {
    // Moves from the end, so no entry is overwritten before it has been copied; the oldest one
    // drops out and index 0 becomes free for the newest.
    for (int i = kMaxHistory - 1; i > 0; --i) history_[i] = history_[i - 1];
  }
  if (shortMax_ == 0) shortMax_ = decodeTime;
  history_[0].shortMaxDecodeTimeMs = shortMax_;
  history_[0].timeMs = nowMs;
  shortMax_ = 0;
}

void VCMCodecTimer::ProcessHistory(int64_t nowMs) {
  // The running maximum of the open window is not in the history yet, so the search starts from
  // it. With 12 running and entries of 30 (5 s old) and 50 (21 s old), the result is 30.
  filteredMax_ = shortMax_;
  for (const MaxDecodeTimeEntry& entry : history_) {
    // Entries run from new to old with the empty ones last, so the first empty or expired entry
    // ends the search.
    if (entry.timeMs == -1 || nowMs - entry.timeMs > kCodecTimerHistoryMs)
      break;
    if (entry.shortMaxDecodeTimeMs > filteredMax_) {
      filteredMax_ = entry.shortMaxDecodeTimeMs;
    }
  }
}

int32_t VCMCodecTimer::RequiredDecodeTimeMs(VideoFrameType) const {
  return filteredMax_;
}

}  // namespace morva
