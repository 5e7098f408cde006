// The interface of the 2D geometric objects of the cluster library: centre,
// drawing and the transforms in place. It holds no data; its stored form is
// the object header alone.
#ifndef TARSEL_GRAPH_EGE_OBJECT2D_H_
#define TARSEL_GRAPH_EGE_OBJECT2D_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_int2dvec.h"

class egr_Graphics;
class ets_FloatRect;
class ets_VectorMap2D;

class ege_Object2D : public ebs_Object {
 public:
  ege_Object2D() = default;
  ege_Object2D(const ege_Object2D&) = default;
  ~ege_Object2D() override = default;

  // Accepts 2D objects and copies nothing.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }

  // The interface's own operations, in slot order.
  virtual ets_Float2DVec center() const = 0;
  // paint(graphicsA, offset x, offset y).
  virtual void paint(egr_Graphics& graphicsA, const ets_Int2DVec& offsetA) const;
  // Draws the object moved by (x, y); here it throws ert_NotImplementedError.
  virtual void paint(egr_Graphics& graphicsA, int32 xA, int32 yA) const;
  virtual void translate(const ets_Float2DVec& vecA) = 0;
  // Scaling by |factorA| about |centerA|.
  virtual void scale(float factorA, const ets_Float2DVec& centerA) = 0;
  // Rotation by |angleA| radians about |centerA|.
  virtual void rotate(float angleA, const ets_Float2DVec& centerA) = 0;
  // |object2DA| expressed in a target grid laid over |sectionA|, and back.
  virtual void rescale(const ege_Object2D& object2DA, const ets_FloatRect& sectionA,
                       float tgtWidthA, float tgtHeightA) = 0;
  virtual void invRescale(const ege_Object2D& object2DA, const ets_FloatRect& sectionA,
                          float srcWidthA, float srcHeightA) = 0;
  virtual void map(const ets_VectorMap2D& mapA) = 0;

  // The record "ege_Object2D" (0x3001).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_GRAPH_EGE_OBJECT2D_H_
