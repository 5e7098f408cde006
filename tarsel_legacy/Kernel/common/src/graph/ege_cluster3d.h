// A 3D cluster: an ordered set of points in space, with transforms in
// place, grids, drawing of its projection, its stored form, and the
// estimation of the affine map that carries it onto another cluster of the
// same size. Indices are not checked: callers keep them in range.
#ifndef TARSEL_GRAPH_EGE_CLUSTER3D_H_
#define TARSEL_GRAPH_EGE_CLUSTER3D_H_

#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_alttype.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dalt.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_object3d.h"

class ege_Cluster3D : public ert_TmplArr<ets_Float3DVec>, public ege_Object3D {
 public:
  ege_Cluster3D() = default;
  ege_Cluster3D(const ege_Cluster3D& clusterA)
      : ert_RefCounted(), ert_TmplArr<ets_Float3DVec>(), ege_Object3D() {
    operator=(clusterA);
  }
  ~ege_Cluster3D() override = default;

  // Accepts 3D clusters (the typed assignment) and 2D clusters (z = 0).
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // The same class id, count and points (within the relative tolerance).
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The form of ege_Object3D, then text "version nr. of ege_Cluster3D =
  // 1.00 \nsize = <n>\n" and one point a line; binary the version, the
  // count and the points.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override { ert_TmplArr<ets_Float3DVec>::free(); }

  // The mean of the points (summed in extended precision); (0, 0, 0) when
  // there are none.
  ets_Float3DVec center() const override;
  using ege_Object3D::paint;
  // Dots of radius 2 in green at the rounded (x, y) of the points moved by
  // (x, y), drawn on a copy of |graphicsA|.
  void paint(egr_Graphics& graphicsA, int32 xA, int32 yA) const override;
  // When two components of |vecA| are 0 only the third coordinate changes.
  void translate(const ets_Float3DVec& vecA) override;
  void scale(float factorA, const ets_Float3DVec& centerA) override;
  // Every point replaced by its image.
  void map(const ets_VectorMap3D& mapA) override;

  // The cluster's own operations, in slot order.
  // Resizes without asking to keep the points: they survive only when no
  // reallocation is needed.
  virtual void size(int32 sizeA);
  virtual void append(const ege_Cluster3D& clusterA);
  // The capacity doubles when it is full.
  virtual void append(const ets_Float3DVec& vecA);
  virtual void grid(float x0A, float y0A, float z0A, int32 nxA, int32 nyA, int32 nzA, float stepA);
  // nx × ny × nz points, x running fastest, then y, then z.
  virtual void grid(float x0A, float y0A, float z0A, int32 nxA, int32 nyA, int32 nzA, float dxA,
                    float dyA, float dzA);
  // Point i := point j of |otherA|.
  virtual void copyVec(int32 iA, const ege_Cluster3D& otherA, int32 jA);

  ege_Cluster3D& operator=(const ege_Cluster3D& clusterA);
  int32 size() const { return sizeE; }
  // The map of |altTypeA| that carries these points onto |clusterA|'s, pair
  // by pair (see the definition). Clusters of different sizes and the
  // mirror and L2 kinds throw. ets_RIGID takes U Vᵀ of the cross matrix's
  // decomposition as it is, so a mirrored point set may give a reflection.
  ets_Float3DAlt alt(const ege_Cluster3D& clusterA, ets_AltType altTypeA) const;

  // The record "ege_Cluster3D" (0x3006).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_GRAPH_EGE_CLUSTER3D_H_
