/*
 * Supplies the class record and the class-checked assignment; copying is left to the
 * vfr_SowGrowClusterer overload, since this class adds no field of its own.
 */
#include "tarsel_legacy/modules/facefinder/vfr_sowgrowstampclusterer.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& vfr_SowGrowStampClusterer::staticClassId() { return vfr_classIdArr[0x38]; }

ebs_Object& vfr_SowGrowStampClusterer::operator=(const ebs_Object& objectA) {
  vfr_SowGrowClusterer::operator=(ebs_assignable<vfr_SowGrowStampClusterer>(
      objectA,
      "ebs_Object& vfr_SowGrowStampClusterer::operator=( const ebs_Object& objectA ) : "));
  return *this;
}
