// The library's plain picture: a rectangle of packed pixels of one of the
// six pixel types, row by row from the top, each row padded to a multiple of
// 2^alignExp bytes. Bitmaps carry the images to and from the image files
// and the drawing targets. A bitmap is not an ebs_Object: it has no counted
// root and no object stored form, but it reports a class id record.
//
// Row length: bytesPerRow = ((bitsPerPixel × width + 8 × 2^e − 1) >> 3)
// with the low e bits cleared. Pixel (x, y) lies at byte
// y × bytesPerRow + x × bitsPerPixel / 8; a mask pixel is bit 7 − (x mod 8)
// of byte y × bytesPerRow + x / 8.
#ifndef TARSEL_GRAPHICS_EGR_BITMAP_H_
#define TARSEL_GRAPHICS_EGR_BITMAP_H_

#include "tarsel_legacy/Kernel/common/src/Graphics/egr_pixeltype.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"
#include "tarsel_legacy/Kernel/common/src/esm_instream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outstream.h"

// The row length of a bitmap of that layout; a type that is none, a
// negative size, an exponent outside 0 to 16 or more than 2^31 - 1 bytes of
// pixels throw, named by |signatureA|.
int32 egr_bytesPerRow(const char* signatureA, egr_PixelType typeA, int32 widthA, int32 heightA,
                      int32 alignExpA);

class egr_Bitmap : public ert_TmplArr<uint8> {
 public:
  // 0 × 0, egr_LONG_RGB, alignment exponent 2, no storage.
  egr_Bitmap() = default;
  // create() with the other's type, size and exponent, and its bytes.
  egr_Bitmap(const egr_Bitmap& bitmapA);
  ~egr_Bitmap() override = default;

  // The virtual operations in slot order.
  // The record "egr_Bitmap" (0x2001).
  virtual const ebs_ClassId& classId() const { return staticClassId(); }
  // The bookkeeping of create(), but a view of the caller's memory (height ×
  // bytesPerRow bytes, kept alive and never freed by the bitmap) in place
  // of the owned pixels.
  virtual void setExternalData(void* dataA, egr_PixelType typeA, int32 widthA, int32 heightA,
                               int32 alignExpA);
  // Stores type, size and exponent and sizes the pixels (old content not
  // kept, new content undefined); the clip rectangle becomes the bitmap.
  // A type that is none, a negative size, an exponent outside 0 to 16 or
  // more than 2^31 - 1 bytes throw and leave the bitmap as it was.
  virtual void create(egr_PixelType typeA, int32 widthA, int32 heightA, int32 alignExpA);
  // By the stream's io type: the text or binary form, or an image file
  // (BMP, TIFF, PGM for grey, PPM for egr_LONG_RGB bitmaps).
  virtual esm_OutStream& write(esm_OutStream& outA) const;
  // The forms of write(). A failure leaves the bitmap as it was.
  virtual esm_InStream& read(esm_InStream& inA);
  // Drawing within the clip rectangle, with a fill value whose low 8, 16
  // or 32 bits are stored; on bit masks only a diagnostic (ebs_printf).
  virtual void drawPixel(int32 xA, int32 yA, uint32 fillA);
  // Both end points included.
  virtual void drawLine(int32 x1A, int32 y1A, int32 x2A, int32 y2A, uint32 fillA);
  // The outline of (xMin, yMin, width, height); sides cut by the clip
  // rectangle are not drawn.
  virtual void drawRect(int32 xMinA, int32 yMinA, int32 widthA, int32 heightA, uint32 fillA);
  virtual void fillRect(int32 xMinA, int32 yMinA, int32 widthA, int32 heightA, uint32 fillA);
  // The outline or the area of the ellipse inscribed in the rectangle.
  virtual void drawOval(int32 xMinA, int32 yMinA, int32 widthA, int32 heightA, uint32 fillA);
  virtual void fillOval(int32 xMinA, int32 yMinA, int32 widthA, int32 heightA, uint32 fillA);
  // Moves the block's pixels by (deltaX, deltaY) within the clip rectangle.
  virtual void move(int32 xMinA, int32 yMinA, int32 widthA, int32 heightA, int32 deltaXA,
                    int32 deltaYA);
  // The source region of |srcA| scaled into the destination region of this
  // bitmap, bilinear or nearest-pixel; both clipped to their bitmaps.
  // Pixel types that cannot be converted throw ert_Error (pixels stored
  // before stay).
  virtual void copyInterpolated(int32 dstXA, int32 dstYA, int32 dstWidthA, int32 dstHeightA,
                                const egr_Bitmap& srcA, int32 srcXA, int32 srcYA,
                                int32 srcWidthA, int32 srcHeightA);
  virtual void copyStretched(int32 dstXA, int32 dstYA, int32 dstWidthA, int32 dstHeightA,
                             const egr_Bitmap& srcA, int32 srcXA, int32 srcYA, int32 srcWidthA,
                             int32 srcHeightA);

  // create() with the source's layout and a copy of its bytes.
  egr_Bitmap& operator=(const egr_Bitmap& bitmapA);

  // The value at (x, y), unchecked: a mask 0 or 1, grey the byte, the
  // 16-bit types sign-extended, the 32-bit types as stored.
  uint32 getPixel(int32 xA, int32 yA) const;
  // Unchecked: a mask bit set for a value other than 0; the 8 and 16 low
  // bits, or the value, of the other types.
  void setPixel(int32 xA, int32 yA, uint32 valueA);
  // This bitmap becomes |srcA| converted to |typeA| with |alignExpA|; for an
  // egr_LONG_ARGB source |alphaA| takes its alpha channel as the content.
  // A conversion that is not offered throws after the bitmap was re-created
  // in |typeA| at the source's size (its old content is gone); a value that
  // is no pixel type throws before anything changes.
  egr_Bitmap& import(const egr_Bitmap& srcA, egr_PixelType typeA, int32 alignExpA, bool alphaA);
  // An uncompressed TIFF file; LZW compression is refused.
  esm_OutStream& writeTiff(esm_OutStream& outA, bool lzwCmprA) const;
  // Not offered: throws.
  esm_OutStream& writeJpg(esm_OutStream& outA, int32 qualityA) const;

  uint8* row(int32 yA) { return dataE + static_cast<int64>(yA) * bytesPerRowE; }
  const uint8* row(int32 yA) const { return dataE + static_cast<int64>(yA) * bytesPerRowE; }
  // The rows that hold pixels: none when the rows are empty, however many
  // the height counts (loops over rows stop at this).
  int32 pixelRows() const { return widthE > 0 ? heightE : 0; }
  // Exchanges the pixels and the layout with |bitmapA|.
  void swap(egr_Bitmap& bitmapA);

  static const ebs_ClassId& staticClassId();

  int32 widthE = 0;
  int32 heightE = 0;
  egr_PixelType pixelTypeE = egr_LONG_RGB;
  int32 alignExpE = 2;
  int32 bytesPerRowE = 0;
  int32 bitsPerPixelE = 32;
  // The area the drawing operations keep to; the maxima are exclusive.
  int32 clipXMinE = 0;
  int32 clipYMinE = 0;
  int32 clipXMaxE = 0;
  int32 clipYMaxE = 0;

 private:
  // Stores a layout that egr_bytesPerRow accepted.
  void layout(egr_PixelType typeA, int32 widthA, int32 heightA, int32 alignExpA,
              int32 bytesPerRowA);
  // Whether the drawing operations work on this depth; else reports
  // |signatureA| with the depth.
  bool drawable(const char* signatureA) const;
  // The run [xFrom, xTo] of row y, cut to the clip rectangle.
  void drawRun(int64 xFromA, int64 xToA, int64 yA, uint32 fillA);
  void drawOvalRows(int32 xMinA, int32 yMinA, int32 widthA, int32 heightA, uint32 fillA,
                    bool fillAreaA);
  void writeText(esm_OutStream& outA) const;
  void writeBinary(esm_OutStream& outA) const;
  void readText(esm_InStream& inA);
  void readBinary(esm_InStream& inA);
};

#endif  // TARSEL_GRAPHICS_EGR_BITMAP_H_
