/*
 * Gives maps of one float their class check on assignment and a comparison by class alone.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_scalaroperator.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& ets_ScalarOperator::staticClassId() { return ets_classIdArr[0x31]; }

ebs_Object& ets_ScalarOperator::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<ets_ScalarOperator>(
      objectA, "ebs_Object& ets_ScalarOperator::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

// No parameters are compared, so a derived operator with data needs its own comparison.
bool ets_ScalarOperator::operator==(const ebs_Object& objectA) const {
  return objectA.isA(staticClassId());
}
