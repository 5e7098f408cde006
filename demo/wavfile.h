// 16-bit PCM WAV files for the demo tools.
#ifndef DEMO_WAVFILE_H_
#define DEMO_WAVFILE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace demo {

struct Wav {
  int rate = 0;
  int channels = 0;
  std::vector<int16_t> samples;  // interleaved
};

// Reads at most ten minutes of 32 kHz stereo; false with a message otherwise.
bool ReadWav(const std::string& path, Wav* wav, std::string* error);
bool WriteWav(const std::string& path, const Wav& wav);

}  // namespace demo

#endif  // DEMO_WAVFILE_H_
