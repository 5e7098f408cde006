/*
 * Turns cumulative time counters into loads by subtracting the pair of total and busy times kept
 * from the previous measurement. CpuSampler keeps one such pair for the process and one for the
 * machine, and Init has to run first because it picks the system source and records the baselines.
 * CpuMonitor drives the sampler with a delayed message to itself: each handled sample is signalled
 * and then posts the next one. Its lock covers the thread pointer and the running flag, and is not
 * held while slots run.
 */
#include "vesk/base/cpumonitor.h"

#include <errno.h>

#include <algorithm>
#include <vector>

#include "vesk/base/logging.h"
#include "vesk/base/systeminfo.h"
#include "vesk/base/thread.h"
#include "vesk/base/timeutils.h"

namespace vesk_base {

namespace {

// The monitor's one message: take a sample.
constexpr uint32_t kSampleMessage = 1;

}  // namespace

// ---------------------------------------------------------------------------
// CpuSampler

CpuSampler::CpuSampler() = default;

CpuSampler::CpuSampler(const CpuSamplerSources& sources) : sources_(sources) {}

CpuSampler::~CpuSampler() = default;

bool CpuSampler::Init() {
  sysinfo_ = std::make_unique<SystemInfo>();
  cpus_ = sysinfo_->GetMaxCpus();
  if (cpus_ == 0) return false;
  // The choice is made once, here, so set_force_fallback has no effect after Init. A null pointer
  // sends GetSystemLoad down its per-processor branch.
  get_system_times_ = force_fallback_ ? nullptr : &platform::GetSystemTimes;
  nt_query_system_information_ =
      &platform::QueryProcessorPerformanceInformation;
  if (!get_system_times_ && !nt_query_system_information_) return false;

  // Starting points; the next queries measure again at once.
  GetProcessLoad();
  GetSystemLoad();
  // IsRecent takes 0 as "not measured yet", so the cached loads are ignored while the counter
  // pairs just stored remain as baselines.
  process_load_time_ = 0;
  system_load_time_ = 0;
  return true;
}

// The comparison is strict: with the interval of 950 ms, a load measured 949 ms ago is reused and
// one measured 950 ms ago is not. An interval of 0 turns reuse off.
bool CpuSampler::IsRecent(uint32_t load_time) const {
  return min_load_interval_ != 0 && load_time != 0 &&
         TimeDiff(Time(), load_time) < min_load_interval_;
}

float CpuSampler::ComputeLoad(uint64_t current_total_times,
                              uint64_t current_cpu_times,
                              uint64_t* prev_total_times,
                              uint64_t* prev_cpu_times) {
  // The subtractions below are unsigned, so a counter that went down would wrap to a huge
  // difference.
  if (current_total_times < *prev_total_times ||
      current_cpu_times < *prev_cpu_times) {
    LOG(LS_ERROR) << "Inconsistent time values are passed. ignored";
    return 0.0f;
  }
  const uint64_t total_diff = current_total_times - *prev_total_times;
  const uint64_t cpu_diff = current_cpu_times - *prev_cpu_times;
  float load = 0.0f;
  // With no time elapsed the load stays 0 instead of dividing by zero, and the new pair is still
  // stored.
  if (total_diff != 0) {
    load = static_cast<float>(static_cast<double>(cpu_diff) /
                              static_cast<double>(total_diff));
  }
  load = std::min(load, static_cast<float>(cpus_));
  *prev_total_times = current_total_times;
  *prev_cpu_times = current_cpu_times;
  return load;
}

float CpuSampler::GetProcessLoad() {
  const uint32_t now = Time();
  if (IsRecent(process_load_time_)) return prev_process_load_;

  platform::ProcessTimes times;
  if (!platform::GetProcessTimes(sources_.process_stat, &times)) {
    const int error = errno;
    LOG(LS_ERROR) << "::GetProcessTimes() failed: " << error;
    // The cached load and its time stay untouched, so the next query tries the source again.
    return 0.0f;
  }
  // Wall time the process has existed against the processor time it used.
  const uint64_t current = platform::CurrentSystemTime();
  // A creation time later than the current time counts as 0 elapsed instead of wrapping.
  const uint64_t total_times =
      current > times.creation ? current - times.creation : 0;
  const uint64_t cpu_times = times.kernel + times.user;

  prev_process_load_ = ComputeLoad(total_times, cpu_times,
                                   &prev_total_process_times_,
                                   &prev_cpu_process_times_);
  process_load_time_ = now;
  return prev_process_load_;
}

// Both sources are reduced to total and busy time summed over the processors. With 4 processors
// and one of them busy for 100 ticks, the total grows by 400 and the busy time by 100; scaled by 4
// that is 400 / 400, a load of 1.0.
float CpuSampler::GetSystemLoad() {
  const uint32_t now = Time();
  if (IsRecent(system_load_time_)) return prev_system_load_;

  uint64_t total_times = 0;
  uint64_t cpu_times = 0;
  if (get_system_times_) {
    platform::SystemTimes times;
    if (!get_system_times_(sources_.system_stat, &times)) {
      const int error = errno;
      LOG(LS_ERROR) << "::GetSystemTimes() failed: " << error;
      return 0.0f;
    }
    // Kernel time includes idle time.
    total_times = times.kernel + times.user;
    cpu_times = total_times - std::min(times.idle, total_times);
  } else if (nt_query_system_information_) {
    std::vector<platform::ProcessorPerformanceInformation> info(
        static_cast<size_t>(cpus_));
    const uint32_t size = static_cast<uint32_t>(
        info.size() * sizeof(platform::ProcessorPerformanceInformation));
    uint32_t returned = 0;
    // Anything but a full buffer is refused, since entries left at zero would drop processors from
    // the sums.
    if (!nt_query_system_information_(sources_.system_stat, info.data(), size,
                                      &returned) ||
        returned != size) {
      LOG(LS_ERROR) << "NtQuerySystemInformation has unexpected size";
      return 0.0f;
    }
    uint64_t idle = 0;
    uint64_t kernel = 0;
    uint64_t user = 0;
    for (const auto& processor : info) {
      idle += static_cast<uint64_t>(processor.idle_time);
      kernel += static_cast<uint64_t>(processor.kernel_time);
      user += static_cast<uint64_t>(processor.user_time);
    }
    total_times = kernel + user;
    cpu_times = total_times - std::min(idle, total_times);
  } else {
    return 0.0f;
  }

  // Busy time counts once per processor, so a machine whose n processors
  // are all busy reads n.
  prev_system_load_ = ComputeLoad(total_times,
                                  static_cast<uint64_t>(cpus_) * cpu_times,
                                  &prev_total_system_times_,
                                  &prev_cpu_system_times_);
  system_load_time_ = now;
  return prev_system_load_;
}

int CpuSampler::GetMaxCpus() const { return cpus_; }

int CpuSampler::GetCurrentCpus() {
  return sysinfo_ ? sysinfo_->GetCurCpus() : 0;
}

// ---------------------------------------------------------------------------
// CpuMonitor

CpuMonitor::CpuMonitor(Thread* thread)
    : monitor_thread_(thread ? thread : Thread::Current()) {
  // The thread may go away before the monitor does; the slot then clears the pointer so that Start
  // and Stop no longer use it.
  if (monitor_thread_) {
    monitor_thread_->SignalQueueDestroyed.connect(
        this, &CpuMonitor::OnThreadDestroyed);
  }
}

// Queued messages refer to this object as their handler, so they must leave the queue before it is
// gone.
CpuMonitor::~CpuMonitor() { Stop(); }

bool CpuMonitor::Start(int period_ms) {
  if (!sampler_.Init()) return false;
  CritScope cs(&crit_);
  if (!monitor_thread_) return false;
  // A second Start replaces the first one's sampling rather than adding to
  // it: two chains of sampling messages would each signal, twice a period,
  // and a Stop would be needed per chain.
  monitor_thread_->Clear(this, kSampleMessage);
  period_ms_ = period_ms;
  running_ = true;
  // A period shorter than the sampler's 950 ms still signals every time, but some samples then
  // repeat the previous loads.
  monitor_thread_->PostDelayed(period_ms_, this, kSampleMessage);
  return true;
}

// Clearing the queue covers a pending sample, and the flag covers one already taken off it.
void CpuMonitor::Stop() {
  CritScope cs(&crit_);
  running_ = false;
  if (monitor_thread_) monitor_thread_->Clear(this);
}

void CpuMonitor::OnMessage(Message* msg) {
  if (msg->id != kSampleMessage) return;
  {
    // A sample taken off the queue just before Stop is dropped.
    CritScope cs(&crit_);
    if (!running_) return;
  }
  const int max_cpus = sampler_.GetMaxCpus();
  const int current_cpus = sampler_.GetCurrentCpus();
  const float process_load = sampler_.GetProcessLoad();
  const float system_load = sampler_.GetSystemLoad();
  SignalCpuLoad(current_cpus, max_cpus, process_load, system_load);

  // Not posted again when a slot (or another thread) stopped the monitor
  // meanwhile, or sampling would go on after Stop.
  CritScope cs(&crit_);
  // The delay starts after the slots return, so slow slots stretch the time between samples.
  if (running_ && monitor_thread_) {
    monitor_thread_->PostDelayed(period_ms_, this, kSampleMessage);
  }
}

void CpuMonitor::OnThreadDestroyed() {
  CritScope cs(&crit_);
  monitor_thread_ = nullptr;
}

}  // namespace vesk_base
