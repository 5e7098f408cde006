// A landmark node that holds a reference to any library object.
#ifndef TARSEL_GRAPH_EGP_OBJNODE_H_
#define TARSEL_GRAPH_EGP_OBJNODE_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialnode.h"

class egp_ObjNode : public egp_SpatialNode {
 public:
  egp_ObjNode() = default;
  egp_ObjNode(const egp_ObjNode& nodeA) : ert_RefCounted(), egp_SpatialNode() { operator=(nodeA); }
  ~egp_ObjNode() override = default;

  // An object node is copied whole, a spatial node gives the spatial part,
  // another node its raw fields.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // The spatial part, then the object reference (a clone of the object).
  egp_ObjNode& operator=(const egp_ObjNode& nodeA);
  // The spatial part only.
  egp_ObjNode& assignSpatial(const egp_SpatialNode& nodeA);
  // The spatial part, then a new object of the source object's class made
  // by class id and copied from it with copy.
  egp_ObjNode& assignDeep(const egp_ObjNode& nodeA);
  // Against an object node: spatial equality and equal references; against
  // a spatial node (or base) the spatial comparison.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The spatial node's form followed by the object reference's.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Releases the object.
  void free() override { objectRefE.clear(); }

  // The record "egp_ObjNode" (0x7008).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef objectRefE;
};

#endif  // TARSEL_GRAPH_EGP_OBJNODE_H_
