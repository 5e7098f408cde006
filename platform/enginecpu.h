// Processor counters and count for the engines' CPU-load sampler.
#ifndef PLATFORM_ENGINECPU_H_
#define PLATFORM_ENGINECPU_H_

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

constexpr const char kProcStatPath[] = "/proc/stat";

// Cumulative time of one processor (or of all together), in clock ticks.
struct EngineCpuTimes {
  uint64_t idle;   // idle and waiting for I/O
  uint64_t total;  // every state
};

// Reads the processor lines of a file in the format of /proc/stat: one entry
// per "cpuN" line in file order, then the "cpu" line of all processors.
// False when the file cannot be read, has no "cpu" line or no "cpuN" line,
// a line is malformed, or it lists implausibly many processors.
bool ReadEngineCpuTimes(const std::string& path,
                        std::vector<EngineCpuTimes>* times);

// The number of processors online, at least 1.
int EngineProcessorCount();

}  // namespace platform

#endif  // PLATFORM_ENGINECPU_H_
