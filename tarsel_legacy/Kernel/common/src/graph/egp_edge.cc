/*
 * Streams an edge as its two node indices. The node pointers are neither written nor set here, so
 * code that reads edges has to set them from the indices afterwards.
 */
#include "tarsel_legacy/Kernel/common/src/graph/egp_edge.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& egp_Edge::staticClassId() { return egp_classIdArr[0x03]; }

esm_OutStream& egp_Edge::write(esm_OutStream& outA) const {
  if (outA.ascii()) outA.write("connection ");
  outA.write(index1E);
  if (outA.ascii()) outA.write(", ");
  outA.write(index2E);
  return outA;
}

esm_InStream& egp_Edge::read(esm_InStream& inA) {
  if (inA.ascii()) inA.check("connection ");
  inA.read(index1E);
  if (inA.ascii()) inA.check(",");
  inA.read(index2E);
  return inA;
}
