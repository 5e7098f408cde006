// The creators of the platform backends that the module's choice calls.
// Each backend family fills in its own; tests put fakes behind them.
#ifndef MORVA_AUDIO_DEVICE_PLATFORMBACKENDS_H_
#define MORVA_AUDIO_DEVICE_PLATFORMBACKENDS_H_

#include <cstdint>

namespace morva {

class AudioDeviceBackend;

struct PlatformBackendCreators {
  // The Core Audio support test.
  bool (*coreAudioIsSupported)(int32_t id);
  // A new backend owned by the caller, or null.
  AudioDeviceBackend* (*createCoreAudio)(int32_t id);
  AudioDeviceBackend* (*createWaveAudio)(int32_t id);
};

// The creators in force.
const PlatformBackendCreators& PlatformBackends();
// Test hook: replaces the creators; null restores the built-in ones.
void SetPlatformBackendsForTesting(const PlatformBackendCreators* creators);

}  // namespace morva

#endif  // MORVA_AUDIO_DEVICE_PLATFORMBACKENDS_H_
