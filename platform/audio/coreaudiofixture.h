// The device part of a virtual audio fixture (see virtualaudiofixture.h).
// Each endpoint may add:
//   "device_id": the device's id string (default: the endpoint's "id"),
//   "friendly_name": a string, or null for a device without one (default:
//       the endpoint's "name"),
//   "state": ["active" | "disabled" | "notpresent" | "unplugged", ...],
//   "hwmask": ["volume" | "mute" | "meter", ...] (default all three),
//   "volume_db": {"min": -96, "max": 0, "inc": 1.5},
//   "formats": [[rate, channels], ...] that the device takes exactly
//       (default: its own rate and channels),
//   "buffer_ms" (default 20) and "latency_ms" (default 10).
// The fixture may name the default endpoints:
//   "defaults": {"render": {"console": "spk", "communications": "spk"},
//                "capture": {"console": "mic", "communications": "mic"}}
// ("multimedia" follows "console").
#ifndef PLATFORM_AUDIO_COREAUDIOFIXTURE_H_
#define PLATFORM_AUDIO_COREAUDIOFIXTURE_H_

#include <string>
#include <vector>

#include "platform/audio/coreaudio.h"

namespace platform {

bool ParseCoreAudioFixture(const std::string& text,
                           const std::string& source_name,
                           std::vector<CoreAudioEndpoint>* endpoints,
                           CoreAudioDefaults* defaults, std::string* error);

// Adds the endpoints of |text| to |system| (and its engine) and sets the
// defaults; all or nothing.
bool LoadCoreAudioFixtureText(const std::string& text,
                              const std::string& source_name,
                              CoreAudioSystem* system, std::string* error);

}  // namespace platform

#endif  // PLATFORM_AUDIO_COREAUDIOFIXTURE_H_
