// The interface of the 3D geometric objects of the cluster library: centre,
// drawing and the transforms in place. It holds no data; its stored form is
// the object header and a version record.
#ifndef TARSEL_GRAPH_EGE_OBJECT3D_H_
#define TARSEL_GRAPH_EGE_OBJECT3D_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_int2dvec.h"

class egr_Graphics;
class ets_VectorMap3D;

class ege_Object3D : public ebs_Object {
 public:
  ege_Object3D() = default;
  ege_Object3D(const ege_Object3D&) = default;
  ~ege_Object3D() override = default;

  // Accepts 3D objects and copies nothing.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The header, then text "ege_Object3D version = 1.00 \n", binary the
  // version.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // The interface's own operations, in slot order.
  virtual ets_Float3DVec center() const = 0;
  // paint(graphicsA, offset x, offset y).
  virtual void paint(egr_Graphics& graphicsA, const ets_Int2DVec& offsetA) const;
  // Draws the object moved by (x, y); here it throws ert_NotImplementedError.
  virtual void paint(egr_Graphics& graphicsA, int32 xA, int32 yA) const;
  virtual void translate(const ets_Float3DVec& vecA) = 0;
  // Scaling by |factorA| about |centerA|.
  virtual void scale(float factorA, const ets_Float3DVec& centerA) = 0;
  virtual void map(const ets_VectorMap3D& mapA) = 0;

  // The record "ege_Object3D" (0x3005).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_GRAPH_EGE_OBJECT3D_H_
