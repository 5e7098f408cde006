// A 2D cluster: an ordered set of points in the plane (the landmarks of a
// face graph, the centres of a radial-basis-function map), with transforms
// in place, grids, drawing, its stored form, and the estimation of the
// affine map that carries it onto another cluster of the same size.
// Indices are not checked: callers keep them in range.
#ifndef TARSEL_GRAPH_EGE_CLUSTER2D_H_
#define TARSEL_GRAPH_EGE_CLUSTER2D_H_

#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_alttype.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dalt.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatrect.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_object2d.h"

class ege_Cluster3D;

class ege_Cluster2D : public ert_TmplArr<ets_Float2DVec>, public ege_Object2D {
 public:
  ege_Cluster2D() = default;
  ege_Cluster2D(const ege_Cluster2D& clusterA)
      : ert_RefCounted(), ert_TmplArr<ets_Float2DVec>(), ege_Object2D() {
    operator=(clusterA);
  }
  // The x and y of every point of |clusterA|.
  explicit ege_Cluster2D(const ege_Cluster3D& clusterA);
  ~ege_Cluster2D() override = default;

  // Accepts 2D clusters (through the typed assignment) and 3D clusters
  // (the x and y of every point).
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // The same class id, count and points (within the relative tolerance).
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Text "ege_Cluster2D 1.00 size = <n>\n" and one point a line; binary
  // the header, the version, the count and the points.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override { ert_TmplArr<ets_Float2DVec>::free(); }

  // The mean of the points (summed in extended precision); (0, 0) when
  // there are none.
  ets_Float2DVec center() const override;
  using ege_Object2D::paint;
  // Dots of radius 2 in green at the rounded points moved by (x, y), drawn
  // on a copy of |graphicsA|.
  void paint(egr_Graphics& graphicsA, int32 xA, int32 yA) const override;
  void translate(const ets_Float2DVec& vecA) override;
  void scale(float factorA, const ets_Float2DVec& centerA) override;
  void rotate(float angleA, const ets_Float2DVec& centerA) override;
  // |object2DA|, which must be a cluster, in a |tgtWidthA| × |tgtHeightA|
  // grid laid over |sectionA|; invRescale is the way back.
  void rescale(const ege_Object2D& object2DA, const ets_FloatRect& sectionA, float tgtWidthA,
               float tgtHeightA) override;
  void invRescale(const ege_Object2D& object2DA, const ets_FloatRect& sectionA, float srcWidthA,
                  float srcHeightA) override;
  // Every point replaced by its image.
  void map(const ets_VectorMap2D& mapA) override;

  // The cluster's own operations, in slot order.
  virtual ege_Cluster2D& operator=(const ege_Cluster2D& clusterA);
  // Resizes without asking to keep the points: they survive only when no
  // reallocation is needed.
  virtual void size(int32 sizeA);
  // The capacity at least doubles when it is full, so appending one point
  // at a time costs amortised constant time.
  virtual void append(const ege_Cluster2D& clusterA);
  virtual void append(const ets_Float2DVec& vecA);
  virtual void grid(float x0A, float y0A, int32 nxA, int32 nyA, float stepA);
  // nx × ny points from the minimum to the maximum corner (one point: at
  // the minimum corner).
  virtual void grid(const ets_FloatRect& rectA, int32 nxA, int32 nyA);
  // Point j + i × nx at (x0 + j × dx, y0 + i × dy): x runs fastest.
  virtual void grid(float x0A, float y0A, int32 nxA, int32 nyA, float dxA, float dyA);
  // Point i := point j of |otherA|.
  virtual void copyVec(int32 iA, const ege_Cluster2D& otherA, int32 jA);

  int32 size() const { return sizeE; }
  // Over all points; (0, 0, 0, 0) for an empty cluster.
  ets_FloatRect boundingBox() const;
  // sqrt(mean squared distance from the centre); 0 below 2 points.
  float rmsRadius() const;
  // The map of |altTypeA| that carries these points onto |clusterA|'s,
  // pair by pair, estimated in least squares or from the spreads (see the
  // definition). Clusters of different sizes and ets_TRANS_SCALE_XYZ
  // throw.
  ets_Float2DAlt alt(const ege_Cluster2D& clusterA, ets_AltType altTypeA) const;

  // The record "ege_Cluster2D" (0x3002).
  static const ebs_ClassId& staticClassId();

 private:
  // The source of rescale and invRescale: a cluster, else the error of
  // |functionA| ("rescale", "invRescale").
  static const ege_Cluster2D& rescaleSource(const ege_Object2D& object2DA, const char* signatureA);
};

#endif  // TARSEL_GRAPH_EGE_CLUSTER2D_H_
