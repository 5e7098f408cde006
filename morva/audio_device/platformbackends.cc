#include "morva/audio_device/platformbackends.h"

#include <atomic>

#include "morva/audio_device/audiodevicewindowswave.h"

namespace morva {

namespace {

// No Core Audio backend is part of this build yet: the support test fails
// and the module falls back to the wave-audio backend.
bool NoCoreAudioSupport(int32_t) { return false; }
AudioDeviceBackend* NoBackend(int32_t) { return nullptr; }
AudioDeviceBackend* CreateWaveBackend(int32_t id) {
  return new AudioDeviceWindowsWave(id);
}

const PlatformBackendCreators kBuiltInBackends = {NoCoreAudioSupport,
                                                  NoBackend, CreateWaveBackend};

std::atomic<const PlatformBackendCreators*> g_backends{&kBuiltInBackends};

}  // namespace

const PlatformBackendCreators& PlatformBackends() { return *g_backends.load(); }

void SetPlatformBackendsForTesting(const PlatformBackendCreators* creators) {
  g_backends = creators ? creators : &kBuiltInBackends;
}

}  // namespace morva
