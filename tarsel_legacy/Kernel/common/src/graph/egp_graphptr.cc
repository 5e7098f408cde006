/*
 * Lets a pointer meant for graphs take and stream general objects. Assignment tests an object's
 * class against the graph record and accepts null, which empties the pointer. Reading ends in that
 * same assignment.
 */
#include "tarsel_legacy/Kernel/common/src/graph/egp_graphptr.h"

#include "tarsel_legacy/Kernel/common/src/ebs_objectfrptr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_outstream.h"

const ebs_ClassId& egp_GraphPtr::graphClassId() {
  return ebs_classId(0x7004);
}

egp_GraphPtr& egp_GraphPtr::operator=(const ebs_ObjectPtr& objectPtrA) {
  if (!objectPtrA) {
    reset(nullptr);
    return *this;
  }
  if (!objectPtrA->classId().isDerivedFrom(graphClassId())) {
    throw ert_Error(
        "egp_GraphPtr& egp_GraphPtr::operator=( const ebs_ObjectPtr& "
        "objectPtrA ): cannot convert '%s&' into '%s&'",
        objectPtrA->classId().nameE, graphClassId().nameE);
  }
  reset(objectPtrA.get());
  return *this;
}

esm_InStream& egp_GraphPtr::read(esm_InStream& inA) {
  // Emptied first, so an early return leaves null and not the previous graph.
  reset(nullptr);
  if (inA.ascii()) {
    ebs_ClassId classIdL;
    classIdL.detect(inA);
    // Text has no presence flag; the class found in the stream decides, and anything but a graph
    // class means null.
    if (classIdL.idE == 0 || !classIdL.isDerivedFrom(graphClassId())) {
      return inA;
    }
  } else {
    bool presentL = false;
    inA.read(presentL);
    if (!presentL) return inA;
  }
  // Going through a general pointer brings in the class test of the assignment. Binary has had no
  // such test yet, so an object of another class throws there.
  ebs_ObjectPtr readL;
  ebs_readObjectPtr(readL, inA);
  operator=(readL);
  return inA;
}

esm_OutStream& egp_GraphPtr::write(esm_OutStream& outA) const {
  const bool heldL = static_cast<bool>(*this);
  // Null is a false flag in binary and writes nothing in text.
  if (!outA.ascii()) outA.write(heldL);
  if (heldL) get()->write(outA);
  return outA;
}
