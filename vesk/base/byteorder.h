// Big-endian loads and stores of 32-bit values at any alignment.
#ifndef VESK_BASE_BYTEORDER_H_
#define VESK_BASE_BYTEORDER_H_

#include <bit>
#include <cstdint>

namespace vesk_base {

// Works byte by byte, so neither alignment nor the host's byte order matters. The casts come
// before the shifts because a uint8_t promotes to a signed int, where a set top bit shifted by 24
// would not fit.
inline uint32_t GetBE32(const void* memory) {
  const uint8_t* p = static_cast<const uint8_t*>(memory);
  return (static_cast<uint32_t>(p[0]) << 24) |
         (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

inline void SetBE32(void* memory, uint32_t v) {
  uint8_t* p = static_cast<uint8_t*>(memory);
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// A little-endian host turns 0x0A000001 into 0x0100000A, which lies in memory as 0A 00 00 01.
inline uint32_t HostToNetwork32(uint32_t n) {
  if constexpr (std::endian::native == std::endian::big) {
    return n;
  } else {
    return __builtin_bswap32(n);
  }
}

// Swapping twice restores the value, so one function serves both directions.
inline uint32_t NetworkToHost32(uint32_t n) { return HostToNetwork32(n); }

}  // namespace vesk_base

#endif  // VESK_BASE_BYTEORDER_H_
