// The packed pixel types of the bitmaps, their names and sizes.
#ifndef TARSEL_GRAPHICS_EGR_PIXELTYPE_H_
#define TARSEL_GRAPHICS_EGR_PIXELTYPE_H_

#include "tarsel_legacy/Kernel/common/src/ebs_string.h"
#include "tarsel_legacy/Kernel/common/src/ert_types.h"
#include "tarsel_legacy/Kernel/common/src/esm_instream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outstream.h"

// 16- and 32-bit pixels are kept in little-endian order.
enum egr_PixelType : int32 {
  egr_BIT_MASK = 0,       // 8 pixels a byte, the leftmost in the top bit
  egr_BYTE_GRAY = 1,      // one grey byte
  egr_SHORT_555_RGB = 2,  // 0RRRRRGGGGGBBBBB
  egr_SHORT_565_RGB = 3,  // RRRRRGGGGGGBBBBB
  egr_LONG_RGB = 4,       // 0x00RRGGBB
  egr_LONG_ARGB = 5,      // 0xAARRGGBB
};

// Whether |pixelTypeA| is one of the six types.
inline bool egr_isPixelType(int32 pixelTypeA) {
  return pixelTypeA >= egr_BIT_MASK && pixelTypeA <= egr_LONG_ARGB;
}
// 1, 8, 16, 16, 32, 32; another value throws egr_string's error.
int32 egr_bitsPerPixel(egr_PixelType pixelTypeA);
// The name ("egr_BIT_MASK" ... "egr_LONG_ARGB"); another value throws.
ebs_String egr_string(egr_PixelType pixelTypeA);
// The type of exactly that name (case-sensitive); another text throws.
egr_PixelType egr_pixelType(const ebs_String& stringA);

// The name's characters; read back as one word.
esm_OutStream& operator<<(esm_OutStream& outA, egr_PixelType pixelTypeA);
esm_InStream& operator>>(esm_InStream& inA, egr_PixelType& pixelTypeA);

#endif  // TARSEL_GRAPHICS_EGR_PIXELTYPE_H_
