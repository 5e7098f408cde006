/*
 * Serves where a normer is required but the scores should pass through unchanged; norm() does
 * nothing, and storage consists of the version header.
 */
#include "tarsel_legacy/modules/featurespace/vfs_dummysimnormer.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& vfs_DummySimNormer::staticClassId() { return vfs_classIdArr[0x15]; }

ebs_Object& vfs_DummySimNormer::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vfs_DummySimNormer>(
      objectA, "ebs_Object& vfs_DummySimNormer::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

vfs_SimNormer& vfs_DummySimNormer::operator=(const vfs_SimNormer& normerA) {
  // Goes through the ebs_Object overload for its class check, so a normer of an unrelated class is
  // refused even though there is nothing to copy.
  operator=(static_cast<const ebs_Object&>(normerA));
  return *this;
}

esm_OutStream& vfs_DummySimNormer::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  return outA;
}

esm_InStream& vfs_DummySimNormer::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, 100);
  return inA;
}

void vfs_DummySimNormer::norm(ebs_FloatArr& simArrA) const {
  (void)simArrA;
}
