// The sound server's devices as wave devices and mixers (waveapi.h,
// mixerapi.h): wave output i is the server's sink i, wave input i its
// microphone i (the device's name on the server is its instance id), each
// with a mixer of its own.
//
// A speaker's mixer has a speakers destination with the volume and mute
// controls; a microphone's has a wave-in destination without controls whose
// one source, the microphone, has volume, mute and boost (on/off). The
// controls act on the device's volume and mute on the server: volume v of
// 0 .. 65535 is the server volume v / 65535 of 100 %, boost on adds 20 dB
// to it (the volume read back divides the boost out again). The boost is
// this process's: the server has none.
#ifndef PLATFORM_AUDIO_SOUNDSERVERWAVE_H_
#define PLATFORM_AUDIO_SOUNDSERVERWAVE_H_

#include "platform/audio/mixerapi.h"
#include "platform/audio/waveapi.h"

namespace platform {

class SoundServer;

constexpr int64_t kSoundServerMixerMaximum = 65535;

WaveSystem WaveSystemOfSoundServer(SoundServer* server);
// Mixers 0 .. outputs - 1 serve the outputs, the next ones the inputs;
// |bindings| gets their controls (for SetMixerSystem).
MixerSystem MixerSystemOfSoundServer(SoundServer* server,
                                     std::vector<MixerControlBinding>* bindings);

}  // namespace platform

#endif  // PLATFORM_AUDIO_SOUNDSERVERWAVE_H_
