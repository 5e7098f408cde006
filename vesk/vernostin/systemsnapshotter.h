// A few facts about the machine for the report sent when the watchdog finds
// the helper hung: how long the helper ran, when the machine last slept and
// woke, the memory and processor load, and the other processes that use the
// sound devices (suspects for audio hangs).
#ifndef VESK_VERNOSTIN_SYSTEMSNAPSHOTTER_H_
#define VESK_VERNOSTIN_SYSTEMSNAPSHOTTER_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ostin {

// The library whose presence in a process makes it a suspect by default.
extern const char kDefaultAudioModule[];

class SystemSnapshotter {
 public:
  // |proc_root| is the /proc tree to read (tests give their own).
  explicit SystemSnapshotter(const std::string& proc_root = "/proc");

  // Once: sets the start time and checks that system times can be read.
  // Always true; later calls change nothing.
  bool Init();

  // Power notifications of the application.
  void OnSleep();
  void OnWake();

  // Takes a sample of the system times (at every watchdog ping).
  void Sample();

  // Fills timeout_at, last_sleep, last_wake, suspect_processes, mem, and,
  // when system times can be read, cpu and cpu_sample_delta (load since the
  // previous sample). Always true.
  bool TakeSnapshot(std::map<std::string, std::string>* snapshot);

  // Module file names that make a process a suspect (default
  // kDefaultAudioModule); descriptors on /dev/snd always do.
  void set_audio_modules(const std::vector<std::string>& modules) {
    audio_modules_ = modules;
  }

 private:
  void AddSuspectedProcesses(std::map<std::string, std::string>* snapshot);

  std::string proc_root_;
  std::vector<std::string> audio_modules_;
  bool initialized_ = false;
  bool has_system_times_ = false;
  // 100-ns units; |kernel_| without idle time.
  uint64_t user_ = 0;
  uint64_t kernel_ = 0;
  uint64_t idle_ = 0;
  uint32_t start_time_ = 0;
  uint32_t sample_time_ = 0;
  uint32_t last_sleep_ = 0;
  uint32_t last_wake_ = 0;
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_SYSTEMSNAPSHOTTER_H_
