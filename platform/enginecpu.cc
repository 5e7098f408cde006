#include "platform/enginecpu.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace platform {

namespace {

// Bounds what a file may make us allocate.
constexpr size_t kMaxProcessors = 4096;

// Parses the counters after the "cpu..." label: user nice system idle
// [iowait irq softirq steal [guest guest_nice]]. Guest times are already
// counted in user and nice, so they are left out of the total.
bool ParseCounters(std::istringstream& fields, EngineCpuTimes* times) {
  uint64_t values[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  int count = 0;
  uint64_t value;
  while (count < 8 && fields >> value) values[count++] = value;
  if (count < 4) return false;
  if (!fields.eof() && count < 8) return false;  // junk among the counters
  times->idle = values[3] + values[4];
  times->total = 0;
  for (uint64_t v : values) times->total += v;
  return true;
}

}  // namespace

bool ReadEngineCpuTimes(const std::string& path,
                        std::vector<EngineCpuTimes>* times) {
  std::ifstream file(path);
  if (!file) return false;
  std::vector<EngineCpuTimes> cores;
  EngineCpuTimes all{0, 0};
  bool have_all = false;
  std::string line;
  while (std::getline(file, line)) {
    if (line.compare(0, 3, "cpu") != 0) continue;
    std::istringstream fields(line);
    std::string label;
    fields >> label;
    EngineCpuTimes entry;
    if (!ParseCounters(fields, &entry)) return false;
    if (label == "cpu") {
      if (have_all) return false;
      all = entry;
      have_all = true;
    } else if (label.size() > 3 &&
               label.find_first_not_of("0123456789", 3) == std::string::npos) {
      if (cores.size() >= kMaxProcessors) return false;
      cores.push_back(entry);
    } else {
      return false;
    }
  }
  if (file.bad() || !have_all || cores.empty()) return false;
  cores.push_back(all);
  times->swap(cores);
  return true;
}

int EngineProcessorCount() {
  const long count = sysconf(_SC_NPROCESSORS_ONLN);
  return count > 0 ? static_cast<int>(count) : 1;
}

}  // namespace platform
