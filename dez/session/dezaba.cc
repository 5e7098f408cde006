/*
 * Estimates the bandwidth of a media session from packet timing and loss, on both the receiving
 * and the sending side. Arriving packets feed a loss tracker and a delay tracker; after a warm-up,
 * their figures go through the receive algorithm and out through the callback as a report. Reports
 * from the far end go through the send algorithm, or are adopted directly, to set the local rate.
 * One mutex guards the shared state and is released before the callback runs. Construction must
 * succeed before other calls.
 */
#include "dez/session/dezaba.h"

#include "platform/dez/dezrtcpfeedback.h"
#include "platform/dez/deztimer.h"

namespace dez {

namespace {

int DezAbaCategory() {
  // A function-local static is initialised once even when several threads arrive together, so the
  // category is registered a single time.
  static const int handle = [] {
    int h = -1;
    platform::DezLogRegisterCategory(&h, "DezAba", "Automatic Bandwidth Adjustment Framework");
    return h;
  }();
  return handle;
}

// Both limits are in nanoseconds: reports wait at most 500 ms, and the warm-up lasts one second.
constexpr int64_t kDezAbaMaxReportInterval = 500000000;
constexpr int64_t kDezAbaWarmUp = 1000000000;

// Round-trip time from a report: now - delay - ts in 32-bit microseconds;
// anything above 0xFFFFFF (a wrap or a stale ts) counts as 0.
uint32_t DezAbaRoundTrip(int64_t now, uint32_t delay, uint32_t ts) {
  const uint32_t now_us = static_cast<uint32_t>(now / 1000);
  // Unsigned subtraction stays correct when the microsecond clock wraps. With now_us = 5000000,
  // delay = 20000 and ts = 4900000 the result is 80000, or 80 ms.
  const uint32_t rtt = now_us - delay - ts;
  return rtt <= 0xFFFFFFu ? rtt : 0;
}

}  // namespace

// Fills in an existing object and returns it, or null when the name or the delay tracker cannot be
// built. A null name is stored as an empty string.
DezAba* DezAbaConstruct(DezAba* aba, DezAbaFeedbackCallback callback, const char* name, void* user,
                        const platform::DezAllocator* allocator) {
  aba->allocator = allocator;
  aba->callback = callback;
  aba->user = user;
  if (platform::DezStringConstructFromText(&aba->name, name != nullptr ? name : "", allocator) ==
      nullptr) {
    return nullptr;
  }
  if (DezDelayDiffTrackerConstruct(&aba->delay_diff, allocator) == nullptr) {
    // The name is already built at this point, so it must be released before giving up.
    platform::DezStringDestruct(&aba->name);
    return nullptr;
  }
  DezAbaAlgorithmConstruct(&aba->receive_algorithm);
  DezAbaAlgorithmConstruct(&aba->send_algorithm);
  DezLossEventTrackerConstruct(&aba->loss);
  aba->local_rate = aba->remote_rate = kDezAbaUnknownRate;
  aba->send_side = aba->receive_side = 1;
  aba->warm_up = 1;
  aba->feedback_mode = DEZ_ABA_FEEDBACK_ABAFB;
  return aba;
}

void DezAbaDestruct(DezAba* aba) {
  std::lock_guard<std::mutex> hold(aba->lock);
  // Clearing receive_side makes a DezAbaRtpPacketReceived call that was waiting for the lock
  // return before it reaches the name or the delay tracker.
  aba->send_side = aba->receive_side = 0;
  DezDelayDiffTrackerDestruct(&aba->delay_diff);
  platform::DezStringDestruct(&aba->name);
}

// Returns the measurements to their starting state and begins a new warm-up. The name, callback,
// feedback mode and the two side switches keep their values.
bool DezAbaReset(DezAba* aba) {
  std::lock_guard<std::mutex> hold(aba->lock);
  aba->first_packet_time = 0;
  aba->last_feedback_time = 0;
  aba->round_trip_time = 0;
  aba->session_seq = 0;
  aba->remote_rate_computed = 0;
  aba->warm_up = 1;
  aba->local_rate = aba->remote_rate = kDezAbaUnknownRate;
  DezAbaAlgorithmConstruct(&aba->receive_algorithm);
  DezAbaAlgorithmConstruct(&aba->send_algorithm);
  DezLossEventTrackerConstruct(&aba->loss);
  DezDelayDiffTrackerReset(&aba->delay_diff);
  return true;
}

// Called for each arriving packet. Every packet with a session number updates the loss tracker,
// but a report goes out only after the warm-up, and then on a new loss event or when the interval
// has passed.
void DezAbaRtpPacketReceived(DezAba* aba, const DezTfrcValues* tfrc, const uint32_t* session_seq,
                             int64_t arrival_time, uint32_t receive_rate,
                             const DezPacketReceiveInfo* info) {
  const int64_t now = platform::DezTimeGetCurrentMonotonicTime();
  // The round-trip time is in microseconds and is scaled to nanoseconds: 40000 gives a 40 ms
  // interval, while 700000 would give 700 ms and is cut to 500 ms.
  int64_t interval = int64_t{tfrc->round_trip_time} * 1000;
  if (interval > kDezAbaMaxReportInterval) interval = kDezAbaMaxReportInterval;

  std::unique_lock<std::mutex> hold(aba->lock);
  uint8_t new_event = 0;
  if (session_seq != nullptr) {
    DezLossEventTrackerUpdate(&aba->loss, *session_seq, tfrc->round_trip_time, arrival_time,
                              &new_event);
  }
  if (!aba->receive_side) return;
  if (aba->warm_up) {
    // Zero means that no packet has been seen yet. The packet that completes the second ends the
    // warm-up and may itself trigger the first report.
    if (aba->first_packet_time == 0) {
      aba->first_packet_time = now;
    } else if (now - aba->first_packet_time >= kDezAbaWarmUp) {
      aba->warm_up = 0;
    }
  }
  const char* name = platform::DezStringGet(&aba->name);
  if (name == nullptr) name = "";
  // Runs during the warm-up too, so the averages already have history when the first report is
  // made.
  DezDelayDiffTrackerCalculateDelayDiff(&aba->delay_diff, tfrc->send_time, name, arrival_time,
                                        info);
  if (aba->warm_up) return;
  // A new loss event skips the interval test and is reported at once.
  if (!new_event) {
    int64_t elapsed = now - aba->last_feedback_time;
    if (elapsed < 0) elapsed = 0;
    if (elapsed <= interval) return;
  }
  const uint32_t loss = DezLossEventTrackerGetLossEventRate(&aba->loss);
  if (aba->remote_rate == kDezAbaUnknownRate) aba->remote_rate = kDezAbaInitialRate;
  // Until a first calculation has been made, the algorithm starts from the initial rate rather
  // than from whatever remote_rate holds.
  const uint32_t old_rate = aba->remote_rate_computed ? aba->remote_rate : kDezAbaInitialRate;
  aba->last_feedback_time = now;
  const int64_t avg_dd = aba->delay_diff.avg_delay_diff;
  const int64_t avg_ad = aba->delay_diff.avg_arrival_diff;
  uint32_t new_rate = old_rate;
  const bool decided = DezAbaAlgorithmCalculateBandwidth(
      &aba->receive_algorithm, receive_rate, old_rate, name, &new_rate, nullptr, arrival_time,
      avg_dd, avg_ad < 0 ? 0 : static_cast<uint64_t>(avg_ad), loss);
  aba->remote_rate_computed = 1;
  const int32_t dd_us = static_cast<int32_t>(avg_dd / 1000);
  const uint32_t ad_us = static_cast<uint32_t>(avg_ad / 1000);
  platform::DezLog(DezAbaCategory(), platform::DEZ_LOG_INFO,
                   "[%s]: ABA Feedback sent with delayDifference %d us, arrivalDifference %u us, "
                   "recv data rate %u bps, prev ABA data rate %u bps, new ABA data rate %u bps (%s)",
                   name, dd_us, ad_us, receive_rate, old_rate,
                   decided ? new_rate : aba->remote_rate, decided ? "updated" : "unchanged");
  if (decided) aba->remote_rate = new_rate;
  // Everything the callback needs is copied while the lock is held, since other threads may change
  // it afterwards.
  const uint32_t remote = aba->remote_rate;
  const uint32_t mode = aba->feedback_mode;
  DezAbaFeedbackCallback callback = aba->callback;
  void* user = aba->user;
  // The mutex is not recursive, so a callback that calls back into this object, for instance to
  // read a rate, would deadlock if the lock were still held.
  hold.unlock();
  if (callback != nullptr) {
    callback(user, tfrc->send_time, 0, receive_rate, loss, remote, dd_us, ad_us, mode);
  }
}

bool DezAbaFeedbackReceived(DezAba* aba, const platform::DezRtcpPacket* feedback) {
  const int64_t now = platform::DezTimeGetCurrentMonotonicTime();
  const uint32_t delay = platform::DezRtcpAbaFeedbackGetDelay(feedback);
  std::lock_guard<std::mutex> hold(aba->lock);
  if (aba->local_rate == kDezAbaUnknownRate) aba->local_rate = kDezAbaInitialRate;
  // The report's timestamp and delay give the round-trip time, which is refreshed whether or not
  // the rate changes below.
  aba->round_trip_time = DezAbaRoundTrip(now, delay, feedback->ts);
  const char* name = platform::DezStringGet(&aba->name);
  if (name == nullptr) name = "";
  const uint32_t before = aba->local_rate;
  uint32_t new_rate = before;
  const bool decided = DezAbaAlgorithmCalculateBandwidth(
      &aba->send_algorithm, feedback->rate, before, name, &new_rate, "sender", now,
      int64_t{feedback->avg_delay_diff} * 1000, uint64_t{feedback->avg_arrival_diff} * 1000,
      feedback->loss);
  if (decided) {
    platform::DezLog(DezAbaCategory(), platform::DEZ_LOG_INFO,
                     "[%s]: ABA Feedback received with delayDifference %d us, arrivalDifference %u "
                     "us, recv data rate %u bps, recv ABA data rate %u bps, prev local ABA data "
                     "rate %u bps, new local ABA data rate %u bps",
                     name, feedback->avg_delay_diff, feedback->avg_arrival_diff, feedback->rate,
                     feedback->aba_rate, before, new_rate);
    aba->local_rate = new_rate;
  } else {
    platform::DezLog(DezAbaCategory(), platform::DEZ_LOG_INFO,
                     "[%s]: ABA Feedback received with delayDifference %d us, arrivalDifference %u "
                     "us, recv data rate %u bps, recv ABA data rate %u bps, prev local ABA data "
                     "rate %u bps, local ABA data rate %u bps (unchanged)",
                     name, feedback->avg_delay_diff, feedback->avg_arrival_diff, feedback->rate,
                     feedback->aba_rate, before, before);
  }
  return true;
}

// Unlike the newer feedback, this form carries a finished bandwidth figure, which replaces the
// local rate without passing through the send algorithm.
bool DezAbaOldFeedbackReceived(DezAba* aba, const platform::DezRtcpPacket* feedback) {
  const int64_t now = platform::DezTimeGetCurrentMonotonicTime();
  const uint32_t delay = platform::DezRtcpOldAbaFeedbackGetDelay(feedback);
  std::lock_guard<std::mutex> hold(aba->lock);
  aba->round_trip_time = DezAbaRoundTrip(now, delay, feedback->ts);
  const char* name = platform::DezStringGet(&aba->name);
  platform::DezLog(DezAbaCategory(), platform::DEZ_LOG_INFO,
                   "[%s]: Old ABA Feedback received with bandwidth %u", name ? name : "",
                   feedback->bandwidth);
  aba->local_rate = feedback->bandwidth;
  return true;
}

// Overwrites the local rate directly; the next DezAbaFeedbackReceived takes this value as its
// previous rate.
void DezAbaAlbrReceived(DezAba* aba, uint32_t bit_rate) {
  std::lock_guard<std::mutex> hold(aba->lock);
  aba->local_rate = bit_rate;
}

uint32_t DezAbaGetRoundTripTime(DezAba* aba) {
  std::lock_guard<std::mutex> hold(aba->lock);
  return aba->round_trip_time;
}

uint32_t DezAbaGetNextSessionSeq(DezAba* aba) {
  std::lock_guard<std::mutex> hold(aba->lock);
  // Session numbers are 24 bits wide and are incremented before use: after a reset the first one
  // is 1, and 0xFFFFFF is followed by 0.
  aba->session_seq = (aba->session_seq + 1) & 0xFFFFFFu;
  return aba->session_seq;
}

// May return kDezAbaUnknownRate when no feedback or explicit rate has arrived since construction
// or a reset.
uint32_t DezAbaGetLocalRate(DezAba* aba) {
  std::lock_guard<std::mutex> hold(aba->lock);
  return aba->local_rate;
}

uint32_t DezAbaGetRemoteRate(DezAba* aba) {
  std::lock_guard<std::mutex> hold(aba->lock);
  return aba->remote_rate;
}

void DezAbaSetLocalRate(DezAba* aba, uint32_t rate) {
  std::lock_guard<std::mutex> hold(aba->lock);
  aba->local_rate = rate;
}

// The mode does not affect the calculation; it is handed to the callback with the next report.
void DezAbaSetFeedbackMode(DezAba* aba, uint32_t mode) {
  std::lock_guard<std::mutex> hold(aba->lock);
  aba->feedback_mode = mode;
}

}  // namespace dez
