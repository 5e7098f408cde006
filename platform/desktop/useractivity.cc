/*
 * Answers questions about the user's presence from a small text file, which is read anew for each
 * question, so an edit shows at the next call. Read() parses the file into a State whose defaults
 * stand for an active, unlocked user; the public methods each pick their part of it. The last
 * input time combines the file's idle time, the file's age and the latest Nudge(), which is kept
 * in memory and never written back.
 */
#include "platform/desktop/useractivity.h"

#include <sys/stat.h>
#include <time.h>

#include <cstdlib>
#include <fstream>

#include "platform/clock.h"
#include "platform/paths.h"

namespace platform {

namespace {

constexpr off_t kMaxStateFileBytes = 4096;

bool ParseFlag(const std::string& text) { return text == "1" || text == "true"; }

// At most 15 digits are taken, so the value stays below 10^15 and cannot overflow 64 bits. |ms| is
// left alone on failure.
bool ParseMs(const std::string& text, int64_t* ms) {
  if (text.empty() || text.size() > 15) return false;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  *ms = value;
  return true;
}

}  // namespace

uint32_t TickCountMs() {
  // The cast keeps the low 32 bits, so the stamp wraps to 0 after about 49.7 days; compare stamps
  // by their difference.
  return static_cast<uint32_t>(MonotonicNanos() / 1000000u);
}

FileUserActivitySource::FileUserActivitySource(const std::string& path)
    : path_(path) {}

std::string FileUserActivitySource::StatePath() const {
  if (!path_.empty()) return path_;
  std::string root = UserDataRoot();
  if (root.empty()) return std::string();
  return root + "/vesk/useractivity";
}

FileUserActivitySource::State FileUserActivitySource::Read() const {
  State state;
  std::string path = StatePath();
  if (path.empty()) return state;
  // A few short lines are all the file ever needs; anything larger is not
  // one of ours and is read as no state at all.
  struct stat facts;
  if (::stat(path.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode) ||
      facts.st_size > kMaxStateFileBytes) {
    return state;
  }
  std::ifstream in(path);
  if (!in) return state;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Split at the first '=', so a value may contain more of them.
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    std::string value = line.substr(eq + 1);
    if (key == "screensaver") {
      state.screensaver = ParseFlag(value);
    } else if (key == "locked") {
      state.locked = ParseFlag(value);
    } else if (key == "desktop") {
      state.desktop = value;
    } else if (key == "idle_ms") {
      state.has_idle = ParseMs(value, &state.idle_ms);
    }
  }
  // A reported idle time goes on growing after the file was written.
  struct stat st;
  struct timespec now;
  if (state.has_idle && ::stat(path.c_str(), &st) == 0 &&
      ::clock_gettime(CLOCK_REALTIME, &now) == 0) {
    // Wall-clock time, to match the file's modification time. With 2 s and -500000000 ns between
    // them the age is 2000 - 500 = 1500 ms. A file dated in the future adds nothing.
    int64_t age = (now.tv_sec - st.st_mtim.tv_sec) * 1000 +
                  (now.tv_nsec - st.st_mtim.tv_nsec) / 1000000;
    if (age > 0) state.age_ms = age;
  }
  return state;
}

bool FileUserActivitySource::IsScreensaverRunning() { return Read().screensaver; }

UserActivitySource::Desktop FileUserActivitySource::OpenInputDesktop(
    std::string* name) {
  State state = Read();
  // The lock is tested first, and |name| stays untouched unless the result is kNamed.
  if (state.locked) return Desktop::kNotOpenable;
  if (state.desktop.empty()) return Desktop::kNoName;
  if (name) *name = state.desktop;
  return Desktop::kNamed;
}

bool FileUserActivitySource::GetLastInputTime(uint32_t* stamp_ms) {
  if (!stamp_ms) return false;
  State state = Read();
  uint32_t now = TickCountMs();
  int64_t idle = state.idle_ms + state.age_ms;
  // Capped at 2^31 - 1 ms. The subtraction below may wrap: at clock 50000 with 600000 ms idle the
  // stamp is 4294417296, and now - stamp still gives 600000.
  if (idle > 0x7FFFFFFF) idle = 0x7FFFFFFF;
  uint32_t last = now - static_cast<uint32_t>(idle);
  // A nudge counts as input that happened after what the file reports.
  if (nudged_ && static_cast<int32_t>(last_nudge_ms_ - last) > 0) {
    last = last_nudge_ms_;
  }
  *stamp_ms = last;
  return true;
}

void FileUserActivitySource::Nudge() {
  ++nudge_count_;
  nudged_ = true;
  last_nudge_ms_ = TickCountMs();
}

UserActivitySource* DefaultUserActivitySource() {
  static FileUserActivitySource* source = new FileUserActivitySource();
  return source;
}

}  // namespace platform
