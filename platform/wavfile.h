// WAV files of 16-bit PCM: reading whole files, writing whole or streamed.
// Accepted: RIFF/WAVE, format 1 (PCM), 16 bits, 1 or 2 channels,
// 8000-96000 Hz, a data chunk that lies inside the file.
#ifndef PLATFORM_WAVFILE_H_
#define PLATFORM_WAVFILE_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform {

constexpr uint32_t kWavMinRate = 8000;
constexpr uint32_t kWavMaxRate = 96000;
constexpr uint16_t kWavMaxChannels = 2;
// Larger files are refused before anything is allocated for them.
constexpr size_t kWavMaxFileBytes = 256u << 20;

struct WavAudio {
  uint32_t rate = 0;
  uint16_t channels = 0;
  // Interleaved samples; frames() sample frames.
  std::vector<int16_t> samples;
  size_t frames() const { return channels ? samples.size() / channels : 0; }
};

// Parses a WAV file held in memory. On failure |*error| says why.
bool ParseWav(const uint8_t* data, size_t size, WavAudio* audio,
              std::string* error);

// Reads and parses |path|; the error names the file.
bool ReadWavFile(const std::string& path, WavAudio* audio, std::string* error);

// Streams samples into a new WAV file; the sizes in the header are written
// when the file is closed (or the writer destroyed).
class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Creates (or replaces) |path|. False with |*error| naming the file.
  bool Open(const std::string& path, uint32_t rate, uint16_t channels,
            std::string* error);
  // Appends |frames| interleaved sample frames. False when the write fails.
  bool Write(const int16_t* samples, size_t frames);
  // Writes the header sizes for what is written so far and flushes, so
  // that the file is whole while it stays open for more; false when that
  // fails.
  bool Flush();
  // Writes the header sizes and closes; false when that fails.
  bool Close();
  bool is_open() const { return file_ != nullptr; }
  uint64_t frames_written() const { return frames_; }

 private:
  FILE* file_ = nullptr;
  uint16_t channels_ = 0;
  uint64_t frames_ = 0;
};

// Writes a whole file at once.
bool WriteWavFile(const std::string& path, const WavAudio& audio,
                  std::string* error);

}  // namespace platform

#endif  // PLATFORM_WAVFILE_H_
