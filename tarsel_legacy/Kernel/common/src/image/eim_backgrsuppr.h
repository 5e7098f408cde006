// The interface of the background suppressors: objects that tone down the
// background of an image around a region of interest, given by a rectangle
// with a band width, by a band width along the image border, or by a
// polygon, so that later stages see the face rather than its surroundings.
#ifndef TARSEL_IMAGE_EIM_BACKGRSUPPR_H_
#define TARSEL_IMAGE_EIM_BACKGRSUPPR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_intpolygon.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_intrect.h"

class eim_Image;

class eim_BackgrSuppr : public ebs_Object {
 public:
  eim_BackgrSuppr() = default;
  ~eim_BackgrSuppr() override = default;

  // Leaves the object as it is (no class check, nothing copied).
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }

  // The suppression method (the tone-down suppressor: 1).
  virtual int32 suppressorType() const = 0;
  // The tone decrease factor of implementations that have one; these
  // defaults throw ert_NotImplementedError.
  virtual void toneDecFactor(double factorA);
  virtual double toneDecFactor() const;
  // Relative to the rectangle with the band width |widthA|, into |dstImageA|
  // or in place.
  virtual void suppress(const eim_Image& srcImageA, const ets_IntRect& rectA, int32 widthA,
                        eim_Image& dstImageA) const = 0;
  virtual void suppress(eim_Image& imageA, const ets_IntRect& rectA, int32 widthA) const = 0;
  // With a band |widthA| along the image border.
  virtual void suppress(const eim_Image& srcImageA, int32 widthA, eim_Image& dstImageA) const = 0;
  virtual void suppress(eim_Image& imageA, int32 widthA) const = 0;
  // Outside the polygon.
  virtual void suppress(const eim_Image& srcImageA, const ets_IntPolygon& polygonA,
                        eim_Image& dstImageA) const = 0;
  virtual void suppress(eim_Image& imageA, const ets_IntPolygon& polygonA) const = 0;

  // The record "eim_BackgrSuppr" (0x4003).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_IMAGE_EIM_BACKGRSUPPR_H_
