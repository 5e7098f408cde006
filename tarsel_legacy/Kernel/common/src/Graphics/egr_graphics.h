// The drawing target that the paint operations of the library draw on. No
// implementation comes with the library: what the operations render is up
// to the class that implements them; painting takes a copy of the target
// (clone) and draws on it.
#ifndef TARSEL_GRAPHICS_EGR_GRAPHICS_H_
#define TARSEL_GRAPHICS_EGR_GRAPHICS_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"

class egr_Bitmap;

class egr_Graphics : public ebs_Object {
 public:
  egr_Graphics() = default;
  egr_Graphics(const egr_Graphics&) = default;
  ~egr_Graphics() override = default;

  // Accepts drawing targets and copies nothing.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }

  // The size of the area drawn on, in pixels.
  virtual int32 width() const = 0;
  virtual int32 height() const = 0;
  // The drawing colour, each part 0 to 255.
  virtual void setColor(int32 redA, int32 greenA, int32 blueA) = 0;
  virtual void drawLine(int32 x1A, int32 y1A, int32 x2A, int32 y2A) = 0;
  // The outline of the rectangle of |widthA| by |heightA| pixels whose
  // top-left pixel is (x, y).
  virtual void drawRect(int32 xA, int32 yA, int32 widthA, int32 heightA) = 0;
  virtual void drawCircle(int32 xA, int32 yA, int32 radiusA) = 0;
  // A filled dot.
  virtual void drawDot(int32 xA, int32 yA, int32 radiusA) = 0;
  // The source rectangle (srcX, srcY, srcWidth, srcHeight) of |bitmapA|
  // drawn into the destination rectangle (x, y, width, height).
  virtual void drawBitmap(int32 xA, int32 yA, int32 widthA, int32 heightA,
                          const egr_Bitmap& bitmapA, int32 srcXA, int32 srcYA, int32 srcWidthA,
                          int32 srcHeightA) = 0;

  // The record "egr_Graphics" (0x2005).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_GRAPHICS_EGR_GRAPHICS_H_
