// What the system knows of the user's presence: a running screen saver, the
// input desktop (locked or switched), the time of the last input, and a way
// to count as input without moving anything.
//
// There is no desktop session service to ask here, so the default source
// reads a small per-user state file, <UserDataRoot()>/vesk/useractivity,
// of "key=value" lines (unknown keys and malformed lines are ignored):
//   screensaver=1        a screen saver runs
//   locked=1             the input desktop cannot be opened
//   desktop=<name>       the input desktop's name (default "Default")
//   idle_ms=<n>          input had been idle for n ms when the file was
//                        written (the time since its modification adds)
// A missing file, or one larger than 4 KiB, means: no screen saver,
// unlocked, idle 0.
#ifndef PLATFORM_DESKTOP_USERACTIVITY_H_
#define PLATFORM_DESKTOP_USERACTIVITY_H_

#include <cstdint>
#include <string>

namespace platform {

class UserActivitySource {
 public:
  enum class Desktop {
    kNotOpenable,  // locked workstation or secure desktop
    kNoName,       // opened, but its name cannot be read
    kNamed,        // opened, |*name| filled
  };

  virtual ~UserActivitySource() = default;

  virtual bool IsScreensaverRunning() = 0;
  virtual Desktop OpenInputDesktop(std::string* name) = 0;
  // The millisecond stamp (the 32-bit clock of platform/clock.h) of the last
  // input; false when the system cannot tell.
  virtual bool GetLastInputTime(uint32_t* stamp_ms) = 0;
  // Counts as input (resets the idle time) without moving the pointer.
  virtual void Nudge() = 0;
};

// The 32-bit millisecond stamp of platform::MonotonicNanos (fake clock aware).
uint32_t TickCountMs();

// The state-file source described above.
class FileUserActivitySource : public UserActivitySource {
 public:
  // |path| empty: the default file under the user data root.
  explicit FileUserActivitySource(const std::string& path = std::string());

  bool IsScreensaverRunning() override;
  Desktop OpenInputDesktop(std::string* name) override;
  bool GetLastInputTime(uint32_t* stamp_ms) override;
  void Nudge() override;

  int nudge_count() const { return nudge_count_; }
  // The file read (the default one is looked up anew on each read).
  std::string StatePath() const;

 private:
  struct State {
    bool screensaver = false;
    bool locked = false;
    std::string desktop = "Default";
    bool has_idle = false;
    int64_t idle_ms = 0;
    int64_t age_ms = 0;  // time since the file was written
  };
  State Read() const;

  std::string path_;
  int nudge_count_ = 0;
  bool nudged_ = false;
  uint32_t last_nudge_ms_ = 0;
};

// The process's default source (a FileUserActivitySource), never null.
UserActivitySource* DefaultUserActivitySource();

}  // namespace platform

#endif  // PLATFORM_DESKTOP_USERACTIVITY_H_
