/*
 * Gives relations of two vectors their class check on assignment and a comparison by class alone.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_scalarrelation.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& ets_ScalarRelation::staticClassId() { return ets_classIdArr[0x29]; }

ebs_Object& ets_ScalarRelation::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<ets_ScalarRelation>(
      objectA, "ebs_Object& ets_ScalarRelation::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

// No parameters are compared, so a derived relation with data needs its own comparison.
bool ets_ScalarRelation::operator==(const ebs_Object& objectA) const {
  return objectA.isA(staticClassId());
}
