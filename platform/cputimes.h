// Processor times of the whole system and of this process, in 100-ns units,
// read from /proc. The readers take the file to read so that a test can
// point them at files of its own.
#ifndef PLATFORM_CPUTIMES_H_
#define PLATFORM_CPUTIMES_H_

#include <cstdint>
#include <string>

namespace platform {

constexpr const char kSystemStatPath[] = "/proc/stat";
constexpr const char kProcessStatPath[] = "/proc/self/stat";

// Times summed over every processor since boot. |kernel| includes |idle|,
// so the busy time is kernel + user - idle.
struct SystemTimes {
  uint64_t idle = 0;
  uint64_t kernel = 0;
  uint64_t user = 0;
};

// From the "cpu" line of a file in the format of /proc/stat. False (errno
// set) when the file cannot be read or has no well-formed "cpu" line.
bool GetSystemTimes(const std::string& stat_path, SystemTimes* times);

// Per-processor performance information: the record of information class 8
// of the native system query, 48 bytes per processor.
inline constexpr uint32_t kSystemProcessorPerformanceInformation = 8;

struct ProcessorPerformanceInformation {
  int64_t idle_time;
  int64_t kernel_time;  // includes idle_time
  int64_t user_time;
  int64_t dpc_time;
  int64_t interrupt_time;
  uint32_t interrupt_count;
};
static_assert(sizeof(ProcessorPerformanceInformation) == 48,
              "one processor's record is 48 bytes");

// Fills |buffer| (|length| bytes, suitably aligned) with one record per
// "cpuN" line of a file in the format of /proc/stat, in file order, as many
// as fit, and sets |*return_length| to the bytes written. False (errno set)
// when the file cannot be read, a processor line is malformed or the buffer
// cannot hold one record.
bool QueryProcessorPerformanceInformation(const std::string& stat_path,
                                          void* buffer, uint32_t length,
                                          uint32_t* return_length);

// Times of one process. |creation| counts from boot, on the same time line
// as CurrentSystemTime.
struct ProcessTimes {
  uint64_t creation = 0;
  uint64_t kernel = 0;
  uint64_t user = 0;
};

// From a file in the format of /proc/<pid>/stat (every thread of the process
// counted). False (errno set) when it cannot be read or is malformed.
bool GetProcessTimes(const std::string& process_stat_path,
                     ProcessTimes* times);

// Time since boot, suspended time included, in 100-ns units.
uint64_t CurrentSystemTime();

// Clock ticks of /proc files in 100-ns units.
uint64_t TicksTo100ns(uint64_t ticks);

}  // namespace platform

#endif  // PLATFORM_CPUTIMES_H_
