// For tools: prints the message part of every engine trace line that
// passes the level filter, as "trace: <message>".
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_TEST_VCMTRACEPRINTER_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_TEST_VCMTRACEPRINTER_H_

#include <cstdio>
#include <mutex>
#include <string>

#include "morva/system/trace.h"
#include "morva/system/tracecallback.h"

namespace morva {
namespace vcmtest {

class TracePrinter : public TraceCallback {
 public:
  void OnTraceLine(TraceLevel, const char* line, int length) override {
    std::string text(line, static_cast<size_t>(length));
    while (!text.empty() && (text.back() == '\0' || text.back() == '\n'))
      text.pop_back();
    // The message follows the time stamp, level and module fields.
    const size_t at = text.size() > 71 ? 71 : 0;
    std::lock_guard<std::mutex> lock(mutex_);
    std::printf("trace: %s\n", text.c_str() + at);
    std::fflush(stdout);
  }

 private:
  std::mutex mutex_;
};

}  // namespace vcmtest
}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_TEST_VCMTRACEPRINTER_H_
