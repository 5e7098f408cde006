/*
 * Folds a sparse checkerboard of pixel samples and the image size into one non-zero 32-bit number,
 * so equal images get equal stamps while different ones may still collide.
 */
#include "tarsel_legacy/modules/quantcode/vqc_imagestamp.h"

#include <cmath>

uint32 computeImageStamp(const eim_ByteImage& imageA, int32 sampleCountA) {
  const int32 nL = sampleCountA > 0 ? static_cast<int32>(std::floor(std::sqrt(static_cast<double>(sampleCountA)))) : 1;
  // Rounding the step down can give more than n samples a side: width 100 with n = 8 steps by 12
  // and reads 9 columns, 0 to 96.
  const int32 stepXL = nL > 0 && imageA.widthE / nL > 1 ? imageA.widthE / nL : 1;
  const int32 stepYL = nL > 0 && imageA.heightE / nL > 1 ? imageA.heightE / nL : 1;
  uint32 firstL = static_cast<uint32>(imageA.widthE);
  uint32 secondL = static_cast<uint32>(imageA.heightE);
  int32 rowL = 0;
  for (int32 y = 0; y < imageA.heightE; y += stepYL, ++rowL) {
    int32 columnL = 0;
    for (int32 x = 0; x < imageA.widthE; x += stepXL, ++columnL) {
      const uint32 valueL = imageA.dataE[static_cast<int64>(y) * imageA.widthE + x];
      if ((rowL + columnL) % 2 == 0) {
        firstL += valueL;
      } else {
        secondL += valueL;
      }
    }
  }
  const uint32 stampL = (firstL & 0xFFFFu) << 16 | (secondL & 0xFFFFu);
  return stampL == 0 ? 1u : stampL;
}
