/*
 * Gives the interface its class record and an assignment from a general object, which
 * ebs_assignable narrows before the typed assignment is called.
 */
#include "tarsel_legacy/modules/classifier/vcl_multiclassifier.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& vcl_MultiClassifier::staticClassId() { return vcl_classIdArr[0x03]; }

ebs_Object& vcl_MultiClassifier::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vcl_MultiClassifier>(
      objectA, "ebs_Object& vcl_MultiClassifier::operator=( const ebs_Object& objectA ) : "));
  return *this;
}
