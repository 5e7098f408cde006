// For tests and fuzz targets of the media files: byte streams over memory,
// a scratch folder, builders of WAV and AVI bytes and a walker of RIFF
// chunks.
#ifndef MORVA_MEDIA_FILE_MEDIAFILETESTSUPPORT_H_
#define MORVA_MEDIA_FILE_MEDIAFILETESTSUPPORT_H_

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "morva/rtp_rtcp/codecinst.h"
#include "morva/system/filewrapper.h"
#include "morva/video_modules/video_coding/videoframe.h"

namespace morva {
namespace mediafile_test {

using Bytes = std::vector<uint8_t>;

inline CodecInst TestCodec(const char* name, int freq, int pacsize,
                           int channels = 1) {
  CodecInst c;
  std::strncpy(c.plname, name, sizeof(c.plname) - 1);
  c.plfreq = freq;
  c.pacsize = pacsize;
  c.channels = channels;
  return c;
}

// Reads |data|; rewinds only when it loops, like a file opened with the loop
// flag.
class MemoryInStream : public InStream {
 public:
  explicit MemoryInStream(Bytes data, bool loop = false)
      : data_(std::move(data)), loop_(loop) {}

  int Read(void* buf, int len) override {
    if (len < 0) return -1;
    const size_t n = std::min(static_cast<size_t>(len), data_.size() - pos_);
    if (n) std::memcpy(buf, data_.data() + pos_, n);
    pos_ += n;
    return static_cast<int>(n);
  }
  int Rewind() override {
    if (!loop_) return -1;
    pos_ = 0;
    ++rewinds_;
    return 0;
  }
  int rewinds() const { return rewinds_; }

 private:
  Bytes data_;
  bool loop_;
  size_t pos_ = 0;
  int rewinds_ = 0;
};

// Collects what is written; a rewind goes back to overwrite from the start.
// With a limit, a write that would pass it fails and writes nothing.
class MemoryOutStream : public OutStream {
 public:
  explicit MemoryOutStream(size_t limit = SIZE_MAX) : limit_(limit) {}

  bool Write(const void* buf, int len) override {
    if (!buf || len < 0) return false;
    const size_t n = static_cast<size_t>(len);
    if (pos_ + n > limit_) return false;
    if (data_.size() < pos_ + n) data_.resize(pos_ + n);
    if (n) std::memcpy(data_.data() + pos_, buf, n);
    pos_ += n;
    return true;
  }
  int Rewind() override {
    pos_ = 0;
    return 0;
  }
  const Bytes& data() const { return data_; }

 private:
  size_t limit_;
  Bytes data_;
  size_t pos_ = 0;
};

// A folder of its own under $VESK_HOME (or the system's temporary folder),
// removed with what it holds.
class TestDir {
 public:
  TestDir() {
    const char* home = getenv("VESK_HOME");
    std::string pattern = std::string(home && *home ? home : "/tmp") +
                          "/mediafile-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data())) path_ = buffer.data();
  }
  ~TestDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TestDir(const TestDir&) = delete;
  TestDir& operator=(const TestDir&) = delete;

  std::string Path(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in),
               std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline void PutLE16(Bytes* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}

inline void PutLE32(Bytes* out, uint32_t v) {
  PutLE16(out, v);
  PutLE16(out, v >> 16);
}

inline void PutTag(Bytes* out, const char* tag) {
  out->insert(out->end(), tag, tag + 4);
}

inline uint32_t LoadLE32(const Bytes& bytes, size_t offset) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | bytes.at(offset + i);
  return v;
}

inline uint16_t LoadLE16(const Bytes& bytes, size_t offset) {
  return static_cast<uint16_t>(bytes.at(offset) | bytes.at(offset + 1) << 8);
}

inline std::string TagAt(const Bytes& bytes, size_t offset) {
  if (offset + 4 > bytes.size()) return "";
  return std::string(bytes.begin() + offset, bytes.begin() + offset + 4);
}

// One chunk: tag, the stated size (the real one unless given), the payload
// and a pad byte after odd contents (unless told not to write one).
inline Bytes Chunk(const char* tag, const Bytes& payload, int64_t stated = -1,
                   bool pad = true) {
  Bytes out;
  PutTag(&out, tag);
  PutLE32(&out, static_cast<uint32_t>(stated < 0 ? payload.size() : stated));
  out.insert(out.end(), payload.begin(), payload.end());
  if (pad && payload.size() % 2) out.push_back(0);
  return out;
}

// "RIFF", the size of what follows, |form|, the chunks.
inline Bytes Riff(const char* form, const std::vector<Bytes>& chunks) {
  Bytes body;
  PutTag(&body, form);
  for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
  Bytes out;
  PutTag(&out, "RIFF");
  PutLE32(&out, static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The 16 bytes of a WAV format block (and |extra| zero bytes behind them).
inline Bytes WavFormat(uint16_t tag, uint16_t channels, uint32_t rate,
                       uint16_t bits, size_t extra = 0) {
  Bytes f;
  PutLE16(&f, tag);
  PutLE16(&f, channels);
  PutLE32(&f, rate);
  PutLE32(&f, rate * channels * bits / 8);
  PutLE16(&f, static_cast<uint16_t>(channels * bits / 8));
  PutLE16(&f, bits);
  f.resize(f.size() + extra, 0);
  return f;
}

// A plain WAV file: "fmt " then "data".
inline Bytes WavFile(uint16_t tag, uint16_t channels, uint32_t rate,
                     uint16_t bits, const Bytes& data) {
  return Riff("WAVE", {Chunk("fmt ", WavFormat(tag, channels, rate, bits)),
                       Chunk("data", data)});
}

inline Bytes SamplesAsBytes(const std::vector<int16_t>& samples) {
  Bytes out(samples.size() * 2);
  std::memcpy(out.data(), samples.data(), out.size());
  return out;
}

inline std::vector<int16_t> BytesAsSamples(const uint8_t* data, size_t bytes) {
  std::vector<int16_t> out(bytes / 2);
  std::memcpy(out.data(), data, out.size() * 2);
  return out;
}

// Blocks of 16-bit samples that tell where they are: sample i of block b is
// b * 100 + i % 100.
inline Bytes NumberedBlocks(int blocks, int samplesPerBlock) {
  std::vector<int16_t> samples;
  for (int b = 0; b < blocks; ++b) {
    for (int i = 0; i < samplesPerBlock; ++i) {
      samples.push_back(static_cast<int16_t>(b * 100 + i % 100));
    }
  }
  return SamplesAsBytes(samples);
}

// The number of the block whose first sample is at |data|.
inline int BlockNumber(const uint8_t* data) {
  return BytesAsSamples(data, 2)[0] / 100;
}

// A chunk of a RIFF file as found by the walker: where its tag is, the tag,
// the size it states, and for lists their form.
struct RiffEntry {
  size_t offset;
  std::string tag;
  uint32_t size;
  std::string form;
  int depth;
};

// Every chunk of a RIFF file, lists entered, in file order.
inline void WalkRiff(const Bytes& bytes, size_t begin, size_t end, int depth,
                     std::vector<RiffEntry>* out) {
  size_t pos = begin;
  while (pos + 8 <= end) {
    RiffEntry e{pos, TagAt(bytes, pos), LoadLE32(bytes, pos + 4), "", depth};
    const bool list = e.tag == "RIFF" || e.tag == "LIST";
    if (list) e.form = TagAt(bytes, pos + 8);
    out->push_back(e);
    if (list) WalkRiff(bytes, pos + 12, std::min(end, pos + 8 + e.size), depth + 1, out);
    pos += 8 + e.size + (e.size & 1);
  }
}

inline std::vector<RiffEntry> WalkRiff(const Bytes& bytes) {
  std::vector<RiffEntry> out;
  WalkRiff(bytes, 0, bytes.size(), 0, &out);
  return out;
}

// The first entry with |tag| (and |form| for lists), or null.
inline const RiffEntry* FindRiff(const std::vector<RiffEntry>& entries,
                                 const std::string& tag,
                                 const std::string& form = "") {
  for (const RiffEntry& e : entries) {
    if (e.tag == tag && (form.empty() || e.form == form)) return &e;
  }
  return nullptr;
}

// A |width| x |height| I420 picture that moves with |n|: diagonal luma
// bands and chroma that changes by frame.
inline void FillI420Pattern(VideoFrame* frame, uint32_t width, uint32_t height,
                            uint32_t n) {
  const uint32_t length = static_cast<uint32_t>(I420FrameLength(width, height));
  frame->VerifyAndAllocate(length);
  uint8_t* p = frame->Buffer();
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      *p++ = static_cast<uint8_t>(((x + y + 4 * n) / 8 % 2) ? 200 : 40);
    }
  }
  const uint32_t chroma = length - width * height;
  for (uint32_t i = 0; i < chroma; ++i) *p++ = static_cast<uint8_t>(64 + n % 128);
  frame->SetLength(length);
  frame->SetWidth(width);
  frame->SetHeight(height);
}

}  // namespace mediafile_test
}  // namespace morva

#endif  // MORVA_MEDIA_FILE_MEDIAFILETESTSUPPORT_H_
