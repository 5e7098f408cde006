/*
 * Class identity, checked assignment and equality for filters, which carry no fields.
 */
#include "tarsel_legacy/modules/tracker/vtr_filter.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& vtr_Filter::staticClassId() { return vtr_classIdArr[0x02]; }

ebs_Object& vtr_Filter::operator=(const ebs_Object& objectA) {
  // The cast result selects the typed overload, so this does not call itself.
  return operator=(ebs_assignable<vtr_Filter>(
      objectA, "ebs_Object& vtr_Filter::operator=( const ebs_Object& objectA ) : "));
}

bool vtr_Filter::operator==(const ebs_Object& objectA) const {
  return objectA.classId().isDerivedFrom(staticClassId());
}
