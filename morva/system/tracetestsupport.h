// For tests: the message part of every engine trace line, at every level.
#ifndef MORVA_SYSTEM_TRACETESTSUPPORT_H_
#define MORVA_SYSTEM_TRACETESTSUPPORT_H_

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "morva/system/trace.h"
#include "morva/system/tracecallback.h"

namespace morva {

// Keeps the message part of every trace line while it lives, with the
// level filter set to |filter| (every level by default).
class TraceLines : public TraceCallback {
 public:
  explicit TraceLines(uint32_t filter = kTraceAll)
      : marker_level_(static_cast<TraceLevel>(filter & (~filter + 1))) {
    Trace::CreateTrace();
    Trace::LevelFilter(old_filter_);
    Trace::SetLevelFilter(filter);
    Trace::SetTraceCallback(this);
  }
  ~TraceLines() override {
    Trace::SetTraceCallback(nullptr);
    Trace::SetLevelFilter(old_filter_);
    Trace::ReturnTrace();
  }

  void OnTraceLine(TraceLevel, const char* line, int length) override {
    std::string text(line, static_cast<size_t>(length));
    while (!text.empty() && (text.back() == '\0' || text.back() == '\n'))
      text.pop_back();
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(text.size() > 71 ? text.substr(71) : text);
    cond_.notify_all();
  }

  // Writes a marker line and waits until it has come through, so every line
  // written before it has arrived; returns the lines before it and forgets
  // them.
  std::vector<std::string> Drain() {
    const std::string marker = "--marker " + std::to_string(++markers_);
    Trace::Add(marker_level_, kTraceUndefined, -1, "%s", marker.c_str());
    std::unique_lock<std::mutex> lock(mutex_);
    // Generous: the writer thread can be kept off a core for seconds on a
    // busy machine, and the wait ends as soon as the marker is in.
    cond_.wait_for(lock, std::chrono::seconds(30), [&] {
      return std::find(lines_.begin(), lines_.end(), marker) != lines_.end();
    });
    std::vector<std::string> out;
    for (const std::string& l : lines_) {
      if (l == marker)
        break;
      out.push_back(l);
    }
    lines_.clear();
    return out;
  }

  static bool Has(const std::vector<std::string>& lines,
                  const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }
  static int IndexOf(const std::vector<std::string>& lines,
                     const std::string& text) {
    auto it = std::find(lines.begin(), lines.end(), text);
    return it == lines.end() ? -1 : static_cast<int>(it - lines.begin());
  }
  // The number of lines that contain |text|.
  static int Count(const std::vector<std::string>& lines,
                   const std::string& text) {
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
          return l.find(text) != std::string::npos;
        }));
  }

 private:
  // The marker passes the filter.
  const TraceLevel marker_level_;
  uint32_t old_filter_ = kTraceDefault;
  int markers_ = 0;
  std::mutex mutex_;
  std::condition_variable cond_;
  std::vector<std::string> lines_;
};

}  // namespace morva

#endif  // MORVA_SYSTEM_TRACETESTSUPPORT_H_
