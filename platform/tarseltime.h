// Wall-clock time and local-time conversions of the face-analysis library,
// in 64-bit seconds.
#ifndef PLATFORM_TARSELTIME_H_
#define PLATFORM_TARSELTIME_H_

#include <cstdint>
#include <string>

namespace platform {

// The system clock: whole seconds since 1970 UTC and the milliseconds.
void TarselWallClock(int64_t* secondsA, int32_t* millisecondsA);

// The runtime's ctime text of |secondsA| (with its line feed) and the
// daylight-saving flag of that local time; false when the seconds cannot
// be converted to a date.
bool TarselLocalText(int64_t secondsA, std::string* textA, int* daylightA);

// The seconds of a local date and time (month 0 to 11, year as written);
// |daylightA| 0 or 1 as stored. False when it cannot be converted.
bool TarselLocalSeconds(int yearA, int monthA, int dayA, int hourA, int minuteA,
                        int secondA, int daylightA, int64_t* secondsA);

}  // namespace platform

#endif  // PLATFORM_TARSELTIME_H_
