#include "morva/audio_device/platformbackends.h"

#include <atomic>

#include "morva/audio_device/audiodevicewindowscore.h"
#include "platform/coreaudio.h"

namespace morva {

namespace {

// The Core Audio backend runs over the process's device system, made (and
// its enumerator class registered) on first use. No wave-audio backend is
// part of this build yet.
bool BuiltInCoreAudioSupport(int32_t) {
  platform::SharedCoreAudioSystem();
  return AudioDeviceWindowsCore::CoreAudioIsSupported();
}
AudioDeviceBackend* BuiltInCoreAudio(int32_t id) {
  return new AudioDeviceWindowsCore(id);
}
AudioDeviceBackend* NoBackend(int32_t) { return nullptr; }

const PlatformBackendCreators kBuiltInBackends = {BuiltInCoreAudioSupport,
                                                  BuiltInCoreAudio, NoBackend};

std::atomic<const PlatformBackendCreators*> g_backends{&kBuiltInBackends};

}  // namespace

const PlatformBackendCreators& PlatformBackends() { return *g_backends.load(); }

void SetPlatformBackendsForTesting(const PlatformBackendCreators* creators) {
  g_backends = creators ? creators : &kBuiltInBackends;
}

}  // namespace morva
