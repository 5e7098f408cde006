/*
 * Turns packet arrival and send times into smoothed averages of how one-way delay drifts.
 * DezDelayDiffTrackerCalculateDelayDiff is the per-packet entry: it passes the packet to
 * DezDelayDiffTrackerAddPacket_, which filters it, queues it and keeps the shared reference at the
 * oldest queued sample. Only when that returns true is the packet measured against the reference
 * and blended into the averages. Times are in nanoseconds, except send times, which are in
 * microseconds.
 */
#include "dez/session/dezdelaydifftracker.h"

namespace dez {

namespace {

int DezDelayDiffCategory() {
  static const int handle = [] {
    int h = -1;
    platform::DezLogRegisterCategory(&h, "DezDelayDiffTracker", "Delay Difference Calculation");
    return h;
  }();
  return handle;
}

constexpr int64_t kDezDelayDiffLimit = 1000000000;

}  // namespace

DezDelayDiffTracker* DezDelayDiffTrackerConstruct(DezDelayDiffTracker* tracker,
                                                  const platform::DezAllocator* allocator) {
  tracker->window = kDezDelayDiffWindow;
  tracker->min_spacing = kDezDelayDiffMinSpacing;
  tracker->reference = DezDelayDiffSample{0, 0};
  tracker->last_accepted_time = 0;
  platform::DezDequeConstruct(&tracker->samples, allocator);
  DezDelayDiffTrackerReset(tracker);
  // Samples 10 ms apart over 1 s number at most 101 with both ends counted, so this room holds a
  // full trimmed window.
  if (!platform::DezDequeReserve(&tracker->samples, kDezDelayDiffInitialRoom)) return nullptr;
  return tracker;
}

void DezDelayDiffTrackerDestruct(DezDelayDiffTracker* tracker) {
  platform::DezDequeDestruct(&tracker->samples);
}

void DezDelayDiffTrackerReset(DezDelayDiffTracker* tracker) {
  tracker->first_arrival_time = 0;
  tracker->avg_delay_diff = 0;
  tracker->sample_count = 0;
  tracker->avg_arrival_diff = kDezDelayDiffInitialArrivalDiff;
}

bool DezDelayDiffTrackerAddPacket_(DezDelayDiffTracker* tracker, uint32_t send_time,
                                   int64_t arrival_time, const DezPacketReceiveInfo* info) {
  // Time lost between first sight and arrival here would pass for network delay, so a packet held
  // over 50 ms is dropped before it reaches the queue.
  if (info != nullptr && info->first_time != kDezNoFirstTime &&
      arrival_time - info->first_time > kDezDelayDiffMaxSystemDelay) {
    platform::DezLog(DezDelayDiffCategory(), platform::DEZ_LOG_INFO,
                     "Packet discarded due to system delay of %d ms",
                     static_cast<int>((arrival_time - info->first_time) / 1000000));
    return false;
  }
  const DezDelayDiffSample sample{arrival_time, send_time};
  if (platform::DezDequeSize(&tracker->samples) == 0) {
    // The first sample becomes the reference and has nothing to be compared with. If the push
    // fails, the queue stays empty and the next packet takes this path again.
    if (!platform::DezDequePushBack(&tracker->samples, sample)) return false;
    tracker->reference = sample;
    tracker->last_accepted_time = arrival_time;
    return false;
  }
  // Spacing counts from the last accepted packet, not the last seen: after one at 0 ms, 6 ms is
  // skipped and 12 ms is taken.
  if (arrival_time < tracker->last_accepted_time ||
      arrival_time - tracker->last_accepted_time < tracker->min_spacing) {
    return false;
  }
  if (!platform::DezDequePushBack(&tracker->samples, sample)) return false;
  tracker->last_accepted_time = arrival_time;
  while (platform::DezDequeSize(&tracker->samples) > 1 &&
         arrival_time - platform::DezDequeAt(&tracker->samples, 0)->arrival_time >
             tracker->window) {
    platform::DezDequePopFront(&tracker->samples);
  }
  // After a gap longer than the window only the new sample remains and the reference is still the
  // evicted one; the size test below then returns false.
  if (platform::DezDequeSize(&tracker->samples) > 1) {
    tracker->reference = *platform::DezDequeAt(&tracker->samples, 0);
  }
  // Both conditions matter: at 10 ms spacing the span reaches 200 ms only with the 21st sample.
  return platform::DezDequeSize(&tracker->samples) >= 5 &&
         tracker->last_accepted_time - tracker->reference.arrival_time >= 200000000;
}

bool DezDelayDiffTrackerCalculateDelayDiff(DezDelayDiffTracker* tracker, uint32_t send_time,
                                           const char* name, int64_t arrival_time,
                                           const DezPacketReceiveInfo* info) {
  // Rewritten by each packet until a difference is counted, so it ends as the arrival time of the
  // first measured packet.
  if (tracker->sample_count == 0) tracker->first_arrival_time = arrival_time;
  if (!DezDelayDiffTrackerAddPacket_(tracker, send_time, arrival_time, info)) return false;
  // Unsigned subtraction read as signed survives the wrap of the 32-bit clock: send time 100
  // against reference 4294967196 gives 200 us, or 200000 ns.
  const int64_t ts_diff =
      int64_t{static_cast<int32_t>(send_time - tracker->reference.send_time)} * 1000;
  const int64_t arrival_diff = arrival_time - tracker->reference.arrival_time;
  int64_t dd = arrival_diff - ts_diff;
  if (dd > kDezDelayDiffLimit) {
    platform::DezLog(DezDelayDiffCategory(), platform::DEZ_LOG_WARNING,
                     "[%s]: Delay difference is too large: dd = %lld ns: tsDiff = %lld ns (%u us - "
                     "%u us); arrivalDiff = %lld ns (%lld ns - %lld ns)",
                     name, static_cast<long long>(dd), static_cast<long long>(ts_diff), send_time,
                     tracker->reference.send_time, static_cast<long long>(arrival_diff),
                     static_cast<long long>(arrival_time),
                     static_cast<long long>(tracker->reference.arrival_time));
  }
  if (dd > kDezDelayDiffLimit) dd = kDezDelayDiffLimit;
  if (dd < -kDezDelayDiffLimit) dd = -kDezDelayDiffLimit;
  ++tracker->sample_count;
  // From an average of 0, a difference of 1600000 ns moves it to 100000.
  tracker->avg_delay_diff = (15 * tracker->avg_delay_diff + dd) >> 4;
  tracker->avg_arrival_diff = (15 * tracker->avg_arrival_diff + arrival_diff) >> 4;
  return true;
}

}  // namespace dez
