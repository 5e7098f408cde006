// For tests: collects the messages of the engine trace.
#ifndef MORVA_UDP_TRANSPORT_UDPTRACELINES_H_
#define MORVA_UDP_TRANSPORT_UDPTRACELINES_H_

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "morva/system/trace.h"
#include "morva/system/tracecallback.h"

namespace morva {

// Registers itself as the trace callback for its lifetime and keeps each line it is handed, so
// that a test can wait for an expected text. OnTraceLine() appends under the mutex and wakes the
// waiters; WaitFor() searches the whole list each time, so a line that arrived before the call
// counts too.
class UdpTraceLines : public TraceCallback {
 public:
  UdpTraceLines() {
    Trace::CreateTrace();
    Trace::SetTraceCallback(this);
  }
  ~UdpTraceLines() override {
    // Undoes the constructor in reverse order, taking the callback away before the trace is
    // returned.
    Trace::SetTraceCallback(nullptr);
    Trace::ReturnTrace();
  }

  void OnTraceLine(TraceLevel, const char* line, int length) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.emplace_back(line, static_cast<size_t>(length));
    cond_.notify_all();
  }

  // Waits up to 5 s for a line that contains |text|.
  bool WaitFor(const std::string& text) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, std::chrono::seconds(5), [&] {
      for (const std::string& l : lines_) {
        if (l.find(text) != std::string::npos) return true;
      }
      return false;
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  std::vector<std::string> lines_;
};

}  // namespace morva

#endif  // MORVA_UDP_TRANSPORT_UDPTRACELINES_H_
