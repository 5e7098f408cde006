#include "morva/audio_device/platformbackends.h"

#include <atomic>

#include "morva/audio_device/audiodevicewindowscore.h"
#include "morva/audio_device/audiodevicewindowswave.h"
#include "platform/audio/coreaudio.h"

namespace morva {

namespace {

// The Core Audio backend runs over the process's device system, made (and
// its enumerator class registered) on first use. When its support test
// fails the module falls back to the wave-audio backend.
bool BuiltInCoreAudioSupport(int32_t) {
  platform::SharedCoreAudioSystem();
  return AudioDeviceWindowsCore::CoreAudioIsSupported();
}
AudioDeviceBackend* BuiltInCoreAudio(int32_t id) {
  return new AudioDeviceWindowsCore(id);
}
AudioDeviceBackend* CreateWaveBackend(int32_t id) {
  return new AudioDeviceWindowsWave(id);
}

const PlatformBackendCreators kBuiltInBackends = {
    BuiltInCoreAudioSupport, BuiltInCoreAudio, CreateWaveBackend};

std::atomic<const PlatformBackendCreators*> g_backends{&kBuiltInBackends};

}  // namespace

const PlatformBackendCreators& PlatformBackends() { return *g_backends.load(); }

void SetPlatformBackendsForTesting(const PlatformBackendCreators* creators) {
  g_backends = creators ? creators : &kBuiltInBackends;
}

}  // namespace morva
