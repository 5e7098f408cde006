// For tests: every engine trace line while it lives (level filter opened),
// whole, so that the ids of the lines can be read as well as their text.
#ifndef MORVA_VOICE_ENGINE_TESTING_TRACE_CAPTURE_H_
#define MORVA_VOICE_ENGINE_TESTING_TRACE_CAPTURE_H_

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "morva/system/tracecallback.h"

namespace morva {
namespace voe_test {

class TraceCapture : public TraceCallback {
 public:
  struct Line {
    TraceLevel level;
    int32_t instance;  // -1 for a line of id -1
    int32_t channel;
    std::string message;
  };

  TraceCapture();
  ~TraceCapture() override;

  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  void OnTraceLine(TraceLevel level, const char* line, int length) override;

  // Waits until every line written so far has arrived and returns them.
  std::vector<Line> Lines();
  // The lines whose message equals |message| (or, with |prefix|, starts
  // with it).
  std::vector<Line> Find(const std::string& message, bool prefix = false);
  bool Has(const std::string& message, bool prefix = false) { return !Find(message, prefix).empty(); }
  void Clear();

 private:
  uint32_t old_filter_ = 0;
  int markers_ = 0;
  std::mutex mutex_;
  std::vector<Line> lines_;
};

}  // namespace voe_test
}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_TESTING_TRACE_CAPTURE_H_
