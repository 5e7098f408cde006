/*
 * Turns clock readings, power notices and processor counters into strings for a report. Init fixes
 * the start time that the sleep, wake, sample and snapshot times are measured from, in
 * milliseconds, so it has to come first. Sample overwrites the stored counters. TakeSnapshot
 * compares them with a new sample that it takes itself, so a snapshot also becomes the baseline
 * for the next load figure.
 */
#include "vesk/vernostin/systemsnapshotter.h"

#include <unistd.h>

#include <sstream>

#include "platform/cputimes.h"
#include "platform/snapshotfacts.h"
#include "vesk/base/logging.h"
#include "vesk/base/timeutils.h"

namespace ostin {

// The sound library every program that plays or records through the sound
// devices maps.
const char kDefaultAudioModule[] = "libasound.so.2";

namespace {

// A counter step; 0 when the counter went backwards (a bogus reading).
uint64_t Step(uint64_t now, uint64_t before) {
  // The counters are unsigned: a plain subtraction of a larger earlier value would wrap to a huge
  // step.
  return now >= before ? now - before : 0;
}

}  // namespace

SystemSnapshotter::SystemSnapshotter(const std::string& proc_root)
    : proc_root_(proc_root), audio_modules_{kDefaultAudioModule} {}

bool SystemSnapshotter::Init() {
  if (initialized_) return true;
  initialized_ = true;
  start_time_ = vesk_base::Time();
  platform::SystemTimes times;
  // Decided once: if the stat file cannot be read now, later samples store zeros and snapshots
  // carry no cpu fields.
  has_system_times_ = platform::GetSystemTimes(proc_root_ + "/stat", &times);
  if (!has_system_times_)
    LOG(LS_WARNING) << "Failed to get a pointer to GetSystemTimes";
  return true;
}

void SystemSnapshotter::OnSleep() {
  last_sleep_ =
      static_cast<uint32_t>(vesk_base::TimeDiff(vesk_base::Time(), start_time_));
}

void SystemSnapshotter::OnWake() {
  last_wake_ =
      static_cast<uint32_t>(vesk_base::TimeDiff(vesk_base::Time(), start_time_));
}

void SystemSnapshotter::Sample() {
  sample_time_ =
      static_cast<uint32_t>(vesk_base::TimeDiff(vesk_base::Time(), start_time_));
  platform::SystemTimes times;
  if (has_system_times_ &&
      platform::GetSystemTimes(proc_root_ + "/stat", &times)) {
    user_ = times.user;
    // The system's kernel figure includes idle time; the load counts only
    // busy time, so idle is taken out here.
    kernel_ = Step(times.kernel, times.idle);
    idle_ = times.idle;
  } else {
    user_ = kernel_ = idle_ = 0;
  }
}

bool SystemSnapshotter::TakeSnapshot(
    std::map<std::string, std::string>* snapshot) {
  // Taken before the process scan, so the time the scan needs does not count in timeout_at.
  const uint32_t now =
      static_cast<uint32_t>(vesk_base::TimeDiff(vesk_base::Time(), start_time_));
  (*snapshot)["timeout_at"] = std::to_string(now);
  (*snapshot)["last_sleep"] = std::to_string(last_sleep_);
  (*snapshot)["last_wake"] = std::to_string(last_wake_);
  AddSuspectedProcesses(snapshot);
  (*snapshot)["mem"] = std::to_string(platform::MemoryLoadPercent(proc_root_));
  if (has_system_times_) {
    // Kept aside because Sample overwrites these fields with the new readings.
    const uint64_t user = user_, kernel = kernel_, idle = idle_;
    const uint32_t previous_time = sample_time_;
    Sample();
    // Steps of 400 user, 200 kernel and 200 idle give 600 busy of 800 in total, a load of 75. The
    // unit of the counters cancels out.
    const uint64_t busy = Step(user_, user) + Step(kernel_, kernel);
    const uint64_t total = busy + Step(idle_, idle);
    // No time passed between the samples: nothing was busy either.
    const uint64_t load = total ? 100 * busy / total : 0;
    (*snapshot)["cpu"] = std::to_string(load);
    // A stream prints a whole double such as 1250 without decimals, where std::to_string would
    // give "1250.000000". The times are widened to signed 64 bits first, so the difference cannot
    // wrap.
    std::ostringstream delta;
    delta << static_cast<double>(
        static_cast<int64_t>(sample_time_) - static_cast<int64_t>(previous_time));
    (*snapshot)["cpu_sample_delta"] = delta.str();
  }
  return true;
}

void SystemSnapshotter::AddSuspectedProcesses(
    std::map<std::string, std::string>* snapshot) {
  const pid_t self = getpid();
  LOG(LS_VERBOSE) << "Crashing pid: " << self;
  std::string list;
  for (const platform::AudioProcess& process :
       platform::FindAudioProcesses(proc_root_, audio_modules_, self)) {
    LOG(LS_VERBOSE) << "ostin::SystemSnapshotter::AddSuspectedProcesses: "
                    << process.name << " [" << process.pid << "]";
    // The comma follows each name, the last one too; without suspects the value is an empty
    // string.
    list += process.name + ",";
  }
  LOG(LS_INFO) << "ostin::SystemSnapshotter::AddSuspectedProcesses: Suspects: "
               << list;
  (*snapshot)["suspect_processes"] = list;
}

}  // namespace ostin
