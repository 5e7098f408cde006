/*
 * Serves both readings from one millisecond tick, so microseconds advance in steps of 1000.
 */
#include "morva/video_modules/video_coding/vcmtickclock.h"

#include "morva/system/ticktime.h"

namespace morva {

int64_t VCMTickClock::MillisecondTimestamp() { return TickTime::Now(); }

int64_t VCMTickClock::MicrosecondTimestamp() { return TickTime::Now() * 1000; }

}  // namespace morva
