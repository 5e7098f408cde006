// The multimedia class scheduler of the audio threads (their performance
// counter is in platform/mmtime.h).
//
// Joining a task ("Pro Audio" and the like) gives the calling thread the
// best-effort real-time treatment this system allows: critical priority maps
// to the time-critical priority (as high a nice value as the process may
// take); refusals are not failures. Tests can make the scheduler missing or
// make its calls fail.
#ifndef PLATFORM_AUDIO_MMCSS_H_
#define PLATFORM_AUDIO_MMCSS_H_

#include <cstdint>

namespace platform {

using MmcssHandle = void*;

enum MmcssPriority {
  kAvrtPriorityLow = -1,
  kAvrtPriorityNormal = 0,
  kAvrtPriorityHigh = 1,
  kAvrtPriorityCritical = 2,
};

// The three entry points, as a loaded scheduler library offers them.
struct MmcssEntryPoints {
  int32_t (*revertThreadCharacteristics)(MmcssHandle handle);
  MmcssHandle (*setThreadCharacteristics)(const char* task,
                                          uint32_t* taskIndex);
  int32_t (*setThreadPriority)(MmcssHandle handle, int priority);
};

// The scheduler's entry points, or null when it is not there.
const MmcssEntryPoints* LoadMmcss();
// Frees what LoadMmcss gave; false when that fails.
bool FreeMmcss(const MmcssEntryPoints* entry_points);
// The error of the last failed scheduler call of this thread.
uint32_t MmcssLastError();

// Test switches: no scheduler at all; its calls fail; freeing it fails.
void SetMmcssMissingForTesting(bool missing);
void SetMmcssCallsFailForTesting(bool fail);
void SetMmcssFreeFailsForTesting(bool fail);

}  // namespace platform

#endif  // PLATFORM_AUDIO_MMCSS_H_
