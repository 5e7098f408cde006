#include "dez/session/dezabaalgorithm.h"

#include <algorithm>

#include "platform/dez/dezkit.h"

namespace dez {

namespace {

int DezAbaAlgorithmCategory() {
  static const int handle = [] {
    int h = -1;
    platform::DezLogRegisterCategory(&h, "DezAbaAlgorithm",
                                     "Automatic Bandwidth Adjustment Algorithm");
    return h;
  }();
  return handle;
}

constexpr int64_t kDezAbaDefaultElapsed = 4882812;
constexpr int64_t kDezAbaDecisionSpacing = 500000000;
constexpr uint64_t kDezAbaLongTermFloor = 250000;
constexpr uint64_t kDezAbaCongestionFloor = 50000;

uint32_t DezAbaRate32(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }

}  // namespace

DezAbaAlgorithm* DezAbaAlgorithmConstruct(DezAbaAlgorithm* algorithm) {
  algorithm->sample_count = 0;
  algorithm->last_decision_time = 0;
  algorithm->no_congestion = 0;
  algorithm->congestion_threshold = 20000000;
  algorithm->stable_band = 10000000;
  algorithm->avg_long_term_bandwidth = 0;
  algorithm->probing_percentage = 110;
  algorithm->probing = 1;
  algorithm->last_computation_time = 0;
  algorithm->average_before_drop = 0;
  return algorithm;
}

bool DezAbaAlgorithmCalculateBandwidth(DezAbaAlgorithm* alg, uint32_t measured_rate,
                                       uint32_t old_rate, const char* name, uint32_t* new_rate,
                                       const char* role, int64_t time, int64_t avg_delay_diff,
                                       uint64_t avg_arrival_diff, uint32_t loss) {
  const uint64_t a = measured_rate;
  const uint64_t b = old_rate;
  int64_t elapsed = time - alg->last_computation_time;
  if (elapsed <= 0) elapsed = kDezAbaDefaultElapsed;
  ++alg->sample_count;
  if (alg->sample_count < 10) {
    alg->avg_long_term_bandwidth = (alg->avg_long_term_bandwidth + a) / 2;
  } else {
    uint64_t n = elapsed < kDezAbaDefaultElapsed
                     ? 4096
                     : std::clamp<uint64_t>(20000000000ull / static_cast<uint64_t>(elapsed), 2,
                                            4096);
    const uint64_t x = alg->no_congestion ? std::min(b, a * 120 / 100) : a;
    alg->avg_long_term_bandwidth = ((n - 1) * alg->avg_long_term_bandwidth + n / 2 + x) / n;
  }
  alg->avg_long_term_bandwidth = std::max(alg->avg_long_term_bandwidth, kDezAbaLongTermFloor);
  alg->last_computation_time = time;

  const bool with_role = role != nullptr && role[0] != '\0';
  const int level = with_role ? platform::DEZ_LOG_INFO : platform::DEZ_LOG_DEBUG;
  const char* space = with_role ? " " : "";
  const char* role_text = with_role ? role : "";
  const unsigned loss_millionths =
      static_cast<unsigned>((uint64_t{loss} * 1000000) >> 32);
  const int dd_ms = static_cast<int>(avg_delay_diff / 1000000);

  if (avg_delay_diff > alg->congestion_threshold) {
    if (avg_arrival_diff == 0) {
      platform::DezLog(DezAbaAlgorithmCategory(), platform::DEZ_LOG_ERROR,
                       "average_arrival_difference is zero!!! Error in the ABA feedback message.");
      avg_arrival_diff = 1000000000;
    }
    const uint64_t p = std::clamp<uint64_t>(
        static_cast<uint64_t>(avg_delay_diff) * 110 / avg_arrival_diff, 5, 25);
    const uint64_t m = std::min(a, b);
    const uint64_t result = std::max(m - m * p / 100, kDezAbaCongestionFloor);
    *new_rate = DezAbaRate32(result);
    if (time - alg->last_decision_time <= kDezAbaDecisionSpacing && !alg->no_congestion) {
      return false;
    }
    platform::DezLog(DezAbaAlgorithmCategory(), level,
                     "[%s %s%s]: Congestion : sample %u, avgDD %d ms, measured BW %u bps, old BW "
                     "%u bps, loss rate %u.%06u: new BW %u bps, bw lowered by %d percent",
                     name, space, role_text, alg->sample_count, dd_ms, measured_rate, old_rate, 0u,
                     loss_millionths, *new_rate, static_cast<int>(p));
    alg->last_decision_time = time;
    alg->no_congestion = 0;
    alg->average_before_drop = 1;
    return true;
  }
  if (avg_delay_diff > -alg->stable_band && avg_delay_diff < alg->stable_band) {
    alg->avg_long_term_bandwidth = std::max(alg->avg_long_term_bandwidth, a);
    if (time - alg->last_decision_time <= kDezAbaDecisionSpacing) return false;
    const uint64_t m = std::max(a, b);
    const uint64_t avg = alg->avg_long_term_bandwidth;
    alg->probing = avg > b + 10000 ? 0 : 1;
    // What the measured rate lets probing reach, and recovery after a drop.
    const uint64_t bound = std::max((a * 120 + 50) / 100, b);
    // The design bounds the probing step alone by 120 % of the measured
    // rate; here recovery is bounded so too from a congestion decision on,
    // while the long-term average may still hold the capacity from before
    // a drop. After the path's capacity drops, the average holds the old
    // capacity for some 20 s, and its quarter steps would set rates of up
    // to twice what arrives, each decided the moment the delay difference
    // crossed the stable band as the drained queue filled again, into that
    // queue. The bound is lifted at the first decision where the average
    // has come down to within 10 kbit/s of it (where it would cut the
    // quarter step by 2.5 kbit/s at most), or to its floor, which holds no
    // measured capacity; it comes back with the next congestion decision.
    // After a short dip, where the measured rate follows the rate sent, it
    // does not slow the way back. Outside that, recovery is as designed,
    // unbounded: bounded always, an encoder that makes less than 1 / 1.2 of
    // its rate (a camera at a low frame rate, a still picture) would never
    // rise, the bound being its old rate.
    if (alg->average_before_drop &&
        (avg <= bound + 10000 || avg <= kDezAbaLongTermFloor)) {
      alg->average_before_drop = 0;
    }
    uint64_t result;
    if (alg->probing) {
      const uint64_t pct = alg->probing_percentage;
      result = std::min(b + 200000, std::max(std::min(a * pct / 100, b * pct / 100), m + 10000));
      result = std::min(result, bound);
    } else {
      result = std::max(b + (avg - b) / 4, m + 10000);
      if (alg->average_before_drop) result = std::min(result, bound);
    }
    *new_rate = DezAbaRate32(result);
    if (*new_rate != old_rate) {
      platform::DezLog(DezAbaAlgorithmCategory(), level,
                       "[%s %s%s]: No congestion : sample %u, avgDD %d ms, measured BW %u bps, old "
                       "BW %u bps, loss rate %u.%06u: new BW %u bps, avgLongTermBandwidth %d bps, "
                       "%s ",
                       name, space, role_text, alg->sample_count, dd_ms, measured_rate, old_rate,
                       0u, loss_millionths, *new_rate, static_cast<int>(static_cast<uint32_t>(avg)),
                       alg->probing ? "probing" : "recovery");
    }
    alg->last_decision_time = time;
    alg->no_congestion = 1;
    return true;
  }
  return false;
}

}  // namespace dez
