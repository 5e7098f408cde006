/*
 * Gives the tracker base its class record, an assignment from a general object that goes through
 * ebs_assignable before the typed slot, and an equality that looks at class alone.
 */
#include "tarsel_legacy/modules/detector/vde_tracker.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& vde_Tracker::staticClassId() { return vde_classIdArr[0x0D]; }

ebs_Object& vde_Tracker::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vde_Tracker>(
      objectA, "ebs_Object& vde_Tracker::operator=( const ebs_Object& objectA ) : "));
}

bool vde_Tracker::operator==(const ebs_Object& objectA) const {
  return objectA.classId().isDerivedFrom(staticClassId());
}
