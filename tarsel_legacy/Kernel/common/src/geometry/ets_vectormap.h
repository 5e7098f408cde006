// The interface of every map from one n-dimensional float vector to
// another: matrices, affine maps, chains and the normaliser. It holds no
// data; its stored form is the object header alone.
#ifndef TARSEL_GEOMETRY_ETS_VECTORMAP_H_
#define TARSEL_GEOMETRY_ETS_VECTORMAP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvec.h"

class ets_VectorMap : public ebs_Object {
 public:
  ets_VectorMap() = default;
  ets_VectorMap(const ets_VectorMap&) = default;
  ~ets_VectorMap() override = default;

  // Accepts maps and hands them to the typed assignment.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for every map.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }

  // The interface's own operations, in slot order.
  // The typed assignment; here it copies nothing.
  virtual ets_VectorMap& operator=(const ets_VectorMap& mapA);
  // Writes the image of |inVecA| into |outVecA|.
  virtual const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const = 0;
  // The image, by value, through map(inVecA, outVecA).
  virtual ets_FloatVec map(const ets_FloatVec& inVecA) const;

  // The record "ets_VectorMap" (0x1023).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_GEOMETRY_ETS_VECTORMAP_H_
