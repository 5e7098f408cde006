// A landmark node: the raw node's id and group bits and a 3D position (x
// to the right and y downwards in image pixels, z the depth).
#ifndef TARSEL_GRAPH_EGP_SPATIALNODE_H_
#define TARSEL_GRAPH_EGP_SPATIALNODE_H_

#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dvec.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_rawnode.h"

class egp_SpatialNode : public egp_RawNode {
 public:
  egp_SpatialNode() = default;
  egp_SpatialNode(const egp_SpatialNode& nodeA) : ert_RefCounted(), egp_RawNode() {
    operator=(nodeA);
  }
  ~egp_SpatialNode() override = default;

  // A spatial node copies its raw fields and position; another node only
  // its raw fields.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  egp_SpatialNode& operator=(const egp_SpatialNode& nodeA);
  // Against a spatial node: equal raw fields and positions (relative
  // tolerance); against a raw node (or base) the raw comparison.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Text: the raw node's form, then "position ( x, y, z )\n" (reading also
  // takes "( x, y )" with z = 0); binary the raw node, the position and a
  // bool false. A stored true is the old file format, which is refused.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // The record "egp_SpatialNode" (0x700f).
  static const ebs_ClassId& staticClassId();

  ets_Float3DVec positionE;
};

#endif  // TARSEL_GRAPH_EGP_SPATIALNODE_H_
