/*
 * Paces outgoing packets at the bandwidth set for each media type and sheds packets by drop
 * category when delay builds up. DezRateShaperFeed puts a packet into one of a section's
 * prioritized rings and arms the timer if it is idle. DezRateShaperRunTimer then empties the
 * rings, highest priority first, through the send or drop callback, works out when the bytes sent
 * are paid for, and schedules the next run. Each section's mutex guards its queues and drop level
 * and is released around the send, drop and threshold callbacks. State can therefore change across
 * a callback, and a run watches a flag that tells it the section was destroyed.
 */
#include "dez/session/dezrateshaper.h"

#include <cstdarg>
#include <cstdio>
#include <new>

namespace dez {

// A block is read by position. Entry 0 is the capacity of each queue in packets; zero leaves the
// section unconfigured. Entry c + 1 is the a-delay limit in ms of drop category c, so here
// category 2 gets 200 and category 7 gets 60. Entry 9 turns on refusal at feed time, entry 10 is
// the least number of frames a queue must hold before age drops a packet, entry 11 is the p-delay
// in ms used for thinning, and entry 12 turns on the delay statistics.
const uint32_t kDezShaperVideoParams[kDezShaperParams] = {
    2000, kDezShaperNever, kDezShaperNever, 200, 150, 120, 100, 80, 60, 0, 2, 2000, 1};
// Unlike the video block, this one sets entry 9, so NORM and LOW packets at or above the drop
// level are refused when fed instead of being queued and dropped at release.
const uint32_t kDezShaperDataParams[kDezShaperParams] = {
    4000, kDezShaperNever, kDezShaperNever, 2500, 2000, 1800, 1600, 1200, 800, 1, 2, 10000, 1};

namespace {

// The order must match the names table in DezShaperCategory, because the same value indexes both
// the names and the registered handles.
enum DezShaperCat {
  kShaperCatMain,
  kShaperCatSend,
  kShaperCatDrop,
  kShaperCatClean,
  kShaperCatFeed,
  kShaperCatTimer,
  kShaperCatWatch,
  kShaperCatSeqNum,
  kShaperCatThresh,
  kShaperCatDelayStats,
  kShaperCatCount
};

int DezShaperCategory(int which) {
  // A function-local static is constructed once, at the first log call, and C++ makes concurrent
  // callers wait for it, so the categories need no separate registration step.
  static const struct Handles {
    int h[kShaperCatCount];
    Handles() {
      static const char* const names[kShaperCatCount][2] = {
          {"DezRateShaper", "Tx bit rate shaper"},
          {"DezRateShaperSend", "Packets sent by bit rate shaper"},
          {"DezRateShaperDrop", "Packets dropped by bit rate shaper"},
          {"DezRateShaperClean", "Packets cleaned from rate shaper queue"},
          {"DezRateShaperFeed", "Packets fed to the rate shaper"},
          {"DezRateShaperTimer", "Rate Shaper timer"},
          {"DezRateShaperWatch", "Rate Shaper watch for bandwidth change"},
          {"DezRateShaperSeqNum", "Sequence number tracking"},
          {"DezRateShaperThresh", "Thresholds registered by user"},
          {"DezRateShaperDelayStats", "Delay statistics"},
      };
      for (int i = 0; i < kShaperCatCount; ++i) {
        h[i] = -1;
        platform::DezLogRegisterCategory(&h[i], names[i][0], names[i][1]);
      }
    }
  } handles;
  return handles.h[which];
}

}  // namespace

// Every line of the shaper: formatted into 512 characters.
void DezRateShaperLog_(int category, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// The level is checked before formatting, so a disabled line costs no vsnprintf, though the caller
// has already evaluated its arguments. Longer text is cut to 511 characters plus the terminator.
// The finished line goes out through "%s" so that a percent sign in a section's label is not read
// as a format.
void DezRateShaperLog_(int category, int level, const char* format, ...) {
  const int handle = DezShaperCategory(category);
  if (!platform::DezLogIsEnabled(handle, level)) return;
  char line[512];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  platform::DezLog(handle, level, "%s", line);
}

namespace {

// These times are in nanoseconds, like the monotonic clock values they are added to: 250 ms for a
// drop level step and for the longest run, 10 ms between polls, 50 microseconds taken off the due
// time, and at least 5 ms until the next expiry.
constexpr int64_t kShaperStepTime = 250000000;
constexpr int64_t kShaperPoll = 10000000;
constexpr int64_t kShaperAhead = 50000;
constexpr int64_t kShaperMinWait = 5000000;

// One slot of the ring stays free, so head == tail can only mean empty. Adding ring_size before
// the subtraction keeps the unsigned value from wrapping: with 2001 slots, head 1999 and tail 3,
// the count is (3 + 2001 - 1999) % 2001 = 5. Erased packets are included until they are popped.
uint32_t ShaperCount(const DezRateShaperQueue* q) {
  if (q->ring_size == 0) return 0;
  return (q->tail + q->ring_size - q->head) % q->ring_size;
}

uint32_t Kbps(uint32_t bps) { return bps / 1000; }

uint32_t Clamp32(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }

// Milliseconds to drain queue |q| and the ones above it at avBw.
uint32_t ShaperPDelay(const DezRateShaperSection* s, int q) {
  uint64_t bytes = 0;
  bool any = false;
  // Queues with a higher index are served first, so the bytes waiting in them delay this queue as
  // well.
  for (int i = q; i < kDezShaperQueues; ++i) {
    bytes += s->queues[i].len;
    any = any || ShaperCount(&s->queues[i]) > 0;
  }
  // Presence is judged by packet count and not by bytes, because erased packets keep their slot
  // after their bytes have left len. A queue of erased packets alone gives 0 ms when there is a
  // bandwidth and kDezShaperNever when there is none.
  if (!any) return 0;
  if (s->av_bw == 0) return kDezShaperNever;
  // 25000 bytes at 1000000 bit/s give 25000 * 8 * 1000 / 1000000 = 200 ms.
  return Clamp32(bytes * 8 * 1000 / s->av_bw);
}

// Age in ms of the NORM queue's head.
uint32_t ShaperADelay(const DezRateShaperSection* s, int64_t now) {
  const DezRateShaperQueue* q = &s->queues[kDezShaperNorm];
  if (ShaperCount(q) == 0) return 0;
  // DezRateShaperFeed reads the clock before it takes the lock, so the head may carry a feed time
  // slightly later than another caller's |now|. Such a negative age counts as 0 instead of turning
  // into a huge unsigned value.
  const int64_t age = now - q->ring[q->head].feed_time;
  return age <= 0 ? 0 : Clamp32(static_cast<uint64_t>(age / 1000000));
}

bool ShaperAllEmpty(const DezRateShaperSection* s) {
  for (const DezRateShaperQueue& q : s->queues) {
    if (ShaperCount(&q) > 0) return false;
  }
  return true;
}

// Strict priority: a lower queue is served only while the ones above it are empty. The result is
// -1 when nothing waits at all.
int ShaperHighest(const DezRateShaperSection* s) {
  for (int q = kDezShaperHigh; q >= kDezShaperLow; --q) {
    if (ShaperCount(&s->queues[q]) > 0) return q;
  }
  return -1;
}

// Age in ms of queue |qi|'s own head.
uint32_t ShaperHeadAge(const DezRateShaperSection* s, int qi, int64_t now) {
  const DezRateShaperQueue* q = &s->queues[qi];
  if (ShaperCount(q) == 0) return 0;
  const int64_t age = now - q->ring[q->head].feed_time;
  return age <= 0 ? 0 : Clamp32(static_cast<uint64_t>(age / 1000000));
}

// The order must match the values array in ShaperUpdateStats, since one index selects the sample,
// its tracker in stats and its entry in peaks.
enum ShaperStat { kShaperStatPDelay, kShaperStatAge, kShaperStatPackets, kShaperStatFrames };

// Adds the queue's present figures to its statistics (parameter 12). The
// p-delay is left out while there is no bandwidth: it has no figure then.
void ShaperUpdateStats(DezRateShaperSection* s, int qi, int64_t now) {
  DezRateShaperQueue* q = &s->queues[qi];
  if (q->stats == nullptr) return;
  const uint32_t values[4] = {ShaperPDelay(s, qi), ShaperHeadAge(s, qi, now), ShaperCount(q),
                              q->frames};
  for (int i = 0; i < 4; ++i) {
    if (i == kShaperStatPDelay && s->av_bw == 0) continue;
    DezRateTrackerUpdate(&q->stats[i], values[i], now);
    if (values[i] > q->peaks[i]) q->peaks[i] = values[i];
  }
}

// The user thresholds on the normal queue after a push or a pop: a change
// of the crossed flag is noted for delivery once the lock is given back;
// a queue that became empty notes every threshold as not crossed.
void ShaperEvaluateThresholds(DezRateShaperSection* s, bool popped) {
  const DezRateShaperQueue* q = &s->queues[kDezShaperNorm];
  const uint32_t count = ShaperCount(q);
  const bool emptied = popped && count == 0;
  for (uint32_t type = 0; type < kDezShaperThresholds; ++type) {
    DezRateShaperThreshold* th = &s->user_thresholds[type];
    if (!th->registered) continue;
    // Type 0 measures bytes, type 1 frames and the remaining type the fill in percent, so 1500
    // packets in a capacity of 2000 measure 75. Bytes leave out erased packets, while frames and
    // fill count them until they are popped.
    const uint64_t measure = type == 0   ? q->len
                             : type == 1 ? q->frames
                                         : uint64_t{count} * 100 / q->capacity;
    const uint8_t crossed = !emptied && measure >= th->value ? 1 : 0;
    if (!emptied && crossed == th->crossed) continue;
    DezRateShaperLog_(kShaperCatThresh, platform::DEZ_LOG_DEBUG,
                      "%s Threshold notified: type %u, value %u, crossed %u -> %u, changeOnly %u",
                      s->label, type, th->value, th->crossed, crossed, emptied ? 0u : 1u);
    th->crossed = crossed;
    // There is one pending slot for each threshold, so a second change before ShaperTakeNotices
    // replaces the first, and the callback then sees only the latest flag.
    th->pending = 1;
    th->pending_crossed = crossed;
  }
}

struct ShaperNotice {
  DezRateShaperThresholdCallback callback;
  void* user;
  uint32_t type;
  uint32_t crossed;
};

// The noted threshold changes, taken under the lock for delivery after it.
struct ShaperNotices {
  ShaperNotice items[kDezShaperThresholds];
  uint32_t count = 0;
};

// Copies the callback and its user pointer to the caller's stack, so delivery reads nothing from
// the section after the lock is released. A threshold with a null callback has its pending mark
// cleared and delivers nothing.
void ShaperTakeNotices(DezRateShaperSection* s, ShaperNotices* out) {
  out->count = 0;
  for (uint32_t type = 0; type < kDezShaperThresholds; ++type) {
    DezRateShaperThreshold* th = &s->user_thresholds[type];
    if (!th->pending) continue;
    th->pending = 0;
    if (th->callback != nullptr) {
      out->items[out->count++] = {th->callback, th->user, type, th->pending_crossed};
    }
  }
}

// Called without the lock; false when a callback destroyed the section
// (nothing may be touched then).
bool ShaperDeliver(const ShaperNotices& notices, bool* destroyed) {
  for (uint32_t i = 0; i < notices.count; ++i) {
    notices.items[i].callback(notices.items[i].user, notices.items[i].type,
                              notices.items[i].crossed);
    // A timer run passes its flag here because it goes on using the section afterwards.
    // DezRateShaperFeed passes null, as it touches nothing of the section after the delivery.
    if (destroyed != nullptr && *destroyed) return false;
  }
  return true;
}

// Appends a packet and keeps len, frames and cat_count in step with the ring. A full queue returns
// false before anything has changed. The caller holds the lock and has checked that drop_cat is in
// range, because it indexes cat_count.
bool ShaperPush(DezRateShaperSection* s, int qi, const DezRateShaperPacket& p) {
  DezRateShaperQueue* q = &s->queues[qi];
  if (ShaperCount(q) >= q->capacity) return false;
  const bool empty = ShaperCount(q) == 0;
  // A frame is a run of neighbouring packets with the same time stamp, so only the newest packet,
  // just before tail, has to be compared. Time stamps 100, 100, 200 make two frames.
  if (empty || q->ring[(q->tail + q->ring_size - 1) % q->ring_size].rtp_ts != p.rtp_ts) {
    ++q->frames;
  }
  q->ring[q->tail] = p;
  q->tail = (q->tail + 1) % q->ring_size;
  q->len += p.n_bytes;
  ++q->cat_count[p.drop_cat];
  if (qi == kDezShaperNorm && p.src_id < kDezShaperSources) {
    const uint16_t prev = s->last_norm_seq[p.src_id];
    // The sum is cut to 16 bits so that 0 counts as the successor of 65535. A gap is only logged;
    // the packet is queued all the same and becomes the new reference.
    if (static_cast<uint16_t>(prev + 1) != p.seq_num) {
      DezRateShaperLog_(kShaperCatSeqNum, platform::DEZ_LOG_DEBUG,
                        "%s Sequence number misordered for src %u: prev %u, this %u", s->label,
                        p.src_id, prev, p.seq_num);
    }
    s->last_norm_seq[p.src_id] = p.seq_num;
  }
  if (qi == kDezShaperNorm) ShaperEvaluateThresholds(s, false);
  return true;
}

// The queue must not be empty. An erased packet gave up its bytes and category count when it was
// marked, so taking them off again here would make the counters wrap.
DezRateShaperPacket ShaperPop(DezRateShaperQueue* q) {
  DezRateShaperPacket p = q->ring[q->head];
  q->head = (q->head + 1) % q->ring_size;
  // Undoes the frame count of ShaperPush: a frame ends when its last packet leaves. With 100, 100,
  // 200 queued the count stays 2 after the first pop, falls to 1 after the second and to 0 after
  // the third.
  if (ShaperCount(q) == 0 || q->ring[q->head].rtp_ts != p.rtp_ts) {
    if (q->frames > 0) --q->frames;
  }
  if (!p.erased) {
    q->len -= p.n_bytes;
    --q->cat_count[p.drop_cat];
  }
  return p;
}

const char* const kShaperAttrNames[3] = {"seqNum", "srcId", "dropCategory"};

// Marks every packet of the queue matching the attribute as erased.
uint32_t QueueEraseAttribute(DezRateShaperSection* s, int qi, int attribute, uint32_t value) {
  DezRateShaperQueue* q = &s->queues[qi];
  uint32_t erased = 0;
  // Packets are marked in place and not removed, because taking them out of the middle would mean
  // moving the ring. A marked packet keeps its slot, still counts toward the capacity, and reaches
  // the drop callback when it comes to the head.
  for (uint32_t i = q->head; i != q->tail; i = (i + 1) % q->ring_size) {
    DezRateShaperPacket* p = &q->ring[i];
    if (p->erased) continue;
    // Attributes 0 and 1 ask for equality, but the category matches from |value| upwards, so value
    // 2 takes categories 2 and higher and spares 0 and 1.
    const bool match = attribute == 0   ? p->seq_num == value
                       : attribute == 1 ? p->src_id == value
                                        : p->drop_cat >= value;
    if (!match) continue;
    p->erased = 1;
    q->len -= p->n_bytes;
    --q->cat_count[p->drop_cat];
    ++erased;
    DezRateShaperLog_(kShaperCatClean, platform::DEZ_LOG_DEBUG,
                      "%s Packet erased from queue %u. Reason %s, srcId %u, seq# %u, category %u",
                      s->label, qi, kShaperAttrNames[attribute], p->src_id, p->seq_num,
                      p->drop_cat);
  }
  return erased;
}

// Marks as erased the packets of |src_id| whose category is above |cat|,
// sparing, with a protected time stamp, the packets of that time stamp and
// those whose sequence number is not before |protected_seq|.
uint32_t QueueEraseSource(DezRateShaperSection* s, int qi, uint32_t src_id, int64_t protected_ts,
                          uint32_t cat, uint16_t protected_seq) {
  DezRateShaperQueue* q = &s->queues[qi];
  uint32_t erased = 0;
  for (uint32_t i = q->head; i != q->tail; i = (i + 1) % q->ring_size) {
    DezRateShaperPacket* p = &q->ring[i];
    if (p->erased || p->src_id != src_id || p->drop_cat <= cat) continue;
    // The signed 16-bit difference orders sequence numbers across the wrap. With protected_seq
    // 65530, number 3 differs by +9 and is spared, while 65520 differs by -10 and may be erased.
    if (protected_ts != kDezShaperNoProtectedTs &&
        (p->rtp_ts == static_cast<uint32_t>(protected_ts) ||
         static_cast<int16_t>(static_cast<uint16_t>(p->seq_num - protected_seq)) >= 0)) {
      continue;
    }
    p->erased = 1;
    q->len -= p->n_bytes;
    --q->cat_count[p->drop_cat];
    ++erased;
    DezRateShaperLog_(
        kShaperCatClean, platform::DEZ_LOG_DEBUG,
        "%s Packet erased from queue %u. Reason SOURCE, srcId %u, seq# %u, category %u", s->label,
        qi, p->src_id, p->seq_num, p->drop_cat);
  }
  return erased;
}

// Takes every packet out of the queues; the caller hands them to the drop
// callback without the lock.
uint32_t ShaperTakeAll(DezRateShaperSection* s, int qi, DezRateShaperPacket** out,
                       uint32_t* count) {
  DezRateShaperQueue* q = &s->queues[qi];
  uint32_t n = 0;
  // Erased packets are taken along with the others, since their handles must reach the drop
  // callback too. |out| needs room for whatever the queue holds.
  while (ShaperCount(q) > 0) {
    (*out)[(*count)++] = ShaperPop(q);
    ++n;
  }
  if (qi == kDezShaperNorm) {
    s->drop_counter += n;
    // One evaluation after the last pop is enough: the queue is empty now, so each registered
    // threshold notes a change to not crossed.
    if (n > 0) ShaperEvaluateThresholds(s, true);
  }
  return n;
}

void ShaperDropAll(DezRateShaperSection* s, DezRateShaperPacket* packets, uint32_t count,
                   bool* destroyed) {
  // Read before the first callback, because a callback may destroy the section that holds the
  // pointer.
  DezRateShaper* shaper = s->shaper;
  for (uint32_t i = 0; i < count; ++i) {
    if (shaper->drop == nullptr) {
      DezRateShaperLog_(kShaperCatMain, platform::DEZ_LOG_ERROR, "Drop callback not defined");
      continue;
    }
    shaper->drop(shaper->user, packets[i].handle);
    if (destroyed != nullptr && *destroyed) return;
  }
}

// Flushes the queues (all, or those asking for it) through the drop
// callback; false when a callback destroyed the section.
bool ShaperFlush(DezRateShaperSection* s, std::unique_lock<std::mutex>* hold, bool all,
                 bool* destroyed) {
  uint32_t total = 0;
  // The buffer is sized for all queues, even when only the marked ones are emptied, so
  // ShaperTakeAll cannot run past its end.
  for (const DezRateShaperQueue& q : s->queues) total += ShaperCount(&q);
  if (total == 0) return true;
  DezRateShaperPacket* packets = static_cast<DezRateShaperPacket*>(
      platform::DezAllocate(s->shaper->allocator, total * sizeof(DezRateShaperPacket)));
  if (packets == nullptr) return true;  // tried again at the next run
  uint32_t count = 0;
  for (int qi = 0; qi < kDezShaperQueues; ++qi) {
    if (!all && !s->queues[qi].flush) continue;
    s->queues[qi].flush = 0;
    const uint32_t n = ShaperTakeAll(s, qi, &packets, &count);
    if (n > 0) {
      DezRateShaperLog_(kShaperCatMain, platform::DEZ_LOG_DEBUG,
                        "%s Queue %u has been flushed, %u packets removed", s->label, qi, n);
    }
  }
  // Kept in a local because the section may be gone by the time the buffer is released.
  const platform::DezAllocator* allocator = s->shaper->allocator;
  ShaperNotices notices;
  ShaperTakeNotices(s, &notices);
  hold->unlock();
  ShaperDropAll(s, packets, count, destroyed);
  platform::DezRelease(allocator, packets, total * sizeof(DezRateShaperPacket));
  // On false the lock is not held, so the caller's unique_lock will not touch the mutex of a
  // destroyed section. On true the lock is held again, but packets may have been fed meanwhile, so
  // the queues need not be empty.
  if (destroyed != nullptr && *destroyed) return false;
  if (!ShaperDeliver(notices, destroyed)) return false;
  hold->lock();
  return true;
}

// The expiry is recorded even for a section without a timer, where DezRateShaperGetExpiry is the
// way to learn when DezRateShaperRunTimer is due.
void ShaperSchedule(DezRateShaperSection* s, int64_t expiry) {
  s->expiry = expiry;
  if (s->has_timer) platform::DezTimerStartAt(&s->timer, expiry);
}

// Ends a run with nothing left to send; a packet fed meanwhile keeps the
// timer going.
void ShaperIdle(DezRateShaperSection* s, int64_t now) {
  // While timer_running is set, DezRateShaperFeed leaves the timer alone. A packet that arrived
  // during an unlocked callback would therefore never get a run if this one did not schedule it.
  // In a stopped section the timer is allowed to end even with packets left.
  if (!ShaperAllEmpty(s) && !s->stopped) {
    s->est = now;
    ShaperSchedule(s, now);
    return;
  }
  s->est = 0;
  s->expiry = 0;
  s->timer_running = false;
  DezRateShaperLog_(kShaperCatTimer, platform::DEZ_LOG_DEBUG,
                    "%s Timer not reset: no more packets to send", s->label);
}

// Finds the highest recently fed category below the drop level, the next one to be given up. With
// level 8 and categories 0, 1, 2 and 5 active the result is 5; with level 5 and the same
// categories it is 2. At level 2 it is 1, so that whatever reaches the level is still dropped.
uint32_t ShaperH(const DezRateShaperSection* s) {
  if (s->drop_level <= 2) return 1;
  for (uint32_t c = s->drop_level - 1; c >= 2; --c) {
    if (s->cat_active[c]) return c;
  }
  return 2;
}

// Sends or drops the head of queue |qi| at |t|; the bytes sent. Returns with
// the lock held unless |*destroyed|.
uint64_t ShaperSendOne(DezRateShaperSection* s, std::unique_lock<std::mutex>* hold, int qi,
                       int64_t t, bool* destroyed) {
  DezRateShaperQueue* q = &s->queues[qi];
  // Taken before the pop, so that the packet's own frame still counts in the comparison with
  // params[10].
  const uint32_t frames = q->frames;
  DezRateShaperPacket p = ShaperPop(q);
  if (qi == kDezShaperNorm) ShaperEvaluateThresholds(s, true);
  DezRateShaper* shaper = s->shaper;
  // A packet erased while queued only has its handle returned through the drop callback. It
  // reports 0 bytes and so uses up none of the bandwidth.
  if (p.erased) {
    if (qi == kDezShaperNorm) ++s->drop_counter;
    ShaperNotices notices;
    ShaperTakeNotices(s, &notices);
    hold->unlock();
    if (shaper->drop != nullptr) shaper->drop(shaper->user, p.handle);
    if (*destroyed || !ShaperDeliver(notices, destroyed)) return 0;
    hold->lock();
    return 0;
  }
  // Measured after the pop, so this is the age of the NORM packet that is now at the head,
  // whatever queue |p| came from, and 0 when NORM has become empty.
  const uint32_t adelay = ShaperADelay(s, t);
  const uint32_t pdelay = ShaperPDelay(s, qi);
  bool to_drop = p.drop_cat >= s->drop_level;
  // Age drops only categories from 2 up, and only while the queue held at least params[10] frames,
  // so a short queue is not thinned for being late.
  if (!to_drop && p.drop_cat >= 2 && frames >= s->params[10] &&
      adelay > s->thresholds[p.drop_cat]) {
    to_drop = true;
  }
  const uint32_t h = ShaperH(s);
  // In the NORM queue a late packet is still sent while a higher category is active below the drop
  // level. With the video limits, level 8 and category 7 active, a category 5 packet at an a-delay
  // of 120 ms is over its 100 ms but goes out, because h is 7. The other queues do not have this
  // exception.
  const bool drop = to_drop && (p.drop_cat >= h || qi != kDezShaperNorm);
  uint64_t sent_bytes = 0;
  if (drop) {
    if (qi == kDezShaperNorm) ++s->drop_counter;
    DezRateShaperLog_(kShaperCatDrop, platform::DEZ_LOG_DEBUG,
                      "%s Drop (release): len %4u, seq# %u, srcId %u, category %u, prio %u, "
                      "dropLevel %u, p-delay %4u, a-delay %4u  BR: av %4u, rx %4u, tx %4u, "
                      "txInst %4u",
                      s->label, p.n_bytes, p.seq_num, p.src_id, p.drop_cat, qi, s->drop_level,
                      pdelay, adelay, Kbps(s->av_bw), Kbps(DezRateTrackerGetRateAt(&s->rx, t)),
                      Kbps(DezRateTrackerGetRateAt(&s->tx, t)),
                      Kbps(DezRateTrackerGetRateAt(&s->tx_inst, t)));
    ShaperNotices notices;
    ShaperTakeNotices(s, &notices);
    hold->unlock();
    if (shaper->drop != nullptr) shaper->drop(shaper->user, p.handle);
    if (*destroyed || !ShaperDeliver(notices, destroyed)) return 0;
    hold->lock();
  } else {
    ShaperNotices notices;
    ShaperTakeNotices(s, &notices);
    hold->unlock();
    // The packet has already left the ring, so a false result is not tried again here. It counts
    // no bytes and leaves the transmit rates and last_send_time as they were.
    const bool ok = shaper->send != nullptr && shaper->send(shaper->user, p.handle, qi, p.rtp_ts);
    if (*destroyed || !ShaperDeliver(notices, destroyed)) return 0;
    hold->lock();
    if (ok) {
      sent_bytes = p.n_bytes;
      DezRateTrackerUpdate(&s->tx, p.n_bytes * 8, t);
      DezRateTrackerUpdate(&s->tx_inst, p.n_bytes * 8, t);
      s->last_send_time = t;
      if (p.src_id < kDezShaperSources) {
        // LOW packets may trail far behind the others, so they do not move last_sent_seq and are
        // only compared with it. The bound of 64511 keeps the sum with 1024 inside the 16-bit
        // range; numbers from there up are not compared. The result is a log line and nothing
        // else.
        if (qi != kDezShaperLow) {
          s->last_sent_seq[p.src_id] = p.seq_num;
        } else if (p.seq_num < 64511 && s->last_sent_seq[p.src_id] > p.seq_num + 1024u) {
          DezRateShaperLog_(kShaperCatSeqNum, platform::DEZ_LOG_DEBUG,
                            "%s The low-priority packet's sequence number is more than %u behind "
                            "(ssrc %u, low-prio sn %u, norm-prio sn %u)",
                            s->label, 1024u, p.src_id, p.seq_num, s->last_sent_seq[p.src_id]);
        }
      }
      DezRateShaperLog_(kShaperCatSend, platform::DEZ_LOG_DEBUG,
                        "%s Send: len %4u, seq# %4u, srcId %3u, category %u, prio %u, packets %u, "
                        "p-delay %u, a-delay %u  BR: av %4u, rx %4u, tx %4u, txInst %4u",
                        s->label, p.n_bytes, p.seq_num, p.src_id, p.drop_cat, qi, ShaperCount(q),
                        pdelay, adelay, Kbps(s->av_bw), Kbps(DezRateTrackerGetRateAt(&s->rx, t)),
                        Kbps(DezRateTrackerGetRateAt(&s->tx, t)),
                        Kbps(DezRateTrackerGetRateAt(&s->tx_inst, t)));
    }
  }
  // Only NORM packets of category h steer the drop level. If category 7 keeps being dropped at
  // level 8 for more than 250 ms, the level becomes 7 and the category 7 packets still in the
  // queue are erased. One packet of category h that is not dropped clears lower_timer and the wait
  // starts over. The level does not go below 2 here, so categories 0 and 1 stay under it.
  if (qi == kDezShaperNorm && p.drop_cat == h) {
    if (drop) {
      if (s->lower_timer == 0) {
        s->lower_timer = t;
        s->raise_timer = 0;
      } else if (t - s->lower_timer > kShaperStepTime && s->drop_level > 2) {
        --s->drop_level;
        s->lower_timer = s->raise_timer = 0;
        const uint32_t erased = QueueEraseAttribute(s, kDezShaperNorm, 2, s->drop_level);
        DezRateShaperLog_(kShaperCatDrop, platform::DEZ_LOG_DEBUG,
                          "%s Drop level set to %u, %u packets erased from queue %u", s->label,
                          s->drop_level, erased, kDezShaperNorm);
      }
    } else {
      s->lower_timer = 0;
    }
  }
  ShaperUpdateStats(s, qi, t);
  return sent_bytes;
}

void ShaperTimerCallback(platform::DezTimer*, void* user) {
  DezRateShaperRunTimer(static_cast<DezRateShaperSection*>(user));
}

// Writes nanoseconds as seconds with nine decimals: 1500000000 becomes 1.500000000.
void ShaperPrintTime(char* out, size_t n, int64_t t) {
  snprintf(out, n, "%lld.%09ld", static_cast<long long>(t / 1000000000),
           static_cast<long>(t % 1000000000));
}

DezRateShaperSection* ShaperSection(DezRateShaper* shaper, int media_type) {
  if (shaper == nullptr || media_type < 0 || media_type >= kDezShaperMediaTypes) return nullptr;
  return shaper->sections[media_type];
}

void ShaperDestroySection(DezRateShaperSection* s) {
  std::unique_lock<std::mutex> hold(s->lock);
  // Set under the lock, this tells a timer run that is inside a callback to return without
  // touching the section again. It points to a local of that run.
  if (s->run_flag != nullptr) *s->run_flag = true;
  // Refuses further feeds before the flush lets go of the lock, since a drop callback could
  // otherwise queue new packets.
  s->stopped = 1;
  ShaperFlush(s, &hold, true, nullptr);
  hold.unlock();
  if (s->has_timer) platform::DezTimerDestruct(&s->timer);
  // Fetched now because the section's memory is returned through this allocator after its
  // destructor has run.
  const platform::DezAllocator* allocator = s->shaper->allocator;
  for (DezRateShaperQueue& q : s->queues) {
    if (q.ring != nullptr) {
      platform::DezRelease(allocator, q.ring, q.ring_size * sizeof(DezRateShaperPacket));
    }
    // The four trackers were built with placement new in raw memory, so each destructor has to be
    // called by hand before the block is released.
    if (q.stats != nullptr) {
      for (int i = 0; i < 4; ++i) {
        DezRateTrackerDestruct(&q.stats[i]);
        q.stats[i].~DezRateTracker();
      }
      platform::DezRelease(allocator, q.stats, 4 * sizeof(DezRateTracker));
    }
  }
  DezRateTrackerDestruct(&s->rx);
  DezRateTrackerDestruct(&s->tx);
  DezRateTrackerDestruct(&s->tx_inst);
  for (DezRateTracker& r : s->rates) DezRateTrackerDestruct(&r);
  s->~DezRateShaperSection();
  platform::DezRelease(allocator, s, sizeof(DezRateShaperSection));
}

// Types other than 0 and 2 are labelled unsupported, as is a section without parameters. A null
// name counts as empty, and snprintf cuts a long one to fit.
void ShaperSetLabel(DezRateShaperSection* s, const char* name) {
  const char* type = !s->configured       ? "[Unsupported]"
                     : s->media_type == 0 ? "[Video]"
                     : s->media_type == 2 ? "[Data ]"
                                          : "[Unsupported]";
  snprintf(s->label, sizeof s->label, "%s%s : ", type, name != nullptr ? name : "");
}

}  // namespace

DezRateShaper* DezRateShaperConstruct(DezRateShaper* shaper,
                                      const platform::DezAllocator* allocator,
                                      platform::DezTimerManager* manager, void* user,
                                      DezRateShaperSendCallback send,
                                      DezRateShaperDropCallback drop,
                                      const uint32_t* const params[5]) {
  shaper->allocator = allocator;
  shaper->manager = manager;
  shaper->user = user;
  shaper->send = send;
  shaper->drop = drop;
  shaper->stopped = 0;
  DezRateTrackerConstruct(&shaper->total, 1000000000, allocator);
  for (int m = 0; m < kDezShaperMediaTypes; ++m) {
    void* memory = platform::DezAllocate(allocator, sizeof(DezRateShaperSection));
    bool ok = memory != nullptr;
    if (ok) {
      DezRateShaperSection* s = new (memory) DezRateShaperSection();
      shaper->sections[m] = s;
      s->shaper = shaper;
      s->media_type = m;
      DezRateTrackerConstruct(&s->rx, 2000000000, allocator);
      DezRateTrackerConstruct(&s->tx, 1000000000, allocator);
      DezRateTrackerConstruct(&s->tx_inst, 60000000, allocator);
      for (DezRateTracker& r : s->rates) DezRateTrackerConstruct(&r, 1000000000, allocator);
      const uint32_t* block = params != nullptr ? params[m] : nullptr;
      // A section without a block, or with capacity 0, still exists and has a label and rate
      // trackers, but it has no rings and refuses feeds.
      if (block != nullptr && block[0] != 0) {
        for (int i = 0; i < kDezShaperParams; ++i) s->params[i] = block[i];
        // Each limit is also stored as a rounded percentage of entry 8, the limit of category 7,
        // for DezRateShaperScaleThresholds. In the video block category 5 has 100 against 60, so
        // (10000 + 30) / 60 = 167 percent.
        const uint64_t t7 = block[8];
        for (int c = 0; c < kDezShaperCategories; ++c) {
          s->thresholds[c] = block[c + 1];
          // 64-bit: the never-threshold times 100 does not fit 32 bits.
          s->percentages[c] = t7 == 0 ? 0 : (uint64_t{block[c + 1]} * 100 + t7 / 2) / t7;
        }
        s->configured = 1;
        // A configured section accepts packets from here on; DezRateShaperStart is needed only
        // after a stop or to reset the drop state and rates.
        s->stopped = 0;
        for (int qi = 0; qi < kDezShaperQueues && ok; ++qi) {
          DezRateShaperQueue* q = &s->queues[qi];
          q->index = qi;
          q->capacity = block[0];
          // One slot more than the capacity, because ShaperCount treats head == tail as empty.
          q->ring_size = block[0] + 1;
          q->ring = static_cast<DezRateShaperPacket*>(
              platform::DezAllocate(allocator, q->ring_size * sizeof(DezRateShaperPacket)));
          ok = q->ring != nullptr;
          if (ok && block[12] != 0) {
            void* stats = platform::DezAllocate(allocator, 4 * sizeof(DezRateTracker));
            ok = stats != nullptr;
            if (ok) {
              q->stats = static_cast<DezRateTracker*>(stats);
              for (int i = 0; i < 4; ++i) {
                DezRateTrackerConstruct(new (&q->stats[i]) DezRateTracker(), 1000000000, allocator);
              }
            }
          }
        }
        // Without a timer manager nothing wakes the section, and DezRateShaperRunTimer has to be
        // called from outside at the recorded expiry.
        if (ok && manager != nullptr) {
          ok = platform::DezTimerConstruct(&s->timer, manager, &ShaperTimerCallback, s, allocator);
          s->has_timer = ok;
        }
      }
      ShaperSetLabel(s, "");
    }
    if (!ok) {
      DezRateShaperLog_(kShaperCatMain, platform::DEZ_LOG_ERROR,
                        "%s Rate Shaper construction failed",
                        m == 0   ? "[Video]"
                        : m == 2 ? "[Data ]"
                                 : "[Unsupported]");
      // Takes apart whatever was built so far, so after a null result the shaper is already
      // destructed.
      DezRateShaperDestruct(shaper);
      return nullptr;
    }
  }
  return shaper;
}

void DezRateShaperDestruct(DezRateShaper* shaper) {
  for (int m = 0; m < kDezShaperMediaTypes; ++m) {
    DezRateShaperSection* s = shaper->sections[m];
    // Cleared before the section is destroyed, so a drop callback that calls back in during the
    // final flush finds no section and is refused.
    shaper->sections[m] = nullptr;
    if (s != nullptr) ShaperDestroySection(s);
  }
  DezRateTrackerDestruct(&shaper->total);
}

void DezRateShaperSetName(DezRateShaper* shaper, int media_type, const char* name) {
  DezRateShaperSection* s = ShaperSection(shaper, media_type);
  if (s == nullptr) return;
  std::lock_guard<std::mutex> hold(s->lock);
  ShaperSetLabel(s, name);
}

// Resets the drop level to 8, along with the level timers, category activity, drop count and rate
// trackers. Queued packets are not touched: those left from before a stop are still sent if no
// timer run has flushed them yet.
bool DezRateShaperStart(DezRateShaper* shaper, int media_type) {
  DezRateShaperSection* s = ShaperSection(shaper, media_type);
  if (s == nullptr || !s->configured) return false;
  std::lock_guard<std::mutex> hold(s->lock);
  s->stopped = 0;
  shaper->stopped = 0;
  s->drop_level = 8;
  s->lower_timer = s->raise_timer = 0;
  for (int c = 0; c < kDezShaperCategories; ++c) {
    s->cat_active[c] = 0;
    s->cat_last_feed[c] = 0;
  }
  s->drop_counter = 0;
  DezRateTrackerReset(&s->rx);
  DezRateTrackerReset(&s->tx);
  DezRateTrackerReset(&s->tx_inst);
  return true;
}

// Only marks the sections. Queued packets stay until the next timer run sees the mark and hands
// them to the drop callback. The shaper-wide flag, which silences DezRateShaperUpdateRate, is set
// only when all media are stopped.
bool DezRateShaperStop(DezRateShaper* shaper, int media_type) {
  if (shaper == nullptr) return false;
  for (int m = 0; m < kDezShaperMediaTypes; ++m) {
    if (media_type != kDezShaperAllMedia && m != media_type) continue;
    DezRateShaperSection* s = shaper->sections[m];
    if (s == nullptr) continue;
    std::lock_guard<std::mutex> hold(s->lock);
    s->stopped = 1;
    s->drop_counter = 0;
  }
  if (media_type == kDezShaperAllMedia) shaper->stopped = 1;
  return true;
}

bool DezRateShaperShutdown(DezRateShaper* shaper, int media_type) {
  if (!DezRateShaperStop(shaper, media_type)) return false;
  for (int m = 0; m < kDezShaperMediaTypes; ++m) {
    if (media_type != kDezShaperAllMedia && m != media_type) continue;
    DezRateShaperSection* s = shaper->sections[m];
    if (s != nullptr && s->has_timer) platform::DezTimerStop(&s->timer);
  }
  return true;
}

void DezRateShaperSetBandwidth(DezRateShaper* shaper, int media_type, uint32_t bps) {
  DezRateShaperSection* s = ShaperSection(shaper, media_type);
  if (s == nullptr) return;
  std::lock_guard<std::mutex> hold(s->lock);
  // A run copies this value at its start, so a change counts for pacing from the next run on. Zero
  // sends nothing, but the timer keeps polling while packets wait.
  s->av_bw = bps;
}

uint32_t DezRateShaperGetBandwidth(DezRateShaper* shaper, int media_type) {
  DezRateShaperSection* s = ShaperSection(shaper, media_type);
  if (s == nullptr) return 0;
  std::lock_guard<std::mutex> hold(s->lock);
  return s->av_bw;
}

void DezRateShaperScaleThresholds(DezRateShaperSection* s, uint32_t base_ms) {
  std::lock_guard<std::mutex> hold(s->lock);
  // Starts at 2, so categories 0 and 1 keep their limits. With base_ms 120 and the video
  // percentages, category 5 gets 120 * 167 / 100 = 200 ms and category 7 gets 120 ms.
  for (int c = 2; c < kDezShaperCategories; ++c) {
    s->thresholds[c] = uint64_t{base_ms} * s->percentages[c] / 100;
  }
}

// Returns true only if the packet was queued. A refused packet is not passed to the drop callback,
// so the return value is the caller's only notice that it still has the handle to deal with.
bool DezRateShaperFeed(DezRateShaper* shaper, int media_type, void* packet, uint32_t n_bytes,
                       uint32_t rtp_ts, uint16_t seq_num, int queue, uint32_t drop_cat,
                       uint32_t src_id) {
  const int64_t now = platform::DezTimeGetCurrentMonotonicTime();
  DezRateShaperSection* s = ShaperSection(shaper, media_type);
  if (s == nullptr) return false;
  std::unique_lock<std::mutex> hold(s->lock);
  if (!s->configured || s->stopped) {
    DezRateShaperLog_(kShaperCatFeed, platform::DEZ_LOG_DEBUG,
                      "%s Failed to feed packet: seq# %4u, srcId %3u (Rate Shaper is stopped)",
                      s->label, seq_num, src_id);
    return false;
  }
  if (queue < kDezShaperLow || queue > kDezShaperHigh) return false;
  // Counted before the decision to take or refuse, so rx shows what was offered and not what was
  // queued.
  DezRateTrackerUpdate(&s->rx, n_bytes * 8, now);
  const uint32_t tx = DezRateTrackerGetRateAt(&s->tx, now);
  const uint32_t tx_inst = DezRateTrackerGetRateAt(&s->tx_inst, now);
  if (drop_cat < kDezShaperCategories) {
    s->cat_last_feed[drop_cat] = now;
    s->cat_active[drop_cat] = 1;
    // Only a packet of category 0 or 1 retires categories that have not been fed for more than a
    // second. ShaperH then skips them, so a category that has gone quiet no longer shields the
    // ones below it.
    if (drop_cat <= 1) {
      for (int c = 0; c < kDezShaperCategories; ++c) {
        if (now - s->cat_last_feed[c] > 1000000000) s->cat_active[c] = 0;
      }
    }
  }
  // Any NORM packet of category 2 or more counts for raising the drop
  // level, even one refused below for its category.
  uint32_t adelay = ShaperADelay(s, now);
  // Raising mirrors the lowering in ShaperSendOne. At level 5 with the video limits, a-delay has
  // to stay under 100 ms at each such feed for more than 250 ms before the level becomes 6. One
  // feed at or above the limit clears raise_timer, and each further step needs a wait of its own.
  if (drop_cat >= 2 && s->drop_level < 8 && queue == kDezShaperNorm) {
    if (adelay >= s->thresholds[s->drop_level]) {
      s->raise_timer = 0;
    } else if (s->raise_timer == 0) {
      s->raise_timer = now;
      s->lower_timer = 0;
    } else if (now - s->raise_timer > kShaperStepTime) {
      ++s->drop_level;
      s->raise_timer = s->lower_timer = 0;
      DezRateShaperLog_(kShaperCatDrop, platform::DEZ_LOG_DEBUG, "%s Drop level set to %u",
                        s->label, s->drop_level);
    }
  }
  if (drop_cat >= kDezShaperCategories) {
    DezRateShaperLog_(kShaperCatFeed, platform::DEZ_LOG_ERROR, "%s Invalid drop category %u",
                      s->label, drop_cat);
    return false;
  }
  DezRateShaperQueue* q = &s->queues[queue];
  bool take = true;
  bool thin = queue != kDezShaperLow;
  // With params[9] at 0 the packet is queued whatever its category, and ShaperSendOne decides at
  // release.
  if (s->params[9] && queue == kDezShaperNorm && drop_cat >= s->drop_level) {
    DezRateShaperLog_(kShaperCatDrop, platform::DEZ_LOG_DEBUG,
                      "%s Drop (feed): len %4u, seq# %u, srcId %u, category %u, prio %u, "
                      "dropLevel %u",
                      s->label, n_bytes, seq_num, src_id, drop_cat, queue, s->drop_level);
    take = false;
  } else if (queue == kDezShaperLow) {
    // LOW packets are also refused when NORM is already older than the packet's limit, or when
    // over 500 ms are queued while sending runs close to the bandwidth. At 1000000 bit/s the
    // latter needs a tx above 950000.
    if (s->params[9] &&
        (drop_cat >= s->drop_level || adelay > s->thresholds[drop_cat] ||
         (ShaperPDelay(s, kDezShaperLow) > 500 && uint64_t{tx} * 100 > uint64_t{s->av_bw} * 95))) {
      DezRateShaperLog_(kShaperCatDrop, platform::DEZ_LOG_DEBUG,
                        "%s Drop (feed): len %4u, seq# %u, srcId %u, category %u, prio %u, "
                        "dropLevel %u",
                        s->label, n_bytes, seq_num, src_id, drop_cat, queue, s->drop_level);
      take = false;
    } else if (ShaperCount(q) >= q->capacity) {
      take = false;  // full: refused without a line
    }
  }
  bool queued = false;
  if (take) {
    if (thin) {
      const uint32_t pdelay = ShaperPDelay(s, queue);
      // Thinning runs before the push, so the new packet is spared. The fill is a whole
      // percentage: in a capacity of 2000, 1619 packets give 80 and do nothing, while 1620 give 81
      // and erase categories 2 and up. Erased packets keep their slots until popped, so the fill
      // itself does not drop at once.
      if ((adelay > s->thresholds[2] && pdelay > s->params[11]) ||
          uint64_t{ShaperCount(q)} * 100 / q->capacity > 80) {
        const uint32_t removed = QueueEraseAttribute(s, queue, 2, 2);
        if (removed > 0) {
          DezRateShaperLog_(kShaperCatClean, platform::DEZ_LOG_DEBUG,
                            "%s Queue %u thinned, %u packets removed. p-delay %u -> %u, a-delay "
                            "%u -> %u  BR: av %4u, rx %4u, tx %4u, txInst %4u",
                            s->label, queue, removed, pdelay, ShaperPDelay(s, queue), adelay,
                            ShaperADelay(s, now), Kbps(s->av_bw),
                            Kbps(DezRateTrackerGetRateAt(&s->rx, now)), Kbps(tx), Kbps(tx_inst));
        }
      }
    }
    DezRateShaperPacket record{packet, n_bytes, rtp_ts, static_cast<uint8_t>(drop_cat),
                               now,    0,       src_id, seq_num};
    if (ShaperPush(s, queue, record)) {
      queued = true;
      adelay = ShaperADelay(s, now);
      DezRateShaperLog_(kShaperCatFeed, platform::DEZ_LOG_DEBUG,
                        "%s Feed: len %4u, seq# %4u, srcId %3u, category %u, prio %u, packets "
                        "%4u, p-delay %4u, a-delay %4u  BR: av %4u, rx %4u, tx %4u, txInst %4u",
                        s->label, n_bytes, seq_num, src_id, drop_cat, queue, ShaperCount(q),
                        ShaperPDelay(s, queue), adelay, Kbps(s->av_bw),
                        Kbps(DezRateTrackerGetRateAt(&s->rx, now)), Kbps(tx), Kbps(tx_inst));
    } else if (queue != kDezShaperLow) {
      DezRateShaperLog_(kShaperCatDrop, platform::DEZ_LOG_DEBUG,
                        "%s Drop (overflow): len %4u, seq# %u, srcId %u, prio %u (p-delay %4u, "
                        "a-delay %4u) avBw %4u, rxBr %4u, txBr %4u",
                        s->label, n_bytes, seq_num, src_id, queue, ShaperPDelay(s, queue), adelay,
                        Kbps(s->av_bw), Kbps(DezRateTrackerGetRateAt(&s->rx, now)), Kbps(tx));
    }
  }
  ShaperUpdateStats(s, queue, now);
  // This happens after a refusal too; the run then finds the queues empty and goes idle. The
  // estimate starts at |now|, so an idle section gets no credit for the time it sent nothing.
  if (!s->timer_running) {
    s->timer_running = true;
    s->est = now;
    ShaperSchedule(s, now);
    DezRateShaperLog_(kShaperCatTimer, platform::DEZ_LOG_DEBUG, "%s Timer started", s->label);
  }
  ShaperNotices notices;
  ShaperTakeNotices(s, &notices);
  // Threshold callbacks may call back into the shaper, which would deadlock on the section's mutex
  // if it were still held.
  hold.unlock();
  ShaperDeliver(notices, nullptr);
  return queued;
}

// One pacing round: flush if asked, wait on while a long pause is being watched, then send until
// the bytes are worth more time than has passed, and schedule the next round. Each return that
// leaves the section alive must clear run_flag, since it points to a local; once |destroyed| is
// set, nothing of the section may be touched.
void DezRateShaperRunTimer(DezRateShaperSection* s) {
  bool destroyed = false;
  std::unique_lock<std::mutex> hold(s->lock);
  int64_t now = platform::DezTimeGetCurrentMonotonicTime();
  const int64_t start = now;
  // One copy serves the whole round, so the pacing sums stay consistent even if
  // DezRateShaperSetBandwidth is called during a callback.
  const uint32_t av = s->av_bw;
  s->run_flag = &destroyed;
  char a[32], b[32];
  if (ShaperAllEmpty(s)) {
    ShaperIdle(s, now);
    s->run_flag = nullptr;
    return;
  }
  // A stopped section gives up all its packets; otherwise only the queues with their flush mark
  // set are emptied.
  if (!ShaperFlush(s, &hold, s->stopped != 0, &destroyed)) return;
  if (s->stopped || ShaperAllEmpty(s)) {
    ShaperIdle(s, now);
    s->run_flag = nullptr;
    return;
  }
  if (now - s->last_status >= 500000000) {
    const uint32_t adelay = ShaperADelay(s, now);
    DezRateShaperLog_(kShaperCatMain, platform::DEZ_LOG_DEBUG,
                      "%s  NORM packets %3u, p-delay %4u, a-delay %4u\t BR: av %4u, rx %4u, tx "
                      "%4u  dropLevel %u  burst %u",
                      s->label, ShaperCount(&s->queues[kDezShaperNorm]),
                      ShaperPDelay(s, kDezShaperNorm), adelay, Kbps(av),
                      Kbps(DezRateTrackerGetRateAt(&s->rx, now)),
                      Kbps(DezRateTrackerGetRateAt(&s->tx, now)), s->drop_level,
                      static_cast<uint32_t>(s->max_burst));
    if (adelay >= 501) {
      DezRateShaperLog_(kShaperCatMain, platform::DEZ_LOG_WARNING,
                        "%s  Rate Shaper congestion: delay %u ms, BR: av %4u, rx %4u, tx %4u",
                        s->label, adelay, Kbps(av), Kbps(DezRateTrackerGetRateAt(&s->rx, now)),
                        Kbps(DezRateTrackerGetRateAt(&s->tx, now)));
    }
    for (int qi : {kDezShaperHigh, kDezShaperLow}) {
      if (ShaperCount(&s->queues[qi]) == 0) continue;
      DezRateShaperLog_(kShaperCatMain, platform::DEZ_LOG_DEBUG,
                        qi == kDezShaperHigh ? "%s  HIGH packets %3u, p-delay %4u, a-delay %4u"
                                             : "%s  LOW  packets %3u, p-delay %4u, a-delay %4u",
                        s->label, ShaperCount(&s->queues[qi]), ShaperPDelay(s, qi),
                        ShaperHeadAge(s, qi, now));
    }
    s->max_burst = 0;
    s->last_status = now;
  }
  int64_t delay;
  // After a burst that needs a pause of over 100 ms the timer polls every 10 ms, so that a change
  // of bandwidth is noticed. The end of the pause is worked out again each time: 12500 bytes at
  // 100000 bit/s take 1 s from the last send, but only 100 ms once the bandwidth is 1000000. With
  // no bandwidth the end keeps moving ahead and the watch goes on.
  if (s->watch) {
    const int64_t rev =
        av == 0 ? now + kShaperPoll
                : s->last_send_time + static_cast<int64_t>(s->burst_bytes * 8 * 1000000000ull / av);
    if (rev >= now) {
      s->est = rev < now + kShaperPoll ? rev : now + kShaperPoll;
      ShaperSchedule(s, s->est);
      ShaperPrintTime(a, sizeof a, rev);
      ShaperPrintTime(b, sizeof b, s->est);
      DezRateShaperLog_(kShaperCatWatch, platform::DEZ_LOG_DEBUG,
                        "%s WATCH CONT: rev %s, sched %s, avBw %u", s->label, a, b, Kbps(av));
      s->run_flag = nullptr;
      return;
    }
    s->watch = 0;
    ShaperPrintTime(a, sizeof a, rev);
    ShaperPrintTime(b, sizeof b, s->est);
    DezRateShaperLog_(kShaperCatWatch, platform::DEZ_LOG_DEBUG,
                      "%s WATCH OFF :  rev %s, sched %s, avBw %u", s->label, a, b, Kbps(av));
    delay = now - rev;
  } else {
    delay = now - s->est;
  }
  if (delay < 0) delay = 0;
  ShaperPrintTime(a, sizeof a, s->est);
  ShaperPrintTime(b, sizeof b, now);
  DezRateShaperLog_(kShaperCatTimer, platform::DEZ_LOG_DEBUG,
                    "%s Timer wake-up: estimated %s, now %s, delay %d.%03d ms", s->label, a, b,
                    static_cast<int>(delay / 1000000), static_cast<int>(delay / 1000 % 1000));
  const int64_t late = now - s->expiry;
  if (late > 50000000) {
    ShaperPrintTime(a, sizeof a, s->expiry);
    DezRateShaperLog_(kShaperCatTimer,
                      late > 1000000000 ? platform::DEZ_LOG_WARNING : platform::DEZ_LOG_DEBUG,
                      "%s Timer delay: scheduled %s, now %s, delay %d.%03d ms", s->label, a, b,
                      static_cast<int>(late / 1000000), static_cast<int>(late / 1000 % 1000));
  }
  uint64_t burst = 0;
  int64_t next_due = 0;
  // The budget runs from the estimated time and not from the actual wake-up, so a late timer is
  // made up for. At 1000000 bit/s a 1250-byte packet is worth 10 ms; if the run starts 25 ms after
  // the estimate, three packets go out before the due time passes |now|.
  const int64_t est = s->est;
  for (;;) {
    const int qi = ShaperHighest(s);
    if (qi < 0) break;
    const int64_t t = platform::DezTimeGetCurrentMonotonicTime();
    // Another thread or a callback can stop the section while the lock is released, so this is
    // checked before each packet.
    if (s->stopped) {
      if (!ShaperFlush(s, &hold, true, &destroyed)) return;
      break;
    }
    // Leaves before the division by |av| below and looks again in 10 ms.
    if (av == 0) {
      next_due = now + kShaperPoll;
      break;
    }
    const uint64_t sent = ShaperSendOne(s, &hold, qi, t, &destroyed);
    if (destroyed) return;
    now = platform::DezTimeGetCurrentMonotonicTime();
    if (now - t > 20000000) {
      DezRateShaperLog_(kShaperCatTimer, platform::DEZ_LOG_WARNING,
                        "%s Sending a packet took %u msec", s->label,
                        static_cast<uint32_t>((now - t) / 1000000));
    }
    // Bounds the time one run may occupy its thread when callbacks are slow or the section is far
    // behind. The rest is left for a run 10 ms later.
    if (now - start > kShaperStepTime) {
      DezRateShaperLog_(kShaperCatTimer, platform::DEZ_LOG_WARNING,
                        "%s Callback has been executing for %u msec, breaking out", s->label,
                        static_cast<uint32_t>((now - start) / 1000000));
      next_due = now + kShaperPoll;
      break;
    }
    burst += sent;
    next_due = est + static_cast<int64_t>(burst * 8 * 1000000000ull / av);
    if (next_due >= now) break;
  }
  s->burst_bytes = burst;
  if (burst > s->max_burst) s->max_burst = burst;
  // The queues ran empty while still behind schedule, or were flushed after a stop. If the due
  // time lies ahead instead, the timer is kept going even with empty queues, so a packet fed in
  // the meantime waits until the last burst is paid for.
  if (next_due <= now) {
    ShaperIdle(s, now);
    s->run_flag = nullptr;
    return;
  }
  // Instead of sleeping through a long pause, the next run comes in 10 ms and enters the watch
  // branch, which uses burst_bytes and last_send_time.
  if (next_due - now > 100000000) {
    const int64_t sleep = next_due - now;
    DezRateShaperLog_(kShaperCatWatch, platform::DEZ_LOG_DEBUG,
                      "%s WATCH ON  : sleep %u.%02u, avBw %u", s->label,
                      static_cast<uint32_t>(sleep / 1000000),
                      static_cast<uint32_t>(sleep / 10000 % 100), Kbps(av));
    s->watch = 1;
    next_due = now + kShaperPoll;
  }
  const int64_t from_now = next_due - now;
  // The estimate keeps the true due time even if the timer fires later. If the next packet is due
  // in 2 ms, the estimate is 1.95 ms ahead and the expiry 5 ms ahead, and the next run makes up
  // the difference of about 3 ms.
  s->est = next_due - kShaperAhead;
  const int64_t expiry = s->est > now + kShaperMinWait ? s->est : now + kShaperMinWait;
  const uint64_t interval = av == 0 ? 0 : burst * 8 * 1000000000ull / av;
  ShaperPrintTime(a, sizeof a, s->est);
  ShaperPrintTime(b, sizeof b, expiry);
  DezRateShaperLog_(
      kShaperCatTimer, platform::DEZ_LOG_DEBUG,
      "%s Timer: sent %u, est %s (%u.%02u ms from previous, %u.%02u ms from now), "
      "expiry %s",
      s->label, static_cast<uint32_t>(burst), a, static_cast<uint32_t>(interval / 1000000),
      static_cast<uint32_t>(interval / 10000 % 100), static_cast<uint32_t>(from_now / 1000000),
      static_cast<uint32_t>(from_now / 10000 % 100), b);
  ShaperSchedule(s, expiry);
  DezRateShaperLog_(kShaperCatTimer, platform::DEZ_LOG_DEBUG, "%s Timer scheduled: %s (%u.%03u ms)",
                    s->label, b, static_cast<uint32_t>((expiry - now) / 1000000),
                    static_cast<uint32_t>((expiry - now) / 1000 % 1000));
  s->run_flag = nullptr;
}

// Marks the packets of one source in all queues and returns how many were marked. They stay in
// place until a timer run pops them and calls the drop callback. Category 0 packets are kept, as
// only categories above kCategory are erased.
uint32_t DezRateShaperRemoveSource(DezRateShaper* shaper, int media_type, uint32_t src_id,
                                   int64_t protected_rtp_ts, uint16_t protected_seq) {
  DezRateShaperSection* s = ShaperSection(shaper, media_type);
  if (s == nullptr || !s->configured) return 0;
  std::lock_guard<std::mutex> hold(s->lock);
  constexpr uint32_t kCategory = 0;
  uint32_t total = 0;
  for (int qi = 0; qi < kDezShaperQueues; ++qi) {
    const uint64_t size_before = s->queues[qi].len;
    const uint32_t pdelay_before = ShaperPDelay(s, qi);
    const uint32_t n = QueueEraseSource(s, qi, src_id, protected_rtp_ts, kCategory, protected_seq);
    if (n == 0) continue;
    total += n;
    DezRateShaperLog_(kShaperCatClean, platform::DEZ_LOG_DEBUG,
                      "%s %u packets (src %u) removed from queue %u. Protected: rtpTs %u, dropCat "
                      "%u, seqNum %u. Size: %u -> %u, p-delay: %u -> %u",
                      s->label, n, src_id, qi, static_cast<uint32_t>(protected_rtp_ts), kCategory,
                      protected_seq, Clamp32(size_before), Clamp32(s->queues[qi].len),
                      pdelay_before, ShaperPDelay(s, qi));
  }
  return total;
}

bool DezRateShaperRegisterThreshold(DezRateShaper* shaper, int media_type, uint32_t type,
                                    uint32_t value, DezRateShaperThresholdCallback callback,
                                    void* user) {
  DezRateShaperSection* s = ShaperSection(shaper, media_type);
  if (s == nullptr || !s->configured || type >= kDezShaperThresholds) return false;
  std::lock_guard<std::mutex> hold(s->lock);
  // Replaces an earlier registration of this type together with any notice still pending. The flag
  // starts as not crossed without looking at the queue, so a level that is already exceeded is
  // reported at the next push or pop.
  s->user_thresholds[type] = DezRateShaperThreshold{1, value, 0, callback, user, 0, 0};
  DezRateShaperLog_(kShaperCatThresh, platform::DEZ_LOG_DEBUG,
                    "%s Threshold registered: type %u, value %u", s->label, type, value);
  return true;
}

bool DezRateShaperResetThreshold(DezRateShaper* shaper, int media_type, uint32_t type) {
  DezRateShaperSection* s = ShaperSection(shaper, media_type);
  if (s == nullptr || !s->configured || type > kDezShaperAllThresholds) return false;
  std::lock_guard<std::mutex> hold(s->lock);
  for (uint32_t t = 0; t < kDezShaperThresholds; ++t) {
    if (type != kDezShaperAllThresholds && t != type) continue;
    DezRateShaperThreshold* th = &s->user_thresholds[t];
    if (!th->registered) continue;
    DezRateShaperLog_(kShaperCatThresh, platform::DEZ_LOG_DEBUG,
                      "%s Threshold reset: type %u, value %u, crossed %u", s->label, t, th->value,
                      th->crossed);
    *th = DezRateShaperThreshold{};
  }
  return true;
}

namespace {

// The statistic of a delay kind of queue |qi|, after updating its figures
// at |time|; the lock is held.
uint32_t ShaperDelayStatistic(DezRateShaperSection* s, int qi, int kind, int statistic,
                              int64_t time) {
  DezRateShaperQueue* q = &s->queues[qi];
  // Asking for a figure also records a sample at |time|, so the average and maximum include the
  // present moment.
  ShaperUpdateStats(s, qi, time);
  const uint32_t current =
      kind == kDezShaperPDelay ? ShaperPDelay(s, qi) : ShaperHeadAge(s, qi, time);
  if (statistic == kDezShaperCurrent) return current;
  // Without params[12] there are no trackers, and every statistic but the current value reads as
  // 0. The peak is the largest sample taken so far, which DezRateShaperStart does not clear.
  if (q->stats == nullptr) return 0;
  const int which = kind == kDezShaperPDelay ? kShaperStatPDelay : kShaperStatAge;
  switch (statistic) {
    case kDezShaperAverage:
      return DezRateTrackerGetAverageAt(&q->stats[which], time);
    case kDezShaperMaximum:
      return DezRateTrackerGetMaxAt(&q->stats[which], time);
    case kDezShaperPeak:
      return q->peaks[which];
    default:
      return 0;
  }
}

bool ShaperDelayArgs(int queue, int kind, int statistic) {
  return queue >= 0 && queue < kDezShaperQueues &&
         (kind == kDezShaperPDelay || kind == kDezShaperHeadAge) &&
         statistic >= kDezShaperCurrent && statistic <= kDezShaperPeak;
}

}  // namespace

uint32_t DezRateShaperGetDelay(DezRateShaper* shaper, int media_type, int queue, int delay_kind,
                               int statistic, int64_t time) {
  DezRateShaperSection* s = ShaperSection(shaper, media_type);
  if (s == nullptr || !s->configured || !ShaperDelayArgs(queue, delay_kind, statistic)) return 0;
  std::lock_guard<std::mutex> hold(s->lock);
  // An empty queue returns early and records no sample. With packets waiting and no bandwidth, the
  // current p-delay reads kDezShaperNever, whereas DezRateShaperGetDelayStats reports 0 for that
  // case.
  if (ShaperCount(&s->queues[queue]) == 0) return 0;
  return ShaperDelayStatistic(s, queue, delay_kind, statistic, time);
}

// The outputs may be null. The first three are zeroed at once, but *drop_level is written only
// when figures are available, so the caller should set it beforehand. The drop count is given even
// for a stopped or unconfigured section.
void DezRateShaperGetDelayStats(DezRateShaper* shaper, int media_type, int queue, int delay_kind,
                                int statistic, uint32_t* delay, uint32_t* packets,
                                uint32_t* drop_counter, uint32_t* drop_level) {
  if (delay != nullptr) *delay = 0;
  if (packets != nullptr) *packets = 0;
  if (drop_counter != nullptr) *drop_counter = 0;
  DezRateShaperSection* s = ShaperSection(shaper, media_type);
  if (s == nullptr) return;
  std::lock_guard<std::mutex> hold(s->lock);
  if (drop_counter != nullptr) *drop_counter = s->drop_counter;
  if (!s->configured || s->stopped || !s->params[12] ||
      !ShaperDelayArgs(queue, delay_kind, statistic)) {
    return;
  }
  const uint32_t count = ShaperCount(&s->queues[queue]);
  if (count == 0 || (delay_kind == kDezShaperPDelay && s->av_bw == 0)) return;
  const int64_t now = platform::DezTimeGetCurrentMonotonicTime();
  const uint32_t value = ShaperDelayStatistic(s, queue, delay_kind, statistic, now);
  if (delay != nullptr) *delay = value;
  if (packets != nullptr) *packets = count;
  if (drop_level != nullptr) *drop_level = s->drop_level;
}

void DezRateShaperUpdateRate(DezRateShaper* shaper, int media_type, uint32_t rate_category,
                             uint32_t bits, int64_t time) {
  if (shaper == nullptr || shaper->stopped) return;
  DezRateShaperSection* s = ShaperSection(shaper, media_type);
  // An unknown media type or category counts toward the shaper-wide total instead. Each call feeds
  // one tracker only, so the total is not the sum of the section rates.
  if (s == nullptr || rate_category >= kDezShaperRateCategories) {
    DezRateTrackerUpdate(&shaper->total, bits, time);
    return;
  }
  DezRateTrackerUpdate(&s->rates[rate_category], bits, time);
}

uint32_t DezRateShaperGetRateAt(DezRateShaper* shaper, int media_type, uint32_t rate_category,
                                int64_t time) {
  if (shaper == nullptr) return 0;
  DezRateShaperSection* s = ShaperSection(shaper, media_type);
  // Falls back to the total under the same condition as DezRateShaperUpdateRate, so a pair of
  // arguments reads the tracker it was written to.
  if (s == nullptr || rate_category >= kDezShaperRateCategories) {
    return DezRateTrackerGetRateAt(&shaper->total, time);
  }
  return DezRateTrackerGetRateAt(&s->rates[rate_category], time);
}

uint32_t DezRateShaperGetQueueCount(DezRateShaper* shaper, int media_type, int queue) {
  DezRateShaperSection* s = ShaperSection(shaper, media_type);
  if (s == nullptr || !s->configured || queue < 0 || queue >= kDezShaperQueues) return 0;
  std::lock_guard<std::mutex> hold(s->lock);
  // Includes packets that are marked as erased but not yet popped.
  return ShaperCount(&s->queues[queue]);
}

uint32_t DezRateShaperGetDropLevel(DezRateShaper* shaper, int media_type) {
  DezRateShaperSection* s = ShaperSection(shaper, media_type);
  if (s == nullptr) return 0;
  std::lock_guard<std::mutex> hold(s->lock);
  return s->drop_level;
}

int64_t DezRateShaperGetEstimatedWakeUp(DezRateShaper* shaper, int media_type) {
  DezRateShaperSection* s = ShaperSection(shaper, media_type);
  if (s == nullptr) return 0;
  std::lock_guard<std::mutex> hold(s->lock);
  // The start of the next round's time budget in monotonic nanoseconds; ShaperIdle sets it to 0
  // when the timer ends.
  return s->est;
}

int64_t DezRateShaperGetExpiry(DezRateShaper* shaper, int media_type) {
  DezRateShaperSection* s = ShaperSection(shaper, media_type);
  if (s == nullptr) return 0;
  std::lock_guard<std::mutex> hold(s->lock);
  // May be later than the estimate because of the 5 ms minimum wait, and is 0 once the timer has
  // ended.
  return s->expiry;
}

}  // namespace dez
