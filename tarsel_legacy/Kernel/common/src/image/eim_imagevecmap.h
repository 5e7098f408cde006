// The interface of every map from an image to a float vector. It holds no
// data; its stored form is the object header alone.
#ifndef TARSEL_IMAGE_EIM_IMAGEVECMAP_H_
#define TARSEL_IMAGE_EIM_IMAGEVECMAP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvec.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_image.h"

class eim_ImageVecMap : public ebs_Object {
 public:
  eim_ImageVecMap() = default;
  eim_ImageVecMap(const eim_ImageVecMap&) = default;
  ~eim_ImageVecMap() override = default;

  // Accepts image-to-vector maps and hands them to the typed assignment.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for every image-to-vector map.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }

  // The interface's own operations, in slot order.
  // The typed assignment; here it copies nothing.
  virtual eim_ImageVecMap& operator=(const eim_ImageVecMap&) { return *this; }
  // The image of |imageA|, by value: both forms fill a new vector through
  // the third.
  virtual ets_FloatVec operator*(const eim_Image& imageA) const;
  virtual ets_FloatVec map(const eim_Image& imageA) const;
  virtual void map(const eim_Image& imageA, ets_FloatVec& vecA) const = 0;

  // The record "eim_ImageVecMap" (0x401e).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_IMAGE_EIM_IMAGEVECMAP_H_
