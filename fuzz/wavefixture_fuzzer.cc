// Feeds arbitrary text to the wave device and mixer fixture parser and
// checks that what it accepts stays inside the fixture's bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/audio/wavefixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  platform::WaveSystem wave;
  platform::MixerSystem mixers;
  std::string error;
  if (platform::ParseWaveFixture(text, "fuzz.json", &wave, &mixers, &error)) {
    if (mixers.mixers.size() > platform::kWaveFixtureMaxMixers ||
        wave.outputs.size() > platform::kWaveFixtureMaxDevices ||
        !platform::ValidateMixerSystem(mixers, &error))
      __builtin_trap();
  }
  return 0;
}
