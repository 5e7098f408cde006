/*
 * Counts latencies in fixed-width bins under one mutex and reads percentiles back by walking the
 * bins from the lowest.
 */
#include "platform/audio/audiolatencymeter.h"

#include <algorithm>
#include <cstdio>

namespace platform {

void AudioLatencyMeter::Add(int64_t nanos) {
  // Adding half a step rounds to the nearest bin: 9.6 ms gives (9600 + 50000 + 125) / 250 = 238,
  // which reads back as 9.5 ms.
  const int64_t bin = (nanos / 1000 - kLowestUs + kStepUs / 2) / kStepUs;
  std::lock_guard<std::mutex> lock(mutex_);
  ++bins_[static_cast<size_t>(std::clamp<int64_t>(bin, 0, kBins - 1))];
  ++count_;
}

void AudioLatencyMeter::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  bins_.fill(0);
  count_ = 0;
}

uint64_t AudioLatencyMeter::count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

double AudioLatencyMeter::PercentileMs(double q) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (count_ == 0)
    return 0.0;
  // With 100 entries and q 0.95 the rank is 95, counted from 0; the cap keeps q = 1 on the last
  // entry.
  const uint64_t rank = std::min<uint64_t>(
      count_ - 1, static_cast<uint64_t>(std::clamp(q, 0.0, 1.0) * count_));
  uint64_t seen = 0;
  for (size_t i = 0; i < kBins; ++i) {
    seen += bins_[i];
    if (seen > rank)
      return (kLowestUs + static_cast<int64_t>(i) * kStepUs) / 1000.0;
  }
  return (kLowestUs + static_cast<int64_t>(kBins - 1) * kStepUs) / 1000.0;
}

std::string AudioLatencyMeter::Summary() const {
  if (count() == 0)
    return "";
  char text[96];
  snprintf(text, sizeof(text), "latency median %.1f ms, p95 %.1f ms",
           PercentileMs(0.5), PercentileMs(0.95));
  return text;
}

}  // namespace platform
