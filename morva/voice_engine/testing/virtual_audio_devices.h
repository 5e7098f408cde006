// The sound devices of an engine under test: a virtual audio engine (on the
// stepped clock, or in real time) with the endpoints of a fixture, put in
// place of the process's devices while it lives. The engine's own device
// module, made by the base interface's Init, then runs its Core Audio
// backend on these endpoints.
#ifndef MORVA_VOICE_ENGINE_TESTING_VIRTUAL_AUDIO_DEVICES_H_
#define MORVA_VOICE_ENGINE_TESTING_VIRTUAL_AUDIO_DEVICES_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/virtualaudio.h"

namespace platform {
class CoreAudioSystem;
}  // namespace platform

namespace morva {
namespace voe_test {

// A speaker "spk" (48 kHz stereo, into memory) and a microphone "mic"
// (48 kHz mono) playing a 1 kHz tone at -6 dBFS; 10 ms periods and the
// smallest buffers.
extern const char kVirtualCallFixture[];

class VirtualAudioDevices {
 public:
  explicit VirtualAudioDevices(
      const std::string& fixture_json = kVirtualCallFixture,
      platform::VirtualAudioEngine::Clock clock = platform::VirtualAudioEngine::Clock::kStepped);
  ~VirtualAudioDevices();

  VirtualAudioDevices(const VirtualAudioDevices&) = delete;
  VirtualAudioDevices& operator=(const VirtualAudioDevices&) = delete;

  // False, with the reason, when the fixture was refused.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  platform::VirtualAudioEngine& engine() { return *engine_; }
  // Stepped clock: |ticks| ticks of 10 ms, each followed by a pause in which
  // the device threads take it (until they have, up to 200 ms).
  void Step(int ticks);
  std::vector<int16_t> MemorySink(const std::string& id) const;

 private:
  std::unique_ptr<platform::VirtualAudioEngine> engine_;
  std::unique_ptr<platform::CoreAudioSystem> system_;
  std::string error_;
};

}  // namespace voe_test
}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_TESTING_VIRTUAL_AUDIO_DEVICES_H_
