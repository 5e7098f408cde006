#include "morva/audio_device/platformbackends.h"

#include <atomic>

namespace morva {

namespace {

// No Core Audio or wave-audio backend is part of this build yet: the support
// test fails and neither creator makes a backend.
bool NoCoreAudioSupport(int32_t) { return false; }
AudioDeviceBackend* NoBackend(int32_t) { return nullptr; }

const PlatformBackendCreators kBuiltInBackends = {NoCoreAudioSupport,
                                                  NoBackend, NoBackend};

std::atomic<const PlatformBackendCreators*> g_backends{&kBuiltInBackends};

}  // namespace

const PlatformBackendCreators& PlatformBackends() { return *g_backends.load(); }

void SetPlatformBackendsForTesting(const PlatformBackendCreators* creators) {
  g_backends = creators ? creators : &kBuiltInBackends;
}

}  // namespace morva
