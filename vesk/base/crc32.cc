#include "vesk/base/crc32.h"

#include <array>

namespace vesk_base {

namespace {

constexpr uint32_t kCrc32Polynomial = 0xEDB88320;

using Crc32Tables = std::array<std::array<uint32_t, 256>, 8>;

// Table k holds the CRC of byte i followed by k zero bytes, so that eight
// bytes are folded in at once rather than one after another. Built at
// compile time: no thread ever sees it half made.
constexpr Crc32Tables MakeCrc32Tables() {
  Crc32Tables tables{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int j = 0; j < 8; ++j)
      c = (c & 1) ? (kCrc32Polynomial ^ (c >> 1)) : (c >> 1);
    tables[0][i] = c;
  }
  for (size_t k = 1; k < tables.size(); ++k) {
    for (uint32_t i = 0; i < 256; ++i) {
      const uint32_t c = tables[k - 1][i];
      tables[k][i] = tables[0][c & 0xFF] ^ (c >> 8);
    }
  }
  return tables;
}

constexpr Crc32Tables kCrc32Tables = MakeCrc32Tables();

inline uint32_t LittleEndianWord(const unsigned char* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

uint32_t UpdateCrc32(uint32_t start, const void* buf, size_t len) {
  const auto& t = kCrc32Tables;
  const unsigned char* p = static_cast<const unsigned char*>(buf);
  uint32_t c = start ^ 0xFFFFFFFF;
  for (; len >= 8; len -= 8, p += 8) {
    const uint32_t low = c ^ LittleEndianWord(p);
    const uint32_t high = LittleEndianWord(p + 4);
    c = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^
        t[4][low >> 24] ^ t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^
        t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
  }
  for (; len > 0; --len, ++p)
    c = t[0][(c ^ *p) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFF;
}

}  // namespace vesk_base
