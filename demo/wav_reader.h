// 16-bit PCM WAV files for the audio tools: a bounded reader of the bytes
// of a file.
#ifndef DEMO_WAV_READER_H_
#define DEMO_WAV_READER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace demo {

struct Wav {
  int rate = 0;
  int channels = 0;
  std::vector<int16_t> samples;  // interleaved
};

inline uint32_t WavLe32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline uint16_t WavLe16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// 16-bit PCM with one or two channels only; every chunk size is checked
// against the bytes there are, and a cut data chunk keeps what it has.
inline bool ParseWav(const unsigned char* bytes, size_t size, Wav* wav, std::string* error) {
  if (size < 12 || memcmp(bytes, "RIFF", 4) != 0 || memcmp(bytes + 8, "WAVE", 4) != 0) {
    *error = "not a WAV file";
    return false;
  }
  bool have_format = false;
  size_t at = 12;
  while (at + 8 <= size) {
    uint32_t chunk = WavLe32(&bytes[at + 4]);
    const unsigned char* body = &bytes[at + 8];
    size_t available = size - at - 8;
    if (memcmp(&bytes[at], "fmt ", 4) == 0) {
      if (chunk < 16 || chunk > available) break;
      uint16_t format = WavLe16(body);
      wav->channels = WavLe16(body + 2);
      wav->rate = static_cast<int>(WavLe32(body + 4) & 0x7FFFFFFF);
      uint16_t bits = WavLe16(body + 14);
      if ((format != 1 && format != 0xFFFE) || bits != 16) {
        *error = "only 16-bit PCM is read";
        return false;
      }
      if (wav->channels < 1 || wav->channels > 2) {
        *error = "one or two channels only";
        return false;
      }
      have_format = true;
    } else if (memcmp(&bytes[at], "data", 4) == 0 && have_format) {
      size_t length = chunk > available ? available : chunk;
      wav->samples.resize(length / 2);
      if (!wav->samples.empty()) memcpy(wav->samples.data(), body, wav->samples.size() * 2);
      return true;
    }
    if (chunk > available) break;
    at += 8 + static_cast<size_t>(chunk) + (chunk & 1);
  }
  *error = "no 16-bit PCM data chunk";
  return false;
}

}  // namespace demo

#endif  // DEMO_WAV_READER_H_
