// For tests: collects the kit log lines ("<level> <category>: <text>")
// while it lives, with every level let through.
#ifndef DEZ_SESSION_DEZTESTLOG_H_
#define DEZ_SESSION_DEZTESTLOG_H_

#include <mutex>
#include <string>
#include <vector>

#include "platform/dez/dezkit.h"

namespace dez {

// Registers a logger on construction whose callback formats each record it is given and appends it
// to a vector that Has, Lines and Clear work on. One mutex guards the vector, so a test can look
// at it while other threads log.
class DezTestLog {
 public:
  DezTestLog() {
    platform::DezLogConfigure("all");
    platform::DezLoggerConstruct(&logger_, &DezTestLog::Line, this, platform::DezGetDefaultAllocator());
    platform::DezLogRegisterLogger(&logger_);
  }
  ~DezTestLog() {
    // Runs before lines_ and mutex_ are destroyed, so the callback's targets still exist here.
    platform::DezLoggerDestruct(&logger_);
    platform::DezLogConfigure("");
  }
  // The logger holds this as its user pointer, so the object must stay where it was built.
  DezTestLog(const DezTestLog&) = delete;
  DezTestLog& operator=(const DezTestLog&) = delete;

  // Whether a line holds |text|.
  bool Has(const std::string& text) const {
    std::lock_guard<std::mutex> hold(mutex_);
    for (const std::string& line : lines_) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(mutex_);
    lines_.clear();
  }
  // Returns a copy, which the caller can walk without the lock.
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return lines_;
  }

 private:
  static void Line(void* user, const platform::DezLogRecord* record) {
    DezTestLog* log = static_cast<DezTestLog*>(user);
    std::lock_guard<std::mutex> hold(log->mutex_);
    // Level 3, category "svc" and text "lost" give "3 svc: lost".
    log->lines_.push_back(std::to_string(record->level) + " " + record->category + ": " +
                          record->text);
  }
  platform::DezLogger logger_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace dez

#endif  // DEZ_SESSION_DEZTESTLOG_H_
