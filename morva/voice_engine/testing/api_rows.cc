/*
 * Checks the failures that API rows have in common and sets up an engine for the interfaces'
 * tests. The row check collects faults as text instead of stopping, so one run names every row
 * that misbehaved. The engine wrapper makes its virtual devices before the engine and opens the
 * trace filter afterwards, so that recorded messages can be searched.
 */
#include "morva/voice_engine/testing/api_rows.h"

#include "morva/system/trace.h"
#include "morva/voice_engine/channel.h"
#include "morva/voice_engine/scoped_channel.h"
#include "morva/voice_engine/voe_base.h"
#include "morva/voice_engine/voice_engine_defines.h"
#include "morva/voice_engine/voice_engine_impl.h"

namespace morva {
namespace voe_test {

namespace {

void ApiRowsExpect(VoEBase& base, const ApiRow& row, int channel, int error, const char* when,
                   std::string& faults) {
  const int result = row.call(channel);
  const int last = base.LastError();
  if (result != -1 || last != error) {
    faults += std::string(row.name) + " " + when + ": result " + std::to_string(result) +
              ", last error " + std::to_string(last) + "\n";
  }
}

}  // namespace

std::string ApiRowStateAndChannelFaults(VoEBase& base, const std::vector<ApiRow>& rows) {
  std::string faults;
  // These calls must come before Init; channel 0 need not exist, as the state error is expected
  // first.
  for (const ApiRow& row : rows)
    ApiRowsExpect(base, row, 0, VE_NOT_INITIALIZED, "before Init", faults);
  if (base.Init() != 0) return faults + "Init failed\n";
  const int channel = base.CreateChannel();
  // Deleting a channel just made gives an id that was valid once and now finds nothing.
  if (channel < 0 || base.DeleteChannel(channel) != 0) return faults + "no channel to delete\n";
  for (const ApiRow& row : rows) {
    if (row.channel_row)
      ApiRowsExpect(base, row, channel, VE_CHANNEL_NOT_FOUND, "on a deleted channel", faults);
  }
  return faults;
}

ApiTestEngine::ApiTestEngine(const std::string& fixture_json)
    : devices_(fixture_json),
      engine_(VoiceEngine::Create()),
      base_(VoEBase::GetInterface(engine_)) {
  // The engine's data sets its own filter: open it again.
  Trace::SetLevelFilter(kTraceAll);
}

ApiTestEngine::~ApiTestEngine() {
  base_->Terminate();
  // The interface is given back before the engine it came from is deleted.
  base_->Release();
  VoiceEngine::Delete(engine_);
}

VoiceEngineImpl& ApiTestEngine::impl() const { return *static_cast<VoiceEngineImpl*>(engine_); }

bool ApiTestEngine::Init() { return devices_.ok() && base_->Init() == 0; }

int ApiTestEngine::SendingChannel() {
  const int id = base_->CreateChannel();
  if (id < 0) return -1;
  voe::Channel* made = channel(id);
  if (made == nullptr || made->RegisterExternalTransport(loop) != 0) return -1;
  return id;
}

voe::Channel* ApiTestEngine::channel(int id) {
  // The hold ends on return, so the pointer is good only while the test keeps the channel.
  voe::ScopedChannel scoped(impl().channel_manager(), id);
  return scoped.GetChannel();
}

int ApiTestEngine::LastError() const { return base_->LastError(); }

bool ApiTestEngine::Recorded(const std::string& message) {
  // Rebuilds the text that Statistics traces: "x" with last error 8005 becomes "x (error=8005)". A
  // later error changes the number, so ask before causing another.
  return trace_.Has(message + " (error=" + std::to_string(LastError()) + ")");
}

}  // namespace voe_test
}  // namespace morva
