/*
 * Splits a pixel value of a given type into 8-bit channels and packs channels into a pixel value.
 * The BMP writer uses the splitting for its 16-bit types. The pair does not always give back what
 * it was given, since narrow types lose low bits.
 */
#include "tarsel_legacy/Kernel/common/src/Graphics/egr_compose.h"

#include "tarsel_legacy/Kernel/common/src/ert_error.h"

void egr_decompose(egr_PixelType pixelTypeA, uint32 pixelA, uint8& redA, uint8& greenA,
                   uint8& blueA, uint8& alphaA) {
  // Opaque unless the type carries alpha; only egr_LONG_ARGB replaces it.
  alphaA = 255;
  switch (pixelTypeA) {
    case egr_BIT_MASK:
      redA = greenA = blueA = pixelA != 0 ? 255 : 0;
      return;
    case egr_BYTE_GRAY:
      redA = greenA = blueA = static_cast<uint8>(pixelA);
      return;
    case egr_SHORT_555_RGB:
      redA = static_cast<uint8>((pixelA >> 7) & 0xF8);
      greenA = static_cast<uint8>((pixelA >> 2) & 0xF8);
      // The cast cuts off the red and green bits that the shift moves above the byte.
      blueA = static_cast<uint8>(pixelA << 3);
      return;
    case egr_SHORT_565_RGB:
      redA = static_cast<uint8>((pixelA >> 8) & 0xF8);
      greenA = static_cast<uint8>((pixelA >> 3) & 0xFC);
      blueA = static_cast<uint8>(pixelA << 3);
      return;
    case egr_LONG_ARGB:
      alphaA = static_cast<uint8>(pixelA >> 24);
      [[fallthrough]];
    case egr_LONG_RGB:
      redA = static_cast<uint8>(pixelA >> 16);
      greenA = static_cast<uint8>(pixelA >> 8);
      blueA = static_cast<uint8>(pixelA);
      return;
  }
  throw ert_Error(
      "egr_decompose( egr_PixelType pixelTypeA, uint32 pixelA, uint8& redA, uint8& greenA, "
      "uint8& blueA, uint8& alphaA ): unknown pixel type");
}

uint32 egr_compose(egr_PixelType pixelTypeA, uint8 redA, uint8 greenA, uint8 blueA, uint8 alphaA) {
  const uint32 rL = redA, gL = greenA, bL = blueA;
  switch (pixelTypeA) {
    case egr_BIT_MASK:
      // The limit is 128 cubed, so grey 128 gives 0 and 129 gives 1. A zero channel always gives
      // 0, even for bright yellow.
      return rL * gL * bL > 0x200000u ? 1u : 0u;
    case egr_BYTE_GRAY:
      return (rL + gL + bL) / 3;
    case egr_SHORT_555_RGB:
      return (rL & 0xF8) << 7 | (gL & 0xF8) << 2 | bL >> 3;
    case egr_SHORT_565_RGB:
      return (rL & 0xF8) << 8 | (gL & 0xFC) << 3 | bL >> 3;
    case egr_LONG_RGB:
      return rL << 16 | gL << 8 | bL;
    case egr_LONG_ARGB:
      return static_cast<uint32>(alphaA) << 24 | rL << 16 | gL << 8 | bL;
  }
  // An unknown type yields 0 here, where egr_decompose() throws.
  return 0;
}
