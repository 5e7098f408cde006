/*
 * Converts between 16-bit PCM WAV bytes and interleaved samples, assembling each number from
 * single bytes so that the host's byte order doesn't matter. For reading, the whole file is
 * gathered in memory and its chunks are then walked until the data chunk. For writing, Open puts
 * down a 44-byte header with zero sizes, Write appends samples and counts frames, and Flush goes
 * back to fill in the two size fields; Close runs Flush before it closes the file.
 */
#include "platform/wavfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

namespace {

constexpr size_t kWavHeaderBytes = 44;
// The largest data chunk a RIFF size field can describe with the header.
constexpr uint64_t kWavMaxDataBytes = 0xFFFFFFFFull - 36;

uint16_t WavLe16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Each byte is widened to unsigned before the shift, because p[3] << 24 as an int could run into
// the sign bit.
uint32_t WavLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

void WavPut16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void WavPut32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void WavHeader(uint8_t* h, uint32_t rate, uint16_t channels,
               uint32_t data_bytes) {
  memcpy(h, "RIFF", 4);
  // The RIFF size leaves out its own 8 bytes of tag and size, hence 36 for the rest of the header
  // plus the data.
  WavPut32(h + 4, 36 + data_bytes);
  memcpy(h + 8, "WAVEfmt ", 8);
  WavPut32(h + 16, 16);
  WavPut16(h + 20, 1);
  WavPut16(h + 22, channels);
  WavPut32(h + 24, rate);
  // For 22050 Hz stereo this gives 88200 bytes per second, and the block alignment below is 4.
  WavPut32(h + 28, rate * channels * 2);
  WavPut16(h + 32, static_cast<uint16_t>(channels * 2));
  WavPut16(h + 34, 16);
  memcpy(h + 36, "data", 4);
  WavPut32(h + 40, data_bytes);
}

// Returns false so that callers can fail in one statement; a null |error| is allowed.
bool WavFail(std::string* error, const std::string& why) {
  if (error)
    *error = why;
  return false;
}

}  // namespace

bool ParseWav(const uint8_t* data, size_t size, WavAudio* audio,
              std::string* error) {
  if (size < 12 || memcmp(data, "RIFF", 4) != 0 ||
      memcmp(data + 8, "WAVE", 4) != 0) {
    return WavFail(error, "not a RIFF/WAVE file");
  }
  bool have_format = false;
  uint16_t channels = 0;
  uint32_t rate = 0;
  size_t pos = 12;
  // Fewer than 8 bytes left can't hold a chunk head, so such a tail ends the walk without an error
  // of its own.
  while (pos + 8 <= size) {
    const uint8_t* chunk = data + pos;
    const uint32_t chunk_size = WavLe32(chunk + 4);
    const size_t body = pos + 8;
    // Subtracting can't wrap, as the loop condition keeps body within size, whereas adding a size
    // near 2^32 to body could where size_t has 32 bits.
    if (chunk_size > size - body)
      return WavFail(error, "chunk size past the end of the file");
    if (memcmp(chunk, "fmt ", 4) == 0) {
      // A longer format chunk is accepted; the bytes after the first 16 are passed over with the
      // chunk.
      if (chunk_size < 16)
        return WavFail(error, "format chunk too short");
      const uint8_t* fmt = data + body;
      const uint16_t tag = WavLe16(fmt);
      channels = WavLe16(fmt + 2);
      rate = WavLe32(fmt + 4);
      const uint16_t block_align = WavLe16(fmt + 12);
      const uint16_t bits = WavLe16(fmt + 14);
      if (tag != 1 || bits != 16)
        return WavFail(error, "not 16-bit PCM");
      if (channels == 0 || channels > kWavMaxChannels) {
        return WavFail(error, "unsupported channel count " +
                                  std::to_string(channels));
      }
      if (rate < kWavMinRate || rate > kWavMaxRate)
        return WavFail(error, "unsupported rate " + std::to_string(rate));
      if (block_align != channels * 2)
        return WavFail(error, "block alignment does not match the channels");
      have_format = true;
    } else if (memcmp(chunk, "data", 4) == 0) {
      // The frame size comes from the channel count, which is still 0 until a format chunk has
      // passed; dividing by it would fail.
      if (!have_format)
        return WavFail(error, "data chunk before the format chunk");
      const size_t frame_bytes = channels * 2u;
      // An incomplete last frame is dropped: 10 bytes of stereo give 2 frames and leave 2 bytes
      // unread.
      const size_t frames = chunk_size / frame_bytes;
      // |audio| is first touched here, after the last check, so a failed parse leaves it as it
      // was.
      audio->rate = rate;
      audio->channels = channels;
      audio->samples.resize(frames * channels);
      const uint8_t* in = data + body;
      for (size_t i = 0; i < audio->samples.size(); ++i)
        audio->samples[i] = static_cast<int16_t>(WavLe16(in + 2 * i));
      return true;
    }
    // Chunks are padded to an even size.
    pos = body + chunk_size + (chunk_size & 1);
  }
  return WavFail(error, have_format ? "no data chunk" : "no format chunk");
}

bool ReadWavFile(const std::string& path, WavAudio* audio, std::string* error) {
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr)
    return WavFail(error, path + ": " + strerror(errno));
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  size_t got;
  bool too_large = false;
  while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0) {
    // Tested before the insert, so the buffer never grows past the limit.
    if (bytes.size() + got > kWavMaxFileBytes) {
      too_large = true;
      break;
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  // fread returns 0 both at the end and on an error; ferror tells them apart and must be asked
  // before fclose.
  const bool read_error = ferror(file) != 0;
  fclose(file);
  if (too_large)
    return WavFail(error, path + ": file too large");
  if (read_error)
    return WavFail(error, path + ": read error");
  // A string of its own, so that the parser's reason can be given the path in front even when
  // |error| is null.
  std::string why;
  if (!ParseWav(bytes.data(), bytes.size(), audio, &why))
    return WavFail(error, path + ": " + why);
  return true;
}

// The result of Close is lost here; callers who need to know of a failure call Close themselves.
WavWriter::~WavWriter() { Close(); }

bool WavWriter::Open(const std::string& path, uint32_t rate, uint16_t channels,
                     std::string* error) {
  // A writer can be reused: a file still open is finished first, even if the new format is then
  // refused.
  Close();
  if (rate < kWavMinRate || rate > kWavMaxRate || channels == 0 ||
      channels > kWavMaxChannels) {
    return WavFail(error, path + ": unsupported format");
  }
  file_ = fopen(path.c_str(), "wb");
  if (file_ == nullptr)
    return WavFail(error, path + ": " + strerror(errno));
  uint8_t header[kWavHeaderBytes];
  WavHeader(header, rate, channels, 0);
  if (fwrite(header, 1, sizeof(header), file_) != sizeof(header)) {
    fclose(file_);
    file_ = nullptr;
    return WavFail(error, path + ": write error");
  }
  channels_ = channels;
  frames_ = 0;
  // The rate is kept in the header written above; Close rewrites only sizes.
  return true;
}

bool WavWriter::Write(const int16_t* samples, size_t frames) {
  if (file_ == nullptr)
    return false;
  const size_t count = frames * channels_;
  // Counts the whole file, not just this call, so that 36 plus the data still fits the 32-bit size
  // field. For stereo the limit is 1073741814 frames; a call that would pass it writes nothing.
  if ((frames_ + frames) * channels_ * 2 > kWavMaxDataBytes)
    return false;
  uint8_t buf[4096];
  size_t done = 0;
  while (done < count) {
    // The buffer holds 2048 samples, so longer input goes out in several pieces.
    const size_t n = std::min(count - done, sizeof(buf) / 2);
    for (size_t i = 0; i < n; ++i)
      WavPut16(buf + 2 * i, static_cast<uint16_t>(samples[done + i]));
    if (fwrite(buf, 2, n, file_) != n)
      return false;
    done += n;
  }
  // Counted only once all pieces are written, so the header sizes don't include a call that
  // failed.
  frames_ += frames;
  return true;
}

bool WavWriter::Flush() {
  if (file_ == nullptr)
    return false;
  // Write's limit keeps this within 32 bits, so the cast loses nothing.
  const uint32_t data_bytes = static_cast<uint32_t>(frames_ * channels_ * 2);
  uint8_t sizes[4];
  // After a failure the remaining size writes are skipped, but the seek to the end and fflush
  // still run, and the failure is still returned.
  bool ok = true;
  WavPut32(sizes, 36 + data_bytes);
  ok = ok && fseek(file_, 4, SEEK_SET) == 0 && fwrite(sizes, 1, 4, file_) == 4;
  WavPut32(sizes, data_bytes);
  ok = ok && fseek(file_, 40, SEEK_SET) == 0 && fwrite(sizes, 1, 4, file_) == 4;
  // Back to the end for the next samples.
  ok = fseek(file_, 0, SEEK_END) == 0 && ok;
  return fflush(file_) == 0 && ok;
}

bool WavWriter::Close() {
  if (file_ == nullptr)
    return true;
  const bool ok = Flush();
  // The file is closed even when Flush failed, and fclose can itself report a late write error, so
  // both results count.
  const bool closed = fclose(file_) == 0;
  file_ = nullptr;
  return ok && closed;
}

bool WriteWavFile(const std::string& path, const WavAudio& audio,
                  std::string* error) {
  WavWriter writer;
  if (!writer.Open(path, audio.rate, audio.channels, error))
    return false;
  // Close is called here and not left to the destructor, so that its failure reaches the caller.
  // If Write fails, the destructor closes the file.
  if (!writer.Write(audio.samples.data(), audio.frames()) || !writer.Close())
    return WavFail(error, path + ": write error");
  return true;
}

}  // namespace platform
