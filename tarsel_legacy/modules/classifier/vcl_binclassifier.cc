/*
 * Gives the classifier interface its class record and a class-checked assignment from a generic
 * object, which has no data to copy.
 */
#include "tarsel_legacy/modules/classifier/vcl_binclassifier.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& vcl_BinClassifier::staticClassId() { return vcl_classIdArr[0x01]; }

ebs_Object& vcl_BinClassifier::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vcl_BinClassifier>(
      objectA, "ebs_Object& vcl_BinClassifier::operator=( const ebs_Object& objectA ) : "));
  return *this;
}
