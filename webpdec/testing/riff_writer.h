// Test inputs of the container: RIFF files with chunks of any tag and size
// (odd ones padded), VP8X headers and the first bytes of VP8 key frames and
// lossless payloads.

#ifndef WEBPDEC_TESTING_RIFF_WRITER_H_
#define WEBPDEC_TESTING_RIFF_WRITER_H_

#include <cstdint>
#include <string>
#include <vector>

namespace webpdec::testing {

using Bytes = std::vector<uint8_t>;

inline void PutLe32(Bytes* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline void PutTag(Bytes* out, const std::string& tag) { out->insert(out->end(), tag.begin(), tag.end()); }

// One chunk: tag, stated payload size (the real size unless given), payload,
// a pad byte after an odd payload.
inline Bytes Chunk(const std::string& tag, const Bytes& payload, int64_t stated = -1) {
  Bytes out;
  PutTag(&out, tag);
  PutLe32(&out, static_cast<uint32_t>(stated < 0 ? static_cast<int64_t>(payload.size()) : stated));
  out.insert(out.end(), payload.begin(), payload.end());
  if (payload.size() % 2) out.push_back(0);
  return out;
}

// "RIFF", the size (4 + the chunks unless given), "WEBP", the chunks.
inline Bytes Riff(const std::vector<Bytes>& chunks, int64_t stated = -1) {
  Bytes body;
  for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
  Bytes out;
  PutTag(&out, "RIFF");
  PutLe32(&out, static_cast<uint32_t>(stated < 0 ? static_cast<int64_t>(body.size() + 4) : stated));
  PutTag(&out, "WEBP");
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

inline Bytes Vp8xPayload(uint32_t flags, uint32_t width, uint32_t height) {
  Bytes out;
  PutLe32(&out, flags);
  PutLe32(&out, width);
  PutLe32(&out, height);
  return out;
}

struct FrameTag {
  bool key_frame = true;
  int profile = 0;
  bool shown = true;
  uint32_t partition_length = 1;
};

// The 10 header bytes of a VP8 frame and |extra| bytes after them.
inline Bytes Vp8Header(int width, int height, FrameTag tag = {}, size_t extra = 16) {
  const uint32_t bits = (tag.key_frame ? 0u : 1u) | static_cast<uint32_t>(tag.profile) << 1 |
                        (tag.shown ? 1u : 0u) << 4 | tag.partition_length << 5;
  Bytes out = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
               static_cast<uint8_t>(bits >> 16), 0x9d, 0x01, 0x2a,
               static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
               static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8)};
  out.resize(out.size() + extra, 0);
  return out;
}

// A lossless header: signature, width - 1 and height - 1 in 14 bits each.
inline Bytes LosslessHeader(int width, int height, int signature = 100) {
  const uint64_t bits = static_cast<uint64_t>(signature) | uint64_t(width - 1) << 8 |
                        uint64_t(height - 1) << 22;
  Bytes out;
  for (int i = 0; i < 5; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  out.resize(12, 0);
  return out;
}

}  // namespace webpdec::testing

#endif  // WEBPDEC_TESTING_RIFF_WRITER_H_
