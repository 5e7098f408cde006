/*
 * Carries the shared steps of one API operation in an object that lives as long as the call.
 * Construction traces the entry, the checks record their error in the engine's statistics, and
 * GetChannel keeps the channel held in a member until the object is destroyed. Failures are
 * recorded but not thrown, so the operation must test each result and return by itself.
 */
#include "morva/voice_engine/api_call.h"

#include <cstdarg>
#include <cstdio>

#include "morva/system/trace.h"
#include "morva/voice_engine/shared_data.h"
#include "morva/voice_engine/statistics.h"
#include "morva/voice_engine/voice_engine_defines.h"

namespace morva {
namespace voe {

namespace {

// Formats into one trace message (at most 255 characters) and writes it.
void ApiCallTrace(TraceLevel level, int32_t id, const char* format, va_list args) {
  char message[256];
  std::vsnprintf(message, sizeof(message), format, args);
  // The finished text goes in as an argument, so a percent sign in it is not read as a format
  // again.
  Trace::Add(level, kTraceVoice, id, "%s", message);
}

}  // namespace

// Relies on shared_ being set in the initialiser list, as id() reads it.
ApiCall::ApiCall(SharedData* shared, const char* format, ...) : shared_(shared) {
  va_list args;
  va_start(args, format);
  ApiCallTrace(kTraceApiCall, id(), format, args);
  va_end(args);
}

ApiCall::ApiCall(SharedData* shared, TraceLevel level, const char* format, ...) : shared_(shared) {
  va_list args;
  va_start(args, format);
  ApiCallTrace(level, id(), format, args);
  va_end(args);
}

ApiCall::~ApiCall() = default;

bool ApiCall::Initialized() const {
  if (shared_->statistics().Initialized()) return true;
  shared_->statistics().SetLastError(VE_NOT_INITIALIZED, kTraceError);
  return false;
}

bool ApiCall::Check(bool ok, int32_t error, const char* message) const {
  if (!ok) Fail(error, message);
  return ok;
}

int ApiCall::Fail(int32_t error, const char* message, TraceLevel level) const {
  if (message == nullptr) {
    shared_->statistics().SetLastError(error, level);
  } else {
    shared_->statistics().SetLastError(error, level, message);
  }
  return -1;
}

Channel* ApiCall::GetChannel(int channel_id, const char* not_found_message) {
  // A second lookup lets go of the first channel, so its earlier pointer must no longer be used.
  channel_.reset();
  channel_.emplace(shared_->channel_manager(), channel_id);
  Channel* channel = channel_->GetChannel();
  if (channel == nullptr) Fail(VE_CHANNEL_NOT_FOUND, not_found_message);
  return channel;
}

void ApiCall::Output(const char* format, ...) const {
  va_list args;
  va_start(args, format);
  ApiCallTrace(kTraceStateInfo, id(), format, args);
  va_end(args);
}

Statistics& ApiCall::statistics() const { return shared_->statistics(); }

int32_t ApiCall::id() const { return VoEId(shared_->instance_id(), -1); }

}  // namespace voe
}  // namespace morva
