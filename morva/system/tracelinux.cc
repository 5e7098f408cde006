/*
 * Formats the time field and the two header lines of the trace. The gap shown beside the time of
 * day is the current tick count minus the one kept from an earlier line, with separate counts for
 * API calls and for the other levels.
 */
#include "morva/system/tracelinux.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "morva/system/ticktime.h"

namespace morva {

namespace {
const char kBuildTag[] = "morva-system";
}  // namespace

TraceLinux::TraceLinux(bool startWriter)
    : TraceImpl(startWriter), _prevAPITickCount(0), _prevTickCount(0) {}

TraceLinux::~TraceLinux() { StopWriter(); }

int32_t TraceLinux::FormatTime(char* traceMessage, TraceLevel level) {
  const uint32_t currentTime = TickTime::TickCount32();

  const auto sinceEpoch =
      std::chrono::system_clock::now().time_since_epoch();
  // Counted from the epoch with no time zone offset, while FormatDateTime prints local time;
  // 45296789 becomes 12:34:56:789.
  const long long msOfDay =
      std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch)
          .count() %
      (24LL * 3600 * 1000);
  const unsigned hour = static_cast<unsigned>(msOfDay / 3600000);
  const unsigned minute = static_cast<unsigned>(msOfDay / 60000 % 60);
  const unsigned second = static_cast<unsigned>(msOfDay / 1000 % 60);
  const unsigned millisecond = static_cast<unsigned>(msOfDay % 1000);

  // API calls measure their gap from the previous API call, every other
  // level from the previous line that was not one.
  std::atomic<uint32_t>& previous =
      level == kTraceApiCall ? _prevAPITickCount : _prevTickCount;
  // Reads the old count and stores the new one in a single step. If another thread has already
  // stored 5013 when this one brings 5012, the difference is 0xffffffff and becomes 0 below.
  uint32_t delta = currentTime - previous.exchange(currentTime);
  // A wrapped tick count or two threads racing give a nonsense gap.
  if (currentTime == 0 || delta > 0x0fffffff)
    delta = 0;
  // Five digits at most keep the whole field at 22 characters, which with the terminating zero
  // fills the 23 bytes given to snprintf.
  if (delta > 99999)
    delta = 99999;

  snprintf(traceMessage, 23, "(%2u:%2u:%2u:%3u |%5lu) ", hour, minute, second,
           millisecond, static_cast<unsigned long>(delta));
  return 22;
}

int32_t TraceLinux::FormatBuildInfo(char* traceMessage) const {
  const int n = snprintf(traceMessage, 200, "Build info: %s %s %s", __DATE__,
                         __TIME__, kBuildTag);
  return n < 0 ? -1 : n + 1;
}

int32_t TraceLinux::FormatDateTime(char* traceMessage) {
  const time_t now = time(nullptr);
  struct tm local;
  if (localtime_r(&now, &local) == nullptr)
    return -1;
  char date[32];
  char clock[32];
  strftime(date, sizeof(date), "%b %d %Y", &local);
  strftime(clock, sizeof(clock), "%H:%M:%S", &local);
  const uint32_t tick = TickTime::TickCount32();
  // Both gaps restart here, so the next line shows its distance from this header.
  _prevAPITickCount.store(tick);
  _prevTickCount.store(tick);
  const int n = snprintf(traceMessage, 200, "Local Date: %s Local Time: %s",
                         date, clock);
  return n < 0 ? -1 : n + 1;
}

}  // namespace morva
