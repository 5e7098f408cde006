/*
 * Assigns, compares and stores a landmark node by letting the raw node handle its own fields first
 * and then dealing with the position. The raw part leads in write() and read() alike, so the two
 * must change together.
 */
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialnode.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

const ebs_ClassId& egp_SpatialNode::staticClassId() { return egp_classIdArr[0x0f]; }

ebs_Object& egp_SpatialNode::operator=(const ebs_Object& objectA) {
  const egp_SpatialNode* nodeL = objectA.classId().isDerivedFrom(staticClassId())
                                     ? dynamic_cast<const egp_SpatialNode*>(&objectA)
                                     : nullptr;
  // The typed overload is chosen here, which copies the position too; for another class the
  // position keeps its old value.
  if (nodeL != nullptr) return operator=(*nodeL);
  return egp_RawNode::operator=(objectA);
}

egp_SpatialNode& egp_SpatialNode::operator=(const egp_SpatialNode& nodeA) {
  egp_RawNode::operator=(static_cast<const egp_RawNode&>(nodeA));
  positionE = nodeA.positionE;
  return *this;
}

bool egp_SpatialNode::operator==(const ebs_Object& objectA) const {
  if (objectA.classId().isDerivedFrom(staticClassId())) {
    const egp_SpatialNode* nodeL = dynamic_cast<const egp_SpatialNode*>(&objectA);
    return nodeL != nullptr && egp_RawNode::operator==(objectA) && positionE == nodeL->positionE;
  }
  // The test runs in the opposite direction to the one above: it accepts a raw node or one of its
  // bases, while an unrelated class or a sibling derived from the raw node compares unequal.
  if (egp_RawNode::staticClassId().isDerivedFrom(objectA.classId())) {
    return egp_RawNode::operator==(objectA);
  }
  return false;
}

esm_OutStream& egp_SpatialNode::write(esm_OutStream& outA) const {
  egp_RawNode::write(outA);
  if (outA.ascii()) outA.write("position ");
  positionE.write(outA);
  if (outA.ascii()) {
    outA.write("\n");
  } else {
    // This is the flag that read() tests after the position; writing true would make the stream
    // unreadable.
    outA.write(false);
  }
  return outA;
}

esm_InStream& egp_SpatialNode::read(esm_InStream& inA) {
  egp_RawNode::read(inA);
  if (inA.ascii()) {
    inA.check("position");
    inA.check("(");
    inA.read(positionE.xE);
    inA.check(",");
    inA.read(positionE.yE);
    // Clearing z first keeps a reused node from retaining its former depth: "( 3, 4 )" gives z =
    // 0, "( 3, 4, 5 )" gives 5.
    positionE.zE = 0;
    if (inA.match(",")) inA.read(positionE.zE);
    inA.check(")");
  } else {
    positionE.read(inA);
    bool oldL = false;
    inA.read(oldL);
    if (oldL) throw ert_Error("egp_SpatialNode::read( esm_InStream&, esm_IOType ): old file format");
  }
  return inA;
}
