// CPU-load sampler: reads the processor counters of /proc/stat about once a
// second on a thread of its own.
#ifndef MORVA_SYSTEM_CPULINUX_H_
#define MORVA_SYSTEM_CPULINUX_H_

#include <atomic>
#include <cstdint>
#include <string>

#include "morva/system/cpuloadtracker.h"
#include "morva/system/cpuwrapper.h"

namespace morva {

class ConditionVariableWrapper;
class CriticalSectionWrapper;
class EventWrapper;
class ThreadWrapper;

class CpuLinux : public CpuWrapper {
 public:
  // Samples the counters file at |stat_path| (tests pass a fixture).
  explicit CpuLinux(const std::string& stat_path);
  ~CpuLinux() override;

  int32_t ProcessLoad(int32_t /*process_id*/) override { return -1; }
  int32_t ProcessLoadByName(const char* /*process_name*/,
                            uint32_t /*length*/) override {
    return -1;
  }
  int32_t TotalLoad() override;
  int32_t LoadPerCore(uint32_t& num_cores, uint32_t*& array) override;
  void Reset() override {}
  void Stop() override {}

  // Waits until the sampler's first pass has initialised (or failed to);
  // true when it succeeded.
  bool WaitForInitializationForTesting();

 private:
  static bool Process(void* thread_object);
  bool ProcessImpl();
  bool Initialize();
  void Release();

  ThreadWrapper* cpu_polling_thread_;
  std::atomic<bool> initialize_;
  std::atomic<bool> has_initialized_;
  CriticalSectionWrapper* init_crit_;
  ConditionVariableWrapper* init_cond_;
  bool terminate_;
  std::atomic<bool> has_terminated_;
  CriticalSectionWrapper* terminate_crit_;
  ConditionVariableWrapper* terminate_cond_;
  EventWrapper* sleep_event_;
  CpuLoadTracker tracker_;
};

}  // namespace morva

#endif  // MORVA_SYSTEM_CPULINUX_H_
