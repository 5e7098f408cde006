// A test's view of the log: the lines written while a LogCapture lives.
#ifndef VESK_BASE_LOGCAPTURE_TESTUTIL_H_
#define VESK_BASE_LOGCAPTURE_TESTUTIL_H_

#include <mutex>
#include <string>

#include "vesk/base/logging.h"
#include "vesk/base/stringstream.h"

namespace vesk_base {
namespace testing_util {

// Collects the log lines at or above |min_sev| while it lives. Lines may come
// from other threads (a trace thread, a device thread) while the test reads:
// writing and reading take one lock, and the readers work on a copy.
class LogCapture {
 public:
  explicit LogCapture(int min_sev = LS_SENSITIVE) : stream_(text_, mutex_) {
    LogMessage::AddLogToStream(&stream_, min_sev);
  }
  ~LogCapture() { LogMessage::RemoveLogToStream(&stream_); }
  std::string text() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }
  bool Contains(const std::string& s) const {
    return text().find(s) != std::string::npos;
  }
  bool Has(const std::string& s) const { return Contains(s); }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    text_.clear();
  }
  size_t Count(const std::string& s) const {
    const std::string all = text();
    size_t n = 0;
    for (size_t p = all.find(s); p != std::string::npos; p = all.find(s, p + 1))
      ++n;
    return n;
  }

 private:
  class LockedStream : public StringStream {
   public:
    LockedStream(std::string& text, std::mutex& mutex)
        : StringStream(text), mutex_(mutex) {}
    StreamResult Write(const void* data, size_t data_len, size_t* written,
                       int* error) override {
      std::lock_guard<std::mutex> lock(mutex_);
      return StringStream::Write(data, data_len, written, error);
    }

   private:
    std::mutex& mutex_;
  };

  mutable std::mutex mutex_;
  std::string text_;
  LockedStream stream_;
};

}  // namespace testing_util
}  // namespace vesk_base

#endif  // VESK_BASE_LOGCAPTURE_TESTUTIL_H_
