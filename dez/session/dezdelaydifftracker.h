// The receive side's one-way delay trend: packets at least 10 ms apart are
// sampled (arrival time, send time) over a 1 s window; each new sample is
// compared with the oldest one in the window, and the difference between
// the arrival spacing and the send spacing is averaged (1/16 weight) with
// the arrival spacing itself. No lock: its owner serialises.
#ifndef DEZ_SESSION_DEZDELAYDIFFTRACKER_H_
#define DEZ_SESSION_DEZDELAYDIFFTRACKER_H_

#include <cstdint>

#include "platform/dez/dezcontainers.h"
#include "platform/dez/dezkit.h"

namespace dez {

// What the transport knows of a received packet: the time it first saw it
// (kDezNoFirstTime when unknown).
constexpr int64_t kDezNoFirstTime = INT64_MAX;
struct DezPacketReceiveInfo {
  int64_t first_time;
};

struct DezDelayDiffSample {
  int64_t arrival_time;
  uint32_t send_time;  // us
};

constexpr int64_t kDezDelayDiffWindow = 1000000000;
constexpr int64_t kDezDelayDiffMinSpacing = 10000000;
constexpr int64_t kDezDelayDiffMaxSystemDelay = 50000000;
constexpr int64_t kDezDelayDiffInitialArrivalDiff = 10000000;
constexpr size_t kDezDelayDiffInitialRoom = 101;

struct DezDelayDiffTracker {
  int64_t first_arrival_time;
  int64_t window;
  int64_t min_spacing;
  int64_t avg_delay_diff;    // ns
  uint32_t sample_count;     // delay differences computed
  platform::DezDeque<DezDelayDiffSample> samples;
  DezDelayDiffSample reference;
  int64_t last_accepted_time;
  int64_t avg_arrival_diff;  // ns
};

// Null without memory for the sample queue (nothing to destroy then).
DezDelayDiffTracker* DezDelayDiffTrackerConstruct(DezDelayDiffTracker* tracker,
                                                  const platform::DezAllocator* allocator);
void DezDelayDiffTrackerDestruct(DezDelayDiffTracker* tracker);
// The averages, the sample count and the first arrival time as after
// construction; the samples and the reference stay.
void DezDelayDiffTrackerReset(DezDelayDiffTracker* tracker);
// True when the packet makes a usable sample.
bool DezDelayDiffTrackerAddPacket_(DezDelayDiffTracker* tracker, uint32_t send_time,
                                   int64_t arrival_time, const DezPacketReceiveInfo* info);
// True when a new delay difference was averaged in.
bool DezDelayDiffTrackerCalculateDelayDiff(DezDelayDiffTracker* tracker, uint32_t send_time,
                                           const char* name, int64_t arrival_time,
                                           const DezPacketReceiveInfo* info);

}  // namespace dez

#endif  // DEZ_SESSION_DEZDELAYDIFFTRACKER_H_
