// Which of the most recent RTP sequence numbers of one remote source have
// arrived, which are wanted again and which of those were asked for: a ring
// of slot states indexed by the sequence number modulo the window size, and
// the generic NACK messages (RFC 4585) for the wanted ones. No lock: it runs
// under its RTCP session's lock.
#ifndef DEZ_SESSION_DEZNACKTRACKER_H_
#define DEZ_SESSION_DEZNACKTRACKER_H_

#include <cstddef>
#include <cstdint>

#include "platform/dez/dezcontainers.h"
#include "platform/dez/dezkit.h"
#include "platform/dez/dezrtp.h"
#include "platform/dez/dezrtpsession.h"

namespace dez {

enum DezNackSlotState : uint32_t {
  DEZ_NACK_UNKNOWN = 0,
  DEZ_NACK_RECEIVED = 1,
  DEZ_NACK_WANTED = 2,
  DEZ_NACK_SENT = 3,
};

struct DezNackTracker {
  platform::DezVector<uint32_t> slots;
  uint32_t needed;
  uint32_t received;
  uint32_t nacks_sent;
  uint16_t earliest;
  uint16_t latest;
  bool window_valid;
  bool received_any;
};

// Null (nothing to destroy) for a window of 0 or without memory.
DezNackTracker* DezNackTrackerConstruct(DezNackTracker* tracker, size_t window,
                                        const platform::DezAllocator* allocator);
DezNackTracker* DezNackTrackerConstructCopy(DezNackTracker* tracker, const DezNackTracker* from);
void DezNackTrackerDestruct(DezNackTracker* tracker);
// Keeps the states of the newest min(old, new) numbers; false (unchanged)
// for a window of 0 or without memory.
bool DezNackTrackerSetSize(DezNackTracker* tracker, size_t window);
void DezNackTrackerReset(DezNackTracker* tracker);
// False when the packet is too old to track.
bool DezNackTrackerPacketReceived(DezNackTracker* tracker, uint16_t seq);
// False when the number is too old.
bool DezNackTrackerSendNack(DezNackTracker* tracker, uint16_t seq);
bool DezNackTrackerClearNack(DezNackTracker* tracker, uint16_t seq);
bool DezNackTrackerIsNackPending(const DezNackTracker* tracker, uint16_t seq);
// Appends one generic NACK record per run of wanted numbers; false when a
// record cannot be appended.
bool DezNackTrackerAppendNackPackets(DezNackTracker* tracker, uint32_t sender_ssrc,
                                     uint32_t media_ssrc, platform::DezRtcpPacketVector* packets);
// Units of 2^-32 of the numbers from the earliest to the latest not received.
uint32_t DezNackTrackerGetLossFraction(const DezNackTracker* tracker);
size_t DezNackTrackerGetSize(const DezNackTracker* tracker);

// The tracker as the kit RTP session uses it for each remote source
// (trackers from the session's allocator).
const platform::DezRtcpNackOps* DezNackTrackerGetRtcpOps();

}  // namespace dez

#endif  // DEZ_SESSION_DEZNACKTRACKER_H_
