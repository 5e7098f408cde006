// Parses bytes as a 16-bit PCM WAV file the way the audio tools read them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "demo/wav_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  demo::Wav wav;
  std::string error;
  if (demo::ParseWav(data, size, &wav, &error)) {
    if (wav.channels < 1 || wav.channels > 2 || wav.samples.size() * 2 > size) abort();
  }
  return 0;
}
