// For tests: the messages of the engine trace, at every level.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_TEST_VCMTRACELINES_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_TEST_VCMTRACELINES_H_

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "morva/system/trace.h"
#include "morva/system/tracecallback.h"

namespace morva {
namespace vcmtest {

// Captures the engine trace in memory so that a test can look at the lines. While an object lives
// it is the trace callback and the level filter is fully open; OnTraceLine stores lines under the
// mutex, and Drain writes a marker line, waits for it to arrive and hands over what came before
// it.
class TraceLines : public TraceCallback {
 public:
  TraceLines() {
    Trace::CreateTrace();
    // The level in force is read before it is widened, so that the destructor can put it back.
    Trace::LevelFilter(oldFilter_);
    Trace::SetLevelFilter(kTraceAll);
    Trace::SetTraceCallback(this);
  }
  ~TraceLines() override {
    // Detached before the members are destroyed, since OnTraceLine uses the mutex and the list.
    Trace::SetTraceCallback(nullptr);
    Trace::SetLevelFilter(oldFilter_);
    Trace::ReturnTrace();
  }

  void OnTraceLine(TraceLevel, const char* line, int length) override {
    std::string text(line, static_cast<size_t>(length));
    while (!text.empty() && (text.back() == '\0' || text.back() == '\n'))
      text.pop_back();
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(text);
    cond_.notify_all();
  }

  // Every line written so far (a marker line makes sure they have come
  // through); forgets them.
  std::vector<std::string> Drain() {
    const std::string marker = "--marker " + std::to_string(++markers_);
    // Written before the mutex is taken: OnTraceLine locks the same mutex, so holding it here
    // could block the marker's own delivery.
    Trace::Add(kTraceStateInfo, kTraceUndefined, -1, "%s", marker.c_str());
    std::unique_lock<std::mutex> lock(mutex_);
    // If the marker has not come after 10 seconds the wait ends, and all lines stored so far are
    // returned.
    cond_.wait_for(lock, std::chrono::seconds(10), [&] {
      return std::any_of(lines_.begin(), lines_.end(), [&](const std::string& l) {
        return l.find(marker) != std::string::npos;
      });
    });
    std::vector<std::string> out;
    for (const std::string& l : lines_) {
      if (l.find(marker) != std::string::npos) break;
      out.push_back(l);
    }
    lines_.clear();
    return out;
  }

  // The number of drained lines that contain |text|.
  static int Count(const std::vector<std::string>& lines,
                   const std::string& text) {
    return static_cast<int>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& l) {
          return l.find(text) != std::string::npos;
        }));
  }

 private:
  uint32_t oldFilter_ = kTraceDefault;
  int markers_ = 0;
  std::mutex mutex_;
  std::condition_variable cond_;
  std::vector<std::string> lines_;
};

}  // namespace vcmtest
}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_TEST_VCMTRACELINES_H_
