// Processor load of this process and of the whole machine, and a monitor
// that samples it periodically on a thread.
#ifndef VESK_BASE_CPUMONITOR_H_
#define VESK_BASE_CPUMONITOR_H_

#include <cstdint>
#include <memory>
#include <string>

#include "platform/cputimes.h"
#include "vesk/base/criticalsection.h"
#include "vesk/base/messagehandler.h"
#include "vesk/base/signals.h"

namespace vesk_base {

class SystemInfo;
class Thread;

// Where the sampler reads its counters; tests point these at files of their
// own.
struct CpuSamplerSources {
  std::string system_stat = platform::kSystemStatPath;
  std::string process_stat = platform::kProcessStatPath;
};

// Loads are in processors: 1.0 is one processor fully busy. Used by one
// thread at a time.
class CpuSampler {
 public:
  CpuSampler();
  explicit CpuSampler(const CpuSamplerSources& sources);
  ~CpuSampler();

  CpuSampler(const CpuSampler&) = delete;
  CpuSampler& operator=(const CpuSampler&) = delete;

  // Takes the starting measurements. False when no processor count or no
  // source of system times is available.
  bool Init();

  // Loads since the previous measurement. Queries closer together than the
  // minimum interval return the previous value.
  float GetProcessLoad();
  float GetSystemLoad();

  int GetMaxCpus() const;
  // Processors this process may run on.
  int GetCurrentCpus();

  // Before Init: makes the system load come from the per-processor figures.
  void set_force_fallback(bool fallback) { force_fallback_ = fallback; }

 private:
  using SystemTimesFunction = bool (*)(const std::string& path,
                                       platform::SystemTimes* times);
  using ProcessorInformationFunction =
      bool (*)(const std::string& path, void* buffer, uint32_t length,
               uint32_t* return_length);

  // Load from a new pair of total and busy times against the previous pair,
  // which the new one replaces; 0 (previous pair kept) when either went
  // backwards.
  float ComputeLoad(uint64_t current_total_times, uint64_t current_cpu_times,
                    uint64_t* prev_total_times, uint64_t* prev_cpu_times);
  // Whether the previous load measured at |load_time| is still fresh.
  bool IsRecent(uint32_t load_time) const;

  CpuSamplerSources sources_;
  uint64_t prev_total_process_times_ = 0;
  uint64_t prev_cpu_process_times_ = 0;
  float prev_process_load_ = 0.0f;
  uint32_t process_load_time_ = 0;
  uint64_t prev_total_system_times_ = 0;
  uint64_t prev_cpu_system_times_ = 0;
  float prev_system_load_ = 0.0f;
  uint32_t system_load_time_ = 0;
  int cpus_ = 0;
  int min_load_interval_ = 950;
  std::unique_ptr<SystemInfo> sysinfo_;
  SystemTimesFunction get_system_times_ = nullptr;
  ProcessorInformationFunction nt_query_system_information_ = nullptr;
  bool force_fallback_ = false;
};

// Samples a CpuSampler every period on its monitoring thread and reports
// through SignalCpuLoad, emitted on that thread.
class CpuMonitor : public MessageHandler, public sig::has_slots<> {
 public:
  // With a null |thread| the monitor samples on the constructing thread.
  explicit CpuMonitor(Thread* thread);
  ~CpuMonitor() override;

  // Current processors, maximum processors, process load, system load.
  sig::signal4<int, int, float, float> SignalCpuLoad;

  // False when the sampler cannot start or the monitoring thread is gone.
  // The first sample comes |period_ms| later.
  bool Start(int period_ms);
  // Removes the pending sample; called on the monitoring thread, no signal
  // follows once it returns. Safe to call from other threads too.
  void Stop();

  void OnMessage(Message* msg) override;

 private:
  void OnThreadDestroyed();

  CriticalSection crit_;  // guards monitor_thread_ and running_
  Thread* monitor_thread_;
  bool running_ = false;
  CpuSampler sampler_;
  int period_ms_ = 0;
};

}  // namespace vesk_base

#endif  // VESK_BASE_CPUMONITOR_H_
