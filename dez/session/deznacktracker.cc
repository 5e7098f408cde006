/*
 * Keeps a state for the last N sequence numbers of an RTP stream and turns open requests into RTCP
 * NACK packets. A request makes a number wanted, listing it in a packet makes it sent, and its
 * arrival makes it received. A number newer than the latest, requested or arrived, slides the
 * window and forgets what falls off the old end. The needed and received counts must stay in step
 * with the slots, since packet building and the loss fraction rely on them. Nothing here locks a
 * tracker, so its users must serialise their calls.
 */
#include "dez/session/deznacktracker.h"

#include "dez/session/dezrtppacketcache.h"

namespace dez {

namespace {

// Registers the log category on the first call; the static initialiser runs once, even when
// several threads arrive together.
int DezNackCategory() {
  static const int handle = [] {
    int h = -1;
    platform::DezLogRegisterCategory(&h, "DezNackTracker", "Generic NACK tracking");
    return h;
  }();
  return handle;
}

size_t DezNackWindow(const DezNackTracker* t) { return platform::DezVectorSize(&t->slots); }

// Number s uses slot s % N, so with N = 8 both 17 and 25 map to slot 1. The slot does not tell
// whose state it holds, so callers check or move the window first.
uint32_t* DezNackSlot(DezNackTracker* t, uint16_t seq) {
  return platform::DezVectorAt(&t->slots, seq % DezNackWindow(t));
}
uint32_t DezNackState(const DezNackTracker* t, uint16_t seq) {
  return *platform::DezVectorAt(&t->slots, seq % DezNackWindow(t));
}

// The window is valid, |seq| is at or before the latest but N or more back.
bool DezNackTooOld(const DezNackTracker* t, uint16_t seq) {
  return t->window_valid && DezRtpSequenceAtOrBefore(seq, t->latest) &&
         static_cast<uint16_t>(t->latest - seq) >= DezNackWindow(t);
}

// With N = 8 and latest 100, 93 is in the window (7 back) and 92 is too old (8 back). A newer
// number, or any number while the window is not valid, fails both tests, which tells the callers
// to move the window.
bool DezNackInWindow(const DezNackTracker* t, uint16_t seq) {
  return t->window_valid && DezRtpSequenceAtOrBefore(seq, t->latest) &&
         static_cast<uint16_t>(t->latest - seq) < DezNackWindow(t);
}

// Every slot unknown, the counters 0 and both flags clear; the bounds stay
// (the next packet or request sets them anew).
void DezNackClearAll(DezNackTracker* t) {
  for (size_t i = 0; i < DezNackWindow(t); ++i) *platform::DezVectorAt(&t->slots, i) = 0;
  t->needed = 0;
  t->received = 0;
  t->nacks_sent = 0;
  t->window_valid = false;
  t->received_any = false;
}

// Takes a number out of the counts before its slot passes to a newer one; nacks_sent is a running
// total and stays.
void DezNackForget(DezNackTracker* t, uint16_t seq) {
  uint32_t* slot = DezNackSlot(t, seq);
  if (*slot == DEZ_NACK_WANTED || *slot == DEZ_NACK_SENT) --t->needed;
  if (*slot == DEZ_NACK_RECEIVED) --t->received;
  *slot = DEZ_NACK_UNKNOWN;
}

// Makes the given number the newest one. With N = 8, going from 100 to 103 moves the start from 93
// to 96, so 93, 94 and 95 are forgotten and their slots 5, 6 and 7 are free for 101, 102 and 103.
void DezNackMoveWindow(DezNackTracker* t, uint16_t latest) {
  const uint16_t n = static_cast<uint16_t>(DezNackWindow(t));
  if (t->window_valid) {
    const uint16_t old_start = static_cast<uint16_t>(t->latest - n + 1);
    const uint16_t new_start = static_cast<uint16_t>(latest - n + 1);
    if (DezRtpSequenceBefore(old_start, new_start)) {
      // The old and new windows do not overlap, as when 100 jumps to 108 with N = 8 (new start
      // 101), so no state is worth keeping.
      if (DezRtpSequenceBefore(t->latest, new_start)) {
        DezNackClearAll(t);
      } else {
        for (uint16_t s = old_start; s != new_start; ++s) DezNackForget(t, s);
      }
    }
  }
  t->latest = latest;
  // Set after the clearing above, which drops this flag.
  t->window_valid = true;
}

}  // namespace

DezNackTracker* DezNackTrackerConstruct(DezNackTracker* tracker, size_t window,
                                        const platform::DezAllocator* allocator) {
  // 0x8000 is half of the 16-bit sequence space; beyond that distance, before and after can no
  // longer be told apart. Zero would make the slot modulo divide by zero.
  if (window == 0 || window > 0x8000) return nullptr;
  platform::DezVectorConstruct(&tracker->slots, allocator);
  const uint32_t unknown = DEZ_NACK_UNKNOWN;
  if (!platform::DezVectorAssignFill(&tracker->slots, window, &unknown)) return nullptr;
  // Needs the slots at their full size, because it walks them. The bounds set next mean nothing
  // until the flags are set.
  DezNackClearAll(tracker);
  tracker->earliest = 0;
  tracker->latest = 0;
  return tracker;
}

DezNackTracker* DezNackTrackerConstructCopy(DezNackTracker* tracker, const DezNackTracker* from) {
  if (platform::DezVectorConstructCopy(&tracker->slots, &from->slots) == nullptr) return nullptr;
  tracker->needed = from->needed;
  tracker->received = from->received;
  tracker->nacks_sent = from->nacks_sent;
  tracker->earliest = from->earliest;
  tracker->latest = from->latest;
  tracker->window_valid = from->window_valid;
  tracker->received_any = from->received_any;
  return tracker;
}

void DezNackTrackerDestruct(DezNackTracker* tracker) { platform::DezVectorDestruct(&tracker->slots); }

size_t DezNackTrackerGetSize(const DezNackTracker* tracker) { return DezNackWindow(tracker); }

void DezNackTrackerReset(DezNackTracker* tracker) { DezNackClearAll(tracker); }

// Moves the newest states into a table of the new size. The tracker is untouched until the swap,
// so a false result leaves it as it was.
bool DezNackTrackerSetSize(DezNackTracker* tracker, size_t window) {
  const size_t old = DezNackWindow(tracker);
  if (window == old) return true;
  if (window == 0 || window > 0x8000) return false;
  platform::DezVector<uint32_t> slots;
  platform::DezVectorConstruct(&slots, tracker->slots.allocator);
  const uint32_t unknown = DEZ_NACK_UNKNOWN;
  if (!platform::DezVectorAssignFill(&slots, window, &unknown)) return false;
  uint32_t needed = 0;
  uint32_t received = 0;
  bool any = false;
  uint16_t first_received = 0;
  if (tracker->window_valid) {
    const size_t m = window < old ? window : old;
    // Runs from the oldest kept number to the newest: going from 8 to 4 with latest 100 visits 97
    // to 100. The counts are rebuilt on the way, as the numbers left out no longer belong in them.
    for (size_t back = m; back-- > 0;) {
      const uint16_t s = static_cast<uint16_t>(tracker->latest - back);
      const uint32_t state = DezNackState(tracker, s);
      *platform::DezVectorAt(&slots, s % window) = state;
      if (state == DEZ_NACK_WANTED || state == DEZ_NACK_SENT) ++needed;
      if (state == DEZ_NACK_RECEIVED) {
        ++received;
        // The first hit is the oldest received number still kept, which becomes the new earliest.
        if (!any) first_received = s;
        any = true;
      }
    }
  }
  // After the swap the local vector owns the old table, and the destruct frees it.
  platform::DezVectorSwap(&slots, &tracker->slots);
  platform::DezVectorDestruct(&slots);
  tracker->needed = needed;
  tracker->received = received;
  tracker->received_any = any;
  if (any) tracker->earliest = first_received;
  return true;
}

// Returns false only for a number too old to track. A duplicate returns true without being counted
// again.
bool DezNackTrackerPacketReceived(DezNackTracker* t, uint16_t seq) {
  if (DezNackTooOld(t, seq)) {
    platform::DezLog(DezNackCategory(), platform::DEZ_LOG_DEBUG,
                     "Not tracking packet, s=%p, seq=%d: not in range (latest seen=%d)",
                     static_cast<void*>(t), seq, t->latest);
    return false;
  }
  // A late packet can move the start of the loss span back, for example from 97 to 95.
  if (!t->received_any || DezRtpSequenceBefore(seq, t->earliest)) t->earliest = seq;
  bool was_wanted = false;
  if (DezNackInWindow(t, seq)) {
    uint32_t* slot = DezNackSlot(t, seq);
    if (*slot == DEZ_NACK_RECEIVED) return true;
    if (*slot == DEZ_NACK_UNKNOWN) {
      *slot = DEZ_NACK_RECEIVED;
      ++t->received;
      t->received_any = true;
      return true;
    }
    // The packet had been asked for, so the window already covers it; the code below settles the
    // request and logs the arrival.
    was_wanted = true;
  }
  if (!was_wanted && (!t->window_valid || DezRtpSequenceBefore(t->latest, seq))) {
    DezNackMoveWindow(t, seq);
  }
  const uint16_t n = static_cast<uint16_t>(DezNackWindow(t));
  // A moved window can leave the earliest number behind. It is pulled up to the window start, so
  // that the loss span never exceeds N.
  if (t->window_valid && (DezRtpSequenceBefore(t->latest, t->earliest) ||
                          static_cast<uint16_t>(t->latest - t->earliest) >= n)) {
    t->earliest = static_cast<uint16_t>(t->latest - n + 1);
  }
  uint32_t* slot = DezNackSlot(t, seq);
  if (*slot == DEZ_NACK_WANTED || *slot == DEZ_NACK_SENT) --t->needed;
  *slot = DEZ_NACK_RECEIVED;
  ++t->received;
  t->received_any = true;
  platform::DezLog(DezNackCategory(), platform::DEZ_LOG_DEBUG,
                   "Missing or new packet received, s=%p, seq=%d, earliest=%d, latest=%d, "
                   "received=%lu, needed=%lu",
                   static_cast<void*>(t), seq, t->earliest, t->latest,
                   static_cast<unsigned long>(t->received), static_cast<unsigned long>(t->needed));
  return true;
}

// Requests a packet once: a number already received, wanted or sent returns true and changes
// nothing, which keeps the needed count at one per number.
bool DezNackTrackerSendNack(DezNackTracker* t, uint16_t seq) {
  if (DezNackTooOld(t, seq)) {
    platform::DezLog(DezNackCategory(), platform::DEZ_LOG_DEBUG,
                     "Not sending NACK for packet, s=%p, seq=%d: not in range (latest seen=%d)",
                     static_cast<void*>(t), seq, t->latest);
    return false;
  }
  if (DezNackInWindow(t, seq)) {
    const uint32_t state = DezNackState(t, seq);
    if (state == DEZ_NACK_RECEIVED) {
      platform::DezLog(DezNackCategory(), platform::DEZ_LOG_DEBUG,
                       "Packet was already received, s=%p, seq=%d", static_cast<void*>(t), seq);
      return true;
    }
    if (state == DEZ_NACK_WANTED || state == DEZ_NACK_SENT) {
      platform::DezLog(DezNackCategory(), platform::DEZ_LOG_DEBUG,
                       "Packet was already being NACKed, s=%p, seq=%d", static_cast<void*>(t), seq);
      return true;
    }
  }
  // A request may run ahead of the packets: with latest 100, asking for 102 makes 102 the latest
  // and leaves 101 unknown, not requested.
  if (!t->window_valid || DezRtpSequenceBefore(t->latest, seq)) DezNackMoveWindow(t, seq);
  *DezNackSlot(t, seq) = DEZ_NACK_WANTED;
  ++t->needed;
  return true;
}

bool DezNackTrackerClearNack(DezNackTracker* t, uint16_t seq) {
  if (!t->window_valid) return true;
  if (DezNackInWindow(t, seq)) {
    uint32_t* slot = DezNackSlot(t, seq);
    // Back to unknown, so that the packet, should it still arrive, is counted as a plain
    // reception.
    if (*slot == DEZ_NACK_WANTED || *slot == DEZ_NACK_SENT) {
      *slot = DEZ_NACK_UNKNOWN;
      --t->needed;
    }
    return true;
  }
  platform::DezLog(DezNackCategory(), platform::DEZ_LOG_DEBUG,
                   "Ignoring clear nack, s=%p, seq=%d: not in range (latest seen=%d)",
                   static_cast<void*>(t), seq, t->latest);
  return true;
}

bool DezNackTrackerIsNackPending(const DezNackTracker* t, uint16_t seq) {
  if (!DezNackInWindow(t, seq)) return false;
  const uint32_t state = DezNackState(t, seq);
  // A sent request stays pending until the packet arrives, the request is cleared or the number
  // leaves the window.
  return state == DEZ_NACK_WANTED || state == DEZ_NACK_SENT;
}

// Lists the pending numbers from oldest to newest, packing a number and up to 16 followers into
// one packet. Sent ones are listed again on each call. After a failed push the slots keep their
// marks but still count as pending, so a later call lists them again.
bool DezNackTrackerAppendNackPackets(DezNackTracker* t, uint32_t sender_ssrc, uint32_t media_ssrc,
                                     platform::DezRtcpPacketVector* packets) {
  if (!t->window_valid || t->needed == 0) return true;
  platform::DezRtcpPacket nack;
  if (platform::DezRtcpNackConstruct(&nack, sender_ssrc, media_ssrc) == nullptr) return false;
  bool open = false;
  uint16_t pid = 0;
  uint16_t blp = 0;
  const auto close = [&]() {
    platform::DezRtcpNackSetPid(&nack, pid);
    platform::DezRtcpNackSetBlp(&nack, blp);
    if (!platform::DezRtcpPacketVectorPushBack(packets, &nack)) return false;
    platform::DezLog(DezNackCategory(), platform::DEZ_LOG_DEBUG,
                     "Inserted NACK feedback packet: sender %lu source %lu seq %d subsequent "
                     "0x%04x.",
                     static_cast<unsigned long>(sender_ssrc), static_cast<unsigned long>(media_ssrc),
                     pid, blp);
    return true;
  };
  const size_t n = DezNackWindow(t);
  uint32_t seen = 0;
  uint16_t s = static_cast<uint16_t>(t->latest - n + 1);
  // The needed count ends the walk early once the last pending number is seen; s wraps from 65535
  // to 0 by itself.
  for (size_t i = 0; i < n && seen < t->needed; ++i, ++s) {
    uint32_t* slot = DezNackSlot(t, s);
    if (*slot != DEZ_NACK_WANTED && *slot != DEZ_NACK_SENT) continue;
    ++seen;
    // Counted on the first listing only, so repeats do not raise nacks_sent.
    if (*slot == DEZ_NACK_WANTED) {
      *slot = DEZ_NACK_SENT;
      ++t->nacks_sent;
    }
    const uint16_t distance = static_cast<uint16_t>(s - pid);
    // Bit d - 1 stands for the number d after pid. Pending 100, 101, 103 and 120 give pid 100 with
    // bits 0 and 2 (0x0005), then a second packet for 120, which is 20 away.
    if (open && distance >= 1 && distance <= 16) {
      blp = static_cast<uint16_t>(blp | (1u << (distance - 1)));
      continue;
    }
    if (open && !close()) return false;
    open = true;
    pid = s;
    blp = 0;
  }
  if (open && !close()) return false;
  return true;
}

// The share of numbers from earliest to latest that were not received, as a 32-bit binary
// fraction. Span 10 with 8 received gives (2 << 32) / 10 = 0x33333333, about 0.2.
uint32_t DezNackTrackerGetLossFraction(const DezNackTracker* t) {
  if (!t->received_any) return 0;
  const uint64_t span = static_cast<uint16_t>(t->latest - t->earliest) + 1u;
  // Keeps the unsigned subtraction below from wrapping.
  if (t->received >= span) return 0;
  const uint64_t fraction = ((span - t->received) << 32) / span;
  // With nothing received in the span the quotient is exactly 2^32, one more than fits, so it is
  // capped.
  return fraction > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(fraction);
}

namespace {

// Keeps the allocator beside the tracker, because the destroy call gets only a void pointer and
// needs it to free the box.
struct DezNackTrackerBox {
  DezNackTracker tracker;
  const platform::DezAllocator* allocator;
};

DezNackTracker* DezNackTrackerOf(void* t) { return &static_cast<DezNackTrackerBox*>(t)->tracker; }
const DezNackTracker* DezNackTrackerOf(const void* t) {
  return &static_cast<const DezNackTrackerBox*>(t)->tracker;
}

void* DezNackTrackerOpsConstruct(size_t window, const platform::DezAllocator* allocator) {
  void* memory = platform::DezAllocate(allocator, sizeof(DezNackTrackerBox));
  if (memory == nullptr) return nullptr;
  DezNackTrackerBox* box = static_cast<DezNackTrackerBox*>(memory);
  box->allocator = allocator;
  // A window out of range or a lack of memory ends here, and the box is given back.
  if (DezNackTrackerConstruct(&box->tracker, window, allocator) == nullptr) {
    platform::DezRelease(allocator, memory, sizeof(DezNackTrackerBox));
    return nullptr;
  }
  return box;
}

void DezNackTrackerOpsDestroy(void* t) {
  DezNackTrackerBox* box = static_cast<DezNackTrackerBox*>(t);
  // The tracker goes first, as it lives inside the memory released next.
  DezNackTrackerDestruct(&box->tracker);
  platform::DezRelease(box->allocator, box, sizeof(DezNackTrackerBox));
}

// The entries are matched by position, so their order must follow the fields of DezRtcpNackOps.
const platform::DezRtcpNackOps kDezNackTrackerRtcpOps = {
    DezNackTrackerOpsConstruct,
    DezNackTrackerOpsDestroy,
    [](void* t, size_t window) { return DezNackTrackerSetSize(DezNackTrackerOf(t), window); },
    [](const void* t) { return DezNackTrackerGetSize(DezNackTrackerOf(t)); },
    [](void* t) { DezNackTrackerReset(DezNackTrackerOf(t)); },
    [](void* t, uint16_t seq) { return DezNackTrackerPacketReceived(DezNackTrackerOf(t), seq); },
    [](void* t, uint16_t seq) { return DezNackTrackerSendNack(DezNackTrackerOf(t), seq); },
    [](void* t, uint16_t seq) { return DezNackTrackerClearNack(DezNackTrackerOf(t), seq); },
    [](const void* t, uint16_t seq) {
      return DezNackTrackerIsNackPending(DezNackTrackerOf(t), seq);
    },
    [](void* t, uint32_t sender, uint32_t media, platform::DezRtcpPacketVector* packets) {
      return DezNackTrackerAppendNackPackets(DezNackTrackerOf(t), sender, media, packets);
    },
    [](const void* t) { return DezNackTrackerGetLossFraction(DezNackTrackerOf(t)); },
    [](const void* t) { return DezNackTrackerOf(t)->nacks_sent; },
    [](const void* t) {
      const DezNackTracker* tracker = DezNackTrackerOf(t);
      // Tells whether an append call would have anything to list.
      return tracker->window_valid && tracker->needed > 0;
    },
};

}  // namespace

const platform::DezRtcpNackOps* DezNackTrackerGetRtcpOps() { return &kDezNackTrackerRtcpOps; }

}  // namespace dez
