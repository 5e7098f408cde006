// The shape map that regularises a landmark graph with a linear shape
// model: the graph is brought into the frame of a reference graph, its
// layout completed to every reference node, projected onto the model's
// eigen rows (optionally only the first few), reconstructed and brought
// back.
#ifndef TARSEL_SCANFEATURE_VPF_EIGENSHAPEMAP_H_
#define TARSEL_SCANFEATURE_VPF_EIGENSHAPEMAP_H_

#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatmat.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvec.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialmap.h"

class vpf_EigenShapeMap : public egp_SpatialMap {
 public:
  vpf_EigenShapeMap() = default;
  vpf_EigenShapeMap(const vpf_EigenShapeMap& mapA) : ert_RefCounted(), egp_SpatialMap() {
    operator=(mapA);
  }
  ~vpf_EigenShapeMap() override = default;

  // Accepts eigen shape maps only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  egp_SpatialMap& operator=(const egp_SpatialMap& mapA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.00: "ref graph =", "avg =", "eigen mat =", "sub dim =", each
  // label padded to 12 characters. Reading refuses a model whose mean or
  // rows do not fit the reference graph ("inconsistent shape model"); the
  // map then keeps its fields.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  using egp_SpatialMap::map;
  // The regularised graph: a copy of the reference graph with the
  // reconstructed positions. Input nodes the reference lacks are dropped.
  void map(const egp_SpatialGraph& inGraphA, egp_SpatialGraph& outGraphA) const override;
  virtual vpf_EigenShapeMap& operator=(const vpf_EigenShapeMap& mapA);

  // Throws "inconsistent shape model" unless the mean holds 2 values per
  // reference node and every eigen row as many.
  void checkModel(const char* signatureA) const;

  // The record "vpf_EigenShapeMap" (0x41C016).
  static const ebs_ClassId& staticClassId();

  egp_SpatialGraph refGraphE;
  ets_FloatVec avgE;
  ets_FloatMat eigenMatE;
  // Components kept; 0 or less, or more than the rows, keeps all.
  int32 subDimE = -1;
};

#endif  // TARSEL_SCANFEATURE_VPF_EIGENSHAPEMAP_H_
