// The wave devices and mixers of a virtual-audio fixture:
//
//   {"wave": {"outputs": [{"name": "Speakers", "mid": 1, "pid": 2,
//                          "driver_version": 1, "formats": 49152,
//                          "channels": 2, "support": 12,
//                          "instance_id": "{0.0.0.00000000}.{1}"}],
//             "inputs": [...], "default_comm_output": 0,
//             "default_comm_input": -1},
//    "mixers": [{"name": "Mixer", "mid": 1, "pid": 3, "driver_version": 1,
//                "support": 0, "destinations": [LINE, ...]}],
//    "wave_out_mixer": [0], "wave_in_mixer": [0]}
//
// LINE: {"id", "status", "type", "channels", "short_name", "name",
//        "target_type", "target_device", "target_mid", "target_pid",
//        "target_driver_version", "target_name",
//        "controls": [CONTROL, ...], "sources": [LINE, ...]}
// CONTROL: {"id", "type", "flags", "items", "short_name", "name", "min",
//           "max", "steps", "values": [...]}
// Every key may be left out (numbers 0, names empty, one value 0).
#ifndef PLATFORM_AUDIO_WAVEFIXTURE_H_
#define PLATFORM_AUDIO_WAVEFIXTURE_H_

#include <string>

#include "platform/audio/mixerapi.h"
#include "platform/audio/waveapi.h"

namespace platform {

constexpr uint32_t kWaveFixtureMaxDevices = 64;
constexpr uint32_t kWaveFixtureMaxMixers = 64;
constexpr uint32_t kWaveFixtureMaxLines = 32;
constexpr uint32_t kWaveFixtureMaxControls = 64;
constexpr uint32_t kWaveFixtureMaxItems = 256;

// Parses |text|; a fixture without "wave" or "mixers" keeps |*wave| or
// |*mixers| as they are. False with |*error| naming |source_name| when the
// text is not valid (also when the mixers fail ValidateMixerSystem).
bool ParseWaveFixture(const std::string& text, const std::string& source_name,
                      WaveSystem* wave, MixerSystem* mixers,
                      std::string* error);

}  // namespace platform

#endif  // PLATFORM_AUDIO_WAVEFIXTURE_H_
