// A radial-basis-function map of space: the 3D counterpart of ege_RBFMap2D.
// The fit runs when the map is assigned; a map that was only read fits on
// its first use.
#ifndef TARSEL_GRAPH_EGE_RBFMAP3D_H_
#define TARSEL_GRAPH_EGE_RBFMAP3D_H_

#include "tarsel_legacy/Kernel/common/src/geometry/ets_alttype.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dalt.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_vectormap3d.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster3d.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_rbffit.h"

class ege_RBFMap3D : public ets_VectorMap3D {
 public:
  ege_RBFMap3D() = default;
  ege_RBFMap3D(const ege_RBFMap3D& mapA) : ert_RefCounted(), ets_VectorMap3D() {
    operator=(mapA);
  }
  ~ege_RBFMap3D() override = default;

  // Accepts radial-basis-function maps (through the typed assignment).
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // The same class id, kernel, affine kind, sigma (exactly) and clusters.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The form of ege_RBFMap2D under "ege_RBFMap3D version = 1.01 ", with 3D
  // clusters. Reading drops the weights.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Frees both clusters and the weights.
  void free() override;

  using ets_VectorMap3D::map;
  // Fits first when the map was read and not fitted since; |inA| and
  // |outA| may be the same vector.
  const ets_VectorMap3D& map(const ets_Float3DVec& inA, ets_Float3DVec& outA) const override;

  // Copies clusters, kernel, affine kind and sigma, then fits.
  ege_RBFMap3D& operator=(const ege_RBFMap3D& mapA);
  // Fits the affine part and the weights to the present clusters.
  void init() const;

  ege_RBFType type() const { return fitE.typeE; }
  ets_AltType altType() const { return fitE.altTypeE; }
  float sigma() const { return fitE.sigmaE; }
  const ege_Cluster3D& srcCluster() const { return fitE.srcClusterE; }
  const ege_Cluster3D& dstCluster() const { return fitE.dstClusterE; }
  const ets_Float3DAlt& alt() const { return fitE.altE; }
  const ebs_FloatArr& zCoeffs() const { return fitE.coeffsE[2]; }

  // The record "ege_RBFMap3D" (0x300b).
  static const ebs_ClassId& staticClassId();

 private:
  mutable ege_RBFFit<ege_Cluster3D, ets_Float3DAlt, 3> fitE;
};

#endif  // TARSEL_GRAPH_EGE_RBFMAP3D_H_
