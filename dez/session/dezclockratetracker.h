// An estimate of a remote sender's RTP clock rate from (RTP time stamp,
// arrival time) pairs, over the newest samples. Used from one thread.
#ifndef DEZ_SESSION_DEZCLOCKRATETRACKER_H_
#define DEZ_SESSION_DEZCLOCKRATETRACKER_H_

#include <cstddef>
#include <cstdint>

#include "platform/dez/dezcontainers.h"
#include "platform/dez/dezkit.h"

namespace dez {

struct DezClockRateSample {
  int64_t time;
  uint32_t timestamp;
};

struct DezClockRateTracker {
  platform::DezDeque<DezClockRateSample> samples;
  const platform::DezAllocator* allocator;
  size_t history_window_size;
};

DezClockRateTracker* DezClockRateTrackerConstruct(DezClockRateTracker* tracker,
                                                  size_t history_window_size,
                                                  const platform::DezAllocator* allocator);
void DezClockRateTrackerDestruct(DezClockRateTracker* tracker);
void DezClockRateTrackerClear(DezClockRateTracker* tracker);
// Adds a sample, dropping the oldest when the history is full; false when
// there is no memory (the samples stay as they were).
bool DezClockRateTrackerUpdate(DezClockRateTracker* tracker, uint32_t timestamp, int64_t time);
// The clock rate in Hz that the stored samples give for a packet with
// |timestamp| arriving at |time|: the mean of the per-sample rates, summed
// in 64 bits and held within 0..0xFFFFFFFF (the time stamps are the peer's);
// 0 without usable samples.
uint32_t DezClockRateTrackerGetRate(const DezClockRateTracker* tracker, uint32_t timestamp,
                                    int64_t time);

}  // namespace dez

#endif  // DEZ_SESSION_DEZCLOCKRATETRACKER_H_
