/*
 * Supplies the class record, checked assignment and comparison for a base that holds no data.
 */
#include "tarsel_legacy/modules/tracker/vtr_revisor.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& vtr_Revisor::staticClassId() { return vtr_classIdArr[0x09]; }

ebs_Object& vtr_Revisor::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vtr_Revisor>(
      objectA, "ebs_Object& vtr_Revisor::operator=( const ebs_Object& objectA ) : "));
}

bool vtr_Revisor::operator==(const ebs_Object& objectA) const {
  // With no state to compare, an object of any derived class counts as equal.
  return objectA.classId().isDerivedFrom(staticClassId());
}
