#include "platform/cputimes.h"

#include <errno.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace platform {

namespace {

// Clock ticks per second of the /proc counters.
uint64_t TicksPerSecond() {
  static const uint64_t ticks = [] {
    long value = sysconf(_SC_CLK_TCK);
    return value > 0 ? static_cast<uint64_t>(value) : 100u;
  }();
  return ticks;
}

// Decimal digits only: the kernel writes nothing else, and anything else
// means the file is not what we take it for.
bool ParseCounter(const std::string& text, uint64_t* value) {
  if (text.empty() || text.size() > 20) return false;
  uint64_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (result > (UINT64_MAX - digit) / 10) return false;
    result = result * 10 + digit;
  }
  *value = result;
  return true;
}

bool ReadLines(const std::string& path, std::vector<std::string>* lines) {
  std::ifstream file(path);
  if (!file) {
    if (errno == 0) errno = ENOENT;
    return false;
  }
  std::string line;
  while (std::getline(file, line)) lines->push_back(line);
  if (file.bad()) {
    errno = EIO;
    return false;
  }
  return true;
}

// The times of one processor line ("cpu" or "cpuN" followed by user, nice,
// system, idle, iowait, irq, softirq, steal, guest, guest_nice in ticks;
// kernels before 2.6 write only the first four). Guest time is already part
// of user time and is not added again.
struct LineTimes {
  uint64_t idle = 0;
  uint64_t kernel = 0;  // includes idle, like the system's own figures
  uint64_t user = 0;
};

bool ParseProcessorLine(const std::string& line, LineTimes* times) {
  std::istringstream in(line);
  std::string name;
  in >> name;
  uint64_t fields[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  int count = 0;
  std::string token;
  while (in >> token) {
    uint64_t value;
    if (!ParseCounter(token, &value)) return false;
    if (count < 8) fields[count] = value;
    ++count;
  }
  if (count < 4) return false;
  const uint64_t user = fields[0] + fields[1];
  const uint64_t idle = fields[3] + fields[4];
  const uint64_t system = fields[2] + fields[5] + fields[6] + fields[7];
  times->idle = TicksTo100ns(idle);
  times->user = TicksTo100ns(user);
  times->kernel = TicksTo100ns(system + idle);
  return true;
}

// "cpu" alone names the sum line; "cpu" followed by digits one processor.
bool IsSumLine(const std::string& line) {
  return line.compare(0, 4, "cpu ") == 0 || line.compare(0, 4, "cpu\t") == 0;
}

bool IsProcessorLine(const std::string& line) {
  if (line.compare(0, 3, "cpu") != 0 || line.size() < 4) return false;
  size_t i = 3;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
  return i > 3 && i < line.size() && (line[i] == ' ' || line[i] == '\t');
}

}  // namespace

uint64_t TicksTo100ns(uint64_t ticks) {
  return ticks * (10000000u / TicksPerSecond());
}

bool GetSystemTimes(const std::string& stat_path, SystemTimes* times) {
  std::vector<std::string> lines;
  if (!ReadLines(stat_path, &lines)) return false;
  for (const std::string& line : lines) {
    if (!IsSumLine(line)) continue;
    LineTimes parsed;
    if (!ParseProcessorLine(line, &parsed)) break;
    times->idle = parsed.idle;
    times->kernel = parsed.kernel;
    times->user = parsed.user;
    return true;
  }
  errno = EINVAL;
  return false;
}

bool QueryProcessorPerformanceInformation(const std::string& stat_path,
                                          void* buffer, uint32_t length,
                                          uint32_t* return_length) {
  constexpr uint32_t kRecord = sizeof(ProcessorPerformanceInformation);
  if (!buffer || length < kRecord) {
    errno = EINVAL;
    return false;
  }
  std::vector<std::string> lines;
  if (!ReadLines(stat_path, &lines)) return false;
  const uint32_t capacity = length / kRecord;
  auto* records = static_cast<ProcessorPerformanceInformation*>(buffer);
  uint32_t filled = 0;
  for (const std::string& line : lines) {
    if (!IsProcessorLine(line)) continue;
    LineTimes parsed;
    if (!ParseProcessorLine(line, &parsed)) {
      errno = EINVAL;
      return false;
    }
    if (filled == capacity) continue;  // the rest does not fit
    ProcessorPerformanceInformation& record = records[filled++];
    std::memset(&record, 0, sizeof(record));
    record.idle_time = static_cast<int64_t>(parsed.idle);
    record.kernel_time = static_cast<int64_t>(parsed.kernel);
    record.user_time = static_cast<int64_t>(parsed.user);
  }
  if (return_length) *return_length = filled * kRecord;
  return true;
}

bool GetProcessTimes(const std::string& process_stat_path,
                     ProcessTimes* times) {
  std::ifstream file(process_stat_path);
  if (!file) {
    if (errno == 0) errno = ENOENT;
    return false;
  }
  std::string content;
  std::getline(file, content);
  // The command name (field 2) is in parentheses and may itself hold blanks
  // and parentheses; the fields after the last ')' are plain numbers.
  const size_t close = content.rfind(')');
  if (close == std::string::npos) {
    errno = EINVAL;
    return false;
  }
  std::istringstream in(content.substr(close + 1));
  std::vector<std::string> fields;  // fields[0] is field 3 (the state)
  std::string token;
  while (in >> token && fields.size() < 20) fields.push_back(token);
  uint64_t utime, stime, starttime;
  if (fields.size() < 20 || !ParseCounter(fields[11], &utime) ||
      !ParseCounter(fields[12], &stime) ||
      !ParseCounter(fields[19], &starttime)) {
    errno = EINVAL;
    return false;
  }
  times->creation = TicksTo100ns(starttime);
  times->kernel = TicksTo100ns(stime);
  times->user = TicksTo100ns(utime);
  return true;
}

uint64_t CurrentSystemTime() {
  // The kernel counts a process's start from boot including suspended time.
  timespec ts;
  if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0) return 0;
  return static_cast<uint64_t>(ts.tv_sec) * 10000000u +
         static_cast<uint64_t>(ts.tv_nsec) / 100u;
}

}  // namespace platform
