// The engine's initialised flag and its last error, shared by every API
// interface and every channel. The last error is only ever overwritten.
#ifndef MORVA_VOICE_ENGINE_STATISTICS_H_
#define MORVA_VOICE_ENGINE_STATISTICS_H_

#include <atomic>
#include <cstdint>
#include <memory>

#include "morva/system/criticalsectionwrapper.h"
#include "morva/system/tracecallback.h"

namespace morva {
namespace voe {

class Statistics {
 public:
  explicit Statistics(int32_t instance_id);
  ~Statistics();

  Statistics(const Statistics&) = delete;
  Statistics& operator=(const Statistics&) = delete;

  int32_t SetInitialized();
  int32_t SetUnInitialized();
  bool Initialized() const;

  // Stores |error| without a trace.
  int32_t SetLastError(int32_t error) const;
  // Stores |error| and traces "error code is set to %d" at |level|.
  int32_t SetLastError(int32_t error, TraceLevel level) const;
  // Stores |error| and traces "|msg| (error=|error|)" at |level|.
  int32_t SetLastError(int32_t error, TraceLevel level, const char* msg) const;
  // Traces "LastError() => %d" and returns the stored code.
  int32_t LastError() const;

 private:
  std::unique_ptr<CriticalSectionWrapper> crit_;
  const int32_t instance_id_;
  mutable int32_t last_error_ = 0;
  std::atomic<bool> is_initialized_{false};
};

}  // namespace voe
}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_STATISTICS_H_
