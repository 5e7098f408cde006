// Collects the log lines of a test while it lives.
#ifndef VESK_BASE_LOGCAPTURE_TESTUTIL_H_
#define VESK_BASE_LOGCAPTURE_TESTUTIL_H_

#include <cstddef>
#include <string>

#include "vesk/base/logging.h"
#include "vesk/base/stringstream.h"

namespace vesk_base {
namespace testing_util {

// The lines at or above |min_sev|.
class ScopedLogCapture {
 public:
  explicit ScopedLogCapture(int min_sev = LS_SENSITIVE) : stream_(text_) {
    LogMessage::AddLogToStream(&stream_, min_sev);
  }
  ~ScopedLogCapture() { LogMessage::RemoveLogToStream(&stream_); }
  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

  const std::string& text() const { return text_; }
  bool Contains(const std::string& s) const {
    return text_.find(s) != std::string::npos;
  }
  size_t Count(const std::string& s) const {
    size_t n = 0;
    for (size_t p = text_.find(s); p != std::string::npos;
         p = text_.find(s, p + 1)) {
      ++n;
    }
    return n;
  }

 private:
  std::string text_;
  StringStream stream_;
};

}  // namespace testing_util
}  // namespace vesk_base

#endif  // VESK_BASE_LOGCAPTURE_TESTUTIL_H_
