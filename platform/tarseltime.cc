/*
 * Converts between 64-bit seconds and local time through the C library, so results depend on the
 * process time zone.
 */
#include "platform/tarseltime.h"

#include <time.h>

namespace platform {

void TarselWallClock(int64_t* secondsA, int32_t* millisecondsA) {
  struct timespec nowL {};
  clock_gettime(CLOCK_REALTIME, &nowL);
  *secondsA = static_cast<int64_t>(nowL.tv_sec);
  *millisecondsA = static_cast<int32_t>(nowL.tv_nsec / 1000000);
}

bool TarselLocalText(int64_t secondsA, std::string* textA, int* daylightA) {
  time_t timeL = static_cast<time_t>(secondsA);
  struct tm localL {};
  if (localtime_r(&timeL, &localL) == nullptr) return false;
  char bufferL[64];
  // ctime_r needs at least 26 bytes; the spare room takes years longer than four digits.
  if (ctime_r(&timeL, bufferL) == nullptr) return false;
  *textA = bufferL;
  *daylightA = localL.tm_isdst > 0 ? 1 : 0;
  return true;
}

bool TarselLocalSeconds(int yearA, int monthA, int dayA, int hourA, int minuteA,
                        int secondA, int daylightA, int64_t* secondsA) {
  struct tm localL {};
  // tm_year counts from 1900, so 2024 is stored as 124.
  localL.tm_year = yearA - 1900;
  localL.tm_mon = monthA;
  localL.tm_mday = dayA;
  localL.tm_hour = hourA;
  localL.tm_min = minuteA;
  localL.tm_sec = secondA;
  localL.tm_isdst = daylightA;
  time_t timeL = mktime(&localL);
  // -1 is also the valid second before the epoch, which local clocks place in 1969 or 1970.
  if (timeL == static_cast<time_t>(-1) && !(yearA == 1969 || yearA == 1970)) return false;
  *secondsA = static_cast<int64_t>(timeL);
  return true;
}

}  // namespace platform
