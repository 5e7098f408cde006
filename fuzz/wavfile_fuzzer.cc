// Feeds arbitrary bytes to the WAV reader.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/wavfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::WavAudio audio;
  std::string error;
  if (platform::ParseWav(data, size, &audio, &error)) {
    // What was accepted keeps the promised format.
    if (audio.channels < 1 || audio.channels > platform::kWavMaxChannels ||
        audio.rate < platform::kWavMinRate ||
        audio.rate > platform::kWavMaxRate ||
        audio.samples.size() % audio.channels != 0 ||
        audio.samples.size() * 2 > size) {
      __builtin_trap();
    }
  }
  return 0;
}
