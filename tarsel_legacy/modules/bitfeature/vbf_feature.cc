/*
 * Supplies the class checks shared by the bit features: assignment accepts any of them without
 * copying data, and equality compares the class, not the contents.
 */
#include "tarsel_legacy/modules/bitfeature/vbf_feature.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& vbf_Feature::staticClassId() { return vbf_classIdArr[0x02]; }

ebs_Object& vbf_Feature::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vbf_Feature>(
      objectA, "ebs_Object& vbf_Feature::operator=( const ebs_Object& objectA ) : "));
}

bool vbf_Feature::operator==(const ebs_Object& objectA) const {
  return objectA.classId().isDerivedFrom(staticClassId());
}
