// A 2D cluster whose points carry a radius each: discs in the plane. The
// radius array always holds one radius per point.
#ifndef TARSEL_GRAPH_EGE_BALLCLUSTER2D_H_
#define TARSEL_GRAPH_EGE_BALLCLUSTER2D_H_

#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvec.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster2d.h"

class ege_BallCluster2D : public ege_Cluster2D {
 public:
  ege_BallCluster2D() = default;
  ege_BallCluster2D(const ege_BallCluster2D& clusterA) : ert_RefCounted(), ege_Cluster2D() {
    operator=(clusterA);
  }
  ~ege_BallCluster2D() override = default;

  // Accepts ball clusters (radii and points) and other 2D clusters (points,
  // radius 0).
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // A ball cluster's radii come first, then the points.
  ege_BallCluster2D& operator=(const ege_Cluster2D& clusterA) override;
  ege_BallCluster2D& operator=(const ege_BallCluster2D& clusterA) {
    return operator=(static_cast<const ege_Cluster2D&>(clusterA));
  }
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The form of ege_Cluster2D, then text "ege_BallCluster2D version = 1.00
  // \nradius arr = <vector>\n", binary the version and the radii. A radius
  // count other than the point count is refused.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;

  using ege_Cluster2D::paint;
  // Green circles of the truncated radii at the rounded points moved by
  // (x, y), drawn on a copy of |graphicsA|.
  void paint(egr_Graphics& graphicsA, int32 xA, int32 yA) const override;
  using ege_Cluster2D::scale;
  // Radii and distances to |centerA| times |factorA|.
  void scale(float factorA, const ets_Float2DVec& centerA) override;
  // The radii scale by the mean of the two axis factors.
  void rescale(const ege_Object2D& object2DA, const ets_FloatRect& sectionA, float tgtWidthA,
               float tgtHeightA) override;
  void invRescale(const ege_Object2D& object2DA, const ets_FloatRect& sectionA, float srcWidthA,
                  float srcHeightA) override;
  // Radii times sqrt(|det|) of a matrix or an affine map's matrix, then
  // the points mapped.
  void map(const ets_VectorMap2D& mapA) override;
  using ege_Cluster2D::size;
  // New radii are 0; a reallocation of the radii sets them all to 0.
  void size(int32 sizeA) override;
  using ege_Cluster2D::append;
  // Another ball cluster's points bring their radii, others radius 0.
  void append(const ege_Cluster2D& clusterA) override;
  void append(const ets_Float2DVec& vecA) override;
  void copyVec(int32 iA, const ege_Cluster2D& otherA, int32 jA) override;

  // Scaling about the cluster's own centre.
  virtual void scale(float factorA);

  // The record "ege_BallCluster2D" (0x3004).
  static const ebs_ClassId& staticClassId();

  ets_FloatVec radiusArrE;

 private:
  // The radii scaled by |factorA|.
  void scaleRadii(float factorA);
};

#endif  // TARSEL_GRAPH_EGE_BALLCLUSTER2D_H_
