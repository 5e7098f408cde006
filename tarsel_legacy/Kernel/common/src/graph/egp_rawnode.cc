/*
 * Copies, compares, writes and reads a graph node made of an id and group bits; text and binary
 * forms hold the same two values in the same order, so a change to write() needs its match in
 * read().
 */
#include "tarsel_legacy/Kernel/common/src/graph/egp_rawnode.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& egp_RawNode::staticClassId() { return egp_classIdArr[0x0d]; }

ebs_Object& egp_RawNode::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<egp_RawNode>(
      objectA, "ebs_Object& egp_RawNode::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

egp_RawNode& egp_RawNode::operator=(const egp_RawNode& nodeA) {
  idE = nodeA.idE;
  groupsE = nodeA.groupsE;
  return *this;
}

bool egp_RawNode::operator==(const ebs_Object& objectA) const {
  // An object of a derived class passes too, and whatever it adds takes no part in the comparison.
  if (!objectA.classId().isDerivedFrom(staticClassId())) return false;
  const egp_RawNode* nodeL = dynamic_cast<const egp_RawNode*>(&objectA);
  return nodeL != nullptr && nodeL->idE == idE && nodeL->groupsE.value() == groupsE.value();
}

esm_OutStream& egp_RawNode::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  if (outA.ascii()) outA.write("id = ");
  outA.write(idE);
  if (outA.ascii()) outA.write("\ngroup bit field = ");
  outA.write(groupsE.value());
  if (outA.ascii()) outA.write("\n");
  return outA;
}

esm_InStream& egp_RawNode::read(esm_InStream& inA) {
  ebs_ClassId storedL;
  storedL.detect(inA);
  if (storedL.idE != 0 && storedL.isDerivedFrom(staticClassId())) ebs_Object::read(inA);
  uint32 groupsL = 0;
  if (inA.ascii()) {
    inA.check("id =");
    inA.read(idE);
    inA.check("group bit field =");
    if (!inA.match("no groups")) inA.read(groupsL);
  } else {
    inA.read(idE);
    inA.read(groupsL);
  }
  // After "no groups" groupsL is still 0 and the node ends with 0x80000000; a stored 5 becomes
  // 0x80000005.
  groupsE = ebs_Flags32(groupsL | 0x80000000u);
  return inA;
}
