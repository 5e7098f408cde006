/*
 * Gives the class its record in the library's table and routes assignment from a generic object to
 * the typed overload.
 */
#include "tarsel_legacy/modules/precision/vcf_anglemap.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& vcf_AngleMap::staticClassId() { return vcf_classIdArr[0x0E]; }

ebs_Object& vcf_AngleMap::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vcf_AngleMap>(
      objectA, "ebs_Object& vcf_AngleMap::operator=( const ebs_Object& objectA ) : "));
}
