// The interface of every 2D transformation of the library: matrices,
// affine maps, radial-basis-function maps and chains of maps. It holds no
// data; its stored form is the object header alone.
#ifndef TARSEL_GEOMETRY_ETS_VECTORMAP2D_H_
#define TARSEL_GEOMETRY_ETS_VECTORMAP2D_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dvec.h"

class ege_Cluster2D;

class ets_VectorMap2D : public ebs_Object {
 public:
  ets_VectorMap2D() = default;
  ets_VectorMap2D(const ets_VectorMap2D&) = default;
  ~ets_VectorMap2D() override = default;

  // Accepts maps and hands them to the typed assignment.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }

  // The interface's own operations, in slot order.
  // The typed assignment; here it copies nothing.
  virtual ets_VectorMap2D& operator=(const ets_VectorMap2D& mapA);
  // The image of |vecA|: map(vecA).
  virtual ets_Float2DVec operator*(const ets_Float2DVec& vecA) const;
  // Writes the image of |inA| into |outA|, which may be |inA| itself.
  virtual const ets_VectorMap2D& map(const ets_Float2DVec& inA, ets_Float2DVec& outA) const = 0;
  // The image, by value, through map(inA, outA).
  virtual ets_Float2DVec map(const ets_Float2DVec& vecA) const;

  // Makes |outA| the image of every point of |inA|, index by index; |outA|
  // may be |inA|. Defined with the clusters (tarsel_graph).
  void map(const ege_Cluster2D& inA, ege_Cluster2D& outA) const;

  // The record "ets_VectorMap2D" (0x1021).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_GEOMETRY_ETS_VECTORMAP2D_H_
