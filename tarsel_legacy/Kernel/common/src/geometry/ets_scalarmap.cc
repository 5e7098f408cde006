/*
 * Gives scalar maps their class check on assignment and a comparison by class alone.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_scalarmap.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& ets_ScalarMap::staticClassId() { return ets_classIdArr[0x2D]; }

ebs_Object& ets_ScalarMap::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<ets_ScalarMap>(
      objectA, "ebs_Object& ets_ScalarMap::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

// No values are compared, so a derived map with data needs its own comparison.
bool ets_ScalarMap::operator==(const ebs_Object& objectA) const {
  return objectA.isA(staticClassId());
}
