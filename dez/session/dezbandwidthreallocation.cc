/*
 * Divides a session's send bandwidth in two stages: a computation that works only on a snapshot of
 * figures, and a wrapper that fills the snapshot from the session and its shaper, then applies the
 * resulting plan. The computation serves audio first, lets video and data share what remains, and
 * then derives encoder targets and RTCP bandwidths from those shares. One figure passes from run
 * to run through the session: the data queue delay last used. The time of the last statistics line
 * is shared by the whole process.
 */
#include "dez/session/dezbandwidthreallocation.h"

#include <atomic>

#include "dez/session/dezbitrateallocation.h"
#include "dez/session/dezclientmediasession.h"
#include "dez/session/dezrateshaper.h"
#include "platform/dez/dezkit.h"
#include "platform/dez/dezrtpsession.h"
#include "platform/dez/deztimer.h"

namespace dez {

namespace {

constexpr int64_t kDezReallocStatsPeriod = 500000000;
constexpr uint32_t kDezReallocDataShare = 60;  // percent of what video keeps at least

struct DezReallocCurvePoint {
  uint32_t b;
  uint32_t percent;
};
// The b values are queue delays in units of 10 ms. They must rise strictly, because the
// interpolation divides by their differences, and the percentages must not fall, or the unsigned
// subtraction would wrap.
constexpr DezReallocCurvePoint kDezReallocCurve[] = {{1, 5},   {2, 10},  {5, 20}, {30, 30},
                                                     {50, 50}, {60, 60}, {90, 75}, {100, 100}};

// |percent| of |v|, without overflow.
uint32_t DezReallocPercent(uint32_t v, uint64_t percent) {
  return DezSaturate32(uint64_t{v} * percent / 100);
}

uint32_t DezReallocMin(uint32_t a, uint32_t b) { return a < b ? a : b; }

// INT64_MIN means that no line has been logged yet. It is atomic because sessions share it.
std::atomic<int64_t> g_dez_realloc_last_stats{INT64_MIN};

}  // namespace

uint32_t DezReallocationDelayCurve(uint32_t ms) {
  const uint32_t b = DezReallocMin(DezSaturate32(uint64_t{ms} * 100 / 1000), 100);
  if (b <= 1) return 5;
  for (size_t i = 1; i < sizeof(kDezReallocCurve) / sizeof(kDezReallocCurve[0]); ++i) {
    const DezReallocCurvePoint& p0 = kDezReallocCurve[i - 1];
    const DezReallocCurvePoint& p1 = kDezReallocCurve[i];
    // Integer interpolation between the two points around b: 400 ms gives b = 40, between {30, 30}
    // and {50, 50}, so 30 + 10 * 20 / 20 = 40 percent.
    if (p1.b >= b) return p0.percent + (b - p0.b) * (p1.percent - p0.percent) / (p1.b - p0.b);
  }
  return 100;
}

void DezReallocationCompute(const DezReallocationInputs& in, DezReallocationPlan* plan) {
  *plan = DezReallocationPlan{};
  plan->previous_data_delay = in.previous_data_delay;
  uint32_t available = DezReallocMin(DezReallocMin(in.max_bandwidth, in.estimate), in.limit);
  plan->available = available;
  // Both early returns leave run false, so the caller keeps the rates and the stored delay as they
  // are.
  if (available == 0) {
    plan->no_bandwidth = true;
    return;
  }
  const DezReallocationInputs::Type& video = in.types[kDezReallocVideo];
  const DezReallocationInputs::Type& audio = in.types[kDezReallocAudio];
  const DezReallocationInputs::Type& data = in.types[kDezReallocData];
  if (video.sources == 0 && audio.sources == 0 && data.sources == 0) return;
  plan->run = true;
  uint32_t* alloc = plan->alloc;
  // Audio first: its upper limit when that fits, else its lower limit.
  if (audio.sources > 0) {
    uint32_t a = available >= audio.upper ? audio.upper : audio.lower;
    a = DezReallocMin(a, audio.max_br);
    alloc[kDezReallocAudio] = a;
    // From here on, available is what audio left over. It stops at 0, since the unsigned
    // subtraction would otherwise wrap to a huge rate.
    available = available > a ? available - a : 0;
  }
  // Video and data share the rest.
  const bool has_video = video.sources > 0;
  const bool has_data = data.sources > 0;
  uint32_t tier = 0;
  if (has_video && !has_data) {
    alloc[kDezReallocVideo] = available;
  } else if (has_data && !has_video) {
    alloc[kDezReallocData] = available;
  } else if (has_video && has_data) {
    // Too little even for the video minimum: a fixed split of one fifth to data, whatever the data
    // delay. The tier stays 0 here, so the data target below follows the allocation.
    if (available < video.lower) {
      alloc[kDezReallocData] = available / 5;
      alloc[kDezReallocVideo] = DezSaturate32(uint64_t{available} * 4 / 5);
    } else {
      tier = in.data_tier;
      uint32_t d = in.data_delay;
      // Without a measured delay, half of the previous one is used, and stored again below. The
      // data share therefore fades over several runs instead of vanishing at once: 600 ms becomes
      // 300, then 150, and in the end 0.
      if (d == 0) d = DezReallocPercent(in.previous_data_delay, 50);
      uint32_t percent;
      if (d == 0) {
        percent = 0;
      } else if (d == kDezReallocUnknown || tier < 3) {
        // Data gets its full 40 percent when the delay is unknown or the tier is below 3; only
        // higher tiers are graded by the delay.
        percent = 100;
      } else {
        percent = DezReallocationDelayCurve(d);
      }
      plan->previous_data_delay = d;
      // With 1000000 available, a tier of 3 and a delay of 300 ms, rest is 400000 and the curve
      // gives 30 percent, so data gets 120000 and video 880000.
      const uint32_t rest = available - DezReallocPercent(available, kDezReallocDataShare);
      const uint32_t r = DezReallocPercent(rest, percent);
      alloc[kDezReallocVideo] = available - r;
      // Data keeps a trickle of 1000 rather than 0; it is not taken from the video share.
      alloc[kDezReallocData] = r != 0 ? r : 1000;
    }
  }
  // The video target, cut while the video queue delays beyond three frames.
  uint32_t dv = 0;
  if (has_video) {
    uint32_t target = video.max_br;
    if (target > video.lower) {
      const uint32_t f = in.video_fps;
      uint32_t t = 0;
      if (f >= 2 && f <= 99) {
        // Three frame times in ms, at most 250: 30 fps gives 33 * 3 = 99, while 5 fps gives 600,
        // held to 250. Outside 2 to 99 fps the threshold stays 0, so a delay of 1 ms already
        // counts as excess.
        t = DezReallocMin((1000 / f) * 30 / 10, 250);
        plan->scale_thresholds = true;
        plan->threshold = t;
      }
      dv = in.video_delay;
      if (dv > t) {
        // The cut grows linearly and is complete at six times the threshold, or at 250 ms without
        // one. At 30 fps a delay of 400 ms gives 40000 / 594 = 67, which leaves 33 percent of the
        // video allocation.
        const uint64_t k = t != 0 ? uint64_t{t} * 6 : 250;
        const uint32_t p = DezReallocMin(DezSaturate32(uint64_t{dv} * 100 / k), 100);
        target = DezReallocMin(DezReallocPercent(alloc[kDezReallocVideo], 100 - p), video.max_br);
      }
    }
    target = DezReallocMin(target, alloc[kDezReallocVideo]);
    // The minimum is restored only while the queue is short, even if it exceeds the allocation;
    // with a longer delay the cut stands and may reach 0.
    if (target < video.lower && dv < 50) target = video.lower;
    // Video that cannot use its share keeps 10 percent of headroom over its target, and data takes
    // the rest. With 200000 available and a target of 100000, video gets 110000 and data 90000.
    // This must precede the data target, which reads the new allocation.
    if (has_data && target > 0 && dv < 50 &&
        alloc[kDezReallocVideo] > DezReallocPercent(target, 110)) {
      alloc[kDezReallocVideo] = DezReallocPercent(target, 110);
      alloc[kDezReallocData] =
          available > alloc[kDezReallocVideo] ? available - alloc[kDezReallocVideo] : 0;
    }
    plan->target[kDezReallocVideo] = target;
  }
  plan->video_delay = dv;
  // The data target, cut once its head packet waits beyond a second.
  if (has_data) {
    const uint32_t dd = in.data_head_age;
    uint32_t target = tier == 1 ? DezReallocPercent(available, 40) : alloc[kDezReallocData];
    target = DezReallocMin(target, data.max_br);
    // Above 1000 ms the curve has reached 100 percent, so the target becomes 0, and the minimum
    // below does not lift it because the wait is not short.
    if (dd > 1000) target = DezReallocPercent(target, 100 - DezReallocationDelayCurve(dd));
    if (target < data.lower && dd < 500) target = data.lower;
    plan->target[kDezReallocData] = target;
  }
  // Audio is not cut by delay: its target is the senders' maximum, which may exceed its
  // allocation. The types from 3 on get a target but no allocation.
  plan->target[kDezReallocAudio] = audio.max_br;
  for (int t = 3; t < kDezMediaTypes; ++t) plan->target[t] = in.types[t].max_br;
  // RTCP: a twentieth of what the type sends or receives, at most a fifth
  // of its allocation.
  for (int t = 0; t < kDezMediaTypes; ++t) {
    if (!in.types[t].has_connection) continue;
    const uint32_t a = t < 3 ? alloc[t] : 0;
    // Received traffic counts as well, since a type may receive far more than it sends. With
    // 400000 allocated and 3000000 received, a twentieth is 150000, which the next line cuts to
    // 80000.
    uint32_t share = (a > in.types[t].received ? a : in.types[t].received) / 20;
    if (a > 0) share = DezReallocMin(share, a / 5);
    plan->rtcp_share[t] = share;
    // The floor applies to the applied value only; rtcp_share keeps the figure before it, for the
    // statistics.
    plan->rtcp[t] = share > kDezReallocMinRtcp ? share : kDezReallocMinRtcp;
  }
}

void DezBandwidthReallocationResetStatisticsForTesting() { g_dez_realloc_last_stats = INT64_MIN; }

void DezBandwidthReallocationCalculate(DezClientMediaSession* session) {
  DezRateShaper* shaper = DezClientMediaSessionGetShaper(session);
  if (shaper == nullptr) return;
  DezReallocationInputs in;
  in.max_bandwidth = static_cast<uint32_t>(DezClientMediaSessionGetMaxSendBandwidth(session));
  in.estimate = static_cast<uint32_t>(DezClientMediaSessionGetBandwidthEstimate(session));
  in.limit = static_cast<uint32_t>(DezClientMediaSessionGetSendBandwidthLimit(session));
  DezMediaConnection* connections[kDezMediaTypes];
  for (int t = 0; t < kDezMediaTypes; ++t) {
    DezReallocationInputs::Type& type = in.types[t];
    connections[t] = DezClientMediaSessionGetMediaConnection(session, t);
    type.has_connection = connections[t] != nullptr;
    type.sources = DezClientMediaSessionGetEnabledSourceCount(session, t);
    // Without an enabled source the maximum and limits stay 0, and so does the type's target.
    if (type.sources > 0) {
      type.max_br = DezClientMediaSessionGetMaxEncodeBitRate(session, t);
      DezClientMediaSessionGetBitRateLimits(session, t, &type.lower, &type.upper);
    }
    type.received = DezClientMediaSessionGetReceiveBitRate(session, t);
  }
  const int64_t now = platform::DezTimeGetCurrentMonotonicTime();
  in.data_tier = DezClientMediaSessionGetMaxEncoderTier(session, kDezReallocData);
  in.video_fps = DezClientMediaSessionGetVideoFrameRate(session);
  in.video_delay = DezRateShaperGetDelay(shaper, kDezReallocVideo, kDezShaperNorm, kDezShaperPDelay,
                                         kDezShaperCurrent, now);
  in.data_delay = DezRateShaperGetDelay(shaper, kDezReallocData, kDezShaperNorm, kDezShaperPDelay,
                                        kDezShaperCurrent, now);
  in.data_head_age = DezRateShaperGetDelay(shaper, kDezReallocData, kDezShaperNorm,
                                           kDezShaperHeadAge, kDezShaperCurrent, now);
  in.previous_data_delay = DezClientMediaSessionGetReallocationState(session);

  DezReallocationPlan plan;
  DezReallocationCompute(in, &plan);
  const int category = DezClientLogCategory(DEZ_CLIENT_BW);
  if (plan.no_bandwidth) {
    platform::DezLog(category, platform::DEZ_LOG_INFO,
                     "No bandwidth is available for reallocation: max %u, remote %u, avail %u",
                     in.max_bandwidth, in.limit, in.estimate);
    return;
  }
  if (!plan.run) return;
  // Stored only after a run that took effect, so that skipped runs do not decay the delay.
  DezClientMediaSessionSetReallocationState(session, plan.previous_data_delay);
  if (plan.scale_thresholds && shaper->sections[kDezReallocVideo] != nullptr) {
    DezRateShaperScaleThresholds(shaper->sections[kDezReallocVideo], plan.threshold);
  }
  for (int t = 0; t < kDezMediaTypes; ++t) {
    if (connections[t] == nullptr) continue;
    DezRateShaperSetBandwidth(shaper, t, plan.alloc[t]);
    DezClientMediaSessionSetTargetEncodeBitRate(session, t, plan.target[t]);
    platform::DezRtcpSessionSetSessionBandwidth(&connections[t]->rtp_session, plan.rtcp[t]);
  }

  // Statistics, at most every 500 ms in the whole process.
  int64_t last = g_dez_realloc_last_stats.load();
  // INT64_MIN is tested first because subtracting it from now would overflow.
  if (last != INT64_MIN && now - last < kDezReallocStatsPeriod) return;
  // When several threads get here together, the exchange succeeds for one of them and the others
  // leave without logging.
  if (!g_dez_realloc_last_stats.compare_exchange_strong(last, now)) return;
  uint32_t tx[3], enc[3];
  for (int t = 0; t < 3; ++t) {
    tx[t] = DezRateShaperGetRateAt(shaper, t, 2, now) / 1000;
    enc[t] = DezRateShaperGetRateAt(shaper, t, 8, now) / 1000;
  }
  auto k = [](uint32_t bps) { return bps / 1000; };
  const int V = kDezReallocVideo, A = kDezReallocAudio, D = kDezReallocData;
  // All rates are in kbit/s, and the totals add figures already rounded down. The data line shows
  // the age of the head packet, not the delay that set the data share; remoteBw is the limit and
  // availBw the estimate.
  platform::DezLog(
      category, platform::DEZ_LOG_INFO,
      "\nAudio: tx-br %5u, alloc %5u, rtcpBw %5u, enc-br %5u (tar %5u, max %5u), sources %u"
      "\nVideo: tx-br %5u, alloc %5u, rtcpBw %5u, enc-br %5u (tar %5u, max %5u), sources %u, "
      "delay %4u, delayThresh %u, fps %u"
      "\nData : tx-br %5u, alloc %5u, rtcpBw %5u, enc-br %5u (tar %5u, max %5u), sources %u, "
      "delay %4u"
      "\nTotal: tx-br %5u, alloc %5u, rtcpBw %5u, enc-br %5u, maxBw %5u, remoteBw %5u, "
      "availBw %6u",
      tx[A], k(plan.alloc[A]), k(plan.rtcp_share[A]), enc[A], k(plan.target[A]),
      k(in.types[A].max_br), in.types[A].sources, tx[V], k(plan.alloc[V]),
      k(plan.rtcp_share[V]), enc[V], k(plan.target[V]), k(in.types[V].max_br),
      in.types[V].sources, plan.video_delay, plan.threshold, in.video_fps, tx[D],
      k(plan.alloc[D]), k(plan.rtcp_share[D]), enc[D], k(plan.target[D]), k(in.types[D].max_br),
      in.types[D].sources, in.data_head_age, tx[A] + tx[V] + tx[D],
      k(plan.alloc[A]) + k(plan.alloc[V]) + k(plan.alloc[D]),
      k(plan.rtcp_share[A]) + k(plan.rtcp_share[V]) + k(plan.rtcp_share[D]), enc[A] + enc[V] + enc[D],
      k(in.max_bandwidth), k(in.limit), k(in.estimate));
}

}  // namespace dez
