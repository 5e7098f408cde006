/*
 * Turns the sequence numbers and arrival times of received packets into a TCP-friendly loss event
 * rate. Recent numbers wait in a ring, recent, so that late packets can still fill their holes;
 * before_recent is the last received packet already settled. What leaves the ring either extends
 * the current interval or counts as lost, and losses within one round trip of an event's start
 * join that event. The rate is computed from the ring of intervals this builds up. A tracker has
 * to be constructed before its first update.
 */
#include "dez/session/dezlosseventtracker.h"

#include "platform/dez/dezkit.h"

namespace dez {

namespace {

// Newest interval first, the usual TFRC weights times ten; the factor cancels out in the rate. The
// rate loop reads up to kDezLossIntervals - 1 of them, so that constant must not exceed 9.
constexpr uint32_t kDezLossWeights[8] = {10, 10, 10, 10, 8, 6, 4, 2};

int DezLossCategory() {
  static const int handle = [] {
    int h = -1;
    platform::DezLogRegisterCategory(&h, "DezTfrcLoss",
                                     "TCP-Friendly Rate Control Loss Event Rate Calculation");
    return h;
  }();
  return handle;
}

// Session sequence numbers have 24 bits, so 0xFFFFFF + 1 wraps to 0. Any sum on them has to pass
// through here.
uint32_t DezLossSeq(uint32_t s) { return s & 0xFFFFFFu; }

DezLossPacketRecord* DezLossLatest(DezLossEventTracker* t) { return &t->recent[t->latest_recent]; }

// The window entry |back| positions before the newest.
DezLossPacketRecord* DezLossEntryBack(DezLossEventTracker* t, uint32_t back) {
  // Adding kDezLossRecent first keeps the unsigned subtraction from going below zero: with the
  // newest in slot 0, one back is the last slot.
  return &t->recent[(t->latest_recent + kDezLossRecent - back % kDezLossRecent) % kDezLossRecent];
}

DezLossInterval* DezLossCurrent(DezLossEventTracker* t) {
  return &t->intervals[t->current_interval];
}

// Once the ring of intervals is full, the oldest one is overwritten. The new one starts and ends
// at x until later packets extend it.
void DezLossNewEvent(DezLossEventTracker* t, uint32_t x, int64_t loss_time, uint32_t rtt,
                     uint8_t* new_event) {
  t->current_interval = (t->current_interval + 1) % kDezLossIntervals;
  if (t->num_intervals < kDezLossIntervals) ++t->num_intervals;
  *DezLossCurrent(t) = {x, x, loss_time};
  t->event_rtt = rtt;
  *new_event = 1;
}

// Estimates when x should have arrived, on a straight line between its received neighbours. With
// 10 at time 1000 and 14 at 1400, number 12 gets 1200. The product is 128 bits wide because a time
// difference times a distance could overflow 64.
int64_t DezLossTimeOf(const DezLossPacketRecord& before, const DezLossPacketRecord& after,
                      uint32_t x) {
  const uint32_t span = DezSessionSeqDistance(before.seq, after.seq);
  if (span == 0) return before.time;
  const __int128 offset = static_cast<__int128>(DezSessionSeqDistance(before.seq, x)) *
                          (static_cast<__int128>(after.time) - before.time) / span;
  return static_cast<int64_t>(before.time + offset);
}

void DezLossRegister(DezLossEventTracker* t, uint32_t x, const DezLossPacketRecord& before,
                     const DezLossPacketRecord& after, uint8_t* new_event) {
  const int64_t loss_time = DezLossTimeOf(before, after, x);
  DezLossInterval* current = DezLossCurrent(t);
  // Times are in nanoseconds and the round trip in microseconds, hence the 1000. The first
  // interval began with the first packet, not with a loss, so nothing may join it. Joining leaves
  // start_time alone, so a long burst cannot stretch its event for ever.
  if (t->num_intervals > 1 &&
      loss_time <= current->start_time + static_cast<int64_t>(t->event_rtt) * 1000) {
    current->end = x;
    return;
  }
  DezLossNewEvent(t, x, loss_time, after.rtt, new_event);
}

void DezLossRetire(DezLossEventTracker* t, const DezLossPacketRecord& entry,
                   const DezLossPacketRecord& handled, uint8_t* new_event) {
  // Only a received entry moves before_recent. Several missing numbers in a row are thus timed
  // from the same last arrival.
  if (entry.received) {
    t->before_recent = entry;
    DezLossCurrent(t)->end = entry.seq;
  } else {
    DezLossRegister(t, entry.seq, t->before_recent, handled, new_event);
  }
}

void DezLossIgnore(DezLossEventTracker* t, uint32_t s) {
  platform::DezLog(DezLossCategory(), platform::DEZ_LOG_INFO,
                   "t=%p: ignoring out-of-order or duplicate packet %lu: t->numRecent=%lu, "
                   "t->beforeRecent.seq=%lu, t->latestRecent.seq=%lu",
                   static_cast<void*>(t), static_cast<unsigned long>(s),
                   static_cast<unsigned long>(t->num_recent),
                   static_cast<unsigned long>(t->before_recent.seq),
                   static_cast<unsigned long>(t->num_recent > 0 ? DezLossLatest(t)->seq : 0));
}

}  // namespace

DezLossEventTracker* DezLossEventTrackerConstruct(DezLossEventTracker* tracker) {
  *tracker = DezLossEventTracker{};
  return tracker;
}

// Takes one arrived packet. new_event becomes 1 if it made at least one new loss event start,
// otherwise 0.
void DezLossEventTrackerUpdate(DezLossEventTracker* t, uint32_t seq, uint32_t rtt,
                               int64_t arrival_time, uint8_t* new_event) {
  const uint32_t s = DezLossSeq(seq);
  const DezLossPacketRecord record = {s, arrival_time, rtt, true};
  platform::DezLog(DezLossCategory(), platform::DEZ_LOG_DEBUG,
                   "t=%p: packet %lu received, rtt=%u.  t->numRecent=%lu, t->numIntervals=%lu, "
                   "t->beforeRecent.seq=%lu, t->latestRecent.seq=%lu",
                   static_cast<void*>(t), static_cast<unsigned long>(s), rtt,
                   static_cast<unsigned long>(t->num_recent),
                   static_cast<unsigned long>(t->num_intervals),
                   static_cast<unsigned long>(t->before_recent_valid ? t->before_recent.seq : 0),
                   static_cast<unsigned long>(t->num_recent > 0 ? DezLossLatest(t)->seq : 0));
  *new_event = 0;
  // The first packet opens the first interval and counts as no loss; with one interval the rate
  // stays 0.
  if (!t->before_recent_valid) {
    t->before_recent = record;
    t->before_recent_valid = true;
    ++t->num_intervals;
    *DezLossCurrent(t) = {s, s, arrival_time};
    t->event_rtt = rtt;
    return;
  }
  const DezLossPacketRecord& ref = t->num_recent > 0 ? *DezLossLatest(t) : t->before_recent;
  // Half way round counts as ahead: the walk below would cover it.
  const bool forward = s != ref.seq && !DezSessionSeqAfter(ref.seq, s);
  const uint32_t gap =
      forward ? DezSessionSeqDistance(ref.seq, s) : DezSessionSeqDistance(s, ref.seq);
  // A large jump backwards is only logged here and goes on to the ordering checks below.
  if (gap > kDezLossMaxGap) {
    platform::DezLog(DezLossCategory(), platform::DEZ_LOG_WARNING,
                     "Session sequence number gap of %lu (> 65535) seen in loss event tracker %p: "
                     "latest packet %lu received at time %lld.%09ld, previous packet %lu received "
                     "at time %lld.%09ld.",
                     static_cast<unsigned long>(gap), static_cast<void*>(t),
                     static_cast<unsigned long>(s), static_cast<long long>(arrival_time / 1000000000),
                     static_cast<long>(arrival_time % 1000000000),
                     static_cast<unsigned long>(ref.seq), static_cast<long long>(ref.time / 1000000000),
                     static_cast<long>(ref.time % 1000000000));
    if (forward) {
      // One loss event for the whole jump, from the first number not known
      // to have arrived; the window starts again at this packet. The peer
      // chooses the sequence numbers: registering every missing number one
      // by one would let each packet cost up to 2^23 steps on the receive
      // thread, under the ABA lock.
      const uint32_t first_missing = DezLossSeq(t->before_recent.seq + 1);
      // Has to run before before_recent is replaced, as the loss time is interpolated from its old
      // value.
      DezLossNewEvent(t, first_missing, DezLossTimeOf(t->before_recent, record, first_missing),
                      rtt, new_event);
      t->num_recent = 0;
      t->before_recent = record;
      DezLossCurrent(t)->end = s;
      return;
    }
  }
  if (s == t->before_recent.seq || DezSessionSeqAfter(t->before_recent.seq, s)) {
    DezLossIgnore(t, s);
    return;
  }
  if (t->num_recent > 0) {
    const uint32_t latest = DezLossLatest(t)->seq;
    // Such a packet has lost its slot. Looked up modulo the ring size, it would land on another
    // packet's entry.
    if (!DezSessionSeqAfter(s, latest) && DezSessionSeqDistance(s, latest) >= kDezLossRecent) {
      DezLossIgnore(t, s);
      return;
    }
    if (DezSessionSeqAfter(s, latest)) {
      // Walks from the newest number to s, adding placeholders for what was skipped: from 10 to
      // 13, numbers 11 and 12 go in as missing. The end test sits inside so that the walk can
      // cross the wrap to 0.
      for (uint32_t i = DezLossSeq(latest + 1);; i = DezLossSeq(i + 1)) {
        t->latest_recent = (t->latest_recent + 1) % kDezLossRecent;
        if (t->num_recent == kDezLossRecent) {
          const DezLossPacketRecord retired = t->recent[t->latest_recent];
          DezLossRetire(t, retired, record, new_event);
        } else {
          ++t->num_recent;
        }
        t->recent[t->latest_recent] = i == s ? record : DezLossPacketRecord{i, 0, 0, false};
        if (i == s) break;
      }
    } else {
      DezLossPacketRecord* entry = DezLossEntryBack(t, DezSessionSeqDistance(s, latest));
      // A duplicate finds its entry already received and keeps the first arrival's time.
      if (!entry->received) {
        entry->time = arrival_time;
        entry->rtt = rtt;
        entry->received = true;
      }
    }
    // Flush the received entries at the old end of the window.
    while (t->num_recent > 0) {
      DezLossPacketRecord* oldest = DezLossEntryBack(t, t->num_recent - 1);
      // Stops at the first hole, so the window is afterwards either empty or starts with a missing
      // number. If 11 was missing and 12 and 13 were in, a late 11 flushes all three without a
      // loss.
      if (!oldest->received) break;
      const DezLossPacketRecord retired = *oldest;
      DezLossRetire(t, retired, record, new_event);
      --t->num_recent;
    }
    return;
  }
  // The window is empty here, so s is measured from before_recent. The next number in order needs
  // no window at all.
  const uint32_t d = DezSessionSeqDistance(t->before_recent.seq, s);
  if (d == 1) {
    t->before_recent = record;
    DezLossCurrent(t)->end = s;
    return;
  }
  t->recent[t->latest_recent] = record;
  // After 10, packet 13 gives d = 3: entries 11, 12 and 13. With a wider gap, the numbers too old
  // for the window are registered as lost at once, oldest first, so that they can join into
  // events.
  t->num_recent = d < kDezLossRecent ? d : kDezLossRecent;
  for (uint32_t i = DezLossSeq(t->before_recent.seq + 1); i != s; i = DezLossSeq(i + 1)) {
    const uint32_t back = DezSessionSeqDistance(i, s);
    if (back < kDezLossRecent) {
      *DezLossEntryBack(t, back) = {i, 0, 0, false};
    } else {
      DezLossRegister(t, i, t->before_recent, record, new_event);
    }
  }
}

// Returns the rate as a fraction of 2^32, or 0 before the first loss event.
uint32_t DezLossEventTrackerGetLossEventRate(const DezLossEventTracker* t) {
  if (t->num_intervals <= 1) return 0;
  const uint32_t k = t->num_intervals - 1;
  uint64_t i0 = 0;
  uint64_t i1 = 0;
  uint64_t w = 0;
  for (uint32_t i = 0; i < k; ++i) {
    const DezLossInterval& a = t->intervals[(t->current_interval + kDezLossIntervals - i) % kDezLossIntervals];
    const DezLossInterval& b =
        t->intervals[(t->current_interval + kDezLossIntervals - i - 1) % kDezLossIntervals];
    i0 += static_cast<uint64_t>(kDezLossWeights[i]) * (DezSessionSeqDistance(a.start, a.end) + 1);
    i1 += static_cast<uint64_t>(kDezLossWeights[i]) * (DezSessionSeqDistance(b.start, b.end) + 1);
    w += kDezLossWeights[i];
  }
  // i0 includes the interval still running and i1 leaves it out; taking the larger lets it count
  // only when it lowers the rate. With lengths 50 (running) and 100, i0 is 500, i1 is 1000 and w
  // is 10, giving 42949672, a hundredth of 2^32.
  const uint64_t interval = i0 > i1 ? i0 : i1;
  // An average length of 1 would give exactly 2^32, which does not fit in 32 bits.
  if (interval == w) return 0xFFFFFFFFu;
  return static_cast<uint32_t>((w << 32) / interval);
}

}  // namespace dez
