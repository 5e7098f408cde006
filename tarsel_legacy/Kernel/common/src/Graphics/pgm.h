// Binary PGM files ("P5", one byte a pixel) of grey bitmaps. An object
// serves one read or write.
#ifndef TARSEL_GRAPHICS_PGM_H_
#define TARSEL_GRAPHICS_PGM_H_

#include "tarsel_legacy/Kernel/common/src/Graphics/egr_bitmap.h"

class egr_Pgm {
 public:
  egr_Pgm() = default;
  virtual ~egr_Pgm() = default;
  // The record "egr_Pgm" (0x2007).
  virtual const ebs_ClassId& classId() const;
  // Nothing to copy.
  virtual egr_Pgm& operator=(const egr_Pgm&) { return *this; }

  // The bitmap becomes the file's picture, egr_BYTE_GRAY with alignment
  // exponent 2. A magic other than "P5" or "p5", a corrupt header and data
  // that the file cannot hold throw and leave the bitmap as it was.
  esm_InStream& read(esm_InStream& inA, egr_Bitmap& bitmapA) const;
  // An egr_BYTE_GRAY bitmap; others are refused.
  esm_OutStream& write(esm_OutStream& outA, const egr_Bitmap& bitmapA) const;
  // Whether the next two bytes, not consumed, are "P5" or "p5".
  static bool isPgm(esm_InStream& inA);
};

#endif  // TARSEL_GRAPHICS_PGM_H_
