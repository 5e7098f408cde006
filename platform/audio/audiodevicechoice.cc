/*
 * Picks the source of the process's audio devices once, in a function-local static, and passes on
 * later changes of the sound server's devices. ChosenAudioDevices and ChosenSoundServer both read
 * that one choice; the server's change callback refreshes the Core Audio and wave lists and then
 * runs the registered listeners.
 */
#include "platform/audio/audiodevicechoice.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/audio/coreaudio.h"
#include "platform/audio/soundserver.h"
#include "platform/audio/waveapi.h"

namespace platform {

namespace {

struct AudioDeviceListeners {
  std::mutex mutex;
  std::map<int, std::function<void()>> listeners;
  int next = 1;
};

// Made once and never freed: the server's threads may still call in while
// the process ends.
AudioDeviceListeners& DeviceListeners() {
  static auto* listeners = new AudioDeviceListeners();
  return *listeners;
}

std::string Count(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The server's devices changed: the interfaces follow first, so that the
// listeners find the new devices there.
void RelayAudioDeviceChange() {
  SharedCoreAudioSystem()->SyncSoundServer();
  SyncWaveSoundServer();
  AudioDeviceListeners& l = DeviceListeners();
  // The lock stays held while the listeners run, which is how RemoveAudioDeviceListener waits for
  // a running call. A listener must therefore not add or remove listeners itself: the mutex is not
  // recursive.
  std::lock_guard<std::mutex> lock(l.mutex);
  for (auto& entry : l.listeners)
    entry.second();
}

struct AudioDeviceChoice {
  AudioDeviceSource source = AudioDeviceSource::kVirtualPair;
  SoundServer* server = nullptr;
};

const AudioDeviceChoice& TheAudioDeviceChoice() {
  static const AudioDeviceChoice* choice = [] {
    auto* c = new AudioDeviceChoice();
    const char* fixture = getenv("VESK_AUDIO_FIXTURE");
    if (fixture != nullptr && fixture[0] != '\0') {
      c->source = AudioDeviceSource::kFixture;
      VirtualAudioLog(std::string("the audio devices are those of ") + fixture);
      return c;
    }
    std::string why;
    std::unique_ptr<SoundServer> server = SoundServer::Connect(
        std::string(), SoundServer::kConnectTimeoutMs, &why);
    if (!server) {
      SoundServerLog("none answers (" + why +
                     "): the audio devices are the virtual pair");
      return c;
    }
    c->source = AudioDeviceSource::kSoundServer;
    // Released on purpose: the server lives until the process ends, so the pointer
    // ChosenSoundServer returns stays valid.
    c->server = server.release();
    SoundServerLog(
        c->server->address() + ": the audio devices are its " +
        Count(c->server->Devices(AudioFlow::kCapture).size(), "microphone",
              "microphones") +
        " and " +
        Count(c->server->Devices(AudioFlow::kRender).size(), "speaker",
              "speakers"));
    // Comes last, once source and server are filled in. The listener id is dropped, since this
    // relay is not removed again.
    c->server->AddListener(RelayAudioDeviceChange);
    return c;
  }();
  return *choice;
}

}  // namespace

AudioDeviceSource ChosenAudioDevices() { return TheAudioDeviceChoice().source; }

SoundServer* ChosenSoundServer() { return TheAudioDeviceChoice().server; }

int AddAudioDeviceListener(std::function<void()> listener) {
  AudioDeviceListeners& l = DeviceListeners();
  std::lock_guard<std::mutex> lock(l.mutex);
  const int id = l.next++;
  l.listeners[id] = std::move(listener);
  return id;
}

void RemoveAudioDeviceListener(int id) {
  AudioDeviceListeners& l = DeviceListeners();
  std::lock_guard<std::mutex> lock(l.mutex);
  l.listeners.erase(id);
}

}  // namespace platform
