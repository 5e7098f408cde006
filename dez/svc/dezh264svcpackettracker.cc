/*
 * Follows 16-bit packet sequence numbers in a fixed ring, asks for gaps through the needed
 * callback and withdraws a request through not_needed once its packet arrives, stops mattering or
 * leaves the window. A new packet opens the window, fills an older slot or moves the head on,
 * which turns skipped numbers into missing entries. Layer bounds from the stored scalability
 * information or from neighbours then tell which gaps can be ignored. The completed point moves
 * over received and unneeded entries, and gap NACKs go out last, so gaps just ruled out are not
 * asked for. Callbacks run inside these updates, and no lock is taken here.
 */
#include "dez/svc/dezh264svcpackettracker.h"

#include <new>

#include "dez/svc/dezh264svcencoderplugin.h"

namespace dez {

namespace {

using platform::DezLog;
using TrackerEntry = DezH264SvcTrackerEntry;
using TrackerT = DezH264SvcPacketTracker;

int DezTrackerCategory() { return DezH264SvcLogCategory(DEZ_SVC_LOG_PACKET_TRACKER); }

// Packs both layer ids into one byte so that it compares directly with start_dq and end_dq:
// dependency 2 with quality 1 gives 2 * 16 + 1 = 0x21.
uint8_t DezTrackerDq(const TrackerEntry& e) {
  return static_cast<uint8_t>(e.pacsi.dependency_id * 16 + e.pacsi.quality_id);
}

// Entries by age: 0 is the head, size - 1 the oldest.
uint32_t DezTrackerAge(const TrackerT* t, uint32_t i) { return (t->head + t->size - i) % t->size; }
// The inverse of DezTrackerAge. Adding size before subtracting keeps the unsigned value from going
// below zero: with size 8 and head 2, age 5 is slot (2 + 8 - 5) % 8 = 5.
uint32_t DezTrackerAt(const TrackerT* t, uint32_t age) {
  return (t->head + t->size - age) % t->size;
}

// A tentative entry is a number older than the first packet seen, so it may never have mattered; a
// missing one is a known gap. Both hold back the completed point.
bool DezTrackerIsMissing(const TrackerEntry& e) {
  return e.state == DEZ_H264_TRACK_MISSING || e.state == DEZ_H264_TRACK_TENTATIVE;
}

// The flag is cleared before the callback, so an outstanding NACK is withdrawn at most once.
// Entries that were never asked for stay silent.
void DezTrackerReport(TrackerT* t, TrackerEntry* e, int reason) {
  if (!e->nack_outstanding) return;
  e->nack_outstanding = false;
  if (t->not_needed != nullptr) t->not_needed(t, e->sequence, reason);
}

// An outstanding NACK of an entry leaving the window or the tracker.
void DezTrackerPurge(TrackerT* t, TrackerEntry* e, bool destructed) {
  if (!e->nack_outstanding) return;
  if (destructed) {
    DezTrackerReport(t, e, DEZ_H264_REASON_DESTRUCTED);
  } else if (e->state == DEZ_H264_TRACK_MISSING) {
    DezTrackerReport(t, e, DEZ_H264_REASON_PURGED);
  } else if (e->state == DEZ_H264_TRACK_TENTATIVE) {
    DezTrackerReport(t, e, DEZ_H264_REASON_TENTATIVE_PURGED);
  } else {
    e->nack_outstanding = false;
  }
}

// Drops the outstanding flag without telling the owner, so a caller that owes a report must run
// DezTrackerPurge first. The sequence and the pacsi fields keep their old values and mean nothing
// until the entry is filled again.
void DezTrackerClearEntry(TrackerEntry* e) {
  e->state = DEZ_H264_TRACK_UNMENTIONED;
  e->nack_to_send = e->nack_outstanding = false;
  e->has_lnp = false;
  platform::DezVectorClear(&e->lnp);
  e->bounds_known = false;
}

// Empties the window and forgets the stored SSEI. With |report| set, outstanding NACKs are
// withdrawn before the entries are cleared, because clearing loses the flags. An unmentioned head
// is what later marks the window as empty.
void DezTrackerReset(TrackerT* t, bool report, bool destructed) {
  t->has_ssei = false;
  platform::DezVectorClear(&t->ssei);
  t->has_ssei_sequence = false;
  for (uint32_t i = 0; i < t->size; ++i) {
    TrackerEntry* e = &t->ring[i];
    if (report) DezTrackerPurge(t, e, destructed);
    DezTrackerClearEntry(e);
  }
  t->has_completed = false;
  t->head = 0;
}

// Cancels a NACK still waiting to be sent and withdraws one already sent. The entry then no longer
// stops the completed point.
void DezTrackerNotNeeded(TrackerT* t, TrackerEntry* e) {
  e->state = DEZ_H264_TRACK_NOT_NEEDED;
  e->nack_to_send = false;
  DezTrackerReport(t, e, DEZ_H264_REASON_NOT_NEEDED);
}

// Moves the head to |to| (newer), turning the gap into missing entries.
void DezTrackerAdvance(TrackerT* t, uint32_t to) {
  const uint16_t head_sequence = t->ring[t->head].sequence;
  // The distance is taken round the ring: with size 8, head 6 and |to| 1 it is (1 + 8 - 6) % 8 =
  // 3, so slots 7, 0 and 1 are reused and 7 and 0 become missing.
  const uint32_t steps = (to + t->size - t->head) % t->size;
  for (uint32_t k = 1; k <= steps; ++k) {
    const uint32_t i = (t->head + k) % t->size;
    TrackerEntry* e = &t->ring[i];
    DezTrackerPurge(t, e, false);
    // Once the packet that brought the SSEI leaves the window, its number is too old for a
    // wrapping comparison, so it is forgotten and the next SSEI counts as newer. The stored layers
    // themselves stay in use.
    if (t->has_ssei_sequence && e->state == DEZ_H264_TRACK_RECEIVED &&
        e->sequence == t->ssei_sequence) {
      t->has_ssei_sequence = false;
    }
    // The completed point must stay inside the window, so when its slot is reused it moves to the
    // slot that becomes the oldest, the one just after the new head.
    if (t->has_completed && t->completed == i) t->completed = (to + 1) % t->size;
    DezTrackerClearEntry(e);
    // The cast wraps the number: from head 65534, the third step gives 1.
    e->sequence = static_cast<uint16_t>(head_sequence + k);
    // The NACK is only marked here. DezTrackerSendNacks sends it at the end of the update, after
    // the new packet has had the chance to show that the gap does not matter.
    if (i != to) {
      e->state = DEZ_H264_TRACK_MISSING;
      e->nack_to_send = true;
    }
  }
  t->head = to;
}

// Stores the packet in its slot and clears both NACK flags without a report, so the caller must
// have reported or purged an outstanding NACK before. If the LNP copy fails, the entry still
// counts as received but has no LNP list, and the result is false.
bool DezTrackerEnter(TrackerT* t, TrackerEntry* e, uint16_t sequence,
                     const DezH264SvcTrackerPacsi* pacsi, const uint16_t* lnp, size_t lnp_count) {
  e->state = DEZ_H264_TRACK_RECEIVED;
  e->sequence = sequence;
  e->nack_to_send = e->nack_outstanding = false;
  e->bounds_known = false;
  e->pacsi = *pacsi;
  // This form does not use the IDR picture id; a fixed zero keeps stored entries uniform, and
  // DezTrackerSameIdr skips the comparison.
  if (t->form == DEZ_H264_TRACKER_DRAFT02) e->pacsi.idr_pic_id = 0;
  platform::DezVectorClear(&e->lnp);
  e->has_lnp = lnp != nullptr;
  for (size_t k = 0; lnp != nullptr && k < lnp_count; ++k) {
    if (!platform::DezVectorPushBack(&e->lnp, &lnp[k])) {
      DezLog(DezTrackerCategory(), platform::DEZ_LOG_ERROR, "Error constructing copy of LNP sei");
      platform::DezVectorClear(&e->lnp);
      e->has_lnp = false;
      return false;
    }
  }
  return true;
}

bool DezTrackerSameIdr(const TrackerT* t, const TrackerEntry& a, const TrackerEntry& b) {
  return t->form == DEZ_H264_TRACKER_DRAFT02 || a.pacsi.idr_pic_id == b.pacsi.idr_pic_id;
}

// The stored SSEI restricted by the entry's LNP list: the first and last
// spatial layers of temporal level 0.
bool DezTrackerCalcBounds(TrackerT* t, TrackerEntry* e) {
  // An absent or empty LNP list is passed as null with count zero, and so is an absent SSEI. The
  // bounds are the first and last entries of the resulting map; with an empty map the entry's
  // bounds are left as they were and the call fails.
  platform::DezH264LayerMap map;
  const size_t count = t->has_ssei ? platform::DezVectorSize(&t->ssei) : 0;
  platform::DezH264LayerMapFromScalabilityInfo(
      &map, count > 0 ? platform::DezVectorAt(&t->ssei, 0) : nullptr, count,
      e->has_lnp && platform::DezVectorSize(&e->lnp) > 0 ? platform::DezVectorAt(&e->lnp, 0)
                                                         : nullptr,
      e->has_lnp ? platform::DezVectorSize(&e->lnp) : 0);
  if (map.entries.empty()) {
    DezLog(DezTrackerCategory(), platform::DEZ_LOG_ERROR, "Zero TL0 layers");
    return false;
  }
  e->start_dq = map.entries.front();
  e->end_dq = map.entries.back();
  e->bounds_known = true;
  return true;
}

// Accepts an SSEI only on an intra packet. One older than the stored SSEI does not replace it, and
// the packet's bounds then come from the newer stored layers.
bool DezTrackerInsertSsei(TrackerT* t, uint32_t i, const platform::DezH264ScalabilityInfo* ssei) {
  TrackerEntry* e = &t->ring[i];
  if (!e->pacsi.intra) {
    DezLog(DezTrackerCategory(), platform::DEZ_LOG_DEBUG,
           "Received packet %d has SSEI but is not Intra", e->sequence);
    return false;
  }
  // The signed 16-bit difference orders numbers across the wrap: 2 against 65534 gives 4, so
  // packet 2 is newer.
  const bool newer =
      !t->has_ssei_sequence || static_cast<int16_t>(e->sequence - t->ssei_sequence) > 0;
  if (newer) {
    platform::DezVectorClear(&t->ssei);
    for (const platform::DezH264ScalabilityLayer& layer : ssei->layers) {
      if (!platform::DezVectorPushBack(&t->ssei, &layer)) {
        DezLog(DezTrackerCategory(), platform::DEZ_LOG_ERROR, "Error constructing copy of ssei");
        platform::DezVectorClear(&t->ssei);
        t->has_ssei = false;
        return false;
      }
    }
    t->has_ssei = true;
    t->has_ssei_sequence = true;
    t->ssei_sequence = e->sequence;
  }
  return !t->has_ssei || DezTrackerCalcBounds(t, e);
}

// The nearest received entry before (older than) |i|, going back at most to
// |stop| when given; -1 when there is none.
int64_t DezTrackerReceivedBefore(const TrackerT* t, uint32_t i, bool stop_at_completed) {
  // The completed entry itself is still examined before the search stops, since it may be the
  // received packet that knows the bounds.
  for (uint32_t age = DezTrackerAge(t, i) + 1; age < t->size; ++age) {
    const uint32_t j = DezTrackerAt(t, age);
    if (t->ring[j].state == DEZ_H264_TRACK_RECEIVED) return j;
    if (stop_at_completed && t->has_completed && j == t->completed) return -1;
  }
  return -1;
}

// Walks from the entry just newer than |i| towards the head and returns the first received slot,
// or -1. For the head itself the age is 0 and the loop does not run.
int64_t DezTrackerReceivedAfter(const TrackerT* t, uint32_t i) {
  for (uint32_t age = DezTrackerAge(t, i); age-- > 0;) {
    const uint32_t j = DezTrackerAt(t, age);
    if (t->ring[j].state == DEZ_H264_TRACK_RECEIVED) return j;
  }
  return -1;
}

// 5b: bounds from the nearest received entry before, when it tells them.
void DezTrackerBoundsFromPrevious(TrackerT* t, uint32_t i) {
  const int64_t p = DezTrackerReceivedBefore(t, i, true);
  if (p < 0) return;
  const TrackerEntry& before = t->ring[p];
  TrackerEntry* e = &t->ring[i];
  if (!before.bounds_known || !DezTrackerSameIdr(t, before, *e)) return;
  // With the same tl0_pic_idx both packets hang on the same base picture and share its bounds.
  // With the next index, wrapping from 255 to 0, the bounds carry over only if this packet starts
  // the base picture at the known first layer; otherwise its start may be lost and the layers may
  // have changed.
  const bool same = e->pacsi.tl0_pic_idx == before.pacsi.tl0_pic_idx;
  const bool next = e->pacsi.tl0_pic_idx == static_cast<uint8_t>(before.pacsi.tl0_pic_idx + 1) &&
                    e->pacsi.start && e->pacsi.temporal_id == 0 &&
                    DezTrackerDq(*e) == before.start_dq;
  if (!same && !next) return;
  e->start_dq = before.start_dq;
  e->end_dq = before.end_dq;
  e->bounds_known = true;
}

// 8: the entries between two received ones that cannot matter.
void DezTrackerSpan(TrackerT* t, uint32_t earlier, uint32_t later) {
  const TrackerEntry& a = t->ring[earlier];
  const TrackerEntry& b = t->ring[later];
  // The earlier packet leaves nothing open if it is above temporal level 0 or ends the last layer
  // of its base picture. In the middle of a base picture, the gap could hold the rest of that
  // picture.
  const bool a_done =
      a.pacsi.temporal_id > 0 || (a.pacsi.end && a.bounds_known && DezTrackerDq(a) == a.end_dq);
  // The later packet must show that no base picture was lost between: either it is a higher
  // temporal packet with the same index, or it is the very start of the base picture with the next
  // index.
  const bool b_fits = (b.pacsi.temporal_id > 0 && b.pacsi.tl0_pic_idx == a.pacsi.tl0_pic_idx) ||
                      (b.pacsi.temporal_id == 0 && b.pacsi.start && b.bounds_known &&
                       DezTrackerDq(b) == b.start_dq &&
                       b.pacsi.tl0_pic_idx == static_cast<uint8_t>(a.pacsi.tl0_pic_idx + 1));
  if (!a_done || !b_fits || !DezTrackerSameIdr(t, a, b)) return;
  // Visits only the entries strictly between the two: for ages 5 and 2 it looks at 4 and 3.
  // Neighbours give no pass at all.
  for (uint32_t age = DezTrackerAge(t, earlier); --age > DezTrackerAge(t, later);) {
    TrackerEntry* e = &t->ring[DezTrackerAt(t, age)];
    if (e->state != DEZ_H264_TRACK_RECEIVED && e->state != DEZ_H264_TRACK_NOT_NEEDED) {
      DezTrackerNotNeeded(t, e);
    }
  }
}

// A new packet splits one gap into two, so it is tried both as the later end against the received
// packet before it and as the earlier end against the one after.
void DezTrackerSpans(TrackerT* t, uint32_t i) {
  const int64_t before = DezTrackerReceivedBefore(t, i, false);
  if (before >= 0) DezTrackerSpan(t, static_cast<uint32_t>(before), i);
  const int64_t after = DezTrackerReceivedAfter(t, i);
  if (after >= 0) DezTrackerSpan(t, i, static_cast<uint32_t>(after));
}

// 6: known bounds of a base-temporal entry carried forward.
bool DezTrackerBoundsForward(TrackerT* t, uint32_t from) {
  const int category = DezTrackerCategory();
  bool missing = false;
  uint32_t previous = from;
  for (uint32_t age = DezTrackerAge(t, from); age-- > 0;) {
    const uint32_t j = DezTrackerAt(t, age);
    TrackerEntry* e = &t->ring[j];
    if (e->state != DEZ_H264_TRACK_RECEIVED) {
      // Stays set for the rest of the walk: after a gap, a mismatch may come from a lost packet,
      // so it ends the walk without an error.
      missing = missing || DezTrackerIsMissing(*e) || e->state == DEZ_H264_TRACK_UNMENTIONED;
      continue;
    }
    const TrackerEntry& p = t->ring[previous];
    const uint8_t tl0 = e->pacsi.tl0_pic_idx, before = p.pacsi.tl0_pic_idx;
    const bool next = tl0 == static_cast<uint8_t>(before + 1);
    const bool draft = t->form == DEZ_H264_TRACKER_DRAFT02;
    // Each check fails the packet only when nothing was missing on the way.
    if (next && !(e->pacsi.start && e->pacsi.temporal_id == 0)) {
      if (missing) return true;
      if (draft) {
        DezLog(category, platform::DEZ_LOG_DEBUG,
               "Packet %d is first with tl0 %d, but is not start with no missing packets",
               e->sequence, tl0);
      } else {
        DezLog(category, platform::DEZ_LOG_DEBUG,
               "Packet %d is first with tl0 %d / idr %d, but is not start with no missing packets",
               e->sequence, tl0, e->pacsi.idr_pic_id);
      }
      return false;
    }
    if (next && DezTrackerDq(*e) != p.start_dq) {
      if (missing) return true;
      if (draft) {
        DezLog(category, platform::DEZ_LOG_DEBUG,
               "Packet %d is first with tl0 %d, but its d/q layers %d/%d do not match startDq "
               "0x%02x with no missing packets",
               e->sequence, tl0, e->pacsi.dependency_id, e->pacsi.quality_id, p.start_dq);
      } else {
        DezLog(category, platform::DEZ_LOG_DEBUG,
               "Packet %d is first with tl0 %d / idr %d, but its d/q layers %d/%d do not match "
               "startDq 0x%02x with no missing packets",
               e->sequence, tl0, e->pacsi.idr_pic_id, e->pacsi.dependency_id, e->pacsi.quality_id,
               p.start_dq);
      }
      return false;
    }
    if (tl0 != before && !next) {
      if (missing) return true;
      DezLog(category, platform::DEZ_LOG_DEBUG,
             "Packet %d has tl0 %d when previous tl0 was %d with no missing packets.", e->sequence,
             tl0, before);
      return false;
    }
    if (next && e->pacsi.temporal_id > 0) {
      if (missing) return true;
      DezLog(category, platform::DEZ_LOG_DEBUG,
             "Packet %d has tl0 %d incremented from previous tl0 %d, but is t layer %d with no "
             "missing packets.",
             e->sequence, tl0, before, e->pacsi.temporal_id);
      return false;
    }
    if (!draft && e->pacsi.idr_pic_id != p.pacsi.idr_pic_id && !e->pacsi.intra) {
      if (missing) return true;
      DezLog(category, platform::DEZ_LOG_DEBUG,
             "Non-Intra packet %d has idr pic id %d when previous idr pic id was %d with no "
             "missing packets.",
             e->sequence, e->pacsi.idr_pic_id, p.pacsi.idr_pic_id);
      return false;
    }
    // Bounds already known here end the walk, but only after the checks above, so a contradiction
    // with the newly known bounds is still found.
    if (e->bounds_known) return true;
    // A packet with its own LNP list may use other layers than its predecessor, so its bounds are
    // worked out from the stored SSEI instead of copied.
    if (e->has_lnp) {
      if (!DezTrackerCalcBounds(t, e)) return false;
    } else {
      e->start_dq = p.start_dq;
      e->end_dq = p.end_dq;
      e->bounds_known = true;
    }
    // New bounds can settle the gaps on both sides of this packet, which were left open while its
    // first or last layer was unknown.
    DezTrackerSpans(t, j);
    previous = j;
  }
  return true;
}

// True only for the first packet of the lowest layer of an intra picture. Without known bounds the
// answer is no, as an earlier layer might be missing.
bool DezTrackerIsIntraStart(const TrackerEntry& e) {
  return e.pacsi.intra && e.pacsi.start && e.bounds_known && DezTrackerDq(e) == e.start_dq;
}

// 9: an intra start ends the need of everything before it.
void DezTrackerIntraStart(TrackerT* t, uint32_t i) {
  const uint32_t age = DezTrackerAge(t, i);
  const bool had = t->has_completed;
  for (uint32_t back = age + 1; back < t->size; ++back) {
    const uint32_t j = DezTrackerAt(t, back);
    // Older entries were settled when the completed point passed them, so the search ends there.
    if (had && j == t->completed) break;
    if (DezTrackerIsMissing(t->ring[j])) DezTrackerNotNeeded(t, &t->ring[j]);
  }
  // With the first completed point, the entries newer than it are no longer guesses: tentative
  // ones become missing, and if they later leave the window they are reported as purged instead of
  // tentative purged.
  if (!had) {
    for (uint32_t after = age; after-- > 0;) {
      TrackerEntry* e = &t->ring[DezTrackerAt(t, after)];
      if (e->state == DEZ_H264_TRACK_TENTATIVE) e->state = DEZ_H264_TRACK_MISSING;
    }
  }
  t->has_completed = true;
  t->completed = i;
}

// 10: the last point up to which nothing needed is missing.
bool DezTrackerUpdateCompleted(TrackerT* t) {
  if (!t->has_completed) {
    // Without a completed point, progress depends on an older packet still arriving. The loop
    // keeps the last match, which is the oldest received entry, and at least one missing or
    // tentative entry must lie behind it.
    uint32_t earliest = 0;
    bool found = false;
    for (uint32_t age = 0; age < t->size; ++age) {
      if (t->ring[DezTrackerAt(t, age)].state == DEZ_H264_TRACK_RECEIVED) {
        earliest = age;
        found = true;
      }
    }
    for (uint32_t age = earliest + 1; found && age < t->size; ++age) {
      if (DezTrackerIsMissing(t->ring[DezTrackerAt(t, age)])) return true;
    }
    DezLog(DezTrackerCategory(), platform::DEZ_LOG_DEBUG,
           "No space for missing or tentative-missing packet found before earliest received "
           "packet %d when no completed packets",
           found ? t->ring[DezTrackerAt(t, earliest)].sequence : -1);
    return false;
  }
  for (uint32_t age = DezTrackerAge(t, t->completed); age-- > 0;) {
    const uint32_t j = DezTrackerAt(t, age);
    const TrackerEntry& e = t->ring[j];
    if (e.state == DEZ_H264_TRACK_RECEIVED) {
      // Nothing is missing before this packet, so no later arrival can supply the bounds it lacks;
      // the caller learns of it through false.
      if (!e.bounds_known) {
        DezLog(DezTrackerCategory(), platform::DEZ_LOG_DEBUG,
               "Received packet %d with no earlier missing packets does not have bounding DQ info",
               e.sequence);
        return false;
      }
    } else if (e.state != DEZ_H264_TRACK_NOT_NEEDED) {
      return true;
    }
    t->completed = j;
  }
  return true;
}

// 11: NACKs for what is to be asked, from the completed point to the head.
void DezTrackerSendNacks(TrackerT* t) {
  // Without a completed point the whole window is covered, from age size - 1 down to the head, so
  // requests go out oldest first.
  const uint32_t oldest = t->has_completed ? DezTrackerAge(t, t->completed) : t->size - 1;
  for (uint32_t age = oldest + 1; age-- > 0;) {
    TrackerEntry* e = &t->ring[DezTrackerAt(t, age)];
    if (!e->nack_to_send) continue;
    e->nack_to_send = false;
    e->nack_outstanding = true;
    if (t->needed != nullptr) t->needed(t, e->sequence);
  }
}

// 7: the first packet of an empty window.
bool DezTrackerFirst(TrackerT* t, uint16_t sequence, const DezH264SvcTrackerPacsi* pacsi,
                     const platform::DezH264ScalabilityInfo* ssei, const uint16_t* lnp,
                     size_t lnp_count) {
  TrackerEntry* e = &t->ring[t->head];
  if (!DezTrackerEnter(t, e, sequence, pacsi, lnp, lnp_count)) return false;
  if (ssei != nullptr && !DezTrackerInsertSsei(t, t->head, ssei)) return false;
  // An intra start needs nothing older, so the completed point is set at once and no earlier
  // packet is asked for.
  if (DezTrackerIsIntraStart(*e)) {
    DezTrackerIntraStart(t, t->head);
    return true;
  }
  for (uint32_t age = 1; age < t->size; ++age) {
    const uint32_t j = DezTrackerAt(t, age);
    if (t->has_completed && j == t->completed) break;
    TrackerEntry* gap = &t->ring[j];
    DezTrackerClearEntry(gap);
    // Numbers count back from the first packet and wrap: sequence 2 at age 5 gives 65533. These
    // are asked for at once, without passing through nack_to_send, since earlier packets may hold
    // the intra start that decoding needs.
    gap->sequence = static_cast<uint16_t>(sequence - age);
    gap->state = DEZ_H264_TRACK_TENTATIVE;
    gap->nack_outstanding = true;
    if (t->needed != nullptr) t->needed(t, gap->sequence);
  }
  return true;
}

}  // namespace

const char* DezH264SvcTrackerReasonName(int reason) {
  switch (reason) {
    case DEZ_H264_REASON_UNMENTIONED: return "unmentioned";
    case DEZ_H264_REASON_MISSING: return "missing";
    case DEZ_H264_REASON_TENTATIVE: return "tentative missing";
    case DEZ_H264_REASON_RECEIVED: return "received";
    case DEZ_H264_REASON_NOT_NEEDED: return "not needed";
    case DEZ_H264_REASON_PURGED: return "purged";
    case DEZ_H264_REASON_TENTATIVE_PURGED: return "tentative purged";
    case DEZ_H264_REASON_DESTRUCTED: return "tracker destructed";
    default: return "unknown reason";
  }
}

// Returns null and leaves |tracker| untouched when the entry count is zero or too large or there
// is no memory. The allocator is kept for the ring and the vectors, so it must outlive the
// tracker. Either callback may be null.
DezH264SvcPacketTracker* DezH264SvcPacketTrackerConstruct(
    DezH264SvcPacketTracker* tracker, int form, uint32_t entries, DezH264SvcNeededFn needed,
    DezH264SvcNotNeededFn not_needed, void* owner, const platform::DezAllocator* allocator) {
  if (tracker == nullptr || entries == 0 || entries > kDezH264SvcTrackerMaxEntries) return nullptr;
  void* memory = platform::DezAllocate(allocator, sizeof(TrackerEntry) * entries);
  if (memory == nullptr) return nullptr;
  tracker->form = form;
  tracker->allocator = allocator;
  tracker->ring = static_cast<TrackerEntry*>(memory);
  tracker->size = entries;
  for (uint32_t i = 0; i < entries; ++i) {
    TrackerEntry* e = new (&tracker->ring[i]) TrackerEntry();
    platform::DezVectorConstruct(&e->lnp, allocator);
  }
  platform::DezVectorConstruct(&tracker->ssei, allocator);
  tracker->needed = needed;
  tracker->not_needed = not_needed;
  tracker->owner = owner;
  DezTrackerReset(tracker, false, false);
  return tracker;
}

// Withdraws outstanding NACKs with the destructed reason while the ring and the owner pointer are
// still valid, and only then frees the memory. The null ring makes a second call return at once.
void DezH264SvcPacketTrackerDestruct(DezH264SvcPacketTracker* tracker) {
  if (tracker == nullptr || tracker->ring == nullptr) return;
  DezTrackerReset(tracker, true, true);
  for (uint32_t i = 0; i < tracker->size; ++i) {
    platform::DezVectorDestruct(&tracker->ring[i].lnp);
    tracker->ring[i].~TrackerEntry();
  }
  platform::DezVectorDestruct(&tracker->ssei);
  platform::DezRelease(tracker->allocator, tracker->ring, sizeof(TrackerEntry) * tracker->size);
  tracker->ring = nullptr;
}

// Returns the entry of a number in the window, or null for one newer than the head, too old or
// unmentioned. Missing and unneeded entries are returned too, so the caller must look at the
// state. The pointer leads into the ring, whose slots are reused as packets arrive.
const DezH264SvcTrackerEntry* DezH264SvcPacketTrackerFind(const DezH264SvcPacketTracker* t,
                                                          uint16_t sequence) {
  const TrackerEntry& h = t->ring[t->head];
  if (h.state == DEZ_H264_TRACK_UNMENTIONED) return nullptr;
  // With head 3, sequence 65534 gives -5, which is age 5. The negation below is done in 32 bits so
  // that -32768 does not overflow.
  const int16_t diff = static_cast<int16_t>(sequence - h.sequence);
  if (diff > 0 || -static_cast<int32_t>(diff) >= static_cast<int32_t>(t->size)) return nullptr;
  const TrackerEntry& e = t->ring[DezTrackerAt(t, static_cast<uint32_t>(-diff))];
  return e.state == DEZ_H264_TRACK_UNMENTIONED ? nullptr : &e;
}

// Places one packet and updates bounds, gaps, completed point and NACKs in that order. False means
// that the packet was inconsistent, its layer data was unusable or memory ran out; the packet may
// still have been recorded as received.
bool DezH264SvcPacketTrackerAddPacket(DezH264SvcPacketTracker* t, uint16_t sequence,
                                      const DezH264SvcTrackerPacsi* pacsi,
                                      const platform::DezH264ScalabilityInfo* ssei,
                                      const uint16_t* lnp, size_t lnp_count, bool* retransmission) {
  bool dummy = false;
  if (retransmission == nullptr) retransmission = &dummy;
  *retransmission = false;
  if (t == nullptr || pacsi == nullptr) return false;
  const TrackerEntry& head = t->ring[t->head];
  if (head.state == DEZ_H264_TRACK_UNMENTIONED) {
    return DezTrackerFirst(t, sequence, pacsi, ssei, lnp, lnp_count);
  }
  const int32_t diff = static_cast<int16_t>(sequence - head.sequence);
  const int32_t window = static_cast<int32_t>(t->size) - 1;
  // Packets older than the window have no slot left, so they are taken as repeats and change
  // nothing.
  if (diff < -window) {
    *retransmission = true;
    return true;
  }
  // A jump past the whole window leaves no entry to keep. Outstanding NACKs are withdrawn and
  // tracking starts afresh from this packet.
  if (diff > window) {
    DezTrackerReset(t, true, false);
    return DezTrackerFirst(t, sequence, pacsi, ssei, lnp, lnp_count);
  }
  // The remainder keeps the sign of a negative sum: with size 8, head 2 and diff -5 it is -3, and
  // adding the size gives slot 5.
  int64_t at = (static_cast<int64_t>(t->head) + diff) % static_cast<int64_t>(t->size);
  if (at < 0) at += t->size;
  const uint32_t i = static_cast<uint32_t>(at);
  TrackerEntry* e = &t->ring[i];
  // A late packet already ruled out is stored with whatever bounds its predecessor offers. Its gap
  // was settled before, so the completed point and the NACKs need no update.
  if (diff < 0 && e->state == DEZ_H264_TRACK_NOT_NEEDED) {
    if (!DezTrackerEnter(t, e, sequence, pacsi, lnp, lnp_count)) return false;
    DezTrackerBoundsFromPrevious(t, i);
    return true;
  }
  // The number must match as well: for a packet newer than the head, the slot still holds an old
  // entry about to be replaced.
  if (e->state == DEZ_H264_TRACK_RECEIVED && e->sequence == sequence) {
    *retransmission = true;
    return true;
  }
  // The NACK must be reported before DezTrackerEnter clears its flag. For a newer packet,
  // DezTrackerAdvance purges the reused slot instead.
  if (diff < 0) DezTrackerReport(t, e, DEZ_H264_REASON_RECEIVED);
  if (diff > 0) DezTrackerAdvance(t, i);
  bool ok = DezTrackerEnter(t, e, sequence, pacsi, lnp, lnp_count);
  if (ok) {
    if (ssei != nullptr) {
      ok = DezTrackerInsertSsei(t, i, ssei);
    } else if (lnp == nullptr || !t->has_ssei) {
      DezTrackerBoundsFromPrevious(t, i);
    } else {
      ok = DezTrackerCalcBounds(t, e);
    }
  }
  // Later steps run even when |ok| is already false, so a bad packet does not hold up requests for
  // the others.
  if (ok && e->pacsi.temporal_id == 0 && e->bounds_known) ok = DezTrackerBoundsForward(t, i);
  if (e->state == DEZ_H264_TRACK_RECEIVED) DezTrackerSpans(t, i);
  if (DezTrackerIsIntraStart(*e) &&
      (!t->has_completed || DezTrackerAge(t, i) < DezTrackerAge(t, t->completed))) {
    DezTrackerIntraStart(t, i);
  }
  // The call stands first so that it runs even when |ok| is false.
  ok = DezTrackerUpdateCompleted(t) && ok;
  DezTrackerSendNacks(t);
  return ok;
}

}  // namespace dez
