/*
 * Shifts an array of scores by an amount taken from the mean of a quarter of them, chosen by
 * sorted order. It has no settings, so only the class header is stored.
 */
#include "tarsel_legacy/modules/featurespace/vfs_maxqsimnormer.h"

#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& vfs_MaxQSimNormer::staticClassId() { return vfs_classIdArr[0x16]; }

ebs_Object& vfs_MaxQSimNormer::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vfs_MaxQSimNormer>(
      objectA, "ebs_Object& vfs_MaxQSimNormer::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

vfs_SimNormer& vfs_MaxQSimNormer::operator=(const vfs_SimNormer& normerA) {
  operator=(static_cast<const ebs_Object&>(normerA));
  return *this;
}

esm_OutStream& vfs_MaxQSimNormer::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  return outA;
}

esm_InStream& vfs_MaxQSimNormer::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, 100);
  return inA;
}

void vfs_MaxQSimNormer::norm(ebs_FloatArr& simArrA) const {
  const int32 quarterL = simArrA.sizeE / 4;
  // Fewer than four scores stay unchanged; going on would divide by zero below. Ten scores give a
  // quarter of 2.
  if (quarterL == 0) return;
  const ebs_IntArr orderL = ebs_sortIndex(simArrA, 1);
  long double sumL = 0.0L;
  // The sort yields indices, so the scores keep their positions while the first quarterL of the
  // order are summed.
  for (int32 i = 0; i < quarterL; ++i) sumL += simArrA.dataE[orderL.dataE[i]];
  vfs_shiftScores(simArrA, sumL / quarterL);
}
