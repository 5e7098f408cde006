/*
 * Rescales an array of scores in place so that the mean of their absolute values becomes factorE,
 * the one setting that is copied and stored.
 */
#include "tarsel_legacy/modules/featurespace/vfs_l1simnormer.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& vfs_L1SimNormer::staticClassId() { return vfs_classIdArr[0x13]; }

ebs_Object& vfs_L1SimNormer::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vfs_L1SimNormer>(
      objectA, "ebs_Object& vfs_L1SimNormer::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

vfs_SimNormer& vfs_L1SimNormer::operator=(const vfs_SimNormer& normerA) {
  operator=(static_cast<const ebs_Object&>(normerA));
  return *this;
}

vfs_L1SimNormer& vfs_L1SimNormer::operator=(const vfs_L1SimNormer& normerA) {
  factorE = normerA.factorE;
  return *this;
}

esm_OutStream& vfs_L1SimNormer::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  evc_writeField(outA, "factor = ", factorE);
  return outA;
}

esm_InStream& vfs_L1SimNormer::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, 100);
  evc_readField(inA, "factor =", factorE);
  return inA;
}

void vfs_L1SimNormer::norm(ebs_FloatArr& simArrA) const {
  long double sumL = 0.0L;
  for (int32 i = 0; i < simArrA.sizeE; ++i) sumL += std::fabs(simArrA.dataE[i]);
  // For scores 1 and -3 with factor 0.25 the sum is 4 and the multiplier 0.25 / 4 * 2 = 0.125,
  // giving 0.125 and -0.375, whose mean absolute value is 0.25. The test also keeps empty and
  // all-zero arrays from dividing by zero.
  if (sumL > 0.0L) vfs_scaleScores(simArrA, factorE / sumL * simArrA.sizeE);
}
