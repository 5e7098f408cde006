// Contrast normalisation of grey images: every grey value mapped through
// the cumulative histogram of the whole image, of a rectangle or of a
// polygon region, so that the region's values spread over 0 to 255; and
// the summed-area table of a grey image.
#ifndef TARSEL_IMAGE_EIM_HISTEQUALIZATION_H_
#define TARSEL_IMAGE_EIM_HISTEQUALIZATION_H_

#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatpolygon.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_intrect.h"

class eim_ByteImage;
class eim_Image;
class eim_IntImage;

class eim_HistEqualization : public ebs_Object {
 public:
  eim_HistEqualization() = default;
  ~eim_HistEqualization() override = default;

  // Accepts histogram equalisations (there is nothing to copy).
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The class id and the version 1.00; reading refuses a newer one.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // Both images must be grey images (else ert_Error naming srcA's type,
  // nothing changed); |srcA| may be |dstA|. The histogram of the whole
  // image, of the rectangle or of the polygon, the mapping applied to the
  // whole image. An empty rectangle or a polygon of area 0 copies srcA.
  void equalize(const eim_Image& srcA, eim_Image& dstA) const;
  void equalize(const eim_Image& srcA, const ets_IntRect& rectA, eim_Image& dstA) const;
  void equalize(const eim_Image& srcA, const ets_FloatPolygon& polygonA, eim_Image& dstA) const;

  // 256 counts of the grey values: of every pixel; of the rectangle with
  // x2 and y2 lowered to the last column and row and x1 and y1 raised to 0
  // (so the image's last column and row never count); of the pixels (x, y)
  // of that bounded rectangle of the polygon's bounds that lie inside it.
  void histogram(const eim_ByteImage& imageA, ebs_IntArr& histA) const;
  void histogram(const eim_ByteImage& imageA, const ets_IntRect& rectA, ebs_IntArr& histA) const;
  void histogram(const eim_ByteImage& imageA, const ets_FloatPolygon& polygonA,
                 ebs_IntArr& histA) const;
  // |dstA| (of |srcA|'s size) takes every pixel of |srcA| mapped to
  // c × 255 / total, c the count of values up to it.
  void remap(const ebs_IntArr& histA, const eim_ByteImage& srcA, eim_ByteImage& dstA) const;

  // The record "eim_HistEqualization" (0x400b).
  static const ebs_ClassId& staticClassId();
};

// |dstA| (sized as |srcA|) takes at (x, y) the sum of the pixels of |srcA|
// at columns 0 to x and rows 0 to y, wrapping at 32 bits.
void eim_integralImage(const eim_ByteImage& srcA, eim_IntImage& dstA);

#endif  // TARSEL_IMAGE_EIM_HISTEQUALIZATION_H_
