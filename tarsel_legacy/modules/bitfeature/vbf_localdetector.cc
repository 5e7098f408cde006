/*
 * Supplies what local detectors share: class identity, assignment and comparison through the
 * object base, and an actArr that throws.
 */
#include "tarsel_legacy/modules/bitfeature/vbf_localdetector.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

const ebs_ClassId& vbf_LocalDetector::staticClassId() { return vbf_classIdArr[0x24]; }

ebs_Object& vbf_LocalDetector::operator=(const ebs_Object& objectA) {
  // The checked reference selects the virtual vbf_LocalDetector overload, which a derived class
  // may override.
  return operator=(ebs_assignable<vbf_LocalDetector>(
      objectA, "ebs_Object& vbf_LocalDetector::operator=( const ebs_Object& objectA ) : "));
}

bool vbf_LocalDetector::operator==(const ebs_Object& objectA) const {
  // Only the class is compared, never the contents.
  return objectA.classId().isDerivedFrom(staticClassId());
}

const ebs_FloatArr& vbf_LocalDetector::actArr() const {
  throw ert_Error("const ebs_FloatArr& vbf_LocalDetector::actArr() const:\nFunction is not implemented");
}
