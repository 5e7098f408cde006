// The interface of the library's 3D transformations. It holds no data; its
// stored form is the object header alone.
#ifndef TARSEL_GEOMETRY_ETS_VECTORMAP3D_H_
#define TARSEL_GEOMETRY_ETS_VECTORMAP3D_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dvec.h"

class ets_VectorMap3D : public ebs_Object {
 public:
  ets_VectorMap3D() = default;
  ets_VectorMap3D(const ets_VectorMap3D&) = default;
  ~ets_VectorMap3D() override = default;

  // Accepts 3D maps and copies nothing.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }

  // The interface's own operations, in slot order.
  // The image of |vecA|: map(vecA).
  virtual ets_Float3DVec operator*(const ets_Float3DVec& vecA) const;
  // Writes the image of |inA| into |outA|, which may be |inA| itself.
  virtual const ets_VectorMap3D& map(const ets_Float3DVec& inA, ets_Float3DVec& outA) const = 0;
  // The image, by value, through map(inA, outA).
  virtual ets_Float3DVec map(const ets_Float3DVec& vecA) const;

  // The record "ets_VectorMap3D" (0x1022).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_GEOMETRY_ETS_VECTORMAP3D_H_
