/*
 * Centres a score array on its own mean, so that a score equal to the mean becomes 0.5. The class
 * holds no data: storage is a version header, and assignment only checks the class.
 */
#include "tarsel_legacy/modules/featurespace/vfs_avgsimnormer.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& vfs_AvgSimNormer::staticClassId() { return vfs_classIdArr[0x12]; }

ebs_Object& vfs_AvgSimNormer::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vfs_AvgSimNormer>(
      objectA, "ebs_Object& vfs_AvgSimNormer::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

vfs_SimNormer& vfs_AvgSimNormer::operator=(const vfs_SimNormer& normerA) {
  operator=(static_cast<const ebs_Object&>(normerA));
  return *this;
}

esm_OutStream& vfs_AvgSimNormer::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  return outA;
}

esm_InStream& vfs_AvgSimNormer::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, 100);
  return inA;
}

// Scores 0.2 and 0.6 have mean 0.4 and become 0.4 and 0.6: the order stays and distances halve.
void vfs_AvgSimNormer::norm(ebs_FloatArr& simArrA) const {
  // An empty array reports itself through mean() and yields 0.
  vfs_shiftScores(simArrA, simArrA.mean());
}
