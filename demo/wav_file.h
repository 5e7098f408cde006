// Reading and writing whole 16-bit PCM WAV files for the audio tools.
#ifndef DEMO_WAV_FILE_H_
#define DEMO_WAV_FILE_H_

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "demo/wav_reader.h"

namespace demo {

// Reads a whole file of at most 512 MiB and parses it.
inline bool ReadWav(const char* path, Wav* wav, std::string* error) {
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    *error = std::string("cannot open ") + path;
    return false;
  }
  std::vector<unsigned char> bytes;
  unsigned char buffer[65536];
  size_t n;
  const size_t kMaxBytes = 512u << 20;
  // Reads in 64 KiB pieces until fread returns 0, so the length need not be known beforehand. The
  // limit is tested after each piece, so memory use exceeds it by at most one piece before the
  // file is refused.
  while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) {
    bytes.insert(bytes.end(), buffer, buffer + n);
    if (bytes.size() > kMaxBytes) {
      std::fclose(f);
      *error = std::string(path) + ": larger than 512 MiB";
      return false;
    }
  }
  std::fclose(f);
  if (!demo::ParseWav(bytes.data(), bytes.size(), wav, error)) {
    *error = std::string(path) + ": " + *error;
    return false;
  }
  return true;
}

// Writes a fixed 44-byte header followed by the interleaved samples; false means that opening,
// writing or closing failed.
inline bool WriteWav(const char* path, int rate, int channels, const std::vector<int16_t>& samples) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  uint32_t data_bytes = static_cast<uint32_t>(samples.size() * 2);
  unsigned char header[44];
  // Stores the low byte first, as WAV requires, whatever the byte order of the host.
  auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) header[at + i] = static_cast<unsigned char>(v >> (8 * i));
  };
  auto put16 = [&](int at, uint32_t v) {
    header[at] = static_cast<unsigned char>(v);
    header[at + 1] = static_cast<unsigned char>(v >> 8);
  };
  memcpy(header, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the data.
  put32(4, 36 + data_bytes);
  memcpy(header + 8, "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, 1);
  put16(22, channels);
  put32(24, rate);
  // Bytes per second: 16000 Hz stereo gives 16000 * 2 * 2 = 64000.
  put32(28, rate * channels * 2);
  put16(32, channels * 2);
  put16(34, 16);
  memcpy(header + 36, "data", 4);
  put32(40, data_bytes);
  bool ok = std::fwrite(header, 1, 44, f) == 44 &&
            std::fwrite(samples.data(), 2, samples.size(), f) == samples.size();
  // fclose comes first so the file is closed even when a write failed.
  return std::fclose(f) == 0 && ok;
}

}  // namespace demo

#endif  // DEMO_WAV_FILE_H_
