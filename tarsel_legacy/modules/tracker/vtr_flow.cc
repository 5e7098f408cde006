/*
 * Class identity, checked assignment and equality for flows.
 */
#include "tarsel_legacy/modules/tracker/vtr_flow.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& vtr_Flow::staticClassId() { return vtr_classIdArr[0x01]; }

ebs_Object& vtr_Flow::operator=(const ebs_Object& objectA) {
  // ebs_assignable yields a vtr_Flow, so the typed, virtual assignment is called next.
  return operator=(ebs_assignable<vtr_Flow>(
      objectA, "ebs_Object& vtr_Flow::operator=( const ebs_Object& objectA ) : "));
}

bool vtr_Flow::operator==(const ebs_Object& objectA) const {
  // Flows of different derived classes compare equal.
  return objectA.classId().isDerivedFrom(staticClassId());
}
