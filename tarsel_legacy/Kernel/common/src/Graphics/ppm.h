// Binary PPM files ("P6", red, green and blue bytes a pixel) of
// egr_LONG_RGB bitmaps. An object serves one read or write.
#ifndef TARSEL_GRAPHICS_PPM_H_
#define TARSEL_GRAPHICS_PPM_H_

#include "tarsel_legacy/Kernel/common/src/Graphics/egr_bitmap.h"

class egr_Ppm {
 public:
  egr_Ppm() = default;
  virtual ~egr_Ppm() = default;
  // The record "egr_Ppm" (0x2009).
  virtual const ebs_ClassId& classId() const;
  // Nothing to copy.
  virtual egr_Ppm& operator=(const egr_Ppm&) { return *this; }

  // The bitmap becomes the file's picture, egr_LONG_RGB with alignment
  // exponent 2. A magic other than "P6" or "p6", a corrupt header and data
  // that the file cannot hold throw and leave the bitmap as it was.
  esm_InStream& read(esm_InStream& inA, egr_Bitmap& bitmapA) const;
  // An egr_LONG_RGB bitmap with alignment exponent 2; others are refused.
  esm_OutStream& write(esm_OutStream& outA, const egr_Bitmap& bitmapA) const;
  // Whether the next two bytes, not consumed, are "P6" or "p6".
  static bool isPpm(esm_InStream& inA);
};

#endif  // TARSEL_GRAPHICS_PPM_H_
