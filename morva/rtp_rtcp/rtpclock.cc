/*
 * Reads the wall clock once at construction, pairs it with the tick, and derives later NTP times
 * from the ticks passed since. A clock object therefore doesn't follow later adjustments of the
 * system time. CurrentRtpTime goes through the virtual CurrentNtp, so a derived clock steers it
 * too.
 */
#include "morva/rtp_rtcp/rtpclock.h"

#include <ctime>

#include "morva/rtp_rtcp/rtputility.h"
#include "morva/system/ticktime.h"

namespace morva {

namespace {
constexpr uint64_t kRtpClockEpoch1601To1970 = 116444736000000000ull;
constexpr uint32_t kRtpClockEpoch1900To1970 = 2208988800u;
}  // namespace

uint64_t RtpClock::SystemTime100ns() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<uint64_t>(now.tv_sec) * 10000000ull +
         static_cast<uint64_t>(now.tv_nsec) / 100 + kRtpClockEpoch1601To1970;
}

RtpClock::RtpClock()
    : referenceTime100ns_(SystemTime100ns()),
      referenceTickMs_(TickTime::Now()) {}

uint32_t RtpClock::NowMs() const { return TickTime::TickCount32(); }

void RtpClock::CurrentNtp(uint32_t& seconds, uint32_t& fraction) const {
  // TickTime::Now carries the tick's wrap count, so the distance from the
  // reference stays right across a wrap of the 32-bit tick.
  const int64_t elapsedMs = TickTime::Now() - referenceTickMs_;
  // One millisecond is 10000 units of 100 ns.
  const uint64_t now100ns =
      referenceTime100ns_ + static_cast<uint64_t>(elapsedMs) * 10000;
  const uint64_t since1970 = now100ns - kRtpClockEpoch1601To1970;
  const uint64_t wholeSeconds = since1970 / 10000000;
  const uint64_t micros = (since1970 % 10000000) / 10;
  // The 32-bit sum wraps to 0 in 2036, as NTP seconds do.
  seconds = static_cast<uint32_t>(wholeSeconds) + kRtpClockEpoch1900To1970;
  // At most 999999 microseconds enter, so the product stays below 2^32; 500000 gives 0x80000000.
  fraction = static_cast<uint32_t>(
      static_cast<double>(micros) / 1e6 * 4294967296.0);
}

uint32_t CurrentRtpTime(const RtpClock& clock, uint32_t rate) {
  uint32_t seconds = 0;
  uint32_t fraction = 0;
  clock.CurrentNtp(seconds, fraction);
  return NtpToRtpTime(seconds, fraction, rate);
}

}  // namespace morva
