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
#include "platform/dezkit.h"
#include "platform/deztimer.h"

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
DezRateShaper* DezRateShaperConstruct(DezRateShaper* shaper, const platform::DezAllocator* allocator,
                                      platform::DezTimerManager* manager, void* user,
                                      DezRateShaperSendCallback send, DezRateShaperDropCallback drop,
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
