// Which devices the process's audio interfaces (Core Audio, wave audio and
// the mixers) serve, chosen once, on first use:
//  - with $VESK_AUDIO_FIXTURE set, the virtual devices it describes;
//  - else the machine's sound server, when one answers ($PULSE_SERVER, or
//    the user's default server);
//  - else the virtual pair ("Virtual Speakers", "Virtual Microphone").
// One line says which, and why when no server answered.
#ifndef PLATFORM_AUDIO_AUDIODEVICECHOICE_H_
#define PLATFORM_AUDIO_AUDIODEVICECHOICE_H_

#include <functional>

namespace platform {

class SoundServer;

enum class AudioDeviceSource { kFixture, kSoundServer, kVirtualPair };

AudioDeviceSource ChosenAudioDevices();
// The server chosen; null when the devices are virtual.
SoundServer* ChosenSoundServer();

// |listener| is called (on a thread of the sound server's, without blocking)
// after the chosen devices changed: a device came or went, a default
// changed, the server was lost or came back. The audio interfaces list the
// new devices by then. Virtual devices do not change this way. Adding a
// listener does not make the choice.
int AddAudioDeviceListener(std::function<void()> listener);
// Waits for a call of |id| that is running.
void RemoveAudioDeviceListener(int id);

}  // namespace platform

#endif  // PLATFORM_AUDIO_AUDIODEVICECHOICE_H_
