// Little-endian numbers in the bytes of media files.
#ifndef MORVA_MEDIA_FILE_MEDIAFILEBYTES_H_
#define MORVA_MEDIA_FILE_MEDIAFILEBYTES_H_

#include <cstdint>

namespace morva {
namespace media_bytes {

// Bytes 0x34, 0x12 give 0x1234 on a host of either byte order.
inline uint16_t LoadLE16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

inline uint32_t LoadLE32(const uint8_t* p) {
  // Widened before shifting, so a top byte of 0x80 or more never reaches an int's sign bit.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Drops the bits above 16, which StoreLE32 relies on for its low half.
inline void StoreLE16(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}

inline void StoreLE32(uint8_t* p, uint32_t value) {
  StoreLE16(p, value);
  StoreLE16(p + 2, value >> 16);
}

}  // namespace media_bytes
}  // namespace morva

#endif  // MORVA_MEDIA_FILE_MEDIAFILEBYTES_H_
