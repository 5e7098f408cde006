#include "vesk/base/crc32.h"

#include <array>

namespace vesk_base {

namespace {

constexpr uint32_t kCrc32Polynomial = 0xEDB88320;

// Built at compile time: no thread ever sees it half made.
constexpr std::array<uint32_t, 256> MakeCrc32Table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int j = 0; j < 8; ++j)
      c = (c & 1) ? (kCrc32Polynomial ^ (c >> 1)) : (c >> 1);
    table[i] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kCrc32Table = MakeCrc32Table();

}  // namespace

uint32_t UpdateCrc32(uint32_t start, const void* buf, size_t len) {
  const unsigned char* p = static_cast<const unsigned char*>(buf);
  uint32_t c = start ^ 0xFFFFFFFF;
  for (size_t i = 0; i < len; ++i)
    c = kCrc32Table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFF;
}

}  // namespace vesk_base
