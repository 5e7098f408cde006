// The loss event rate of incoming media in the manner of TFRC (RFC 5348,
// 5.1 to 5.4) over the 24-bit session sequence numbers: a packet counts as
// lost once three later packets have arrived; losses less than one
// round-trip time after the start of the current loss event belong to it;
// the rate is the inverse of the weighted mean length of the last eight loss
// intervals. Fixed size, no allocation, no lock (its user serialises).
#ifndef DEZ_SESSION_DEZLOSSEVENTTRACKER_H_
#define DEZ_SESSION_DEZLOSSEVENTTRACKER_H_

#include <cstdint>

namespace dez {

constexpr uint32_t kDezLossRecent = 3;
constexpr uint32_t kDezLossIntervals = 9;
// A forward jump of the session sequence number beyond this is one loss
// event, not a walk over every missing number.
constexpr uint32_t kDezLossMaxGap = 65535;

struct DezLossPacketRecord {
  uint32_t seq;
  int64_t time;
  uint32_t rtt;  // microseconds
  bool received;
};

struct DezLossInterval {
  uint32_t start;
  uint32_t end;
  int64_t start_time;
};

struct DezLossEventTracker {
  DezLossPacketRecord recent[kDezLossRecent];
  uint32_t num_recent;
  uint32_t latest_recent;  // index of the newest window entry
  DezLossPacketRecord before_recent;
  bool before_recent_valid;
  DezLossInterval intervals[kDezLossIntervals];
  uint32_t num_intervals;
  uint32_t current_interval;
  uint32_t event_rtt;  // microseconds, of the current loss event
};

// Empties the tracker (also used to reset it).
DezLossEventTracker* DezLossEventTrackerConstruct(DezLossEventTracker* tracker);
// One received packet: |*new_event| becomes 1 when a new loss event began.
void DezLossEventTrackerUpdate(DezLossEventTracker* tracker, uint32_t seq, uint32_t rtt,
                               int64_t arrival_time, uint8_t* new_event);
// Units of 2^-32; 0 while no loss is known, 0xFFFFFFFF for 1.
uint32_t DezLossEventTrackerGetLossEventRate(const DezLossEventTracker* tracker);

// Modulo-2^24 arithmetic of session sequence numbers.
inline uint32_t DezSessionSeqDistance(uint32_t from, uint32_t to) {
  return (to - from) & 0xFFFFFFu;
}
inline bool DezSessionSeqAfter(uint32_t a, uint32_t b) {
  return ((a ^ b) & 0xFFFFFFu) != 0 && (DezSessionSeqDistance(b, a) & 0x800000u) == 0;
}

}  // namespace dez

#endif  // DEZ_SESSION_DEZLOSSEVENTTRACKER_H_
