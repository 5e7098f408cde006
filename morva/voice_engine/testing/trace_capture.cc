/*
 * Collects trace lines by registering itself as the trace callback and cutting each line into
 * level, ids and message at fixed columns. The callback appends under a mutex; readers go through
 * Lines, which first writes a marker line and waits for it to come back. Find and Clear build on
 * that wait.
 */
#include "morva/voice_engine/testing/trace_capture.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "morva/system/trace.h"

namespace morva {
namespace voe_test {

namespace {

// The fields before the message: level and time (34 characters), module
// and id (25), thread (12).
constexpr size_t kTraceCaptureModuleField = 34;
constexpr size_t kTraceCaptureMessageField = 71;

}  // namespace

TraceCapture::TraceCapture() {
  Trace::CreateTrace();
  // The old filter is saved before it is opened, and the callback is set last, once the trace
  // exists.
  Trace::LevelFilter(old_filter_);
  Trace::SetLevelFilter(kTraceAll);
  Trace::SetTraceCallback(this);
}

TraceCapture::~TraceCapture() {
  Trace::SetTraceCallback(nullptr);
  Trace::SetLevelFilter(old_filter_);
  Trace::ReturnTrace();
}

void TraceCapture::OnTraceLine(TraceLevel level, const char* line, int length) {
  std::string text(line, static_cast<size_t>(length));
  while (!text.empty() && (text.back() == '\0' || text.back() == '\n')) text.pop_back();
  // Lines of 71 characters or fewer have no message and keep both ids at -1.
  Line parsed{level, -1, -1, text.size() > kTraceCaptureMessageField
                                 ? text.substr(kTraceCaptureMessageField)
                                 : std::string()};
  if (text.size() > kTraceCaptureMessageField) {
    const std::string field = text.substr(kTraceCaptureModuleField, 25);
    const size_t colon = field.find(':');
    long instance = -1, channel = -1;
    // Both numbers must parse: "1 2" after the colon gives instance 1, channel 2, while a lone -1
    // leaves both at -1.
    if (colon != std::string::npos &&
        std::sscanf(field.c_str() + colon + 1, "%ld %ld", &instance, &channel) == 2) {
      parsed.instance = static_cast<int32_t>(instance);
      parsed.channel = static_cast<int32_t>(channel);
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.push_back(parsed);
}

std::vector<TraceCapture::Line> TraceCapture::Lines() {
  // Lines reach the callback on the writer thread: a marker written now
  // arrives after every line written before it.
  const std::string marker = "--capture marker " + std::to_string(++markers_);
  Trace::Add(kTraceStateInfo, kTraceUndefined, -1, "%s", marker.c_str());
  for (int i = 0; i < 1000; ++i) {
    {
      // Released before the sleep, since OnTraceLine needs it to deliver the marker.
      std::lock_guard<std::mutex> lock(mutex_);
      for (size_t k = 0; k < lines_.size(); ++k) {
        if (lines_[k].message == marker) {
          lines_.erase(lines_.begin() + static_cast<long>(k));
          return lines_;
        }
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // After about 10 s without the marker, return what has arrived.
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

std::vector<TraceCapture::Line> TraceCapture::Find(const std::string& message, bool prefix) {
  std::vector<Line> found;
  for (const Line& line : Lines()) {
    if (prefix ? line.message.rfind(message, 0) == 0 : line.message == message) {
      found.push_back(line);
    }
  }
  return found;
}

void TraceCapture::Clear() {
  // Drains pending lines first; otherwise they would land after the clear.
  Lines();
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

}  // namespace voe_test
}  // namespace morva
