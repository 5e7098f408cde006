// A radial-basis-function map of the plane: the affine map fitted to the
// pairs of a source and a destination cluster, plus one weighted radial
// kernel per source point, so that each source point lands on its
// destination (when the kernel matrix is regular) and the plane between
// them is interpolated smoothly. The fit runs lazily, on the first use
// after a change.
#ifndef TARSEL_GRAPH_EGE_RBFMAP2D_H_
#define TARSEL_GRAPH_EGE_RBFMAP2D_H_

#include "tarsel_legacy/Kernel/common/src/geometry/ets_alttype.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dalt.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_vectormap2d.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster2d.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_rbffit.h"

class ege_RBFMap2D : public ets_VectorMap2D {
 public:
  ege_RBFMap2D() = default;
  ege_RBFMap2D(const ege_RBFMap2D& mapA) : ert_RefCounted(), ets_VectorMap2D() {
    operator=(mapA);
  }
  ~ege_RBFMap2D() override = default;

  // Accepts radial-basis-function maps (through the typed assignment).
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // The same class id, kernel, affine kind, sigma (exactly) and clusters.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Text "ege_RBFMap2D version = 1.01 \nsrc cluster = <cluster>\ndst
  // cluster = <cluster>\ntype = <name>\nalt type = <name>\nsigma = <s>\n";
  // binary the same fields. The weights and the affine part are not
  // stored: reading marks them for recomputation.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Frees both clusters and the weights.
  void free() override;

  using ets_VectorMap2D::map;
  // Fits first when needed; |inA| and |outA| may be the same vector.
  const ets_VectorMap2D& map(const ets_Float2DVec& inA, ets_Float2DVec& outA) const override;

  // Copies clusters, kernel, affine kind and sigma; the fit is redone on
  // the next use.
  ege_RBFMap2D& operator=(const ege_RBFMap2D& mapA);
  // Unless |forceA|, a cluster equal to the present one changes nothing.
  void setSrcCluster(const ege_Cluster2D& clusterA, bool forceA = false);
  void setDstCluster(const ege_Cluster2D& clusterA, bool forceA = false);
  void setType(ege_RBFType typeA);
  void setAltType(ets_AltType altTypeA);
  // Fits the affine part and the weights to the present clusters.
  void init() const;
  // The affine part (fitted first when needed).
  const ets_Float2DAlt& alt() const;

  ege_RBFType type() const { return fitE.typeE; }
  ets_AltType altType() const { return fitE.altTypeE; }
  float sigma() const { return fitE.sigmaE; }
  const ege_Cluster2D& srcCluster() const { return fitE.srcClusterE; }
  const ege_Cluster2D& dstCluster() const { return fitE.dstClusterE; }
  const ebs_FloatArr& xCoeffs() const { return fitE.coeffsE[0]; }
  const ebs_FloatArr& yCoeffs() const { return fitE.coeffsE[1]; }
  bool initialized() const { return fitE.fittedE; }

  // The record "ege_RBFMap2D" (0x300e).
  static const ebs_ClassId& staticClassId();

 private:
  mutable ege_RBFFit<ege_Cluster2D, ets_Float2DAlt, 2> fitE;
};

#endif  // TARSEL_GRAPH_EGE_RBFMAP2D_H_
