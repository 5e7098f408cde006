/*
 * Keeps the engine's initialised flag and last error code. The flag is atomic and needs no lock,
 * while the error is read and written under one; the setters are const because the code is
 * mutable. Nothing here clears the error, so a caller that wants a fresh reading stores 0 first.
 */
#include "morva/voice_engine/statistics.h"

#include <cstdio>

#include "morva/system/trace.h"
#include "morva/voice_engine/voice_engine_defines.h"

namespace morva {
namespace voe {

Statistics::Statistics(int32_t instance_id)
    : crit_(CriticalSectionWrapper::CreateCriticalSection()), instance_id_(instance_id) {}

Statistics::~Statistics() = default;

int32_t Statistics::SetInitialized() {
  is_initialized_ = true;
  return 0;
}

int32_t Statistics::SetUnInitialized() {
  is_initialized_ = false;
  return 0;
}

bool Statistics::Initialized() const { return is_initialized_; }

int32_t Statistics::SetLastError(int32_t error) const {
  CriticalSectionScoped cs(crit_.get());
  last_error_ = error;
  return 0;
}

int32_t Statistics::SetLastError(int32_t error, TraceLevel level) const {
  CriticalSectionScoped cs(crit_.get());
  last_error_ = error;
  Trace::Add(level, kTraceVoice, VoEId(instance_id_, -1), "error code is set to %d",
             last_error_);
  return 0;
}

int32_t Statistics::SetLastError(int32_t error, TraceLevel level, const char* msg) const {
  CriticalSectionScoped cs(crit_.get());
  char trace_message[256];
  // A long message is cut to fit the 256 bytes, which can lose the error number at its end.
  std::snprintf(trace_message, sizeof(trace_message), "%s (error=%d)", msg, error);
  last_error_ = error;
  // The text goes through "%s" so that a percent sign in it is not read as a format.
  Trace::Add(level, kTraceVoice, VoEId(instance_id_, -1), "%s", trace_message);
  return 0;
}

int32_t Statistics::LastError() const {
  CriticalSectionScoped cs(crit_.get());
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(instance_id_, -1), "LastError() => %d",
             last_error_);
  return last_error_;
}

}  // namespace voe
}  // namespace morva
