/*
 * Loads and stores 16-bit PCM WAV files through a memory buffer. Reading gathers the file up to a
 * size limit, then walks its chunks: the format chunk must come before the data chunk, because the
 * channel count is needed to trim the samples to whole frames. Writing builds the header and
 * samples in one vector before the output file is opened. Values are assembled byte by byte in
 * both directions, so the result does not depend on the host's byte order.
 */
#include "demo/wavfile.h"

#include <cstdio>
#include <cstring>

namespace demo {

namespace {

// The top byte is widened to unsigned first, since shifting it as an int could run into the sign
// bit.
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// At most ten minutes of 32 kHz stereo.
constexpr size_t kMaxWavBytes = size_t{600} * 32000 * 2 * 2;

}  // namespace

// On failure error holds a message, and wav may already have a new rate and channel count; its
// samples change only on success.
bool ReadWav(const std::string& path, Wav* wav, std::string* error) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) {
    *error = "cannot open " + path;
    return false;
  }
  std::vector<uint8_t> data;
  uint8_t buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) {
    data.insert(data.end(), buffer, buffer + n);
    // The 1024 bytes on top of the limit leave room for headers. The loop stops soon after passing
    // it, and the same test below then refuses the file.
    if (data.size() > kMaxWavBytes + 1024) break;
  }
  fclose(f);
  if (data.size() > kMaxWavBytes + 1024) {
    *error = path + ": too long";
    return false;
  }
  if (data.size() < 12 || memcmp(data.data(), "RIFF", 4) || memcmp(data.data() + 8, "WAVE", 4)) {
    *error = path + ": not a RIFF WAVE file";
    return false;
  }
  bool have_format = false;
  size_t pos = 12;
  while (pos + 8 <= data.size()) {
    const uint32_t size = Le32(&data[pos + 4]);
    const size_t body = pos + 8;
    const size_t available = data.size() - body;
    if (!memcmp(&data[pos], "fmt ", 4)) {
      // The fields read below reach to byte 16 of the chunk body, so a shorter or cut chunk ends
      // the search.
      if (size < 16 || size > available) break;
      const int format = Le16(&data[body]);
      wav->channels = Le16(&data[body + 2]);
      wav->rate = static_cast<int>(Le32(&data[body + 4]));
      const int bits = Le16(&data[body + 14]);
      // A rate with its top bit set turns negative in the cast and is refused along with 0.
      if ((format != 1 && format != 0xFFFE) || bits != 16 || wav->channels < 1 ||
          wav->channels > 2 || wav->rate <= 0) {
        *error = path + ": not 16-bit PCM, mono or stereo";
        return false;
      }
      have_format = true;
    } else if (!memcmp(&data[pos], "data", 4)) {
      if (!have_format) break;
      // A streamed file may give a data size beyond its end: take what is there.
      const size_t bytes = std::min<size_t>(size, available) & ~size_t{1};
      wav->samples.resize(bytes / 2);
      for (size_t i = 0; i < wav->samples.size(); ++i) {
        wav->samples[i] = static_cast<int16_t>(Le16(&data[body + 2 * i]));
      }
      // Keeps whole frames only, so five stereo samples become four. The format check above rules
      // out a zero divisor.
      wav->samples.resize(wav->samples.size() - wav->samples.size() % wav->channels);
      return true;
    }
    if (size > available) break;
    // Chunks are padded to an even length that their size field omits: a 5-byte body advances pos
    // by 8 + 5 + 1 = 14.
    pos = body + size + (size & 1);
  }
  *error = path + ": no PCM data found";
  return false;
}

namespace {

void PutLe32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutLe16(std::vector<uint8_t>* out, uint16_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}

}  // namespace

bool WriteWav(const std::string& path, const Wav& wav) {
  std::vector<uint8_t> out;
  const uint32_t bytes = static_cast<uint32_t>(wav.samples.size() * 2);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  PutLe32(&out, 36 + bytes);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  PutLe32(&out, 16);
  PutLe16(&out, 1);
  PutLe16(&out, static_cast<uint16_t>(wav.channels));
  PutLe32(&out, wav.rate);
  PutLe32(&out, wav.rate * wav.channels * 2);
  PutLe16(&out, static_cast<uint16_t>(wav.channels * 2));
  PutLe16(&out, 16);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  PutLe32(&out, bytes);
  // The cast to unsigned keeps the bit pattern of negative samples: -2 becomes 0xFFFE and is
  // stored as FE FF.
  for (int16_t s : wav.samples) PutLe16(&out, static_cast<uint16_t>(s));
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(out.data(), 1, out.size(), f) == out.size();
  return fclose(f) == 0 && ok;
}

}  // namespace demo
