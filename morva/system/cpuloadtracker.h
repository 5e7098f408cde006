// Turns successive readings of the processor counters into loads: one per
// processor, then the total. Used on the CPU sampler's thread only.
#ifndef MORVA_SYSTEM_CPULOADTRACKER_H_
#define MORVA_SYSTEM_CPULOADTRACKER_H_

#include <cstdint>
#include <string>
#include <vector>

namespace morva {

class CpuLoadTracker {
 public:
  explicit CpuLoadTracker(std::string stat_path);

  // Reads the counters once to learn how many there are and sizes the
  // arrays (zeroed). False when they cannot be read.
  bool Init();

  // Reads the counters again and updates the loads. A counter that went
  // backwards or had no earlier value only stores the new reading. False
  // when the counters cannot be read or their number changed.
  bool Update();

  // The number of processors; the load array holds one more (the total).
  uint32_t NumCores() const;
  uint32_t* Loads() { return loads_.data(); }
  // The total load, read safely while the sampler's thread updates it.
  uint32_t TotalLoad() const;

 private:
  std::string stat_path_;
  std::vector<uint32_t> loads_;
  std::vector<uint64_t> old_idle_time_;
  std::vector<uint64_t> old_total_time_;
};

}  // namespace morva

#endif  // MORVA_SYSTEM_CPULOADTRACKER_H_
