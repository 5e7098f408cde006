// The interface of every image of the library: size and storage queries,
// the image type, conversions, copies, rescaling, rotation, warps, mirrors,
// export to bitmaps and painting. What a class does not offer throws
// ert_NotImplementedError (rescale: ert_Error) naming the class, and leaves
// the image as it was.
#ifndef TARSEL_IMAGE_EIM_IMAGE_H_
#define TARSEL_IMAGE_EIM_IMAGE_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_int2dvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_intrect.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_imagetypes.h"

class egr_Bitmap;
class egr_Graphics;
class ets_Float2DAlt;

class eim_Image : public ebs_Object {
 public:
  eim_Image() = default;
  eim_Image(const eim_Image&) : ert_RefCounted(), ebs_Object() {}
  ~eim_Image() override = default;

  // Accepts images and hands them to the typed assignment; other classes
  // throw.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // The same class id and the typed comparison.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  using ebs_Object::copy;
  void free() override = 0;

  // The interface's own operations, in slot order.
  // Copies nothing.
  virtual eim_Image& operator=(const eim_Image& imageA);
  // The same image type.
  virtual bool operator==(const eim_Image& imageA) const;
  virtual eim_Image& operator+=(const eim_Image& imageA);
  virtual eim_Image& operator-=(const eim_Image& imageA);
  virtual eim_Image& operator*=(const eim_Image& imageA);
  virtual int32 width() const = 0;
  virtual int32 height() const = 0;
  // Whether the image owns its pixel storage.
  virtual bool ownData() const = 0;
  // With the flag set every resize allocates exactly.
  virtual void exactSize(bool exactSizeA) = 0;
  virtual bool exactSize() const = 0;
  // Pixel elements allocated.
  virtual int32 allocatedSize() const = 0;
  // Stores the size and resizes the pixels; the old content is not kept.
  virtual void size(int32 widthA, int32 heightA) = 0;
  // Number of pixels.
  virtual int32 size() const = 0;
  virtual eim_ImageType imageType() const = 0;
  // 0 for a plain image.
  virtual eim_ImageType compoundType() const;
  // The five-argument form with (x1, y1, x2 - x1, y2 - y1).
  virtual void paint(const egr_Graphics& graphicsA, const ets_IntRect& rectA) const;
  // Draws the image scaled to |widthA| × |heightA| at (x, y).
  virtual void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
                     int32 heightA) const;
  // The three-argument form with the vector's (x, y).
  virtual void paint(const egr_Graphics& graphicsA, const ets_Int2DVec& posA) const;
  // Draws the image at (x, y).
  virtual void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const;
  // Converts the image into |bitmapA| in the bitmap's pixel type ("export"
  // in the error texts).
  virtual egr_Bitmap& exportBitmap(egr_Bitmap& bitmapA) const;
  // This image becomes |widthA| × |heightA| pixels showing the section
  // |rectA| of |imageA|; the rectangle of |imageA| the result covers.
  virtual ets_IntRect rescale(const eim_Image& imageA, const ets_IntRect& rectA, int32 widthA,
                              int32 heightA);
  virtual ets_IntRect rescale(const eim_Image& imageA, int32 widthA, int32 heightA);
  // Writes the section of |imageA| with its corner at the position.
  virtual void copy(const ets_Int2DVec& posA, const eim_Image& imageA,
                    const ets_IntRect& sectionA);
  virtual void copy(int32 xA, int32 yA, const eim_Image& imageA, const ets_IntRect& sectionA);
  virtual void copy(const ets_Int2DVec& posA, const eim_Image& imageA);
  virtual void copy(int32 xA, int32 yA, const eim_Image& imageA);
  // Sizes this image to the section and places it at (0, 0).
  virtual void copy(const eim_Image& imageA, const ets_IntRect& sectionA);
  // This image becomes |imageA| turned by |angleA| radians about the point.
  virtual void rotate(const eim_Image& imageA, float angleA, const ets_Int2DVec& posA);
  virtual void rotate(const eim_Image& imageA, float angleA, int32 xA, int32 yA);
  // This image becomes |widthA| × |heightA| pixels, (x, y) taken from
  // |imageA| where the inverse of |altA| sends it.
  virtual void warp(const eim_Image& imageA, const ets_Float2DAlt& altA, int32 widthA,
                    int32 heightA);
  // Reverses every row, or the order of the rows.
  virtual void mirrorX();
  virtual void mirrorY();

  // (0, 0, width(), height()).
  ets_IntRect rect() const { return ets_IntRect(0, 0, width(), height()); }

  // The record "eim_Image" (0x400c).
  static const ebs_ClassId& staticClassId();
};

// Throws ert_RangeError "<signatureA>: section (x1, y1, x2, y2) is
// inverted" when x2 < x1 or y2 < y1.
void eim_checkSection(const char* signatureA, const ets_IntRect& sectionA);
// Throws ert_RangeError "<signatureA>: target size <w> x <h> is negative".
void eim_checkTargetSize(const char* signatureA, int32 widthA, int32 heightA);

// Checks the stored size of a pixel array read from |inA|: throws ert_Error
// "<signatureA>: stored size <w> x <h> is negative", or "... <w> x <h>
// pixels are more than the stream holds" when the pixels, at least
// |bytesPerPixelA| bytes each, do not fit the bytes left. The stored size is
// not taken as it stands: a negative or corrupt one would size the image
// with a negative count, or with gigabytes the stream never holds.
void eim_checkStoredSize(const char* signatureA, esm_InStream& inA, int32 widthA, int32 heightA,
                         int32 bytesPerPixelA);

// Draws |bitmapA| whole at (x, y) on a copy of |graphicsA|; a target that
// gives no copy throws ert_Error "<signatureA>: no copy of the drawing
// target".
void eim_drawOnCopy(const egr_Graphics& graphicsA, int32 xA, int32 yA, const egr_Bitmap& bitmapA,
                    const char* signatureA);

// The paint into a rectangle of the array images: a copy of |imageA|
// rescaled to |widthA| × |heightA| painted at (x, y); nothing for an image
// without pixels.
template <class Image>
void eim_paintRescaled(const Image& imageA, const egr_Graphics& graphicsA, int32 xA, int32 yA,
                       int32 widthA, int32 heightA) {
  if (imageA.size() == 0) return;
  Image scaledL;
  scaledL.rescale(imageA, widthA, heightA);
  scaledL.paint(graphicsA, xA, yA);
}

// The version after the class id of the plain image forms that store it
// bare: text "1.00 " (ebs_Version::write), binary the int32.
void eim_writeBareVersion(esm_OutStream& outA, int32 versionA);
// Reads it and refuses one newer than |versionA| (ebs_Version::checkNewer);
// a text stream may also hold the labelled line "<class name> version =
// 1.00" of earlier files. The stored version.
int32 eim_readBareVersion(esm_InStream& inA, const ebs_ClassId& cidA, int32 versionA);

// The stored sizes of the plain image forms: text "width = W\nheight =
// H\n", binary two int32.
void eim_writeStoredSizes(esm_OutStream& outA, int32 widthA, int32 heightA);
// Reads them (text after the labels) and checks them as
// eim_checkStoredSize does.
void eim_readStoredSizes(const char* signatureA, esm_InStream& inA, int32 bytesPerPixelA,
                         int32& widthA, int32& heightA);

// The low byte of a real value truncated toward zero; a value beyond the
// 32-bit integers (or NaN) gives the integer 0x80000000, low byte 0.
inline uint8 eim_truncLowByte(double valueA) {
  if (!(valueA > -2147483649.0 && valueA < 2147483648.0)) return 0;
  return static_cast<uint8>(static_cast<int32>(valueA));
}

#endif  // TARSEL_IMAGE_EIM_IMAGE_H_
