/*
 * Divides one bit rate among several sources in three passes over the same vector, writing the
 * results into its entries. The first pass measures how well each source used its previous target,
 * the second hands out weighted shares, and the third settles each source in turn. Two running
 * sums link the passes: a reserve of bits nobody has yet and a debt of bits lent to reach
 * minimums. Both are used up in vector order, so the order of the sources affects the result.
 */
#include "dez/session/dezbitrateallocation.h"

#include "dez/session/dezclientmediasession.h"
#include "platform/dez/dezkit.h"

namespace dez {

namespace {

uint32_t DezAllocKbps(uint64_t bps) { return DezSaturate32(bps / 1000); }

}  // namespace

bool DezBitRateAllocate(uint32_t media_type, uint32_t a, std::vector<DezBitRateShare>* shares,
                        const std::function<void(size_t, const DezBitRateShare&)>& settle) {
  const int result = DezClientLogCategory(DEZ_CLIENT_BIT_RATE);
  const int debug = DezClientLogCategory(DEZ_CLIENT_BIT_RATE_DEBUG);
  uint64_t sum_max = 0, sum_weighted = 0, sum_min = 0;
  // Round 1: how much of its previous target each source used.
  for (DezBitRateShare& r : *shares) {
    if (r.max_br == 0) {
      platform::DezLog(result, platform::DEZ_LOG_DEBUG, "Max bit rate is 0 for sender %u [%s]",
                       r.source_id, r.media_name);
    }
    // May exceed 100 when a source sent more than its target, which raises its weight. Inactive
    // sources and those without a previous target have nothing to measure and count as fully used.
    r.util = r.active && r.targ_br > 0
                 ? DezSaturate32(uint64_t{r.act_br} * 100 / r.targ_br)
                 : 100;
    sum_max += r.max_br;
    sum_weighted += uint64_t{r.max_br} * r.util / 100;
    sum_min += r.min;
    platform::DezLog(debug, platform::DEZ_LOG_DEBUG,
                     "ROUND-1 : sender %u [%s] maxBr %u, actBr %u, targBr %u, util %u%%",
                     r.source_id, r.media_name, DezAllocKbps(r.max_br), DezAllocKbps(r.act_br),
                     DezAllocKbps(r.targ_br), r.util);
  }
  // Leaving here avoids a division by zero in round 2. The util values are already written, but
  // alloc is untouched and settle is not called.
  if (sum_max == 0) {
    platform::DezLog(result, platform::DEZ_LOG_DEBUG, "Sum max bit rate is 0 for source type %u",
                     media_type);
    return false;
  }
  // Round 2: shares by weight; the excess over a maximum goes to the
  // reserve, a lift to the minimum is borrowed and paid back by the others.
  uint64_t reserve = 0, borrowed = 0;
  for (DezBitRateShare& r : *shares) {
    // The weighted sum is already divided by 100, so the ratio is a whole percentage: maxima of
    // 1000000 and 500000, both fully used, give 66 and 33. When the weighted sum is 0, for
    // instance because no source sent anything, the maxima alone decide.
    const uint64_t ratio = sum_weighted > 0 ? uint64_t{r.util} * r.max_br / sum_weighted
                                            : uint64_t{r.max_br} * 100 / sum_max;
    r.alloc = DezSaturate32(ratio * a / 100);
    platform::DezLog(debug, platform::DEZ_LOG_DEBUG,
                     "ROUND-2(1) : source %u [%s] ratio %u%%, alloc %u, min %u, reserve %u, "
                     "sumBorrowed %u",
                     r.source_id, r.media_name, DezSaturate32(ratio), DezAllocKbps(r.alloc),
                     DezAllocKbps(r.min), DezAllocKbps(reserve), DezAllocKbps(borrowed));
    if (r.alloc > r.max_br) {
      reserve += r.alloc - r.max_br;
      r.alloc = r.max_br;
      platform::DezLog(debug, platform::DEZ_LOG_DEBUG, "ROUND-2(2) : source %u [%s] alloc %u, reserve %u",
                       r.source_id, r.media_name, DezAllocKbps(r.alloc), DezAllocKbps(reserve));
    } else if (r.alloc < r.min && a >= sum_min) {
      borrowed += r.min - r.alloc;
      r.alloc = r.min;
      platform::DezLog(debug, platform::DEZ_LOG_DEBUG,
                       "ROUND-2(3) : source %u [%s] alloc %u, borrowed %u", r.source_id,
                       r.media_name, DezAllocKbps(r.alloc), DezAllocKbps(borrowed));
    }
  }
  for (DezBitRateShare& r : *shares) {
    if (r.alloc <= r.min || borrowed == 0) continue;
    // Earlier sources pay first, and none falls below its minimum. With 110000 for maxima of
    // 1000000 and 100000 and minimums of 50000, the shares are 99000 and 9900; the second borrows
    // 40100, so the first ends at 58900.
    if (r.alloc - r.min > borrowed) {
      r.alloc -= static_cast<uint32_t>(borrowed);
      borrowed = 0;
    } else {
      borrowed -= r.alloc - r.min;
      r.alloc = r.min;
    }
    platform::DezLog(debug, platform::DEZ_LOG_DEBUG, "ROUND-2(4) : source %u [%s] alloc %u, borrowed %u",
                     r.source_id, r.media_name, DezAllocKbps(r.alloc), DezAllocKbps(borrowed));
  }
  // Round 3: the reserve fills sources up to their maximum, then to their
  // minimum; a source that cannot reach its minimum gives its bits back.
  for (size_t i = 0; i < shares->size(); ++i) {
    DezBitRateShare& r = (*shares)[i];
    platform::DezLog(debug, platform::DEZ_LOG_DEBUG,
                     "ROUND-3(1) : source %u [%s] alloc %u, reserve %u, borrowed %u", r.source_id,
                     r.media_name, DezAllocKbps(r.alloc), DezAllocKbps(reserve),
                     DezAllocKbps(borrowed));
    if (r.alloc < r.max_br && reserve > 0) {
      const uint32_t d = r.max_br - r.alloc;
      if (reserve > d) {
        r.alloc = r.max_br;
        reserve -= d;
      } else {
        // The cast loses nothing, as the reserve is at most d here.
        r.alloc += static_cast<uint32_t>(reserve);
        reserve = 0;
      }
      platform::DezLog(debug, platform::DEZ_LOG_DEBUG,
                       "ROUND-3(2) : source %u [%s] alloc %u, reserve %u, sumBorrowed %u",
                       r.source_id, r.media_name, DezAllocKbps(r.alloc), DezAllocKbps(reserve),
                       DezAllocKbps(borrowed));
    }
    // A gap under 100 bit/s, such as rounding can leave, is closed without charging the reserve,
    // so the source is not stopped over it.
    if (r.alloc < r.min && r.min - r.alloc < 100) r.alloc = r.min;
    if (r.alloc < r.min) {
      if (uint64_t{r.alloc} + reserve >= r.min) {
        reserve -= r.min - r.alloc;
        r.alloc = r.min;
      } else {
        // Bits given up help later sources only. With 80000 for two equal sources with minimums of
        // 50000, each starts at 40000; the first drops to 0 and the second rises to 80000.
        reserve += r.alloc;
        r.alloc = 0;
      }
      platform::DezLog(debug, platform::DEZ_LOG_DEBUG, "ROUND-3(3) : source %u [%s] alloc %u, reserve %u",
                       r.source_id, r.media_name, DezAllocKbps(r.alloc), DezAllocKbps(reserve));
    }
    // Later iterations do not change this entry, so the callback sees its final value.
    if (settle) settle(i, r);
  }
  return true;
}

}  // namespace dez
