/*
 * Copies, compares and stores a landmark node with its object. The spatial part goes through
 * egp_SpatialNode in each operation, and objectRefE is then handled here. assignDeep differs from
 * plain assignment in building the new object itself.
 */
#include "tarsel_legacy/Kernel/common/src/graph/egp_objnode.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

const ebs_ClassId& egp_ObjNode::staticClassId() { return egp_classIdArr[0x08]; }

ebs_Object& egp_ObjNode::operator=(const ebs_Object& objectA) {
  // The most derived class is tested first, because an object node would also pass the spatial
  // test and lose its object.
  if (objectA.classId().isDerivedFrom(staticClassId())) {
    if (const auto* nodeL = dynamic_cast<const egp_ObjNode*>(&objectA)) return operator=(*nodeL);
  }
  if (objectA.classId().isDerivedFrom(egp_SpatialNode::staticClassId())) {
    if (const auto* nodeL = dynamic_cast<const egp_SpatialNode*>(&objectA)) {
      return assignSpatial(*nodeL);
    }
  }
  return egp_RawNode::operator=(objectA);
}

egp_ObjNode& egp_ObjNode::operator=(const egp_ObjNode& nodeA) {
  if (&nodeA == this) return *this;
  assignSpatial(nodeA);
  objectRefE = nodeA.objectRefE;
  return *this;
}

egp_ObjNode& egp_ObjNode::assignSpatial(const egp_SpatialNode& nodeA) {
  egp_SpatialNode::operator=(nodeA);
  return *this;
}

egp_ObjNode& egp_ObjNode::assignDeep(const egp_ObjNode& nodeA) {
  if (&nodeA == this) return *this;
  assignSpatial(nodeA);
  if (!nodeA.objectRefE.ptrE) {
    // Without this the target would keep its old object beside the new spatial part.
    objectRefE.clear();
    return *this;
  }
  ebs_ObjectPtr copyL;
  // The object is made from the source object's run-time class, so copy meets a target of the same
  // class.
  copyL.create(nodeA.objectRefE.ptrE->classId());
  copyL->copy(*nodeA.objectRefE.ptrE);
  objectRefE.ptrE = copyL;
  return *this;
}

bool egp_ObjNode::operator==(const ebs_Object& objectA) const {
  if (objectA.classId().isDerivedFrom(staticClassId())) {
    const auto* nodeL = dynamic_cast<const egp_ObjNode*>(&objectA);
    return nodeL != nullptr && egp_SpatialNode::operator==(objectA) &&
           objectRefE == nodeL->objectRefE;
  }
  // Accepts the spatial class and its bases; the object is then left out of the comparison.
  if (egp_SpatialNode::staticClassId().isDerivedFrom(objectA.classId())) {
    return egp_SpatialNode::operator==(objectA);
  }
  return false;
}

esm_OutStream& egp_ObjNode::write(esm_OutStream& outA) const {
  egp_SpatialNode::write(outA);
  objectRefE.write(outA);
  return outA;
}

esm_InStream& egp_ObjNode::read(esm_InStream& inA) {
  // The order must match write, as the reference directly follows the spatial part.
  egp_SpatialNode::read(inA);
  objectRefE.read(inA);
  return inA;
}
