// Tests only: carriers with a grey (and chroma) image, images holding a
// bright square turned by a roll, and the bright blob the detector doubles
// look for.
#ifndef TARSEL_FACEFINDER_VFR_FACEFINDERTESTSUPPORT_H_
#define TARSEL_FACEFINDER_VFR_FACEFINDERTESTSUPPORT_H_

#include <algorithm>
#include <cmath>

#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_uvbyteimage.h"
#include "tarsel_legacy/modules/processing/epi_commondcr.h"
#include "tarsel_legacy/modules/processing/epi_types.h"

// An approved carrier with a dark grey image (and a neutral chroma plane).
inline epi_CommonDCR vfrTestCarrier(int32 widthA, int32 heightA, bool colourA = false) {
  epi_CommonDCR dcrL;
  eim_ByteImage imageL(widthA, heightA);
  imageL.fill(0);
  dcrL.set(epi_MAIN_BYTE_IMAGE, imageL);
  if (colourA) {
    eim_UVByteImage uvL(widthA, heightA);
    dcrL.set(epi_MAIN_UV_IMAGE, uvL);
  }
  dcrL.approved(true);
  return dcrL;
}

// A rectangle of |sideA| × 0.6·|sideA| centred at (cxA, cyA), turned by
// |rollDegA| (the graphs' sense: x' = c·x − s·y, y' = s·x + c·y), bright on
// dark; unlike a square it has one upright roll within ±90.
inline eim_ByteImage vfrRolledRect(int32 widthA, int32 heightA, float cxA, float cyA,
                                     float sideA, float rollDegA) {
  eim_ByteImage imageL(widthA, heightA);
  const double aL = rollDegA * 0.017453292519943295;
  const double cL = std::cos(aL), sL = std::sin(aL);
  for (int32 y = 0; y < heightA; ++y) {
    uint8* rowL = imageL.row(y);
    for (int32 x = 0; x < widthA; ++x) {
      const double dxL = x - cxA, dyL = y - cyA;
      // Back into the square's own frame.
      const double uL = cL * dxL + sL * dyL, vL = -sL * dxL + cL * dyL;
      rowL[x] = std::fabs(uL) <= sideA / 2 && std::fabs(vL) <= 0.3 * sideA ? 255 : 0;
    }
  }
  return imageL;
}

inline epi_CommonDCR vfrRolledRectCarrier(int32 widthA, int32 heightA, float cxA, float cyA,
                                            float sideA, float rollDegA) {
  epi_CommonDCR dcrL;
  dcrL.set(epi_MAIN_BYTE_IMAGE, vfrRolledRect(widthA, heightA, cxA, cyA, sideA, rollDegA));
  dcrL.approved(true);
  return dcrL;
}

// The centroid of the pixels above 127 and their share of their bounding
// box (1 for an upright rectangle), halved when the box is taller than wide
// (a rectangle on its side); fill 0 without any.
struct VfrBlob {
  float cx = 0, cy = 0, fill = 0;
};

inline VfrBlob vfrBrightBlob(const eim_ByteImage& imageA) {
  double sxL = 0, syL = 0;
  int32 nL = 0, x0L = imageA.width(), y0L = imageA.height(), x1L = -1, y1L = -1;
  for (int32 y = 0; y < imageA.height(); ++y) {
    const uint8* rowL = imageA.row(y);
    for (int32 x = 0; x < imageA.width(); ++x) {
      if (rowL[x] < 128) continue;
      sxL += x;
      syL += y;
      ++nL;
      x0L = std::min(x0L, x);
      x1L = std::max(x1L, x);
      y0L = std::min(y0L, y);
      y1L = std::max(y1L, y);
    }
  }
  VfrBlob blobL;
  if (nL == 0) return blobL;
  blobL.cx = static_cast<float>(sxL / nL);
  blobL.cy = static_cast<float>(syL / nL);
  blobL.fill = static_cast<float>(nL) / static_cast<float>((x1L - x0L + 1) * (y1L - y0L + 1));
  if (y1L - y0L > x1L - x0L) blobL.fill *= 0.5f;
  return blobL;
}

#endif  // TARSEL_FACEFINDER_VFR_FACEFINDERTESTSUPPORT_H_
