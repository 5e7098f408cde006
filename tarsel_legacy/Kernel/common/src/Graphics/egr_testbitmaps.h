// Tests only: bitmaps from value lists, their stored bytes, bitmaps read from
// bytes, and a little-endian or big-endian byte writer for image files built
// field by field.
#ifndef TARSEL_GRAPHICS_EGR_TESTBITMAPS_H_
#define TARSEL_GRAPHICS_EGR_TESTBITMAPS_H_

#include <initializer_list>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/Graphics/egr_bitmap.h"
#include "tarsel_legacy/Kernel/common/src/esm_inmemstream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outmemstream.h"

// A |widthA| × |heightA| bitmap whose pixels, row by row, are |valuesA|
// (setPixel); padding bytes are 0xEE.
inline egr_Bitmap egrTestBitmap(egr_PixelType typeA, int32 widthA, int32 heightA,
                                std::initializer_list<uint32> valuesA, int32 alignExpA = 2) {
  egr_Bitmap bitmapL;
  bitmapL.create(typeA, widthA, heightA, alignExpA);
  for (int32 i = 0; i < bitmapL.sizeE; ++i) bitmapL[i] = 0xEE;
  int32 indexL = 0;
  for (uint32 valueL : valuesA) {
    bitmapL.setPixel(indexL % widthA, indexL / widthA, valueL);
    ++indexL;
  }
  return bitmapL;
}

// Every pixel's getPixel value, row by row.
inline std::vector<uint32> egrTestPixels(const egr_Bitmap& bitmapA) {
  std::vector<uint32> pixelsL;
  for (int32 y = 0; y < bitmapA.heightE; ++y) {
    for (int32 x = 0; x < bitmapA.widthE; ++x) pixelsL.push_back(bitmapA.getPixel(x, y));
  }
  return pixelsL;
}

inline std::string egrTestWritten(const egr_Bitmap& bitmapA, esm_IOType typeA) {
  esm_OutMemStream outL(typeA);
  bitmapA.write(outL);
  return std::string(reinterpret_cast<const char*>(outL.buffer()),
                     static_cast<size_t>(outL.size()));
}

// Reads |bitmapA| from |bytesA|; the bytes the read left.
inline int64 egrTestRead(egr_Bitmap& bitmapA, const std::string& bytesA, esm_IOType typeA) {
  esm_InMemStream inL(bytesA.data(), static_cast<int64>(bytesA.size()), typeA);
  bitmapA.read(inL);
  return inL.sizeE - inL.positionE;
}

// Numbers appended in one byte order.
class egrTestBytes {
 public:
  explicit egrTestBytes(bool bigEndianA = false) : bigEndianE(bigEndianA) {}
  egrTestBytes& u8(uint32 valueA) {
    bytesE += static_cast<char>(valueA & 0xFF);
    return *this;
  }
  egrTestBytes& u16(uint32 valueA) {
    return bigEndianE ? u8(valueA >> 8).u8(valueA) : u8(valueA).u8(valueA >> 8);
  }
  egrTestBytes& u32(uint32 valueA) {
    return bigEndianE ? u16(valueA >> 16).u16(valueA) : u16(valueA).u16(valueA >> 16);
  }
  egrTestBytes& text(const std::string& textA) {
    bytesE += textA;
    return *this;
  }
  const std::string& str() const { return bytesE; }

 private:
  bool bigEndianE;
  std::string bytesE;
};

#endif  // TARSEL_GRAPHICS_EGR_TESTBITMAPS_H_
