// The module that derives the toolkit's graph and bounding box from the
// carrier's main landmark graph: either selected nodes copied in the
// requested order up to a maximum count, or a stored template graph fitted
// onto the main graph.
#ifndef TARSEL_FACEFINDER_VFR_TOOLKITGRAPHCREATOR_H_
#define TARSEL_FACEFINDER_VFR_TOOLKITGRAPHCREATOR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_flags32.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_rbfmap2d.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/modules/processing/epi_module.h"

class vfr_ToolkitGraphCreator : public epi_Module {
 public:
  vfr_ToolkitGraphCreator() = default;
  vfr_ToolkitGraphCreator(const vfr_ToolkitGraphCreator& otherA) : ert_RefCounted(), epi_Module() {
    operator=(static_cast<const ebs_Object&>(otherA));
  }
  ~vfr_ToolkitGraphCreator() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The module part, "vfr_ToolkitGraphCreator version = 1.02", then
  // "id arr =", "group bf mask =", "max nodes =" (from 1.01) and "out graph
  // ref =" (from 1.02). A template that is no spatial graph is refused.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void inProcess() const override;
  epi_Module& operator=(const epi_Module& moduleA) override {
    operator=(static_cast<const ebs_Object&>(moduleA));
    return *this;
  }

  // The record "vfr_ToolkitGraphCreator" (0x40100B).
  static const ebs_ClassId& staticClassId();

  ebs_IntArr idArrE;
  ebs_Flags32 groupMaskE;
  int32 maxNodesE = 3;
  // An egp_SpatialGraph, or empty.
  ebs_ObjectRef outGraphE;
};

// The template's nodes moved by the map from its common nodes (equal ids) to
// those of |graphA| (linear radial basis, rigid-with-mirror affine part),
// set up in |mapA|: x and y mapped, z set to 0. Too few common nodes throw
// the map's error.
void vfr_fitTemplate(const egp_SpatialGraph& graphA, egp_SpatialGraph& templateA,
                     ege_RBFMap2D& mapA);

#endif  // TARSEL_FACEFINDER_VFR_TOOLKITGRAPHCREATOR_H_
