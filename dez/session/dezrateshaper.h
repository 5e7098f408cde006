// The transmit rate shaper: every outgoing packet of a shaped media type
// waits in one of three priority queues (HIGH served first, LOW last) and a
// timer hands it to the send callback at the pace of the section's
// available bandwidth, or to the drop callback when it is shed. Packets
// carry a drop category 0-7; the drop level (2..8, one step per 250 ms at
// most) sheds the categories at or above it while the normal queue's head
// ages past the level's delay threshold. Refused feeds stay the caller's.
//
// Without a timer manager the shaper schedules nothing and its owner runs
// the pacing with DezRateShaperRunTimer (tests drive it on the fake clock).
#ifndef DEZ_SESSION_DEZRATESHAPER_H_
#define DEZ_SESSION_DEZRATESHAPER_H_

#include <cstdint>
#include <mutex>

#include "dez/session/dezratetracker.h"
#include "platform/dez/dezkit.h"
#include "platform/dez/deztimer.h"

namespace dez {

constexpr int kDezShaperMediaTypes = 3;
constexpr int kDezShaperAllMedia = 5;
constexpr int kDezShaperQueues = 3;
constexpr int kDezShaperLow = 0;
constexpr int kDezShaperNorm = 1;
constexpr int kDezShaperHigh = 2;
constexpr int kDezShaperCategories = 8;
constexpr int kDezShaperParams = 13;
constexpr int kDezShaperRateCategories = 9;
constexpr uint32_t kDezShaperSources = 1024;
constexpr uint32_t kDezShaperNever = 0xFFFFFFFFu;

// The parameter blocks of the shaped media types.
extern const uint32_t kDezShaperVideoParams[kDezShaperParams];
extern const uint32_t kDezShaperDataParams[kDezShaperParams];

typedef bool (*DezRateShaperSendCallback)(void* user, void* packet, int queue, uint32_t rtp_ts);
typedef void (*DezRateShaperDropCallback)(void* user, void* packet);
typedef void (*DezRateShaperThresholdCallback)(void* user, uint32_t type, uint32_t crossed);

constexpr uint32_t kDezShaperThresholds = 3;
constexpr uint32_t kDezShaperAllThresholds = 3;
// The protected RTP time stamp of DezRateShaperRemoveSource when none is.
constexpr int64_t kDezShaperNoProtectedTs = -1;

// Delay kinds and statistics of DezRateShaperGetDelay.
constexpr int kDezShaperPDelay = 0;
constexpr int kDezShaperHeadAge = 1;
constexpr int kDezShaperCurrent = 0;
constexpr int kDezShaperAverage = 1;
constexpr int kDezShaperMaximum = 2;
constexpr int kDezShaperPeak = 3;

struct DezRateShaperPacket {
  void* handle;
  uint32_t n_bytes;
  uint32_t rtp_ts;
  uint8_t drop_cat;
  int64_t feed_time;
  uint8_t erased;
  uint32_t src_id;
  uint16_t seq_num;
};

struct DezRateShaperQueue {
  DezRateShaperPacket* ring;
  uint32_t ring_size;  // capacity + 1
  uint32_t head;
  uint32_t tail;
  uint64_t len;  // bytes of the packets not erased
  uint32_t capacity;
  uint32_t frames;
  int index;
  uint32_t cat_count[kDezShaperCategories];
  uint8_t flush;
  // Statistics (parameter 12): p-delay, head age, packets and frames over
  // one second, and their peaks.
  DezRateTracker* stats;
  uint32_t peaks[4];
};

// A user threshold on the normal queue: type 0 bytes, 1 frames, 2 fill in
// percent; crossed while the measure is at least the value.
struct DezRateShaperThreshold {
  uint8_t registered;
  uint32_t value;
  uint8_t crossed;
  DezRateShaperThresholdCallback callback;
  void* user;
  // A notification decided under the lock, delivered after it.
  uint8_t pending;
  uint8_t pending_crossed;
};

struct DezRateShaper;

struct DezRateShaperSection {
  DezRateShaper* shaper = nullptr;
  int media_type = 0;
  // Guards the queues and the pacing and drop state; callbacks are called
  // without it.
  std::mutex lock;
  DezRateShaperQueue queues[kDezShaperQueues] = {};
  platform::DezTimer timer{};
  bool has_timer = false;
  bool timer_running = false;
  uint32_t av_bw = 100000000;
  uint8_t stopped = 1;
  uint8_t configured = 0;
  uint32_t drop_level = 8;
  int64_t lower_timer = 0;
  int64_t raise_timer = 0;
  int64_t cat_last_feed[kDezShaperCategories] = {};
  uint8_t cat_active[kDezShaperCategories] = {};
  uint64_t thresholds[kDezShaperCategories] = {};  // ms; kDezShaperNever or above: never
  uint64_t percentages[kDezShaperCategories] = {};
  uint32_t params[kDezShaperParams] = {};
  DezRateTracker rx, tx, tx_inst;
  int64_t est = 0;
  int64_t expiry = 0;
  int64_t last_send_time = 0;
  uint64_t burst_bytes = 0;
  uint64_t max_burst = 0;
  uint8_t watch = 0;
  int64_t last_status = 0;
  bool* run_flag = nullptr;
  uint32_t drop_counter = 0;
  uint16_t last_norm_seq[kDezShaperSources] = {};
  uint16_t last_sent_seq[kDezShaperSources] = {};
  char label[96] = {};
  DezRateTracker rates[kDezShaperRateCategories];
  DezRateShaperThreshold user_thresholds[kDezShaperThresholds] = {};
};

struct DezRateShaper {
  const platform::DezAllocator* allocator = nullptr;
  platform::DezTimerManager* manager = nullptr;
  void* user = nullptr;
  DezRateShaperSendCallback send = nullptr;
  DezRateShaperDropCallback drop = nullptr;
  DezRateShaperSection* sections[kDezShaperMediaTypes] = {};
  DezRateTracker total;
  uint8_t stopped = 0;
};

// |params| holds five blocks (null or index 0 of 0: not shaped). Null on
// failure (nothing to destroy then).
DezRateShaper* DezRateShaperConstruct(DezRateShaper* shaper,
                                      const platform::DezAllocator* allocator,
                                      platform::DezTimerManager* manager, void* user,
                                      DezRateShaperSendCallback send,
                                      DezRateShaperDropCallback drop,
                                      const uint32_t* const params[5]);
// Flushes every queue through the drop callback; may be called from a
// send or drop callback.
void DezRateShaperDestruct(DezRateShaper* shaper);
void DezRateShaperSetName(DezRateShaper* shaper, int media_type, const char* name);
bool DezRateShaperStart(DezRateShaper* shaper, int media_type);
bool DezRateShaperStop(DezRateShaper* shaper, int media_type);
bool DezRateShaperShutdown(DezRateShaper* shaper, int media_type);
void DezRateShaperSetBandwidth(DezRateShaper* shaper, int media_type, uint32_t bps);
uint32_t DezRateShaperGetBandwidth(DezRateShaper* shaper, int media_type);
void DezRateShaperScaleThresholds(DezRateShaperSection* section, uint32_t base_ms);
// True when the packet was queued; false leaves it with the caller.
bool DezRateShaperFeed(DezRateShaper* shaper, int media_type, void* packet, uint32_t n_bytes,
                       uint32_t rtp_ts, uint16_t seq_num, int queue, uint32_t drop_cat,
                       uint32_t src_id);
// Erases the source's queued packets of a drop category above 0 from the
// three queues, sparing, when |protected_rtp_ts| is not
// kDezShaperNoProtectedTs, the packets of that time stamp and those whose
// sequence number is not before |protected_seq|. The erased packets reach
// the drop callback when the timer pops them. The number erased.
uint32_t DezRateShaperRemoveSource(DezRateShaper* shaper, int media_type, uint32_t src_id,
                                   int64_t protected_rtp_ts, uint16_t protected_seq);
bool DezRateShaperRegisterThreshold(DezRateShaper* shaper, int media_type, uint32_t type,
                                    uint32_t value, DezRateShaperThresholdCallback callback,
                                    void* user);
// |type| kDezShaperAllThresholds clears the three.
bool DezRateShaperResetThreshold(DezRateShaper* shaper, int media_type, uint32_t type);
// Updates the queue's delay statistics at |time| and answers the statistic
// (0 for an empty queue; without statistics only the current value).
uint32_t DezRateShaperGetDelay(DezRateShaper* shaper, int media_type, int queue, int delay_kind,
                               int statistic, int64_t time);
// |*drop_counter| is always set; delay and packets start at 0 and, with the
// drop level, are set when the section runs, keeps statistics and the
// queue holds packets (for the p-delay, with a bandwidth).
void DezRateShaperGetDelayStats(DezRateShaper* shaper, int media_type, int queue, int delay_kind,
                                int statistic, uint32_t* delay, uint32_t* packets,
                                uint32_t* drop_counter, uint32_t* drop_level);
void DezRateShaperUpdateRate(DezRateShaper* shaper, int media_type, uint32_t rate_category,
                             uint32_t bits, int64_t time);
uint32_t DezRateShaperGetRateAt(DezRateShaper* shaper, int media_type, uint32_t rate_category,
                                int64_t time);
uint32_t DezRateShaperGetQueueCount(DezRateShaper* shaper, int media_type, int queue);
uint32_t DezRateShaperGetDropLevel(DezRateShaper* shaper, int media_type);
// One timer run of a section (the timer's callback).
void DezRateShaperRunTimer(DezRateShaperSection* section);
// The section's estimated next wake-up and timer expiry (0 when idle).
int64_t DezRateShaperGetEstimatedWakeUp(DezRateShaper* shaper, int media_type);
int64_t DezRateShaperGetExpiry(DezRateShaper* shaper, int media_type);

}  // namespace dez

#endif  // DEZ_SESSION_DEZRATESHAPER_H_
