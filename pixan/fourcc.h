// Four-character format codes of the colour library. A code is four ASCII
// characters with the first one in the lowest byte ("I420" is 0x30323449);
// codes are compared as whole 32-bit numbers.

#ifndef PIXAN_FOURCC_H_
#define PIXAN_FOURCC_H_

#include <cstdint>

namespace pixan {

constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
         (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

enum FourCC : uint32_t {
  // Planar and semi-planar YUV.
  FOURCC_I420 = MakeFourCC('I', '4', '2', '0'),  // Y, U, V at 4:2:0
  FOURCC_YV12 = MakeFourCC('Y', 'V', '1', '2'),  // Y, V, U at 4:2:0
  FOURCC_NV12 = MakeFourCC('N', 'V', '1', '2'),  // Y, interleaved U,V
  FOURCC_NV21 = MakeFourCC('N', 'V', '2', '1'),  // Y, interleaved V,U
  FOURCC_M420 = MakeFourCC('M', '4', '2', '0'),  // two Y rows, one U,V row
  FOURCC_Q420 = MakeFourCC('Q', '4', '2', '0'),  // a Y row, then a YUY2 row
  FOURCC_I422 = MakeFourCC('I', '4', '2', '2'),
  FOURCC_YV16 = MakeFourCC('Y', 'V', '1', '6'),
  FOURCC_I444 = MakeFourCC('I', '4', '4', '4'),
  FOURCC_YV24 = MakeFourCC('Y', 'V', '2', '4'),
  FOURCC_I411 = MakeFourCC('I', '4', '1', '1'),
  FOURCC_I400 = MakeFourCC('I', '4', '0', '0'),  // grey
  // Packed YUV.
  FOURCC_YUY2 = MakeFourCC('Y', 'U', 'Y', '2'),  // Y0, U, Y1, V
  FOURCC_UYVY = MakeFourCC('U', 'Y', 'V', 'Y'),  // U, Y0, V, Y1
  FOURCC_V210 = MakeFourCC('V', '2', '1', '0'),  // 10-bit 4:2:2, 6 pixels in 16 bytes
  // Packed RGB; byte order in memory.
  FOURCC_RAW = MakeFourCC('r', 'a', 'w', ' '),   // R, G, B
  FOURCC_24BG = MakeFourCC('2', '4', 'B', 'G'),  // B, G, R
  FOURCC_ARGB = MakeFourCC('A', 'R', 'G', 'B'),  // B, G, R, A
  FOURCC_BGRA = MakeFourCC('B', 'G', 'R', 'A'),  // A, R, G, B
  FOURCC_ABGR = MakeFourCC('A', 'B', 'G', 'R'),  // R, G, B, A
  FOURCC_RGBP = MakeFourCC('R', 'G', 'B', 'P'),  // RGB565 word
  FOURCC_RGBO = MakeFourCC('R', 'G', 'B', 'O'),  // ARGB1555 word
  FOURCC_R444 = MakeFourCC('R', '4', '4', '4'),  // ARGB4444 word
  // Bayer mosaics, named after the colours of the top-left 2 by 2 cell.
  FOURCC_BGGR = MakeFourCC('B', 'G', 'G', 'R'),
  FOURCC_GBRG = MakeFourCC('G', 'B', 'R', 'G'),
  FOURCC_GRBG = MakeFourCC('G', 'R', 'B', 'G'),
  FOURCC_RGGB = MakeFourCC('R', 'G', 'G', 'B'),
  // One complete JPEG image per frame; a source only.
  FOURCC_MJPG = MakeFourCC('M', 'J', 'P', 'G'),
};

}  // namespace pixan

#endif  // PIXAN_FOURCC_H_
