/*
 * Gives graph metrics their class record, general assignment and comparison. With no state in this
 * base, two metrics compare equal even when their classes differ.
 */
#include "tarsel_legacy/Kernel/common/src/graph/egp_graphmetric.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& egp_GraphMetric::staticClassId() { return egp_classIdArr[0x14]; }

ebs_Object& egp_GraphMetric::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<egp_GraphMetric>(
      objectA, "ebs_Object& egp_GraphMetric::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

bool egp_GraphMetric::operator==(const ebs_Object& objectA) const {
  return objectA.classId().isDerivedFrom(staticClassId());
}
