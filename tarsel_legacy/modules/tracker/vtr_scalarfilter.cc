/*
 * Gives the abstract scalar filter its class record and its generic assignment and comparison,
 * where equality means only that the other object's class derives from this one.
 */
#include "tarsel_legacy/modules/tracker/vtr_scalarfilter.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& vtr_ScalarFilter::staticClassId() { return vtr_classIdArr[0x04]; }

ebs_Object& vtr_ScalarFilter::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vtr_ScalarFilter>(
      objectA, "ebs_Object& vtr_ScalarFilter::operator=( const ebs_Object& objectA ) : "));
}

bool vtr_ScalarFilter::operator==(const ebs_Object& objectA) const {
  return objectA.classId().isDerivedFrom(staticClassId());
}
