// The checks every row of the engine's API interfaces shares, for the
// interfaces' tests: before Init a row records 8026 and fails; after Init,
// given a deleted channel, a channel row records 8002 and fails.
#ifndef MORVA_VOICE_ENGINE_TESTING_API_ROWS_H_
#define MORVA_VOICE_ENGINE_TESTING_API_ROWS_H_

#include <functional>
#include <string>
#include <vector>

#include "morva/voice_engine/testing/loop_transport.h"
#include "morva/voice_engine/testing/trace_capture.h"
#include "morva/voice_engine/testing/virtual_audio_devices.h"

namespace morva {

class VoEBase;
class VoiceEngine;
class VoiceEngineImpl;

namespace voe {
class Channel;
}  // namespace voe

namespace voe_test {

struct ApiRow {
  const char* name;
  // Calls the row on |channel|; the row's result (a false flag counts as
  // -1).
  std::function<int(int channel)> call;
  // Whether the row looks the channel up.
  bool channel_row = true;
};

// Runs |rows| on |base|'s engine, which must not be initialised yet, then
// initialises it, makes and deletes a channel and runs the channel rows on
// it. Every row must fail with the shared code; the rows that did not, or
// "" when all did.
std::string ApiRowStateAndChannelFaults(VoEBase& base, const std::vector<ApiRow>& rows);

// An engine for the interfaces' tests on virtual devices (the call's, or
// those of |fixture_json|; stepped clock), with its base interface, and a trace capture to read the
// messages of the recorded errors.
class ApiTestEngine {
 public:
  explicit ApiTestEngine(const std::string& fixture_json = kVirtualCallFixture);
  ~ApiTestEngine();

  ApiTestEngine(const ApiTestEngine&) = delete;
  ApiTestEngine& operator=(const ApiTestEngine&) = delete;

  VoiceEngine* engine() const { return engine_; }
  VoiceEngineImpl& impl() const;
  VoEBase& base() const { return *base_; }
  VirtualAudioDevices& devices() { return devices_; }
  TraceCapture& trace() { return trace_; }

  // Init on the engine's own device module; false when it fails.
  bool Init();
  // A new channel that sends into |loop_| (and so can start sending); -1
  // when none can be made.
  int SendingChannel();
  voe::Channel* channel(int id);
  // The last error and whether the message recorded with it (after the
  // last Clear of the trace) was |message|.
  int LastError() const;
  bool Recorded(const std::string& message);

  LoopTransport loop;

 private:
  VirtualAudioDevices devices_;
  TraceCapture trace_;
  VoiceEngine* engine_;
  VoEBase* base_;
};

}  // namespace voe_test
}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_TESTING_API_ROWS_H_
