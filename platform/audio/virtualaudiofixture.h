// Virtual audio endpoints described by a JSON fixture:
//
//   {"endpoints": [
//     {"id": "spk", "name": "Virtual Speakers", "flow": "render",
//      "rate": 48000, "channels": 2, "period_ms": 10,
//      "sink": {"type": "wav", "path": "played.wav"}},
//     {"id": "mic", "name": "Virtual Microphone", "flow": "capture",
//      "rate": 48000, "channels": 1,
//      "source": {"type": "loopback", "render": "spk", "delay_ms": 80,
//                 "gain_db": -6},
//      "mix": {"type": "wav", "path": "talker.wav", "loop": true}}]}
//
// Sinks: "none" (default), "wav" (path), "memory". Sources: "silence",
// "tone" (hz, dbfs), "wav" (path, loop), "loopback" (render, delay_ms,
// gain_db). "period_ms" defaults to 10, "name" to the id. Any endpoint may
// have "stalls", times its clock stands still (counted from the first start
// of a stream on it): [{"at_ms": 2000, "for_ms": 700}].
#ifndef PLATFORM_AUDIO_VIRTUALAUDIOFIXTURE_H_
#define PLATFORM_AUDIO_VIRTUALAUDIOFIXTURE_H_

#include <string>
#include <vector>

#include "platform/audio/virtualaudio.h"
#include "platform/fixturejson.h"

namespace platform {

// Longest fixture text read.
constexpr size_t kVirtualAudioMaxFixtureBytes = kFixtureMaxBytes;
constexpr size_t kVirtualAudioMaxEndpoints = 64;

// Parses fixture |text| into endpoint configs (no file is touched). False
// with |*error| naming |source_name| when the text is not a valid fixture.
bool ParseVirtualAudioFixture(const std::string& text,
                              const std::string& source_name,
                              std::vector<VirtualEndpointConfig>* endpoints,
                              std::string* error);

// Reads the fixture file |path| and adds its endpoints to |engine|, all or
// none. A refusal is logged with the file's name.
bool LoadVirtualAudioFixture(const std::string& path,
                             VirtualAudioEngine* engine, std::string* error);

// The endpoints of a machine without a fixture: "Virtual Speakers" (48 kHz
// stereo, no sink) and "Virtual Microphone" (48 kHz mono, 440 Hz at -20
// dBFS).
std::vector<VirtualEndpointConfig> DefaultVirtualAudioEndpoints();

// The process-wide real-time engine the audio backends use: made on first
// use from the fixture named by $VESK_AUDIO_FIXTURE, or the default
// endpoints without one. A refused fixture leaves it without endpoints.
VirtualAudioEngine* SharedVirtualAudioEngine();
// Test hook: puts |engine| (not owned) in place of the shared one; null
// returns to it.
void SetSharedVirtualAudioEngineForTesting(VirtualAudioEngine* engine);

}  // namespace platform

#endif  // PLATFORM_AUDIO_VIRTUALAUDIOFIXTURE_H_
