// A one-way network link emulator on the real monotonic clock: a drop-tail
// queue (bytes) in front of a bottleneck whose rate follows a trace, a fixed
// propagation delay and seeded random loss. Packets come out, in order, on
// the link's own thread through the delivery callback.
//
// Trace text: lines "ms kbit/s" (time from the link's start, rate); the
// last rate holds; a rate is at most 4294967 kbit/s. Blank lines and lines
// starting with '#' are skipped.
#ifndef PLATFORM_DEZ_DEZLINK_H_
#define PLATFORM_DEZ_DEZLINK_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

struct DezLinkStep {
  int64_t at_ms;
  uint32_t kbps;
};

struct DezLinkConfig {
  size_t queue_bytes = 64000;
  int64_t delay_ms = 25;
  double loss = 0.0;  // 0..1
  uint32_t seed = 1;
  const DezLinkStep* steps = nullptr;  // sorted by time; the first at 0
  size_t step_count = 0;
};

typedef void (*DezLinkDeliver)(void* user, const uint8_t* data, size_t length, int64_t sent_time,
                               int64_t arrival_time);

struct DezLinkState;
struct DezLink {
  DezLinkState* state = nullptr;
};

// Parses a trace into |steps| (room for |room|); false (with |*error| set)
// for a malformed line, a time going backwards, too many steps or none.
bool DezLinkParseTraceSteps(const std::string& text, DezLinkStep* steps, size_t room,
                            size_t* count, std::string* error);

// Starts the link's thread; false without memory or a thread.
bool DezLinkStart(DezLink* link, const DezLinkConfig& config, DezLinkDeliver deliver, void* user);
// Stops the thread; packets still in flight are discarded.
void DezLinkStop(DezLink* link);
// Queues a copy; false when the packet is lost or the queue is full.
bool DezLinkSend(DezLink* link, const uint8_t* data, size_t length);
// The bottleneck rate now (bit/s) and the bytes waiting before it.
uint32_t DezLinkCurrentRate(DezLink* link);
size_t DezLinkQueuedBytes(DezLink* link);
// Packets dropped at the full queue and lost at random so far.
uint64_t DezLinkOverflows(DezLink* link);
uint64_t DezLinkLosses(DezLink* link);

}  // namespace platform

#endif  // PLATFORM_DEZ_DEZLINK_H_
