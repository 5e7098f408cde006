/*
 * Turns successive counter readings into busy percentages, the last entry being the total. Init
 * must succeed before Update can measure, and the first Update after it only stores a base, so
 * loads appear from the second one on. Relaxed atomics let another thread read the total during an
 * update.
 */
#include "morva/system/cpuloadtracker.h"

#include <atomic>
#include <utility>

#include "platform/enginecpu.h"

namespace morva {

CpuLoadTracker::CpuLoadTracker(std::string stat_path)
    : stat_path_(std::move(stat_path)) {}

bool CpuLoadTracker::Init() {
  std::vector<platform::EngineCpuTimes> times;
  if (!platform::ReadEngineCpuTimes(stat_path_, &times)) return false;
  // This reading serves only for its size; the zeros mark that no earlier value exists.
  loads_.assign(times.size(), 0);
  old_idle_time_.assign(times.size(), 0);
  old_total_time_.assign(times.size(), 0);
  return true;
}

bool CpuLoadTracker::Update() {
  std::vector<platform::EngineCpuTimes> times;
  if (!platform::ReadEngineCpuTimes(stat_path_, &times)) return false;
  // The arrays are sized once; a changed set of processors is not sampled.
  if (times.size() != loads_.size()) return false;
  for (size_t i = 0; i < times.size(); ++i) {
    const uint64_t idle = times[i].idle;
    const uint64_t total = times[i].total;
    const uint64_t old_idle = old_idle_time_[i];
    const uint64_t old_total = old_total_time_[i];
    // Stored before the checks below, so a skipped entry still gets a new base.
    old_idle_time_[i] = idle;
    old_total_time_[i] = total;
    if (old_idle > idle || old_total > total || old_idle == 0 ||
        old_total == 0) {
      continue;
    }
    const uint64_t idle_diff = idle - old_idle;
    const uint64_t total_diff = total - old_total;
    uint32_t load = 0;
    if (idle_diff < total_diff) {
      const double idle_share = static_cast<double>(idle_diff) /
                                static_cast<double>(total_diff);
      // The idle share is cut to a whole number: 175 idle of 400 ticks is 43.75, cut to 43, giving
      // a load of 57.
      load = 100 - static_cast<uint32_t>(100.0 * idle_share);
    }
    std::atomic_ref<uint32_t>(loads_[i]).store(load,
                                               std::memory_order_relaxed);
  }
  return true;
}

uint32_t CpuLoadTracker::NumCores() const {
  return loads_.empty() ? 0 : static_cast<uint32_t>(loads_.size() - 1);
}

uint32_t CpuLoadTracker::TotalLoad() const {
  if (loads_.empty()) return 0;
  // atomic_ref needs a non-const object, though this only reads it.
  return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(loads_.back()))
      .load(std::memory_order_relaxed);
}

}  // namespace morva
